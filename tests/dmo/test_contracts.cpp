// The platform's contracts for IMediaObject and IPropertyBag that hosts rely
// on: Flush discards everything held, each output frame carries the time of
// its first input sample, the property bag writes only into VARIANTs that
// hold a number, a missing output buffer with and without
// DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, GetBitrate(NULL) and an
// unbalanced Lock(FALSE).
#include "dmo_test_util.h"

#include <oleauto.h>

#include "support/stream.h"

using namespace dmotest;

namespace {

// Draws output until a call reports no INCOMPLETE; returns the bytes.
std::vector<uint8_t> draw(IMediaObject* dmo) {
    std::vector<uint8_t> s;
    for (;;) {
        OutputCall o = process_output(dmo);
        EXPECT_EQ(o.hr, S_OK);
        if (o.hr != S_OK) break;
        s.insert(s.end(), o.bytes.begin(), o.bytes.end());
        if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    return s;
}

// Streams pcm as one buffer and drains it: the complete stream.
std::vector<uint8_t> stream_and_drain(IMediaObject* dmo, const std::vector<int16_t>& pcm) {
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    EXPECT_EQ(dmo->ProcessInput(0, &in, 0, 0, 0), S_OK);
    std::vector<uint8_t> s = draw(dmo);
    EXPECT_EQ(dmo->Discontinuity(0), S_OK);
    std::vector<uint8_t> rest = draw(dmo);
    s.insert(s.end(), rest.begin(), rest.end());
    EXPECT_EQ(in.refs(), 0);
    return s;
}

// Time of the sample at `samples` from the start, 100 ns units, truncated.
REFERENCE_TIME sample_time(long long samples, DWORD rate) { return samples * 10000000LL / rate; }

// ----------------------------------------------------------------- Flush

// Whatever the object holds when the host flushes (a buffer part-used, a
// carried partial frame, a pending end-of-stream drain), nothing of it comes
// out afterwards: input is accepted at once and the next stream is, byte for
// byte, the one a new object gives for the new input alone.
TEST(DmoFlush, DiscardsEverythingHeld) {
    const std::vector<int16_t> new_pcm = test_pcm(1152 * 4 + 200, 2, 32);
    const std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), new_pcm, 5, true);
    const struct Case {
        const char* what;
        size_t samples;   // of the input before the flush
        int outputs;      // ProcessOutput calls before the flush; -1: all
        bool drain;       // then a Discontinuity and one call of the drain
    } cases[] = {
        {"buffer part-used", 1152 * 3 + 300, 1, false},
        {"carried partial frame", 1152 * 3 + 300, -1, false},
        {"drain pending", 1152 * 3 + 300, -1, true},
        {"drain of a carried frame alone", 300, -1, true},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> old_pcm = test_pcm(c.samples, 2, 31);
        Encoder e;
        e.set_types(44100, 2);
        TestBuffer in(old_pcm.data(), static_cast<DWORD>(old_pcm.size() * 2));
        ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 5000000, 0), S_OK);
        if (c.outputs < 0) {
            draw(e.dmo);  // all of it, the tail into the carry-over area
        } else {
            for (int i = 0; i < c.outputs; ++i) ASSERT_EQ(process_output(e.dmo).status, INCOMPLETE_FRAME);
        }
        if (c.drain) {
            ASSERT_EQ(e->Discontinuity(0), S_OK);
            ASSERT_EQ(process_output(e.dmo).status, INCOMPLETE_FRAME) << c.what;
        }
        ASSERT_EQ(e->Flush(), S_OK) << c.what;
        EXPECT_EQ(in.refs(), 0) << c.what << ": the held buffer is released";
        EXPECT_EQ(e.probe->m_cbCarry, 0u) << c.what;
        EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA) << c.what;
        OutputCall o = process_output(e.dmo);
        EXPECT_EQ(o.hr, S_OK) << c.what;
        EXPECT_EQ(o.status, 0u) << c.what;
        EXPECT_TRUE(o.bytes.empty()) << c.what << ": nothing from before the flush";
        EXPECT_EQ(e->Discontinuity(0), S_OK) << c.what;
        EXPECT_TRUE(draw(e.dmo).empty()) << c.what << ": no drain of the flushed stream";
        EXPECT_EQ(stream_and_drain(e.dmo, new_pcm), want) << c.what;
        // Times start again from 0.
        TestBuffer next(new_pcm.data(), 4608);
        ASSERT_EQ(e->Flush(), S_OK);
        ASSERT_EQ(e->ProcessInput(0, &next, 0, 0, 0), S_OK);
        EXPECT_EQ(process_output(e.dmo).ts, 0) << c.what;
    }
}

// A flush with nothing held and a flush on a new object change nothing: the
// stream is the core's.
TEST(DmoFlush, IdleFlushKeepsTheStream) {
    const std::vector<int16_t> pcm = test_pcm(1152 * 2, 1, 33);
    const std::vector<uint8_t> want = encode_pcm(make_config(32000, 3, 64000), pcm, 2, true);
    Encoder e;
    EXPECT_EQ(e->Flush(), S_OK);
    IVrtMP3Encoder* s = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
    ASSERT_EQ(s->SetBitrate(64), S_OK);
    s->Release();
    e.set_types(32000, 1);
    EXPECT_EQ(e->Flush(), S_OK);
    EXPECT_EQ(stream_and_drain(e.dmo, pcm), want);
}

// ------------------------------------------------------------ timestamps

// Each frame carries the time of its first input sample: its buffer's time
// (or, for a buffer without one, the time it continues from) plus the
// samples before the frame, also across buffers and into the drain.
TEST(DmoTimestamps, EachFrameHasItsFirstSampleTime) {
    struct Buf {
        DWORD samples;      // per channel
        bool timed;
        REFERENCE_TIME ts;
    };
    struct Case {
        const char* what;
        DWORD rate;
        WORD channels;
        std::vector<Buf> bufs;
    } cases[] = {
        {"five frames in one buffer", 44100, 2, {{1152 * 5, true, 10000000}}},
        {"no times at all", 48000, 1, {{1000, false, 0}, {3000, false, 0}, {2000, false, 0}}},
        {"straddling frames take the first buffer's time", 32000, 2, {{1500, true, 700}, {1500, true, 99999999}}},
        {"untimed buffers continue the last time", 44100, 2, {{441, true, 20000000}, {3000, false, 0}, {777, false, 0}}},
    };
    for (const Case& c : cases) {
        Encoder e;
        e.set_types(c.rate, c.channels);
        const DWORD frame_samples = ENCODER_FRAME_SAMPLES;
        // Expected: the time of every sample position from the buffers.
        std::vector<REFERENCE_TIME> sample_ts;  // one per sample position
        REFERENCE_TIME base = 0;
        long long since = 0;
        for (const Buf& b : c.bufs) {
            if (b.timed) {
                base = b.ts;
                since = 0;
            }
            for (DWORD i = 0; i < b.samples; ++i) sample_ts.push_back(base + sample_time(since + i, c.rate));
            since += b.samples;
        }
        std::vector<REFERENCE_TIME> got;
        long long total = 0;
        for (const Buf& b : c.bufs) {
            std::vector<int16_t> pcm = test_pcm(b.samples, c.channels, 34);
            TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
            ASSERT_EQ(e->ProcessInput(0, &in, b.timed ? DMO_INPUT_DATA_BUFFERF_TIME : 0, b.ts, 0), S_OK) << c.what;
            for (;;) {
                OutputCall o = process_output(e.dmo);
                ASSERT_EQ(o.hr, S_OK);
                if (o.status & DMO_OUTPUT_DATA_BUFFERF_TIME) {
                    got.push_back(o.ts);
                    EXPECT_EQ(o.tl, e.probe->m_rtFrameDuration) << c.what;
                }
                if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
            }
            total += b.samples;
        }
        // The drain: the carried partial frame, then frames that follow on.
        ASSERT_EQ(e->Discontinuity(0), S_OK);
        std::vector<REFERENCE_TIME> drained;
        for (;;) {
            OutputCall o = process_output(e.dmo);
            ASSERT_EQ(o.hr, S_OK);
            drained.push_back(o.ts);
            if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
        }
        const size_t whole = static_cast<size_t>(total / frame_samples);
        ASSERT_EQ(got.size(), whole) << c.what;
        for (size_t k = 0; k < whole; ++k) EXPECT_EQ(got[k], sample_ts[k * frame_samples]) << c.what << ", frame " << k;
        ASSERT_GE(drained.size(), 2u) << c.what;
        // After the carried frame (or the last whole one) each step follows on
        // by one frame.
        REFERENCE_TIME prev;
        size_t d = 0;
        if (total % frame_samples) {
            EXPECT_EQ(drained[0], sample_ts[whole * frame_samples]) << c.what << ": the carried frame";
            prev = drained[0];
            d = 1;
        } else {
            prev = got.back();
        }
        for (; d < drained.size(); ++d) {
            prev += sample_time(frame_samples, c.rate);
            EXPECT_EQ(drained[d], prev) << c.what << ": drain step " << d;
        }
    }
}

// ---------------------------------------------------------- property bag

VARIANT var(VARTYPE vt) {
    VARIANT v;
    std::memset(&v, 0, sizeof(v));
    V_VT(&v) = vt;
    return v;
}

// Reading "SetEncodingType" fills an empty VARIANT as VT_UI1 and converts
// into a numeric one; a VARIANT that holds a string, an interface or a
// reference is refused and left exactly as it was (so the caller's
// VariantClear stays right).  The other keys refuse such VARIANTs too.
TEST(DmoPropertyBag, ReadWritesOnlyNumbers) {
    Encoder e;
    IPropertyBag* bag = e.query<IPropertyBag>(IID_IPropertyBag);
    IVrtMP3Encoder* enc = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
    ASSERT_EQ(enc->SetEncodingType(1), S_OK);
    struct Case {
        VARTYPE vt;
        HRESULT hr;
        VARTYPE vt_after;
        double value;  // the number read back, for the types that succeed
    } cases[] = {
        {VT_EMPTY, S_OK, VT_UI1, 1}, {VT_UI1, S_OK, VT_UI1, 1}, {VT_I4, S_OK, VT_I4, 1},
        {VT_UI4, S_OK, VT_UI4, 1},   {VT_I2, S_OK, VT_I2, 1},   {VT_R8, S_OK, VT_R8, 1},
        {VT_I8, S_OK, VT_I8, 1},
    };
    for (const Case& c : cases) {
        VARIANT v = var(c.vt);
        V_I8(&v) = 0x7777777777777777LL;
        EXPECT_EQ(bag->Read(L"SetEncodingType", &v, nullptr), c.hr) << c.vt;
        EXPECT_EQ(V_VT(&v), c.vt_after) << c.vt;
        VARIANT d;
        VariantInit(&d);
        ASSERT_EQ(VariantChangeType(&d, &v, 0, VT_R8), S_OK) << c.vt;
        EXPECT_EQ(V_R8(&d), c.value) << c.vt;
    }
    // Memory-holding VARIANTs: refused, untouched, and still clearable.
    BSTR text = SysAllocString(L"keep me");
    BYTE byte = 9;
    const struct {
        const wchar_t* key;
        VARIANT v;
    } refused[] = {
        {L"SetEncodingType", [&] { VARIANT v = var(VT_BSTR); V_BSTR(&v) = text; return v; }()},
        {L"SetEncodingType", [&] { VARIANT v = var(VT_UI1 | VT_BYREF); V_UI1REF(&v) = &byte; return v; }()},
        {L"SetEncodingType", [&] { VARIANT v = var(VT_UNKNOWN); V_UNKNOWN(&v) = nullptr; return v; }()},
        {L"SetDiscardBuffering", [&] { VARIANT v = var(VT_BSTR); V_BSTR(&v) = text; return v; }()},
        {L"SetDiscardBuffering", [&] { VARIANT v = var(VT_BOOL | VT_BYREF); V_UI1REF(&v) = &byte; return v; }()},
    };
    for (const auto& r : refused) {
        VARIANT v = r.v;
        EXPECT_EQ(bag->Read(r.key, &v, nullptr), E_INVALIDARG) << V_VT(&r.v);
        EXPECT_EQ(std::memcmp(&v, &r.v, sizeof(v)), 0) << V_VT(&r.v) << ": untouched";
    }
    EXPECT_EQ(byte, 9);
    VARIANT owned = var(VT_BSTR);
    V_BSTR(&owned) = text;
    EXPECT_EQ(VariantClear(&owned), S_OK);
    enc->Release();
    bag->Release();
}

// Writing "SetEncodingType" takes the value of a numeric VARIANT and refuses
// every other type and every value that is not a byte.
TEST(DmoPropertyBag, WriteTakesOnlyNumbers) {
    Encoder e;
    IPropertyBag* bag = e.query<IPropertyBag>(IID_IPropertyBag);
    BYTE byte = 1;
    BSTR one = SysAllocString(L"1");
    const struct {
        const char* what;
        VARIANT v;
        HRESULT hr;
        BYTE vbr;
    } cases[] = {
        {"VT_I4 1", [] { VARIANT v = var(VT_I4); V_I4(&v) = 1; return v; }(), S_OK, 1},
        {"VT_UI1 0", [] { VARIANT v = var(VT_UI1); V_UI1(&v) = 0; return v; }(), S_OK, 0},
        {"VT_R8 1.0", [] { VARIANT v = var(VT_R8); V_R8(&v) = 1.0; return v; }(), S_OK, 1},
        {"VT_I4 2", [] { VARIANT v = var(VT_I4); V_I4(&v) = 2; return v; }(), S_OK, 2},
        {"VT_I4 300", [] { VARIANT v = var(VT_I4); V_I4(&v) = 300; return v; }(), E_INVALIDARG, 2},
        {"VT_I4 -1", [] { VARIANT v = var(VT_I4); V_I4(&v) = -1; return v; }(), E_INVALIDARG, 2},
        {"VT_BSTR", [&] { VARIANT v = var(VT_BSTR); V_BSTR(&v) = one; return v; }(), E_INVALIDARG, 2},
        {"VT_BYREF", [&] { VARIANT v = var(VT_UI1 | VT_BYREF); V_UI1REF(&v) = &byte; return v; }(), E_INVALIDARG, 2},
        {"VT_EMPTY", [] { return var(VT_EMPTY); }(), E_INVALIDARG, 2},
        {"VT_BOOL", [] { VARIANT v = var(VT_BOOL); V_BOOL(&v) = VARIANT_TRUE; return v; }(), E_INVALIDARG, 2},
        {"VT_I2 0", [] { VARIANT v = var(VT_I2); V_I2(&v) = 0; return v; }(), S_OK, 0},
    };
    for (const auto& c : cases) {
        VARIANT v = c.v;
        EXPECT_EQ(bag->Write(L"SetEncodingType", &v), c.hr) << c.what;
        EXPECT_EQ(e.probe->m_Config.vbr, c.vbr) << c.what;
    }
    SysFreeString(one);
    bag->Release();
}

// ------------------------------------------------ missing output buffers

DMO_OUTPUT_DATA_BUFFER no_buffer() {
    DMO_OUTPUT_DATA_BUFFER b{};
    b.dwStatus = 0xdeadbeef;
    return b;
}

// Without DISCARD_WHEN_NO_BUFFER a missing buffer is refused with E_POINTER
// and the input stays for the next call.
TEST(DmoNoOutputBuffer, RefusedAndInputKept) {
    const std::vector<int16_t> pcm = test_pcm(1152 * 2, 2, 35);
    const std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), pcm, 2, true);
    Encoder e;
    e.set_types(44100, 2);
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    std::vector<uint8_t> got;
    for (int i = 0; i < 2; ++i) {
        DMO_OUTPUT_DATA_BUFFER b = no_buffer();
        DWORD st = 7;
        EXPECT_EQ(e->ProcessOutput(0, 1, &b, &st), E_POINTER);
        EXPECT_EQ(b.dwStatus, 0u);
        EXPECT_EQ(in.refs(), 1) << "still held";
        EXPECT_EQ(input_status(e.dmo), 0u);
        OutputCall o = process_output(e.dmo);
        EXPECT_EQ(o.status, i == 0 ? INCOMPLETE_FRAME : LAST_FRAME);
        got.insert(got.end(), o.bytes.begin(), o.bytes.end());
    }
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    DMO_OUTPUT_DATA_BUFFER b = no_buffer();
    DWORD st = 7;
    EXPECT_EQ(e->ProcessOutput(0, 1, &b, &st), E_POINTER) << "nor during the drain";
    std::vector<uint8_t> rest = draw(e.dmo);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want) << "nothing lost";
}

// With DISCARD_WHEN_NO_BUFFER each call takes one frame's input and succeeds
// with no output, INCOMPLETE while more input is held; the core never sees
// the discarded frames, so the frames that follow form a whole stream.
TEST(DmoNoOutputBuffer, DiscardTakesAFrame) {
    const std::vector<int16_t> pcm = test_pcm(1152 * 5 + 100, 2, 36);
    const std::vector<int16_t> kept(pcm.begin() + 1152 * 2 * 2, pcm.end());
    const std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), kept, 4, true);
    Encoder e;
    e.set_types(44100, 2);
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 1000, 0), S_OK);
    for (DWORD used : {4608u, 9216u}) {
        DMO_OUTPUT_DATA_BUFFER b = no_buffer();
        DWORD st = 7;
        EXPECT_EQ(e->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &b, &st), S_OK);
        EXPECT_EQ(b.dwStatus, static_cast<DWORD>(DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE));
        EXPECT_EQ(st, 0u);
        EXPECT_EQ(e.probe->m_cbInputUsed, used);
    }
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(o.ts, 1000 + sample_time(2304, 44100)) << "the time of the frame's first sample";
    std::vector<uint8_t> got = o.bytes;
    std::vector<uint8_t> rest = draw(e.dmo);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    rest = draw(e.dmo);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.refs(), 0);

    // With nothing held it succeeds and does nothing; during a drain it
    // abandons the drain.
    DMO_OUTPUT_DATA_BUFFER b = no_buffer();
    DWORD st = 7;
    EXPECT_EQ(e->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &b, &st), S_OK);
    EXPECT_EQ(b.dwStatus, 0u);
    TestBuffer again(pcm.data(), 4608);
    ASSERT_EQ(e->ProcessInput(0, &again, 0, 0, 0), S_OK);
    draw(e.dmo);
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_EQ(input_status(e.dmo), 0u);
    b = no_buffer();
    EXPECT_EQ(e->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &b, &st), S_OK);
    EXPECT_EQ(b.dwStatus, 0u);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    EXPECT_TRUE(process_output(e.dmo).bytes.empty());
    // The next stream is whole again.
    EXPECT_EQ(stream_and_drain(e.dmo, kept), want);
}

// ------------------------------------------------- GetBitrate and Lock

TEST(DmoArguments, GetBitrateNull) {
    Encoder e;
    IVrtMP3Encoder* enc = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
    EXPECT_EQ(enc->GetBitrate(nullptr), E_POINTER);
    enc->Release();
}

struct LockArg {
    IMediaObject* dmo;
    HRESULT hr;
};
DWORD WINAPI unlock_from_thread(LPVOID p) {
    auto* a = static_cast<LockArg*>(p);
    a->hr = a->dmo->Lock(FALSE);
    return 0;
}
DWORD WINAPI status_from_thread(LPVOID p) {
    auto* a = static_cast<LockArg*>(p);
    DWORD flags = 0;
    a->hr = a->dmo->GetInputStatus(0, &flags);
    return 0;
}
HRESULT run_thread(LPTHREAD_START_ROUTINE fn, IMediaObject* dmo, DWORD wait_ms = 10000) {
    LockArg arg{dmo, E_FAIL};
    HANDLE th = CreateThread(nullptr, 0, fn, &arg, 0, nullptr);
    EXPECT_NE(th, nullptr);
    EXPECT_EQ(WaitForSingleObject(th, wait_ms), WAIT_OBJECT_0);
    CloseHandle(th);
    return arg.hr;
}

// Lock(FALSE) returns only what a Lock(TRUE) of the same thread took; any
// other is refused and the lock stays as it was.
TEST(DmoArguments, UnbalancedUnlockRefused) {
    Encoder e;
    e.set_types(44100, 2);
    EXPECT_EQ(e->Lock(FALSE), E_UNEXPECTED);
    EXPECT_EQ(run_thread(status_from_thread, e.dmo), S_OK) << "the lock is free";
    EXPECT_EQ(e->Lock(TRUE), S_OK);
    EXPECT_EQ(run_thread(unlock_from_thread, e.dmo), E_UNEXPECTED) << "another thread's hold";
    EXPECT_EQ(e->Lock(FALSE), S_OK);
    EXPECT_EQ(e->Lock(FALSE), E_UNEXPECTED);
    EXPECT_EQ(run_thread(status_from_thread, e.dmo), S_OK) << "the lock is free again";
    EXPECT_EQ(run_thread(unlock_from_thread, e.dmo), E_UNEXPECTED);
}

}  // namespace

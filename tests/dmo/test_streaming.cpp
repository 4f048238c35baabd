// Streaming: allocation, input buffers cut into frames, the carry-over area,
// timestamps and durations, flush, the end-of-stream drain and failures.
#include "dmo_test_util.h"

#include "support/stream.h"

using namespace dmotest;

namespace {

// Drives the encoder object through ProcessInput, ProcessOutput, Flush and Discontinuity and, for
// whole streams, compares its bytes with what encode_pcm makes of the same samples. An input
// buffer stays held while whole frames are cut from it, one per ProcessOutput; a remainder shorter
// than a frame moves to m_Carry, and the buffer is let go. Discontinuity then starts a drain that
// encodes the carried bytes and ends the stream, and no input is accepted until it finishes. The
// refs counts show whether an input is still held, and probe shows the positions inside the
// object.
std::vector<BYTE> pcm_bytes(size_t n, uint32_t seed = 3) {
    // One stereo sample pair takes 4 bytes, so the count is rounded up to have at least n bytes to
    // copy: 10001 would ask for 2501 pairs, or 10004 bytes.
    std::vector<int16_t> s = test_pcm((n + 3) / 4, 2, seed);
    std::vector<BYTE> b(n);
    std::memcpy(b.data(), s.data(), n);
    return b;
}

TEST(DmoStreaming, TypesNeededToStream) {
    Encoder e;
    TestBuffer in(100);
    // A nonzero start value shows that GetInputStatus clears the result even though the call
    // fails.
    DWORD s = 5;
    EXPECT_EQ(e->AllocateStreamingResources(), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->ProcessInput(0, &in, 0, 0, 0), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(process_output(e.dmo).hr, DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->GetInputStatus(0, &s), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e->Discontinuity(0), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->Flush(), S_OK);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_NE(e.probe->m_hEncoder, nullptr) << "the instance made at construction stays";
    EXPECT_EQ(in.refs(), 0);
}

TEST(DmoStreaming, ProcessOutputArgumentChecks) {
    Encoder e;
    e.set_types(44100, 2);
    DMO_OUTPUT_DATA_BUFFER b[2] = {};
    DWORD st = 0x55;
    EXPECT_EQ(e->ProcessOutput(0, 1, b, nullptr), E_POINTER);
    EXPECT_EQ(e->ProcessOutput(0, 2, b, &st), E_INVALIDARG);
    EXPECT_EQ(e->ProcessOutput(0, 0, b, &st), E_INVALIDARG);
    EXPECT_EQ(e->ProcessOutput(2, 1, b, &st), E_INVALIDARG);
    EXPECT_EQ(e->ProcessOutput(0, 1, nullptr, &st), E_POINTER);
    EXPECT_EQ(st, 0x55u) << "untouched by refused calls";
    // No buffer: E_POINTER, or with DISCARD_WHEN_NO_BUFFER nothing to
    // discard and S_OK.
    EXPECT_EQ(e->ProcessOutput(0, 1, b, &st), E_POINTER);
    // Once the arguments pass, the status is cleared even though the call still fails for want of
    // a buffer.
    EXPECT_EQ(st, 0u);
    st = 0x55;
    EXPECT_EQ(e->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, b, &st), S_OK);
    EXPECT_EQ(st, 0u);
}

// The 10000-byte then 8000-byte stereo sequence at 44100 Hz.
TEST(DmoStreaming, BuffersCutIntoFramesWithCarry) {
    Encoder e;
    e.set_types(44100, 2);
    // At 4608 bytes a frame, 10000 bytes give two frames and 784 bytes over. The next buffer adds
    // 3824 to complete the third frame and leaves 4176 of its 8000, again less than a frame. The
    // seeds differ so that the memcmp checks can tell which buffer the carried bytes came from.
    std::vector<BYTE> a = pcm_bytes(10000, 1), b = pcm_bytes(8000, 2);
    TestBuffer in1(a.data(), 10000), in2(b.data(), 8000);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    // The time length given here does not reach the output: the first frame reports its own
    // duration of 261224, from 1152 * 10000000 / 44100 = 261224.49 in units of 100 ns with the
    // fraction dropped.
    ASSERT_EQ(e->ProcessInput(0, &in1, DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME |
                                           DMO_INPUT_DATA_BUFFERF_TIMELENGTH, 1000, 2267573), S_OK);
    EXPECT_EQ(in1.refs(), 1);
    EXPECT_EQ(input_status(e.dmo), 0u);
    // One input is held at a time; both calls are turned away until it is used up, and in2 gains
    // no reference.
    EXPECT_EQ(e->ProcessInput(0, &in2, 0, 0, 0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(e->Discontinuity(0), DMO_E_NOTACCEPTING);
    EXPECT_EQ(in2.refs(), 0);

    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(o.call_status, 0u);
    EXPECT_EQ(o.ts, 1000);
    EXPECT_EQ(o.tl, 261224);
    EXPECT_FALSE(o.bytes.empty());
    EXPECT_EQ(e.probe->m_cbInputUsed, 4608u);
    o = process_output(e.dmo);
    // Still incomplete, although both whole frames are out: 784 bytes wait in the buffer and
    // another call is needed to move them.
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(e.probe->m_cbInputUsed, 9216u);
    EXPECT_EQ(o.ts, 1000 + 261224) << "the time of sample 1152";
    // The tail of 784 bytes moves into the carry-over area: nothing output.
    TestBuffer out(2000);
    // An odd length set beforehand shows that a call with nothing to write leaves the buffer's
    // length alone and does not even set it to 0.
    out.set_length_direct(17);
    DMO_OUTPUT_DATA_BUFFER ob{};
    ob.pBuffer = &out;
    DWORD st = 0;
    EXPECT_EQ(e->ProcessOutput(0, 1, &ob, &st), S_OK);
    EXPECT_EQ(ob.dwStatus, 0u);
    EXPECT_EQ(out.length(), 17u) << "length unchanged";
    EXPECT_EQ(out.set_length_calls, 0);
    EXPECT_EQ(e.probe->m_cbCarry, 784u);
    EXPECT_EQ(std::memcmp(e.probe->m_Carry, a.data() + 9216, 784), 0);
    EXPECT_EQ(in1.refs(), 0) << "released with its tail";
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);

    // Second buffer: the carried 784 bytes and its first 3824 bytes.
    ASSERT_EQ(e->ProcessInput(0, &in2, DMO_INPUT_DATA_BUFFERF_TIME, 5000, 0), S_OK);
    o = process_output(e.dmo);
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(o.ts, 1000 + 522448) << "the time of its first sample, 2304 of the first buffer";
    EXPECT_EQ(e.probe->m_cbInputUsed, 3824u);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.status, 0u);
    EXPECT_TRUE(o.bytes.empty());
    EXPECT_EQ(e.probe->m_cbCarry, 4176u);
    EXPECT_EQ(std::memcmp(e.probe->m_Carry, b.data() + 3824, 4176), 0);
    EXPECT_EQ(in2.refs(), 0);
}

TEST(DmoStreaming, ExactFrameBuffers) {
    for (WORD ch : {2, 1}) {
        Encoder e;
        e.set_types(44100, ch);
        const DWORD frame = 2304u * ch;
        std::vector<BYTE> a = pcm_bytes(frame);
        TestBuffer in(a.data(), frame);
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        OutputCall o = process_output(e.dmo);
        EXPECT_EQ(o.hr, S_OK);
        // With no remainder there is nothing to carry, so the input is released in the same call
        // that encodes its last frame, and the status has no INCOMPLETE.
        EXPECT_EQ(o.status, LAST_FRAME) << ch;
        EXPECT_EQ(o.ts, 0) << "no time given: 0, and the flags still say TIME";
        EXPECT_EQ(in.refs(), 0);
        EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
        EXPECT_EQ(e.probe->m_cbFrameInput, frame);
        EXPECT_EQ(e.probe->m_Config.mode, ch == 1 ? 3 : 0);
        // Nothing held: a further call outputs nothing.
        o = process_output(e.dmo);
        EXPECT_EQ(o.hr, S_OK);
        EXPECT_EQ(o.status, 0u);
    }
}

TEST(DmoStreaming, FrameDurations) {
    // Durations of 1152 samples in units of 100 ns. At 48000 Hz that is 24 ms, or 240000; at 44100
    // Hz the fraction of 261224.49 is dropped. The 32000 Hz value is held at 359999, one unit
    // below 36 ms, so a change in the arithmetic shows up here.
    const struct { DWORD rate; REFERENCE_TIME d; } cases[] = {{32000, 359999}, {44100, 261224}, {48000, 240000}};
    for (const auto& c : cases)
        for (WORD ch : {1, 2}) {
            Encoder e;
            e.set_types(c.rate, ch);
            ASSERT_EQ(e->AllocateStreamingResources(), S_OK);
            EXPECT_EQ(e.probe->m_rtFrameDuration, c.d) << c.rate << " Hz, " << ch;
            EXPECT_EQ(e.probe->m_Config.sample_rate, c.rate);
        }
}

TEST(DmoStreaming, TimestampsAcrossBuffers) {
    Encoder e;
    e.set_types(48000, 2);
    // 6000 bytes are 1500 stereo samples. The first buffer gives a frame and leaves 348 samples;
    // the second adds 804 to them and leaves 696; the third adds 456 of its own.
    std::vector<BYTE> a = pcm_bytes(6000);
    TestBuffer in1(a.data(), 6000), in2(a.data(), 6000), in3(a.data(), 6000);
    ASSERT_EQ(e->ProcessInput(0, &in1, DMO_INPUT_DATA_BUFFERF_TIME, 111, 0), S_OK);
    EXPECT_EQ(process_output(e.dmo).ts, 111);
    EXPECT_EQ(process_output(e.dmo).status, 0u);  // tail carried
    // A frame straddling two buffers carries the time of its first sample,
    // in the first buffer: 1152 samples after 111.
    ASSERT_EQ(e->ProcessInput(0, &in2, DMO_INPUT_DATA_BUFFERF_TIME, 222, 0), S_OK);
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.ts, 111 + 240000);
    EXPECT_EQ(o.tl, 240000);
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(process_output(e.dmo).status, 0u);  // tail carried
    // The carried tail began 804 samples into the second buffer; a buffer
    // without a time continues from there.
    ASSERT_EQ(e->ProcessInput(0, &in3, 0, 999, 0), S_OK);
    o = process_output(e.dmo);
    EXPECT_EQ(o.ts, 222 + 167500);
    // Flush discards the rest.
    EXPECT_EQ(e->Flush(), S_OK);
    EXPECT_EQ(in3.refs(), 0);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
}

TEST(DmoStreaming, FlushWhileHolding) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(9216);
    TestBuffer in(a.data(), 9216), other(a.data(), 4608);
    ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 4242, 0), S_OK);
    EXPECT_EQ(e->Flush(), S_OK);
    EXPECT_EQ(e->Flush(), S_OK);
    EXPECT_EQ(in.refs(), 0) << "the held input is released by the flush";
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.status, 0u);
    EXPECT_TRUE(o.bytes.empty());
    // New input is accepted at once; its time starts from 0 again.
    ASSERT_EQ(e->ProcessInput(0, &other, 0, 0, 0), S_OK);
    o = process_output(e.dmo);
    EXPECT_EQ(o.status, LAST_FRAME);
    // A leftover of the flushed stream would show here as a time counted from 4242.
    EXPECT_EQ(o.ts, 0);
    EXPECT_EQ(other.refs(), 0);
}

TEST(DmoStreaming, NullOutputBufferKeepsInput) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(10000);
    // The 1000 bytes are carried first, so that the refused call has both kinds of input to lose:
    // a held buffer and a carry. The frame that follows then takes 4608 - 1000 = 3608 bytes from
    // in.
    TestBuffer start(a.data(), 1000), in(a.data(), 10000);
    ASSERT_EQ(e->ProcessInput(0, &start, 0, 0, 0), S_OK);
    EXPECT_EQ(process_output(e.dmo).status, 0u);
    EXPECT_EQ(e.probe->m_cbCarry, 1000u);
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    DMO_OUTPUT_DATA_BUFFER b{};
    DWORD st = 0;
    EXPECT_EQ(e->ProcessOutput(0, 1, &b, &st), E_POINTER);
    EXPECT_EQ(in.refs(), 1) << "the held input stays";
    EXPECT_EQ(start.refs(), 0);
    EXPECT_EQ(e.probe->m_cbCarry, 1000u) << "carried bytes stay";
    EXPECT_EQ(input_status(e.dmo), 0u);
    EXPECT_EQ(process_output(e.dmo).status, INCOMPLETE_FRAME);
    EXPECT_EQ(e.probe->m_cbInputUsed, 3608u);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(in.refs(), 0);
}

// A frame the core refuses to encode: E_FAIL, the held input is dropped, the
// carried bytes stay for the next frame.  (Forced by a configuration the
// core refuses when it reopens its stream after a completed one.)
TEST(DmoStreaming, EncodeFailureDropsInput) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(8000);
    TestBuffer first(a.data(), 4608), part(a.data(), 1000), in(a.data(), 8000);
    ASSERT_EQ(e->ProcessInput(0, &first, 0, 0, 0), S_OK);
    EXPECT_EQ(process_output(e.dmo).status, LAST_FRAME);
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    // Runs the drain to its end; stopped halfway, the old stream would still be open and the
    // object would refuse the next input.
    while (process_output(e.dmo).status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) {
    }
    ASSERT_EQ(e->ProcessInput(0, &part, 0, 0, 0), S_OK);
    EXPECT_EQ(process_output(e.dmo).status, 0u);
    // Set straight in the record, after the carry is in place but before the frame is complete, so
    // the failure hits the first encode of the new stream.
    e.probe->m_Config.variant = 1;
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.hr, E_FAIL);
    EXPECT_EQ(o.status, 0u);
    EXPECT_TRUE(o.bytes.empty());
    EXPECT_EQ(in.refs(), 0);
    EXPECT_EQ(e.probe->m_cbCarry, 1000u);
    e.probe->m_Config.variant = 0;
    // The dropped buffer is handed in again from its start. The carry of 1000 bytes is still
    // there, so the frame takes 3608 bytes, just as if the failure had not occurred.
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.status, INCOMPLETE_FRAME);
    EXPECT_EQ(e.probe->m_cbInputUsed, 3608u);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(in.refs(), 0);
}

// An output buffer that fails any call, or has no data area, gets the
// failure back and loses nothing: the input stays held (the frame the core
// made for a buffer whose SetLength failed waits in the object), and a good
// buffer then gets exactly the core's stream, in the middle of the input and
// in the end-of-stream drain.
TEST(DmoStreaming, OutputBufferFailuresLoseNothing) {
    // Each row makes one buffer call go wrong, and want is the code ProcessOutput must return: the
    // buffer's own failure code, or E_FAIL when the calls succeed but give a null data pointer.
    struct Case {
        const char* what;
        HRESULT get_buffer, max_length, set_length;
        bool null_data;
        HRESULT want;
    } cases[] = {
        {"GetBufferAndLength fails", E_UNEXPECTED, S_OK, S_OK, false, E_UNEXPECTED},
        {"GetMaxLength fails", S_OK, E_NOTIMPL, S_OK, false, E_NOTIMPL},
        {"SetLength fails", S_OK, S_OK, E_OUTOFMEMORY, false, E_OUTOFMEMORY},
        {"no data area", S_OK, S_OK, S_OK, true, E_FAIL},
    };
    const int frames = 3;
    std::vector<int16_t> pcm = test_pcm(1152 * frames, 2, 12);
    const std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), pcm, frames, true);
    for (const Case& c : cases) {
        Encoder e;
        e.set_types(44100, 2);
        TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        std::vector<uint8_t> got;
        bool drained = false;
        // The bound of 20 only stops a drain that does not end. Three frames, then two frames of
        // zeros and the finish, come to six rounds.
        for (int call = 0; call < 20 && !drained; ++call) {
            if (call == frames) {
                // The drain starts once the third frame is out, so the failures also hit the drain
                // calls.
                ASSERT_EQ(e->Discontinuity(0), S_OK) << c.what;
            }
            // Every other call fails first.
            TestBuffer bad(MP3ENC_OUTPUT_BUFFER_SIZE);
            bad.fail_get_buffer = c.get_buffer;
            bad.fail_max_length = c.max_length;
            bad.fail_set_length = c.set_length;
            bad.null_data = c.null_data;
            DMO_OUTPUT_DATA_BUFFER b{};
            b.pBuffer = &bad;
            DWORD st = 0;
            EXPECT_EQ(e->ProcessOutput(0, 1, &b, &st), c.want) << c.what << ", call " << call;
            EXPECT_EQ(b.dwStatus, 0u) << c.what;
            EXPECT_EQ(bad.refs(), 0) << c.what;
            EXPECT_EQ(input_status(e.dmo), 0u) << c.what << ": the output is still owed";
            // The good buffer follows at once, and only its bytes are collected, so a frame lost
            // or repeated by the failed call would make got differ from want.
            OutputCall o = process_output(e.dmo);
            ASSERT_EQ(o.hr, S_OK) << c.what << ", call " << call;
            got.insert(got.end(), o.bytes.begin(), o.bytes.end());
            // The last whole frame also comes without INCOMPLETE, so its absence means the end
            // only once the drain has begun.
            drained = call >= frames && !(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
            if (call < frames) {
                EXPECT_EQ(o.status, call + 1 < frames ? INCOMPLETE_FRAME : LAST_FRAME) << c.what;
            }
        }
        EXPECT_TRUE(drained) << c.what;
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(in.refs(), 0) << c.what;
        EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA) << c.what;
    }
}

// An output buffer smaller than the call must write is refused with nothing
// written and nothing consumed; a large one then gets the same bytes, so the
// stream equals the core's.
TEST(DmoStreaming, SmallOutputBufferLosesNothing) {
    const int frames = 6;
    std::vector<int16_t> pcm = test_pcm(1152 * frames, 2, 9);
    // A frame at 320000 bit/s and 48000 Hz takes 320000 / 8 * 1152 / 48000 = 960 bytes, far more
    // than the 64 offered first.
    std::vector<uint8_t> want = encode_pcm(make_config(48000, 0, 320000), pcm, frames, true);
    Encoder e;
    IVrtMP3Encoder* settings = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
    ASSERT_EQ(settings->SetBitrate(320), S_OK);
    settings->Release();
    e.set_types(48000, 2);
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    int refused = 0;
    // Tries a 64-byte buffer first. If that is refused, it checks that the input position, the
    // drain stage and the references have not moved, then repeats the call with a large buffer and
    // returns that result.
    auto step = [&]() {
        const DWORD used = e.probe->m_cbInputUsed;
        const int drain = e.probe->m_eDrain;
        OutputCall small = process_output(e.dmo, 64);
        // A call that gets by with 64 bytes has done its work, and its output is the result;
        // calling again would skip it.
        if (small.hr != MP3ENC_E_OUTPUT_TOO_SMALL) return small;
        ++refused;
        EXPECT_TRUE(small.bytes.empty());
        EXPECT_EQ(small.status, 0u);
        EXPECT_EQ(e.probe->m_cbInputUsed, used);
        EXPECT_EQ(static_cast<int>(e.probe->m_eDrain), drain);
        // One reference is due while the input still has unread bytes and no drain runs; by the
        // time of the drain the buffer has been released.
        EXPECT_EQ(in.refs(), used < in.length() && drain == 0 ? 1 : 0);
        return process_output(e.dmo);
    };
    std::vector<uint8_t> got;
    for (int i = 0; i < frames; ++i) {
        OutputCall o = step();
        ASSERT_EQ(o.hr, S_OK);
        EXPECT_EQ(o.status, i + 1 < frames ? INCOMPLETE_FRAME : LAST_FRAME);
        got.insert(got.end(), o.bytes.begin(), o.bytes.end());
    }
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    for (;;) {
        OutputCall o = step();
        ASSERT_EQ(o.hr, S_OK);
        got.insert(got.end(), o.bytes.begin(), o.bytes.end());
        if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    // Guards against a run that proves nothing: at least as many calls as there are frames must
    // have met the refusal.
    EXPECT_GE(refused, frames);
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.refs(), 0);
}

TEST(DmoStreaming, InputBufferFailureForgetsBuffer) {
    Encoder e;
    e.set_types(44100, 2);
    TestBuffer bad(100);
    bad.fail_get_buffer = E_UNEXPECTED;
    EXPECT_EQ(e->ProcessInput(0, &bad, 0, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(bad.refs(), 0);
    // A pointer left behind would count as held input and close the object to the good buffer that
    // follows.
    EXPECT_EQ(e.probe->m_pInputBuffer, nullptr);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    std::vector<BYTE> a = pcm_bytes(4608);
    TestBuffer good(a.data(), 4608);
    EXPECT_EQ(e->ProcessInput(0, &good, 0, 0, 0), S_OK);
    EXPECT_EQ(process_output(e.dmo).status, LAST_FRAME);
    EXPECT_EQ(good.refs(), 0);
}

TEST(DmoStreaming, BitrateSubstitution) {
    // SetBitrate takes values from 32 to 384, but the core takes only certain rates, so allocation
    // swaps in the nearest entry of a substitute table: 100 lies 4 from 96 and 12 from 112. That
    // table starts at 40000, so 33 goes up to 40000, while 32 is accepted as it is and needs no
    // substitute.
    const struct { DWORD kbps, used; } cases[] = {
        {100, 96000}, {33, 40000}, {44, 40000}, {321, 320000}, {384, 320000}, {32, 32000}, {128, 128000},
        {150, 160000}, {45, 48000}, {320, 320000},
    };
    for (const auto& c : cases) {
        Encoder e;
        IVrtMP3Encoder* s = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
        ASSERT_EQ(s->SetBitrate(c.kbps), S_OK);
        e.set_types(44100, 2);
        ASSERT_EQ(e->AllocateStreamingResources(), S_OK) << c.kbps;
        DWORD br = 0;
        // Allocation writes the substitute back into the setting, so the client reads the rate in
        // use rather than the one it asked for.
        EXPECT_EQ(s->GetBitrate(&br), S_OK);
        EXPECT_EQ(br, c.used) << c.kbps;
        EXPECT_EQ(e.probe->m_Config.bitrate, c.used) << c.kbps;
        s->Release();
    }
    // The substitute table itself, at its edges and midpoints.
    const struct { DWORD in, out; } snap[] = {
        {0, 40000},       {33000, 40000},   {40000, 40000},   {44000, 40000},   {44001, 48000},
        {100000, 96000},  {104000, 96000},  {104001, 112000}, {150000, 160000}, {144000, 128000},
        {288000, 256000}, {288001, 320000}, {384000, 320000}, {0xffffffff, 320000},
    };
    for (const auto& c : snap) EXPECT_EQ(SnapBitrate(c.in), c.out) << c.in;
}

TEST(DmoStreaming, AllocationFailure) {
    // The core refuses the configuration and its substitute (forced through
    // the record's variant byte, which no setting reaches).
    Encoder e;
    e.set_types(44100, 2);
    e.probe->m_dwBitrate = 128000;
    e.probe->m_Config.variant = 1;  // refused by encoder_init whatever the bitrate
    std::vector<BYTE> a = pcm_bytes(4608);
    TestBuffer in(a.data(), 4608);
    // ProcessInput allocates when needed, so the refusal surfaces here, and the input is not kept.
    EXPECT_EQ(e->ProcessInput(0, &in, 0, 0, 0), E_FAIL);
    EXPECT_EQ(in.refs(), 0);
    EXPECT_EQ(process_output(e.dmo).hr, E_FAIL);
    EXPECT_EQ(e->AllocateStreamingResources(), E_FAIL);
    e.probe->m_Config.variant = 0;
    EXPECT_EQ(e->AllocateStreamingResources(), S_OK);
}

TEST(DmoStreaming, ReallocationAfterFree) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(10000, 5);
    TestBuffer in(a.data(), 10000);
    ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 77, 0), S_OK);
    OutputCall first = process_output(e.dmo);
    EXPECT_EQ(first.status, INCOMPLETE_FRAME);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(in.refs(), 0) << "release drops the held input";
    EXPECT_EQ(e.probe->m_hEncoder, nullptr);
    EXPECT_EQ(e.probe->m_rtTimestamp, 0);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    // ProcessOutput reallocates: a new instance, and nothing held.
    EXPECT_EQ(process_output(e.dmo).hr, S_OK);
    EXPECT_NE(e.probe->m_hEncoder, nullptr);
    // The next buffer is read from its first byte, by a new stream: the same
    // bytes as the first frame of the first stream.
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    OutputCall again = process_output(e.dmo);
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(e.probe->m_cbInputUsed, 4608u);
    // Clearing a type releases the resources too.
    EXPECT_EQ(e->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(in.refs(), 0);
    EXPECT_EQ(e.probe->m_hEncoder, nullptr);
    EXPECT_EQ(e->ProcessInput(0, &in, 0, 0, 0), DMO_E_TYPE_NOT_SET);
}

// A release flushes: carried bytes from before it do not begin the next
// stream, whatever its type.
TEST(DmoStreaming, ReleaseDropsCarry) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(1000);
    TestBuffer in(a.data(), 1000);
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    process_output(e.dmo);
    EXPECT_EQ(e.probe->m_cbCarry, 1000u);
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    ASSERT_EQ(e->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    // The same through clearing a type, and a new type with another
    // channel count.
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    process_output(e.dmo);
    EXPECT_EQ(e.probe->m_cbCarry, 1000u);
    EXPECT_EQ(e->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    // The frame size falls from 4608 to 2304 bytes with one channel, and stereo bytes left in the
    // carry would be read as mono samples.
    MediaType mono = pcm_type(44100, 1);
    ASSERT_EQ(e->SetInputType(0, mono.get(), 0), S_OK);
    ASSERT_EQ(e->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    EXPECT_EQ(e.probe->m_cbFrameInput, 2304u);
    EXPECT_EQ(in.refs(), 0);
}

// ----------------------------------------------------------- end of stream

// Draws output until a call reports no INCOMPLETE; returns the bytes.
std::vector<uint8_t> draw(IMediaObject* dmo, int* calls = nullptr) {
    std::vector<uint8_t> s;
    int n = 0;
    for (;;) {
        OutputCall o = process_output(dmo);
        EXPECT_EQ(o.hr, S_OK);
        // Stopping on a failure returns what was collected so far, and keeps a call that goes on
        // failing from looping forever.
        if (o.hr != S_OK) break;
        ++n;
        s.insert(s.end(), o.bytes.begin(), o.bytes.end());
        if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    if (calls) *calls = n;
    return s;
}

TEST(DmoDrain, DiscontinuityAtStartOutputsNothing) {
    Encoder e;
    e.set_types(44100, 2);
    // A drain needs a stream to end: with no input so far, the call succeeds but leaves the object
    // open for input.
    EXPECT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.status, 0u);
    EXPECT_TRUE(o.bytes.empty());
    EXPECT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_TRUE(process_output(e.dmo).bytes.empty());
}

TEST(DmoDrain, CompletesTheStream) {
    for (WORD ch : {2, 1}) {
        const size_t samples = 1152 * 3 + 500;  // three frames and a partial one
        std::vector<int16_t> pcm = test_pcm(samples, ch, 11);
        // The core is asked for four frames, the partial one counted as the fourth.
        std::vector<uint8_t> want = encode_pcm(make_config(32000, ch == 1 ? 3 : 0, 128000), pcm, 4, true);
        Encoder e;
        e.set_types(32000, ch);
        TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
        ASSERT_EQ(e->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 9, 0), S_OK);
        std::vector<uint8_t> got = draw(e.dmo);  // the last call carries the partial frame
        EXPECT_EQ(e.probe->m_cbCarry, 500u * 2 * ch);
        ASSERT_EQ(e->Discontinuity(0), S_OK);
        EXPECT_EQ(input_status(e.dmo), 0u) << "no input while the drain lasts";
        TestBuffer more(pcm.data(), 100);
        EXPECT_EQ(e->ProcessInput(0, &more, 0, 0, 0), DMO_E_NOTACCEPTING);
        EXPECT_EQ(e->Discontinuity(0), DMO_E_NOTACCEPTING);
        int calls = 0;
        std::vector<uint8_t> rest = draw(e.dmo, &calls);
        EXPECT_EQ(calls, 3) << "carried frame, delay frame, finish";
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, want) << ch;
        std::string err;
        std::vector<ParsedFrame> frames = parse_frames(got, &err);
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_EQ(frames.size(), 5u);
        EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
        // Nothing more, and a second Discontinuity starts no drain.
        EXPECT_TRUE(process_output(e.dmo).bytes.empty());
        EXPECT_EQ(e->Discontinuity(0), S_OK);
        EXPECT_TRUE(process_output(e.dmo).bytes.empty());
        // The next input begins a new stream: the same bytes again.
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        std::vector<uint8_t> again = draw(e.dmo);
        ASSERT_EQ(e->Discontinuity(0), S_OK);
        rest = draw(e.dmo);
        again.insert(again.end(), rest.begin(), rest.end());
        EXPECT_EQ(again, want);
        EXPECT_EQ(in.refs(), 0);
        EXPECT_EQ(more.refs(), 0);
    }
}

TEST(DmoDrain, WholeFramesOnly) {
    // Input ending on a frame boundary: no carried frame, the two frames of
    // zeros that carry the delayed end, and the finish.
    std::vector<int16_t> pcm = test_pcm(1152 * 2, 2, 13);
    std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 192000), pcm, 2, true);
    Encoder e;
    IVrtMP3Encoder* s = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
    ASSERT_EQ(s->SetBitrate(192), S_OK);
    s->Release();
    e.set_types(44100, 2);
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    std::vector<uint8_t> got = draw(e.dmo);
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    int calls = 0;
    std::vector<uint8_t> rest = draw(e.dmo, &calls);
    EXPECT_EQ(calls, 3);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
}

TEST(DmoDrain, CarryOnlyStream) {
    // Less than one frame in all: the drain still encodes it.
    std::vector<int16_t> pcm = test_pcm(300, 2, 17);
    std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), pcm, 1, true);
    Encoder e;
    e.set_types(44100, 2);
    // 300 stereo samples are 1200 bytes, well under 4608, so ProcessOutput has nothing to give
    // until the drain.
    TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    EXPECT_TRUE(draw(e.dmo).empty());
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_EQ(draw(e.dmo), want);
}

// A release discards carried bytes: a Discontinuity after it drains
// nothing, and the next stream is the core's for the new input alone.
TEST(DmoDrain, NoCarryFromBeforeARelease) {
    // 400 samples are 1600 bytes, short of a frame. If they outlived the release, the second pass
    // would drain 800 samples, still one frame but with other bytes than want.
    std::vector<int16_t> pcm = test_pcm(400, 2, 19);
    std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000), pcm, 1, true);
    for (bool change_type : {false, true}) {
        Encoder e;
        e.set_types(44100, 2);
        TestBuffer in(pcm.data(), static_cast<DWORD>(pcm.size() * 2));
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        EXPECT_TRUE(draw(e.dmo).empty());
        ASSERT_EQ(e->FreeStreamingResources(), S_OK);
        ASSERT_EQ(e->Discontinuity(0), S_OK);
        if (change_type) {
            ASSERT_EQ(e->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
            // The temporary from pcm_type lives until the end of this statement, so the pointer
            // from get() is valid for the call.
            ASSERT_EQ(e->SetInputType(0, pcm_type(44100, 2).get(), 0), S_OK);
        }
        EXPECT_TRUE(draw(e.dmo).empty());
        EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        EXPECT_TRUE(draw(e.dmo).empty());
        ASSERT_EQ(e->Discontinuity(0), S_OK);
        EXPECT_EQ(draw(e.dmo), want);
        EXPECT_EQ(in.refs(), 0);
    }
}

TEST(DmoDrain, FreeCancelsDrain) {
    Encoder e;
    e.set_types(44100, 2);
    std::vector<BYTE> a = pcm_bytes(4608);
    TestBuffer in(a.data(), 4608);
    ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    draw(e.dmo);
    ASSERT_EQ(e->Discontinuity(0), S_OK);
    EXPECT_EQ(input_status(e.dmo), 0u);
    // The drain is pending and none of its calls has been made yet; the release must drop it, or
    // the object would stay closed to input.
    EXPECT_EQ(e->FreeStreamingResources(), S_OK);
    EXPECT_EQ(input_status(e.dmo), DMO_INPUT_STATUSF_ACCEPT_DATA);
    OutputCall o = process_output(e.dmo);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_TRUE(o.bytes.empty());
}

}  // namespace

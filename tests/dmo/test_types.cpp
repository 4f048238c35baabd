// Media types, stream and size information, and the generic checks of every
// IMediaObject method.
#include "dmo_test_util.h"

using namespace dmotest;

namespace {

TEST(DmoTypes, StreamCountAndInfo) {
    Encoder e;
    // The counts start at 9 and the flags below at all ones, so a call that returned S_OK without
    // writing its result would fail the comparison.
    DWORD in = 9, out = 9;
    EXPECT_EQ(e->GetStreamCount(&in, &out), S_OK);
    EXPECT_EQ(in, 1u);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(e->GetStreamCount(nullptr, &out), E_POINTER);
    EXPECT_EQ(e->GetStreamCount(&in, nullptr), E_POINTER);

    DWORD flags = 0xffffffff;
    EXPECT_EQ(e->GetInputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    flags = 0xffffffff;
    EXPECT_EQ(e->GetOutputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(e->GetInputStreamInfo(1, &flags), DMO_E_INVALIDSTREAMINDEX);
    EXPECT_EQ(e->GetOutputStreamInfo(1, &flags), DMO_E_INVALIDSTREAMINDEX);
    // The stream index is tested before the pointer.
    EXPECT_EQ(e->GetInputStreamInfo(1, nullptr), DMO_E_INVALIDSTREAMINDEX);
    // With a valid index the null pointer is what gets reported. Together with the check above,
    // this fixes the order of the two tests.
    EXPECT_EQ(e->GetInputStreamInfo(0, nullptr), E_POINTER);
    EXPECT_EQ(e->GetOutputStreamInfo(0, nullptr), E_POINTER);
}

// Every method with a stream index refuses index 1 with
// DMO_E_INVALIDSTREAMINDEX, and the order of that check against the pointer
// checks follows each method's contract.
TEST(DmoTypes, StreamIndexAndPointerChecks) {
    Encoder e;
    // Both types are set first, so that DMO_E_TYPE_NOT_SET cannot stand in for the index and
    // pointer errors the table expects.
    e.set_types(44100, 2);
    DMO_MEDIA_TYPE mt{};
    DWORD a = 0, b = 0, c = 0;
    REFERENCE_TIME rt = 0;
    TestBuffer buf(16);
    // The calls are made while the array is being initialised, in table order and on one object;
    // the loop below only compares the stored results. Rows with two faults at once pin down the
    // order of checks: GetInputStatus(1, nullptr) must report the index, while
    // GetInputMaxLatency(1, nullptr) must report the pointer.
    struct Case {
        const char* what;
        HRESULT got, want;
    } cases[] = {
        {"GetInputType", e->GetInputType(1, 0, &mt), DMO_E_INVALIDSTREAMINDEX},
        {"GetOutputType", e->GetOutputType(1, 0, &mt), DMO_E_INVALIDSTREAMINDEX},
        {"SetInputType", e->SetInputType(1, nullptr, 0), DMO_E_INVALIDSTREAMINDEX},
        {"SetOutputType", e->SetOutputType(1, nullptr, 0), DMO_E_INVALIDSTREAMINDEX},
        {"SetInputType index before flags", e->SetInputType(1, nullptr, 4), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputCurrentType", e->GetInputCurrentType(1, &mt), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputCurrentType index first", e->GetInputCurrentType(1, nullptr), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputCurrentType null", e->GetInputCurrentType(0, nullptr), E_POINTER},
        {"GetOutputCurrentType", e->GetOutputCurrentType(1, &mt), DMO_E_INVALIDSTREAMINDEX},
        {"GetOutputCurrentType null", e->GetOutputCurrentType(0, nullptr), E_POINTER},
        {"GetInputSizeInfo", e->GetInputSizeInfo(1, &a, &b, &c), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputSizeInfo index first", e->GetInputSizeInfo(1, nullptr, &b, &c), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputSizeInfo size", e->GetInputSizeInfo(0, nullptr, &b, &c), E_POINTER},
        {"GetInputSizeInfo lookahead", e->GetInputSizeInfo(0, &a, nullptr, &c), E_POINTER},
        {"GetInputSizeInfo alignment", e->GetInputSizeInfo(0, &a, &b, nullptr), E_POINTER},
        {"GetOutputSizeInfo", e->GetOutputSizeInfo(1, &a, &c), DMO_E_INVALIDSTREAMINDEX},
        {"GetOutputSizeInfo size", e->GetOutputSizeInfo(0, nullptr, &c), E_POINTER},
        {"GetOutputSizeInfo alignment", e->GetOutputSizeInfo(0, &a, nullptr), E_POINTER},
        {"GetInputMaxLatency pointer first", e->GetInputMaxLatency(1, nullptr), E_POINTER},
        {"GetInputMaxLatency", e->GetInputMaxLatency(1, &rt), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputMaxLatency 0", e->GetInputMaxLatency(0, &rt), E_NOTIMPL},
        {"SetInputMaxLatency", e->SetInputMaxLatency(1, 0), DMO_E_INVALIDSTREAMINDEX},
        {"SetInputMaxLatency 0", e->SetInputMaxLatency(0, 0), E_NOTIMPL},
        {"Discontinuity", e->Discontinuity(1), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputStatus", e->GetInputStatus(1, &a), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputStatus index first", e->GetInputStatus(1, nullptr), DMO_E_INVALIDSTREAMINDEX},
        {"GetInputStatus null", e->GetInputStatus(0, nullptr), E_POINTER},
        {"ProcessInput buffer first", e->ProcessInput(1, nullptr, 0, 0, 0), E_POINTER},
        {"ProcessInput", e->ProcessInput(1, &buf, 0, 0, 0), DMO_E_INVALIDSTREAMINDEX},
        {"ProcessInput index before flags", e->ProcessInput(1, &buf, 8, 0, 0), DMO_E_INVALIDSTREAMINDEX},
        {"ProcessInput flags", e->ProcessInput(0, &buf, 8, 0, 0), E_INVALIDARG},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
    // Three of the calls passed buf and each was refused, so none may keep a reference. buf is on
    // the stack and is destroyed before e, so a reference still held would point to a dead buffer
    // when the encoder is released.
    EXPECT_EQ(buf.refs(), 0);
}

// The object lists no input types, with or without types set, so a host has to propose one itself.
// Since no index is valid, the null pointer does not matter either: the answer is still
// DMO_E_NO_MORE_ITEMS, not E_POINTER.
TEST(DmoTypes, InputTypesOfferedNone) {
    Encoder e;
    DMO_MEDIA_TYPE mt{};
    EXPECT_EQ(e->GetInputType(0, 0, &mt), DMO_E_NO_MORE_ITEMS);
    EXPECT_EQ(e->GetInputType(0, 0, nullptr), DMO_E_NO_MORE_ITEMS);
    e.set_types(44100, 2);
    EXPECT_EQ(e->GetInputType(0, 0, &mt), DMO_E_NO_MORE_ITEMS);
    EXPECT_EQ(e->GetInputType(0, 5, &mt), DMO_E_NO_MORE_ITEMS);
}

// The output type on offer is built from the current input type, so there is none until an input
// type is set.
TEST(DmoTypes, OfferedOutputType) {
    Encoder e;
    DMO_MEDIA_TYPE mt{};
    EXPECT_EQ(e->GetOutputType(0, 0, &mt), DMO_E_NO_MORE_ITEMS);
    MediaType in = pcm_type(44100, 2);
    // These fields are set to show what carries over. The offered type must still have
    // bTemporalCompression FALSE and lSampleSize 0, although the input says TRUE and 4.
    in.mt.bFixedSizeSamples = TRUE;
    in.mt.bTemporalCompression = TRUE;
    in.mt.lSampleSize = 4;
    ASSERT_EQ(e->SetInputType(0, in.get(), 0), S_OK);
    ASSERT_EQ(e->GetOutputType(0, 0, &mt), S_OK);
    EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_MP3));
    EXPECT_TRUE(IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx));
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.bTemporalCompression, FALSE);
    EXPECT_EQ(mt.lSampleSize, 0u);
    EXPECT_EQ(mt.pUnk, nullptr);
    // These two are assertions because the copy below reads 18 bytes from pbFormat.
    ASSERT_EQ(mt.cbFormat, 18u);
    ASSERT_NE(mt.pbFormat, nullptr);
    MediaType got;
    got.set_format(std::vector<BYTE>(mt.pbFormat, mt.pbFormat + 18));
    EXPECT_EQ(got.get16(WF_TAG), 0x0055);
    EXPECT_EQ(got.get16(WF_CHANNELS), 2);
    EXPECT_EQ(got.get32(WF_RATE), 44100u);
    // The rate and alignment are those of the PCM input, not of the MP3 stream: 2 channels * 16
    // bits / 8 = 4 bytes, and 44100 * 4 = 176400 bytes per second. Only the format tag says MP3.
    EXPECT_EQ(got.get32(WF_AVG), 176400u);
    EXPECT_EQ(got.get16(WF_ALIGN), 4);
    EXPECT_EQ(got.get16(WF_BITS), 16);
    EXPECT_EQ(got.get16(WF_CBSIZE), 0);
    // Offered again and accepted as the output type.
    EXPECT_EQ(e->SetOutputType(0, &mt, 0), S_OK);
    // The caller owns the format block that GetOutputType returned and must free it before mt is
    // used again.
    MoFreeMediaType(&mt);
    EXPECT_EQ(e->GetOutputType(0, 1, &mt), DMO_E_NO_MORE_ITEMS);
    // Index 0 exists here, so the null pointer is reported, unlike in GetInputType.
    EXPECT_EQ(e->GetOutputType(0, 0, nullptr), E_POINTER);
}

// One deviation from a type that is otherwise accepted, so that a refusal can be put down to that
// change alone. The input and output checks share it.
struct BadInput {
    const char* what;
    void (*change)(MediaType&);
};

TEST(DmoTypes, InputChecks) {
    const BadInput bad[] = {
        {"22050 Hz", [](MediaType& t) { t.put32(WF_RATE, 22050); }},
        {"8 bits", [](MediaType& t) { t.put16(WF_BITS, 8); }},
        {"24 bits", [](MediaType& t) { t.put16(WF_BITS, 24); }},
        {"cbFormat 40", [](MediaType& t) { t.format.resize(40); t.set_format(t.format); }},
        {"cbFormat 16", [](MediaType& t) { t.format.resize(16); t.set_format(t.format); }},
        {"IEEE float", [](MediaType& t) { t.mt.subtype = MEDIASUBTYPE_IEEE_FLOAT; }},
        {"MP3 subtype", [](MediaType& t) { t.mt.subtype = MEDIASUBTYPE_MP3; }},
        {"video", [](MediaType& t) { t.mt.majortype = MEDIATYPE_Video; }},
        {"no format block", [](MediaType& t) { t.mt.pbFormat = nullptr; }},
        {"other format type", [](MediaType& t) { t.mt.formattype = FORMAT_VideoInfo; }},
        {"no channels", [](MediaType& t) { t.put16(WF_CHANNELS, 0); }},
        {"three channels", [](MediaType& t) { t.put16(WF_CHANNELS, 3); }},
        {"six channels", [](MediaType& t) { t.put16(WF_CHANNELS, 6); }},
    };
    for (const BadInput& b : bad) {
        // A new object for each case, so the refusal cannot come from a type set earlier.
        Encoder e;
        MediaType t = pcm_type(44100, 2);
        b.change(t);
        EXPECT_EQ(e->SetInputType(0, t.get(), 0), DMO_E_INVALIDTYPE) << b.what;
        // A test-only call must give the same verdict as a real one, and neither may leave a type
        // behind.
        EXPECT_EQ(e->SetInputType(0, t.get(), DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE) << b.what;
        DMO_MEDIA_TYPE cur{};
        EXPECT_EQ(e->GetInputCurrentType(0, &cur), DMO_E_TYPE_NOT_SET) << b.what;
    }
    // Accepted: every rate with one or two channels; wFormatTag, nBlockAlign,
    // nAvgBytesPerSec and cbSize are not examined.
    for (DWORD rate : {32000u, 44100u, 48000u})
        for (WORD ch : {1, 2}) {
            // A new object again: once a type is set, a different one is refused, so the second
            // combination would fail on a shared object.
            Encoder e;
            MediaType t = pcm_type(rate, ch, 16, 7);
            t.put32(WF_AVG, 1);
            t.put16(WF_ALIGN, 99);
            t.put16(WF_CBSIZE, 22);
            EXPECT_EQ(e->SetInputType(0, t.get(), 0), S_OK) << rate << " " << ch;
            // The object's fields must follow the rate, channels and bits of the format block,
            // whatever the other fields claim.
            EXPECT_EQ(e.probe->m_nSamplesPerSec, rate);
            EXPECT_EQ(e.probe->m_nChannels, ch);
            EXPECT_EQ(e.probe->m_wBitsPerSample, 16u);
        }
    Encoder e;
    // Without the clear flag a null type is an error, even when only testing.
    EXPECT_EQ(e->SetInputType(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(e->SetInputType(0, nullptr, DMO_SET_TYPEF_TEST_ONLY), E_POINTER);
}

TEST(DmoTypes, OutputChecks) {
    const BadInput bad[] = {
        {"wBitsPerSample 0", [](MediaType& t) { t.put16(WF_BITS, 0); }},
        {"30-byte format", [](MediaType& t) { t.format.resize(30); t.set_format(t.format); }},
        {"PCM subtype", [](MediaType& t) { t.mt.subtype = MEDIASUBTYPE_PCM; }},
        {"22050 Hz", [](MediaType& t) { t.put32(WF_RATE, 22050); }},
        {"no format block", [](MediaType& t) { t.mt.pbFormat = nullptr; }},
    };
    for (const BadInput& b : bad) {
        Encoder e;
        MediaType t = mp3_type(44100, 2);
        b.change(t);
        EXPECT_EQ(e->SetOutputType(0, t.get(), 0), DMO_E_INVALIDTYPE) << b.what;
    }
    // An output type may be set before the input type and need not agree
    // with it.
    Encoder e;
    // Mono at 32000 Hz against a stereo input at 48000 Hz: both are accepted, and the size query
    // below succeeds only if both count as set.
    MediaType out = mp3_type(32000, 1);
    EXPECT_EQ(e->SetOutputType(0, out.get(), 0), S_OK);
    MediaType in = pcm_type(48000, 2);
    EXPECT_EQ(e->SetInputType(0, in.get(), 0), S_OK);
    DWORD size = 0, align = 0;
    EXPECT_EQ(e->GetOutputSizeInfo(0, &size, &align), S_OK);
}

// The steps build on each other on one object: test without setting, set, confirm, refuse a
// change, clear, then set the other type.
TEST(DmoTypes, SetTypeFlagsAndConfirmation) {
    Encoder e;
    MediaType t = pcm_type(48000, 2, 16, 3);  // tag other than 1 with the PCM subtype
    DMO_MEDIA_TYPE cur{};
    // 4 is neither the test-only nor the clear flag, so the call fails although the type is valid.
    EXPECT_EQ(e->SetInputType(0, t.get(), 4), E_INVALIDARG);
    EXPECT_EQ(e->SetInputType(0, t.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(e->GetInputCurrentType(0, &cur), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->SetInputType(0, t.get(), 0), S_OK);
    EXPECT_EQ(e->SetInputType(0, t.get(), 0), S_OK);  // the same type again
    ASSERT_EQ(e->GetInputCurrentType(0, &cur), S_OK);
    EXPECT_EQ(cur.cbFormat, 18u);
    // The format block comes back byte for byte, the unusual tag 3 included.
    EXPECT_EQ(std::memcmp(cur.pbFormat, t.format.data(), 18), 0);
    MoFreeMediaType(&cur);

    // bFixedSizeSamples, bTemporalCompression and pUnk are not compared.
    MediaType same = t;
    same.mt.bFixedSizeSamples = FALSE;
    same.mt.bTemporalCompression = TRUE;
    EXPECT_EQ(e->SetInputType(0, same.get(), 0), S_OK);
    // A different valid type is refused while one is set.
    MediaType other = pcm_type(44100, 2);
    // This type is valid in itself and is accepted after the clear below; only the type already
    // set stands in its way.
    EXPECT_EQ(e->SetInputType(0, other.get(), 0), DMO_E_INVALIDTYPE);
    MediaType size = t;
    // lSampleSize does take part in the comparison, unlike the fields changed above.
    size.mt.lSampleSize = 8;
    EXPECT_EQ(e->SetInputType(0, size.get(), 0), DMO_E_INVALIDTYPE);
    // Clearing does not look at the type; then the other type is accepted.
    EXPECT_EQ(e->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(e->GetInputCurrentType(0, &cur), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->SetInputType(0, other.get(), 0), S_OK);

    MediaType o = mp3_type(44100, 2);
    EXPECT_EQ(e->SetOutputType(0, o.get(), 0), S_OK);
    MediaType o2 = mp3_type(48000, 2);
    EXPECT_EQ(e->SetOutputType(0, o2.get(), 0), DMO_E_INVALIDTYPE);
    // The same type gave DMO_E_INVALIDTYPE with flags 0, so the flags are tested before the type.
    EXPECT_EQ(e->SetOutputType(0, o2.get(), 4), E_INVALIDARG);
    EXPECT_EQ(e->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(e->GetOutputCurrentType(0, &cur), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->SetOutputType(0, o2.get(), 0), S_OK);
    ASSERT_EQ(e->GetOutputCurrentType(0, &cur), S_OK);
    EXPECT_TRUE(IsEqualGUID(cur.subtype, MEDIASUBTYPE_MP3));
    MoFreeMediaType(&cur);
}

TEST(DmoTypes, SizeInfo) {
    Encoder e;
    DWORD size = 0, look = 9, align = 0;
    EXPECT_EQ(e->GetInputSizeInfo(0, &size, &look, &align), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(e->GetOutputSizeInfo(0, &size, &align), DMO_E_TYPE_NOT_SET);
    MediaType mono = pcm_type(44100, 1);
    ASSERT_EQ(e->SetInputType(0, mono.get(), 0), S_OK);
    EXPECT_EQ(e->GetInputSizeInfo(0, &size, &look, &align), S_OK);
    // One MP3 frame of 1152 samples: 1152 * 1 channel * 2 bytes = 2304.
    EXPECT_EQ(size, 2304u);
    EXPECT_EQ(look, 0u);
    EXPECT_EQ(align, 1u);
    EXPECT_EQ(e.probe->m_cbFrameInput, 2304u);
    // The input size needs only the input type, but the output size needs both.
    EXPECT_EQ(e->GetOutputSizeInfo(0, &size, &align), DMO_E_TYPE_NOT_SET);
    DMO_MEDIA_TYPE out{};
    ASSERT_EQ(e->GetOutputType(0, 0, &out), S_OK);
    ASSERT_EQ(e->SetOutputType(0, &out, 0), S_OK);
    MoFreeMediaType(&out);
    // Cleared so that values left by the input query cannot pass for the output's.
    size = align = 0;
    EXPECT_EQ(e->GetOutputSizeInfo(0, &size, &align), S_OK);
    // Room for the largest output one call can write.
    EXPECT_EQ(size, static_cast<DWORD>(ENCODER_MAX_OUTPUT_BYTES));
    EXPECT_EQ(align, 1u);

    Encoder s;
    s.set_types(32000, 2);
    EXPECT_EQ(s->GetInputSizeInfo(0, &size, &look, &align), S_OK);
    // Two channels double the frame to 1152 * 2 * 2 = 4608 bytes; the sample rate plays no part.
    EXPECT_EQ(size, 4608u);
}

// Carries the object to the second thread and its result back; the test reads hr after waiting for
// the thread.
struct LockArg {
    IMediaObject* dmo;
    HRESULT hr;
};
DWORD WINAPI status_from_thread(LPVOID p) {
    auto* a = static_cast<LockArg*>(p);
    DWORD flags = 0;
    a->hr = a->dmo->GetInputStatus(0, &flags);
    return 0;
}

// The same thread locks twice and then calls other methods, which would hang if the lock were not
// reentrant. Each Lock(1) needs its own Lock(0) before another thread can get in.
TEST(DmoTypes, LockIsReentrant) {
    Encoder e;
    EXPECT_EQ(e->Lock(1), S_OK);
    EXPECT_EQ(e->Lock(1), S_OK);
    DWORD in = 0, out = 0;
    EXPECT_EQ(e->GetStreamCount(&in, &out), S_OK);
    // Setting the types under the lock also matters later: without them GetInputStatus would
    // return DMO_E_TYPE_NOT_SET instead of S_OK.
    e.set_types(44100, 2);
    EXPECT_EQ(e->Lock(0), S_OK);
    EXPECT_EQ(e->Lock(0), S_OK);
    // Another thread can take the lock now.
    LockArg arg{e.dmo, E_FAIL};
    HANDLE th = CreateThread(nullptr, 0, status_from_thread, &arg, 0, nullptr);
    ASSERT_NE(th, nullptr);
    // The time limit turns a lock that is still held into a failed check instead of an endless
    // wait. hr starts as E_FAIL, so a thread that did not finish its call cannot look like a
    // success.
    EXPECT_EQ(WaitForSingleObject(th, 10000), WAIT_OBJECT_0);
    CloseHandle(th);
    EXPECT_EQ(arg.hr, S_OK);
}

}  // namespace

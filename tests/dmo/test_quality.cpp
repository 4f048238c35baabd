// The encoding algorithm: IVrtMP3EncoderQuality, the bag's quality keys and
// ICodecAPI.  Each way of choosing a perceptual level gives exactly the
// core's perceptual stream for the same input and settings; ranges, defaults
// and refusals are reported as documented; a change made while streaming
// waits for the next stream.  The perceptual streams are also written as
// dmo_stream_<name>.mp3 for check_dmo_streams.sh to decode.
#include "dmo_test_util.h"

// After <windows.h>: the property identifiers need its __uuidof support.
#include <codecapi.h>
#include <vfwmsgs.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/stream.h"

using namespace dmotest;

namespace {

// Builds the VT_UI4 form that every ICodecAPI call here passes, except the deliberate VT_I4 one in
// the CodecApi test. It owns no memory, so callers never clear it.
VARIANT ui4(ULONG v) {
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_UI4;
    V_UI4(&x) = v;
    return x;
}

// One encoder object seen through its four control interfaces, so a test can set a value through
// one and check it through another. Each pointer holds its own reference from query.
struct QualityObject {
    Encoder e;
    IVrtMP3Encoder* enc = nullptr;
    IVrtMP3EncoderQuality* q = nullptr;
    IPropertyBag* bag = nullptr;
    ICodecAPI* api = nullptr;
    QualityObject() {
        enc = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
        q = e.query<IVrtMP3EncoderQuality>(IID_IVrtMP3EncoderQuality);
        bag = e.query<IPropertyBag>(IID_IPropertyBag);
        api = e.query<ICodecAPI>(IID_ICodecAPI);
    }
    // The destructor body runs before the member e is destroyed, so all four references are
    // returned while the Encoder still exists.
    ~QualityObject() {
        enc->Release();
        q->Release();
        bag->Release();
        api->Release();
    }
    // The three settings of the quality interface.
    void expect_settings(DWORD level, DWORD method, DWORD vbr_quality, const char* what) {
        // 99 is outside every setting's range, so a getter that returns S_OK without writing its
        // result fails the comparisons below.
        DWORD a = 99, b = 99, c = 99;
        EXPECT_EQ(q->GetQuality(&a), S_OK);
        EXPECT_EQ(q->GetVbrMethod(&b), S_OK);
        EXPECT_EQ(q->GetVbrQuality(&c), S_OK);
        EXPECT_EQ(a, level) << what;
        EXPECT_EQ(b, method) << what;
        EXPECT_EQ(c, vbr_quality) << what;
    }
    ULONG get(const GUID& g) {
        // The value is filled in beforehand so that a GetValue which succeeds without storing
        // anything shows up as 0xdead in the caller's comparison.
        VARIANT v = ui4(0xdead);
        EXPECT_EQ(api->GetValue(&g, &v), S_OK);
        EXPECT_EQ(V_VT(&v), VT_UI4);
        return V_UI4(&v);
    }
    HRESULT set(const GUID& g, ULONG value) {
        VARIANT v = ui4(value);
        return api->SetValue(&g, &v);
    }
    HRESULT bag_write(const wchar_t* key, VARTYPE vt, double value) {
        VARIANT v;
        VariantInit(&v);
        // The type tag decides which union member is filled. Anything other than VT_R8 and VT_UI4
        // is stored as a LONG, so callers pass only VT_R8, VT_UI4 or VT_I4. NaN and infinity must
        // come with VT_R8, because converting them to an integer type is undefined.
        V_VT(&v) = vt;
        if (vt == VT_R8) V_R8(&v) = value;
        else if (vt == VT_UI4) V_UI4(&v) = static_cast<ULONG>(value);
        else V_I4(&v) = static_cast<LONG>(value);
        return bag->Write(key, &v);
    }
};

// The object's stream for pcm in buffers of 10000 bytes, drained.
std::vector<uint8_t> dmo_stream(Encoder& e, DWORD rate, WORD channels, const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> got;
    e.set_types(rate, channels);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(pcm.data());
    const size_t total = pcm.size() * 2;
    // Appends to got until a call no longer reports INCOMPLETE, and serves both the input phase
    // and the drain. A failed call also ends the loop, so a broken object fails the test instead
    // of hanging it.
    auto draw = [&]() {
        for (;;) {
            OutputCall o = process_output(e.dmo);
            EXPECT_EQ(o.hr, S_OK);
            got.insert(got.end(), o.bytes.begin(), o.bytes.end());
            if (o.hr != S_OK || !(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
        }
    };
    // 10000 bytes is a whole number of samples but not of frames. In stereo a frame is 1152 * 2 *
    // 2 = 4608 bytes, so the first buffer gives two frames and leaves 784 bytes to be carried into
    // the next one. The comparison with the core therefore covers the joins between buffers too.
    for (size_t at = 0; at < total; at += 10000) {
        TestBuffer in(bytes + at, static_cast<DWORD>(std::min<size_t>(10000, total - at)));
        EXPECT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        draw();
        // The buffer lives on this loop's stack, so the object must have dropped its reference
        // before the iteration ends.
        EXPECT_EQ(in.refs(), 0);
    }
    // Marks the end of the input; the draw that follows collects the frames of the drain, without
    // which the stream would be shorter than the core's.
    EXPECT_EQ(e->Discontinuity(0), S_OK);
    draw();
    return got;
}

void write_stream(const std::string& name, const std::vector<uint8_t>& s, WORD channels, DWORD rate, size_t samples,
                  int frames) {
    // Writes the stream and a one-line text file beside it holding the channels, the sample rate,
    // the input samples per channel and the samples per channel that all frames decode to. The
    // ASSERTs leave only this function, which is why it returns void.
    const std::string base = "dmo_stream_" + name;
    FILE* f = std::fopen((base + ".mp3").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    f = std::fopen((base + ".txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file is opened in binary mode so that the line ends in a bare newline on Windows as
    // well.
    std::fprintf(f, "%u %lu %lu %d\n", channels, static_cast<unsigned long>(rate), static_cast<unsigned long>(samples),
                 frames * 1152);
    std::fclose(f);
}

enum Way { CUSTOM, BAG, CODECAPI };
// CBR is encoding type 0. The other two are both encoding type 1 and differ only in the VBR
// method.
enum Rate { CBR, VBR_QUALITY, ABR };

// Chooses level, rate mode, bitrate (kbit/s) and VBR quality one way.
void choose(QualityObject& o, Way way, DWORD level, Rate rate, DWORD kbps, DWORD vbr_quality) {
    // The three branches must leave the object with equivalent settings, since the test compares
    // each with the same core stream. A failed ASSERT returns from choose only; the calling test
    // carries on.
    switch (way) {
    case CUSTOM:
        ASSERT_EQ(o.q->SetQuality(level), S_OK);
        // SetBitrate takes kbit/s, while GetBitrate reports bit/s, as the check in
        // EqualsTheCoresStream shows.
        ASSERT_EQ(o.enc->SetBitrate(kbps), S_OK);
        ASSERT_EQ(o.enc->SetEncodingType(rate == CBR ? 0 : 1), S_OK);
        ASSERT_EQ(o.q->SetVbrMethod(rate == ABR ? VRT_VBR_AVERAGE : VRT_VBR_QUALITY), S_OK);
        ASSERT_EQ(o.q->SetVbrQuality(vbr_quality), S_OK);
        break;
    case BAG:
        // The writes vary the VARIANT type and the case of the keys on purpose: the bag converts
        // any numeric type and matches keys without regard to case.
        ASSERT_EQ(o.bag_write(L"Quality", VT_I4, level), S_OK);
        ASSERT_EQ(o.bag_write(L"Bitrate", VT_UI4, kbps), S_OK);
        ASSERT_EQ(o.bag_write(L"SetEncodingType", VT_I4, rate == CBR ? 0 : 1), S_OK);
        ASSERT_EQ(o.bag_write(L"vbrmethod", VT_R8, rate == ABR ? 1 : 0), S_OK);
        ASSERT_EQ(o.bag_write(L"VBRQuality", VT_I4, vbr_quality), S_OK);
        break;
    case CODECAPI:
        // ICodecAPI counts in percent with 100 as the best, while levels run from 0 (best) to 9,
        // so the scale is reversed. With integer division level 3 becomes 6 * 100 / 9 = 66 and
        // level 9 becomes 0.
        ASSERT_EQ(o.set(CODECAPI_AVEncCommonQualityVsSpeed, (9 - level) * 100 / 9), S_OK);
        ASSERT_EQ(o.set(CODECAPI_AVEncCommonMeanBitRate, kbps * 1000), S_OK);
        // A single property covers what the other ways set in two steps, the encoding type and the
        // VBR method.
        ASSERT_EQ(o.set(CODECAPI_AVEncCommonRateControlMode,
                        rate == CBR   ? eAVEncCommonRateControlMode_CBR
                        : rate == ABR ? eAVEncCommonRateControlMode_UnconstrainedVBR
                                      : eAVEncCommonRateControlMode_Quality),
                  S_OK);
        // The same reversed scale as for the level: VBR quality 2 becomes 7 * 100 / 9 = 77, and 4
        // becomes 55.
        ASSERT_EQ(o.set(CODECAPI_AVEncCommonQuality, (9 - vbr_quality) * 100 / 9), S_OK);
        break;
    }
}

// One row of the parameter table. kbps is the constant bitrate or the ABR average, and vbr_quality
// matters to the stream only for VBR_QUALITY. The name becomes both the test's suffix and part of
// a file name, so it must be unique and made of letters, digits and underscores.
struct PerceptualCase {
    const char* name;
    Way way;
    DWORD level;
    Rate rate;
    DWORD kbps, vbr_quality;
    DWORD sample_rate;
    WORD channels;
};

class DmoPerceptual : public ::testing::TestWithParam<PerceptualCase> {};

TEST_P(DmoPerceptual, EqualsTheCoresStream) {
    const PerceptualCase c = GetParam();
    const int frames = 24;
    // A whole number of frames, so no partial frame is left for the drain and the frame count
    // passed to the core is exact.
    const size_t samples = 1152 * frames;
    const std::vector<int16_t> pcm = test_pcm(samples, c.channels, 27);
    QualityObject o;
    choose(o, c.way, c.level, c.rate, c.kbps, c.vbr_quality);
    const std::vector<uint8_t> got = dmo_stream(o.e, c.sample_rate, c.channels, pcm);

    // The core with the same settings: joint stereo for two channels.
    EncodeOptions opt;
    opt.level = static_cast<int32_t>(c.level);
    // ENCODER_RATE_CONFIG takes the bitrate from the configuration; the other two modes take their
    // target from rate_value, which is kbit/s for ABR and a quality for VBR.
    opt.rate_mode = c.rate == CBR ? ENCODER_RATE_CONFIG : c.rate == ABR ? ENCODER_RATE_ABR : ENCODER_RATE_VBR;
    opt.rate_value = static_cast<int32_t>(c.rate == ABR ? c.kbps : c.vbr_quality);
    // (The core's ABR takes any table bitrate in the configuration.)
    const EncoderConfig cfg = make_config(c.sample_rate, c.channels == 1 ? 3 : 1, SnapBitrate(c.kbps * 1000));
    const std::vector<uint8_t> want = encode_with(cfg, opt, pcm, frames);
    // Without this, two empty streams would compare as equal and the test would pass.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.size(), want.size());
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the contents of
    // both vectors.
    EXPECT_TRUE(got == want) << "the object's stream equals the core's perceptual stream";
    // Not the reference stream.
    EXPECT_FALSE(got == encode_pcm(make_config(c.sample_rate, c.channels == 1 ? 3 : 0, SnapBitrate(c.kbps * 1000)),
                                   pcm, frames));
    DWORD kbps = 0;
    EXPECT_EQ(o.enc->GetBitrate(&kbps), S_OK);
    // The bitrate reads back as it was requested, not snapped to the table: the 100 kbit/s average
    // must report 100000.
    EXPECT_EQ(kbps, c.kbps * 1000) << "the bitrate in use";
    // The other ways must give the same bytes for the same settings, so one copy is enough to
    // decode. The frame count adds those of the drain to the 24 of input.
    if (c.way == CUSTOM) write_stream(c.name, got, c.channels, c.sample_rate, samples, frames + encoder_flush_frames(0));
}

// The first nine rows are three settings, each chosen in all three ways. In q5mono48 the 48 is the
// sample rate in kHz; its bitrate is 64 kbit/s.
INSTANTIATE_TEST_SUITE_P(
    Ways, DmoPerceptual,
    ::testing::Values(PerceptualCase{"q3cbr128", CUSTOM, 3, CBR, 128, 4, 44100, 2},
                      PerceptualCase{"q3cbr128_bag", BAG, 3, CBR, 128, 4, 44100, 2},
                      PerceptualCase{"q3cbr128_codecapi", CODECAPI, 3, CBR, 128, 4, 44100, 2},
                      PerceptualCase{"q3v2", CUSTOM, 3, VBR_QUALITY, 128, 2, 44100, 2},
                      PerceptualCase{"q3v2_bag", BAG, 3, VBR_QUALITY, 128, 2, 44100, 2},
                      PerceptualCase{"q3v2_codecapi", CODECAPI, 3, VBR_QUALITY, 128, 2, 44100, 2},
                      PerceptualCase{"q3abr160", CUSTOM, 3, ABR, 160, 4, 44100, 2},
                      PerceptualCase{"q3abr160_bag", BAG, 3, ABR, 160, 4, 44100, 2},
                      PerceptualCase{"q3abr160_codecapi", CODECAPI, 3, ABR, 160, 4, 44100, 2},
                      PerceptualCase{"q5mono48", CUSTOM, 5, CBR, 64, 4, 48000, 1},
                      // An average off the bitrate table, kept as it is.
                      PerceptualCase{"q4abr100_codecapi", CODECAPI, 4, ABR, 100, 4, 32000, 2}),
    [](const ::testing::TestParamInfo<PerceptualCase>& i) { return std::string(i.param.name); });

TEST(DmoQuality, InterfaceAndBag) {
    QualityObject o;
    o.expect_settings(9, VRT_VBR_QUALITY, 4, "defaults");
    EXPECT_EQ(o.q->GetQuality(nullptr), E_POINTER);
    EXPECT_EQ(o.q->GetVbrMethod(nullptr), E_POINTER);
    EXPECT_EQ(o.q->GetVbrQuality(nullptr), E_POINTER);
    // Each value is the first one past its range: levels and VBR qualities go from 0 to 9, methods
    // from 0 to 1. The settings are checked again afterwards because a refusal must not store
    // anything.
    EXPECT_EQ(o.q->SetQuality(10), E_INVALIDARG);
    EXPECT_EQ(o.q->SetVbrMethod(2), E_INVALIDARG);
    EXPECT_EQ(o.q->SetVbrQuality(10), E_INVALIDARG);
    EXPECT_EQ(o.q->SetQuality(0xffffffff), E_INVALIDARG);
    o.expect_settings(9, VRT_VBR_QUALITY, 4, "refused values change nothing");
    ASSERT_EQ(o.q->SetQuality(0), S_OK);
    ASSERT_EQ(o.q->SetVbrMethod(VRT_VBR_AVERAGE), S_OK);
    ASSERT_EQ(o.q->SetVbrQuality(9), S_OK);
    o.expect_settings(0, VRT_VBR_AVERAGE, 9, "set");

    // The bag: numeric VARIANTs converted to a byte as for SetEncodingType,
    // within each key's range.
    const struct { const wchar_t* key; VARTYPE vt; double value; HRESULT hr; } writes[] = {
        {L"Quality", VT_I4, 10, E_INVALIDARG},       {L"quality", VT_R8, 2.0, S_OK},
        {L"Quality", VT_R8, std::nan(""), E_INVALIDARG}, {L"VBRMethod", VT_I4, 2, E_INVALIDARG},
        {L"VBRMETHOD", VT_I4, 0, S_OK},              {L"VBRQuality", VT_I4, -1, E_INVALIDARG},
        {L"VbrQuality", VT_UI4, 7, S_OK},            {L"VBRQuality", VT_R8, HUGE_VAL, E_INVALIDARG},
    };
    // The writes run in table order on the state 0, average, 9 left above. Only three are
    // accepted, quality 2, method 0 and VBR quality 7, so the final state is 2, quality, 7. A
    // refused write that stored its value, or reset one, would show there.
    for (const auto& w : writes) EXPECT_EQ(o.bag_write(w.key, w.vt, w.value), w.hr) << w.value;
    o.expect_settings(2, VRT_VBR_QUALITY, 7, "written through the bag");
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(o.bag->Read(L"Quality", &v, nullptr), S_OK);
    EXPECT_EQ(V_VT(&v), VT_UI1);
    EXPECT_EQ(V_UI1(&v), 2);
    // A VARIANT that already holds a number keeps its type and receives the converted value,
    // whereas the empty one above became VT_UI1.
    v = ui4(0);
    EXPECT_EQ(o.bag->Read(L"VBRQuality", &v, nullptr), S_OK);
    EXPECT_EQ(V_VT(&v), VT_UI4);
    EXPECT_EQ(V_UI4(&v), 7u);
    // Only the tag changes, so the union still holds the number 7 and not a string pointer. Read
    // has to refuse on the type alone, and v must not be given to VariantClear in this state.
    V_VT(&v) = VT_BSTR;
    EXPECT_EQ(o.bag->Read(L"VBRMethod", &v, nullptr), E_INVALIDARG);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = nullptr;
    EXPECT_EQ(o.bag->Write(L"Quality", &v), E_INVALIDARG);
}

TEST(DmoQuality, CodecApi) {
    QualityObject o;
    const GUID* props[] = {&CODECAPI_AVEncCommonRateControlMode, &CODECAPI_AVEncCommonMeanBitRate,
                           &CODECAPI_AVEncCommonQuality, &CODECAPI_AVEncCommonQualityVsSpeed};
    // In the order of props. 55 is the default VBR quality 4 in percent, (9 - 4) * 100 / 9, and 0
    // is the default level 9.
    const ULONG defaults[] = {eAVEncCommonRateControlMode_CBR, 128000, 55, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.api->IsSupported(props[i]), S_OK) << i;
        VARIANT v = ui4(0xdead);
        EXPECT_EQ(o.api->GetDefaultValue(props[i], &v), S_OK) << i;
        EXPECT_EQ(V_UI4(&v), defaults[i]) << i;
        EXPECT_EQ(o.get(*props[i]), defaults[i]) << i;
    }
    // Unsupported properties and methods.
    const GUID* other = &CODECAPI_AVEncCommonBufferSize;
    VARIANT v = ui4(1), w = ui4(1), x = ui4(1);
    EXPECT_EQ(o.api->IsSupported(other), E_NOTIMPL);
    EXPECT_EQ(o.api->GetValue(other, &v), E_NOTIMPL);
    EXPECT_EQ(o.api->SetValue(other, &v), E_NOTIMPL);
    EXPECT_EQ(o.api->GetDefaultValue(other, &v), E_NOTIMPL);
    EXPECT_EQ(o.api->GetParameterRange(other, &v, &w, &x), E_NOTIMPL);
    EXPECT_EQ(o.api->IsSupported(nullptr), E_POINTER);
    EXPECT_EQ(o.api->GetValue(props[0], nullptr), E_POINTER);
    EXPECT_EQ(o.api->IsModifiable(props[0]), E_NOTIMPL);
    EXPECT_EQ(o.api->SetAllDefaults(), E_NOTIMPL);
    EXPECT_EQ(o.api->RegisterForEvent(props[0], 0), E_NOTIMPL);
    // E_NOTIMPL is expected even for a null argument: a method that is not implemented does not
    // check its pointer first.
    EXPECT_EQ(o.api->GetAllSettings(nullptr), E_NOTIMPL);

    // Ranges: the rate control mode is a list, the others linear.
    VARIANT* values = nullptr;
    ULONG count = 0;
    // The array is allocated for the caller, who frees it with CoTaskMemFree. Its elements are
    // plain VT_UI4 values and need no clearing.
    ASSERT_EQ(o.api->GetParameterValues(props[0], &values, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(V_UI4(&values[0]), static_cast<ULONG>(eAVEncCommonRateControlMode_CBR));
    EXPECT_EQ(V_UI4(&values[1]), static_cast<ULONG>(eAVEncCommonRateControlMode_UnconstrainedVBR));
    EXPECT_EQ(V_UI4(&values[2]), static_cast<ULONG>(eAVEncCommonRateControlMode_Quality));
    CoTaskMemFree(values);
    // The two kinds of property answer the wrong question with their own codes: a listed one
    // refuses GetParameterRange, and a linear one refuses GetParameterValues in the loop below.
    EXPECT_EQ(o.api->GetParameterRange(props[0], &v, &w, &x), VFW_E_CODECAPI_ENUMERATED);
    const struct { ULONG min, max, step; } ranges[] = {{32000, 320000, 1000}, {0, 100, 1}, {0, 100, 1}};
    // Starts at 1 because props[0] has no range, hence the index i - 1 into ranges.
    for (int i = 1; i < 4; ++i) {
        ASSERT_EQ(o.api->GetParameterRange(props[i], &v, &w, &x), S_OK) << i;
        EXPECT_EQ(V_UI4(&v), ranges[i - 1].min) << i;
        EXPECT_EQ(V_UI4(&w), ranges[i - 1].max) << i;
        EXPECT_EQ(V_UI4(&x), ranges[i - 1].step) << i;
        EXPECT_EQ(o.api->GetParameterValues(props[i], &values, &count), VFW_E_CODECAPI_LINEAR_RANGE) << i;
    }

    // Out of range, off the step, not VT_UI4, a mode not offered: refused,
    // nothing changed.
    const struct { int prop; ULONG value; } refused[] = {
        {0, eAVEncCommonRateControlMode_PeakConstrainedVBR}, {0, 7}, {1, 31000}, {1, 321000}, {1, 128500},
        {2, 101}, {3, 101},
    };
    // 128500 lies inside the bitrate range but off its step of 1000. The peak constrained mode is
    // a genuine value of the enumeration that this object does not list.
    for (const auto& r : refused) EXPECT_EQ(o.set(*props[r.prop], r.value), E_INVALIDARG) << r.prop << " " << r.value;
    VARIANT i4;
    VariantInit(&i4);
    V_VT(&i4) = VT_I4;
    // 50 would be a valid percentage, so only the type can be the reason for the refusal.
    V_I4(&i4) = 50;
    EXPECT_EQ(o.api->SetValue(props[3], &i4), E_INVALIDARG);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.get(*props[i]), defaults[i]) << i;
    o.expect_settings(9, VRT_VBR_QUALITY, 4, "after refusals");
    EXPECT_EQ(o.e.probe->m_Config.vbr, 0);

    // Accepted values, seen through the other interfaces; every level's
    // percentage reads back as the level.
    EXPECT_EQ(o.set(*props[0], eAVEncCommonRateControlMode_UnconstrainedVBR), S_OK);
    EXPECT_EQ(o.e.probe->m_Config.vbr, 1);
    EXPECT_EQ(o.set(*props[1], 256000), S_OK);
    DWORD br = 0;
    EXPECT_EQ(o.enc->GetBitrate(&br), S_OK);
    EXPECT_EQ(br, 256000u);
    // 50 lies between the percentages of level 5 (44) and level 4 (55) and must give level 4.
    EXPECT_EQ(o.set(*props[3], 50), S_OK);
    EXPECT_EQ(o.set(*props[2], 100), S_OK);
    o.expect_settings(4, VRT_VBR_AVERAGE, 0, "through ICodecAPI");
    // The percentages are cut down to integers, so the way back must round. Level 8 is 100 / 9 =
    // 11 percent; 11 * 9 / 100 is 0.99, which truncation would turn into 0 and so into level 9.
    for (DWORD level = 0; level <= 9; ++level) {
        ASSERT_EQ(o.q->SetQuality(level), S_OK);
        EXPECT_EQ(o.set(*props[3], o.get(*props[3])), S_OK);
        o.expect_settings(level, VRT_VBR_AVERAGE, 0, "round trip");
    }
    EXPECT_EQ(o.set(*props[0], eAVEncCommonRateControlMode_CBR), S_OK);
    EXPECT_EQ(o.e.probe->m_Config.vbr, 0);
}

// A level chosen while streaming waits for the next stream; after a flush the
// new stream is perceptual.
TEST(DmoQuality, ChangeTakesEffectAtTheNextStream) {
    const int frames = 6;
    const std::vector<int16_t> pcm = test_pcm(1152 * frames, 2, 5);
    QualityObject o;
    o.e.set_types(44100, 2);
    // 4608 bytes is exactly one stereo frame. The level is changed after this input has been
    // accepted but before any output is drawn, so the stream already counts as started.
    TestBuffer first(pcm.data(), 4608);
    ASSERT_EQ(o.e->ProcessInput(0, &first, 0, 0, 0), S_OK);
    ASSERT_EQ(o.q->SetQuality(3), S_OK);
    const OutputCall a = process_output(o.e.dmo);
    const std::vector<uint8_t> reference = encode_pcm(make_config(44100, 0, 128000), pcm, 1, false);
    // The frame must still be the reference encoder's, made with the settings in force when the
    // input arrived.
    EXPECT_EQ(a.bytes, std::vector<uint8_t>(reference.begin(), reference.begin() + a.bytes.size()));
    // The flush ends the running stream, so the input that follows starts a new one, with level 3
    // in effect.
    ASSERT_EQ(o.e->Flush(), S_OK);
    const std::vector<uint8_t> got = dmo_stream(o.e, 44100, 2, pcm);
    EncodeOptions opt;
    opt.level = 3;
    EXPECT_TRUE(got == encode_with(make_config(44100, 1, 128000), opt, pcm, frames));
}

// An average off the bitrate table, then constant bitrate from the next
// stream on: the constant stream takes the nearest table bitrate.
TEST(DmoQuality, AverageOffTheTableThenConstant) {
    const int frames = 4;
    const std::vector<int16_t> pcm = test_pcm(1152 * frames, 2, 8);
    QualityObject o;
    choose(o, CUSTOM, 3, ABR, 100, 4);
    EncodeOptions opt;
    opt.level = 3;
    opt.rate_mode = ENCODER_RATE_ABR;
    opt.rate_value = 100;
    // The average goes to the core as 100 through the options, while the configuration needs a
    // bitrate from the table, here 96000.
    EXPECT_TRUE(dmo_stream(o.e, 44100, 2, pcm) == encode_with(make_config(44100, 1, 96000), opt, pcm, frames));
    // Only the encoding type changes; the requested bitrate is still 100 kbit/s. The flush then
    // lets the next stream pick the change up.
    ASSERT_EQ(o.enc->SetEncodingType(0), S_OK);
    ASSERT_EQ(o.e->Flush(), S_OK);
    opt.rate_mode = ENCODER_RATE_CONFIG;
    opt.rate_value = 0;
    // 100 is 4 away from the table's 96 and 12 away from 112, so the constant stream is expected
    // at 96 kbit/s.
    EXPECT_TRUE(dmo_stream(o.e, 44100, 2, pcm) == encode_with(make_config(44100, 1, 96000), opt, pcm, frames));
}

}  // namespace

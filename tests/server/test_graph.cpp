// The encoder in a real host: a DirectShow graph
//   async file reader -> WAVE parser -> DMO wrapper filter (our encoder)
//   -> sample grabber -> null renderer
// run to the end on a WAV file written here.  The stream the grabber
// collects must be the one the core produces for the same PCM (every frame,
// the zero-padded last frame, the analysis delay and the pending frames of
// the end-of-stream drain).  Each case leaves NAME.wav and NAME.mp3 in the
// folder named by MP3ENC_GRAPH_OUT for the native decoders (run_graph.sh).
#include <windows.h>
#include <dshow.h>
#include <dmodshow.h>
#include <dmoreg.h>
#include <mmreg.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "server_module.h"
#include "support/stream.h"

namespace {

// Not declared by the SDK headers.
const CLSID kCLSID_WAVEParser = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
// Declared by qedit.h without definitions in the import libraries.
const CLSID kCLSID_SampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const CLSID kCLSID_NullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const double kPi = 3.14159265358979323846;

// Collects the bytes of every sample that passes the grabber.
class Collector : public ISampleGrabberCB {
public:
    Collector() { InitializeCriticalSection(&m_cs); }
    ~Collector() { DeleteCriticalSection(&m_cs); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISampleGrabberCB)) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    STDMETHODIMP BufferCB(double, BYTE* data, LONG len) override {
        EnterCriticalSection(&m_cs);
        if (data && len > 0) bytes.insert(bytes.end(), data, data + len);
        ++samples;
        LeaveCriticalSection(&m_cs);
        return S_OK;
    }
    std::vector<uint8_t> bytes;
    int samples = 0;

private:
    CRITICAL_SECTION m_cs;
};

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string OutputFolder() {
    const char* dir = getenv("MP3ENC_GRAPH_OUT");
    if (dir && *dir) return std::string(dir) + "\\";
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    return tmp;
}

bool WriteFile(const std::string& path, const void* data, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

// A canonical WAV file with an 18-byte format chunk.
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& pcm, int rate, int channels) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    const uint32_t data_bytes = uint32_t(pcm.size() * 2);
    tag("RIFF");
    u32(4 + 8 + 18 + 8 + data_bytes);
    tag("WAVE");
    tag("fmt ");
    u32(18);
    u16(WAVE_FORMAT_PCM);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    u16(0);
    tag("data");
    u32(data_bytes);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
    w.insert(w.end(), p, p + data_bytes);
    return w;
}

// Music-like test signal: two tones with a slow sweep and a click train, so
// that both long and short blocks occur.
std::vector<int16_t> MakeSignal(int rate, int channels, int samples) {
    std::vector<int16_t> pcm(size_t(samples) * channels);
    double phase1 = 0, phase2 = 0;
    uint32_t noise = 12345;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        phase1 += 2 * kPi * (220 + 660 * t) / rate;
        phase2 += 2 * kPi * 1500 / rate;
        const bool click = (i % (rate / 4)) < rate / 400;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            double v = 7000 * sin(phase1 + c) + 3000 * sin(phase2 * (c ? 1.01 : 1.0));
            if (click) v += double(int32_t(noise) >> 18);
            pcm[size_t(i) * channels + c] = int16_t(v);
        }
    }
    return pcm;
}

HRESULT FindPin(IBaseFilter* f, PIN_DIRECTION dir, IPin** out) {
    *out = nullptr;
    IEnumPins* e = nullptr;
    HRESULT hr = f->EnumPins(&e);
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == dir) {
            *out = p;
            break;
        }
        p->Release();
    }
    e->Release();
    return *out ? S_OK : E_FAIL;
}

HRESULT ConnectFilters(IGraphBuilder* g, IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> out, in;
    HRESULT hr = FindPin(from, PINDIR_OUTPUT, out.put());
    if (SUCCEEDED(hr)) hr = FindPin(to, PINDIR_INPUT, in.put());
    if (SUCCEEDED(hr)) hr = g->ConnectDirect(out.get(), in.get(), nullptr);
    return hr;
}

struct GraphCase {
    const char* name;
    int rate, channels, samples;
    DWORD kbps;  // 0: the encoder's default (128 kbit/s CBR)
    BYTE vbr;
};

class GraphTest : public testing::TestWithParam<GraphCase> {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_NE(ServerModule::Get().module, nullptr);
        ASSERT_EQ(ServerModule::Get().RegisterClassInProcess(CLSID_CVNTMP3Encoder, &s_cookie), S_OK);
    }
    static void TearDownTestSuite() {
        CoRevokeClassObject(s_cookie);
        CoUninitialize();
    }
    static DWORD s_cookie;
};
DWORD GraphTest::s_cookie = 0;

TEST_P(GraphTest, EncodesTheWholeFileLikeTheCore) {
    const GraphCase& c = GetParam();
    const std::vector<int16_t> pcm = MakeSignal(c.rate, c.channels, c.samples);
    const std::vector<uint8_t> wav = MakeWav(pcm, c.rate, c.channels);
    const std::string base = OutputFolder() + c.name;
    ASSERT_TRUE(WriteFile(base + ".wav", wav.data(), wav.size())) << base << ".wav";

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
              S_OK);
    ComPtr<IBaseFilter> reader, parser, wrapper, grabber, sink;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reader.put_void()),
              S_OK);
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, source.put_void()), S_OK);
    ASSERT_EQ(source->Load(Widen(base + ".wav").c_str(), nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(kCLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, parser.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               wrapper.put_void()),
              S_OK);
    ComPtr<IDMOWrapperFilter> dmo;
    ASSERT_EQ(wrapper->QueryInterface(IID_IDMOWrapperFilter, dmo.put_void()), S_OK);
    ASSERT_EQ(dmo->Init(CLSID_CVNTMP3Encoder, DMOCATEGORY_AUDIO_ENCODER), S_OK);
    if (c.kbps) {
        // The wrapper aggregates the encoder, so its settings interface is
        // reached through the filter.
        ComPtr<IVrtMP3Encoder> settings;
        ASSERT_EQ(wrapper->QueryInterface(IID_IVrtMP3Encoder, settings.put_void()), S_OK);
        ASSERT_EQ(settings->SetBitrate(c.kbps), S_OK);
        ASSERT_EQ(settings->SetEncodingType(c.vbr), S_OK);
    }
    ASSERT_EQ(CoCreateInstance(kCLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabber.put_void()),
              S_OK);
    Collector collector;
    ComPtr<ISampleGrabber> sg;
    ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, sg.put_void()), S_OK);
    ASSERT_EQ(sg->SetBufferSamples(FALSE), S_OK);
    ASSERT_EQ(sg->SetOneShot(FALSE), S_OK);
    ASSERT_EQ(sg->SetCallback(&collector, 1), S_OK);
    ASSERT_EQ(CoCreateInstance(kCLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink.put_void()),
              S_OK);

    ASSERT_EQ(graph->AddFilter(reader.get(), L"reader"), S_OK);
    ASSERT_EQ(graph->AddFilter(parser.get(), L"parser"), S_OK);
    ASSERT_EQ(graph->AddFilter(wrapper.get(), L"encoder"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.get(), L"grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), L"sink"), S_OK);
    ASSERT_EQ(ConnectFilters(graph.get(), reader.get(), parser.get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.get(), parser.get(), wrapper.get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.get(), wrapper.get(), grabber.get()), S_OK);
    ASSERT_EQ(ConnectFilters(graph.get(), grabber.get(), sink.get()), S_OK);

    // The type the encoder offered on its output pin.
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(sg->GetConnectedMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Audio));
    ASSERT_EQ(mt.cbFormat, 18u);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    CoTaskMemFree(mt.pbFormat);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.put_void()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.put_void()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();

    ASSERT_TRUE(WriteFile(base + ".mp3", collector.bytes.data(), collector.bytes.size()));

    const int frames = (c.samples + ENCODER_FRAME_SAMPLES - 1) / ENCODER_FRAME_SAMPLES;
    const EncoderConfig cfg = make_config(uint32_t(c.rate), c.channels == 1 ? 3 : 0, c.kbps ? c.kbps * 1000 : 128000,
                                          c.vbr);
    const std::vector<uint8_t> expected = encode_pcm(cfg, pcm, frames, true);
    ASSERT_FALSE(expected.empty());
    size_t same = 0;
    while (same < expected.size() && same < collector.bytes.size() && expected[same] == collector.bytes[same]) ++same;
    EXPECT_EQ(collector.bytes.size(), expected.size());
    EXPECT_EQ(same, expected.size()) << "the graph's stream departs from the core's at byte " << same << " of "
                                     << expected.size();
    std::string err;
    const std::vector<ParsedFrame> parsed = parse_frames(collector.bytes, &err);
    EXPECT_TRUE(err.empty()) << err;
    // Every input frame, the flush frames and nothing more.
    EXPECT_EQ(int(parsed.size()), frames + encoder_flush_frames(frames * ENCODER_FRAME_SAMPLES - c.samples));
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphTest,
                         testing::Values(GraphCase{"stereo44100", 44100, 2, 110250, 0, 0},
                                         GraphCase{"mono48000vbr", 48000, 1, 62000, 160, 1}),
                         [](const testing::TestParamInfo<GraphCase>& i) { return std::string(i.param.name); });

}  // namespace

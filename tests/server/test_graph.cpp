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
#include <ocidl.h>
#include <olectl.h>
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
    // As SampleCB: each sample's bytes and start time, kept apart.
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        REFERENCE_TIME start = -1, stop = -1;
        if (FAILED(sample->GetPointer(&data))) return S_OK;
        const long len = sample->GetActualDataLength();
        if (FAILED(sample->GetTime(&start, &stop))) start = -1;
        EnterCriticalSection(&m_cs);
        pieces.push_back(Piece{start, std::vector<uint8_t>(data, data + (len > 0 ? len : 0))});
        LeaveCriticalSection(&m_cs);
        return S_OK;
    }
    int piece_count() {
        EnterCriticalSection(&m_cs);
        int n = int(pieces.size());
        LeaveCriticalSection(&m_cs);
        return n;
    }
    STDMETHODIMP BufferCB(double, BYTE* data, LONG len) override {
        EnterCriticalSection(&m_cs);
        if (data && len > 0) bytes.insert(bytes.end(), data, data + len);
        ++samples;
        LeaveCriticalSection(&m_cs);
        return S_OK;
    }
    std::vector<uint8_t> bytes;
    int samples = 0;
    struct Piece {
        REFERENCE_TIME start;  // -1: the sample had no time
        std::vector<uint8_t> bytes;
    };
    std::vector<Piece> pieces;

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

// The graph of this test, connected, with the encoder set to kbps (0: its
// default) and the collector as the grabber's callback (which 0: SampleCB,
// 1: BufferCB).
struct Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> reader, parser, wrapper, grabber, sink;
    ComPtr<ISampleGrabber> sg;
};

void BuildGraph(const std::string& wav_path, DWORD kbps, BYTE vbr, ISampleGrabberCB* cb, long which, Graph* g) {
    ComPtr<IGraphBuilder>& graph = g->graph;
    ComPtr<IBaseFilter>& reader = g->reader;
    ComPtr<IBaseFilter>& parser = g->parser;
    ComPtr<IBaseFilter>& wrapper = g->wrapper;
    ComPtr<IBaseFilter>& grabber = g->grabber;
    ComPtr<IBaseFilter>& sink = g->sink;
    ComPtr<ISampleGrabber>& sg = g->sg;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reader.put_void()),
              S_OK);
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, source.put_void()), S_OK);
    ASSERT_EQ(source->Load(Widen(wav_path).c_str(), nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(kCLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, parser.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               wrapper.put_void()),
              S_OK);
    ComPtr<IDMOWrapperFilter> dmo;
    ASSERT_EQ(wrapper->QueryInterface(IID_IDMOWrapperFilter, dmo.put_void()), S_OK);
    ASSERT_EQ(dmo->Init(CLSID_CVNTMP3Encoder, DMOCATEGORY_AUDIO_ENCODER), S_OK);
    if (kbps) {
        // The wrapper aggregates the encoder, so its settings interface is
        // reached through the filter.
        ComPtr<IVrtMP3Encoder> settings;
        ASSERT_EQ(wrapper->QueryInterface(IID_IVrtMP3Encoder, settings.put_void()), S_OK);
        ASSERT_EQ(settings->SetBitrate(kbps), S_OK);
        ASSERT_EQ(settings->SetEncodingType(vbr), S_OK);
    }
    ASSERT_EQ(CoCreateInstance(kCLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabber.put_void()),
              S_OK);
    ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, sg.put_void()), S_OK);
    ASSERT_EQ(sg->SetBufferSamples(FALSE), S_OK);
    ASSERT_EQ(sg->SetOneShot(FALSE), S_OK);
    ASSERT_EQ(sg->SetCallback(cb, which), S_OK);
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
}

// Runs the graph until the end of the file and stops it.
void RunToTheEnd(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.put_void()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.put_void()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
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

    Collector collector;
    Graph g;
    BuildGraph(base + ".wav", c.kbps, c.vbr, &collector, 1, &g);
    if (HasFatalFailure()) return;
    ComPtr<IGraphBuilder>& graph = g.graph;
    ComPtr<ISampleGrabber>& sg = g.sg;

    // The type the encoder offered on its output pin.
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(sg->GetConnectedMediaType(&mt), S_OK);
    EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Audio));
    ASSERT_EQ(mt.cbFormat, 18u);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    CoTaskMemFree(mt.pbFormat);

    RunToTheEnd(graph.get());
    if (HasFatalFailure()) return;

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

// A seek while the graph runs: the parser flushes the encoder and sends the
// audio from the new position.  The stream after the seek (from the first
// sample whose time does not follow on from the one before) must be, byte
// for byte, the core's stream of the audio from the seek position alone:
// nothing from before the seek survives the flush.  It is left as
// seek44100.mp3 with seek44100.wav (the audio after the seek) for the
// native decoders.
TEST_F(GraphTest, SeekFlushesAudioFromBeforeTheSeek) {
    const int rate = 44100, channels = 2, samples = rate * 3;
    const int seek_sample = rate * 3 / 2;  // 1.5 s
    const std::vector<int16_t> pcm = MakeSignal(rate, channels, samples);
    const std::vector<uint8_t> wav = MakeWav(pcm, rate, channels);
    const std::string dir = OutputFolder();
    ASSERT_TRUE(WriteFile(dir + "seek_input.wav.in", wav.data(), wav.size()));

    Collector collector;
    Graph g;
    BuildGraph(dir + "seek_input.wav.in", 0, 0, &collector, 0, &g);
    if (HasFatalFailure()) return;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaControl, control.put_void()), S_OK);
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEvent, events.put_void()), S_OK);
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaSeeking, seeking.put_void()), S_OK);
    DWORD caps = 0;
    ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
    ASSERT_TRUE(caps & AM_SEEKING_CanSeekAbsolute) << "capabilities " << caps;

    // The graph plays in real time (the default clock): seek once the first
    // frames have passed, well before 1.5 s of the file has.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int i = 0; i < 2000 && collector.piece_count() < 3; ++i) Sleep(1);
    const int before_seek = collector.piece_count();
    ASSERT_GE(before_seek, 3);
    LONGLONG pos = LONGLONG(seek_sample) * 10000000 / rate;
    ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();

    // Split where the times stop following on: backwards, or a jump of more
    // than a few frames.
    const REFERENCE_TIME frame = 261225;
    size_t split = 0;
    for (size_t i = 1; i < collector.pieces.size() && !split; ++i) {
        const REFERENCE_TIME prev = collector.pieces[i - 1].start, t = collector.pieces[i].start;
        ASSERT_GE(t, 0) << "every sample is timed";
        if (t < prev || t > prev + 3 * frame) split = i;
    }
    ASSERT_GT(split, 0u) << "no sample after the seek";
    std::vector<uint8_t> after;
    for (size_t i = split; i < collector.pieces.size(); ++i)
        after.insert(after.end(), collector.pieces[i].bytes.begin(), collector.pieces[i].bytes.end());

    const std::vector<int16_t> rest(pcm.begin() + size_t(seek_sample) * channels, pcm.end());
    const int rest_samples = samples - seek_sample;
    const int frames = (rest_samples + ENCODER_FRAME_SAMPLES - 1) / ENCODER_FRAME_SAMPLES;
    const std::vector<uint8_t> expected = encode_pcm(make_config(rate, 0, 128000), rest, frames, true);
    size_t same = 0;
    while (same < expected.size() && same < after.size() && expected[same] == after[same]) ++same;
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_EQ(same, expected.size()) << "the stream after the seek departs from the core's at byte " << same;
    const std::vector<uint8_t> rest_wav = MakeWav(rest, rate, channels);
    ASSERT_TRUE(WriteFile(dir + "seek44100.wav", rest_wav.data(), rest_wav.size()));
    ASSERT_TRUE(WriteFile(dir + "seek44100.mp3", after.data(), after.size()));
}

// The property page on the graph's encoder, driven through its dialog's
// controls: a perceptual level with VBR by quality, applied before the graph
// runs.  The stream must be the core's perceptual stream of the same input
// (joint stereo), byte for byte; it is left as page_perceptual.mp3 with its
// .wav for the native decoders.  Needs a display (run_graph.sh runs the
// program on a virtual one).
TEST_F(GraphTest, PageChoosesAPerceptualLevel) {
    const int rate = 44100, channels = 2, frames = 60;
    const int level = 2, vbr_quality = 3;
    const std::vector<int16_t> pcm = MakeSignal(rate, channels, frames * ENCODER_FRAME_SAMPLES);
    const std::vector<uint8_t> wav = MakeWav(pcm, rate, channels);
    const std::string base = OutputFolder() + "page_perceptual";
    ASSERT_TRUE(WriteFile(base + ".wav", wav.data(), wav.size()));
    Collector collector;
    Graph g;
    BuildGraph(base + ".wav", 0, 0, &collector, 1, &g);
    if (HasFatalFailure()) return;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GraphPageHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, L"GraphPageHost", L"page host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 320,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host) GTEST_SKIP() << "no display for the property page";
    ComPtr<IClassFactory> f;
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(ServerModule::Get().DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
    IUnknown* objs[1] = {g.wrapper.get()};
    ASSERT_EQ(page->SetObjects(1, objs), S_OK);
    RECT r = {0, 0, 480, 300};
    ASSERT_EQ(page->Activate(host, &r, TRUE), S_OK);
    HWND dlg = FindWindowExW(host, nullptr, L"#32770", nullptr);
    ASSERT_NE(dlg, nullptr);
    auto choose = [&](int id, const wchar_t* text) {
        HWND list = GetDlgItem(dlg, id);
        const LRESULT at = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
        ASSERT_NE(at, CB_ERR) << "no item " << std::string(text, text + wcslen(text));
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    };
    const int IDC_VBR = 202, IDC_QUALITY = 206, IDC_VBR_QUALITY = 207;
    choose(IDC_QUALITY, L"Perceptual 2 (high)");
    SendMessageW(GetDlgItem(dlg, IDC_VBR), BM_CLICK, 0, 0);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_VBR_QUALITY)));
    choose(IDC_VBR_QUALITY, L"V3");
    ASSERT_EQ(page->Apply(), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);
    page.Reset();
    DestroyWindow(host);

    RunToTheEnd(g.graph.get());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WriteFile(base + ".mp3", collector.bytes.data(), collector.bytes.size()));

    EncodeOptions opt;
    opt.level = level;
    opt.rate_mode = ENCODER_RATE_VBR;
    opt.rate_value = vbr_quality;
    const std::vector<uint8_t> expected = encode_with(make_config(rate, 1, 128000), opt, pcm, frames);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(collector.bytes.size(), expected.size());
    EXPECT_TRUE(collector.bytes == expected) << "the graph's stream is not the core's perceptual stream";
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphTest,
                         testing::Values(GraphCase{"stereo44100", 44100, 2, 110250, 0, 0},
                                         GraphCase{"mono48000vbr", 48000, 1, 62000, 160, 1}),
                         [](const testing::TestParamInfo<GraphCase>& i) { return std::string(i.param.name); });

}  // namespace

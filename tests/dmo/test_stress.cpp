// Random call sequences on the encoder object, seeded: valid and invalid
// media types, null pointers, wrong stream indexes, input buffers of random
// sizes (0 included), output buffers of random sizes (too small, none, with
// and without DISCARD_WHEN_NO_BUFFER) and buffers that misbehave (SetLength
// failing or refusing less than GetMaxLength promised, GetBufferAndLength or
// GetMaxLength failing, no data area), Flush, Discontinuity, allocation and
// release, settings while streaming (the encoding algorithm too, so streams
// switch between the reference and the perceptual encoder), and a second
// thread calling the settings (IVrtMP3EncoderQuality and ICodecAPI
// included), status and lock methods all the while.
//
// Every call must give one of the results its arguments allow; at the end
// every input buffer and the object itself must be released to a count of
// zero.  The output is cut into the streams the object began and ended
// (a flush, a release or a cleared type ends one abruptly; a completed drain
// ends one whole); each must parse as a run of frames of its format that
// begins a stream of its own.  They are left, joined by format, as
// dmo_stress_<seed>_<rate>_<channels>.mp3 for check_stress_streams.sh, which
// decodes them with ffmpeg and mpg123.
//
// MP3DMO_STRESS_SEEDS (default 4) and MP3DMO_STRESS_STEPS (default 10000 per
// seed) set the length of a run; a long run, for example
//   MP3DMO_STRESS_SEEDS=50 MP3DMO_STRESS_STEPS=100000 wine dmo_stress.exe
// takes minutes.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "dmo_test_util.h"
#include "support/stream.h"

// After <windows.h>: the property identifiers need its __uuidof support.
#include <codecapi.h>

using namespace dmotest;

namespace {

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void write_file(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
}

void remove_old_streams() {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("dmo_stress_*.mp3", &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        DeleteFileA(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// The streams of one run.  Each must begin a stream of its own (its first
// frame takes nothing from a bit reservoir) and keep its format; the streams
// of one format are then joined into dmo_stress_<seed>_<rate>_<channels>.mp3,
// a valid stream in which every part decodes on its own.
class StreamLog {
public:
    explicit StreamLog(uint32_t seed) : m_seed(seed) {}
    // A file of one frame is left out: decoders refuse a stream of a single
    // frame (they look for the next header), though the frame is sound.
    ~StreamLog() {
        for (const auto& f : m_files) {
            std::string err;
            if (parse_frames(f.second, &err).size() >= 2) write_file(f.first, f.second);
        }
    }

    void add(const std::vector<uint8_t>& b, DWORD rate, WORD channels) {
        if (b.empty()) return;
        if (m_cur.empty()) {
            m_rate = rate;
            m_channels = channels;
        }
        m_cur.insert(m_cur.end(), b.begin(), b.end());
    }

    // Ends the current stream.  A whole one is kept as it is; one cut off
    // keeps the frames before its last header, whose main data all lies
    // before that header.
    void end(bool whole, const char* why) {
        if (m_cur.empty()) return;
        const std::string where =
            "seed " + std::to_string(m_seed) + ", stream " + std::to_string(m_streams) + " (" + why + "): ";
        std::string err;
        std::vector<ParsedFrame> frames = parse_frames(m_cur, &err);
        size_t keep = m_cur.size();
        if (whole) {
            EXPECT_TRUE(err.empty()) << where << err;
        } else {
            EXPECT_TRUE(err.empty() || err.rfind("truncated", 0) == 0) << where << err;
            if (err.rfind("truncated frame at ", 0) == 0) {
                keep = std::stoul(err.substr(19));
            } else {
                keep = frames.empty() ? 0 : frames.back().offset;
                if (!frames.empty()) frames.pop_back();
            }
        }
        const int rate_index = m_rate == 44100 ? 0 : m_rate == 48000 ? 1 : 2;
        for (const ParsedFrame& f : frames) {
            EXPECT_EQ(f.sampling_frequency, rate_index) << where << "frame at " << f.offset;
            EXPECT_EQ(f.mode == 3, m_channels == 1) << where << "frame at " << f.offset;
        }
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].main_data_begin, 0) << where << "the first frame";
        }
        ++m_streams;
        if (whole) ++m_whole;
        if (keep > 0) {
            std::vector<uint8_t>& file = m_files["dmo_stress_" + std::to_string(m_seed) + "_" + std::to_string(m_rate) +
                                                 "_" + std::to_string(m_channels) + ".mp3"];
            file.insert(file.end(), m_cur.begin(), m_cur.begin() + keep);
        }
        m_cur.clear();
    }
    int streams() const { return m_streams; }
    int whole() const { return m_whole; }

private:
    uint32_t m_seed;
    std::vector<uint8_t> m_cur;
    DWORD m_rate = 0;
    WORD m_channels = 0;
    std::map<std::string, std::vector<uint8_t>> m_files;
    int m_streams = 0, m_whole = 0;
};

// Shared with the second thread.
struct Side {
    IMediaObject* dmo = nullptr;
    uint32_t seed = 0;
    volatile LONG stop = 0;
    LONG calls = 0;
    LONG unexpected = 0;  // results outside what the call allows
    std::string first_unexpected;
};

void side_check(Side* s, bool ok, const char* what, HRESULT hr) {
    if (ok) return;
    if (InterlockedIncrement(&s->unexpected) == 1) s->first_unexpected = std::string(what) + " " + std::to_string(hr);
}

// The second thread: settings, status, sizes, interfaces and the lock, none
// of which may disturb the stream.
DWORD WINAPI side_thread(LPVOID p) {
    Side* s = static_cast<Side*>(p);
    std::mt19937 rng(s->seed * 7919u + 1);
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    IVrtMP3Encoder* enc = nullptr;
    IPropertyBag* bag = nullptr;
    IVrtMP3EncoderQuality* quality = nullptr;
    ICodecAPI* api = nullptr;
    s->dmo->QueryInterface(IID_IVrtMP3Encoder, reinterpret_cast<void**>(&enc));
    s->dmo->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    s->dmo->QueryInterface(IID_IVrtMP3EncoderQuality, reinterpret_cast<void**>(&quality));
    s->dmo->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api));
    while (!s->stop) {
        HRESULT hr;
        switch (pick(12)) {
        case 0: {
            const DWORD kbps = pick(4) ? 32 + pick(353) : pick(1000);
            hr = enc->SetBitrate(kbps);
            side_check(s, hr == ((kbps >= 32 && kbps <= 384) ? S_OK : E_FAIL), "SetBitrate", hr);
            break;
        }
        case 1: {
            const BYTE t = static_cast<BYTE>(pick(3));
            hr = enc->SetEncodingType(t);
            side_check(s, hr == (t <= 1 ? S_OK : E_FAIL), "SetEncodingType", hr);
            break;
        }
        case 2: {
            VARIANT v;
            VariantInit(&v);
            const VARTYPE types[] = {VT_EMPTY, VT_UI1, VT_I4, VT_R8, VT_BOOL, VT_UI4};
            V_VT(&v) = types[pick(6)];
            V_UI4(&v) = 0;
            const wchar_t* keys[] = {L"Bitrate", L"SetEncodingType", L"SetDiscardBuffering", L"nothing",
                                     L"Quality", L"VBRMethod", L"VBRQuality"};
            hr = bag->Read(keys[pick(7)], &v, nullptr);
            side_check(s, hr == S_OK || hr == E_INVALIDARG, "bag Read", hr);
            break;
        }
        case 3: {
            DWORD st = 0;
            hr = s->dmo->GetInputStatus(pick(8) ? 0 : 1, &st);
            side_check(s, hr == S_OK || hr == DMO_E_TYPE_NOT_SET || hr == DMO_E_INVALIDSTREAMINDEX, "GetInputStatus",
                       hr);
            break;
        }
        case 4: {
            DWORD size = 0, align = 0;
            hr = s->dmo->GetOutputSizeInfo(0, &size, &align);
            side_check(s, hr == S_OK || hr == DMO_E_TYPE_NOT_SET, "GetOutputSizeInfo", hr);
            break;
        }
        case 5: {
            const IID* iids[] = {&IID_IMediaObject, &IID_IVrtMP3Encoder, &IID_IPropertyBag, &IID_ISpecifyPropertyPages,
                                 &IID_IVrtMP3EncoderQuality, &IID_ICodecAPI, &IID_IClassFactory};
            const IID* iid = iids[pick(7)];
            IUnknown* u = nullptr;
            hr = s->dmo->QueryInterface(*iid, reinterpret_cast<void**>(&u));
            side_check(s, (hr == S_OK) == (iid != &IID_IClassFactory), "QueryInterface", hr);
            if (u) u->Release();
            break;
        }
        case 6:
            // Holds the object for a moment: the streaming thread waits.
            hr = s->dmo->Lock(TRUE);
            side_check(s, hr == S_OK, "Lock(TRUE)", hr);
            Sleep(0);
            hr = s->dmo->Lock(FALSE);
            side_check(s, hr == S_OK, "Lock(FALSE)", hr);
            break;
        case 7:
            hr = s->dmo->Lock(FALSE);
            side_check(s, hr == E_UNEXPECTED, "unbalanced Lock(FALSE)", hr);
            break;
        case 8: {
            // The algorithm, the VBR method and quality target.
            const DWORD value = pick(12);
            const uint32_t which = pick(3);
            hr = which == 0 ? quality->SetQuality(value) : which == 1 ? quality->SetVbrMethod(value % 3)
                                                                      : quality->SetVbrQuality(value);
            const DWORD max = which == 1 ? 1 : 9;
            side_check(s, hr == ((which == 1 ? value % 3 : value) <= max ? S_OK : E_INVALIDARG), "quality setter", hr);
            DWORD got = 0;
            hr = quality->GetQuality(&got);
            side_check(s, hr == S_OK && got <= 9, "GetQuality", hr);
            break;
        }
        case 9: {
            // ICodecAPI: the four properties with values in and out of range.
            const GUID* props[] = {&CODECAPI_AVEncCommonRateControlMode, &CODECAPI_AVEncCommonMeanBitRate,
                                   &CODECAPI_AVEncCommonQuality, &CODECAPI_AVEncCommonQualityVsSpeed};
            const GUID* g = props[pick(4)];
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = pick(10) ? VT_UI4 : VT_I4;
            V_UI4(&v) = g == props[1] ? 1000 * pick(400) : pick(110);
            hr = api->SetValue(g, &v);
            side_check(s, hr == S_OK || hr == E_INVALIDARG, "ICodecAPI SetValue", hr);
            hr = api->GetValue(g, &v);
            side_check(s, hr == S_OK && V_VT(&v) == VT_UI4, "ICodecAPI GetValue", hr);
            break;
        }
        case 10: {
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_I4;
            V_I4(&v) = static_cast<LONG>(pick(12));
            const wchar_t* keys[] = {L"Quality", L"VBRMethod", L"VBRQuality"};
            const uint32_t k = pick(3);
            hr = bag->Write(keys[k], &v);
            side_check(s, hr == (V_I4(&v) <= (k == 1 ? 1 : 9) ? S_OK : E_INVALIDARG), "bag Write quality", hr);
            break;
        }
        default: {
            DWORD br = 0;
            hr = enc->GetBitrate(pick(10) ? &br : nullptr);
            side_check(s, hr == S_OK || hr == E_POINTER, "GetBitrate", hr);
            break;
        }
        }
        InterlockedIncrement(&s->calls);
        if (pick(4) == 0) Sleep(0);
    }
    enc->Release();
    bag->Release();
    quality->Release();
    api->Release();
    return 0;
}

bool one_of(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    for (HRESULT a : allowed)
        if (hr == a) return true;
    return false;
}

class DmoStress : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DmoStress, RandomCallSequences) {
    const uint32_t seed = GetParam();
    const int steps = env_int("MP3DMO_STRESS_STEPS", 10000);
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    const std::vector<int16_t> pool = test_pcm(48000 * 4, 1, seed);  // input bytes drawn cyclically
    const BYTE* pool_bytes = reinterpret_cast<const BYTE*>(pool.data());
    const size_t pool_size = pool.size() * 2;
    size_t pool_at = 0;

    const LONG module_locks = com::ModuleLockCount();
    StreamLog log(seed);
    // The last calls, printed when a check fails.
    std::vector<std::string> trace;
    auto note = [&](const char* what, HRESULT hr, long long arg = -1) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s(%lld) = 0x%08lx", what, arg, static_cast<unsigned long>(hr));
        if (trace.size() >= 60) trace.erase(trace.begin());
        trace.push_back(line);
    };
    std::vector<std::unique_ptr<TestBuffer>> inputs;  // until the object lets go
    REFERENCE_TIME ts = 0;
    int frames = 0;  // frames output
    int misbehaving = 0, failed = 0;  // output buffers that misbehave; calls that returned their failure
    bool in_set = false, out_set = false;
    DWORD rate = 44100;
    WORD channels = 2;
    {
        Encoder e;
        Side side;
        side.dmo = e.dmo;
        side.seed = seed;
        HANDLE th = CreateThread(nullptr, 0, side_thread, &side, 0, nullptr);
        ASSERT_NE(th, nullptr);
        IVrtMP3Encoder* enc = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
        IPropertyBag* bag = e.query<IPropertyBag>(IID_IPropertyBag);

        auto set_input = [&]() {
            const DWORD rates[] = {32000, 44100, 48000, 22050, 0};
            const WORD chans[] = {1, 2, 2, 3, 0};
            const DWORD r = rates[pick(5)];
            const WORD c = chans[pick(5)];
            MediaType t = pcm_type(r, c, pick(10) ? 16 : 8);
            const bool valid = (r == 32000 || r == 44100 || r == 48000) && (c == 1 || c == 2) && t.get16(WF_BITS) == 16;
            const DWORD flags = pick(8) ? 0 : DMO_SET_TYPEF_TEST_ONLY;
            const HRESULT hr = e->SetInputType(pick(30) ? 0 : 1, t.get(), flags);
            note("SetInputType", hr, r * 10 + c);
            EXPECT_TRUE(one_of(hr, {S_OK, DMO_E_INVALIDTYPE, DMO_E_INVALIDSTREAMINDEX})) << hr;
            if (hr == S_OK && flags == 0 && !in_set) {
                EXPECT_TRUE(valid);
                in_set = true;
                rate = r;
                channels = c;
            }
        };
        auto set_output = [&]() {
            DMO_MEDIA_TYPE mt{};
            HRESULT hr;
            if (e->GetOutputType(0, 0, &mt) != S_OK) {
                // No input type yet: a type of our own making.
                EXPECT_FALSE(in_set);
                MediaType t = mp3_type(44100, 2);
                hr = e->SetOutputType(0, t.get(), 0);
            } else {
                if (pick(6) == 0) mt.subtype = MEDIASUBTYPE_PCM;  // not an output type
                hr = e->SetOutputType(0, &mt, 0);
                MoFreeMediaType(&mt);
            }
            EXPECT_TRUE(one_of(hr, {S_OK, DMO_E_INVALIDTYPE})) << hr;
            note("SetOutputType", hr);
            if (hr == S_OK) out_set = true;
        };
        auto clear = [&](bool input) {
            const HRESULT hr = input ? e->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR)
                                     : e->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
            EXPECT_EQ(hr, S_OK);
            note(input ? "clear input" : "clear output", hr);
            (input ? in_set : out_set) = false;
            log.end(false, "type cleared");
        };
        auto process_input = [&]() {
            const DWORD frame = 2304u * channels;
            DWORD n;
            switch (pick(6)) {
            case 0: n = pick(4); break;
            case 1: n = frame * (1 + pick(3)); break;
            case 2: n = pick(200); break;
            default: n = pick(20000); break;
            }
            if (pool_at + n > pool_size) pool_at = 0;
            inputs.emplace_back(new TestBuffer(pool_bytes + pool_at, n));
            TestBuffer* in = inputs.back().get();
            pool_at += n;
            DWORD flags = pick(2) ? DMO_INPUT_DATA_BUFFERF_TIME : 0;
            if (pick(3) == 0) flags |= DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
            if (pick(40) == 0) flags |= 8;  // not an input flag
            const DWORD stream = pick(40) ? 0 : 1;
            const bool null = pick(40) == 0;
            ts += 100000;
            const HRESULT hr = e->ProcessInput(stream, null ? nullptr : in, flags, ts, 0);
            note("ProcessInput", hr, n);
            if (null) {
                EXPECT_EQ(hr, E_POINTER);
            } else if (stream) {
                EXPECT_EQ(hr, DMO_E_INVALIDSTREAMINDEX);
            } else if (flags & 8) {
                EXPECT_EQ(hr, E_INVALIDARG);
            } else if (!(in_set && out_set)) {
                EXPECT_EQ(hr, DMO_E_TYPE_NOT_SET);
            } else {
                EXPECT_TRUE(one_of(hr, {S_OK, DMO_E_NOTACCEPTING})) << hr;
            }
            EXPECT_EQ(in->refs(), hr == S_OK ? 1 : 0);
        };
        auto process_output = [&]() {
            const DWORD sizes[] = {0, 1, 64, 500, 1536, MP3ENC_OUTPUT_BUFFER_SIZE, MP3ENC_OUTPUT_BUFFER_SIZE, 5000};
            const DWORD max = sizes[pick(8)];
            TestBuffer out(max);
            // A buffer that misbehaves, now and then; each failure must come
            // back as the call's result with nothing lost.
            HRESULT failure = S_OK;
            switch (pick(40)) {
            case 0: failure = out.fail_set_length = E_OUTOFMEMORY; break;
            case 1: out.set_length_cap = pick(300); failure = E_INVALIDARG; break;
            case 2: failure = out.fail_get_buffer = E_UNEXPECTED; break;
            case 3: failure = out.fail_max_length = E_NOTIMPL; break;
            case 4: out.null_data = true; failure = E_FAIL; break;
            default: break;
            }
            if (failure != S_OK) ++misbehaving;
            DMO_OUTPUT_DATA_BUFFER b{};
            b.pBuffer = &out;
            DWORD flags = 0, count = 1, st = 0;
            DWORD* pst = &st;
            const uint32_t odd = pick(30);
            if (odd == 0) b.pBuffer = nullptr;
            if (odd == 1) {
                b.pBuffer = nullptr;
                flags = DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER;
            }
            if (odd == 2) count = 2;
            if (odd == 3) pst = nullptr;
            if (odd == 4) flags = 2;
            const int drain_before = e.probe->m_eDrain;
            const bool pending_before = e.probe->m_Pending.bHeld != FALSE;
            const bool pending_ends = pending_before && e.probe->m_Pending.stamp.bEndsStream;
            const HRESULT hr = e->ProcessOutput(flags, count, &b, pst);
            note("ProcessOutput", hr, odd < 5 ? -100 - static_cast<long long>(odd) : static_cast<long long>(max));
            if (odd == 2 || odd == 4) {
                EXPECT_EQ(hr, E_INVALIDARG);
            } else if (odd == 3) {
                EXPECT_EQ(hr, E_POINTER);
            } else if (!(in_set && out_set)) {
                EXPECT_EQ(hr, DMO_E_TYPE_NOT_SET);
            } else if (odd == 0) {
                EXPECT_EQ(hr, E_POINTER);
            } else if (odd == 1) {
                EXPECT_EQ(hr, S_OK);
            } else if (failure != S_OK) {
                EXPECT_TRUE(one_of(hr, {S_OK, MP3ENC_E_OUTPUT_TOO_SMALL, failure})) << hr;
            } else {
                EXPECT_TRUE(one_of(hr, {S_OK, MP3ENC_E_OUTPUT_TOO_SMALL})) << hr;
            }
            if (FAILED(hr)) {
                EXPECT_EQ(b.dwStatus, 0u);
            }
            if (failure != S_OK && hr == failure) ++failed;
            EXPECT_EQ(out.refs(), 0);
            if (hr == S_OK && b.pBuffer) {
                EXPECT_LE(out.length(), max);
                if (out.set_length_calls) log.add(out.bytes(), rate, channels);
                if (b.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) ++frames;
            }
            // 3: the finishing step of the drain; 0: none pending.
            // A pending output is the rest of an earlier call; it may be the
            // drain's last step.
            const bool pending_now = e.probe->m_Pending.bHeld != FALSE;
            if (hr == S_OK && b.pBuffer && !pending_now &&
                ((drain_before == 3 && e.probe->m_eDrain == 0 && !pending_before) || pending_ends))
                log.end(true, "drained");
            if (hr == S_OK && odd == 1 && (drain_before != 0 || pending_before)) log.end(false, "output discarded");
        };

        for (int step = 0; step < steps; ++step) {
            const uint32_t op = pick(1000);  // per mille; streams end rarely enough to grow long
            HRESULT hr;
            if (op < 300) {
                process_input();
            } else if (op < 700) {
                process_output();
            } else if (op < 712) {
                hr = e->Flush();
                note("Flush", hr);
                EXPECT_EQ(hr, S_OK);
                log.end(false, "flush");
            } else if (op < 750) {
                const DWORD stream = pick(20) ? 0 : 1;
                hr = e->Discontinuity(stream);
                note("Discontinuity", hr, stream);
                if (stream) {
                    EXPECT_EQ(hr, DMO_E_INVALIDSTREAMINDEX);
                } else {
                    EXPECT_TRUE(one_of(hr, {S_OK, DMO_E_NOTACCEPTING, DMO_E_TYPE_NOT_SET})) << hr;
                }
            } else if (op < 770) {
                hr = e->AllocateStreamingResources();
                note("Allocate", hr);
                EXPECT_EQ(hr, (in_set && out_set) ? S_OK : DMO_E_TYPE_NOT_SET);
            } else if (op < 778) {
                EXPECT_EQ(e->FreeStreamingResources(), S_OK);
                note("Free", S_OK);
                log.end(false, "release");
            } else if (op < 800) {
                if (!in_set || pick(3) == 0) set_input();
                if (in_set && (!out_set || pick(3) == 0)) set_output();
            } else if (op < 806) {
                clear(pick(2) == 0);
            } else if (op < 840) {
                const DWORD kbps = 32 + pick(353);
                EXPECT_EQ(enc->SetBitrate(kbps), S_OK);
                VARIANT v;
                VariantInit(&v);
                V_VT(&v) = VT_I4;
                V_I4(&v) = static_cast<LONG>(pick(3));
                EXPECT_EQ(bag->Write(L"SetEncodingType", &v), S_OK);
                // The reference encoder half of the time, else a perceptual
                // level; for the streams that begin from now on.
                V_I4(&v) = static_cast<LONG>(pick(2) ? ENCODER_QUALITY_REFERENCE : pick(9));
                EXPECT_EQ(bag->Write(L"Quality", &v), S_OK);
            } else if (op < 920) {
                DWORD a = 0, b = 0, c = 0;
                hr = e->GetInputSizeInfo(pick(10) ? 0 : 3, &a, &b, &c);
                EXPECT_TRUE(one_of(hr, {S_OK, DMO_E_TYPE_NOT_SET, DMO_E_INVALIDSTREAMINDEX})) << hr;
                DMO_MEDIA_TYPE mt{};
                hr = e->GetInputCurrentType(0, &mt);
                EXPECT_EQ(hr, in_set ? S_OK : DMO_E_TYPE_NOT_SET);
                if (hr == S_OK) MoFreeMediaType(&mt);
                hr = e->GetInputType(pick(5) ? 0 : 2, pick(3), &mt);
                EXPECT_TRUE(one_of(hr, {DMO_E_NO_MORE_ITEMS, DMO_E_INVALIDSTREAMINDEX})) << hr;
                hr = e->GetInputStatus(0, nullptr);
                EXPECT_EQ(hr, E_POINTER);
            } else {
                // The host's lock around a few calls; then one Lock(FALSE) too many.
                EXPECT_EQ(e->Lock(TRUE), S_OK);
                process_output();
                EXPECT_EQ(e->Lock(FALSE), S_OK);
                EXPECT_EQ(e->Lock(FALSE), E_UNEXPECTED);
            }
            // Buffers the object let go of are done with.
            for (size_t i = 0; i < inputs.size();) {
                if (inputs[i]->refs() == 0 && static_cast<IMediaBuffer*>(inputs[i].get()) != e.probe->m_pInputBuffer) {
                    inputs[i] = std::move(inputs.back());
                    inputs.pop_back();
                } else {
                    ++i;
                }
            }
            EXPECT_LE(inputs.size(), 1u) << "the object holds one input buffer at most";
            if (HasFailure()) {
                std::string calls;
                for (const std::string& t : trace) calls += "  " + t + "\n";
                ADD_FAILURE() << "seed " << seed << ", step " << step << "; the last calls:\n" << calls;
                break;
            }
        }
        InterlockedExchange(&side.stop, 1);
        EXPECT_EQ(WaitForSingleObject(th, 30000), WAIT_OBJECT_0);
        CloseHandle(th);
        EXPECT_EQ(side.unexpected, 0) << side.first_unexpected;
        EXPECT_GT(side.calls, 0);

        // Complete the last stream: draw the held input, then drain.
        if (in_set && out_set) {
            for (int i = 0; i < 10 && (e.probe->m_pbInputData || e.probe->m_Pending.bHeld); ++i) {
                OutputCall o = dmotest::process_output(e.dmo);
                ASSERT_EQ(o.hr, S_OK);
                log.add(o.bytes, rate, channels);
            }
            if (e->Discontinuity(0) == S_OK) {
                for (int i = 0; i < 10; ++i) {
                    OutputCall o = dmotest::process_output(e.dmo);
                    ASSERT_EQ(o.hr, S_OK);
                    log.add(o.bytes, rate, channels);
                    if (!(o.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
                }
                log.end(true, "final drain");
            }
        }
        log.end(false, "end of run");
        enc->Release();
        bag->Release();
    }  // the object's last reference: Release must give 0
    for (const auto& in : inputs) EXPECT_EQ(in->refs(), 0);
    EXPECT_EQ(com::ModuleLockCount(), module_locks);
    EXPECT_GT(log.streams(), 0);
    std::printf("seed %u: %d steps, %d frames, %d streams (%d whole), %d misbehaving output buffers (%d failures "
                "returned)\n",
                seed, steps, frames, log.streams(), log.whole(), misbehaving, failed);
}

std::vector<uint32_t> seeds() {
    std::vector<uint32_t> s;
    const int n = env_int("MP3DMO_STRESS_SEEDS", 4);
    for (int i = 1; i <= n; ++i) s.push_back(static_cast<uint32_t>(i));
    return s;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DmoStress, ::testing::ValuesIn(seeds()));

// Runs first (suites run in the order they are defined): clears the streams
// of an earlier run.
struct ClearOldStreams : ::testing::Environment {
    void SetUp() override { remove_old_streams(); }
};
const auto* const g_clear = ::testing::AddGlobalTestEnvironment(new ClearOldStreams);

}  // namespace

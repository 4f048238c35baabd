// Helpers for the media object tests: a counted IMediaBuffer, media types
// built from a format block, the encoder object with its fields visible, and
// a driver that streams PCM through the object.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include <uuids.h>

#include "mp3encoder.h"
#include "support/random.h"

// The SDK defines these as unsigned constants; as HRESULTs they compare
// cleanly with the results of the methods.
#undef DMO_E_INVALIDSTREAMINDEX
#undef DMO_E_INVALIDTYPE
#undef DMO_E_TYPE_NOT_SET
#undef DMO_E_NOTACCEPTING
#undef DMO_E_NO_MORE_ITEMS
#define DMO_E_INVALIDSTREAMINDEX static_cast<HRESULT>(0x80040201L)
#define DMO_E_INVALIDTYPE static_cast<HRESULT>(0x80040202L)
#define DMO_E_TYPE_NOT_SET static_cast<HRESULT>(0x80040203L)
#define DMO_E_NOTACCEPTING static_cast<HRESULT>(0x80040204L)
#define DMO_E_NO_MORE_ITEMS static_cast<HRESULT>(0x80040206L)

namespace dmotest {

// An IMediaBuffer of the tests' own: a data area of max bytes, a length, a
// reference count the tests read, and failures on demand.
class TestBuffer final : public IMediaBuffer {
public:
    explicit TestBuffer(DWORD max) : m_data(max ? max : 1), m_max(max) {}
    TestBuffer(const void* p, DWORD len) : m_data(len ? len : 1), m_max(len), m_len(len) {
        if (len) std::memcpy(m_data.data(), p, len);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaBuffer)) {
            *ppv = static_cast<IMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }
    // Tests own the buffer object: a count reaching 0 does not delete it.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_ref)); }
    STDMETHODIMP SetLength(DWORD cbLength) override {
        ++set_length_calls;
        if (fail_set_length != S_OK) return fail_set_length;
        if (cbLength > m_max || cbLength > set_length_cap) return E_INVALIDARG;
        m_len = cbLength;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* pcbMaxLength) override {
        if (fail_max_length != S_OK) return fail_max_length;
        if (!pcbMaxLength) return E_POINTER;
        *pcbMaxLength = m_max;
        return S_OK;
    }
    STDMETHODIMP GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override {
        if (fail_get_buffer != S_OK) return fail_get_buffer;
        if (ppBuffer) *ppBuffer = null_data ? nullptr : m_data.data();
        if (pcbLength) *pcbLength = m_len;
        return S_OK;
    }

    LONG refs() const { return m_ref; }
    DWORD length() const { return m_len; }
    const BYTE* data() const { return m_data.data(); }
    void set_length_direct(DWORD n) { m_len = n; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(m_data.begin(), m_data.begin() + m_len); }

    HRESULT fail_get_buffer = S_OK;
    HRESULT fail_max_length = S_OK;
    HRESULT fail_set_length = S_OK;
    DWORD set_length_cap = 0xffffffff;  // SetLength refuses more, whatever GetMaxLength says
    bool null_data = false;
    int set_length_calls = 0;

private:
    std::vector<BYTE> m_data;
    DWORD m_max;
    DWORD m_len = 0;
    LONG volatile m_ref = 0;
};

// A media type with its own format block (no MoFreeMediaType needed).
struct MediaType {
    DMO_MEDIA_TYPE mt{};
    std::vector<BYTE> format;

    MediaType() = default;
    MediaType(const MediaType& o) : mt(o.mt), format(o.format) { mt.pbFormat = format.empty() ? nullptr : format.data(); }
    MediaType& operator=(const MediaType& o) {
        mt = o.mt;
        format = o.format;
        mt.pbFormat = format.empty() ? nullptr : format.data();
        return *this;
    }
    const DMO_MEDIA_TYPE* get() const { return &mt; }

    void set_format(std::vector<BYTE> f) {
        format = std::move(f);
        mt.cbFormat = static_cast<DWORD>(format.size());
        mt.pbFormat = format.empty() ? nullptr : format.data();
    }
    void put16(size_t at, WORD v) { std::memcpy(format.data() + at, &v, 2); }
    void put32(size_t at, DWORD v) { std::memcpy(format.data() + at, &v, 4); }
    WORD get16(size_t at) const { WORD v; std::memcpy(&v, format.data() + at, 2); return v; }
    DWORD get32(size_t at) const { DWORD v; std::memcpy(&v, format.data() + at, 4); return v; }
};

// Offsets in the 18-byte WAVEFORMATEX.
enum { WF_TAG = 0, WF_CHANNELS = 2, WF_RATE = 4, WF_AVG = 8, WF_ALIGN = 12, WF_BITS = 14, WF_CBSIZE = 16 };

inline MediaType pcm_type(DWORD rate, WORD channels, WORD bits = 16, WORD tag = 1) {
    MediaType t;
    t.mt.majortype = MEDIATYPE_Audio;
    t.mt.subtype = MEDIASUBTYPE_PCM;
    t.mt.bFixedSizeSamples = TRUE;
    t.mt.lSampleSize = channels * bits / 8;
    t.mt.formattype = FORMAT_WaveFormatEx;
    t.set_format(std::vector<BYTE>(18, 0));
    t.put16(WF_TAG, tag);
    t.put16(WF_CHANNELS, channels);
    t.put32(WF_RATE, rate);
    t.put32(WF_AVG, rate * channels * bits / 8);
    t.put16(WF_ALIGN, static_cast<WORD>(channels * bits / 8));
    t.put16(WF_BITS, bits);
    return t;
}

inline MediaType mp3_type(DWORD rate, WORD channels) {
    MediaType t = pcm_type(rate, channels);
    t.mt.subtype = MEDIASUBTYPE_MP3;
    t.mt.lSampleSize = 0;
    t.put16(WF_TAG, 0x0055);
    return t;
}

// The encoder object with the record's fields visible to the tests.
class Probe : public CMP3Encoder {
public:
    using CMP3Encoder::m_bStreamHasFrames;
    using CMP3Encoder::m_cbCarry;
    using CMP3Encoder::m_cbFrameInput;
    using CMP3Encoder::m_cbInputLength;
    using CMP3Encoder::m_cbInputUsed;
    using CMP3Encoder::m_Carry;
    using CMP3Encoder::m_Config;
    using CMP3Encoder::m_dwBitrate;
    using CMP3Encoder::m_eDrain;
    using CMP3Encoder::m_hEncoder;
    using CMP3Encoder::m_nChannels;
    using CMP3Encoder::m_nSamplesPerSec;
    using CMP3Encoder::m_Pending;
    using CMP3Encoder::m_pbInputData;
    using CMP3Encoder::m_pInputBuffer;
    using CMP3Encoder::m_rtFrameDuration;
    using CMP3Encoder::m_rtTimestamp;
    using CMP3Encoder::m_wBitsPerSample;
};

// Owns one stand-alone encoder object through its IMediaObject.
struct Encoder {
    IMediaObject* dmo = nullptr;
    Probe* probe = nullptr;  // the same object

    Encoder() {
        HRESULT hr = com::CreateInstance<Probe>(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&dmo));
        EXPECT_EQ(hr, S_OK);
        probe = static_cast<Probe*>(dmo);
    }
    ~Encoder() {
        if (dmo) {
            EXPECT_EQ(dmo->Release(), 0u);
        }
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    IMediaObject* operator->() const { return dmo; }

    template <class I>
    I* query(REFIID iid) {
        I* p = nullptr;
        EXPECT_EQ(dmo->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
        return p;
    }

    // Sets the PCM input type and the offered output type.
    void set_types(DWORD rate, WORD channels) {
        MediaType in = pcm_type(rate, channels);
        ASSERT_EQ(dmo->SetInputType(0, in.get(), 0), S_OK);
        DMO_MEDIA_TYPE out{};
        ASSERT_EQ(dmo->GetOutputType(0, 0, &out), S_OK);
        ASSERT_EQ(dmo->SetOutputType(0, &out, 0), S_OK);
        MoFreeMediaType(&out);
    }
};

// One ProcessOutput into a fresh buffer of `max` bytes.
struct OutputCall {
    HRESULT hr;
    DWORD status;        // buffers[0].dwStatus
    DWORD call_status;   // the pdwStatus argument
    REFERENCE_TIME ts, tl;
    std::vector<uint8_t> bytes;
};

inline OutputCall process_output(IMediaObject* dmo, DWORD max = MP3ENC_OUTPUT_BUFFER_SIZE) {
    TestBuffer out(max);
    out.AddRef();
    DMO_OUTPUT_DATA_BUFFER b{};
    b.pBuffer = &out;
    b.dwStatus = 0xdeadbeef;
    b.rtTimestamp = -7;
    b.rtTimelength = -7;
    OutputCall r;
    r.call_status = 0xdeadbeef;
    r.hr = dmo->ProcessOutput(0, 1, &b, &r.call_status);
    r.status = b.dwStatus;
    r.ts = b.rtTimestamp;
    r.tl = b.rtTimelength;
    r.bytes = out.bytes();
    EXPECT_EQ(out.Release(), 0u) << "the object keeps no reference to an output buffer";
    return r;
}

// An output buffer's dwStatus for a whole frame (SYNCPOINT | TIME |
// TIMELENGTH), with INCOMPLETE while more output is waiting.
constexpr DWORD INCOMPLETE_FRAME = 0x01000006;
constexpr DWORD LAST_FRAME = 0x00000006;

// GetInputStatus of stream 0, which must succeed.
inline DWORD input_status(IMediaObject* dmo) {
    DWORD s = 0xdead;
    EXPECT_EQ(dmo->GetInputStatus(0, &s), S_OK);
    return s;
}

// Deterministic test signal: a chirp-like tone plus noise, interleaved.
inline std::vector<int16_t> test_pcm(size_t samples_per_channel, int channels, uint32_t seed = 1) {
    std::vector<int16_t> pcm(samples_per_channel * channels);
    Rng rng(seed);
    for (size_t i = 0; i < samples_per_channel; ++i) {
        for (int c = 0; c < channels; ++c) {
            int noise = rng.range(-1024, 1023);
            int phase = static_cast<int>((i * (7 + 3 * c) + (i * i) / 4096) & 255);
            int tone = (phase < 128 ? phase : 255 - phase) * 160 - 10240;
            pcm[i * channels + c] = static_cast<int16_t>(tone + noise);
        }
    }
    return pcm;
}

}  // namespace dmotest

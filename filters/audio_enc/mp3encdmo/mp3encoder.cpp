// CMP3Encoder: media types, streaming, the encoder instance and the settings.
#include "mp3encoder.h"

#include <codecapi.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cmath>
#include <cstring>

const DWORD g_SnapBitrates[13] = {40000,  48000,  56000,  64000,  80000,  96000, 112000,
                                  128000, 160000, 192000, 224000, 256000, 320000};

DWORD SnapBitrate(DWORD dwBitrate) {
    const DWORD n = sizeof(g_SnapBitrates) / sizeof(g_SnapBitrates[0]);
    if (dwBitrate <= g_SnapBitrates[0]) return g_SnapBitrates[0];
    if (dwBitrate >= g_SnapBitrates[n - 1]) return g_SnapBitrates[n - 1];
    for (DWORD i = 1; i < n; ++i) {
        DWORD a = g_SnapBitrates[i - 1], b = g_SnapBitrates[i];
        if (dwBitrate <= b) return dwBitrate <= (a + b) / 2 ? a : b;
    }
    return g_SnapBitrates[n - 1];
}

namespace {

// The 18-byte WAVEFORMATEX of a media type, read field by field (the block
// is packed and may be unaligned).
struct WaveFormat {
    WORD wFormatTag, nChannels;
    DWORD nSamplesPerSec, nAvgBytesPerSec;
    WORD nBlockAlign, wBitsPerSample, cbSize;
};
constexpr DWORD WAVE_FORMAT_BYTES = 18;

WaveFormat ReadWaveFormat(const BYTE* p) {
    WaveFormat f;
    std::memcpy(&f.wFormatTag, p + 0, 2);
    std::memcpy(&f.nChannels, p + 2, 2);
    std::memcpy(&f.nSamplesPerSec, p + 4, 4);
    std::memcpy(&f.nAvgBytesPerSec, p + 8, 4);
    std::memcpy(&f.nBlockAlign, p + 12, 2);
    std::memcpy(&f.wBitsPerSample, p + 14, 2);
    std::memcpy(&f.cbSize, p + 16, 2);
    return f;
}

// A proposed type equals the current one: same major type, subtype,
// sample size, format type and format block.
bool SameType(const DMO_MEDIA_TYPE* a, const DMO_MEDIA_TYPE* b) {
    if (!IsEqualGUID(a->majortype, b->majortype) || !IsEqualGUID(a->subtype, b->subtype) ||
        a->lSampleSize != b->lSampleSize || !IsEqualGUID(a->formattype, b->formattype) ||
        a->cbFormat != b->cbFormat)
        return false;
    if (a->cbFormat == 0) return true;
    if (!a->pbFormat || !b->pbFormat) return a->pbFormat == b->pbFormat;
    return std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

// The checks of a stream's type while none is set.  Channel counts other
// than one and two are refused: a frame's input must fit the carry-over area
// and zero channels would make frames of no input.
bool AcceptableType(const DMO_MEDIA_TYPE* pmt, const GUID& subtype, bool check_channels) {
    if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Audio)) return false;
    if (!IsEqualGUID(pmt->subtype, subtype)) return false;
    if (!IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx)) return false;
    if (!pmt->pbFormat) return false;
    if (pmt->cbFormat != WAVE_FORMAT_BYTES) return false;
    WaveFormat f = ReadWaveFormat(pmt->pbFormat);
    if (f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec != 32000 && f.nSamplesPerSec != 44100 && f.nSamplesPerSec != 48000) return false;
    if (check_channels && f.nChannels != 1 && f.nChannels != 2) return false;
    return true;
}

// ASCII letters compared without regard to case; nothing else is folded.
bool KeyEquals(LPCOLESTR name, const char* key) {
    for (;; ++name, ++key) {
        wchar_t c = *name;
        char k = *key;
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (k >= 'A' && k <= 'Z') k = static_cast<char>(k - 'A' + 'a');
        if (c != static_cast<wchar_t>(static_cast<unsigned char>(k))) return false;
        if (k == 0) return true;
    }
}

constexpr DWORD OUTPUT_FRAME_FLAGS = DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;

// VARIANT types that hold a number in the VARIANT itself: the property bag
// converts settings into and out of these.  Everything else (strings,
// interfaces, arrays, references) owns or points at memory the bag does not
// own and is refused.
bool IsNumericType(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// Writes a byte setting into the caller's VARIANT: an empty one becomes
// VT_UI1, a numeric one receives the value converted to its own type.
// Anything else: E_INVALIDARG and the VARIANT untouched.
HRESULT PutByteVariant(VARIANT* pVar, BYTE value) {
    if (V_VT(pVar) == VT_EMPTY) {
        V_VT(pVar) = VT_UI1;
        V_UI1(pVar) = value;
        return S_OK;
    }
    if (!IsNumericType(V_VT(pVar))) return E_INVALIDARG;
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    V_VT(&src) = VT_UI1;
    V_UI1(&src) = value;
    HRESULT hr = VariantChangeType(&dst, &src, 0, V_VT(pVar));
    if (SUCCEEDED(hr)) *pVar = dst;  // a number: the old value holds nothing to free
    return hr;
}

// Reads a byte setting from a numeric VARIANT (converted, range-checked).
// NaN and the infinities are refused before the conversion, which is not
// trusted to refuse them (Wine turns NaN into 255).
HRESULT GetByteVariant(const VARIANT* pVar, BYTE* value) {
    if (!IsNumericType(V_VT(pVar))) return E_INVALIDARG;
    if (V_VT(pVar) == VT_R8 && !std::isfinite(V_R8(pVar))) return E_INVALIDARG;
    if (V_VT(pVar) == VT_R4 && !std::isfinite(V_R4(pVar))) return E_INVALIDARG;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(pVar), 0, VT_UI1))) return E_INVALIDARG;
    *value = V_UI1(&v);
    return S_OK;
}

// A scale of 0..9 (0 best) as ICodecAPI's 0..100 (100 best): the VBR
// quality target and the algorithm level (both run to 9).  Every level's
// percentage maps back to the level; other percentages go to the nearest
// level.
constexpr DWORD SCALE_TOP = ENCODER_QUALITY_REFERENCE;
static_assert(SCALE_TOP == MP3ENC_SMALLEST_VBR_QUALITY, "one scale for both settings");
ULONG LevelToPercent(DWORD level) { return (SCALE_TOP - level) * 100 / SCALE_TOP; }
DWORD PercentToLevel(ULONG percent) { return SCALE_TOP - (percent * SCALE_TOP + 50) / 100; }

// The ICodecAPI properties the object answers for.
enum CodecProperty { PROP_RATE_CONTROL, PROP_MEAN_BITRATE, PROP_QUALITY, PROP_QUALITY_VS_SPEED, PROP_NONE };

CodecProperty FindCodecProperty(const GUID* api) {
    if (IsEqualGUID(*api, CODECAPI_AVEncCommonRateControlMode)) return PROP_RATE_CONTROL;
    if (IsEqualGUID(*api, CODECAPI_AVEncCommonMeanBitRate)) return PROP_MEAN_BITRATE;
    if (IsEqualGUID(*api, CODECAPI_AVEncCommonQuality)) return PROP_QUALITY;
    if (IsEqualGUID(*api, CODECAPI_AVEncCommonQualityVsSpeed)) return PROP_QUALITY_VS_SPEED;
    return PROP_NONE;
}

// The rate control modes offered: constant bitrate, variable bitrate by
// quality, average bitrate.
const ULONG g_RateControlModes[] = {eAVEncCommonRateControlMode_CBR, eAVEncCommonRateControlMode_UnconstrainedVBR,
                                    eAVEncCommonRateControlMode_Quality};

// The linear range of a property other than the rate control mode: the
// bitrate in whole kbit/s within what the core encodes, the two 0..100
// scales.
struct LinearRange {
    ULONG min, max, step;
};
LinearRange RangeOf(CodecProperty p) {
    return p == PROP_MEAN_BITRATE ? LinearRange{32000, 320000, 1000} : LinearRange{0, 100, 1};
}

void PutUI4(VARIANT* v, ULONG value) {
    V_VT(v) = VT_UI4;
    V_UI4(v) = value;
}

}  // namespace

// ===================================================================== life

CMP3Encoder::CMP3Encoder()
    : m_pInputBuffer(nullptr),
      m_bDiscardBuffering(FALSE),
      m_nSamplesPerSec(0),
      m_nChannels(0),
      m_dwBitrate(128000),
      m_wBitsPerSample(0),
      m_cbInputLength(0),
      m_cbFrameInput(0),
      m_cbInputUsed(0),
      m_cbCarry(0),
      m_pbInputData(nullptr),
      m_Carry{},
      m_rtTimestamp(0),
      m_rtFrameDuration(0),
      m_Config{},
      m_hEncoder(nullptr),
      m_nQuality(ENCODER_QUALITY_REFERENCE),
      m_nVbrMethod(VRT_VBR_QUALITY),
      m_nVbrQuality(MP3ENC_DEFAULT_VBR_QUALITY),
      m_bStreamHasFrames(FALSE),
      m_bStreamFinished(FALSE),
      m_eDrain(DRAIN_NONE),
      m_nDrainZeroFrames(0),
      m_rtTimeBase(0),
      m_cbSinceBase(0),
      m_cbHeldStart(0),
      m_rtCarryTime(0),
      m_rtNextFrame(0),
      m_Pending{} {}

HRESULT CMP3Encoder::FinalConstruct() {
    m_dwBitrate = 128000;
    m_Config = EncoderConfig{};
    m_Config.sample_rate = 44100;
    m_Config.mode = 0;
    m_Config.layer = 3;
    m_Config.bitrate = 128000;
    m_Config.variant = 0;
    m_Config.vbr = 0;
    if (m_hEncoder) {
        encoder_free(m_hEncoder);
        m_hEncoder = nullptr;
    }
    if (encoder_create(m_Config, &m_hEncoder) != ENCODER_OK || !m_hEncoder) {
        m_hEncoder = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

void CMP3Encoder::FinalRelease() {
    FreeStreamingResources();
    ReleaseInputBuffer();
    if (m_hEncoder) {
        encoder_free(m_hEncoder);
        m_hEncoder = nullptr;
    }
}

void CMP3Encoder::ReleaseInputBuffer() {
    m_pbInputData = nullptr;
    m_cbInputUsed = 0;
    if (m_pInputBuffer) {
        IMediaBuffer* p = m_pInputBuffer;
        m_pInputBuffer = nullptr;
        p->Release();
    }
}

REFERENCE_TIME CMP3Encoder::BytesToTime(ULONGLONG cb) const {
    const ULONGLONG bytes_per_sample = (m_wBitsPerSample / 8) * m_nChannels;
    const ULONGLONG rate = m_nSamplesPerSec;
    if (bytes_per_sample == 0 || rate == 0) return 0;
    const ULONGLONG samples = cb / bytes_per_sample;
    // Whole seconds first: samples * 10^7 alone overflows after 21 days.
    return static_cast<REFERENCE_TIME>((samples / rate) * 10000000u + (samples % rate) * 10000000u / rate);
}

REFERENCE_TIME CMP3Encoder::InputTime(DWORD cbOffset) const {
    return m_rtTimeBase + BytesToTime(m_cbHeldStart + cbOffset);
}

CMP3Encoder::OutputStamp CMP3Encoder::StampFrame(REFERENCE_TIME rtFrame, DWORD dwStatus, BOOL bEndsStream) {
    m_rtNextFrame = rtFrame + BytesToTime(m_cbFrameInput);
    return OutputStamp{rtFrame, m_rtFrameDuration, dwStatus, bEndsStream};
}

HRESULT CMP3Encoder::DeliverOutput(DMO_OUTPUT_DATA_BUFFER* pOut, IMediaBuffer* pBuffer, const BYTE* out, DWORD cb,
                                   const OutputStamp& stamp) {
    const HRESULT hr = pBuffer->SetLength(cb);
    if (FAILED(hr)) {
        // cb fits: one call of the core writes at most ENCODER_MAX_OUTPUT_BYTES.
        if (out != m_Pending.data) std::memcpy(m_Pending.data, out, cb);
        m_Pending.cb = cb;
        m_Pending.stamp = stamp;
        m_Pending.bHeld = TRUE;
        return hr;
    }
    DropPending();
    pOut->rtTimestamp = stamp.rtTimestamp;
    pOut->rtTimelength = stamp.rtTimelength;
    pOut->dwStatus = stamp.dwStatus;
    return S_OK;
}

void CMP3Encoder::DropPending() {
    m_Pending.bHeld = FALSE;
    m_Pending.cb = 0;
}

void CMP3Encoder::DiscardStream() {
    ReleaseInputBuffer();
    std::memset(m_Carry, 0, sizeof(m_Carry));
    m_cbCarry = 0;
    m_eDrain = DRAIN_NONE;
    m_nDrainZeroFrames = 0;
    // The core's analysis history and pending frames belong to the discarded
    // stream (also when only a drain encoded into it): the next frame
    // reopens it.
    m_bStreamFinished = TRUE;
    m_bStreamHasFrames = FALSE;
    m_rtTimestamp = 0;
    m_rtTimeBase = 0;
    m_cbSinceBase = 0;
    m_cbHeldStart = 0;
    m_rtCarryTime = 0;
    m_rtNextFrame = 0;
    DropPending();
}

void CMP3Encoder::CopyStreamParameters(const DMO_MEDIA_TYPE* pmt) {
    if (!pmt || !pmt->pbFormat || pmt->cbFormat < WAVE_FORMAT_BYTES) return;
    WaveFormat f = ReadWaveFormat(pmt->pbFormat);
    m_nSamplesPerSec = f.nSamplesPerSec;
    m_nChannels = f.nChannels;
    m_wBitsPerSample = f.wBitsPerSample;
}

// ============================================================ media types

HRESULT CMP3Encoder::InternalGetInputStreamInfo(DWORD, DWORD* pdwFlags) {
    *pdwFlags = 0;
    return S_OK;
}

HRESULT CMP3Encoder::InternalGetOutputStreamInfo(DWORD, DWORD* pdwFlags) {
    *pdwFlags = 0;
    return S_OK;
}

HRESULT CMP3Encoder::InternalGetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) { return DMO_E_NO_MORE_ITEMS; }

HRESULT CMP3Encoder::InternalGetOutputType(DWORD, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) {
    const DMO_MEDIA_TYPE* in = InputType(0);
    if (dwTypeIndex != 0 || !in) return DMO_E_NO_MORE_ITEMS;
    CopyStreamParameters(in);
    HRESULT hr = MoInitMediaType(pmt, WAVE_FORMAT_BYTES);
    if (FAILED(hr)) return hr;
    pmt->subtype = MEDIASUBTYPE_MP3;
    pmt->majortype = in->majortype;
    pmt->formattype = in->formattype;
    pmt->bFixedSizeSamples = in->bFixedSizeSamples;
    if (!in->pbFormat || !pmt->pbFormat) return S_OK;
    WaveFormat f = ReadWaveFormat(in->pbFormat);
    BYTE* p = pmt->pbFormat;
    std::memset(p, 0, WAVE_FORMAT_BYTES);
    const WORD tag = WAVE_FORMAT_MPEGLAYER3;
    std::memcpy(p + 0, &tag, 2);
    std::memcpy(p + 2, &f.nChannels, 2);
    std::memcpy(p + 4, &f.nSamplesPerSec, 4);
    std::memcpy(p + 8, &f.nAvgBytesPerSec, 4);
    std::memcpy(p + 12, &f.nBlockAlign, 2);
    std::memcpy(p + 14, &f.wBitsPerSample, 2);
    return S_OK;
}

HRESULT CMP3Encoder::InternalCheckInputType(DWORD, const DMO_MEDIA_TYPE* pmt) {
    if (const DMO_MEDIA_TYPE* cur = InputType(0)) {
        if (!SameType(pmt, cur)) return DMO_E_INVALIDTYPE;
        CopyStreamParameters(pmt);
        return S_OK;
    }
    if (!AcceptableType(pmt, MEDIASUBTYPE_PCM, true)) return DMO_E_INVALIDTYPE;
    CopyStreamParameters(pmt);
    return S_OK;
}

HRESULT CMP3Encoder::InternalCheckOutputType(DWORD, const DMO_MEDIA_TYPE* pmt) {
    if (const DMO_MEDIA_TYPE* cur = OutputType(0)) return SameType(pmt, cur) ? S_OK : DMO_E_INVALIDTYPE;
    return AcceptableType(pmt, MEDIASUBTYPE_MP3, false) ? S_OK : DMO_E_INVALIDTYPE;
}

HRESULT CMP3Encoder::InternalGetInputSizeInfo(DWORD, DWORD* pcbSize, DWORD* pcbMaxLookahead, DWORD* pcbAlignment) {
    m_cbFrameInput = (m_wBitsPerSample / 8) * m_nChannels * ENCODER_FRAME_SAMPLES;
    *pcbSize = m_cbFrameInput;
    *pcbMaxLookahead = 0;
    *pcbAlignment = 1;
    return S_OK;
}

// One call writes at most ENCODER_MAX_OUTPUT_BYTES: with buffers of this
// size no ProcessOutput is ever refused for space.
HRESULT CMP3Encoder::InternalGetOutputSizeInfo(DWORD, DWORD* pcbSize, DWORD* pcbAlignment) {
    *pcbSize = MP3ENC_OUTPUT_BUFFER_SIZE;
    *pcbAlignment = 1;
    return S_OK;
}

HRESULT CMP3Encoder::InternalGetInputMaxLatency(DWORD, REFERENCE_TIME*) { return E_NOTIMPL; }
HRESULT CMP3Encoder::InternalSetInputMaxLatency(DWORD, REFERENCE_TIME) { return E_NOTIMPL; }

// ============================================================== streaming

HRESULT CMP3Encoder::InternalAcceptingInput(DWORD) {
    return (!m_pbInputData && m_eDrain == DRAIN_NONE && !m_Pending.bHeld) ? S_OK : S_FALSE;
}

// Hosts flush on seek and stop: nothing from before the flush may come out
// afterwards, and the next input is accepted at once.
HRESULT CMP3Encoder::InternalFlush() {
    DiscardStream();
    return S_OK;
}

// Ends the stream.  When anything was given since the core's stream began
// (an encoded frame or carried input), the next ProcessOutput calls draw the
// rest: the carried partial frame padded with zeros, the frames of zeros
// that carry the delayed end of the input (one or two), then the core's
// pending frames.  Without any, nothing is output (hosts send a
// Discontinuity before the first input too).
HRESULT CMP3Encoder::InternalDiscontinuity(DWORD) {
    const DWORD bytes_per_sample = (m_wBitsPerSample / 8) * m_nChannels;
    const int32_t tail = (m_cbCarry > 0 && bytes_per_sample > 0)
                             ? static_cast<int32_t>((m_cbFrameInput - m_cbCarry) / bytes_per_sample)
                             : 0;
    m_nDrainZeroFrames = encoder_flush_frames(tail);
    if (m_cbCarry > 0)
        m_eDrain = DRAIN_CARRY;
    else if (m_bStreamHasFrames)
        m_eDrain = DRAIN_DELAY;
    return S_OK;
}

HRESULT CMP3Encoder::InternalAllocateStreamingResources() {
    // A new stream with nothing held (a release has flushed already).
    DiscardStream();
    CopyStreamParameters(InputType(0));
    m_Config.mode = (m_nChannels == 1) ? 3 : 0;
    m_Config.sample_rate = m_nSamplesPerSec;
    m_Config.bitrate = m_dwBitrate;
    if (!m_hEncoder) encoder_create(m_Config, &m_hEncoder);
    if (OpenCoreStream() != ENCODER_OK) return E_FAIL;
    m_dwBitrate = m_Config.bitrate;  // the substitute, if the core refused the setting
    m_cbFrameInput = (m_wBitsPerSample / 8) * m_nChannels * ENCODER_FRAME_SAMPLES;
    // The duration is computed as a single-precision quotient scaled in double
    // precision: 359999 at 32000 Hz, 261224 at 44100 Hz, 240000 at 48000 Hz.
    // The volatile store rounds the quotient to single precision on x87 too.
    volatile float q = static_cast<float>(m_cbFrameInput) /
                       static_cast<float>(m_nSamplesPerSec * (m_wBitsPerSample / 8) * m_nChannels);
    m_rtFrameDuration = static_cast<REFERENCE_TIME>(static_cast<double>(q) * 10000000.0);
    m_bStreamFinished = FALSE;  // encoder_init has just opened the stream
    return S_OK;
}

HRESULT CMP3Encoder::InternalFreeStreamingResources() {
    ReleaseInputBuffer();
    if (m_hEncoder) {
        encoder_free(m_hEncoder);
        m_hEncoder = nullptr;
    }
    m_eDrain = DRAIN_NONE;
    m_bStreamHasFrames = FALSE;
    m_bStreamFinished = FALSE;
    return S_OK;
}

HRESULT CMP3Encoder::InternalProcessInput(DWORD, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                                          REFERENCE_TIME) {
    if (pBuffer != m_pInputBuffer) {
        pBuffer->AddRef();
        if (m_pInputBuffer) m_pInputBuffer->Release();
        m_pInputBuffer = pBuffer;
    }
    BYTE* pb = nullptr;
    DWORD cb = 0;
    HRESULT hr = pBuffer->GetBufferAndLength(&pb, &cb);
    if (FAILED(hr) || !pb) {
        // Not held: forget the buffer so that input is accepted again.
        ReleaseInputBuffer();
        return hr;
    }
    if (dwFlags & DMO_INPUT_DATA_BUFFERF_TIME) {
        m_rtTimeBase = rtTimestamp;
        m_cbSinceBase = 0;
    }
    m_cbHeldStart = m_cbSinceBase;
    m_cbSinceBase += cb;
    m_rtTimestamp = InputTime(0);
    m_pbInputData = pb;
    m_cbInputLength = cb;
    m_cbInputUsed = 0;
    return hr;
}

int32_t CMP3Encoder::EncodeFrame(BYTE* frame, BYTE* out, DWORD max, int32_t* length) {
    if (m_bStreamFinished) {
        // The previous stream was completed by a drain: this frame begins a
        // new one.
        int32_t rc = OpenCoreStream();
        if (rc != ENCODER_OK) return rc;
        m_bStreamFinished = FALSE;
    }
    *length = max > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(max);
    return encoder_encode_frame(m_hEncoder, reinterpret_cast<int16_t*>(frame), out, length);
}

int32_t CMP3Encoder::OpenCoreStream() {
    int32_t rc = InitCore();
    if (rc != ENCODER_OK) {
        m_Config.bitrate = SnapBitrate(m_Config.bitrate);
        rc = InitCore();
    }
    return rc;
}

int32_t CMP3Encoder::InitCore() {
    EncoderConfig cfg = m_Config;
    int32_t rate_mode = ENCODER_RATE_CONFIG, rate_value = 0;
    if (m_nQuality != ENCODER_QUALITY_REFERENCE) {
        if (cfg.mode == 0) cfg.mode = 1;
        if (cfg.vbr == 1 && m_nVbrMethod == VRT_VBR_AVERAGE) {
            // The average is the bitrate setting in kbit/s, up to the
            // largest bitrate; the configuration needs a table bitrate,
            // which does not steer the rate here.
            const DWORD top = g_SnapBitrates[sizeof(g_SnapBitrates) / sizeof(g_SnapBitrates[0]) - 1];
            rate_mode = ENCODER_RATE_ABR;
            rate_value = static_cast<int32_t>((cfg.bitrate < top ? cfg.bitrate : top) / 1000);
            cfg.bitrate = SnapBitrate(cfg.bitrate);
        } else if (cfg.vbr == 1) {
            rate_mode = ENCODER_RATE_VBR;
            rate_value = static_cast<int32_t>(m_nVbrQuality);
        }
        cfg.vbr = 0;
    }
    int32_t rc = encoder_set_quality(m_hEncoder, static_cast<int32_t>(m_nQuality));
    if (rc == ENCODER_OK) rc = encoder_set_rate_mode(m_hEncoder, rate_mode, rate_value);
    if (rc == ENCODER_OK) rc = encoder_init(cfg, m_hEncoder);
    return rc;
}

bool CMP3Encoder::CarryTail() {
    const DWORD remaining = m_cbInputLength - m_cbInputUsed;
    if (remaining >= m_cbFrameInput || m_cbCarry + remaining >= m_cbFrameInput) return false;
    if (m_cbCarry == 0 && remaining > 0) m_rtCarryTime = InputTime(m_cbInputUsed);
    std::memcpy(m_Carry + m_cbCarry, m_pbInputData + m_cbInputUsed, remaining);
    m_cbCarry += remaining;
    ReleaseInputBuffer();
    return true;
}

// The host wants this call's output thrown away.  A frame's input is taken
// without encoding it, so the core's stream stays whole (no later frame
// refers to bytes that were never delivered); a pending drain is abandoned
// and the core's stream reopens with the next frame.  A pending output is
// thrown away in the same way: later frames of its stream could refer to its
// bytes, so the stream is not continued.
HRESULT CMP3Encoder::DiscardOutput(DMO_OUTPUT_DATA_BUFFER* pOut) {
    if (m_Pending.bHeld) {
        const BOOL ended = m_Pending.stamp.bEndsStream;
        DropPending();
        if (ended) return S_OK;  // the drain had completed the core's stream
        if (m_eDrain == DRAIN_NONE) {
            m_bStreamHasFrames = FALSE;
            m_bStreamFinished = TRUE;
            return S_OK;
        }
        // A step of a drain: the drain is abandoned below.
    }
    if (m_eDrain != DRAIN_NONE) {
        std::memset(m_Carry, 0, sizeof(m_Carry));
        m_cbCarry = 0;
        m_eDrain = DRAIN_NONE;
        m_bStreamHasFrames = FALSE;
        m_bStreamFinished = TRUE;
        return S_OK;
    }
    if (!m_hEncoder || !m_pbInputData) {
        ReleaseInputBuffer();
        return S_OK;
    }
    if (CarryTail()) return S_OK;
    const REFERENCE_TIME rtFrame = m_cbCarry > 0 ? m_rtCarryTime : InputTime(m_cbInputUsed);
    if (m_cbCarry > 0) {
        m_cbInputUsed = m_cbFrameInput - m_cbCarry;
        std::memset(m_Carry, 0, sizeof(m_Carry));
        m_cbCarry = 0;
    } else {
        m_cbInputUsed += m_cbFrameInput;
    }
    m_rtNextFrame = rtFrame + BytesToTime(m_cbFrameInput);
    if (m_cbInputUsed < m_cbInputLength) {
        pOut->dwStatus = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return S_OK;
    }
    ReleaseInputBuffer();
    return S_OK;
}

HRESULT CMP3Encoder::InternalProcessOutput(DWORD dwFlags, DWORD, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers, DWORD*) {
    alignas(4) BYTE frame[MP3ENC_MAX_FRAME_INPUT] = {};
    DMO_OUTPUT_DATA_BUFFER* pOut = &pOutputBuffers[0];
    IMediaBuffer* pBuffer = pOut->pBuffer;
    if (!pBuffer) {
        // Without the flag a missing buffer is the caller's error: the held
        // input stays for a call with a buffer.
        if (dwFlags & DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER) return DiscardOutput(pOut);
        return E_POINTER;
    }
    // The buffer is checked whole before anything is taken: a buffer that
    // fails leaves the input, the drain and a pending output for the next
    // call.
    BYTE* out = nullptr;
    DWORD cbLength = 0, cbMax = 0;
    HRESULT hr = pBuffer->GetBufferAndLength(&out, &cbLength);
    if (FAILED(hr)) return hr;
    hr = pBuffer->GetMaxLength(&cbMax);
    if (FAILED(hr)) return hr;
    if (m_Pending.bHeld) {
        if (!out) return E_FAIL;
        if (m_Pending.cb > cbMax) return MP3ENC_E_OUTPUT_TOO_SMALL;
        std::memcpy(out, m_Pending.data, m_Pending.cb);
        return DeliverOutput(pOut, pBuffer, out, m_Pending.cb, m_Pending.stamp);
    }
    if (m_eDrain != DRAIN_NONE) return DrainOutput(pOut, pBuffer, out, cbMax);
    if (!m_hEncoder || !m_pbInputData) {
        ReleaseInputBuffer();
        return S_OK;
    }

    // The buffer's tail waits for the next buffer.
    if (CarryTail()) return S_OK;

    const REFERENCE_TIME rtFrame = m_cbCarry > 0 ? m_rtCarryTime : InputTime(m_cbInputUsed);
    DWORD used;
    if (m_cbCarry > 0) {
        const DWORD n = m_cbFrameInput - m_cbCarry;
        std::memcpy(frame, m_Carry, m_cbCarry);
        std::memcpy(frame + m_cbCarry, m_pbInputData, n);
        used = n;
    } else {
        std::memcpy(frame, m_pbInputData + m_cbInputUsed, m_cbFrameInput);
        used = m_cbInputUsed + m_cbFrameInput;
    }
    if (!out) return E_FAIL;
    int32_t length = 0;
    int32_t rc = EncodeFrame(frame, out, cbMax, &length);
    if (rc == ENCODER_E_OUTPUT_SPACE) {
        // Nothing written and nothing consumed: the frame waits for a larger
        // buffer.
        return MP3ENC_E_OUTPUT_TOO_SMALL;
    }
    if (rc != ENCODER_OK) {
        ReleaseInputBuffer();
        return E_FAIL;
    }
    m_cbInputUsed = used;
    m_bStreamHasFrames = TRUE;
    if (m_cbCarry > 0) {
        std::memset(m_Carry, 0, sizeof(m_Carry));
        m_cbCarry = 0;
    }
    const bool more = m_cbInputUsed < m_cbInputLength;
    const OutputStamp stamp =
        StampFrame(rtFrame, more ? DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE | OUTPUT_FRAME_FLAGS : OUTPUT_FRAME_FLAGS, FALSE);
    if (!more) ReleaseInputBuffer();
    return DeliverOutput(pOut, pBuffer, out, static_cast<DWORD>(length), stamp);
}

// One step of the end-of-stream drain per call; INCOMPLETE while a step
// remains.  A buffer too small for a step leaves the step for the next call.
HRESULT CMP3Encoder::DrainOutput(DMO_OUTPUT_DATA_BUFFER* pOut, IMediaBuffer* pBuffer, BYTE* out, DWORD max) {
    if (!out || !m_hEncoder) return E_FAIL;
    alignas(4) BYTE frame[MP3ENC_MAX_FRAME_INPUT] = {};
    int32_t length = 0;
    int32_t rc;
    DrainStage next;
    const REFERENCE_TIME rtFrame = m_eDrain == DRAIN_CARRY ? m_rtCarryTime : m_rtNextFrame;
    if (m_eDrain == DRAIN_CARRY) {
        std::memcpy(frame, m_Carry, m_cbCarry);
        rc = EncodeFrame(frame, out, max, &length);
        next = DRAIN_DELAY;
    } else if (m_eDrain == DRAIN_DELAY) {
        rc = EncodeFrame(frame, out, max, &length);
        next = m_nDrainZeroFrames > 1 ? DRAIN_DELAY : DRAIN_FINISH;
    } else {
        length = max > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(max);
        rc = encoder_finish(m_hEncoder, out, &length);
        next = DRAIN_NONE;
    }
    if (rc == ENCODER_E_OUTPUT_SPACE) return MP3ENC_E_OUTPUT_TOO_SMALL;
    if (rc != ENCODER_OK) {
        // The stream cannot be completed; the next input begins a new one.
        m_eDrain = DRAIN_NONE;
        m_bStreamHasFrames = FALSE;
        m_bStreamFinished = TRUE;
        return E_FAIL;
    }
    if (m_eDrain == DRAIN_CARRY) {
        std::memset(m_Carry, 0, sizeof(m_Carry));
        m_cbCarry = 0;
    } else if (m_eDrain == DRAIN_DELAY) {
        --m_nDrainZeroFrames;
    }
    if (next == DRAIN_NONE) {
        m_bStreamHasFrames = FALSE;
        m_bStreamFinished = TRUE;
    }
    m_eDrain = next;
    const OutputStamp stamp = StampFrame(
        rtFrame, OUTPUT_FRAME_FLAGS | (next != DRAIN_NONE ? DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE : 0), next == DRAIN_NONE);
    return DeliverOutput(pOut, pBuffer, out, static_cast<DWORD>(length), stamp);
}

// ======================================================== IVrtMP3Encoder

STDMETHODIMP CMP3Encoder::GetBitrate(DWORD* pdwBitrate) {
    if (!pdwBitrate) return E_POINTER;
    *pdwBitrate = m_dwBitrate;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::SetBitrate(DWORD dwKbps) {
    if (dwKbps < 32 || dwKbps > 384) return E_FAIL;
    m_dwBitrate = dwKbps * 1000;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::SetEncodingType(BYTE bType) {
    if (bType != 0 && bType != 1) return E_FAIL;
    m_Config.vbr = bType;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::GetReadOnly(BYTE*) { return S_OK; }

// ========================================================== IPropertyBag

STDMETHODIMP CMP3Encoder::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
    if (!pszPropName || !pVar) return E_POINTER;
    if (KeyEquals(pszPropName, "SetDiscardBuffering")) {
        // The VARIANT becomes VT_BOOL; one that holds memory is refused.
        const VARTYPE vt = V_VT(pVar);
        if (vt != VT_EMPTY && vt != VT_NULL && vt != VT_BOOL && !IsNumericType(vt)) return E_INVALIDARG;
        V_VT(pVar) = VT_BOOL;
        V_BOOL(pVar) = m_bDiscardBuffering ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (KeyEquals(pszPropName, "Bitrate") && V_VT(pVar) == VT_UI4) {
        V_UI4(pVar) = m_dwBitrate;
        return S_OK;
    }
    if (KeyEquals(pszPropName, "SetEncodingType")) return PutByteVariant(pVar, m_Config.vbr);
    DWORD* quality = QualitySetting(pszPropName);
    if (!quality) return E_INVALIDARG;
    com::LockGuard g(ObjectCriticalSection());
    return PutByteVariant(pVar, static_cast<BYTE>(*quality));
}

STDMETHODIMP CMP3Encoder::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
    if (!pszPropName || !pVar) return E_POINTER;
    if (KeyEquals(pszPropName, "SetDiscardBuffering")) {
        if (V_VT(pVar) != VT_BOOL) return E_INVALIDARG;
        m_bDiscardBuffering = V_BOOL(pVar) == VARIANT_TRUE;
        return S_OK;
    }
    if (KeyEquals(pszPropName, "Bitrate") && V_VT(pVar) == VT_UI4 && V_UI4(pVar) >= 32 && V_UI4(pVar) <= 384) {
        m_dwBitrate = V_UI4(pVar) * 1000;
        return S_OK;
    }
    if (KeyEquals(pszPropName, "SetEncodingType")) {
        // Any byte, from any numeric type that holds it exactly or rounds
        // to it; the core encodes every value other than 1 at constant
        // bitrate.
        BYTE b = 0;
        if (FAILED(GetByteVariant(pVar, &b))) return E_INVALIDARG;
        m_Config.vbr = b;
        return S_OK;
    }
    // The quality keys: a byte as for SetEncodingType, within the setting's
    // range.
    DWORD* quality = QualitySetting(pszPropName);
    BYTE b = 0;
    if (!quality || FAILED(GetByteVariant(pVar, &b)) || b > QualitySettingMax(quality)) return E_INVALIDARG;
    com::LockGuard g(ObjectCriticalSection());
    *quality = b;
    return S_OK;
}

DWORD* CMP3Encoder::QualitySetting(LPCOLESTR pszPropName) {
    if (KeyEquals(pszPropName, "Quality")) return &m_nQuality;
    if (KeyEquals(pszPropName, "VBRMethod")) return &m_nVbrMethod;
    if (KeyEquals(pszPropName, "VBRQuality")) return &m_nVbrQuality;
    return nullptr;
}

DWORD CMP3Encoder::QualitySettingMax(const DWORD* setting) const {
    if (setting == &m_nVbrMethod) return VRT_VBR_AVERAGE;
    return setting == &m_nQuality ? ENCODER_QUALITY_REFERENCE : MP3ENC_SMALLEST_VBR_QUALITY;
}

// ================================================= ISpecifyPropertyPages

STDMETHODIMP CMP3Encoder::GetPages(CAUUID* pPages) {
    if (!pPages) return E_POINTER;
    pPages->cElems = 1;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems) return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_VrtMP3PropPage;
    return S_OK;
}

// ================================================= IVrtAudioEncoderProps

STDMETHODIMP CMP3Encoder::Reserved1(DWORD) { return S_OK; }
STDMETHODIMP CMP3Encoder::Reserved2(DWORD) { return S_OK; }
STDMETHODIMP CMP3Encoder::Reserved3(DWORD) { return S_OK; }
STDMETHODIMP CMP3Encoder::Reserved4(DWORD) { return S_OK; }

// ================================================= IVrtMP3EncoderQuality

STDMETHODIMP CMP3Encoder::GetQuality(DWORD* pdwLevel) {
    if (!pdwLevel) return E_POINTER;
    com::LockGuard g(ObjectCriticalSection());
    *pdwLevel = m_nQuality;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::SetQuality(DWORD dwLevel) {
    if (dwLevel > ENCODER_QUALITY_REFERENCE) return E_INVALIDARG;
    com::LockGuard g(ObjectCriticalSection());
    m_nQuality = dwLevel;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::GetVbrMethod(DWORD* pdwMethod) {
    if (!pdwMethod) return E_POINTER;
    com::LockGuard g(ObjectCriticalSection());
    *pdwMethod = m_nVbrMethod;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::SetVbrMethod(DWORD dwMethod) {
    if (dwMethod != VRT_VBR_QUALITY && dwMethod != VRT_VBR_AVERAGE) return E_INVALIDARG;
    com::LockGuard g(ObjectCriticalSection());
    m_nVbrMethod = dwMethod;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::GetVbrQuality(DWORD* pdwVbrQuality) {
    if (!pdwVbrQuality) return E_POINTER;
    com::LockGuard g(ObjectCriticalSection());
    *pdwVbrQuality = m_nVbrQuality;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::SetVbrQuality(DWORD dwVbrQuality) {
    if (dwVbrQuality > MP3ENC_SMALLEST_VBR_QUALITY) return E_INVALIDARG;
    com::LockGuard g(ObjectCriticalSection());
    m_nVbrQuality = dwVbrQuality;
    return S_OK;
}

// ============================================================== ICodecAPI

STDMETHODIMP CMP3Encoder::IsSupported(const GUID* Api) {
    if (!Api) return E_POINTER;
    return FindCodecProperty(Api) != PROP_NONE ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CMP3Encoder::IsModifiable(const GUID*) { return E_NOTIMPL; }

STDMETHODIMP CMP3Encoder::GetParameterRange(const GUID* Api, VARIANT* ValueMin, VARIANT* ValueMax,
                                            VARIANT* SteppingDelta) {
    if (!Api || !ValueMin || !ValueMax || !SteppingDelta) return E_POINTER;
    const CodecProperty p = FindCodecProperty(Api);
    if (p == PROP_NONE) return E_NOTIMPL;
    if (p == PROP_RATE_CONTROL) return VFW_E_CODECAPI_ENUMERATED;
    const LinearRange r = RangeOf(p);
    PutUI4(ValueMin, r.min);
    PutUI4(ValueMax, r.max);
    PutUI4(SteppingDelta, r.step);
    return S_OK;
}

STDMETHODIMP CMP3Encoder::GetParameterValues(const GUID* Api, VARIANT** Values, ULONG* ValuesCount) {
    if (!Api || !Values || !ValuesCount) return E_POINTER;
    *Values = nullptr;
    *ValuesCount = 0;
    const CodecProperty p = FindCodecProperty(Api);
    if (p == PROP_NONE) return E_NOTIMPL;
    if (p != PROP_RATE_CONTROL) return VFW_E_CODECAPI_LINEAR_RANGE;
    const ULONG n = sizeof(g_RateControlModes) / sizeof(g_RateControlModes[0]);
    VARIANT* v = static_cast<VARIANT*>(CoTaskMemAlloc(n * sizeof(VARIANT)));
    if (!v) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < n; ++i) {
        VariantInit(&v[i]);
        PutUI4(&v[i], g_RateControlModes[i]);
    }
    *Values = v;
    *ValuesCount = n;
    return S_OK;
}

STDMETHODIMP CMP3Encoder::GetDefaultValue(const GUID* Api, VARIANT* Value) {
    if (!Api || !Value) return E_POINTER;
    HRESULT hr = S_OK;
    switch (FindCodecProperty(Api)) {
    case PROP_RATE_CONTROL: PutUI4(Value, eAVEncCommonRateControlMode_CBR); break;
    case PROP_MEAN_BITRATE: PutUI4(Value, 128000); break;
    case PROP_QUALITY: PutUI4(Value, LevelToPercent(MP3ENC_DEFAULT_VBR_QUALITY)); break;
    case PROP_QUALITY_VS_SPEED: PutUI4(Value, LevelToPercent(ENCODER_QUALITY_REFERENCE)); break;
    default: hr = E_NOTIMPL; break;
    }
    return hr;
}

STDMETHODIMP CMP3Encoder::GetValue(const GUID* Api, VARIANT* Value) {
    if (!Api || !Value) return E_POINTER;
    HRESULT hr = S_OK;
    com::LockGuard g(ObjectCriticalSection());
    switch (FindCodecProperty(Api)) {
    case PROP_RATE_CONTROL:
        PutUI4(Value, m_Config.vbr != 1                     ? eAVEncCommonRateControlMode_CBR
                      : m_nVbrMethod == VRT_VBR_AVERAGE ? eAVEncCommonRateControlMode_UnconstrainedVBR
                                                        : eAVEncCommonRateControlMode_Quality);
        break;
    case PROP_MEAN_BITRATE: PutUI4(Value, m_dwBitrate); break;
    case PROP_QUALITY: PutUI4(Value, LevelToPercent(m_nVbrQuality)); break;
    case PROP_QUALITY_VS_SPEED: PutUI4(Value, LevelToPercent(m_nQuality)); break;
    default: hr = E_NOTIMPL; break;
    }
    return hr;
}

// Values are VT_UI4 within the property's range (or one of the offered rate
// control modes); anything else is E_INVALIDARG with nothing changed.
STDMETHODIMP CMP3Encoder::SetValue(const GUID* Api, VARIANT* Value) {
    if (!Api || !Value) return E_POINTER;
    const CodecProperty p = FindCodecProperty(Api);
    if (p == PROP_NONE) return E_NOTIMPL;
    if (V_VT(Value) != VT_UI4) return E_INVALIDARG;
    const ULONG v = V_UI4(Value);
    HRESULT hr = S_OK;
    com::LockGuard g(ObjectCriticalSection());
    if (p == PROP_RATE_CONTROL) {
        if (v == eAVEncCommonRateControlMode_CBR) {
            m_Config.vbr = 0;
        } else if (v == eAVEncCommonRateControlMode_Quality || v == eAVEncCommonRateControlMode_UnconstrainedVBR) {
            m_Config.vbr = 1;
            m_nVbrMethod = v == eAVEncCommonRateControlMode_Quality ? VRT_VBR_QUALITY : VRT_VBR_AVERAGE;
        } else {
            hr = E_INVALIDARG;
        }
    } else {
        const LinearRange r = RangeOf(p);
        if (v < r.min || v > r.max || (v - r.min) % r.step != 0) {
            hr = E_INVALIDARG;
        } else if (p == PROP_MEAN_BITRATE) {
            m_dwBitrate = v;
        } else if (p == PROP_QUALITY) {
            m_nVbrQuality = PercentToLevel(v);
        } else {
            m_nQuality = PercentToLevel(v);
        }
    }
    return hr;
}

STDMETHODIMP CMP3Encoder::RegisterForEvent(const GUID*, LONG_PTR) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::UnregisterForEvent(const GUID*) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::SetAllDefaults() { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::SetAllDefaultsWithNotify(GUID**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::GetAllSettings(IStream*) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::SetAllSettings(IStream*) { return E_NOTIMPL; }
STDMETHODIMP CMP3Encoder::SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) { return E_NOTIMPL; }

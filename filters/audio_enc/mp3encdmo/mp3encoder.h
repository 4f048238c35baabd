/*
 * CMP3Encoder: the MP3 encoder media object.  One input stream of
 * interleaved 16-bit PCM (one or two channels, 32000, 44100 or 48000 Hz), one
 * output stream of MPEG-1 Layer III.  Each ProcessOutput encodes one frame of
 * 1152 samples per channel with the encoder core; input that does not fill a
 * frame at the end of a buffer waits in a carry-over area for the next one.
 * Discontinuity ends the stream: the following ProcessOutput calls drain the
 * carried input, the core's analysis delay and its pending frames.  Flush
 * (and a release of the streaming resources) discards everything held: the
 * input buffer, the carried partial frame, a pending drain and the core's
 * stream; the next input begins a new stream.
 *
 * An output buffer that fails any call (GetBufferAndLength, GetMaxLength,
 * SetLength) or has no data area gets the failure back and loses nothing:
 * the input, the drain and output the core has already made wait for the
 * next ProcessOutput.
 *
 * Every output frame carries the time of its first input sample: the time of
 * the input buffer it begins in (or of the last buffer that came with a time)
 * plus the samples before it, and the frame duration as its length.
 *
 * Settings (IVrtMP3Encoder, IPropertyBag, IVrtAudioEncoderProps) are read
 * when streaming resources are allocated; ISpecifyPropertyPages names the
 * property page.  The encoding algorithm (IVrtMP3EncoderQuality, the bag's
 * "Quality", "VBRMethod" and "VBRQuality", ICodecAPI) and the encoding type
 * are read whenever a stream begins in the core: at allocation and after a
 * flush or a completed drain.  Level 9, the default, is the reference
 * encoder; levels 0-8 the perceptual one, in joint stereo for two channels
 * as the command line encodes.
 *
 * Create it through com::CreateInstance<CMP3Encoder> (stand-alone or
 * aggregated); the class itself is abstract.
 */
#ifndef MP3ENCDMO_MP3ENCODER_H
#define MP3ENCDMO_MP3ENCODER_H

#include <windows.h>
#include <mmreg.h>
#include <ocidl.h>
#include <strmif.h>

#include "comsupport.h"
#include "frame/encoder.h"
#include "mediaobjectbase.h"
#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"

// The audio subtype of format tag 0x0055 (WAVE_FORMAT_MPEGLAYER3).
EXTERN_C const GUID DECLSPEC_SELECTANY MEDIASUBTYPE_MP3 = {
    0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Substitutes for a bitrate setting the encoder core refuses, bit/s,
// ascending: the Layer III bitrates without 32000.
extern const DWORD g_SnapBitrates[13];
// The substitute for a setting of dwBitrate bit/s: below 40000 gives 40000,
// above 320000 gives 320000, otherwise the nearest entry, an exact midpoint
// going to the lower one.
DWORD SnapBitrate(DWORD dwBitrate);

// Bytes of one frame's input at the largest format: 1152 samples, two
// channels, two bytes.
constexpr DWORD MP3ENC_MAX_FRAME_INPUT = ENCODER_FRAME_SAMPLES * 2 * 2;
// Output buffer size announced by GetOutputSizeInfo: what one ProcessOutput
// can write at most.
constexpr DWORD MP3ENC_OUTPUT_BUFFER_SIZE = ENCODER_MAX_OUTPUT_BYTES;
// ProcessOutput's result for an output buffer too small for the next output;
// the input is kept and the call can be repeated with a larger buffer.
constexpr HRESULT MP3ENC_E_OUTPUT_TOO_SMALL = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// The quality target of VBR by quality until a host sets one: lame's -V 4;
// targets run from 0 (best) to 9 (smallest).
constexpr DWORD MP3ENC_DEFAULT_VBR_QUALITY = 4;
constexpr DWORD MP3ENC_SMALLEST_VBR_QUALITY = 9;

class CMP3Encoder : public dmo::MediaObjectBase<CMP3Encoder, 1, 1>,
                    public IVrtMP3Encoder,
                    public IPropertyBag,
                    public ISpecifyPropertyPages,
                    public IVrtAudioEncoderProps,
                    public IVrtMP3EncoderQuality,
                    public ICodecAPI,
                    public com::ObjectRoot {
public:
    CMP3Encoder();

    COM_BEGIN_INTERFACE_MAP(CMP3Encoder)
        COM_INTERFACE_ENTRY(IMediaObject)
        COM_INTERFACE_ENTRY(IVrtMP3Encoder)
        COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
        COM_INTERFACE_ENTRY(IVrtAudioEncoderProps)
        COM_INTERFACE_ENTRY(IPropertyBag)
        COM_INTERFACE_ENTRY(IVrtMP3EncoderQuality)
        COM_INTERFACE_ENTRY_IID(IID_ICodecAPI, ICodecAPI)
    COM_END_INTERFACE_MAP()

    // Sets the defaults and creates the encoder instance (E_FAIL if it
    // cannot be created).
    HRESULT FinalConstruct();
    // Releases the streaming resources, the held input and the instance.
    void FinalRelease();

    // ------------------------------------------------ operations of MediaObjectBase
    HRESULT InternalGetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags);
    HRESULT InternalGetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags);
    HRESULT InternalGetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt);
    HRESULT InternalGetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt);
    HRESULT InternalCheckInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt);
    HRESULT InternalCheckOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt);
    HRESULT InternalGetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                                     DWORD* pcbAlignment);
    HRESULT InternalGetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment);
    HRESULT InternalGetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency);
    HRESULT InternalSetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency);
    HRESULT InternalFlush();
    HRESULT InternalDiscontinuity(DWORD dwInputStreamIndex);
    HRESULT InternalAllocateStreamingResources();
    HRESULT InternalFreeStreamingResources();
    HRESULT InternalProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags,
                                 REFERENCE_TIME rtTimestamp, REFERENCE_TIME rtTimelength);
    HRESULT InternalProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                  DWORD* pdwStatus);
    HRESULT InternalAcceptingInput(DWORD dwInputStreamIndex);

    // ------------------------------------------------------------ IVrtMP3Encoder
    STDMETHODIMP GetBitrate(DWORD* pdwBitrate) override;
    STDMETHODIMP SetBitrate(DWORD dwKbps) override;
    STDMETHODIMP SetEncodingType(BYTE bType) override;
    STDMETHODIMP GetReadOnly(BYTE* pbReadOnly) override;

    // -------------------------------------------------------------- IPropertyBag
    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

    // ----------------------------------------------------- ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // ----------------------------------------------------- IVrtAudioEncoderProps
    STDMETHODIMP Reserved1(DWORD dwValue) override;
    STDMETHODIMP Reserved2(DWORD dwValue) override;
    STDMETHODIMP Reserved3(DWORD dwValue) override;
    STDMETHODIMP Reserved4(DWORD dwValue) override;

    // ----------------------------------------------------- IVrtMP3EncoderQuality
    // These, ICodecAPI and the bag's quality keys take the object lock.
    STDMETHODIMP GetQuality(DWORD* pdwLevel) override;
    STDMETHODIMP SetQuality(DWORD dwLevel) override;
    STDMETHODIMP GetVbrMethod(DWORD* pdwMethod) override;
    STDMETHODIMP SetVbrMethod(DWORD dwMethod) override;
    STDMETHODIMP GetVbrQuality(DWORD* pdwVbrQuality) override;
    STDMETHODIMP SetVbrQuality(DWORD dwVbrQuality) override;

    // ----------------------------------------------------------------- ICodecAPI
    // CODECAPI_AVEncCommonRateControlMode (CBR, Quality = VBR by quality,
    // UnconstrainedVBR = average bitrate), CODECAPI_AVEncCommonMeanBitRate
    // (the bitrate setting, bit/s), CODECAPI_AVEncCommonQuality (the VBR
    // quality target as 0..100) and CODECAPI_AVEncCommonQualityVsSpeed (the
    // algorithm level as 0..100, 0 the reference encoder), all VT_UI4.
    STDMETHODIMP IsSupported(const GUID* Api) override;
    STDMETHODIMP IsModifiable(const GUID* Api) override;
    STDMETHODIMP GetParameterRange(const GUID* Api, VARIANT* ValueMin, VARIANT* ValueMax,
                                   VARIANT* SteppingDelta) override;
    STDMETHODIMP GetParameterValues(const GUID* Api, VARIANT** Values, ULONG* ValuesCount) override;
    STDMETHODIMP GetDefaultValue(const GUID* Api, VARIANT* Value) override;
    STDMETHODIMP GetValue(const GUID* Api, VARIANT* Value) override;
    STDMETHODIMP SetValue(const GUID* Api, VARIANT* Value) override;
    STDMETHODIMP RegisterForEvent(const GUID* Api, LONG_PTR userData) override;
    STDMETHODIMP UnregisterForEvent(const GUID* Api) override;
    STDMETHODIMP SetAllDefaults() override;
    STDMETHODIMP SetValueWithNotify(const GUID* Api, VARIANT* Value, GUID** ChangedParam,
                                    ULONG* ChangedParamCount) override;
    STDMETHODIMP SetAllDefaultsWithNotify(GUID** ChangedParam, ULONG* ChangedParamCount) override;
    STDMETHODIMP GetAllSettings(IStream* pStream) override;
    STDMETHODIMP SetAllSettings(IStream* pStream) override;
    STDMETHODIMP SetAllSettingsWithNotify(IStream* pStream, GUID** ChangedParam, ULONG* ChangedParamCount) override;

protected:
    // Forgets the held input: data pointer null, nothing used, the buffer's
    // reference released.  m_cbInputLength keeps its value.
    void ReleaseInputBuffer();

    // Steps of the end-of-stream drain started by Discontinuity.
    enum DrainStage {
        DRAIN_NONE = 0,   // streaming
        DRAIN_CARRY,      // encode the carried partial frame, padded with zeros
        DRAIN_DELAY,      // encode frames of zeros until the delayed end is carried
        DRAIN_FINISH,     // encoder_finish: the pending frames
    };

    // Fields, in the order of the object's record.  m_rtTimestamp is the time
    // of the held buffer's first sample.
    IMediaBuffer* m_pInputBuffer;
    BOOL m_bDiscardBuffering;
    DWORD m_nSamplesPerSec;
    DWORD m_nChannels;
    DWORD m_dwBitrate;
    DWORD m_wBitsPerSample;
    DWORD m_cbInputLength;
    DWORD m_cbFrameInput;
    DWORD m_cbInputUsed;
    DWORD m_cbCarry;
    BYTE* m_pbInputData;
    alignas(4) BYTE m_Carry[MP3ENC_MAX_FRAME_INPUT];
    REFERENCE_TIME m_rtTimestamp;
    REFERENCE_TIME m_rtFrameDuration;
    EncoderConfig m_Config;
    EncoderContext* m_hEncoder;

    // Encoding algorithm (ENCODER_QUALITY_*), the VBR method (VrtVbrMethod)
    // and the quality target of VRT_VBR_QUALITY.
    DWORD m_nQuality;
    DWORD m_nVbrMethod;
    DWORD m_nVbrQuality;

    // End of stream.
    BOOL m_bStreamHasFrames;   // a frame was encoded since the core's stream began
    BOOL m_bStreamFinished;    // the core's stream was finished or discarded: encoder_init before the next frame
    DrainStage m_eDrain;
    int32_t m_nDrainZeroFrames;  // frames of zeros the drain still encodes

    // Timestamps, 100 ns units.  The time of an input byte is the time of the
    // last input that came with one plus the samples since then, counted in
    // bytes so that buffers of any length add up without drift.
    REFERENCE_TIME m_rtTimeBase;  // time of the last timed input (0 after a flush)
    ULONGLONG m_cbSinceBase;      // bytes from m_rtTimeBase to the end of the last input
    ULONGLONG m_cbHeldStart;      // bytes from m_rtTimeBase to the held buffer's start
    REFERENCE_TIME m_rtCarryTime; // time of m_Carry's first sample
    REFERENCE_TIME m_rtNextFrame; // time of the frame after the last one output

    // What one ProcessOutput hands the host besides the bytes.
    struct OutputStamp {
        REFERENCE_TIME rtTimestamp;
        REFERENCE_TIME rtTimelength;
        DWORD dwStatus;
        BOOL bEndsStream;  // the drain's last step: the core's stream is complete
    };
    // The core's output for one call that the host's buffer refused (its
    // SetLength failed).  The core has moved on, so the bytes wait here and
    // the next ProcessOutput delivers them before anything else: no frame
    // is lost and the stream stays a clean frame sequence.
    struct PendingOutput {
        BOOL bHeld;
        DWORD cb;
        OutputStamp stamp;
        BYTE data[ENCODER_MAX_OUTPUT_BYTES];
    };
    PendingOutput m_Pending;

private:
    void CopyStreamParameters(const DMO_MEDIA_TYPE* pmt);
    // The quality setting a property-bag key names ("Quality", "VBRMethod",
    // "VBRQuality"), or null; and the largest value it takes.
    DWORD* QualitySetting(LPCOLESTR pszPropName);
    DWORD QualitySettingMax(const DWORD* setting) const;
    // Time of the byte cbOffset into the held buffer.
    REFERENCE_TIME InputTime(DWORD cbOffset) const;
    // Duration of cb bytes of input (whole samples), 100 ns units.
    REFERENCE_TIME BytesToTime(ULONGLONG cb) const;
    // The stamp of an output frame beginning at rtFrame; advances the time
    // of the next frame.
    OutputStamp StampFrame(REFERENCE_TIME rtFrame, DWORD dwStatus, BOOL bEndsStream);
    // Sets the length of the host's buffer to the cb bytes at its start
    // (out) and fills pOut from stamp.  When SetLength fails the output is
    // kept in m_Pending and its failure returned.
    HRESULT DeliverOutput(DMO_OUTPUT_DATA_BUFFER* pOut, IMediaBuffer* pBuffer, const BYTE* out, DWORD cb,
                          const OutputStamp& stamp);
    // Forgets a pending output.
    void DropPending();
    // Discards all held data: input buffer, carried bytes, drain, times; the
    // next frame begins a new stream in the core.
    void DiscardStream();
    // ProcessOutput without an output buffer and with
    // DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER.
    HRESULT DiscardOutput(DMO_OUTPUT_DATA_BUFFER* pOut);
    // When the held input and the carried bytes together are less than a
    // frame: moves the input into m_Carry, releases the buffer and returns
    // true.
    bool CarryTail();
    // Encodes frame (m_cbFrameInput bytes) into out with capacity max;
    // reopens the core's stream after a finished drain.  Returns the core's
    // result; *length is the bytes written.
    int32_t EncodeFrame(BYTE* frame, BYTE* out, DWORD max, int32_t* length);
    // Begins a stream in the core: the algorithm and rate mode from the
    // quality settings, then encoder_init with m_Config (joint stereo and the
    // rate mode's own rate control at the perceptual levels).  The core's
    // result.
    int32_t InitCore();
    // InitCore, and when the core refuses the bitrate (a setting off the
    // table, or an average's kept from the last allocation) once more with
    // the substitute in m_Config.
    int32_t OpenCoreStream();
    HRESULT DrainOutput(DMO_OUTPUT_DATA_BUFFER* pOut, IMediaBuffer* pBuffer, BYTE* out, DWORD max);
};

#endif

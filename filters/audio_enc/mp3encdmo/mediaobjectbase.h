/*
 * MediaObjectBase<T, nIn, nOut>: the generic part of IMediaObject for a media
 * object T with nIn input and nOut output streams.
 *
 * The template checks arguments and stream indices, takes the object lock
 * (T::ObjectCriticalSection and T::ObjectLock / ObjectUnlock / ObjectTryLock,
 * from com::ObjectRoot), keeps the current
 * media type of every stream and the flags (types set, flushed, resources
 * allocated, output incomplete), and calls T's own operations for everything
 * that depends on the format:
 *
 *   InternalGetInputStreamInfo(stream, flags)   InternalGetOutputStreamInfo(stream, flags)
 *   InternalGetInputType(stream, index, type)   InternalGetOutputType(stream, index, type)
 *   InternalCheckInputType(stream, type)        InternalCheckOutputType(stream, type)
 *   InternalGetInputSizeInfo(stream, size, lookahead, alignment)
 *   InternalGetOutputSizeInfo(stream, size, alignment)
 *   InternalGetInputMaxLatency(stream, latency) InternalSetInputMaxLatency(stream, latency)
 *   InternalFlush()  InternalDiscontinuity(stream)  InternalAcceptingInput(stream)
 *   InternalAllocateStreamingResources()  InternalFreeStreamingResources()
 *   InternalProcessInput(stream, buffer, flags, timestamp, timelength)
 *   InternalProcessOutput(flags, count, buffers, status)
 *
 * Each is called with the lock held and the stream index already tested,
 * and with the pointer arguments the template checks already tested (the
 * media type of SetInputType / SetOutputType, the outputs of the size-info
 * methods, the input buffer of ProcessInput): T does not test them again.
 * The order of the checks of every method is part of the contract hosts see.
 */
#ifndef MP3ENCDMO_MEDIAOBJECTBASE_H
#define MP3ENCDMO_MEDIAOBJECTBASE_H

#include <windows.h>
#include <mediaerr.h>
#include <mediaobj.h>
extern "C" {
#include <dmort.h>
}

#include <cstring>

#include "comsupport.h"

namespace dmo {

// Turns the COM calls of a host into checked, locked calls on T, found at compile time through
// Self() rather than by virtual dispatch. A host sets a type on each stream; once all are set, the
// first ProcessInput or ProcessOutput allocates the streaming resources, and data then goes
// through T's InternalProcessInput and InternalProcessOutput. Clearing a type undoes this: it
// frees the resources and blocks processing until all types are set again. Public methods call one
// another with the lock already held, so the object lock must stay re-entrant.
template <class T, DWORD nIn, DWORD nOut>
class MediaObjectBase : public IMediaObject {
    // The counts size m_in and m_out, and C++ has no arrays of zero elements.
    static_assert(nIn > 0 && nOut > 0, "a media object has at least one stream each way");

public:
    MediaObjectBase() {
        for (auto& s : m_in) s = StreamType();
        for (auto& s : m_out) s = StreamType();
    }
    // Releases the current types.  T releases its streaming state first
    // (in its FinalRelease).
    ~MediaObjectBase() {
        // Clear tests bSet, so a stream that was never given a type frees nothing. Self() must not
        // be used here: the T part is already destroyed when this destructor runs.
        for (auto& s : m_in) s.Clear();
        for (auto& s : m_out) s.Clear();
    }
    // A memberwise copy would leave two objects owning the same format blocks, and both would free
    // them.
    MediaObjectBase(const MediaObjectBase&) = delete;
    MediaObjectBase& operator=(const MediaObjectBase&) = delete;

    // ------------------------------------------------------------------ IMediaObject

    STDMETHODIMP GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!pcInputStreams || !pcOutputStreams) return E_POINTER;
        *pcInputStreams = nIn;
        *pcOutputStreams = nOut;
        return S_OK;
    }

    STDMETHODIMP GetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags) override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        if (!pdwFlags) return E_POINTER;
        return Self()->InternalGetInputStreamInfo(dwInputStreamIndex, pdwFlags);
    }

    STDMETHODIMP GetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags) override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (dwOutputStreamIndex >= nOut) return DMO_E_INVALIDSTREAMINDEX;
        if (!pdwFlags) return E_POINTER;
        return Self()->InternalGetOutputStreamInfo(dwOutputStreamIndex, pdwFlags);
    }

    STDMETHODIMP GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        com::LockGuard g(Self()->ObjectCriticalSection());
        // pmt goes on untested, unlike in the current-type getters, so T decides what a null
        // pointer means when types are enumerated.
        return Self()->InternalGetInputType(dwInputStreamIndex, dwTypeIndex, pmt);
    }

    STDMETHODIMP GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) override {
        if (dwOutputStreamIndex >= nOut) return DMO_E_INVALIDSTREAMINDEX;
        com::LockGuard g(Self()->ObjectCriticalSection());
        return Self()->InternalGetOutputType(dwOutputStreamIndex, dwTypeIndex, pmt);
    }

    STDMETHODIMP SetInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        // A bit outside the two known flags refuses the call before anything changes: flags of 4
        // give E_INVALIDARG even when the media type itself is good.
        if (dwFlags & ~DWORD(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) return E_INVALIDARG;
        com::LockGuard g(Self()->ObjectCriticalSection());
        // The lambda binds the stream index, so that SetType can serve inputs and outputs alike.
        // Capturing by reference is enough because SetType calls it before returning and does not
        // keep it.
        return SetType(m_in[dwInputStreamIndex], pmt, dwFlags, [&](const DMO_MEDIA_TYPE* t) {
            return Self()->InternalCheckInputType(dwInputStreamIndex, t);
        });
    }

    STDMETHODIMP SetOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override {
        if (dwOutputStreamIndex >= nOut) return DMO_E_INVALIDSTREAMINDEX;
        if (dwFlags & ~DWORD(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) return E_INVALIDARG;
        com::LockGuard g(Self()->ObjectCriticalSection());
        return SetType(m_out[dwOutputStreamIndex], pmt, dwFlags, [&](const DMO_MEDIA_TYPE* t) {
            return Self()->InternalCheckOutputType(dwOutputStreamIndex, t);
        });
    }

    STDMETHODIMP GetInputCurrentType(DWORD dwInputStreamIndex, DMO_MEDIA_TYPE* pmt) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        if (!pmt) return E_POINTER;
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_in[dwInputStreamIndex].bSet) return DMO_E_TYPE_NOT_SET;
        // The host receives a copy with its own format block, which it must free; a later
        // SetInputType does not affect it.
        return MoCopyMediaType(pmt, &m_in[dwInputStreamIndex].mt);
    }

    STDMETHODIMP GetOutputCurrentType(DWORD dwOutputStreamIndex, DMO_MEDIA_TYPE* pmt) override {
        if (dwOutputStreamIndex >= nOut) return DMO_E_INVALIDSTREAMINDEX;
        if (!pmt) return E_POINTER;
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_out[dwOutputStreamIndex].bSet) return DMO_E_TYPE_NOT_SET;
        return MoCopyMediaType(pmt, &m_out[dwOutputStreamIndex].mt);
    }

    STDMETHODIMP GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                                  DWORD* pcbAlignment) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        if (!pcbSize || !pcbMaxLookahead || !pcbAlignment) return E_POINTER;
        com::LockGuard g(Self()->ObjectCriticalSection());
        // The input size needs only this stream's own type, while GetOutputSizeInfo waits until
        // the types of all streams are set.
        if (!m_in[dwInputStreamIndex].bSet) return DMO_E_TYPE_NOT_SET;
        return Self()->InternalGetInputSizeInfo(dwInputStreamIndex, pcbSize, pcbMaxLookahead, pcbAlignment);
    }

    STDMETHODIMP GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment) override {
        if (dwOutputStreamIndex >= nOut) return DMO_E_INVALIDSTREAMINDEX;
        if (!pcbSize || !pcbAlignment) return E_POINTER;
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_bTypesSet) return DMO_E_TYPE_NOT_SET;
        return Self()->InternalGetOutputSizeInfo(dwOutputStreamIndex, pcbSize, pcbAlignment);
    }

    STDMETHODIMP GetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency) override {
        // The pointer is tested before the index here, the reverse of the size-info methods: a
        // null pointer with a bad index gives E_POINTER.
        if (!prtMaxLatency) return E_POINTER;
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        com::LockGuard g(Self()->ObjectCriticalSection());
        return Self()->InternalGetInputMaxLatency(dwInputStreamIndex, prtMaxLatency);
    }

    STDMETHODIMP SetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        com::LockGuard g(Self()->ObjectCriticalSection());
        return Self()->InternalSetInputMaxLatency(dwInputStreamIndex, rtMaxLatency);
    }

    STDMETHODIMP Flush() override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        // m_bFlushed saves repeated work: after one Flush, a second does not reach T until
        // ProcessInput has offered new data. Without a full set of types the call succeeds and
        // does nothing.
        if (m_bTypesSet && !m_bFlushed) {
            COM_TRACE("flush");
            Self()->InternalFlush();
            m_bFlushed = true;
        }
        return S_OK;
    }

    STDMETHODIMP Discontinuity(DWORD dwInputStreamIndex) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_bTypesSet) return DMO_E_TYPE_NOT_SET;
        // Anything but S_OK counts as a refusal. S_FALSE is a success code, so a SUCCEEDED test
        // would wrongly let the call through.
        if (Self()->InternalAcceptingInput(dwInputStreamIndex) != S_OK) return DMO_E_NOTACCEPTING;
        return Self()->InternalDiscontinuity(dwInputStreamIndex);
    }

    STDMETHODIMP AllocateStreamingResources() override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_bTypesSet) return DMO_E_TYPE_NOT_SET;
        // Makes the call repeatable, which ProcessInput and ProcessOutput rely on: they call it
        // for every buffer, and only the first successful call reaches T.
        if (m_bResourcesAllocated) return S_OK;
        HRESULT hr = Self()->InternalAllocateStreamingResources();
        // After a failure the flag stays false, so the next call tries the allocation again.
        if (SUCCEEDED(hr)) m_bResourcesAllocated = true;
        return hr;
    }

    STDMETHODIMP FreeStreamingResources() override {
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_bResourcesAllocated) return S_OK;
        // The flag drops before T is called, so the resources count as freed even if T reports an
        // error, and the next ProcessInput or ProcessOutput allocates afresh.
        m_bResourcesAllocated = false;
        // T is flushed directly rather than through Flush(), which would skip it when a type has
        // just been cleared or the object already counts as flushed.
        Self()->InternalFlush();
        return Self()->InternalFreeStreamingResources();
    }

    STDMETHODIMP GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) override {
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        if (!dwFlags) return E_POINTER;
        *dwFlags = 0;
        // The status was zeroed before the lock was taken, so a host that gets DMO_E_TYPE_NOT_SET
        // still reads 0, meaning no data is accepted.
        com::LockGuard g(Self()->ObjectCriticalSection());
        if (!m_bTypesSet) return DMO_E_TYPE_NOT_SET;
        if (Self()->InternalAcceptingInput(dwInputStreamIndex) == S_OK) *dwFlags |= DMO_INPUT_STATUSF_ACCEPT_DATA;
        return S_OK;
    }

    STDMETHODIMP ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags,
                              REFERENCE_TIME rtTimestamp, REFERENCE_TIME rtTimelength) override {
        if (!pBuffer) return E_POINTER;
        if (dwInputStreamIndex >= nIn) return DMO_E_INVALIDSTREAMINDEX;
        if (dwFlags & ~DWORD(DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME |
                             DMO_INPUT_DATA_BUFFERF_TIMELENGTH))
            return E_INVALIDARG;
        com::LockGuard g(Self()->ObjectCriticalSection());
        // Allocates on first use, so a host need not call AllocateStreamingResources itself. This
        // is also the test for missing types: it returns DMO_E_TYPE_NOT_SET. It enters the object
        // lock a second time on this thread.
        HRESULT hr = AllocateStreamingResources();
        if (FAILED(hr)) return hr;
        if (Self()->InternalAcceptingInput(dwInputStreamIndex) != S_OK) return DMO_E_NOTACCEPTING;
        // Set only once the buffer is certain to reach T, but before the call, since T may have
        // kept part of the data even when it fails. A refused buffer leaves the flag as it was.
        m_bFlushed = false;
        hr = Self()->InternalProcessInput(dwInputStreamIndex, pBuffer, dwFlags, rtTimestamp, rtTimelength);
        if (FAILED(hr)) COM_TRACE("ProcessInput: 0x%08lx", static_cast<unsigned long>(hr));
        return hr;
    }

    STDMETHODIMP ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                               DWORD* pdwStatus) override {
        if (!pdwStatus) return E_POINTER;
        // The host must pass one buffer entry per output stream: with nOut 1, a count of 0 or 2 is
        // refused. The loops below index the array up to nOut on the strength of this test.
        if (cOutputBufferCount != nOut || (dwFlags & ~DWORD(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER)))
            return E_INVALIDARG;
        if (!pOutputBuffers) return E_POINTER;
        *pdwStatus = 0;
        com::LockGuard g(Self()->ObjectCriticalSection());
        HRESULT hr = AllocateStreamingResources();
        if (FAILED(hr)) return hr;
        // Clears what the host left in the status fields, because the loop after the call reads
        // them even where T did not write them.
        for (DWORD i = 0; i < nOut; ++i) pOutputBuffers[i].dwStatus = 0;
        hr = Self()->InternalProcessOutput(dwFlags, cOutputBufferCount, pOutputBuffers, pdwStatus);
        if (FAILED(hr)) COM_TRACE("ProcessOutput: 0x%08lx", static_cast<unsigned long>(hr));
        // Runs after a failure too, so OutputIncomplete reflects the latest call that reached T.
        for (DWORD i = 0; i < nOut; ++i)
            m_out[i].bIncomplete = (pOutputBuffers[i].dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
        return hr;
    }

    // Lock(TRUE) holds the object lock for the calling thread until its
    // Lock(FALSE).  A Lock(FALSE) without an outstanding Lock(TRUE) of the
    // same thread is refused with E_UNEXPECTED and changes nothing: another
    // thread's hold cannot be entered, and the holder's count says whether it
    // has one to return.
    STDMETHODIMP Lock(LONG bLock) override {
        if (bLock) {
            // Waits for any other thread to let go, and counts only once the lock is held, so
            // m_cHostLocks needs no interlocked operation.
            Self()->ObjectLock();
            ++m_cHostLocks;
            return S_OK;
        }
        if (!Self()->ObjectTryLock()) {
            COM_TRACE("Lock(FALSE) refused: another thread holds the object");
            return E_UNEXPECTED;
        }
        HRESULT hr = E_UNEXPECTED;
        // The try above added one hold of its own. After a single Lock(TRUE) the thread now has
        // two: this branch returns the host's, the unlock at the end returns the temporary one,
        // and the object is free. With a count of 0 only the temporary hold is returned.
        if (m_cHostLocks > 0) {
            --m_cHostLocks;
            Self()->ObjectUnlock();
            hr = S_OK;
        } else {
            COM_TRACE("Lock(FALSE) refused: no Lock(TRUE) outstanding");
        }
        Self()->ObjectUnlock();
        return hr;
    }

protected:
    // State for T (read with the lock held).
    bool InputTypeSet(DWORD i) const { return i < nIn && m_in[i].bSet; }
    bool OutputTypeSet(DWORD i) const { return i < nOut && m_out[i].bSet; }
    // Points into the stored state, not to a copy: it is valid only under the lock and until the
    // type is replaced or cleared. Null means the type is not set or the index is out of range.
    const DMO_MEDIA_TYPE* InputType(DWORD i) const { return InputTypeSet(i) ? &m_in[i].mt : nullptr; }
    const DMO_MEDIA_TYPE* OutputType(DWORD i) const { return OutputTypeSet(i) ? &m_out[i].mt : nullptr; }
    bool TypesSet() const { return m_bTypesSet; }
    bool Flushed() const { return m_bFlushed; }
    bool ResourcesAllocated() const { return m_bResourcesAllocated; }
    bool OutputIncomplete(DWORD i) const { return i < nOut && m_out[i].bIncomplete; }

private:
    // While bSet is true, mt owns its format block and must be freed exactly once. bIncomplete is
    // written for output streams only.
    struct StreamType {
        bool bSet = false;
        bool bIncomplete = false;
        DMO_MEDIA_TYPE mt{};
        void Clear() {
            if (bSet) MoFreeMediaType(&mt);
            mt = DMO_MEDIA_TYPE{};
            bSet = false;
        }
    };
    // Valid only if T itself derives from MediaObjectBase<T, nIn, nOut>; the cast is not checked
    // at run time.
    T* Self() { return static_cast<T*>(this); }

    bool AllTypesSet() const {
        for (const auto& s : m_in)
            if (!s.bSet) return false;
        for (const auto& s : m_out)
            if (!s.bSet) return false;
        return true;
    }

    // Shared by SetInputType and SetOutputType, with the lock held. A type is checked, copied and
    // only then stored, so every failure leaves the stream's previous type in place.
    template <class Check>
    HRESULT SetType(StreamType& s, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags, Check check) {
        // Clearing is tested first, so pmt may be null, and it wins when both flags are given. One
        // untyped stream is enough to make m_bTypesSet false.
        if (dwFlags & DMO_SET_TYPEF_CLEAR) {
            s.Clear();
            m_bTypesSet = false;
            Flush();  // nothing to do once the types-set flag is clear
            FreeStreamingResources();
            return S_OK;
        }
        if (!pmt) return E_POINTER;
        HRESULT hr = check(pmt);
        if (FAILED(hr)) return hr;
        // A test ends here with the stored type untouched, so a host can probe formats while
        // another is set.
        if (dwFlags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
        DMO_MEDIA_TYPE copy{};
        // Copies into a local first: if memory runs out, the old type has not yet been freed.
        if (FAILED(MoCopyMediaType(&copy, pmt))) return E_OUTOFMEMORY;
        if (s.bSet) MoFreeMediaType(&s.mt);
        s.mt = copy;
        s.bSet = true;
        // Recomputed over all streams: with one input and one output, setting the input alone
        // leaves it false, and setting the output then makes it true.
        m_bTypesSet = AllTypesSet();
        return S_OK;
    }

    StreamType m_in[nIn];
    StreamType m_out[nOut];
    // Kept equal to AllTypesSet() by SetType, the only place that changes it, so the other methods
    // need not walk the streams.
    bool m_bTypesSet = false;
    // Starts true because no input has arrived yet, so an early Flush does not reach T.
    bool m_bFlushed = true;
    bool m_bResourcesAllocated = false;
    LONG m_cHostLocks = 0;  // outstanding Lock(TRUE) calls, changed with the lock held
};

}  // namespace dmo

#endif

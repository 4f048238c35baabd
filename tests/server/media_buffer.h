// A plain IMediaBuffer over a heap block, for driving the encoder object
// directly.
#pragma once
#include <windows.h>
#include <mediaobj.h>

#include <vector>

// Holds a fixed-size byte block that lives until its last reference is released: the creator
// starts with one reference, and a writer fills the block through its pointer, then records the
// valid byte count with SetLength.
class TestMediaBuffer final : public IMediaBuffer {
public:
    // A max of 0 still allocates one byte, so the data pointer is not null.
    explicit TestMediaBuffer(DWORD max) : m_data(max ? max : 1), m_max(max) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IMediaBuffer)) return E_NOINTERFACE;
        *ppv = static_cast<IMediaBuffer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because m_refs is gone after the delete.
        LONG n = InterlockedDecrement(&m_refs);
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP SetLength(DWORD len) override {
        // With a max of 4, 4 is accepted; 5 fails and keeps the old length.
        if (len > m_max) return E_INVALIDARG;
        m_len = len;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* max) override {
        if (!max) return E_POINTER;
        *max = m_max;
        return S_OK;
    }
    STDMETHODIMP GetBufferAndLength(BYTE** data, DWORD* len) override {
        if (data) *data = m_data.data();
        if (len) *len = m_len;
        return S_OK;
    }
    BYTE* data() { return m_data.data(); }
    DWORD length() const { return m_len; }

private:
    // Private, so instances must come from new and end through Release.
    ~TestMediaBuffer() = default;
    std::vector<BYTE> m_data;
    DWORD m_max;
    DWORD m_len = 0;
    LONG volatile m_refs = 1;
};

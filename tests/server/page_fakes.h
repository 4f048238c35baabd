// Stand-ins for the objects a property page talks to: the frame's page site
// and an encoder that records the settings it receives.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "mp3encdmo.h"

// A page site that records the status changes the page reports.
class FakeSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyPageSite)) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        status.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* lcid) override {
        if (!lcid) return E_POINTER;
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** unk) override {
        if (unk) *unk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    LONG volatile refs = 1;
    std::vector<DWORD> status;
};

// An encoder settings object that records every call.
class FakeEncoder : public IVrtMP3Encoder {
public:
    struct Call {
        char method;  // 'b' SetBitrate, 't' SetEncodingType, 'r' GetReadOnly
        DWORD value;  // the argument; for GetReadOnly the flag found on entry
        bool operator==(const Call& o) const { return method == o.method && value == o.value; }
    };
    explicit FakeEncoder(BYTE read_only = 0) : m_readOnly(read_only) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IVrtMP3Encoder)) return E_NOINTERFACE;
        *ppv = static_cast<IVrtMP3Encoder*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
    STDMETHODIMP GetBitrate(DWORD* b) override {
        if (b) *b = 0;
        return E_NOTIMPL;  // the page must not read the settings
    }
    STDMETHODIMP SetBitrate(DWORD kbps) override {
        calls.push_back({'b', kbps});
        return S_OK;
    }
    STDMETHODIMP SetEncodingType(BYTE type) override {
        calls.push_back({'t', type});
        return S_OK;
    }
    STDMETHODIMP GetReadOnly(BYTE* flag) override {
        calls.push_back({'r', flag ? *flag : 0xFFu});
        if (flag && m_readOnly) *flag = m_readOnly;
        return S_OK;
    }
    LONG volatile refs = 1;
    std::vector<Call> calls;

private:
    BYTE m_readOnly;
};

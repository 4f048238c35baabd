// The module of VntMP3EncDMO.dll: its exports, the object map with one class
// factory per class (created on first request and kept until unload), and
// registration (registry scripts, type library, media-object registry).
#include <windows.h>
#include <mediaobj.h>
#include <dmoreg.h>
#include <uuids.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>

#include "comsupport.h"
#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "mp3encoder.h"
#include "proppage.h"
#include "registrar.h"
#include "resource.h"

namespace {

using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// The class object of one class.  The module keeps one reference for its
// whole life; while any client holds a reference as well, the factory holds
// one module lock.
class CVrtClassFactory final : public IClassFactory {
public:
    explicit CVrtClassFactory(Creator creator) : m_creator(creator) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        LONG n = InterlockedIncrement(&m_cRef);
        if (n == 2) com::ModuleLock();  // the first client reference
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&m_cRef);
        if (n == 1) com::ModuleUnlock();  // the last client reference
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return m_creator(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            com::ModuleLock();
        else
            com::ModuleUnlock();
        return S_OK;
    }

private:
    ~CVrtClassFactory() = default;
    LONG volatile m_cRef = 1;  // the module's reference
    Creator m_creator;
};

struct ObjectMapEntry {
    const CLSID* clsid;
    Creator creator;
    UINT registry_script;
    IClassFactory* factory;  // created on first request, kept until unload
};

HRESULT FromLastError() {
    DWORD err = GetLastError();
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
}

// Full path of this library.
HRESULT ModulePath(std::wstring* path) {
    for (DWORD size = MAX_PATH;; size *= 2) {
        path->resize(size);
        DWORD n = GetModuleFileNameW(vrt_module_instance(), &(*path)[0], size);
        if (n == 0) return FromLastError();
        if (n < size) {
            path->resize(n);
            return S_OK;
        }
        if (size >= 32768) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
}

// Loads the type library from the library's own file, else from the file of
// the same name with the extension .tlb, and registers it with the path it
// was loaded from.  The help directory is the folder of the library's help
// file, if it names one.
HRESULT RegisterModuleTypeLib(const std::wstring& module_path) {
    std::wstring path = module_path;
    ITypeLib* tl = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &tl);
    if (FAILED(hr)) {
        const size_t slash = path.find_last_of(L"\\/");
        const size_t dot = path.find_last_of(L'.');
        if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.erase(dot);
        path += L".tlb";
        hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &tl);
        if (FAILED(hr)) return hr;
    }
    BSTR help_file = nullptr;
    std::wstring help_dir;
    if (SUCCEEDED(tl->GetDocumentation(-1, nullptr, nullptr, nullptr, &help_file)) && help_file) {
        help_dir = help_file;
        const size_t slash = help_dir.find_last_of(L"\\/");
        help_dir.erase(slash == std::wstring::npos ? 0 : slash);
    }
    SysFreeString(help_file);
    hr = RegisterTypeLib(tl, const_cast<LPOLESTR>(path.c_str()),
                         help_dir.empty() ? nullptr : const_cast<LPOLESTR>(help_dir.c_str()));
    tl->Release();
    return hr;
}

// Runs the thread with the system default locale for a scope.
class SystemLocaleScope {
public:
    SystemLocaleScope() : m_old(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocaleScope() { SetThreadLocale(m_old); }

private:
    LCID m_old;
};

}  // namespace

class CVrtMP3EncoderDMOModule {
public:
    CVrtMP3EncoderDMOModule() {
        m_bInitFailed = FAILED(m_csModule.Init());
    }
    ~CVrtMP3EncoderDMOModule() {
        for (ObjectMapEntry& e : m_objectMap) {
            if (e.factory) e.factory->Release();
            e.factory = nullptr;
        }
    }

    bool InitFailed() const { return m_bInitFailed; }
    LONG GetLockCount() const { return com::ModuleLockCount(); }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (m_bInitFailed) return E_UNEXPECTED;
        for (ObjectMapEntry& e : m_objectMap) {
            if (!IsEqualCLSID(clsid, *e.clsid)) continue;
            IClassFactory* factory;
            {
                com::LockGuard lock(m_csModule);
                if (!e.factory) e.factory = new (std::nothrow) CVrtClassFactory(e.creator);
                factory = e.factory;
            }
            if (!factory) return E_OUTOFMEMORY;
            return factory->QueryInterface(riid, ppv);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    // Scripts in object-map order after the module's own, then the type
    // library.  The first failure ends the work and is returned.
    HRESULT RegisterServer() {
        SystemLocaleScope locale;
        CVrtRegistrar reg;
        HRESULT hr = PrepareRegistrar(&reg);
        if (FAILED(hr)) return hr;
        hr = reg.ResourceRegister(vrt_module_instance(), IDR_MODULE);
        for (size_t i = 0; SUCCEEDED(hr) && i < kObjects; ++i)
            hr = reg.ResourceRegister(vrt_module_instance(), m_objectMap[i].registry_script);
        if (SUCCEEDED(hr)) hr = RegisterModuleTypeLib(m_path);
        return FAILED(hr) ? hr : S_OK;
    }

    // The classes' keys, then the module's; the type library stays
    // registered.
    HRESULT UnregisterServer() {
        SystemLocaleScope locale;
        CVrtRegistrar reg;
        HRESULT hr = PrepareRegistrar(&reg);
        if (FAILED(hr)) return hr;
        for (size_t i = 0; SUCCEEDED(hr) && i < kObjects; ++i)
            hr = reg.ResourceUnregister(vrt_module_instance(), m_objectMap[i].registry_script);
        if (SUCCEEDED(hr)) hr = reg.ResourceUnregister(vrt_module_instance(), IDR_MODULE);
        return FAILED(hr) ? hr : S_OK;
    }

private:
    HRESULT PrepareRegistrar(CVrtRegistrar* reg) {
        try {
            HRESULT hr = ModulePath(&m_path);
            if (FAILED(hr)) return hr;
            reg->AddReplacement(L"MODULE", m_path.c_str());
            reg->AddReplacement(L"APPID", L"" VRT_APPID_STR);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    static constexpr size_t kObjects = 2;
    ObjectMapEntry m_objectMap[kObjects] = {
        {&CLSID_CVNTMP3Encoder, &com::CreateInstance<CMP3Encoder>, IDR_MP3ENCODER, nullptr},
        {&CLSID_VrtMP3PropPage, &com::CreateInstance<CVrtMP3PropPage>, IDR_MP3PROPPAGE, nullptr},
    };
    com::CriticalSection m_csModule;
    bool m_bInitFailed;
    std::wstring m_path;
};

static CVrtMP3EncoderDMOModule g_module;

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) return g_module.InitFailed() ? FALSE : TRUE;
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    return g_module.GetClassObject(clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return g_module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    DMO_PARTIAL_MEDIATYPE in = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    DMO_PARTIAL_MEDIATYPE out = {MEDIATYPE_Audio, GUID_NULL};
    // The media-object registry is a convenience for hosts; COM registration
    // does not depend on it.
    DMORegister(const_cast<LPWSTR>(L"Varenta MP3 Encoder-DMO"), CLSID_CVNTMP3Encoder, DMOCATEGORY_AUDIO_ENCODER, 0, 1,
                &in, 1, &out);
    return g_module.RegisterServer();
}

STDAPI DllUnregisterServer() {
    DMOUnregister(CLSID_CVNTMP3Encoder, DMOCATEGORY_AUDIO_ENCODER);
    return g_module.UnregisterServer();
}

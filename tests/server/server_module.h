// Access to VntMP3EncDMO.dll for the tests: the library is loaded from the
// folder of the test program, and its exports are called as a COM client
// would.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <string>

struct ServerModule {
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using NoArgFn = HRESULT(STDAPICALLTYPE*)();

    HMODULE module = nullptr;
    std::wstring path;
    GetClassObjectFn DllGetClassObject = nullptr;
    NoArgFn DllCanUnloadNow = nullptr;
    NoArgFn DllRegisterServer = nullptr;
    NoArgFn DllUnregisterServer = nullptr;

    // The loaded library (loaded on first use and kept).
    static ServerModule& Get() {
        static ServerModule m = Load();
        return m;
    }

    // Makes the class available to CoCreateInstance in this process, as a
    // registration would, without touching the registry.
    HRESULT RegisterClassInProcess(REFCLSID clsid, DWORD* cookie) const {
        IUnknown* factory = nullptr;
        HRESULT hr = DllGetClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return hr;
        hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
        factory->Release();
        return hr;
    }

    static std::wstring ProgramFolder() {
        wchar_t buf[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
        std::wstring dir(buf, n);
        return dir.substr(0, dir.find_last_of(L"\\/") + 1);
    }

private:
    static ServerModule Load() {
        ServerModule m;
        m.path = ProgramFolder() + L"VntMP3EncDMO.dll";
        m.module = LoadLibraryW(m.path.c_str());
        if (m.module) {
            m.DllGetClassObject = reinterpret_cast<GetClassObjectFn>(
                reinterpret_cast<void*>(GetProcAddress(m.module, "DllGetClassObject")));
            m.DllCanUnloadNow =
                reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(m.module, "DllCanUnloadNow")));
            m.DllRegisterServer =
                reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(m.module, "DllRegisterServer")));
            m.DllUnregisterServer =
                reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(m.module, "DllUnregisterServer")));
        }
        return m;
    }
};

// Smallest COM smart pointer the tests need.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
    T** put() {
        Reset();
        return &p;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T* p = nullptr;
};

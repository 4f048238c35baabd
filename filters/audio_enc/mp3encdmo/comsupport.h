/*
 * A thin COM layer for the module's classes: object root, interface map,
 * stand-alone and aggregated object wrappers, creator and module lock.
 *
 * Declaring a class:
 *
 *     class CThing : public IFoo, public IBar, public com::ObjectRoot {
 *     public:
 *         COM_BEGIN_INTERFACE_MAP(CThing)
 *             COM_INTERFACE_ENTRY(IFoo)      // first entry: the identity
 *             COM_INTERFACE_ENTRY(IBar)
 *             COM_INTERFACE_ENTRY_IID(IID_IBaz, IBar)  // another IID, same table
 *         COM_END_INTERFACE_MAP()
 *         HRESULT FinalConstruct();  // optional: runs once, after the
 *         void FinalRelease();       // constructor / before the destructor
 *                                    // (also after a failed FinalConstruct)
 *         // IFoo and IBar methods; QueryInterface, AddRef and Release are
 *         // NOT written by the class: the wrappers supply them.
 *     };
 *
 * The class stays abstract.  com::CreateInstance<CThing>(outer, iid, &pv)
 * makes it as a com::Object<CThing>, stand-alone (outer null) or aggregated.
 * The object keeps a controlling IUnknown pointer: its own non-delegating
 * IUnknown when stand-alone, the outer object when aggregated, and the
 * class's interfaces hand QueryInterface, AddRef and Release to it.  The
 * non-delegating IUnknown alone counts the object's references; an
 * aggregated object hands it to the outer object.  QueryInterface searches
 * the map in the order written; IID_IUnknown gives the first entry (the
 * non-delegating IUnknown itself when aggregated).  Every live object holds
 * one module lock (com::ModuleLockCount, read by DllCanUnloadNow; class
 * factories call com::ModuleLock / com::ModuleUnlock for LockServer).
 *
 * ObjectLock / ObjectUnlock take the object's re-entrant critical section;
 * com::LockGuard holds a com::CriticalSection for a scope.  Reference counts
 * and the module lock count change by interlocked operations.
 *
 * COM_TRACE(format, ...) writes a line to the debugger output when the
 * library is built with MP3DMO_TRACE defined, and compiles to nothing
 * otherwise.
 */
#ifndef MP3ENCDMO_COMSUPPORT_H
#define MP3ENCDMO_COMSUPPORT_H

#include <windows.h>
#include <unknwn.h>

#include <climits>
#include <new>
#ifdef MP3DMO_TRACE
#include <cstdarg>
#include <cstdio>
#include <cstring>
#endif

namespace com {

// ---------------------------------------------------------------- module lock

// Count of live objects, client-held class factories and LockServer locks.
inline LONG volatile g_cModuleLocks = 0;

inline void ModuleLock() { InterlockedIncrement(&g_cModuleLocks); }
inline void ModuleUnlock() { InterlockedDecrement(&g_cModuleLocks); }
inline LONG ModuleLockCount() { return InterlockedCompareExchange(&g_cModuleLocks, 0, 0); }

// Holds one module lock for its lifetime.  A wrapper derives from it first,
// so the lock is returned only after the whole object is destroyed.
class ModuleLockHolder {
public:
    ModuleLockHolder() { ModuleLock(); }
    ~ModuleLockHolder() { ModuleUnlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// -------------------------------------------------------------- interface map

struct InterfaceEntry {
    const IID* iid;                 // null ends the map
    IUnknown* (*cast)(void* self);  // self: the class's this pointer
};

// Searches the map in order; IID_IUnknown answers with the first entry.  The
// interface returned is AddRef'ed through itself (so an aggregated class
// counts on its outer object).
inline HRESULT QueryInterfaceFromMap(void* self, const InterfaceEntry* map, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        IUnknown* p = map[0].cast(self);
        p->AddRef();
        *ppv = p;
        return S_OK;
    }
    for (; map->iid; ++map) {
        if (IsEqualIID(riid, *map->iid)) {
            IUnknown* p = map->cast(self);
            p->AddRef();
            *ppv = p;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

#define COM_BEGIN_INTERFACE_MAP(Class)                                 \
    using ComMapClass = Class;                                         \
    static const ::com::InterfaceEntry* GetInterfaceMap() {           \
        static const ::com::InterfaceEntry s_map[] = {
#define COM_INTERFACE_ENTRY_IID(iid, Itf)                              \
    {&(iid), [](void* self) -> IUnknown* {                             \
         return static_cast<Itf*>(static_cast<ComMapClass*>(self));    \
     }},
#define COM_INTERFACE_ENTRY(Itf) COM_INTERFACE_ENTRY_IID(__uuidof(Itf), Itf)
#define COM_END_INTERFACE_MAP()                                        \
    {nullptr, nullptr}};                                               \
    return s_map;                                                      \
    }                                                                  \
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {          \
        return ::com::QueryInterfaceFromMap(static_cast<void*>(this),  \
                                            GetInterfaceMap(), riid, ppv); \
    }

// ------------------------------------------------------------------- trace

#ifdef MP3DMO_TRACE
// One line, "mp3encdmo: " and the formatted text, to the debugger output.
inline void Trace(const char* format, ...) {
    char line[256] = "mp3encdmo: ";
    const size_t prefix = sizeof("mp3encdmo: ") - 1;
    va_list args;
    va_start(args, format);
    vsnprintf(line + prefix, sizeof(line) - prefix - 1, format, args);
    va_end(args);
    const size_t n = strlen(line);
    line[n] = '\n';
    line[n + 1 < sizeof(line) ? n + 1 : n] = 0;
    OutputDebugStringA(line);
}
#define COM_TRACE(...) ::com::Trace(__VA_ARGS__)
#else
#define COM_TRACE(...) ((void)0)
#endif

// ------------------------------------------------------------------- locks

// A re-entrant critical section that knows whether it was initialised.
class CriticalSection {
public:
    CriticalSection() = default;
    ~CriticalSection() {
        if (m_bReady) DeleteCriticalSection(&m_cs);
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    HRESULT Init() {
        if (m_bReady) return S_OK;
        if (!InitializeCriticalSectionAndSpinCount(&m_cs, 0)) return HRESULT_FROM_WIN32(GetLastError());
        m_bReady = true;
        return S_OK;
    }
    bool Ready() const { return m_bReady; }
    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }
    // Enters if no other thread holds it.
    bool TryEnter() { return TryEnterCriticalSection(&m_cs) != FALSE; }

private:
    CRITICAL_SECTION m_cs;
    bool m_bReady = false;
};

// Holds a critical section for a scope.
class LockGuard {
public:
    explicit LockGuard(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~LockGuard() { m_cs.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CriticalSection& m_cs;
};

// ---------------------------------------------------------------- object root

// Reference count and object lock of a class; the hooks the wrapper calls.
class ObjectRoot {
public:
    ObjectRoot() = default;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // Called once by the creator before FinalConstruct.
    HRESULT InitObjectLock() { return m_csObject.Init(); }
    bool ObjectLockReady() const { return m_csObject.Ready(); }
    // Re-entrant for the owning thread.
    void ObjectLock() { m_csObject.Enter(); }
    void ObjectUnlock() { m_csObject.Leave(); }
    // Takes the lock if no other thread holds it.
    bool ObjectTryLock() { return m_csObject.TryEnter(); }
    CriticalSection& ObjectCriticalSection() { return m_csObject; }

    // Default hooks; a class hides them with its own.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    ULONG InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    ULONG InternalRelease() { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    // Makes later AddRef/Release pairs during destruction harmless.
    void MarkDestroying() { m_cRef = -(LONG_MAX / 2); }

private:
    LONG volatile m_cRef = 0;
    CriticalSection m_csObject;
};

// ------------------------------------------------------------------- wrapper

// A T made creatable, stand-alone or aggregated.  m_pControlling is the
// IUnknown the class's interfaces delegate to: m_inner when stand-alone, the
// outer object (not counted: it owns us) when aggregated.
template <class T>
class Object final : private ModuleLockHolder, public T {
public:
    explicit Object(IUnknown* pOuter) : m_inner(this), m_pControlling(pOuter ? pOuter : &m_inner) {}
    // FinalRelease runs unless creation failed before FinalConstruct.
    ~Object() {
        this->MarkDestroying();
        if (this->ObjectLockReady()) this->FinalRelease();
        COM_TRACE("object %p destroyed", static_cast<void*>(this));
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pControlling->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pControlling->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pControlling->Release(); }

    // The non-delegating IUnknown, which counts the object's references.
    IUnknown* InnerUnknown() { return &m_inner; }
    bool Aggregated() const { return m_pControlling != &m_inner; }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(Object* obj) : m_obj(obj) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (m_obj->Aggregated() && IsEqualIID(riid, IID_IUnknown)) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            return m_obj->InternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_obj->InternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override {
            const ULONG n = m_obj->InternalRelease();
            if (n == 0) delete m_obj;
            return n;
        }

    private:
        Object* m_obj;
    };

    Inner m_inner;
    IUnknown* m_pControlling;
};

// ------------------------------------------------------------------- creator

// Creates a T stand-alone (pOuter null) or aggregated (pOuter given, riid
// must be IID_IUnknown: the inner IUnknown is returned).  Construction, the
// object lock, FinalConstruct with a temporary reference held, then
// QueryInterface through the non-delegating IUnknown; any failure destroys
// the object and is returned.
template <class T>
HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    Object<T>* p = new (std::nothrow) Object<T>(pOuter);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = p->InitObjectLock();
    if (SUCCEEDED(hr)) {
        p->InternalAddRef();
        hr = p->FinalConstruct();
        p->InternalRelease();
    }
    if (SUCCEEDED(hr)) hr = p->InnerUnknown()->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        COM_TRACE("creation failed: 0x%08lx", static_cast<unsigned long>(hr));
        delete p;
    }
    return hr;
}

}  // namespace com

#endif

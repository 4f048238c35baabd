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
 * makes it: without an outer object a com::Object<CThing> (its own reference
 * count), with one a com::AggObject<CThing> (an inner, non-delegating
 * IUnknown is returned; the class's interfaces delegate QueryInterface,
 * AddRef and Release to the outer object).  QueryInterface searches the map in
 * the order written; IID_IUnknown gives the first entry.  Every live object
 * holds one module lock (com::ModuleLockCount, read by DllCanUnloadNow; class
 * factories call com::ModuleLock / com::ModuleUnlock for LockServer).
 *
 * ObjectLock / ObjectUnlock (or com::ObjectLockGuard) take the object's
 * re-entrant critical section.  Reference counts and the module lock count
 * change by interlocked operations.
 */
#ifndef MP3ENCDMO_COMSUPPORT_H
#define MP3ENCDMO_COMSUPPORT_H

#include <windows.h>
#include <unknwn.h>

#include <climits>
#include <new>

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

// ---------------------------------------------------------------- object root

// Reference count and object lock of a class; the hooks the wrappers call.
class ObjectRoot {
public:
    ObjectRoot() = default;
    ~ObjectRoot() {
        if (m_bLockReady) DeleteCriticalSection(&m_csObject);
    }
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // Called once by the creator before FinalConstruct.
    HRESULT InitObjectLock() {
        if (m_bLockReady) return S_OK;
        if (!InitializeCriticalSectionAndSpinCount(&m_csObject, 0))
            return HRESULT_FROM_WIN32(GetLastError());
        m_bLockReady = true;
        return S_OK;
    }
    bool ObjectLockReady() const { return m_bLockReady; }
    // Re-entrant for the owning thread.
    void ObjectLock() { EnterCriticalSection(&m_csObject); }
    void ObjectUnlock() { LeaveCriticalSection(&m_csObject); }
    // Takes the lock if no other thread holds it.
    bool ObjectTryLock() { return TryEnterCriticalSection(&m_csObject) != FALSE; }

    // Default hooks; a class hides them with its own.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    ULONG InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    ULONG InternalRelease() { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    // Makes later AddRef/Release pairs during destruction harmless.
    void MarkDestroying() { m_cRef = -(LONG_MAX / 2); }

private:
    LONG volatile m_cRef = 0;
    bool m_bLockReady = false;
    CRITICAL_SECTION m_csObject;
};

// Holds an object's lock for a scope.
template <class T>
class ObjectLockGuardT {
public:
    explicit ObjectLockGuardT(T* obj) : m_obj(obj) { m_obj->ObjectLock(); }
    ~ObjectLockGuardT() { m_obj->ObjectUnlock(); }
    ObjectLockGuardT(const ObjectLockGuardT&) = delete;
    ObjectLockGuardT& operator=(const ObjectLockGuardT&) = delete;

private:
    T* m_obj;
};
using ObjectLockGuard = ObjectLockGuardT<ObjectRoot>;

// ------------------------------------------------------------------- wrappers

// A stand-alone object: IUnknown is the class's own, counted here.
template <class T>
class Object final : private ModuleLockHolder, public T {
public:
    Object() = default;
    // FinalRelease runs unless creation failed before FinalConstruct.
    ~Object() {
        this->MarkDestroying();
        if (this->ObjectLockReady()) this->FinalRelease();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return this->InternalQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return this->InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = this->InternalRelease();
        if (n == 0) delete this;
        return n;
    }
};

// The class inside an aggregated object: its interfaces delegate to the
// outer object.
template <class T>
class ContainedObject final : public T {
public:
    explicit ContainedObject(IUnknown* pOuter) : m_pOuterUnknown(pOuter) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_pOuterUnknown->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOuterUnknown->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOuterUnknown->Release(); }
    IUnknown* OuterUnknown() const { return m_pOuterUnknown; }

private:
    IUnknown* m_pOuterUnknown;  // not counted: the outer object owns us
};

// An aggregated object: this IUnknown is the non-delegating inner one that
// the outer object keeps; it alone counts the object's references.
template <class T>
class AggObject final : private ModuleLockHolder, public IUnknown {
public:
    explicit AggObject(IUnknown* pOuter) : m_contained(pOuter) {}
    ~AggObject() {
        m_contained.MarkDestroying();
        if (m_contained.ObjectLockReady()) m_contained.FinalRelease();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained.InternalQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_contained.InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = m_contained.InternalRelease();
        if (n == 0) delete this;
        return n;
    }
    ContainedObject<T>* Contained() { return &m_contained; }

private:
    ContainedObject<T> m_contained;
};

// ------------------------------------------------------------------- creator

// Creates a T stand-alone (pOuter null) or aggregated (pOuter given, riid
// must be IID_IUnknown: the inner IUnknown is returned).  Construction, the
// object lock, FinalConstruct with a temporary reference held, then
// QueryInterface; any failure destroys the object and is returned.
template <class T>
HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (!pOuter) {
        Object<T>* p = new (std::nothrow) Object<T>();
        if (!p) return E_OUTOFMEMORY;
        HRESULT hr = p->InitObjectLock();
        if (SUCCEEDED(hr)) {
            p->InternalAddRef();
            hr = p->FinalConstruct();
            p->InternalRelease();
        }
        if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete p;
        return hr;
    }
    AggObject<T>* p = new (std::nothrow) AggObject<T>(pOuter);
    if (!p) return E_OUTOFMEMORY;
    ContainedObject<T>* c = p->Contained();
    HRESULT hr = c->InitObjectLock();
    if (SUCCEEDED(hr)) {
        c->InternalAddRef();
        hr = c->FinalConstruct();
        c->InternalRelease();
    }
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
}

}  // namespace com

#endif

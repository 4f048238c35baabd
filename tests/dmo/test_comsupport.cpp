// The COM layer: interface map order and identity, reference counts, the
// stand-alone and aggregated wrappers, the creator, the module lock; and the
// type library widl builds.
#include "dmo_test_util.h"

#include <oleauto.h>

#include <string>

using namespace dmotest;

namespace {

// An outer object that aggregates one inner object and counts its own
// references.
class Outer final : public IUnknown {
public:
    // Answers IID_IUnknown with this object, so the outer object is the identity of the aggregate,
    // and passes any other id to the inner object. The call is counted before any check, so a
    // refused query counts too.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    // Nothing is deleted at 0: the object lives on the test's stack and the count is only there to
    // be read.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    // Starts at 1 for the test's own reference, so 1 is the value to return to once the
    // aggregate's interfaces are released.
    LONG volatile refs = 1;
    int queries = 0;
    // Borrowed: this class neither adds a reference nor releases it. The test sets it after
    // creation, because the inner object needs the outer pointer to be created.
    IUnknown* inner = nullptr;
};

// A class whose final construction can fail and whose hooks are counted.
int g_final_releases = 0;
class CFailing : public IVrtAudioEncoderProps, public com::ObjectRoot {
public:
    COM_BEGIN_INTERFACE_MAP(CFailing)
        COM_INTERFACE_ENTRY(IVrtAudioEncoderProps)
    COM_END_INTERFACE_MAP()
    static HRESULT s_result;
    // The result is static so that a test can choose it before the object exists. It outlives the
    // test, so a test that sets a failure has to put S_OK back.
    HRESULT FinalConstruct() { return s_result; }
    // Counts in a global because the object is already gone when the test reads the number.
    void FinalRelease() { ++g_final_releases; }
    STDMETHODIMP Reserved1(DWORD) override { return S_OK; }
    STDMETHODIMP Reserved2(DWORD) override { return S_OK; }
    STDMETHODIMP Reserved3(DWORD) override { return S_OK; }
    STDMETHODIMP Reserved4(DWORD) override { return S_OK; }
};
HRESULT CFailing::s_result = S_OK;

TEST(DmoCom, InterfaceMapAndIdentity) {
    // Taken as a baseline; the later checks compare against it instead of assuming that the module
    // starts with no locks.
    const LONG locks = com::ModuleLockCount();
    IUnknown* unk = nullptr;
    ASSERT_EQ(com::CreateInstance<CMP3Encoder>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(com::ModuleLockCount(), locks + 1) << "a live object holds one module lock";
    const IID* iids[] = {&IID_IMediaObject, &IID_IVrtMP3Encoder, &IID_ISpecifyPropertyPages,
                         &IID_IVrtAudioEncoderProps, &IID_IPropertyBag};
    for (const IID* iid : iids) {
        // Each pass takes two references and gives both back, so the count is 1 again when the
        // AddRef check below expects 2.
        IUnknown* p = nullptr;
        ASSERT_EQ(unk->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
        IUnknown* back = nullptr;
        ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, unk) << "one identity from every interface";
        back->Release();
        p->Release();
    }
    IMediaObject* dmo = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&dmo)), S_OK);
    // Each interface base carries its own IUnknown, so the cast address matches only if the
    // identity comes from the IMediaObject base.
    EXPECT_EQ(static_cast<IUnknown*>(dmo), unk) << "IUnknown is the first entry, IMediaObject";
    dmo->Release();
    // A non-null start value, so that the null check below proves the failed query cleared the
    // pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(unk->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(unk->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(unk->AddRef(), 2u);
    EXPECT_EQ(unk->Release(), 1u);
    EXPECT_EQ(unk->Release(), 0u);
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

TEST(DmoCom, CreatorChecks) {
    EXPECT_EQ(com::CreateInstance<CMP3Encoder>(nullptr, IID_IUnknown, nullptr), E_POINTER);
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // Under the COM aggregation rule an outer object may ask only for IID_IUnknown at creation,
    // since it needs the inner object's own IUnknown to control its lifetime. Any other id is
    // refused.
    EXPECT_EQ(com::CreateInstance<CMP3Encoder>(&outer, IID_IMediaObject, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    const LONG locks = com::ModuleLockCount();
    EXPECT_EQ(com::CreateInstance<CMP3Encoder>(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(com::ModuleLockCount(), locks) << "the refused object is destroyed";

    // A failed final construction destroys the object, both forms.
    CFailing::s_result = E_OUTOFMEMORY;
    g_final_releases = 0;
    EXPECT_EQ(com::CreateInstance<CFailing>(nullptr, IID_IUnknown, &p), E_OUTOFMEMORY);
    EXPECT_EQ(com::CreateInstance<CFailing>(&outer, IID_IUnknown, &p), E_OUTOFMEMORY);
    EXPECT_EQ(p, nullptr);
    // One from the stand-alone attempt and one from the aggregated one: FinalRelease runs even
    // when FinalConstruct failed, so a class's FinalRelease must cope with an object that was not
    // fully constructed.
    EXPECT_EQ(g_final_releases, 2);
    EXPECT_EQ(com::ModuleLockCount(), locks);
    EXPECT_EQ(outer.refs, 1);
    CFailing::s_result = S_OK;
    IUnknown* u = nullptr;
    ASSERT_EQ(com::CreateInstance<CFailing>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
    EXPECT_EQ(u->Release(), 0u);
    EXPECT_EQ(g_final_releases, 3);
}

TEST(DmoCom, Aggregation) {
    const LONG locks = com::ModuleLockCount();
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(com::CreateInstance<CMP3Encoder>(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(outer.refs, 1) << "creation takes no reference on the outer object";
    EXPECT_EQ(com::ModuleLockCount(), locks + 1);
    // Has to be set before the first query through dmo, which arrives at the outer object and is
    // forwarded through this pointer.
    outer.inner = inner;

    // The inner IUnknown is non-delegating and counts the inner object.
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    IMediaObject* dmo = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&dmo)), S_OK);
    EXPECT_EQ(outer.refs, 2) << "interfaces handed out count on the outer object";
    // The class's interfaces delegate to the outer object.
    EXPECT_EQ(dmo->AddRef(), 3u);
    EXPECT_EQ(outer.refs, 3);
    dmo->Release();
    IUnknown* id = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)), S_OK);
    EXPECT_EQ(id, static_cast<IUnknown*>(&outer));
    id->Release();
    IPropertyBag* bag = nullptr;
    const int before = outer.queries;
    ASSERT_EQ(dmo->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    // The query travels from dmo to the outer object, which counts it, and on to the inner object,
    // which finds the interface in its map.
    EXPECT_GT(outer.queries, before);
    bag->Release();
    // The object works aggregated.
    DWORD in = 0, out = 0;
    EXPECT_EQ(dmo->GetStreamCount(&in, &out), S_OK);
    // Takes the outer count from 2 to 1. This must come before the last release of inner, which
    // destroys the object that dmo points into.
    dmo->Release();
    EXPECT_EQ(outer.refs, 1);

    // A second inner reference is not an outer one.
    EXPECT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)), S_OK);
    // The same id asked through dmo gave the outer object; asked through inner it gives the inner
    // object's own IUnknown.
    EXPECT_EQ(id, inner);
    EXPECT_EQ(outer.refs, 1);
    EXPECT_EQ(id->Release(), 1u);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

// Locks twice to show that the functions keep a count, not a flag.
TEST(DmoCom, ModuleLockFunctions) {
    const LONG locks = com::ModuleLockCount();
    com::ModuleLock();
    com::ModuleLock();
    EXPECT_EQ(com::ModuleLockCount(), locks + 2);
    com::ModuleUnlock();
    com::ModuleUnlock();
    EXPECT_EQ(com::ModuleLockCount(), locks);
}

// No types are set here, so the values checked come from construction alone.
TEST(DmoCom, ConstructionCreatesTheInstance) {
    Encoder e;
    EXPECT_NE(e.probe->m_hEncoder, nullptr);
    EXPECT_EQ(e.probe->m_dwBitrate, 128000u);
    EXPECT_EQ(e.probe->m_Config.sample_rate, 44100u);
    EXPECT_EQ(e.probe->m_Config.mode, 0);
    EXPECT_EQ(e.probe->m_Config.layer, 3);
    EXPECT_EQ(e.probe->m_Config.bitrate, 128000u);
    EXPECT_EQ(e.probe->m_Config.variant, 0);
    EXPECT_EQ(e.probe->m_Config.vbr, 0);
    EXPECT_EQ(e.probe->m_cbCarry, 0u);
    EXPECT_EQ(e.probe->m_pInputBuffer, nullptr);
}

// Destroying the object while it holds input releases the input.
TEST(DmoCom, DestructionReleasesHeldInput) {
    // 9216 bytes are 2304 samples of 16-bit stereo, or two frames of 1152. The buffer's count
    // starts at 0, so the 1 seen below is the encoder's reference.
    TestBuffer in(4608 * 2);
    in.set_length_direct(4608 * 2);
    {
        // The inner scope ends the encoder's life before the last check. No output is requested,
        // so the input is still held at that point.
        Encoder e;
        e.set_types(44100, 2);
        ASSERT_EQ(e->ProcessInput(0, &in, 0, 0, 0), S_OK);
        EXPECT_EQ(in.refs(), 1);
    }
    EXPECT_EQ(in.refs(), 0);
}

TEST(DmoCom, TypeLibrary) {
    std::wstring path;
    for (const char* c = MP3DMO_TLB_PATH; *c; ++c) path += static_cast<wchar_t>(*c == '/' ? '\\' : *c);
    ITypeLib* lib = nullptr;
    // REGKIND_NONE loads the library without registering it, so the test leaves the registry
    // alone.
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib), S_OK) << MP3DMO_TLB_PATH;
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_VrtMP3EncoderDMOLib));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x0409u);
    lib->ReleaseTLibAttr(attr);
    // It describes the quality interface (six methods after IUnknown's),
    // none of the older interfaces and no class.
    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IVrtMP3EncoderQuality, &info), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_INTERFACE);
    EXPECT_EQ(ta->cFuncs, 6);
    info->ReleaseTypeAttr(ta);
    info->Release();
    for (const GUID* g : {&IID_IVrtMP3Encoder, &IID_IVrtAudioEncoderProps, &CLSID_CVNTMP3Encoder}) {
        // Cleared on each pass so that the release below never sees the pointer already released
        // above.
        info = nullptr;
        EXPECT_NE(lib->GetTypeInfoOfGuid(*g, &info), S_OK);
        if (info) info->Release();
    }
    // Index -1 asks for the documentation of the library itself instead of one of its types. The
    // caller owns both strings and frees them below.
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"VrtMP3EncoderDMOLib");
    EXPECT_EQ(std::wstring(doc), L"VrtMP3EncoderDMO 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(doc);
    lib->Release();
}

TEST(DmoCom, FixedIdentifiers) {
    // Registrations and hosts depend on these values.
    wchar_t s[64];
    const struct { const GUID* g; const char* want; } ids[] = {
        {&CLSID_CVNTMP3Encoder, VRT_CLSID_CVNTMP3ENCODER_STR},
        {&CLSID_VrtMP3PropPage, VRT_CLSID_VRTMP3PROPPAGE_STR},
        {&APPID_VrtMP3EncoderDMO, VRT_APPID_STR},
        {&LIBID_VrtMP3EncoderDMOLib, VRT_LIBID_STR},
        {&IID_IVrtMP3Encoder, VRT_IID_IVRTMP3ENCODER_STR},
        {&IID_IVrtAudioEncoderProps, VRT_IID_IVRTAUDIOENCODERPROPS_STR},
        {&IID_IVrtMP3EncoderQuality, VRT_IID_IVRTMP3ENCODERQUALITY_STR},
    };
    for (const auto& id : ids) {
        // Returns 0 if the buffer is too small. A GUID in braces takes 38 characters and a
        // terminator, so 64 is enough.
        ASSERT_GT(StringFromGUID2(*id.g, s, 64), 0);
        std::string got;
        // The text holds only braces, hyphens and hex digits, so narrowing each character loses
        // nothing. The comparison is case-sensitive, and StringFromGUID2 writes upper-case digits.
        for (const wchar_t* p = s; *p; ++p) got += static_cast<char>(*p);
        EXPECT_EQ(got, id.want);
    }
}

}  // namespace

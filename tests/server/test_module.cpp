// The library's exports, class factories, aggregation, the module lock count
// and the page's methods that need no window.
#include <windows.h>
#include <mediaobj.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <vector>

#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "page_fakes.h"
#include "server_module.h"

namespace {

// {5C1F0B9E-2D4A-4E57-9E0C-7B1D36A8F210}: no class of ours.
const CLSID kRandomClsid = {0x5c1f0b9e, 0x2d4a, 0x4e57, {0x9e, 0x0c, 0x7b, 0x1d, 0x36, 0xa8, 0xf2, 0x10}};

// A controlling object that answers IID_IUnknown only and counts its
// references, so that delegation to it can be observed.
class FakeOuter : public IUnknown {
public:
    // Follows the COM rules the tested code relies on: the output is nulled on failure, and a
    // successful answer carries a reference the caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // Plain counters: Release never deletes, because the tests keep this object on the stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Starts at 1 for the test's own reference, so a count back at 1 means the inner object holds
    // none.
    ULONG refs = 1;
};

// Brackets each test with DllCanUnloadNow, so a leaked reference or lock is reported in the test
// that caused it. The tests call the exports directly and need no class registration.
class ServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override {
        ASSERT_NE(m.module, nullptr) << "VntMP3EncDMO.dll did not load";
        // Checked before the first call through these pointers, since GetProcAddress leaves null
        // for a missing export. A fatal failure here also skips the test body.
        ASSERT_TRUE(m.DllGetClassObject && m.DllCanUnloadNow && m.DllRegisterServer && m.DllUnregisterServer);
        ASSERT_EQ(m.DllCanUnloadNow(), S_OK) << "a previous test left something alive";
    }
    // Runs after the test body has returned, so its local ComPtr objects have already released
    // what they held.
    void TearDown() override { EXPECT_EQ(m.DllCanUnloadNow(), S_OK) << "a test left something alive"; }
    // Refers to the one library instance of the process, which stays loaded from test to test.
    // Counts and locks left behind would therefore carry over.
    ServerModule& m = ServerModule::Get();
};

TEST_F(ServerTest, ExportsTheFiveEntryPoints) {
    for (const char* name :
         {"DllMain", "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(m.module, name), nullptr) << name;
}

TEST_F(ServerTest, GetClassObjectChecksArgumentsAndClass) {
    EXPECT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, nullptr), E_POINTER);
    // The non-null marker proves that the call itself clears the output on failure; a null start
    // value would hide a missing write.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.DllGetClassObject(kRandomClsid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    // A known class asked for an interface its factory lacks.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IMediaObject, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

// Compares addresses while the references are held, since a freed object's address could be reused
// and look like the same factory.
TEST_F(ServerTest, EachClassHasOneFactoryKeptForTheModule) {
    for (const CLSID* clsid : {&CLSID_CVNTMP3Encoder, &CLSID_VrtMP3PropPage}) {
        ComPtr<IClassFactory> a, b;
        ComPtr<IUnknown> u;
        ASSERT_EQ(m.DllGetClassObject(*clsid, IID_IClassFactory, a.put_void()), S_OK);
        ASSERT_EQ(m.DllGetClassObject(*clsid, IID_IClassFactory, b.put_void()), S_OK);
        ASSERT_EQ(m.DllGetClassObject(*clsid, IID_IUnknown, u.put_void()), S_OK);
        EXPECT_EQ(a.get(), b.get());
        // COM identity is decided by the IUnknown pointer, so the factory interface is converted
        // to IUnknown before it is compared.
        EXPECT_EQ(static_cast<IUnknown*>(a.get()), u.get());
        // A client holding the factory keeps the module loaded.
        EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);
    }
    // Released by the clients, the factories stay with the module: asking
    // again gives the same object.
    ComPtr<IClassFactory> a, b;
    ASSERT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, a.put_void()), S_OK);
    IClassFactory* first = a.get();
    a.Reset();
    // The module's own hold on its factory must not count as use, or the library could never
    // report that it may unload.
    EXPECT_EQ(m.DllCanUnloadNow(), S_OK);
    ASSERT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, b.put_void()), S_OK);
    EXPECT_EQ(b.get(), first);
    // The two classes have different factories.
    ComPtr<IClassFactory> page;
    ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, page.put_void()), S_OK);
    EXPECT_NE(page.get(), b.get());
}

// Checks three things that keep the module in use: a live object, a held factory and a server
// lock. Each is brought back to zero in turn, so an S_FALSE can be traced to the one that remains.
TEST_F(ServerTest, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, f.put_void()), S_OK);
    ComPtr<IMediaObject> enc;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IMediaObject, enc.put_void()), S_OK);
    f.Reset();
    EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);  // the encoder is alive
    // The raw pointer takes a second reference that outlives the smart pointer: the count goes
    // from 1 to 2, then to 1 at Reset, and to 0 at the last Release.
    IMediaObject* raw = enc.get();
    raw->AddRef();
    enc.Reset();
    EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);  // one reference left
    raw->Release();
    EXPECT_EQ(m.DllCanUnloadNow(), S_OK);

    ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
    // Locks are counted and outlive the factory reference they were made through. Two TRUE calls
    // give 2; the first FALSE leaves 1 and the module still busy, and the second gives 0. The
    // factory is released before each check so that it does not cause the answer itself.
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    f.Reset();
    EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f.Reset();
    EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);  // one lock still out
    ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f.Reset();
    EXPECT_EQ(m.DllCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, CreateInstanceStandAlone) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, f.put_void()), S_OK);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IMediaObject, nullptr), E_POINTER);
    void* p = reinterpret_cast<void*>(1);
    // The page interface belongs to the other class, so the encoder must refuse it and leave
    // nothing alive behind.
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    // The encoder answers its interfaces with one identity.
    ComPtr<IUnknown> unk;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, unk.put_void()), S_OK);
    ComPtr<IMediaObject> mo;
    ComPtr<IVrtMP3Encoder> settings;
    ComPtr<ISpecifyPropertyPages> pages;
    ComPtr<IVrtAudioEncoderProps> props;
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(unk->QueryInterface(IID_IMediaObject, mo.put_void()), S_OK);
    ASSERT_EQ(unk->QueryInterface(IID_IVrtMP3Encoder, settings.put_void()), S_OK);
    ASSERT_EQ(unk->QueryInterface(IID_ISpecifyPropertyPages, pages.put_void()), S_OK);
    ASSERT_EQ(unk->QueryInterface(IID_IVrtAudioEncoderProps, props.put_void()), S_OK);
    ASSERT_EQ(unk->QueryInterface(IID_IPropertyBag, bag.put_void()), S_OK);
    ComPtr<IUnknown> again;
    // Goes back to IUnknown from a different interface than the one first obtained; COM requires
    // the same pointer whichever interface is asked.
    ASSERT_EQ(settings->QueryInterface(IID_IUnknown, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), unk.get());
    DWORD bitrate = 0;
    EXPECT_EQ(settings->GetBitrate(&bitrate), S_OK);
    EXPECT_EQ(bitrate, 128000u);

    // The encoder names the page, and the page's class creates it.
    CAUUID cauuid = {};
    ASSERT_EQ(pages->GetPages(&cauuid), S_OK);
    ASSERT_EQ(cauuid.cElems, 1u);
    ASSERT_NE(cauuid.pElems, nullptr);
    EXPECT_TRUE(IsEqualCLSID(cauuid.pElems[0], CLSID_VrtMP3PropPage));
    ComPtr<IClassFactory> pf;
    ASSERT_EQ(m.DllGetClassObject(cauuid.pElems[0], IID_IClassFactory, pf.put_void()), S_OK);
    // The caller owns the array, and it is freed only after its CLSID has served to find the
    // page's factory.
    CoTaskMemFree(cauuid.pElems);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(pf->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
}

// Follows the reference counts by hand through raw pointers, because the order of the releases is
// part of what is tested. The same steps run for both classes, with the interface that belongs to
// each.
TEST_F(ServerTest, AggregationDelegatesToTheOuterObject) {
    for (const CLSID* clsid : {&CLSID_CVNTMP3Encoder, &CLSID_VrtMP3PropPage}) {
        const IID& itf = clsid == &CLSID_CVNTMP3Encoder ? IID_IMediaObject : IID_IPropertyPage;
        ComPtr<IClassFactory> f;
        ASSERT_EQ(m.DllGetClassObject(*clsid, IID_IClassFactory, f.put_void()), S_OK);
        FakeOuter outer;
        void* p = reinterpret_cast<void*>(1);
        // With an outer object, COM lets creation ask for IID_IUnknown alone, as the outer object
        // needs the inner one's private IUnknown to control its lifetime. Any other interface must
        // be refused, without a reference left on the outer object.
        EXPECT_EQ(f->CreateInstance(&outer, itf, &p), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(outer.refs, 1u);

        IUnknown* inner = nullptr;
        ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
        ASSERT_NE(inner, nullptr);
        EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
        EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);

        // The inner IUnknown is its own: asked for IID_IUnknown it answers
        // with itself and counts on itself.
        IUnknown* inner2 = nullptr;
        ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner2)), S_OK);
        EXPECT_EQ(inner2, inner);
        inner2->Release();
        EXPECT_EQ(outer.refs, 1u);

        // The class's interface delegates its IUnknown to the outer object.
        IUnknown* itfp = nullptr;
        ASSERT_EQ(inner->QueryInterface(itf, reinterpret_cast<void**>(&itfp)), S_OK);
        // The count on the outer object starts at 1. This query makes it 2, AddRef 3, Release 2,
        // the query for the controlling IUnknown 3, its release 2, and the last release of the
        // interface 1.
        EXPECT_EQ(outer.refs, 2u);
        itfp->AddRef();
        EXPECT_EQ(outer.refs, 3u);
        itfp->Release();
        EXPECT_EQ(outer.refs, 2u);
        IUnknown* controlling = nullptr;
        ASSERT_EQ(itfp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlling)), S_OK);
        EXPECT_EQ(controlling, static_cast<IUnknown*>(&outer));
        controlling->Release();
        // The fake outer answers nothing else, so neither does the delegate.
        void* q = nullptr;
        EXPECT_EQ(itfp->QueryInterface(IID_IClassFactory, &q), E_NOINTERFACE);
        itfp->Release();
        EXPECT_EQ(outer.refs, 1u);

        // The outer object's release of the inner IUnknown destroys it.
        f.Reset();
        EXPECT_EQ(inner->Release(), 0u);
        EXPECT_EQ(m.DllCanUnloadNow(), S_OK);
    }
}

// Adds a stand-alone page and encoder, not yet bound to each other, so that each test controls
// when SetObjects happens.
class PageTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ComPtr<IClassFactory> f;
        ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
        // Passing f again releases the page factory first, and the local f drops the encoder's
        // factory when SetUp returns.
        ASSERT_EQ(m.DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, f.put_void()), S_OK);
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, encoder.put_void()), S_OK);
    }
    // Both must be released before the base check, which would otherwise find them alive: the
    // members' destructors run only after TearDown.
    void TearDown() override {
        page.Reset();
        encoder.Reset();
        ServerTest::TearDown();
    }
    ComPtr<IPropertyPage> page;
    ComPtr<IUnknown> encoder;
};

TEST_F(PageTest, PageInfo) {
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    // Starts zeroed, so the size and strings checked below must come from the page.
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Encoder Properties");
    ASSERT_NE(info.pszDocString, nullptr);
    EXPECT_STREQ(info.pszDocString, L"property page for MP3 Encoder");
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // 242 x 123 dialog units of an 8-point font: a few hundred pixels wide,
    // about half as high.
    EXPECT_GT(info.size.cx, 242);
    EXPECT_GT(info.size.cy, 123);
    EXPECT_GT(info.size.cx, info.size.cy);
    // The strings are allocated for the caller, who frees them with the COM task allocator.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
}

TEST_F(PageTest, SiteAndObjectBinding) {
    FakeSite site;
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(site.refs, 2);
    // A second site is refused until the first is cleared, and the refused call must take no
    // reference: the count stays at 2 and falls to 1 once null is set. Setting null again is
    // allowed.
    EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED);
    EXPECT_EQ(site.refs, 2);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.refs, 1);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    // Needed before the test ends: the site lives on the stack, while the page is released later,
    // in TearDown.
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);

    // SetObjects: one object with IVrtMP3Encoder, once.
    IUnknown* objs[2] = {encoder.get(), encoder.get()};
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(2, objs), E_UNEXPECTED);
    FakeOuter not_an_encoder;
    IUnknown* wrong[1] = {&not_an_encoder};
    // A failed binding must leave no reference and must not use up the single binding, so the real
    // encoder is still accepted next.
    EXPECT_EQ(page->SetObjects(1, wrong), E_NOINTERFACE);
    EXPECT_EQ(not_an_encoder.refs, 1u);
    EXPECT_EQ(page->SetObjects(1, objs), S_OK);
    EXPECT_EQ(page->SetObjects(1, objs), E_FAIL);
    // The frame's closing SetObjects(0) leaves the object with the page.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    // The same object gave E_NOINTERFACE before; E_FAIL now shows that the page is still bound and
    // refuses before it looks at the new object.
    EXPECT_EQ(page->SetObjects(1, wrong), E_FAIL);
}

// Without a window, Show and Move are refused, yet Deactivate succeeds, so a caller may clean up
// without knowing whether the page was activated.
TEST_F(PageTest, WindowMethodsBeforeActivation) {
    RECT r = {0, 0, 100, 100};
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Move(&r), E_UNEXPECTED);
    EXPECT_EQ(page->Activate(nullptr, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Help(L"C:\\"), E_OUTOFMEMORY);
    MSG msg = {};
    msg.message = WM_PAINT;
    // S_FALSE tells the frame that the page did not use the message, so the frame handles it
    // itself.
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_FALSE);
    msg.message = WM_KEYDOWN;
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_FALSE);  // no dialog to use it
}

}  // namespace

namespace {

// Registration runs in the system default locale and gives the thread its
// own locale back; registering and unregistering in process both succeed.
TEST_F(ServerTest, RegistrationKeepsTheThreadLocale) {
    // The locale belongs to the thread, which later tests share, so the old value is kept and put
    // back at the end.
    const LCID before = GetThreadLocale();
    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(german));
    EXPECT_EQ(m.DllRegisterServer(), S_OK);
    // Checked after each call separately, since registering and unregistering must each restore
    // the locale by themselves.
    EXPECT_EQ(GetThreadLocale(), german);
    EXPECT_EQ(m.DllUnregisterServer(), S_OK);
    EXPECT_EQ(GetThreadLocale(), german);
    // Unregistering what is not registered is not an error.
    EXPECT_EQ(m.DllUnregisterServer(), S_OK);
    SetThreadLocale(before);
}

}  // namespace

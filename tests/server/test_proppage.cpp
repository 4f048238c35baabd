// The property page as a user sees it: activated in a window (on a virtual
// display), driven with window messages (radio buttons, typed text) and
// applied; the message box it shows for a bitrate out of range is found,
// read and closed from a second thread.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "page_fakes.h"
#include "server_module.h"

namespace {

const int IDC_CBR = 201, IDC_VBR = 202, IDC_VBR_BITRATE = 203, IDC_CBR_BITRATE = 205, IDC_QUALITY = 206,
          IDC_VBR_QUALITY = 207;

// Handles what is queued for the calling thread and returns once the queue is empty; it does not
// wait for messages still to come. Tests call it so that posted work is done before they look at
// the windows.
void Pump() {
    MSG msg;
    // PM_REMOVE takes the message off the queue; without it the same message would be found
    // forever. The null window admits messages for every window of this thread.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Longer texts are cut to 255 characters. The zeroed buffer makes a missing window or a failed
// call read as an empty text, which MessageBoxText relies on for its fallback.
std::wstring Text(HWND w) {
    wchar_t buf[256] = {};
    GetWindowTextW(w, buf, 256);
    return buf;
}

// Lower case because the system reports a class in the spelling it was registered with, such as
// "Static", while the tests compare with "static" and "edit".
std::wstring ClassOf(HWND w) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    CharLowerW(buf);
    return buf;
}

// Filled in by the watcher thread and read by the test only after that thread is joined, so it
// needs no lock. Nothing sets seen back to false: use a new object for each Apply.
struct MessageBoxSeen {
    bool seen = false;
    std::wstring text;
    HWND owner = nullptr;
};

// The text of a message box: its static control with text.
std::wstring MessageBoxText(HWND box) {
    // 0xFFFF is the id -1 cut to 16 bits, the usual id of a static control that is never
    // addressed.
    std::wstring text = Text(GetDlgItem(box, 0xFFFF));
    // If that id has no text, the children are walked until the first static control that has
    // some; a static without text, such as an icon, is passed over.
    for (HWND c = GetWindow(box, GW_CHILD); text.empty() && c; c = GetWindow(c, GW_HWNDNEXT))
        if (ClassOf(c) == L"static") text = Text(c);
    return text;
}

class PageFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // OleInitialize puts the test thread in a single-threaded apartment, which suits an object
        // that owns windows and depends on this thread's message loop.
        OleInitialize(nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        // A window class takes a system colour in place of a brush as its index plus one, so that
        // index 0 is not mistaken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"PageTestHost";
        RegisterClassW(&wc);
    }
    static void TearDownTestSuite() { OleUninitialize(); }

    // A failed assertion here skips the test body but still runs TearDown, which is why TearDown
    // checks page and host before using them.
    void SetUp() override {
        ServerModule& m = ServerModule::Get();
        ASSERT_NE(m.module, nullptr);
        ComPtr<IClassFactory> f;
        ASSERT_EQ(m.DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
        // The host must be visible: IsWindowVisible is true for the page's dialog only if its
        // parents are visible too, and WindowPlumbing tests that.
        host = CreateWindowExW(0, L"PageTestHost", L"page host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 640, 420,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(page->SetPageSite(&site), S_OK);
    }
    void TearDown() override {
        // The page is deactivated while the host still exists, because destroying the host would
        // destroy the child dialog behind the page's back. The result is ignored, as some tests
        // have deactivated the page already.
        if (page.get()) {
            page->Deactivate();
            page->SetPageSite(nullptr);
        }
        page.Reset();
        encoder.Reset();
        if (host) DestroyWindow(host);
        // Clears what the closing windows left in the queue, so that the next test starts with an
        // empty one.
        Pump();
    }

    // The real encoder object of the library.
    void UseRealEncoder() {
        ComPtr<IClassFactory> f;
        ASSERT_EQ(ServerModule::Get().DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, f.put_void()), S_OK);
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IVrtMP3Encoder, encoder.put_void()), S_OK);
        // The fixture keeps its own reference in encoder, so Bitrate and EncodingType can ask the
        // very object the page writes to.
        IUnknown* objs[1] = {encoder.get()};
        ASSERT_EQ(page->SetObjects(1, objs), S_OK);
    }
    // Call it before Activate when the test depends on the encoder at opening: the read-only query
    // is already among the fake's calls when Activate returns.
    void UseFake(FakeEncoder* fake) {
        IUnknown* objs[1] = {fake};
        ASSERT_EQ(page->SetObjects(1, objs), S_OK);
    }

    // Its assertions leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise the test would go on with a null or outdated dlg.
    void Activate() {
        RECT r = {10, 10, 10 + 400, 10 + 260};
        ASSERT_EQ(page->Activate(host, &r, TRUE), S_OK);
        ASSERT_EQ(page->Show(SW_SHOW), S_OK);
        Pump();
        // #32770 is the system's class for dialog windows. The handle is looked up again at each
        // activation, because Deactivate destroys the old window.
        dlg = FindWindowExW(host, nullptr, L"#32770", nullptr);
        ASSERT_NE(dlg, nullptr);
    }
    HWND Item(int id) const { return GetDlgItem(dlg, id); }

    void Click(int id) {
        SendMessageW(Item(id), BM_CLICK, 0, 0);
        Pump();
    }
    // Picks item `index` of a drop-down list as the user does: the list's
    // selection changes and the dialog hears CBN_SELCHANGE.
    void Choose(int id, int index) {
        SendMessageW(Item(id), CB_SETCURSEL, index, 0);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
        Pump();
    }
    LRESULT Chosen(int id) { return SendMessageW(Item(id), CB_GETCURSEL, 0, 0); }
    // The object's algorithm level, VBR method and VBR quality target.
    std::vector<DWORD> Quality() {
        ComPtr<IVrtMP3EncoderQuality> q;
        EXPECT_EQ(encoder->QueryInterface(IID_IVrtMP3EncoderQuality, q.put_void()), S_OK);
        DWORD level = 99, method = 99, vbr = 99;
        EXPECT_EQ(q->GetQuality(&level), S_OK);
        EXPECT_EQ(q->GetVbrMethod(&method), S_OK);
        EXPECT_EQ(q->GetVbrQuality(&vbr), S_OK);
        return {level, method, vbr};
    }
    // Replaces the text of an edit box as typing would: select all, then
    // one WM_CHAR per character (a backspace for an empty text).
    void Type(int id, const wchar_t* text) {
        HWND e = Item(id);
        SetFocus(e);
        SendMessageW(e, EM_SETSEL, 0, -1);
        if (!*text) SendMessageW(e, WM_CHAR, VK_BACK, 1);
        for (const wchar_t* p = text; *p; ++p) SendMessageW(e, WM_CHAR, *p, 1);
        Pump();
    }

    // Apply, with a second thread that finds the page's message box by its
    // caption, reads it and presses OK.
    HRESULT ApplyWatching(MessageBoxSeen* seen) {
        // The only signal between the two threads: the test thread sets it once and the watcher
        // polls it.
        std::atomic<bool> done{false};
        // The lambda refers to locals of this function, so the thread must be joined before the
        // function returns.
        std::thread watcher([&] {
            while (!done.load()) {
                HWND box = FindWindowW(nullptr, L"Out of Range");
                if (box) {
                    seen->seen = true;
                    // The box belongs to the test thread, which is inside Apply. Reading its text
                    // sends a message across, and the box's own modal loop answers it.
                    seen->text = MessageBoxText(box);
                    seen->owner = GetWindow(box, GW_OWNER);
                    // Posted rather than sent, so the watcher does not wait for the box to finish.
                    // The message is the one a click on OK would produce.
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                    // Waits up to 400 times 5 ms, two seconds, for the box to go, so that one box
                    // is not read and answered again while it closes. If it is still there, the
                    // outer loop tries once more.
                    for (int i = 0; i < 400 && IsWindow(box) && !done.load(); ++i) Sleep(5);
                }
                Sleep(5);
            }
        });
        HRESULT hr = page->Apply();
        // Set only after Apply has returned. A modal box keeps Apply from returning, so the
        // watcher is still polling for as long as a box is open.
        done = true;
        // The join also makes the watcher's writes to seen visible to this thread.
        watcher.join();
        Pump();
        return hr;
    }

    // Watches all the same, so that an unexpected box is closed and reported as a failure instead
    // of hanging the run.
    HRESULT ApplyExpectingNoBox() {
        MessageBoxSeen seen;
        HRESULT hr = ApplyWatching(&seen);
        EXPECT_FALSE(seen.seen) << "unexpected message box: " << std::string(seen.text.begin(), seen.text.end());
        return hr;
    }

    // Needs UseRealEncoder first, since it asks the fixture's encoder. It reads the setting
    // through the property bag: 0 after CBR was applied, 1 after VBR.
    BYTE EncodingType() {
        ComPtr<IPropertyBag> bag;
        EXPECT_EQ(encoder->QueryInterface(IID_IPropertyBag, bag.put_void()), S_OK);
        VARIANT v;
        VariantInit(&v);
        // The caller of IPropertyBag::Read states the type it wants in vt. A byte owns no memory,
        // so the variant needs no clearing.
        v.vt = VT_UI1;
        EXPECT_EQ(bag->Read(L"SetEncodingType", &v, nullptr), S_OK);
        return v.bVal;
    }
    // The answer is in bit/s while the page's boxes hold kbit/s: 128 in the box comes back as
    // 128000.
    DWORD Bitrate() {
        DWORD b = 0;
        EXPECT_EQ(encoder->GetBitrate(&b), S_OK);
        return b;
    }

    // Declared before the page: the page may hold them until TearDown.
    FakeSite site;
    FakeEncoder fake{0};
    FakeEncoder fake_read_only{1};
    ComPtr<IPropertyPage> page;
    ComPtr<IVrtMP3Encoder> encoder;
    HWND host = nullptr;
    HWND dlg = nullptr;
};

// The dialog resource: every control with its class, text, style and
// rectangle, in tab order; the page's own style and font.
TEST_F(PageFixture, DialogLayout) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());

    struct Expected {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        DWORD style;
        RECT rect;  // x, y, x + width, y + height in dialog units
    };
    const DWORD base = WS_CHILD | WS_VISIBLE;
    const Expected controls[] = {
        {-1, L"static", L"BitRate", SS_CENTER | WS_GROUP, {108, 14, 108 + 26, 14 + 8}},
        {-1, L"static", L"Kbps", SS_LEFT | WS_GROUP, {208, 12, 208 + 17, 12 + 8}},
        {IDC_CBR, L"button", L"CBR", BS_AUTORADIOBUTTON | WS_TABSTOP, {18, 9, 18 + 80, 9 + 17}},
        {IDC_VBR, L"button", L"VBR", BS_AUTORADIOBUTTON | BS_NOTIFY, {18, 47, 18 + 88, 47 + 19}},
        {IDC_VBR_BITRATE, L"edit", L"128", ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP | WS_DISABLED,
         {141, 53, 141 + 62, 53 + 14}},
        {-1, L"static", L"BitRate", SS_LEFT | WS_GROUP, {110, 55, 110 + 31, 55 + 11}},
        {-1, L"static", L"Kbps", SS_LEFT | WS_GROUP, {208, 56, 208 + 18, 56 + 11}},
        {IDC_CBR_BITRATE, L"edit", L"128", ES_AUTOHSCROLL | WS_TABSTOP, {140, 11, 140 + 62, 11 + 14}},
        {-1, L"static", L"Encoder", SS_LEFT | WS_GROUP, {18, 82, 18 + 40, 82 + 8}},
        // Disabled: the fake object has no quality interface.  A drop-down
        // list is as high as its selection field, whatever the template says,
        // and its WS_VSCROLL goes to the list.
        {IDC_QUALITY, L"combobox", L"Reference encoder", CBS_DROPDOWNLIST | WS_TABSTOP | WS_DISABLED,
         {64, 80, 64 + 160, 0}},
        {-1, L"static", L"VBR quality", SS_LEFT | WS_GROUP, {18, 100, 18 + 40, 100 + 8}},
        {IDC_VBR_QUALITY, L"combobox", L"V4 (default)", CBS_DROPDOWNLIST | WS_TABSTOP | WS_DISABLED,
         {64, 98, 64 + 160, 0}},
    };
    HWND c = GetWindow(dlg, GW_CHILD);
    for (const Expected& e : controls) {
        ASSERT_NE(c, nullptr) << "fewer controls than expected";
        SCOPED_TRACE(testing::Message() << "control " << (&e - controls) + 1);
        EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(c)), static_cast<WORD>(e.id));
        EXPECT_EQ(ClassOf(c), e.cls);
        EXPECT_EQ(Text(c), e.text);
        // Edit boxes in a dialog get their border as a client edge.
        const DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
        const DWORD exstyle = static_cast<DWORD>(GetWindowLongW(c, GWL_EXSTYLE));
        DWORD expected = base | e.style;
        if (e.cls == std::wstring(L"edit")) {
            EXPECT_TRUE((style & WS_BORDER) || (exstyle & WS_EX_CLIENTEDGE)) << "edit box without a border";
            EXPECT_EQ(style & ~WS_BORDER & 0xFFFF0FFF, expected & 0xFFFF0FFF) << std::hex << style;
            EXPECT_EQ(style & ES_NUMBER, expected & ES_NUMBER);
        } else {
            EXPECT_EQ(style, expected) << std::hex << style;
        }
        // Position and size are converted from dialog units separately.
        RECT pos = {e.rect.left, e.rect.top, 0, 0};
        RECT size = {0, 0, e.rect.right - e.rect.left, e.rect.bottom - e.rect.top};
        MapDialogRect(dlg, &pos);
        MapDialogRect(dlg, &size);
        RECT got;
        GetWindowRect(c, &got);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, pos.left);
        EXPECT_EQ(got.top, pos.top);
        EXPECT_EQ(got.right - got.left, size.right);
        if (e.rect.bottom) {
            EXPECT_EQ(got.bottom - got.top, size.bottom);
        }
        c = GetWindow(c, GW_HWNDNEXT);
    }
    EXPECT_EQ(c, nullptr) << "more controls than expected";

    const DWORD style = static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE));
    // The dialog manager adds DS_3DLOOK to every dialog.
    EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS | DS_3DLOOK), static_cast<DWORD>(WS_CHILD | DS_SETFONT))
        << std::hex << style;
    EXPECT_TRUE(GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf = {};
    GetObjectW(font, sizeof(lf), &lf);
    EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");

    // The size the page reports is the dialog's 242 x 123 units in pixels.
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    RECT units = {0, 0, 242, 123};
    MapDialogRect(dlg, &units);
    EXPECT_EQ(info.size.cx, units.right);
    EXPECT_EQ(info.size.cy, units.bottom);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
}

TEST_F(PageFixture, OpensAtCbr128AndAppliesItAtOnce) {
    UseRealEncoder();
    // The encoder is first given settings unlike the page's defaults. A page that took over the
    // encoder's state would open with 192 and VBR and fail the checks below.
    ASSERT_EQ(encoder->SetBitrate(192), S_OK);
    ASSERT_EQ(encoder->SetEncodingType(1), S_OK);
    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_EQ(Text(Item(IDC_CBR_BITRATE)), L"128");
    EXPECT_EQ(Text(Item(IDC_VBR_BITRATE)), L"128");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CBR), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_VBR), BST_UNCHECKED);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_CBR_BITRATE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VBR_BITRATE)));
    // Filling the boxes made the page dirty, and the site heard of it once.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(site.status, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});

    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Bitrate(), 128000u);
    EXPECT_EQ(EncodingType(), 0);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(site.status.size(), 1u);  // a clean page is not reported
}

// The two boxes keep separate numbers: 256 stays in the lower one while the return to CBR applies
// the 128 of the upper one.
TEST_F(PageFixture, VbrWithTypedBitrate) {
    UseRealEncoder();
    ASSERT_NO_FATAL_FAILURE(Activate());
    Click(IDC_VBR);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_VBR), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CBR), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_CBR_BITRATE)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_VBR_BITRATE)));
    Type(IDC_VBR_BITRATE, L"256");
    EXPECT_EQ(Text(Item(IDC_VBR_BITRATE)), L"256");
    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Bitrate(), 256000u);
    EXPECT_EQ(EncodingType(), 1);
    // Back to CBR: the upper box (still 128) is applied.
    Click(IDC_CBR);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_CBR_BITRATE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VBR_BITRATE)));
    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Bitrate(), 128000u);
    EXPECT_EQ(EncodingType(), 0);
}

// Only 33 to 383 kbit/s pass; anything else (including 32 and 384, text that
// is not a number and an empty box) shows the message box and sends nothing.
TEST_F(PageFixture, BitrateRangeAndMessageBox) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    struct Case {
        int mode;
        const wchar_t* text;
        bool accepted;
        DWORD kbps;
    };
    // The cases share one page, so each starts from the text and dirty state the one before left.
    // Type replaces the whole text, which keeps the results independent of the order.
    const Case cases[] = {
        {IDC_CBR, L"32", false, 0},   {IDC_CBR, L"384", false, 0}, {IDC_CBR, L"33", true, 33},
        {IDC_CBR, L"383", true, 383}, {IDC_CBR, L"abc", false, 0}, {IDC_CBR, L"", false, 0},
        {IDC_CBR, L"12x", false, 0},  {IDC_VBR, L"32", false, 0},  {IDC_VBR, L"384", false, 0},
        {IDC_VBR, L"33", true, 33},   {IDC_VBR, L"383", true, 383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mode == IDC_CBR ? "CBR " : "VBR ")
                                        << std::string(c.text, c.text + wcslen(c.text)));
        Click(c.mode);
        const int box = c.mode == IDC_CBR ? IDC_CBR_BITRATE : IDC_VBR_BITRATE;
        // Typing comes after the click because only typing makes the page dirty; after an accepted
        // case it is clean, and a mode click would leave it so.
        Type(box, c.text);
        EXPECT_EQ(page->IsPageDirty(), S_OK);
        // Drops the calls made at activation and by earlier cases, so that only those of this
        // Apply are compared.
        fake.calls.clear();
        MessageBoxSeen seen;
        const HRESULT hr = ApplyWatching(&seen);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_FALSE(seen.seen);
            // The order counts: first the bitrate in kbit/s, then the type. An extra call of any
            // kind also fails the comparison.
            const std::vector<FakeEncoder::Call> want = {{'b', c.kbps}, {'t', c.mode == IDC_CBR ? 0u : 1u}};
            EXPECT_EQ(fake.calls, want);
            EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        } else {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_TRUE(seen.seen) << "no message box";
            EXPECT_EQ(seen.text, L"Enter BITRATE between the range 32 and 384");
            // The owner is the top-level host, not the child dialog, so the whole host is blocked
            // while the box is open.
            EXPECT_EQ(seen.owner, host);
            EXPECT_TRUE(fake.calls.empty());
            EXPECT_EQ(page->IsPageDirty(), S_OK);  // unchanged
        }
    }
}

TEST_F(PageFixture, VbrBoxTakesDigitsOnly) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    Click(IDC_VBR);
    // The box's ES_NUMBER style refuses the a and the x, and 2, 5 and 6 remain.
    Type(IDC_VBR_BITRATE, L"2a5x6");
    EXPECT_EQ(Text(Item(IDC_VBR_BITRATE)), L"256");
    // In VBR mode this box is disabled. That blocks the mouse and keyboard but not messages sent
    // to it directly, so the text still changes.
    Type(IDC_CBR_BITRATE, L"1b");  // the CBR box takes any text
    EXPECT_EQ(Text(Item(IDC_CBR_BITRATE)), L"1b");
}

TEST_F(PageFixture, DirtyFlagFollowsTypingNotModeChoice) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    // Activation leaves the page dirty; this Apply cleans it, so that later changes of the flag
    // can be seen. The one status report so far comes from the activation.
    ASSERT_EQ(ApplyExpectingNoBox(), S_OK);
    ASSERT_EQ(page->IsPageDirty(), S_FALSE);
    Click(IDC_VBR);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    Click(IDC_CBR);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(site.status.size(), 1u);
    Type(IDC_CBR_BITRATE, L"160");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // A report is made only on the step from clean to dirty: once at activation and once for 160.
    EXPECT_EQ(site.status, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, PROPPAGESTATUS_DIRTY}));
    Type(IDC_CBR_BITRATE, L"192");  // already dirty: the site is not told again
    EXPECT_EQ(site.status.size(), 2u);
    ASSERT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    Click(IDC_VBR);
    Type(IDC_VBR_BITRATE, L"200");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // The Apply before made the page clean again, so typing 200 gives the third report.
    EXPECT_EQ(site.status.size(), 3u);
    // The page never reads the encoder's settings.
    for (const FakeEncoder::Call& call : fake.calls) EXPECT_NE(call.method, 'g');
}

TEST_F(PageFixture, ReadOnlyEncoderDisablesTheInputs) {
    UseFake(&fake_read_only);
    ASSERT_NO_FATAL_FAILURE(Activate());
    ASSERT_FALSE(fake_read_only.calls.empty());
    EXPECT_EQ(fake_read_only.calls[0], (FakeEncoder::Call{'r', 0}));  // the flag is preset to 0
    for (int id : {IDC_CBR_BITRATE, IDC_VBR, IDC_VBR_BITRATE, IDC_CBR, IDC_QUALITY, IDC_VBR_QUALITY})
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;

    // A writable encoder leaves them as the resource made them.
    page->Deactivate();
    page.Reset();
    ComPtr<IClassFactory> f;
    ASSERT_EQ(ServerModule::Get().DllGetClassObject(CLSID_VrtMP3PropPage, IID_IClassFactory, f.put_void()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_CBR_BITRATE)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_CBR)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_VBR)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VBR_BITRATE)));
}

// The quality lists: the encoder list opens at the object's level, the VBR
// list serves variable bitrate at a perceptual level only; choices are
// sent by Apply, never by a page closed without it.
TEST_F(PageFixture, QualityChoices) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(ServerModule::Get().DllGetClassObject(CLSID_CVNTMP3Encoder, IID_IClassFactory, f.put_void()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IVrtMP3Encoder, encoder.put_void()), S_OK);
    {
        ComPtr<IVrtMP3EncoderQuality> q;
        ASSERT_EQ(encoder->QueryInterface(IID_IVrtMP3EncoderQuality, q.put_void()), S_OK);
        ASSERT_EQ(q->SetQuality(5), S_OK);
    }
    IUnknown* objs[1] = {encoder.get()};
    ASSERT_EQ(page->SetObjects(1, objs), S_OK);
    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_EQ(SendMessageW(Item(IDC_QUALITY), CB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(SendMessageW(Item(IDC_VBR_QUALITY), CB_GETCOUNT, 0, 0), 11);
    EXPECT_EQ(Text(Item(IDC_QUALITY)), L"Perceptual 5 (fast)");
    EXPECT_EQ(Chosen(IDC_VBR_QUALITY), 4);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_QUALITY)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VBR_QUALITY))) << "CBR";

    Choose(IDC_QUALITY, 4);  // Perceptual 3
    EXPECT_EQ(Text(Item(IDC_QUALITY)), L"Perceptual 3 (standard)");
    Click(IDC_VBR);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_VBR_QUALITY)));
    Choose(IDC_VBR_QUALITY, 2);
    EXPECT_EQ(Quality(), (std::vector<DWORD>{5, VRT_VBR_QUALITY, 4})) << "nothing sent before Apply";
    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Quality(), (std::vector<DWORD>{3, VRT_VBR_QUALITY, 2}));
    EXPECT_EQ(EncodingType(), 1);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // A choice makes the page dirty; the average bitrate is the VBR box's.
    Choose(IDC_VBR_QUALITY, 10);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    Type(IDC_VBR_BITRATE, L"160");
    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Quality(), (std::vector<DWORD>{3, VRT_VBR_AVERAGE, 2}));
    EXPECT_EQ(Bitrate(), 160000u);

    // The reference encoder has no use for the VBR list.
    Choose(IDC_QUALITY, 0);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_VBR_QUALITY)));
    EXPECT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(Quality(), (std::vector<DWORD>{9, VRT_VBR_AVERAGE, 2}));

    // Closed without Apply: nothing sent; the page opens again at what was
    // applied.
    Choose(IDC_QUALITY, 1);
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(Quality(), (std::vector<DWORD>{9, VRT_VBR_AVERAGE, 2}));
    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_EQ(Text(Item(IDC_QUALITY)), L"Reference encoder");
    EXPECT_EQ(Chosen(IDC_VBR_QUALITY), 10);
}

// The dialog starts again at every activation, showing the mode the page
// will apply.
TEST_F(PageFixture, ReactivationShowsTheRememberedMode) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    Click(IDC_VBR);
    Type(IDC_VBR_BITRATE, L"200");
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dlg));
    // Show needs the dialog window, which Deactivate has destroyed.
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    ASSERT_NO_FATAL_FAILURE(Activate());
    // The typed 200 is lost with the old dialog; only the mode is remembered. The Apply below
    // therefore sends 128 together with type 1.
    EXPECT_EQ(Text(Item(IDC_VBR_BITRATE)), L"128");
    EXPECT_EQ(Text(Item(IDC_CBR_BITRATE)), L"128");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_VBR), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CBR), BST_UNCHECKED);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_VBR_BITRATE)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_CBR_BITRATE)));
    fake.calls.clear();
    ASSERT_EQ(ApplyExpectingNoBox(), S_OK);
    EXPECT_EQ(fake.calls, (std::vector<FakeEncoder::Call>{{'b', 128}, {'t', 1}}));
}

TEST_F(PageFixture, ApplyWithoutObject) {
    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_EQ(ApplyExpectingNoBox(), E_UNEXPECTED);  // 128 is valid; then no object
    // A failed Apply must not mark the settings as applied.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // 999 fails the range check, so S_FALSE here instead of E_UNEXPECTED shows that the number is
    // looked at before the object.
    Type(IDC_CBR_BITRATE, L"999");
    MessageBoxSeen seen;
    EXPECT_EQ(ApplyWatching(&seen), S_FALSE);  // validation comes first
    EXPECT_TRUE(seen.seen);
}

TEST_F(PageFixture, WindowPlumbing) {
    UseFake(&fake);
    ASSERT_NO_FATAL_FAILURE(Activate());
    // A second activation replaces the window.
    RECT r = {0, 0, 300, 200};
    // Calls the page directly, with no Deactivate between. From here the fixture's dlg is outdated
    // until it is looked up again below.
    ASSERT_EQ(page->Activate(host, &r, TRUE), S_OK);
    int pages = 0;
    // Each search continues after the window found last, so all dialogs directly under the host
    // are counted.
    for (HWND w = FindWindowExW(host, nullptr, L"#32770", nullptr); w; w = FindWindowExW(host, w, L"#32770", nullptr))
        ++pages;
    EXPECT_EQ(pages, 1);
    dlg = FindWindowExW(host, nullptr, L"#32770", nullptr);

    // Tested while the dialog exists, so the null pointer is the only reason to fail.
    EXPECT_EQ(page->Move(nullptr), E_POINTER);
    RECT moved = {30, 40, 30 + 350, 40 + 210};
    ASSERT_EQ(page->Move(&moved), S_OK);
    RECT got;
    GetWindowRect(dlg, &got);
    // Move takes coordinates of the parent's client area, so the screen rectangle is converted to
    // the host before comparing.
    MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, 30);
    EXPECT_EQ(got.top, 40);
    EXPECT_EQ(got.right - got.left, 350);
    EXPECT_EQ(got.bottom - got.top, 210);
    ASSERT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dlg));
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(dlg));

    // Keyboard messages go to the dialog's navigation; others are refused.
    SetFocus(Item(IDC_CBR_BITRATE));
    MSG msg = {Item(IDC_CBR_BITRATE), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_OK);
    // The same message is reused with only its number changed, so the refusal depends on the kind
    // of message and not on the window.
    msg.message = WM_PAINT;
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_FALSE);
    msg.message = WM_TIMER;
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_FALSE);

    // The page keeps WS_EX_CONTROLPARENT.
    SetWindowLongW(dlg, GWL_EXSTYLE, 0);
    // No messages are pumped in between, so the bit must be back by the time SetWindowLongW
    // returns.
    EXPECT_TRUE(GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);

    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dlg));
    // The rectangle is the one accepted above; the call fails only because the window is gone.
    EXPECT_EQ(page->Move(&moved), E_UNEXPECTED);
}

}  // namespace

// Shows the encoder's property page in the platform's property frame
// (OleCreatePropertyFrame), for scripts/screenshot-proppage.sh.
//   proppage_frame.exe FOLDER
// Writes FOLDER\ready once the frame is on screen, closes the frame when
// FOLDER\done appears (or after 60 seconds) and exits 0 if the frame ran.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <stdio.h>

#include <string>

#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "server_module.h"

namespace {

// Two threads share the work: the main thread registers the encoder and page classes, creates the
// encoder and blocks in the modal property frame, while the watcher finds that window from outside
// and talks to the calling script through files. The folder name is the state they share, and it
// is set before the watcher starts, so it needs no lock. The exit code joins both results: the
// frame call must succeed and the watcher must have seen the window.
std::wstring g_folder;
const wchar_t kCaption[] = L"MP3 Encoder";

// Returning FALSE stops the enumeration at the first match; the window travels back through out,
// which stays null when nothing matches.
BOOL CALLBACK FindFrame(HWND w, LPARAM out) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
    wchar_t title[128] = {};
    GetWindowTextW(w, title, 128);
    if (wcsstr(title, kCaption)) {
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI Watcher(void*) {
    HWND frame = nullptr;
    // Up to 600 tries 50 ms apart give the frame about 30 seconds to appear.
    for (int i = 0; i < 600 && !frame; ++i) {
        EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&frame));
        if (!frame) Sleep(50);
    }
    if (!frame) return 1;
    Sleep(500);  // let it paint
    HANDLE f = CreateFileW((g_folder + L"\\ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    for (int i = 0; i < 1200; ++i) {
        if (GetFileAttributesW((g_folder + L"\\done").c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    // Posted, not sent: the frame's own thread handles it as a press of Cancel, which ends the
    // modal loop.
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: proppage_frame FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    OleInitialize(nullptr);
    ServerModule& m = ServerModule::Get();
    if (!m.module) {
        fprintf(stderr, "proppage_frame: VntMP3EncDMO.dll did not load\n");
        return 1;
    }
    DWORD c1 = 0, c2 = 0;
    // The frame creates the page itself from its CLSID, so both classes must be registered, not
    // just the encoder.
    if (FAILED(m.RegisterClassInProcess(CLSID_CVNTMP3Encoder, &c1)) ||
        FAILED(m.RegisterClassInProcess(CLSID_VrtMP3PropPage, &c2))) {
        fprintf(stderr, "proppage_frame: cannot make the classes available\n");
        return 1;
    }
    IUnknown* encoder = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_CVNTMP3Encoder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&encoder));
    if (FAILED(hr)) {
        fprintf(stderr, "proppage_frame: cannot create the encoder (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    CAUUID pages = {};
    ISpecifyPropertyPages* spp = nullptr;
    hr = encoder->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&spp));
    if (SUCCEEDED(hr)) hr = spp->GetPages(&pages);
    if (FAILED(hr)) {
        fprintf(stderr, "proppage_frame: the encoder names no page (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    // Must start before the next call, which does not return until the frame closes.
    HANDLE watcher = CreateThread(nullptr, 0, Watcher, nullptr, 0, nullptr);
    hr = OleCreatePropertyFrame(nullptr, 40, 40, kCaption, 1, &encoder, pages.cElems, pages.pElems,
                                LOCALE_USER_DEFAULT, 0, nullptr);
    // Starts as failure, so an unread exit code counts as one.
    DWORD watch_rc = 1;
    WaitForSingleObject(watcher, INFINITE);
    GetExitCodeThread(watcher, &watch_rc);
    CloseHandle(watcher);
    // GetPages allocated the array for its caller to free.
    CoTaskMemFree(pages.pElems);
    spp->Release();
    encoder->Release();
    CoRevokeClassObject(c1);
    CoRevokeClassObject(c2);
    OleUninitialize();
    if (FAILED(hr) || watch_rc != 0) {
        fprintf(stderr, "proppage_frame: the property frame did not show (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}

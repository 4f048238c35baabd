// The property page of the encoder object (CVrtMP3PropPage) and the two thin
// templates it is built on:
//
//   CVrtDialogImpl<T>        a modeless child dialog from resource T::IDD whose
//                            messages go to T::ProcessDialogMessage;
//   CVrtPropertyPageImpl<T>  the IPropertyPage plumbing: page site, activation,
//                            sizing, showing, moving, keyboard routing and the
//                            dirty flag.  T supplies SetObjects and Apply and
//                            the resource ids of its title, documentation
//                            string and help file (0: none).
#ifndef MP3ENCDMO_PROPPAGE_H
#define MP3ENCDMO_PROPPAGE_H

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "comsupport.h"
#include "mp3encdmo.h"
#include "mp3encoder.h"
#include "resource.h"

// The module's instance handle (resources live there).
HINSTANCE vrt_module_instance();

// Loads string `id` of the module into a CoTaskMemAlloc'ed copy.  Null when
// the string does not exist or memory is short.
LPOLESTR vrt_load_string_task_mem(UINT id);

// Size in pixels of dialog template `idd` of the module, from its size in
// dialog units and the average character size of its font.  False when the
// template does not exist.
bool vrt_dialog_size(UINT idd, SIZE* size);

template <class T>
class CVrtDialogImpl {
public:
    HWND m_hWnd = nullptr;

    HWND Create(HWND parent) {
        return CreateDialogParamW(vrt_module_instance(), MAKEINTRESOURCEW(T::IDD), parent, &StartDialogProc,
                                  reinterpret_cast<LPARAM>(static_cast<T*>(this)));
    }
    void DestroyWindow() {
        if (m_hWnd) ::DestroyWindow(m_hWnd);  // WM_NCDESTROY clears m_hWnd
    }

protected:
    ~CVrtDialogImpl() = default;

private:
    static INT_PTR CALLBACK StartDialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        T* self;
        if (msg == WM_INITDIALOG) {
            self = reinterpret_cast<T*>(lp);
            SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_hWnd = hwnd;
        } else {
            self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        }
        if (!self) return FALSE;  // messages before WM_INITDIALOG
        LRESULT result = 0;
        BOOL handled = FALSE;
        if (msg == WM_STYLECHANGING && wp == static_cast<WPARAM>(GWL_EXSTYLE)) {
            // A page keeps WS_EX_CONTROLPARENT so that the frame's dialog
            // navigation reaches its controls.
            reinterpret_cast<STYLESTRUCT*>(lp)->styleNew |= WS_EX_CONTROLPARENT;
            handled = TRUE;
        } else {
            handled = self->ProcessDialogMessage(msg, wp, lp, &result);
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            self->m_hWnd = nullptr;
        }
        if (!handled) return FALSE;
        if (msg == WM_INITDIALOG) return static_cast<INT_PTR>(result);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
};

template <class T>
class CVrtPropertyPageImpl : public IPropertyPage {
public:
    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        if (site && m_pPageSite) return E_UNEXPECTED;
        if (site) site->AddRef();
        if (m_pPageSite) m_pPageSite->Release();
        m_pPageSite = site;
        return S_OK;
    }

    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) override {
        if (!rect) return E_POINTER;
        T* self = static_cast<T*>(this);
        // A second activation replaces the first window instead of losing it.
        self->DestroyWindow();
        if (!self->Create(parent)) {
            DWORD err = GetLastError();
            return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
        }
        Move(rect);
        m_size.cx = rect->right - rect->left;
        m_size.cy = rect->bottom - rect->top;
        return S_OK;
    }

    STDMETHODIMP Deactivate() override {
        static_cast<T*>(this)->DestroyWindow();
        return S_OK;
    }

    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        SIZE size;
        if (!vrt_dialog_size(T::IDD, &size)) return E_UNEXPECTED;
        LPOLESTR title = vrt_load_string_task_mem(T::IDS_TITLE);
        LPOLESTR doc = T::IDS_DOCSTRING != 0 ? vrt_load_string_task_mem(T::IDS_DOCSTRING) : nullptr;
        LPOLESTR help = T::IDS_HELPFILE != 0 ? vrt_load_string_task_mem(T::IDS_HELPFILE) : nullptr;
        if (!title || (T::IDS_DOCSTRING != 0 && !doc) || (T::IDS_HELPFILE != 0 && !help)) {
            CoTaskMemFree(title);
            CoTaskMemFree(doc);
            CoTaskMemFree(help);
            return E_OUTOFMEMORY;
        }
        info->cb = sizeof(PROPPAGEINFO);
        info->pszTitle = title;
        info->size = size;
        info->pszHelpFile = help;
        info->pszDocString = doc;
        info->dwHelpContext = T::IDH_CONTEXT;
        return S_OK;
    }

    STDMETHODIMP Show(UINT command) override {
        HWND hwnd = static_cast<T*>(this)->m_hWnd;
        if (!hwnd) return E_UNEXPECTED;
        ShowWindow(hwnd, command);
        return S_OK;
    }

    STDMETHODIMP Move(LPCRECT rect) override {
        HWND hwnd = static_cast<T*>(this)->m_hWnd;
        if (!hwnd) return E_UNEXPECTED;
        if (!rect) return E_POINTER;
        MoveWindow(hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }

    STDMETHODIMP Help(LPCOLESTR /*directory*/) override {
        // The page names no help file, so there is nothing to open; the
        // missing help file string is reported as a failed load.
        if (T::IDS_HELPFILE == 0) return E_OUTOFMEMORY;
        LPOLESTR file = vrt_load_string_task_mem(T::IDS_HELPFILE);
        if (!file) return E_OUTOFMEMORY;
        CoTaskMemFree(file);
        return E_NOTIMPL;
    }

    STDMETHODIMP TranslateAccelerator(MSG* msg) override {
        if (!msg) return E_POINTER;
        const UINT m = msg->message;
        const bool keyboard = m >= 0x0100 && m <= 0x0108;  // WM_KEYFIRST .. WM_KEYLAST
        const bool mouse = m >= 0x0200 && m <= 0x0209;     // WM_MOUSEFIRST .. WM_MBUTTONDBLCLK
        HWND hwnd = static_cast<T*>(this)->m_hWnd;
        if (!(keyboard || mouse) || !hwnd) return S_FALSE;
        return IsDialogMessageW(hwnd, msg) ? S_OK : S_FALSE;
    }

protected:
    ~CVrtPropertyPageImpl() {
        if (m_pPageSite) m_pPageSite->Release();
    }

    // Sets or clears the dirty flag; the site hears of it when it becomes set.
    void SetDirty(bool dirty) {
        const bool became_dirty = dirty && !m_bDirty;
        m_bDirty = dirty;
        if (became_dirty && m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    bool m_bDirty = false;
    IPropertyPageSite* m_pPageSite = nullptr;
    SIZE m_size = {0, 0};
};

class CVrtMP3PropPage : public CVrtPropertyPageImpl<CVrtMP3PropPage>,
                        public CVrtDialogImpl<CVrtMP3PropPage>,
                        public com::ObjectRoot {
public:
    static constexpr UINT IDD = IDD_MP3PROPPAGE;
    static constexpr UINT IDS_TITLE = IDS_TITLE_MP3PROPPAGE;
    static constexpr UINT IDS_HELPFILE = 0;  // no help file
    static constexpr UINT IDS_DOCSTRING = IDS_DOCSTRING_MP3PROPPAGE;
    static constexpr DWORD IDH_CONTEXT = 0;

    COM_BEGIN_INTERFACE_MAP(CVrtMP3PropPage)
        COM_INTERFACE_ENTRY(IPropertyPage)
    COM_END_INTERFACE_MAP()

    CVrtMP3PropPage() = default;
    ~CVrtMP3PropPage();

    // IPropertyPage, the page's own part.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Apply() override;

    // Dialog messages (CVrtDialogImpl).
    BOOL ProcessDialogMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

private:
    LRESULT OnInitDialog();
    LRESULT OnModeClicked();
    LRESULT OnBitrateChange();
    LRESULT OnQualityChange();
    void ApplySettings();
    // Fills the two quality lists and selects the remembered choices.
    void InitQualityLists();
    // The VBR quality list is for variable bitrate at a perceptual level.
    void EnableVbrQuality();
    // The encoding algorithm and, under VBR at a perceptual level, the VBR
    // method and quality target, as chosen in the lists.
    HRESULT ApplyQuality();

    IVrtMP3Encoder* m_pEncoder = nullptr;
    LONG m_bCBR = 1;
    LONG m_bVBR = 0;
    LONG m_nVBRBitrate = 0;
    LONG m_nCBRBitrate = 0;
    // The object's quality interface (null when it has none: the lists stay
    // disabled) and the choices, read from the object by SetObjects and
    // kept from one Apply to the next.
    IVrtMP3EncoderQuality* m_pQuality = nullptr;
    DWORD m_nQuality = ENCODER_QUALITY_REFERENCE;
    DWORD m_nVbrMethod = VRT_VBR_QUALITY;
    DWORD m_nVbrQuality = MP3ENC_DEFAULT_VBR_QUALITY;
};

#endif

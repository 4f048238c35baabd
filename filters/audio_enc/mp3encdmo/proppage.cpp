#include "proppage.h"

#include <string.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

HINSTANCE vrt_module_instance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

LPOLESTR vrt_load_string_task_mem(UINT id) {
    // With a zero buffer length LoadStringW hands out a pointer to the
    // resource's own (not terminated) text.
    const wchar_t* text = nullptr;
    int len = LoadStringW(vrt_module_instance(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (len <= 0 || !text) return nullptr;
    LPOLESTR copy = static_cast<LPOLESTR>(CoTaskMemAlloc((len + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    memcpy(copy, text, len * sizeof(wchar_t));
    copy[len] = 0;
    return copy;
}

namespace {

// Steps over a sz_Or_Ord field of a dialog template.
const WORD* SkipSzOrOrd(const WORD* p, const WORD* end) {
    if (p >= end) return end;
    if (*p == 0xFFFF) return p + 2 <= end ? p + 2 : end;
    while (p < end && *p) ++p;
    return p < end ? p + 1 : end;
}

// The encoder choices: the reference encoder first, then the perceptual
// levels with names on the usual ones.
const struct {
    DWORD level;
    const wchar_t* name;
} kQualityChoices[] = {
    {ENCODER_QUALITY_REFERENCE, L"Reference encoder"},           {0, L"Perceptual 0 (best, slowest)"}, {1, L"Perceptual 1"},
    {2, L"Perceptual 2 (high)"},         {3, L"Perceptual 3 (standard)"},      {4, L"Perceptual 4"},
    {5, L"Perceptual 5 (fast)"},         {6, L"Perceptual 6"},                 {7, L"Perceptual 7"},
    {8, L"Perceptual 8 (fastest)"},
};
constexpr int kQualityChoiceCount = sizeof(kQualityChoices) / sizeof(kQualityChoices[0]);

// The VBR list: the quality targets 0..9 at their own index, then the
// average bitrate (of the VBR box's bitrate).
const wchar_t* const kVbrChoices[] = {
    L"V0 (best)", L"V1", L"V2", L"V3", L"V4 (default)", L"V5", L"V6", L"V7", L"V8", L"V9 (smallest)",
    L"Average bitrate (ABR)",
};
constexpr int kVbrAverageChoice = 10;

}  // namespace

bool vrt_dialog_size(UINT idd, SIZE* size) {
    HINSTANCE inst = vrt_module_instance();
    HRSRC res = FindResourceW(inst, MAKEINTRESOURCEW(idd), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!res) return false;
    HGLOBAL mem = LoadResource(inst, res);
    const WORD* p = mem ? static_cast<const WORD*>(LockResource(mem)) : nullptr;
    const DWORD bytes = SizeofResource(inst, res);
    if (!p || bytes < 26) return false;
    const WORD* end = p + bytes / 2;

    // Extended template: dlgVer 1, signature 0xFFFF, helpID, exStyle, style,
    // cDlgItems, x, y, cx, cy, then menu, class, title and the font.
    short cx, cy;
    DWORD style;
    const WORD* q;
    if (p[0] == 1 && p[1] == 0xFFFF) {
        style = p[6] | (static_cast<DWORD>(p[7]) << 16);
        cx = static_cast<short>(p[11]);
        cy = static_cast<short>(p[12]);
        q = p + 13;
    } else {  // DLGTEMPLATE: style, exStyle, cdit, x, y, cx, cy
        style = p[0] | (static_cast<DWORD>(p[1]) << 16);
        cx = static_cast<short>(p[7]);
        cy = static_cast<short>(p[8]);
        q = p + 9;
    }
    q = SkipSzOrOrd(q, end);  // menu
    q = SkipSzOrOrd(q, end);  // class
    q = SkipSzOrOrd(q, end);  // title

    HDC dc = GetDC(nullptr);
    HFONT font = nullptr;
    if ((style & DS_SETFONT) && q < end) {
        const bool ex = p[0] == 1 && p[1] == 0xFFFF;
        const WORD points = q[0];
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
        const WORD* face = q + 1;
        if (ex && q + 3 <= end) {
            lf.lfWeight = q[1];
            lf.lfItalic = LOBYTE(q[2]);
            lf.lfCharSet = HIBYTE(q[2]);
            face = q + 3;
        } else {
            lf.lfCharSet = DEFAULT_CHARSET;
        }
        size_t n = 0;
        while (face + n < end && face[n] && n < LF_FACESIZE - 1) {
            lf.lfFaceName[n] = face[n];
            ++n;
        }
        font = CreateFontIndirectW(&lf);
    }
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    // Dialog base units: the average width of the alphabet and the height of
    // the font, as the dialog manager computes them.
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SIZE ext = {};
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(dc, kAlphabet, 52, &ext);
    SelectObject(dc, old);
    if (font) DeleteObject(font);
    ReleaseDC(nullptr, dc);

    const int base_x = ext.cx > 0 ? (ext.cx / 26 + 1) / 2 : 4;
    const int base_y = tm.tmHeight > 0 ? tm.tmHeight : 8;
    size->cx = MulDiv(cx, base_x, 4);
    size->cy = MulDiv(cy, base_y, 8);
    return true;
}

CVrtMP3PropPage::~CVrtMP3PropPage() {
    DestroyWindow();
    if (m_pEncoder) m_pEncoder->Release();
    if (m_pQuality) m_pQuality->Release();
}

STDMETHODIMP CVrtMP3PropPage::SetObjects(ULONG count, IUnknown** objects) {
    // Property frames call SetObjects(0, null) before they close; the page
    // keeps its object until it is destroyed.
    if (count != 1) return E_UNEXPECTED;
    if (m_pEncoder) return E_FAIL;
    if (!objects || !objects[0]) return E_POINTER;
    IVrtMP3Encoder* enc = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IVrtMP3Encoder, reinterpret_cast<void**>(&enc))) || !enc)
        return E_NOINTERFACE;
    m_pEncoder = enc;
    // The quality interface is optional; the lists open at its settings.
    IVrtMP3EncoderQuality* q = nullptr;
    if (SUCCEEDED(objects[0]->QueryInterface(IID_IVrtMP3EncoderQuality, reinterpret_cast<void**>(&q))) && q) {
        DWORD level = 0, method = 0, vbr = 0;
        if (SUCCEEDED(q->GetQuality(&level)) && SUCCEEDED(q->GetVbrMethod(&method)) &&
            SUCCEEDED(q->GetVbrQuality(&vbr))) {
            m_nQuality = level;
            m_nVbrMethod = method;
            m_nVbrQuality = vbr;
        }
        m_pQuality = q;
    }
    return S_OK;
}

BOOL CVrtMP3PropPage::ProcessDialogMessage(UINT msg, WPARAM wp, LPARAM /*lp*/, LRESULT* result) {
    switch (msg) {
    case WM_INITDIALOG:
        *result = OnInitDialog();
        return TRUE;
    case WM_COMMAND: {
        const UINT id = LOWORD(wp), code = HIWORD(wp);
        if (code == BN_CLICKED && (id == IDC_VBR || id == IDC_CBR)) {
            *result = OnModeClicked();
            return TRUE;
        }
        if (code == EN_CHANGE && (id == IDC_VBR_BITRATE || id == IDC_CBR_BITRATE)) {
            *result = OnBitrateChange();
            return TRUE;
        }
        if (code == CBN_SELCHANGE && (id == IDC_QUALITY || id == IDC_VBR_QUALITY)) {
            *result = OnQualityChange();
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

LRESULT CVrtMP3PropPage::OnInitDialog() {
    // Every activation opens at 128 kbit/s in both boxes.  Setting the texts
    // sends EN_CHANGE, so the page is dirty from here on.
    SetDlgItemInt(m_hWnd, IDC_CBR_BITRATE, 128, FALSE);
    SetDlgItemInt(m_hWnd, IDC_VBR_BITRATE, 128, FALSE);
    // The radio buttons show the mode Apply will use: CBR on a new page, the
    // mode last chosen when the page is activated again (the frame does that
    // when the user comes back to its tab).  The resource creates the VBR box
    // disabled, which fits CBR.
    if (m_bVBR == 1) {
        CheckRadioButton(m_hWnd, IDC_CBR, IDC_VBR, IDC_VBR);
        EnableWindow(GetDlgItem(m_hWnd, IDC_CBR_BITRATE), FALSE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_VBR_BITRATE), TRUE);
    } else {
        CheckRadioButton(m_hWnd, IDC_CBR, IDC_VBR, IDC_CBR);
    }
    InitQualityLists();
    if (m_pEncoder) {
        BYTE read_only = 0;
        m_pEncoder->GetReadOnly(&read_only);
        if (read_only) {
            static const int kControls[] = {IDC_CBR_BITRATE, IDC_VBR, IDC_VBR_BITRATE, IDC_CBR, IDC_QUALITY,
                                            IDC_VBR_QUALITY};
            for (int id : kControls) EnableWindow(GetDlgItem(m_hWnd, id), FALSE);
        }
    }
    return 0;
}

void CVrtMP3PropPage::InitQualityLists() {
    HWND quality = GetDlgItem(m_hWnd, IDC_QUALITY);
    HWND vbr = GetDlgItem(m_hWnd, IDC_VBR_QUALITY);
    for (int i = 0; i < kQualityChoiceCount; ++i) {
        const LRESULT at = SendMessageW(quality, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kQualityChoices[i].name));
        SendMessageW(quality, CB_SETITEMDATA, static_cast<WPARAM>(at), kQualityChoices[i].level);
        if (kQualityChoices[i].level == m_nQuality) SendMessageW(quality, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    for (const wchar_t* name : kVbrChoices) SendMessageW(vbr, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    const int choice = m_nVbrMethod == VRT_VBR_AVERAGE ? kVbrAverageChoice : static_cast<int>(m_nVbrQuality);
    SendMessageW(vbr, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
    EnableWindow(quality, m_pQuality != nullptr);
    EnableVbrQuality();
}

void CVrtMP3PropPage::EnableVbrQuality() {
    HWND quality = GetDlgItem(m_hWnd, IDC_QUALITY);
    const LRESULT at = SendMessageW(quality, CB_GETCURSEL, 0, 0);
    const LRESULT level =
        at == CB_ERR ? ENCODER_QUALITY_REFERENCE : SendMessageW(quality, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    const bool perceptual = level >= 0 && level < ENCODER_QUALITY_REFERENCE;
    EnableWindow(GetDlgItem(m_hWnd, IDC_VBR_QUALITY), m_pQuality && m_bVBR == 1 && perceptual);
}

LRESULT CVrtMP3PropPage::OnModeClicked() {
    m_bVBR = IsDlgButtonChecked(m_hWnd, IDC_VBR) == BST_CHECKED ? 1 : 0;
    m_bCBR = IsDlgButtonChecked(m_hWnd, IDC_CBR) == BST_CHECKED ? 1 : 0;
    if (m_bVBR == 1) {
        EnableWindow(GetDlgItem(m_hWnd, IDC_CBR_BITRATE), FALSE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_VBR_BITRATE), TRUE);
        m_bCBR = 0;
    } else if (m_bCBR == 1) {
        EnableWindow(GetDlgItem(m_hWnd, IDC_CBR_BITRATE), TRUE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_VBR_BITRATE), FALSE);
        m_bVBR = 0;
    }
    EnableVbrQuality();
    return 0;  // choosing a mode alone does not make the page dirty
}

// A choice in either list makes the page dirty, as typing a bitrate does.
LRESULT CVrtMP3PropPage::OnQualityChange() {
    EnableVbrQuality();
    if (!m_bDirty) SetDirty(true);
    return 0;
}

LRESULT CVrtMP3PropPage::OnBitrateChange() {
    if (!m_bDirty) SetDirty(true);
    return 1;
}

STDMETHODIMP CVrtMP3PropPage::Apply() {
    // The box of the chosen mode must hold 33 to 383 kbit/s; text that is
    // not a number reads as 0.
    bool checked = false;
    LONG v = 0;
    if (m_bVBR == 1) {
        v = static_cast<LONG>(GetDlgItemInt(m_hWnd, IDC_VBR_BITRATE, nullptr, FALSE));
        m_nVBRBitrate = v;
        checked = true;
    } else if (m_bCBR == 1) {
        v = static_cast<LONG>(GetDlgItemInt(m_hWnd, IDC_CBR_BITRATE, nullptr, FALSE));
        m_nCBRBitrate = v;
        checked = true;
    }
    if (checked && !(v > 32 && v < 384)) {
        MessageBoxW(m_hWnd, L"Enter BITRATE between the range 32 and 384", L"Out of Range", MB_OK);
        return S_FALSE;
    }
    if (!m_pEncoder) return E_UNEXPECTED;
    ApplySettings();
    const HRESULT hr = ApplyQuality();
    if (FAILED(hr)) return hr;
    m_bDirty = false;  // the site is not told
    return S_OK;
}

HRESULT CVrtMP3PropPage::ApplyQuality() {
    if (!m_pQuality) return S_OK;
    HWND quality = GetDlgItem(m_hWnd, IDC_QUALITY);
    const LRESULT at = SendMessageW(quality, CB_GETCURSEL, 0, 0);
    const LRESULT choice = SendMessageW(GetDlgItem(m_hWnd, IDC_VBR_QUALITY), CB_GETCURSEL, 0, 0);
    const DWORD level = at == CB_ERR ? m_nQuality
                                     : static_cast<DWORD>(SendMessageW(quality, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    HRESULT hr = m_pQuality->SetQuality(level);
    if (SUCCEEDED(hr)) m_nQuality = level;
    if (SUCCEEDED(hr) && m_bVBR == 1 && level < ENCODER_QUALITY_REFERENCE && choice != CB_ERR) {
        const DWORD method = choice == kVbrAverageChoice ? VRT_VBR_AVERAGE : VRT_VBR_QUALITY;
        hr = m_pQuality->SetVbrMethod(method);
        if (SUCCEEDED(hr)) m_nVbrMethod = method;
        if (SUCCEEDED(hr) && method == VRT_VBR_QUALITY) {
            hr = m_pQuality->SetVbrQuality(static_cast<DWORD>(choice));
            if (SUCCEEDED(hr)) m_nVbrQuality = static_cast<DWORD>(choice);
        }
    }
    return hr;
}

void CVrtMP3PropPage::ApplySettings() {
    if (m_bCBR == 1) {
        m_pEncoder->SetBitrate(static_cast<DWORD>(m_nCBRBitrate));
        m_pEncoder->SetEncodingType(0);
    } else if (m_bVBR == 1) {
        m_pEncoder->SetBitrate(static_cast<DWORD>(m_nVBRBitrate));
        m_pEncoder->SetEncodingType(1);
    }
}

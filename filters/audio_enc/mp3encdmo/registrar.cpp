/*
 * Turns a registry script into changes under the root keys, or takes them back. The four Apply
 * entry points lead to Run, which widens the text and has Parser build a tree of RegRoot and
 * RegKey; RegisterKey or UnregisterKey then walks that tree recursively. Replacement variables
 * have to be added before a script is run, since Parser substitutes them while it cuts tokens. The
 * C++ allocations of a run happen before the walk begins, so a bad_alloc leaves the registry as it
 * was. A failure during the walk ends it and keeps what was already changed.
 */
#include "registrar.h"

#include <new>

namespace {

// A failure code for every kind of syntax error, distinct from the S_FALSE with which Next reports
// the end of the text.
const HRESULT E_SCRIPT = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// `type` decides which of the other fields counts: SetValue reads `number` for REG_DWORD and
// `text` otherwise.
struct RegValue {
    DWORD type = REG_SZ;  // REG_SZ or REG_DWORD
    std::wstring text;    // REG_SZ
    DWORD number = 0;     // REG_DWORD
};

struct RegNamedValue {
    std::wstring name;
    RegValue value;
};

struct RegKey {
    enum Kind { PLAIN, NO_REMOVE, FORCE_REMOVE } kind = PLAIN;
    std::wstring name;
    // Tells a key with an empty default value, which is written, from a key without `=`, for which
    // none is written.
    bool has_default = false;
    RegValue default_value;
    std::vector<RegNamedValue> values;
    std::vector<RegKey> children;
};

struct RegRoot {
    HKEY hkey;
    std::vector<RegKey> children;
};

// Tokens: '{', '}', '=', or a word (bare or quoted; `quoted` tells which).
struct Token {
    std::wstring text;
    bool quoted = false;
    // A quoted token never matches, so a quoted } can be a name or a value, and a quoted val is a
    // key of that name.
    bool is(const wchar_t* s) const { return !quoted && text == s; }
    bool is_ci(const wchar_t* s) const { return !quoted && lstrcmpiW(text.c_str(), s) == 0; }
};

// Recursive-descent parser whose only progress state is m_pos. It holds references to the text and
// the variables, so both must outlive it; Run keeps them for the whole parse.
class Parser {
public:
    using Vars = std::vector<std::pair<std::wstring, std::wstring>>;
    Parser(const std::wstring& text, const Vars& vars) : m_text(text), m_vars(vars) {}

    HRESULT ParseScript(std::vector<RegRoot>* roots) {
        Token t;
        for (;;) {
            HRESULT hr = Next(&t);
            if (hr == S_FALSE) return S_OK;  // end of script
            if (FAILED(hr)) return hr;
            RegRoot root;
            if (!RootKey(t, &root.hkey)) return E_SCRIPT;
            // Compared with S_OK instead of using FAILED, because the end of the text is S_FALSE,
            // a success code. A script that stops right after `HKCR` is refused here.
            if (Next(&t) != S_OK || !t.is(L"{")) return E_SCRIPT;
            hr = ParseEntries(&root.children, nullptr, 0);
            if (FAILED(hr)) return hr;
            roots->push_back(std::move(root));
        }
    }

private:
    static bool RootKey(const Token& t, HKEY* out) {
        static const struct { const wchar_t* name; HKEY key; } roots[] = {
            {L"HKCR", HKEY_CLASSES_ROOT},   {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {L"HKCU", HKEY_CURRENT_USER},   {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {L"HKLM", HKEY_LOCAL_MACHINE},  {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {L"HKU", HKEY_USERS},           {L"HKEY_USERS", HKEY_USERS},
        };
        if (t.quoted) return false;
        for (const auto& r : roots) {
            if (lstrcmpiW(t.text.c_str(), r.name) == 0) {
                *out = r.key;
                return true;
            }
        }
        return false;
    }

    // Entries up to and including the closing '}'.  `values` receives the
    // named values of the enclosing key (null at a root, where none may be).
    HRESULT ParseEntries(std::vector<RegKey>* keys, std::vector<RegNamedValue>* values, int depth) {
        // Bounds the recursion, which deepens by one with each nested block. The block of a root
        // has depth 0; one at depth 65 is refused.
        if (depth > 64) return E_SCRIPT;
        Token t;
        for (;;) {
            if (Next(&t) != S_OK) return E_SCRIPT;
            if (t.is(L"}")) return S_OK;
            if (t.is(L"{") || t.is(L"=")) return E_SCRIPT;
            if (t.is_ci(L"val")) {
                if (!values) return E_SCRIPT;
                RegNamedValue v;
                if (Next(&t) != S_OK || IsPunct(t)) return E_SCRIPT;
                v.name = t.text;
                if (Next(&t) != S_OK || !t.is(L"=")) return E_SCRIPT;
                HRESULT hr = ParseValue(&v.value);
                if (FAILED(hr)) return hr;
                values->push_back(std::move(v));
                continue;
            }
            RegKey key;
            if (t.is_ci(L"NoRemove") || t.is_ci(L"ForceRemove")) {
                key.kind = t.is_ci(L"NoRemove") ? RegKey::NO_REMOVE : RegKey::FORCE_REMOVE;
                if (Next(&t) != S_OK || IsPunct(t)) return E_SCRIPT;
            }
            // The name is tested with its variables already replaced. An empty name would make the
            // registry calls act on the parent key itself, and a backslash would address several
            // levels with one entry.
            if (t.text.empty() || t.text.find(L'\\') != std::wstring::npos) return E_SCRIPT;
            key.name = t.text;
            // Optional default value, optional block.
            size_t mark = m_pos;
            // One token of lookahead; `mark` is where to return if the token belongs to the next
            // entry. In `A = s 'x' B { }` the mark moves behind 'x', B turns out not to be a
            // brace, and the rewind lets the loop read B again as a new key. An error or the end
            // of the text is rewound too and refused at the top of the loop.
            HRESULT hr = Next(&t);
            if (hr == S_OK && t.is(L"=")) {
                key.has_default = true;
                hr = ParseValue(&key.default_value);
                if (FAILED(hr)) return hr;
                mark = m_pos;
                hr = Next(&t);
            }
            if (hr == S_OK && t.is(L"{")) {
                hr = ParseEntries(&key.children, &key.values, depth + 1);
                if (FAILED(hr)) return hr;
            } else {
                m_pos = mark;  // not ours: the next entry or the closing brace
            }
            keys->push_back(std::move(key));
        }
    }

    HRESULT ParseValue(RegValue* v) {
        Token type, text;
        // The type letter must be bare. The data may be bare or quoted, but a bare brace or equals
        // sign counts as a missing value.
        if (Next(&type) != S_OK || type.quoted) return E_SCRIPT;
        if (Next(&text) != S_OK || IsPunct(text)) return E_SCRIPT;
        if (type.is_ci(L"s")) {
            v->type = REG_SZ;
            v->text = text.text;
            return S_OK;
        }
        if (type.is_ci(L"d")) {
            v->type = REG_DWORD;
            return ParseNumber(text.text, &v->number) ? S_OK : E_SCRIPT;
        }
        return E_SCRIPT;
    }

    static bool ParseNumber(const std::wstring& s, DWORD* out) {
        unsigned base = 10;
        size_t i = 0;
        // Needs a digit after the prefix: `0x1F` gives 1 * 16 + 15 = 31, while `0x` alone is read
        // as decimal and fails at the x.
        if (s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
            base = 16;
            i = 2;
        }
        if (i >= s.size()) return false;
        unsigned long long n = 0;
        for (; i < s.size(); ++i) {
            wchar_t c = s[i];
            unsigned d;
            if (c >= L'0' && c <= L'9') d = c - L'0';
            else if (base == 16 && c >= L'a' && c <= L'f') d = c - L'a' + 10;
            else if (base == 16 && c >= L'A' && c <= L'F') d = c - L'A' + 10;
            else return false;
            n = n * base + d;
            // Tested after each digit, so n fits 32 bits before the next multiplication and the
            // 64-bit sum cannot wrap. 4294967295 passes, 4294967296 is refused.
            if (n > 0xFFFFFFFFull) return false;
        }
        *out = static_cast<DWORD>(n);
        return true;
    }

    static bool IsPunct(const Token& t) { return t.is(L"{") || t.is(L"}") || t.is(L"="); }

    // S_OK with a token, S_FALSE at the end, E_SCRIPT for an unterminated quote.
    HRESULT Next(Token* t) {
        while (m_pos < m_text.size() && iswspace(m_text[m_pos])) ++m_pos;
        if (m_pos >= m_text.size()) return S_FALSE;
        t->text.clear();
        t->quoted = false;
        if (m_text[m_pos] == L'\'') {
            t->quoted = true;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size()) return E_SCRIPT;
                wchar_t c = m_text[m_pos++];
                if (c == L'\'') {
                    // Two quotes in a row stand for one and the token goes on, so 'a''b' is a'b. A
                    // single quote closes the token, even with no blank behind it.
                    if (m_pos < m_text.size() && m_text[m_pos] == L'\'') {
                        t->text += L'\'';
                        ++m_pos;
                        continue;
                    }
                    return Expand(&t->text);
                }
                t->text += c;
            }
        }
        while (m_pos < m_text.size() && !iswspace(m_text[m_pos])) t->text += m_text[m_pos++];
        // A bare token runs to the next whitespace, so `A{` is one word; a brace or equals sign is
        // recognised only when it stands alone.
        return Expand(&t->text);
    }

    // Replaces %NAME% in a token after it has been cut out, so that a value
    // may hold blanks or quotes.
    HRESULT Expand(std::wstring* s) const {
        if (s->find(L'%') == std::wstring::npos) return S_OK;
        std::wstring out;
        for (size_t i = 0; i < s->size(); ++i) {
            if ((*s)[i] != L'%') {
                out += (*s)[i];
                continue;
            }
            size_t end = s->find(L'%', i + 1);
            if (end == std::wstring::npos) return E_SCRIPT;
            if (end == i + 1) {
                out += L'%';
            } else {
                const std::wstring name = s->substr(i + 1, end - i - 1);
                const std::wstring* value = nullptr;
                for (const auto& v : m_vars)
                    if (lstrcmpiW(v.first.c_str(), name.c_str()) == 0) value = &v.second;
                if (!value) return E_SCRIPT;
                // The value is copied without being scanned again, so a % inside it stays. With X
                // set to 5, `%X%%%` becomes `5%`: the loop resumes behind the closing sign and
                // then meets the doubled one.
                out += *value;
            }
            i = end;
        }
        *s = std::move(out);
        return S_OK;
    }

    const std::wstring& m_text;
    const Vars& m_vars;
    size_t m_pos = 0;
};

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

// Deletes `name` under `parent` with everything below it; a missing key is
// not an error.
LONG DeleteTree(HKEY parent, const wchar_t* name) {
    HKEY key;
    LONG err = RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, &key);
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (err != ERROR_SUCCESS) return err;
    // A registry key name has at most 255 characters, which leaves room for the NUL. `len` is set
    // anew in each round because the call overwrites it.
    wchar_t sub[256];
    for (;;) {
        DWORD len = 256;
        // Index 0 every time: deleting the subkey just found moves the others down, so a rising
        // index would skip some.
        err = RegEnumKeyExW(key, 0, sub, &len, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS) break;
        if (err == ERROR_SUCCESS) err = DeleteTree(key, sub);
        if (err != ERROR_SUCCESS) {
            RegCloseKey(key);
            return err;
        }
    }
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has subkeys, hence the loop before it.
    err = RegDeleteKeyW(parent, name);
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

LONG SetValue(HKEY key, const wchar_t* name, const RegValue& v) {
    if (v.type == REG_DWORD)
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof(DWORD));
    // The byte count of a REG_SZ includes its NUL: `ab` takes (2 + 1) * 2 = 6 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
}

HRESULT RegisterKey(HKEY parent, const RegKey& k) {
    if (k.kind == RegKey::FORCE_REMOVE) {
        HRESULT hr = FromWin32(DeleteTree(parent, k.name.c_str()));
        if (FAILED(hr)) return hr;
    }
    HKEY key;
    // Opens the key if it exists already, so without ForceRemove the values that the script does
    // not mention survive. The handle stays open as the parent for the children.
    HRESULT hr = FromWin32(RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                                           nullptr));
    if (FAILED(hr)) return hr;
    // A null name addresses the key's default value.
    if (k.has_default) hr = FromWin32(SetValue(key, nullptr, k.default_value));
    for (size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
        hr = FromWin32(SetValue(key, k.values[i].name.c_str(), k.values[i].value));
    for (size_t i = 0; SUCCEEDED(hr) && i < k.children.size(); ++i) hr = RegisterKey(key, k.children[i]);
    RegCloseKey(key);
    return hr;
}

HRESULT UnregisterKey(HKEY parent, const RegKey& k) {
    // No walk over the script's children is needed: DeleteTree takes the whole branch, including
    // keys the script does not list.
    if (k.kind == RegKey::FORCE_REMOVE) return FromWin32(DeleteTree(parent, k.name.c_str()));
    HKEY key;
    LONG err = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (err == ERROR_FILE_NOT_FOUND) return S_OK;
    if (err != ERROR_SUCCESS) return FromWin32(err);
    HRESULT hr = S_OK;
    // Children go first, so that this key may be empty when its own turn comes.
    for (size_t i = 0; SUCCEEDED(hr) && i < k.children.size(); ++i) hr = UnregisterKey(key, k.children[i]);
    // A NoRemove key ends here with its own values untouched, and so does a key whose children
    // could not be removed.
    if (FAILED(hr) || k.kind == RegKey::NO_REMOVE) {
        RegCloseKey(key);
        return hr;
    }
    for (const RegNamedValue& v : k.values) {
        err = RegDeleteValueW(key, v.name.c_str());
        // An error is remembered while the loop goes on with the other values; the key itself then
        // stays.
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) hr = FromWin32(err);
    }
    DWORD subkeys = 0;
    if (SUCCEEDED(hr))
        hr = FromWin32(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    RegCloseKey(key);
    // A key that still holds subkeys someone else created stays.
    if (SUCCEEDED(hr) && subkeys == 0) {
        err = RegDeleteKeyW(parent, k.name.c_str());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) hr = FromWin32(err);
    }
    return hr;
}

}  // namespace

void CVrtRegistrar::AddReplacement(const wchar_t* name, const wchar_t* value) {
    for (auto& v : m_vars) {
        // Ignores case like the lookup in Parser::Expand, so each name is held once and the latest
        // value counts.
        if (lstrcmpiW(v.first.c_str(), name) == 0) {
            v.second = value;
            return;
        }
    }
    m_vars.emplace_back(name, value);
}

HRESULT CVrtRegistrar::StringRegister(const char* script, size_t length) {
    // The strings and vectors used below may throw; the caller gets an HRESULT instead, here as in
    // the other entry points.
    try {
        return Run(script, length, true);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVrtRegistrar::StringUnregister(const char* script, size_t length) {
    try {
        return Run(script, length, false);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVrtRegistrar::ResourceRegister(HMODULE module, UINT id) {
    try {
        return RunResource(module, id, true);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVrtRegistrar::ResourceUnregister(HMODULE module, UINT id) {
    try {
        return RunResource(module, id, false);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVrtRegistrar::RunResource(HMODULE module, UINT id, bool registering) {
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    // HRESULT_FROM_WIN32(0) is S_OK, so when no error is set a fixed code keeps the failure
    // visible.
    if (!res) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
    HGLOBAL mem = LoadResource(module, res);
    const char* data = mem ? static_cast<const char*>(LockResource(mem)) : nullptr;
    if (!data) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND);
    return Run(data, SizeofResource(module, res), registering);
}

HRESULT CVrtRegistrar::Run(const char* script, size_t length, bool registering) {
    if (!script) return E_POINTER;
    // A terminating NUL, if the resource carries one, ends the script.
    size_t n = 0;
    while (n < length && script[n]) ++n;

    std::wstring raw;
    // MultiByteToWideChar fails for a length of zero, so an empty script skips the conversion and
    // succeeds without any root. The first call only measures, the second one converts.
    if (n > 0) {
        int wlen = MultiByteToWideChar(CP_ACP, 0, script, static_cast<int>(n), nullptr, 0);
        if (wlen <= 0) return HRESULT_FROM_WIN32(GetLastError());
        raw.resize(wlen);
        MultiByteToWideChar(CP_ACP, 0, script, static_cast<int>(n), &raw[0], wlen);
    }

    std::vector<RegRoot> roots;
    Parser parser(raw, m_vars);
    HRESULT hr = parser.ParseScript(&roots);
    if (FAILED(hr)) return hr;

    for (const RegRoot& root : roots) {
        for (const RegKey& k : root.children) {
            hr = registering ? RegisterKey(root.hkey, k) : UnregisterKey(root.hkey, k);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

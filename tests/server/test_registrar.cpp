// The module's registrar on scripts of its own under HKEY_CURRENT_USER:
// key kinds, value types, quoting, replacement variables, what
// unregistration removes and keeps, and scripts it must refuse without
// touching the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "registrar.h"

namespace {

// Each test starts and ends with its key deleted, feeds script text or a resource id to a
// CVrtRegistrar and reads the outcome back from the registry. The replacement variables are set
// before a script runs. The helpers take names relative to this base, while the scripts spell out
// the same path themselves, so both must change together.
const wchar_t kBase[] = L"Software\\VrtRegistrarTest";

// An empty name gives the base key itself, with no trailing backslash; "Forced" gives the base, a
// backslash and Forced.
std::wstring Path(const wchar_t* sub) { return std::wstring(kBase) + (*sub ? L"\\" : L"") + sub; }

// A key that cannot be opened for any reason counts as missing.
bool Exists(const wchar_t* sub) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A null name reads the key's default value. A missing key, a missing value and a value of another
// type all give nullopt, so a number stored as text cannot pass unnoticed.
std::optional<std::wstring> String(const wchar_t* sub, const wchar_t* name) {
    wchar_t buf[512];
    // The registry counts in bytes: 1024 here for 512 characters.
    DWORD size = sizeof(buf), type = 0;
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    LONG err = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (err != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(buf);
}

// Like String, but accepts only REG_DWORD, so it also proves the type the script asked for.
std::optional<DWORD> Dword(const wchar_t* sub, const wchar_t* name) {
    DWORD v = 0, size = sizeof(v), type = 0;
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    LONG err = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    if (err != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return v;
}

// Missing parents are created too: Forced\Stale also makes Forced. A failed assertion leaves only
// this helper, and the test goes on.
void CreateKey(const wchar_t* sub) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Path(sub).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

class RegistrarTest : public testing::Test {
protected:
    void SetUp() override {
        // An earlier run that broke off may have left keys that would mislead Exists. Results are
        // ignored because a missing key is the normal case.
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
        RegDeleteKeyW(HKEY_CURRENT_USER, kBase);
        reg.AddReplacement(L"NAME", L"child value");
        // The blanks and the single quote are there on purpose: pasted raw into a quoted script
        // value, the quote would end it too early.
        reg.AddReplacement(L"PATH", L"C:\\Bob's files\\x.dll");
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
        RegDeleteKeyW(HKEY_CURRENT_USER, kBase);
    }
    // The size leaves out the terminating null, so the registrar is told only the length of the
    // script itself.
    HRESULT Register(const std::string& s) { return reg.StringRegister(s.c_str(), s.size()); }
    HRESULT Unregister(const std::string& s) { return reg.StringUnregister(s.c_str(), s.size()); }
    CVrtRegistrar reg;
};

// Inside quotes, two single quotes stand for one, %% for one percent sign and %NAME% for its
// replacement. The two numbers are equal, 0x200000 being 2097152, so both notations must give the
// same value.
const std::string kScript = R"(HKCU
{
	NoRemove Software
	{
		NoRemove VrtRegistrarTest
		{
			ForceRemove Forced = s 'forced default'
			{
				Child = s '%NAME%'
				val Number = d '0x200000'
				val Decimal = d '2097152'
			}
			Plain = s 'it''s quoted'
			{
				val Percent = s '100%%'
				Empty
			}
			'Spaced Name' = s '%PATH%'
		}
	}
}
)";

TEST_F(RegistrarTest, RegisterThenUnregister) {
    // Put there before registration, so that its absence afterwards proves that ForceRemove clears
    // the key first.
    CreateKey(L"Forced\\Stale");
    ASSERT_EQ(Register(kScript), S_OK);
    EXPECT_EQ(String(L"Forced", nullptr), std::optional<std::wstring>(L"forced default"));
    EXPECT_FALSE(Exists(L"Forced\\Stale")) << "ForceRemove keeps what was there";
    EXPECT_EQ(String(L"Forced\\Child", nullptr), std::optional<std::wstring>(L"child value"));
    EXPECT_EQ(Dword(L"Forced", L"Number"), std::optional<DWORD>(0x200000));
    EXPECT_EQ(Dword(L"Forced", L"Decimal"), std::optional<DWORD>(2097152));
    EXPECT_EQ(String(L"Plain", nullptr), std::optional<std::wstring>(L"it's quoted"));
    EXPECT_EQ(String(L"Plain", L"Percent"), std::optional<std::wstring>(L"100%"));
    EXPECT_TRUE(Exists(L"Plain\\Empty"));
    // The key exists but has no default value, since the script gives it none.
    EXPECT_EQ(String(L"Plain\\Empty", nullptr), std::nullopt);
    // A replacement with a blank and a quote stays one value.
    EXPECT_EQ(String(L"Spaced Name", nullptr), std::optional<std::wstring>(L"C:\\Bob's files\\x.dll"));

    // Registering again gives the same result.
    ASSERT_EQ(Register(kScript), S_OK);
    EXPECT_EQ(String(L"Forced\\Child", nullptr), std::optional<std::wstring>(L"child value"));

    // A subkey someone else added keeps its parent; the parent's own values
    // go.
    CreateKey(L"Plain\\Foreign");
    ASSERT_EQ(Unregister(kScript), S_OK);
    EXPECT_FALSE(Exists(L"Forced"));
    EXPECT_FALSE(Exists(L"Spaced Name"));
    EXPECT_FALSE(Exists(L"Plain\\Empty"));
    EXPECT_TRUE(Exists(L"Plain\\Foreign"));
    // The key itself is still open to reading here because Foreign keeps it, so nullopt means that
    // the value was removed.
    EXPECT_EQ(String(L"Plain", L"Percent"), std::nullopt);
    EXPECT_TRUE(Exists(L""));  // NoRemove

    // Without the foreign key the plain key goes too; missing keys are fine.
    RegDeleteKeyW(HKEY_CURRENT_USER, Path(L"Plain\\Foreign").c_str());
    // Forced and Spaced Name are already gone from the first pass, so this call also covers
    // missing keys.
    ASSERT_EQ(Unregister(kScript), S_OK);
    EXPECT_FALSE(Exists(L"Plain"));
    EXPECT_TRUE(Exists(L""));
}

TEST_F(RegistrarTest, RefusedScriptsChangeNothing) {
    // In several of these the mistake comes after keys that could already have been created, so a
    // registrar that wrote while reading would leave traces.
    const char* bad[] = {
        "HKCU { NoRemove Software { VrtRegistrarTest { A = s '%NOPE%' } } }",   // unknown variable
        "HKCU { NoRemove Software { VrtRegistrarTest { A = s 'x' } }",          // missing brace
        "HKCU { NoRemove Software { VrtRegistrarTest { A = x 'x' } } }",        // unknown type
        "HKCU { NoRemove Software { VrtRegistrarTest { val A = d '12z' } } }",  // not a number
        "HKCU { NoRemove Software { VrtRegistrarTest { A = s 'open } } }",      // open quote
        "HKCU { NoRemove Software { VrtRegistrarTest { A = s '%NAME } } }",     // open variable
        "HKXX { VrtRegistrarTest }",                                            // unknown root
        "HKCU { val A = s 'x' }",                                               // value at the root
        "HKCU { NoRemove Software { 'A\\B' } }",                                // path in a name
    };
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(FAILED(Register(s)));
        // SetUp deleted the base key, so finding it here means that this script or an earlier one
        // created it.
        EXPECT_FALSE(Exists(L"")) << "a refused script created keys";
    }
    EXPECT_EQ(Register(""), S_OK);  // nothing to do
}

TEST_F(RegistrarTest, MissingResource) {
    // The module is the test program itself, which has no script under this id, so both calls fail
    // before there is any text to read.
    EXPECT_TRUE(FAILED(reg.ResourceRegister(GetModuleHandleW(nullptr), 999)));
    EXPECT_TRUE(FAILED(reg.ResourceUnregister(GetModuleHandleW(nullptr), 999)));
}

}  // namespace

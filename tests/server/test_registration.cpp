// The registry after `regsvr32 VntMP3EncDMO.dll` (suite Registered) and after
// `regsvr32 /u` (suite Unregistered), read through the registry, COM, type
// library and media-object registry functions.  run_registration.sh runs
// the two suites around the two regsvr32 calls in a fresh Wine prefix.
#include <windows.h>
#include <mediaobj.h>
// dmort.h declares its functions without C linkage.
extern "C" {
#include <dmort.h>
}
#include <dmo.h>
#include <dmoreg.h>
#include <uuids.h>
#include <mmreg.h>
#include <ocidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "media_buffer.h"
#include "mp3encdmo.h"
#include "mp3encdmo_guids.h"
#include "server_module.h"

namespace {

// Widens one char to one wchar_t with no code page conversion, which is correct for ASCII text
// such as the GUID strings it is used on here.
std::wstring Widen(const char* s) { return std::wstring(s, s + strlen(s)); }

// These paths are relative to HKEY_CLASSES_ROOT, which the helpers below open.
const std::wstring kEncKey = L"CLSID\\" + Widen(VRT_CLSID_CVNTMP3ENCODER_STR);
const std::wstring kPageKey = L"CLSID\\" + Widen(VRT_CLSID_VRTMP3PROPPAGE_STR);
const std::wstring kAppIdKey = L"AppID\\" + Widen(VRT_APPID_STR);
const std::wstring kAppIdDllKey = L"AppID\\VntMP3EncDMO.DLL";
const std::wstring kProgIdVer = L"MP3EncDMO.MP3EncDMOProp.1";
const std::wstring kProgId = L"MP3EncDMO.MP3EncDMOProp";

// Any failure to open the key counts as absent, not just a missing key.
bool KeyExists(const std::wstring& path) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Names of a key's subkeys (values == false) or values ("" for the default
// value), sorted, lower case.
std::vector<std::wstring> EnumNames(const std::wstring& path, bool values) {
    std::vector<std::wstring> names;
    HKEY k;
    // A missing key gives an empty list, just like a key with no entries. A test that expects
    // Names{} therefore needs another check to show that the key exists.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
    wchar_t buf[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites len with the length of the name it found, so the full buffer size,
        // counted in characters, has to be restored on each pass.
        DWORD len = 256;
        const LONG rc = values ? RegEnumValueW(k, i, buf, &len, nullptr, nullptr, nullptr, nullptr)
                               : RegEnumKeyExW(k, i, buf, &len, nullptr, nullptr, nullptr, nullptr);
        // The normal end is ERROR_NO_MORE_ITEMS, but any other error also ends the list, including
        // a name too long for buf.
        if (rc != ERROR_SUCCESS) break;
        std::wstring n(buf, len);
        // Lowering the case before the sort makes both spelling and order independent of how the
        // names were registered. Expected lists in the tests must be lower case and sorted too,
        // with the default value's empty name first.
        if (!n.empty()) CharLowerW(&n[0]);
        names.push_back(n);
    }
    RegCloseKey(k);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> Subkeys(const std::wstring& path) { return EnumNames(path, false); }
std::vector<std::wstring> Values(const std::wstring& path) { return EnumNames(path, true); }

// A null name reads the key's default value. The result is nullopt if the key or value is missing,
// the data does not fit the buffer, or the type is not exactly REG_SZ; REG_EXPAND_SZ is refused as
// well.
std::optional<std::wstring> ReadString(const std::wstring& path, const wchar_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    wchar_t buf[1024];
    DWORD type = 0, size = sizeof(buf);
    LONG err = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (err != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // size is in bytes and includes a terminator if one was stored, which the registry does not
    // guarantee. "Both" stored with its terminator gives 10 bytes, so at most 5 characters are
    // searched and 4 are returned.
    return std::wstring(buf, wcsnlen(buf, size / sizeof(wchar_t)));
}

std::optional<DWORD> ReadDword(const std::wstring& path, const wchar_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    DWORD v = 0, type = 0, size = sizeof(v);
    LONG err = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    // The type is checked as well as the result, because four bytes of another type would also fit
    // into v.
    if (err != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return v;
}

std::wstring Lower(std::wstring s) {
    if (!s.empty()) CharLowerW(&s[0]);
    return s;
}

using Names = std::vector<std::wstring>;

// The entries of the audio-encoder category: class id and name.
std::vector<std::pair<CLSID, std::wstring>> AudioEncoders() {
    // A failed enumeration returns an empty list, which a caller cannot tell from a category
    // without entries.
    std::vector<std::pair<CLSID, std::wstring>> out;
    IEnumDMO* e = nullptr;
    if (FAILED(DMOEnum(DMOCATEGORY_AUDIO_ENCODER, 0, 0, nullptr, 0, nullptr, &e)) || !e) return out;
    CLSID clsid;
    WCHAR* name = nullptr;
    DWORD got = 0;
    while (e->Next(1, &clsid, &name, &got) == S_OK && got == 1) {
        out.emplace_back(clsid, name ? name : L"");
        // The enumerator allocates each name and the caller has to free it; out already holds its
        // own copy.
        CoTaskMemFree(name);
        name = nullptr;
    }
    e->Release();
    return out;
}

// Both suites share this fixture through the aliases below. googletest takes the suite name from
// the first argument of TEST_F, so the two can still be selected separately, and COM is
// initialized and released once around each suite.
class Registry : public testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }
};

using Registered = Registry;
using Unregistered = Registry;

TEST_F(Registered, EncoderClassKey) {
    // Whole lists are compared, so an unexpected extra subkey or value fails as well as a missing
    // one. The parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(Subkeys(kEncKey), (Names{L"inprocserver32"}));
    EXPECT_EQ(Values(kEncKey), (Names{L"", L"merit"}));
    EXPECT_EQ(ReadString(kEncKey, nullptr), std::optional<std::wstring>(L"MP3 Encoder DMO Class"));
    EXPECT_EQ(ReadDword(kEncKey, L"MERIT"), std::optional<DWORD>(0x200000));
    const std::wstring inproc = kEncKey + L"\\InprocServer32";
    EXPECT_EQ(Subkeys(inproc), Names{});
    EXPECT_EQ(Values(inproc), (Names{L"", L"threadingmodel"}));
    // The optional must hold a value before the next line dereferences it, so this check has to
    // stop the test. The paths are then compared in lower case, since file names on Windows ignore
    // case.
    ASSERT_TRUE(ReadString(inproc, nullptr));
    EXPECT_EQ(Lower(*ReadString(inproc, nullptr)), Lower(ServerModule::ProgramFolder() + L"VntMP3EncDMO.dll"));
    EXPECT_EQ(ReadString(inproc, L"ThreadingModel"), std::optional<std::wstring>(L"Both"));
}

TEST_F(Registered, PropertyPageClassAndProgIds) {
    const std::wstring clsid = Widen(VRT_CLSID_VRTMP3PROPPAGE_STR);
    EXPECT_EQ(Subkeys(kPageKey), (Names{L"inprocserver32", L"programmable"}));
    // Names{L""} is a list of one entry, the default value, while Names{} is an empty list.
    EXPECT_EQ(Values(kPageKey), Names{L""});
    EXPECT_EQ(ReadString(kPageKey, nullptr), std::optional<std::wstring>(L"MP3EncDMOProp Class"));
    // An empty list would also come from a missing key; the subkey list checked above is what
    // proves that Programmable exists.
    EXPECT_EQ(Subkeys(kPageKey + L"\\Programmable"), Names{});
    EXPECT_EQ(Values(kPageKey + L"\\Programmable"), Names{});
    const std::wstring inproc = kPageKey + L"\\InprocServer32";
    EXPECT_EQ(Values(inproc), (Names{L"", L"threadingmodel"}));
    ASSERT_TRUE(ReadString(inproc, nullptr));
    EXPECT_EQ(Lower(*ReadString(inproc, nullptr)), Lower(ServerModule::ProgramFolder() + L"VntMP3EncDMO.dll"));
    EXPECT_EQ(ReadString(inproc, L"ThreadingModel"), std::optional<std::wstring>(L"Both"));

    EXPECT_EQ(Subkeys(kProgIdVer), Names{L"clsid"});
    EXPECT_EQ(Values(kProgIdVer), Names{L""});
    EXPECT_EQ(ReadString(kProgIdVer, nullptr), std::optional<std::wstring>(L"MP3EncDMOProp Class"));
    EXPECT_EQ(ReadString(kProgIdVer + L"\\CLSID", nullptr), std::optional<std::wstring>(clsid));
    EXPECT_EQ(Subkeys(kProgId), (Names{L"clsid", L"curver"}));
    EXPECT_EQ(ReadString(kProgId, nullptr), std::optional<std::wstring>(L"MP3EncDMOProp Class"));
    EXPECT_EQ(ReadString(kProgId + L"\\CLSID", nullptr), std::optional<std::wstring>(clsid));
    // CurVer leads from the version-independent name to the versioned one, so the two must change
    // together.
    EXPECT_EQ(ReadString(kProgId + L"\\CurVer", nullptr), std::optional<std::wstring>(kProgIdVer));

    CLSID c = {};
    // Resolves the name through COM itself, which shows that the entries work together and not
    // just that each has the expected text.
    EXPECT_EQ(CLSIDFromProgID(kProgId.c_str(), &c), S_OK);
    EXPECT_TRUE(IsEqualCLSID(c, CLSID_VrtMP3PropPage));
    // The encoder has no ProgID, and no class key names the AppID.
    EXPECT_EQ(ReadString(kEncKey, L"AppID"), std::nullopt);
    EXPECT_EQ(ReadString(kPageKey, L"AppID"), std::nullopt);
}

TEST_F(Registered, AppIdKeys) {
    const std::wstring appid = Widen(VRT_APPID_STR);
    EXPECT_EQ(Subkeys(kAppIdKey), Names{});
    EXPECT_EQ(Values(kAppIdKey), Names{L""});
    EXPECT_EQ(ReadString(kAppIdKey, nullptr), std::optional<std::wstring>(L"VntMP3EncDMO"));
    // The two keys are linked: the one named after the DLL carries an AppID value that holds the
    // GUID naming the other.
    EXPECT_EQ(Subkeys(kAppIdDllKey), Names{});
    EXPECT_EQ(Values(kAppIdDllKey), Names{L"appid"});
    EXPECT_EQ(ReadString(kAppIdDllKey, L"AppID"), std::optional<std::wstring>(appid));
}

TEST_F(Registered, TypeLibrary) {
    BSTR path = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_VrtMP3EncoderDMOLib, 1, 0, 0x0409, &path), S_OK);
    EXPECT_EQ(Lower(path), Lower(ServerModule::ProgramFolder() + L"VntMP3EncDMO.dll"));
    SysFreeString(path);
    ITypeLib* tl = nullptr;
    // The path query above reads only the registration; loading shows that a type library can
    // really be opened from it.
    ASSERT_EQ(LoadRegTypeLib(LIBID_VrtMP3EncoderDMOLib, 1, 0, 0x0409, &tl), S_OK);
    BSTR name = nullptr, doc = nullptr;
    // Index -1 asks for the documentation of the library itself and not of one of its types.
    ASSERT_EQ(tl->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"VrtMP3EncoderDMOLib");
    EXPECT_STREQ(doc, L"VrtMP3EncoderDMO 1.0 Type Library");
    ITypeInfo* info = nullptr;
    EXPECT_EQ(tl->GetTypeInfoOfGuid(IID_IVrtMP3EncoderQuality, &info), S_OK);
    if (info) info->Release();
    SysFreeString(name);
    SysFreeString(doc);
    tl->Release();
}

TEST_F(Registered, MediaObjectRegistry) {
    bool found = false;
    for (const auto& e : AudioEncoders()) {
        if (IsEqualCLSID(e.first, CLSID_CVNTMP3Encoder)) {
            found = true;
            EXPECT_EQ(e.second, L"Varenta MP3 Encoder-DMO");
        }
    }
    EXPECT_TRUE(found) << "not listed among the audio encoders";
    // There is room for four types each way although one is expected, so that an extra registered
    // type shows up in the counts.
    DMO_PARTIAL_MEDIATYPE in[4] = {}, out[4] = {};
    ULONG nin = 0, nout = 0;
    ASSERT_EQ(DMOGetTypes(CLSID_CVNTMP3Encoder, 4, &nin, in, 4, &nout, out), S_OK);
    ASSERT_EQ(nin, 1u);
    ASSERT_EQ(nout, 1u);
    EXPECT_TRUE(IsEqualGUID(in[0].type, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(in[0].subtype, MEDIASUBTYPE_PCM));
    EXPECT_TRUE(IsEqualGUID(out[0].type, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(out[0].subtype, GUID_NULL));
    // DMOGetName takes no length and requires a buffer of 80 characters.
    WCHAR name[80] = {};
    ASSERT_EQ(DMOGetName(CLSID_CVNTMP3Encoder, name), S_OK);
    EXPECT_STREQ(name, L"Varenta MP3 Encoder-DMO");
}

// One second of a 440 Hz tone, stereo, 44100 Hz, through the object
// CoCreateInstance makes from the registry.
TEST_F(Registered, CreatedThroughTheRegistryItEncodes) {
    ComPtr<IMediaObject> mo;
    ASSERT_EQ(CoCreateInstance(CLSID_CVNTMP3Encoder, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, mo.put_void()),
              S_OK);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_VrtMP3PropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               page.put_void()),
              S_OK);

    DMO_MEDIA_TYPE in = {};
    // Allocates the format block that wf points into below. MoFreeMediaType releases it, so wf
    // must not be used after that call.
    ASSERT_EQ(MoInitMediaType(&in, sizeof(WAVEFORMATEX)), S_OK);
    in.majortype = MEDIATYPE_Audio;
    in.subtype = MEDIASUBTYPE_PCM;
    in.formattype = FORMAT_WaveFormatEx;
    in.bFixedSizeSamples = TRUE;
    // One sample covers both channels: 2 channels of 2 bytes make 4 bytes, and 44100 of them a
    // second give the 176400 in the format below.
    in.lSampleSize = 4;
    WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(in.pbFormat);
    *wf = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(mo->SetInputType(0, &in, 0), S_OK);
    DMO_MEDIA_TYPE out = {};
    ASSERT_EQ(mo->GetOutputType(0, 0, &out), S_OK);
    ASSERT_EQ(mo->SetOutputType(0, &out, 0), S_OK);
    MoFreeMediaType(&in);
    MoFreeMediaType(&out);

    const DWORD samples = 44100;
    TestMediaBuffer* inbuf = new TestMediaBuffer(samples * 4);
    // The samples are interleaved, so frame i fills elements 2i and 2i + 1, here with the same
    // value for left and right. The peak of 8000 stays well inside the 16-bit range.
    int16_t* pcm = reinterpret_cast<int16_t*>(inbuf->data());
    for (DWORD i = 0; i < samples; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 44100.0));
    inbuf->SetLength(samples * 4);
    ASSERT_EQ(mo->ProcessInput(0, inbuf, 0, 0, 0), S_OK);
    inbuf->Release();

    std::vector<BYTE> stream;
    TestMediaBuffer* outbuf = new TestMediaBuffer(8192);
    // The limit of 100 passes keeps the test from hanging if the object never stops reporting more
    // output.
    for (int i = 0; i < 100; ++i) {
        DMO_OUTPUT_DATA_BUFFER db = {outbuf, 0, 0, 0};
        DWORD status = 0;
        // The same buffer serves every pass, so its length is cleared first; otherwise the append
        // below could take old bytes again.
        outbuf->SetLength(0);
        ASSERT_EQ(mo->ProcessOutput(0, 1, &db, &status), S_OK);
        stream.insert(stream.end(), outbuf->data(), outbuf->data() + outbuf->length());
        // The flag says that more output is waiting. Without it the loop ends, and since the test
        // never signals the end of the stream, the last part of the tone may stay in the encoder.
        if (!(db.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    outbuf->Release();
    // 38 frames of 417 or 418 bytes at 128 kbit/s, less what is still held
    // back by the reservoir and the analysis delay.
    ASSERT_GT(stream.size(), 30u * 417);
    // The stream must begin on a frame header. The mask drops the lowest bit of the second byte,
    // the CRC protection bit, so both 0xFA and 0xFB pass.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1] & 0xFE, 0xFA);  // MPEG-1 Layer III
}

TEST_F(Unregistered, ClassAppIdAndProgIdKeysAreGone) {
    for (const std::wstring& k : {kEncKey, kPageKey, kAppIdKey, kAppIdDllKey, kProgIdVer, kProgId})
        EXPECT_FALSE(KeyExists(k)) << std::string(k.begin(), k.end());
    // The shared parents stay.
    EXPECT_TRUE(KeyExists(L"CLSID"));
    // These checks also show that KeyExists can succeed here, so the failures expected above are
    // not simply a registry that cannot be read.
    EXPECT_TRUE(KeyExists(L"AppID"));
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CVNTMP3Encoder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    CLSID c;
    // Only failure is required; the exact error code is left open.
    EXPECT_NE(CLSIDFromProgID(kProgId.c_str(), &c), S_OK);
}

// Pins a difference from the class keys: unregistering leaves the type library entry in place.
// Only the path is queried, and the library is not loaded.
TEST_F(Unregistered, TypeLibraryStaysRegistered) {
    BSTR path = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_VrtMP3EncoderDMOLib, 1, 0, 0x0409, &path), S_OK);
    SysFreeString(path);
}

TEST_F(Unregistered, MediaObjectRegistryEntryIsGone) {
    // This loop also passes when the enumeration fails or finds nothing, so the name lookup below
    // checks the removal in a second way.
    for (const auto& e : AudioEncoders()) EXPECT_FALSE(IsEqualCLSID(e.first, CLSID_CVNTMP3Encoder));
    WCHAR name[80] = {};
    EXPECT_NE(DMOGetName(CLSID_CVNTMP3Encoder, name), S_OK);
}

}  // namespace

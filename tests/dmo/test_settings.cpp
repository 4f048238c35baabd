// The settings interfaces: IVrtMP3Encoder, IPropertyBag, ISpecifyPropertyPages
// and IVrtAudioEncoderProps.
#include "dmo_test_util.h"

#include <cmath>

#include "support/stream.h"

using namespace dmotest;

namespace {

// Sets up one encoder object per test and reaches it through its settings interfaces: direct
// calls, the property bag, the property pages and the reserved methods. Tests write through one
// interface and check through another, or through probe, which shows fields of the object such as
// m_Config. The bitrate is one setting behind both routes, so what SetBitrate stores is read back
// through the bag. The core's bitrate follows a change only when streaming resources are allocated
// anew, while m_Config.vbr shows a new encoding type at once.
struct Settings {
    Encoder e;
    IVrtMP3Encoder* enc = nullptr;
    IPropertyBag* bag = nullptr;
    Settings() {
        enc = e.query<IVrtMP3Encoder>(IID_IVrtMP3Encoder);
        bag = e.query<IPropertyBag>(IID_IPropertyBag);
    }
    ~Settings() {
        // Both pointers have to go back in the destructor body, because the member e is destroyed
        // after the body has run.
        enc->Release();
        bag->Release();
    }
    DWORD bitrate() {
        DWORD b = 0;
        EXPECT_EQ(enc->GetBitrate(&b), S_OK);
        return b;
    }
};

VARIANT var(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = vt;
    return v;
}

TEST(DmoSettings, Bitrate) {
    Settings s;
    EXPECT_EQ(s.bitrate(), 128000u);
    EXPECT_EQ(s.enc->GetBitrate(nullptr), E_POINTER);
    // SetBitrate takes kilobits and GetBitrate returns bits, so 32 reads back as 32000. The
    // accepted range is 32 to 384 inclusive, and a refused value keeps the last good one: 31 and
    // 385 both leave 384000. The cases run in order on one object, so moving a row changes the
    // after column.
    const struct { DWORD kbps; HRESULT hr; DWORD after; } cases[] = {
        {32, S_OK, 32000}, {384, S_OK, 384000}, {31, E_FAIL, 384000}, {385, E_FAIL, 384000},
        {0, E_FAIL, 384000}, {192, S_OK, 192000}, {0xffffffff, E_FAIL, 192000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.enc->SetBitrate(c.kbps), c.hr) << c.kbps;
        EXPECT_EQ(s.bitrate(), c.after) << c.kbps;
    }
    VARIANT v = var(VT_UI4);
    EXPECT_EQ(s.bag->Read(L"Bitrate", &v, nullptr), S_OK);
    EXPECT_EQ(V_VT(&v), VT_UI4);
    EXPECT_EQ(V_UI4(&v), 192000u);
    // Bitrate is handed out as VT_UI4; a signed tag of the same width is refused.
    v = var(VT_I4);
    EXPECT_EQ(s.bag->Read(L"Bitrate", &v, nullptr), E_INVALIDARG);
}

TEST(DmoSettings, EncodingType) {
    Settings s;
    EXPECT_EQ(s.enc->SetEncodingType(1), S_OK);
    EXPECT_EQ(s.e.probe->m_Config.vbr, 1);
    EXPECT_EQ(s.enc->SetEncodingType(0), S_OK);
    EXPECT_EQ(s.e.probe->m_Config.vbr, 0);
    // The direct call refuses 2, though the bag accepts it below.
    EXPECT_EQ(s.enc->SetEncodingType(2), E_FAIL);
    EXPECT_EQ(s.e.probe->m_Config.vbr, 0);
    // Through the bag any byte goes, from a numeric VARIANT.
    VARIANT v = var(VT_I4);
    V_I4(&v) = 2;
    EXPECT_EQ(s.bag->Write(L"SetEncodingType", &v), S_OK);
    VARIANT r = var(VT_EMPTY);
    EXPECT_EQ(s.bag->Read(L"SetEncodingType", &r, nullptr), S_OK);
    EXPECT_EQ(V_VT(&r), VT_UI1) << "an empty VARIANT is filled as a byte";
    EXPECT_EQ(V_UI1(&r), 2);
    // NaN and the infinities are no byte: refused, the setting unchanged.
    const struct { VARTYPE vt; double value; } not_finite[] = {
        {VT_R8, std::nan("")}, {VT_R8, HUGE_VAL}, {VT_R8, -HUGE_VAL}, {VT_R4, std::nan("")}, {VT_R4, HUGE_VAL},
    };
    for (const auto& c : not_finite) {
        v = var(c.vt);
        if (c.vt == VT_R8) V_R8(&v) = c.value;
        else V_R4(&v) = static_cast<float>(c.value);
        EXPECT_EQ(s.bag->Write(L"SetEncodingType", &v), E_INVALIDARG) << c.vt << " " << c.value;
        EXPECT_EQ(s.e.probe->m_Config.vbr, 2);
    }
    // A byte of 2 encodes at constant bitrate: the same stream as vbr 0.
    s.e.set_types(44100, 2);
    std::vector<int16_t> pcm = test_pcm(1152, 2, 21);
    std::vector<uint8_t> want = encode_pcm(make_config(44100, 0, 128000, 0), pcm, 1, false);
    // 4608 bytes are one stereo frame: 1152 samples of 2 channels at 2 bytes.
    TestBuffer in(pcm.data(), 4608);
    ASSERT_EQ(s.e->ProcessInput(0, &in, 0, 0, 0), S_OK);
    OutputCall o = process_output(s.e.dmo);
    EXPECT_EQ(s.e.probe->m_Config.vbr, 2);
    // The core's bytes are cut to the length that the object returned, so this compares a prefix.
    EXPECT_EQ(o.bytes, std::vector<uint8_t>(want.begin(), want.begin() + o.bytes.size()));
    EXPECT_EQ(in.refs(), 0);
}

TEST(DmoSettings, SettingsReachTheCoreAtAllocation) {
    Settings s;
    s.e.set_types(44100, 2);
    ASSERT_EQ(s.e->AllocateStreamingResources(), S_OK);
    // The resources exist by now, so the new bitrate waits: the core keeps 128000 until a free and
    // a fresh allocation bring in 64000.
    ASSERT_EQ(s.enc->SetBitrate(64), S_OK);
    ASSERT_EQ(s.enc->SetEncodingType(1), S_OK);
    // Allocated already: S_OK, and nothing is reconfigured.
    ASSERT_EQ(s.e->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(s.e.probe->m_Config.bitrate, 128000u) << "not before the next allocation";
    ASSERT_EQ(s.e->FreeStreamingResources(), S_OK);
    ASSERT_EQ(s.e->AllocateStreamingResources(), S_OK);
    EXPECT_EQ(s.e.probe->m_Config.bitrate, 64000u);
    EXPECT_EQ(s.e.probe->m_Config.vbr, 1);
    // The settings survive release and allocation.
    EXPECT_EQ(s.bitrate(), 64000u);
}

TEST(DmoSettings, DiscardBuffering) {
    Settings s;
    VARIANT v = var(VT_EMPTY);
    EXPECT_EQ(s.bag->Read(L"SetDiscardBuffering", &v, nullptr), S_OK);
    EXPECT_EQ(V_VT(&v), VT_BOOL);
    EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE);
    v = var(VT_BOOL);
    V_BOOL(&v) = VARIANT_TRUE;
    EXPECT_EQ(s.bag->Write(L"SetDiscardBuffering", &v), S_OK);
    // Unlike Bitrate, this key ignores the type asked for: the VT_I4 tag comes back as VT_BOOL.
    v = var(VT_I4);
    EXPECT_EQ(s.bag->Read(L"setdiscardbuffering", &v, nullptr), S_OK);
    EXPECT_EQ(V_VT(&v), VT_BOOL);
    EXPECT_EQ(V_BOOL(&v), VARIANT_TRUE);
    // Any value other than VARIANT_TRUE clears it; a type other than VT_BOOL
    // is refused.
    v = var(VT_BOOL);
    // VARIANT_TRUE is -1, so 1 is a different value and counts as false.
    V_BOOL(&v) = 1;
    EXPECT_EQ(s.bag->Write(L"SetDiscardBuffering", &v), S_OK);
    EXPECT_EQ(s.bag->Read(L"SetDiscardBuffering", &v, nullptr), S_OK);
    EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE);
    // The low 16 bits of this -1 equal VARIANT_TRUE, so a write that skipped the type check would
    // turn the setting on.
    v = var(VT_I4);
    V_I4(&v) = -1;
    EXPECT_EQ(s.bag->Write(L"SetDiscardBuffering", &v), E_INVALIDARG);
    EXPECT_EQ(s.bag->Read(L"SetDiscardBuffering", &v, nullptr), S_OK);
    EXPECT_EQ(V_BOOL(&v), VARIANT_FALSE);
}

TEST(DmoSettings, BagKeysAndArguments) {
    Settings s;
    VARIANT v = var(VT_UI4);
    // Rows share one object, and bitrate is the value expected after the write: three accepted
    // spellings move it from 192000 through 32000 to 384000, and the refusals after that must
    // leave 384000. The bag reports a value out of range as E_INVALIDARG, where SetBitrate gives
    // E_FAIL.
    const struct { const wchar_t* name; VARTYPE vt; ULONG value; HRESULT hr; DWORD bitrate; } writes[] = {
        {L"Bitrate", VT_UI4, 192, S_OK, 192000},
        {L"bitrate", VT_UI4, 32, S_OK, 32000},
        {L"BITRATE", VT_UI4, 384, S_OK, 384000},
        {L"BiTrAtE", VT_UI4, 31, E_INVALIDARG, 384000},
        {L"Bitrate", VT_UI4, 385, E_INVALIDARG, 384000},
        {L"Bitrate", VT_I4, 128, E_INVALIDARG, 384000},
        {L"Bitrate ", VT_UI4, 128, E_INVALIDARG, 384000},
        {L"Bitrat", VT_UI4, 128, E_INVALIDARG, 384000},
        {L"", VT_UI4, 128, E_INVALIDARG, 384000},
        {L"Unknown", VT_UI4, 128, E_INVALIDARG, 384000},
        // Only ASCII letters fold: U+0130 (dotted capital I) is not 'i'.
        {L"B\u0130trate", VT_UI4, 128, E_INVALIDARG, 384000},
    };
    for (const auto& w : writes) {
        v = var(w.vt);
        V_UI4(&v) = w.value;
        EXPECT_EQ(s.bag->Write(w.name, &v), w.hr) << w.value;
        EXPECT_EQ(s.bitrate(), w.bitrate) << w.value;
    }
    v = var(VT_UI4);
    EXPECT_EQ(s.bag->Read(L"BITRATE", &v, nullptr), S_OK);
    EXPECT_EQ(V_UI4(&v), 384000u);
    v = var(VT_UI1);
    EXPECT_EQ(s.bag->Read(L"setencodingtype", &v, nullptr), S_OK);
    EXPECT_EQ(s.bag->Read(L"Unknown", &v, nullptr), E_INVALIDARG);
    // A null name or VARIANT is reported as E_POINTER, apart from the E_INVALIDARG of an unknown
    // key.
    EXPECT_EQ(s.bag->Read(nullptr, &v, nullptr), E_POINTER);
    EXPECT_EQ(s.bag->Read(L"Bitrate", nullptr, nullptr), E_POINTER);
    EXPECT_EQ(s.bag->Write(nullptr, &v), E_POINTER);
    EXPECT_EQ(s.bag->Write(L"Bitrate", nullptr), E_POINTER);
}

TEST(DmoSettings, ReadOnlyPagesAndReserved) {
    Settings s;
    BYTE flag = 0;
    EXPECT_EQ(s.enc->GetReadOnly(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    // A second start value shows that the call leaves flag alone: with 0 alone, a method that
    // stored 0 would pass too.
    flag = 1;
    EXPECT_EQ(s.enc->GetReadOnly(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(s.enc->GetReadOnly(nullptr), S_OK);

    ISpecifyPropertyPages* pages = s.e.query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    CAUUID ca{};
    EXPECT_EQ(pages->GetPages(&ca), S_OK);
    ASSERT_EQ(ca.cElems, 1u);
    ASSERT_NE(ca.pElems, nullptr);
    EXPECT_TRUE(IsEqualGUID(ca.pElems[0], CLSID_VrtMP3PropPage));
    // GetPages hands over an array from the COM task allocator, and the caller has to free it.
    CoTaskMemFree(ca.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    pages->Release();

    IVrtAudioEncoderProps* props = s.e.query<IVrtAudioEncoderProps>(IID_IVrtAudioEncoderProps);
    for (DWORD arg : {0u, 1u, 0xffffffffu}) {
        EXPECT_EQ(props->Reserved1(arg), S_OK);
        EXPECT_EQ(props->Reserved2(arg), S_OK);
        EXPECT_EQ(props->Reserved3(arg), S_OK);
        EXPECT_EQ(props->Reserved4(arg), S_OK);
    }
    props->Release();
    EXPECT_EQ(s.bitrate(), 128000u);
}

}  // namespace

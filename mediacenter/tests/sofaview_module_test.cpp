// The control library as a page's host meets it: registered by its DllRegisterServer, created by ProgID,
// driven through IDispatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/com/automation.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"

namespace {

// The tests build registry paths from these identifiers and compare registered values with them,
// so they must change together with the control's own. kEvents equals kEventsIid in
// sofaview_page.h.
inline constexpr CLSID kClsid{0x106ECCD4, 0x495A, 0x4630, {0x81, 0xD4, 0xCF, 0xEA, 0xE3, 0x3E, 0xA7, 0x92}};
inline constexpr GUID kLibId{0x1395A5C2, 0xE732, 0x4CEB, {0xAB, 0xAD, 0x38, 0x44, 0x89, 0x5E, 0xDA, 0x7B}};
inline constexpr IID kDispatch{0x114ED015, 0xEA08, 0x4374, {0xB8, 0x08, 0xCD, 0x59, 0x34, 0xD2, 0x7D, 0x65}};
inline constexpr IID kEvents{0x6DF0C76E, 0x8E2C, 0x4261, {0xB5, 0xDB, 0xCE, 0x7A, 0x71, 0x67, 0xB0, 0x95}};
constexpr char16_t kVersionKey[] = u"Software\\Tavrin Tech\\Software Installed\\TC MediaCenter\\1033";
constexpr char16_t kSpeakerKey[] = u"Software\\Tavrin Tech\\Tonecaster for Media Center\\THX";

// Reads a text value, or the key's default value when name is null. A missing key and a missing
// value give different marker texts, so a failed comparison shows which of the two was absent.
std::u16string ReadText(HKEY root, const std::u16string& key, LPCWSTR name = nullptr)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    WCHAR buffer[512] = {};
    // Two bytes are held back from the zeroed buffer, so the text stays terminated even if the
    // stored data has no terminator. Up to 511 characters fit; a longer value makes the query fail
    // and reads as "<no value>".
    DWORD size = sizeof buffer - 2, type = 0;
    const LONG r = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
}

// Creates the key if needed. With a null name nothing more is written and value is ignored, which
// is how the tests make a key that exists but holds no values.
void WriteText(HKEY root, const std::u16string& key, LPCWSTR name, const std::u16string& value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    // REG_SZ sizes are in bytes and include the terminator: "2.1.0004" has 8 characters, so (8 +
    // 1) * 2 = 18 bytes.
    if (name) RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), (value.size() + 1) * 2);
    RegCloseKey(h);
}

// Loads the library by path with no device server behind it. Registration is not part of SetUp: a
// test calls reg_ itself, and must do so before Create, because the ProgID is looked up in the
// registry.
class SofaviewModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        module_ = LoadLibraryW(LinuxPathToWindows(SOFAVIEW_PATH).c_str());
        ASSERT_NE(module_, nullptr);
        reg_ = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module_, "DllRegisterServer"));
        unreg_ = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module_, "DllUnregisterServer"));
        ASSERT_TRUE(reg_ && unreg_);
    }
    void TearDown() override
    {
        // The control's code lives in this library, so a test must release its interfaces before
        // its body ends. module_ is null when SetUp failed to load it, and TearDown still runs
        // then.
        if (module_) FreeLibrary(module_);
        CoUninitialize();
    }

    // The caller owns the returned reference. A failure is recorded but does not stop the test,
    // and the result is then null.
    IDispatch* Create()
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"SOFAVIEW.SofaviewCtrl.1", &clsid), S_OK);
        IDispatch* control = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
        return control;
    }

    // Looks the method up by name and invokes it by the id found, as a script host does. The
    // caller owns the returned VARIANT and must clear it if it holds a string; Text does so.
    static VARIANT Call(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
    {
        // GetIDsOfNames takes non-const string pointers, so the name is copied into a writable
        // string.
        std::u16string n = name;
        LPOLESTR names[1] = {n.data()};
        DISPID id = 0;
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << Utf16ToUtf8Lossy(name);
        // DISPPARAMS holds arguments last first, so the list written in call order is turned round
        // here.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr), S_OK);
        return r;
    }
    static std::u16string Text(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
    {
        VARIANT r = Call(d, name, std::move(args));
        EXPECT_EQ(r.vt, VT_BSTR);
        // A null BSTR is a valid empty string, so it reads as u"". The text is copied out before
        // VariantClear frees it.
        std::u16string s = r.vt == VT_BSTR && r.bstrVal ? r.bstrVal : u"";
        VariantClear(&r);
        return s;
    }
    // No VariantClear is needed for a VT_I4 result. Any other type is recorded as a failure, but
    // lVal is still returned.
    static LONG Long(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
    {
        VARIANT r = Call(d, name, std::move(args));
        EXPECT_EQ(r.vt, VT_I4);
        return r.lVal;
    }
    static VARIANT Arg(LONG v)
    {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = v;
        return x;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it is in place
    // for the whole time the library is loaded.
    TempRegistry registry_;
    HMODULE module_ = nullptr;
    DllRegisterServerFunction reg_ = nullptr;
    DllRegisterServerFunction unreg_ = nullptr;
};

}  // namespace

TEST_F(SofaviewModule, RegistersTheClassAndTypeLibraryAndUnregistersThem)
{
    ASSERT_EQ(reg_(), S_OK);
    const std::u16string key = u"CLSID\\" + GuidToWideString(kClsid);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key), u"Sofaview Control");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\ProgID"), u"SOFAVIEW.SofaviewCtrl.1");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\MiscStatus\\1"), u"132241");  // 0x20491
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\TypeLib"), GuidToWideString(kLibId));
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\Version"), u"1.0");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    // Just the resource number is matched, since the text in front of it depends on where the
    // library was built.
    EXPECT_NE(ReadText(HKEY_CLASSES_ROOT, key + u"\\ToolboxBitmap32").find(u", 2000"), std::u16string::npos);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"SOFAVIEW.SofaviewCtrl.1\\CLSID"), GuidToWideString(kClsid));
    const std::u16string lib = u"TypeLib\\" + GuidToWideString(kLibId) + u"\\1.0";
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, lib), u"Sofaview ActiveX Control module");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"Interface\\" + GuidToWideString(kEvents)), u"_DSofaviewEvents");

    // The registered library describes the whole interface.
    ITypeLib* typeLib = nullptr;
    // Loading by library id and version goes through the registry entries written above, so this
    // also proves that they lead to a usable type library.
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &typeLib), S_OK);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kDispatch, &info), S_OK);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // The exact count makes this fail when a method is added to or dropped from the interface; the
    // number here has to follow such a change. The same goes for the 14 events below.
    EXPECT_EQ(attr->cFuncs, 63);
    // A TYPEATTR belongs to the ITypeInfo that gave it, so it is handed back before that object is
    // released and info is reused for the events.
    info->ReleaseTypeAttr(attr);
    info->Release();
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kEvents, &info), S_OK);
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->cFuncs, 14);
    info->ReleaseTypeAttr(attr);
    info->Release();
    typeLib->Release();

    ASSERT_EQ(unreg_(), S_OK);
    // Unregistering has to remove the class, the ProgID, the library and the interface entries, so
    // one key of each kind is looked up.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key), u"<no key>");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"SOFAVIEW.SofaviewCtrl.1"), u"<no key>");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, lib), u"<no key>");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"Interface\\" + GuidToWideString(kDispatch)), u"<no key>");
    // Nothing left to unregister.
    EXPECT_EQ(unreg_(), static_cast<HRESULT>(0x80040200u));
}

TEST_F(SofaviewModule, ARefusedTypeLibraryWriteRegistersNoClass)
{
    // A registry that takes no write: the library's registration fails first and the class is not tried.
    const std::string good = RegistryStore::DefaultFilePath();
    // (its folder would be under a plain file).
    const auto blocker = std::filesystem::path(registry_.Folder()) / "blocker";
    // The temporary stream closes at the end of this statement, so the plain file exists before
    // reg_ runs. A path below a file cannot be created whatever rights the test runs with.
    std::ofstream(blocker) << "not a folder";
    setenv("SPX_REGISTRY_FILE", (blocker / "registry.dat").c_str(), 1);
    EXPECT_EQ(reg_(), static_cast<HRESULT>(0x80040200u));
    // The good store must be back before the lookup. Otherwise "<no key>" could come from the
    // unusable store and would prove nothing about the class.
    setenv("SPX_REGISTRY_FILE", good.c_str(), 1);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToWideString(kClsid)), u"<no key>");
}

TEST_F(SofaviewModule, SafetyIsDeclaredOnlyForTheScriptedInterface)
{
    ASSERT_EQ(reg_(), S_OK);
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
    // Neither 0 nor 3 is the start value, so the checks show that both outputs were really
    // written.
    DWORD supported = 9, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(kDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 3u);
    // Interfaces a page does not script are not declared safe, answered or not.
    for (const IID& other : {IID_IConnectionPointContainer, IID_IUnknown, kEvents}) {
        // Reset on each pass, or the zeros left by the previous interface would satisfy the checks
        // without a write.
        supported = enabled = 9;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(other, &supported, &enabled), E_NOINTERFACE);
        EXPECT_EQ(supported, 0u);
        EXPECT_EQ(enabled, 0u);
    }
    struct Case {
        // The results fit one rule: the mask may name just bits 1 and 2, and each bit it names
        // must also be enabled. So {4, 4} fails on an unsupported bit and {3, 1} fails because bit
        // 2 is named but not enabled. {1, 3} passes, as the extra enabled bit lies outside the
        // mask, and {0, 0} asks for nothing.
        DWORD mask, enabled;
        HRESULT hr;
    } cases[] = {{4, 4, E_FAIL}, {3, 1, E_FAIL}, {1, 3, S_OK}, {3, 3, S_OK}, {0, 0, S_OK}};
    for (const Case& c : cases) EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, c.mask, c.enabled), c.hr);
    // The same mask and options were accepted for IDispatch above, so the refusal comes from the
    // interface alone.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(kEvents, 1, 3), E_NOINTERFACE);
    safety->Release();
    // A count of 0 shows that neither the safety queries nor the refused calls left a reference
    // behind.
    EXPECT_EQ(control->Release(), 0u);
}

// Walks through three registry states: no key gives an empty text, a key without a Version value
// gives the fixed text with its trailing space, and a Version value is appended to it. A new
// control is created after each change, so the test does not depend on when a living one reads the
// registry.
TEST_F(SofaviewModule, VersionTextIsStringTwelveAndTheInstalledVersion)
{
    ASSERT_EQ(reg_(), S_OK);
    IDispatch* control = Create();
    EXPECT_EQ(Text(control, u"GetVersion"), u"");  // no key
    control->Release();
    WriteText(HKEY_LOCAL_MACHINE, kVersionKey, nullptr, u"");
    control = Create();
    EXPECT_EQ(Text(control, u"GetVersion"), u"Sofaview media-center control ");
    control->Release();
    WriteText(HKEY_LOCAL_MACHINE, kVersionKey, u"Version", u"2.1.0004");
    control = Create();
    EXPECT_EQ(Text(control, u"GetVersion"), u"Sofaview media-center control 2.1.0004");
    EXPECT_EQ(Text(control, u"GetString", {Arg(74)}), u"HOLO Stereo");
    // An id without a string gives an empty text and not a failed call, since Call expects S_OK
    // from Invoke.
    EXPECT_EQ(Text(control, u"GetString", {Arg(-1)}), u"");
    EXPECT_EQ(Text(control, u"GetString", {Arg(555)}), u"");
    control->Release();
}

// No InitDriver is called and no server is running, so these are the answers a page gets before
// anything is bound. Even the out-of-range band 99 must give an empty text instead of an error.
TEST_F(SofaviewModule, UnboundControlAnswersItsDefaults)
{
    ASSERT_EQ(reg_(), S_OK);
    IDispatch* control = Create();
    EXPECT_EQ(Long(control, u"IsSupported"), 4);
    EXPECT_EQ(Long(control, u"IsKIVA"), 1);
    EXPECT_EQ(Long(control, u"IsMidbeam"), 1);
    EXPECT_EQ(Long(control, u"GetMode"), 0);
    EXPECT_EQ(Long(control, u"GetEQNofBands"), 0);
    EXPECT_EQ(Text(control, u"GetEQBandName", {Arg(99)}), u"");
    EXPECT_EQ(Text(control, u"GetORBPresetList"), u"");
    EXPECT_EQ(Long(control, u"IsSoundEffectOn"), 0);
    // The speaker setting goes to its key only when the key is there.
    EXPECT_EQ(Long(control, u"SetSpeaker", {Arg(3)}), ERROR_FILE_NOT_FOUND);
    WriteText(HKEY_LOCAL_MACHINE, kSpeakerKey, nullptr, u"");
    EXPECT_EQ(Long(control, u"SetSpeaker", {Arg(3)}), 0);
    // Setting 5 after 3 shows that an existing value is replaced; both GetSpeaker and the registry
    // must then give 5.
    EXPECT_EQ(Long(control, u"SetSpeaker", {Arg(5)}), 0);
    EXPECT_EQ(Long(control, u"GetSpeaker"), 5);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeakerKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD value = 0, size = 4, type = 0;
    ASSERT_EQ(RegQueryValueExW(h, u"SpeakerSetting", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    RegCloseKey(h);
    // The type is checked as well as the number, because the setting must be stored as a DWORD and
    // not as text.
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 5u);
    // A control never bound goes cleanly.
    EXPECT_EQ(control->Release(), 0u);
}

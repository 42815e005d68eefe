// The control on the older cards: bound to the legacy Rigbox object whenever it can be created, its ORB,
// equaliser and HOLO methods going through it, the equaliser presets read from the registry, another
// client's changes heard as the page's events; and the card found by its name where there are no endpoints.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/framework/kiva_eq.h"
#include "mediacenter/tests/sofaview_page.h"
#include "outside/rigbox/rigbox.h"
#include "platform/win32/registry_api.h"

using namespace sofaview_test;

namespace {

// Lies under HKEY_LOCAL_MACHINE. Each factory preset is a subkey such as EQ01, whose "Friendly
// Name" gives the name shown in the list, with the bands beside it as "Band 1" to "Band 7".
constexpr char16_t kFactoryKey[] = u"Software\\Tavrin Tech\\Tonecaster For Media Center\\Graphic EQ\\7 Bands\\Presets";
// Lies under HKEY_CURRENT_USER. A user preset has no "Friendly Name": its subkey's own name, star
// included, is what the list shows.
constexpr char16_t kUserKey[] =
    u"Software\\Tavrin Tech\\Component Installed\\{695120D5-831C-4508-B04B-8CCE0214ED10}\\7 Bands\\Presets";
// Where the control leaves its last equaliser choice. The tests read OnOff, Type (0 factory, 1
// user, 2 custom) and "Friendly Name" from it.
constexpr char16_t kLastKey[] =
    u"Software\\Tavrin Tech\\Component Installed\\{695120D5-831C-4508-B04B-8CCE0214ED10}\\7 Bands\\Last Saved Preset";

// Creates the key when it is missing, so callers need not build the path first. A failed ASSERT
// here leaves this helper but not the test that called it.
void SetText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The registry counts bytes and wants the closing NUL included: "Rock" is (4 + 1) * 2 = 10
    // bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// Stores the bands as text. The value names count from 1 while the control's band indexes count
// from 0, so bands[4] becomes "Band 5" and is read back as GetEQBandVal(4).
void Preset(HKEY root, const std::u16string& path, std::vector<const char16_t*> bands)
{
    for (size_t i = 0; i < bands.size(); ++i)
        SetText(root, path, (u"Band " + Utf8ToUtf16Lossy(std::to_string(i + 1))).c_str(), bands[i]);
}

std::u16string ReadText(HKEY root, const char16_t* path, const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<none>";
    WCHAR text[256] = {};
    // Two bytes are held back so that the last WCHAR stays zero and the text is terminated even if
    // it was stored without a NUL.
    DWORD type = 0, size = sizeof text - 2;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return text;
}

// 99 stands for a missing key and, as the variable starts at it, for a missing value too. No test
// expects 99, so either case shows up as a mismatch.
DWORD ReadWord(HKEY root, const char16_t* path, const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 99;
    DWORD value = 99, type = 0, size = sizeof value;
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

// The calls the object was asked of that start with the prefix.
std::vector<std::string> Logged(const std::string& prefix)
{
    std::vector<std::string> out;
    // Compares at position 0 only. The prefix is plain text, not a whole call number: "m10" would
    // also pick up "m105" and "m109".
    for (const std::string& entry : RigboxTest::CallLog())
        if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    return out;
}

// Adds the legacy class to the base fixture, along with two factory presets and one user preset.
// Tests written on SofaviewBinding itself run without that class, which is what sends them down
// the other path.
class SofaviewRigbox : public SofaviewBinding {
protected:
    void SetUp() override
    {
        // Registered ahead of the base SetUp, so the class can already be created by the time the
        // control exists.
        ASSERT_EQ(RigboxRegisterClassObject(), S_OK);
        SofaviewBinding::SetUp();
        const std::u16string factory = kFactoryKey, user = kUserKey;
        SetText(HKEY_LOCAL_MACHINE, factory + u"\\EQ01", u"Friendly Name", u"Rock");
        Preset(HKEY_LOCAL_MACHINE, factory + u"\\EQ01", {u"4.5", u"3", u"0", u"-1", u"0", u"3", u"4.5"});
        SetText(HKEY_LOCAL_MACHINE, factory + u"\\EQ02", u"Friendly Name", u"Jazz");
        Preset(HKEY_LOCAL_MACHINE, factory + u"\\EQ02", {u"3", u"2", u"1", u"2", u"-1", u"1", u"3"});
        Preset(HKEY_CURRENT_USER, user + u"\\*Evening", {u"-2", u"-1", u"0", u"0", u"0", u"1", u"2"});
        // Leaves the log empty, so a test sees just the calls its own steps cause.
        RigboxTest::ClearCallLog();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture is taken down while the class is still
        // registered.
        SofaviewBinding::TearDown();
        RigboxRevokeClassObject();
    }
    // A second client of the same class, standing for another program. The caller owns the
    // reference and must release it. A failed creation is reported but still returns null, hence
    // the check at the call.
    static IRigbox* Other()
    {
        IRigbox* box = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Rigbox, nullptr, CLSCTX_INPROC_SERVER, IID_IRigbox, reinterpret_cast<void**>(&box)), S_OK);
        return box;
    }
};

}  // namespace

TEST_F(SofaviewRigbox, TheLegacyObjectIsChosenWheneverItCanBeCreated)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"IsKIVA"), 0);
    EXPECT_EQ(Long(control_, u"IsSupported"), 0);
    EXPECT_EQ(Long(control_, u"GetMode"), 0);
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(3)}), u"1~@@~2~@@~3~@@~0");
    // With endpoints the object's first device is taken.
    EXPECT_EQ(Logged("m9"), std::vector<std::string>{"m9 0"});
    // The decoders and the Glintizer have no form here.
    for (const char16_t* getter : {u"GetDecoderOnOff", u"GetDynRange", u"GetProLogic", u"GetDigitalEX", u"GetDigitalBoost", u"GetDTS"})
        EXPECT_EQ(Long(control_, getter), -1) << Utf16ToUtf8Lossy(getter);
    // Setters answer E_NOTIMPL and getters -1, whereas the Glint calls below answer E_FAIL. The
    // page can tell these apart, so keep the codes distinct.
    for (const char16_t* setter : {u"SetDecoderOnOff", u"SetDynRange", u"SetProLogic", u"SetDigitalEX", u"SetDigitalBoost", u"SetDTS"})
        EXPECT_EQ(Long(control_, setter, {Arg(1)}), E_NOTIMPL) << Utf16ToUtf8Lossy(setter);
    EXPECT_EQ(Long(control_, u"InitDecoder"), E_NOTIMPL);
    EXPECT_EQ(Long(control_, u"InitDolbyBoost"), E_NOTIMPL);
    EXPECT_EQ(Long(control_, u"EnumGlint"), E_FAIL);
    EXPECT_EQ(Long(control_, u"SetGlintOnOff", {Arg(0)}), E_FAIL);

    // Page 0 lets the object go: its windows are unregistered, every one.
    ASSERT_EQ(Long(control_, u"EnumHOLO"), 0);
    // HOLO and EQ are enumerated but ORB is not, which decides the m109 entries expected below.
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    RigboxTest::ClearCallLog();
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(0)}), u"1~@@~2~@@~3~@@~0");
    // An exact match on content and order: m11 comes first, then m64, then one m109 for each of
    // the two classes enumerated above. ORB has none.
    EXPECT_EQ(RigboxTest::CallLog(), (std::vector<std::string>{"m11", "m64", "m109 HOLO", "m109 EQ"}));
    // The menu text is still answered after page 0, but with the object gone the equaliser can no
    // longer be enumerated.
    EXPECT_EQ(Long(control_, u"EnumEQ"), E_FAIL);
}

TEST_F(SofaviewRigbox, EqualiserPresetsComeFromTheRegistryAndTheirBandsGoInOneCall)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    // User presets first, then the factory presets' names, each in key order.
    const std::vector<std::u16string> names = Split(Text(control_, u"GetEQPresetList"));
    // These positions are the indexes used in the rest of the test: 0 is "*Evening", 1 "Rock", 2
    // "Jazz". The next one, 3, means a custom setting.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"*Evening", u"Rock", u"Jazz"}));
    // A second enumeration lists them once.
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    EXPECT_EQ(Split(Text(control_, u"GetEQPresetList")), names);
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), -1);

    RigboxTest::ClearCallLog();
    ASSERT_EQ(Long(control_, u"SetEQPreset", {Arg(2)}), S_OK);
    EXPECT_EQ(ReadWord(HKEY_CURRENT_USER, kLastKey, u"OnOff"), 1u);
    EXPECT_EQ(ReadWord(HKEY_CURRENT_USER, kLastKey, u"Type"), 0u);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kLastKey, u"Friendly Name"), u"Jazz");
    // All seven bands travel in a single m105 call with mode 1. Seven separate calls would make
    // the list longer and fail here.
    EXPECT_EQ(Logged("m105"), std::vector<std::string>{"m105 EQ mode 1 bands 3 2 1 2 -1 1 3"});
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), 2);
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    EXPECT_EQ(Long(control_, u"GetEQNofBands"), 7);
    // Index 4 is the fifth band, "Band 5" of Jazz, stored as "-1".
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQBandVal", {Arg(4)}), -1.0f);
    EXPECT_EQ(Text(control_, u"GetEQBandName", {Arg(3)}), u"1 kHz");
    // An index beyond the bands gives an empty name rather than an error.
    EXPECT_EQ(Text(control_, u"GetEQBandName", {Arg(99)}), u"");

    // A user preset is the one of "*".
    RigboxTest::ClearCallLog();
    ASSERT_EQ(Long(control_, u"SetEQPreset", {Arg(0)}), S_OK);
    EXPECT_EQ(ReadWord(HKEY_CURRENT_USER, kLastKey, u"Type"), 1u);
    EXPECT_EQ(Logged("m105"), std::vector<std::string>{"m105 EQ mode 1 bands -2 -1 0 0 0 1 2"});

    // A band moved is a custom setting: no preset matches.
    ASSERT_EQ(Long(control_, u"SetEQBandVal", {Arg(1), ArgFloat(40.0f)}), S_OK);
    // 40 is cut to the upper limit of 12.
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQBandVal", {Arg(1)}), 12.0f);
    EXPECT_EQ(ReadWord(HKEY_CURRENT_USER, kLastKey, u"Type"), 2u);
    // With three presets listed, 3 is one past the last and stands for custom.
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), 3);

    // The index of "custom" does nothing; -1 switches the equaliser off.
    RigboxTest::ClearCallLog();
    // Choosing custom succeeds but sends nothing to the object, while 4 lies beyond it and fails.
    // With -1 the call carries mode 0 and no bands.
    EXPECT_EQ(Long(control_, u"SetEQPreset", {Arg(3)}), 0);
    EXPECT_TRUE(Logged("m105").empty());
    EXPECT_EQ(Long(control_, u"SetEQPreset", {Arg(4)}), E_FAIL);
    EXPECT_EQ(Long(control_, u"SetEQPreset", {Arg(-1)}), S_OK);
    EXPECT_EQ(Logged("m105"), std::vector<std::string>{"m105 EQ mode 0"});
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), -1);
}

TEST_F(SofaviewRigbox, OrbPresetsAreSortedAndSwitchTheObjectsPreset)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumORB"), S_OK);
    const std::vector<std::u16string> names = Split(Text(control_, u"GetORBPresetList"));
    // The order ignores case. A plain comparison of code units would put "bathroom" and "cave"
    // after "Stadium", and every index below would shift.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Arena", u"bathroom", u"cave", u"Concert Hall", u"Stadium"}));
    EXPECT_EQ(Float(control_, u"GetORBLevelMax"), 100.0f);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), 3);  // the object starts on "Concert Hall"
    EXPECT_FLOAT_EQ(Float(control_, u"GetORBLevel"), 50.0f);

    // The result is dropped on purpose: the count that follows is about the events of SetORBPreset
    // alone.
    Events();
    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(2)}), S_OK);
    std::vector<Heard> heard = Events();
    ASSERT_EQ(heard.size(), 1u);  // the control's own event; the object tells only other clients
    EXPECT_EQ(heard[0].Id, 1);
    EXPECT_EQ(heard[0].Value, 2);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), 2);
    // The level follows the preset: 50 on "Concert Hall" becomes 80 on "cave" without a
    // SetORBLevel call.
    EXPECT_FLOAT_EQ(Float(control_, u"GetORBLevel"), 80.0f);
    ASSERT_EQ(Long(control_, u"SetORBLevel", {ArgFloat(150.0f)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetORBLevel"), 100.0f);
    ASSERT_EQ(Long(control_, u"SetORBLevel", {ArgFloat(25.0f)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetORBLevel"), 25.0f);
    // Five presets make 0 to 4 valid. Unlike the equaliser, ORB has no custom index after the
    // last, so 5 fails; -1 switches off.
    EXPECT_EQ(Long(control_, u"SetORBPreset", {Arg(5)}), E_FAIL);
    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(-1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), -1);
}

TEST_F(SofaviewRigbox, HoloTypesAndTheStereoLevelGoThroughTheObject)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumHOLO"), 0);
    // The expected list is built from the control's own strings 26, 27 and 23, so the test does
    // not fix their wording, just which ones are used and in what order.
    const std::u16string list = Text(control_, u"GetString", {Arg(26)}) + u"~@~" + Text(control_, u"GetString", {Arg(27)}) +
                                u"~@~" + Text(control_, u"GetString", {Arg(23)});
    EXPECT_EQ(Text(control_, u"GetHOLOTypeList"), list);
    // Enumerating again must replace the list, not append to it.
    ASSERT_EQ(Long(control_, u"EnumHOLO"), 0);
    EXPECT_EQ(Text(control_, u"GetHOLOTypeList"), list);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), -1);
    for (LONG type : {0, 1, 2}) {
        ASSERT_EQ(Long(control_, u"SetHOLOType", {Arg(type)}), S_OK);
        EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), type);
    }
    // An unknown type returns 0 like a success, yet the current type stays at 2 from the loop.
    EXPECT_EQ(Long(control_, u"SetHOLOType", {Arg(7)}), 0);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), 2);
    ASSERT_EQ(Long(control_, u"SetHOLOType", {Arg(-1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), -1);
    EXPECT_EQ(Long(control_, u"IsMidbeam"), 1);
    EXPECT_EQ(Float(control_, u"GetHOLOStereoMax"), 100.0f);
    ASSERT_EQ(Long(control_, u"SetHOLOStereo", {ArgFloat(130.0f)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetHOLOStereo"), 100.0f);
}

TEST_F(SofaviewRigbox, AnotherClientsChangesFireThePagesEvents)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumORB"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumHOLO"), 0);
    Events();
    IRigbox* other = Other();
    ASSERT_NE(other, nullptr);
    // 25 is the object's own number for the preset. The page hears the index in the sorted list
    // instead, which is 2.
    ASSERT_EQ(other->ActivatePreset(25, RIGBOX_CLASS_ORB), S_OK);  // "cave"
    const RigboxProperty band{RIGBOX_SET_EQ, RIGBOX_ITEM_BAND, 2};
    RigboxValue value{sizeof(RigboxValue), 0, 2.0f, 2, 0};
    ASSERT_EQ(other->SetProperty(&band, &value), S_OK);
    const RigboxProperty holo{RIGBOX_SET_HOLO, GUID_NULL, 0};
    RigboxValue mode{sizeof(RigboxValue), 1, 0, 2, 0};
    ASSERT_EQ(other->SetProperty(&holo, &mode), S_OK);
    ASSERT_EQ(other->SetSpeakerConfig(3), S_OK);
    std::vector<std::pair<DISPID, LONG>> fired;
    for (const Heard& h : Events()) fired.emplace_back(h.Id, h.Value);
    // The events must come in the order of the changes. The ORB event carries the sorted index and
    // the HOLO event the type set. The equaliser event carries -1, which GetEQActPreset also gives
    // before any preset is chosen.
    EXPECT_EQ(fired, (std::vector<std::pair<DISPID, LONG>>{{1, 2}, {2, -1}, {3, 1}, {6, 0}}));
    other->Release();
}

TEST_F(SofaviewRigbox, WithoutEndpointsTheDeviceOfThePreferredNamesTagIsSelected)
{
    // Must precede InitDriver, since that call makes the choice between endpoints and names.
    NoEndpoints();
    const std::u16string devices = u"Software\\Tavrin Tech\\Rigbox\\Devices";
    SetText(HKEY_LOCAL_MACHINE, devices, u"Device 0", u"Legacy Card");
    SetText(HKEY_LOCAL_MACHINE, devices, u"Device 1", u"Legacy Card [0D11]");
    // The bracketed tag decides: device 0 has none and device 1 has another, so device 2 is taken
    // although its name differs from theirs.
    SetText(HKEY_LOCAL_MACHINE, devices, u"Device 2", u"Rigbox [0D10]");
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"IsKIVA"), 0);
    EXPECT_EQ(Logged("m9"), std::vector<std::string>{"m9 2"});
}

TEST_F(SofaviewRigbox, WithoutAMatchingDeviceTheObjectIsLetGoAndTheServerBindsByName)
{
    NoEndpoints();
    SetText(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Rigbox\\Devices", u"Device 0", u"Legacy Card");
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"IsKIVA"), 1);
    // The object was created and then let go with m11 once no device matched, so IsKIVA gives 1
    // even though the class is registered.
    EXPECT_EQ(Logged("m11"), std::vector<std::string>{"m11"});
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(3)}), u"4~@@~2~@@~1~@@~3~@@~0");
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    // Ten bands instead of the legacy object's seven confirm that the equaliser is now the
    // server's.
    EXPECT_EQ(Long(control_, u"GetEQNofBands"), 10);
}

// Without the legacy object and without endpoints: the server's device whose name holds the preferred
// playback device's name.
TEST_F(SofaviewBinding, WithoutEndpointsTheDeviceOfThePreferredPlaybackNameIsBound)
{
    NoEndpoints();
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"IsKIVA"), 1);
    EXPECT_EQ(Long(control_, u"IsSupported"), 0);
    EXPECT_EQ(Long(control_, u"GetMode"), 2);
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(3)}), u"4~@@~2~@@~1~@@~3~@@~0");
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    ASSERT_EQ(Long(control_, u"SetEQBandVal", {Arg(2), ArgFloat(3.0f)}), S_OK);
    // A second connection made by the test itself. Reading the band through it shows that the
    // value reached the device and is not merely remembered by the control.
    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CKIVAEQ other;
    ASSERT_TRUE(other.Init(server.Current(), nullptr));
    float band = 0;
    ASSERT_EQ(other.CallFeature5x2(2u, &band), S_OK);
    EXPECT_EQ(band, 3.0f);
    // The equaliser was set up on the server's current device, so it is detached before the server
    // is.
    other.Detach();
    server.Detach();
}

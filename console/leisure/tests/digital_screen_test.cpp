// The Leisure digital screen on the simulated card: the output's rate menu, the input's mode menu and what
// each choice writes, and the "Digital IO" switch beside the classic mixer's control or the speakers' part.
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/menu.h"
#include "platform/winmm/mmsystem.h"

namespace {

using namespace leisure_test;

constexpr char kSpdifOutputIid[] = "{5C1A0D10-0D0D-4E5E-8001-444353000004}";
// The server's digital input interface, which it hands out only through the S/PDIF feature.
constexpr IID kSpdifInputIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x05}};
constexpr UINT kSwitchControls[] = {48002, 48003, 48004, 48005, 48006};

size_t DigitalCallsStarting(const std::string& start)
{
    size_t count = 0;
    for (const std::string& call : DcsTest::CallLog())
        if (call.starts_with(start)) ++count;
    return count;
}

// The Speakers line's on/off control of winmm's mixer, as another program reads and sets it.
class SpeakersOnOff {
public:
    SpeakersOnOff()
    {
        EXPECT_EQ(mixerOpen(&mixer_, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        EXPECT_EQ(mixerGetLineInfoW(Object(), &line, MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        MIXERCONTROLW control{};
        control.cbStruct = sizeof control;
        MIXERLINECONTROLSW controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_ONOFF;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof control;
        controls.pamxctrl = &control;
        EXPECT_EQ(mixerGetLineControlsW(Object(), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        id_ = control.dwControlID;
    }
    ~SpeakersOnOff() { mixerClose(mixer_); }
    bool Get()
    {
        MIXERCONTROLDETAILS_BOOLEAN value{};
        MIXERCONTROLDETAILS details = Details(&value);
        EXPECT_EQ(mixerGetControlDetailsW(Object(), &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        return value.fValue != 0;
    }
    void Set(bool on)
    {
        MIXERCONTROLDETAILS_BOOLEAN value{on ? 1 : 0};
        MIXERCONTROLDETAILS details = Details(&value);
        EXPECT_EQ(mixerSetControlDetails(Object(), &details, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    }

private:
    HMIXEROBJ Object() const { return reinterpret_cast<HMIXEROBJ>(mixer_); }
    MIXERCONTROLDETAILS Details(MIXERCONTROLDETAILS_BOOLEAN* value) const
    {
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = id_;
        details.cChannels = 1;
        details.cbDetails = sizeof *value;
        details.paDetails = value;
        return details;
    }

    HMIXER mixer_ = nullptr;
    DWORD id_ = 0;
};

class DigitalScreenTest : public ScreenUnderTest {
protected:
    // The console (classic unless coreAudio) on the screen; before runs once the console is home.
    HWND OpenScreen(bool coreAudio = false, const std::function<void()>& before = nullptr)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open(coreAudio);
        if (HasFatalFailure()) return nullptr;
        if (coreAudio) {
            EXPECT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
        }
        if (before) before();
        screen_ = GoTo(50, 48001);
        return screen_;
    }
    // The menu a drop-down button shows with pick chosen, with the pointer away from the button; its items.
    std::vector<std::pair<UINT_PTR, std::u16string>> Menu(UINT button, UINT pick)
    {
        SetCursorPos(0, 0);
        driver_.PickMenuItem(pick);
        TakeTrackedMenus();
        Click(button);
        std::vector<std::pair<UINT_PTR, std::u16string>> items;
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus";
            return items;
        }
        for (const TrackedMenuItem& item : menus[0].items) items.emplace_back(item.id, item.text);
        return items;
    }
    IKVSpdifInput* Input()
    {
        if (!input_) {
            IKVSpdif* spdif = nullptr;
            EXPECT_EQ(device_->GetFeature(IID_KIVASpdif, reinterpret_cast<void**>(&spdif)), S_OK);
            if (!spdif) return nullptr;
            IUnknown* port = nullptr;
            EXPECT_EQ(spdif->GetInput(0, &port), S_OK);
            spdif->Release();
            input_ = static_cast<IKVSpdifInput*>(port);
        }
        return input_;
    }
    std::pair<DWORD, DWORD> Modes()
    {
        DWORD a = 7, b = 7;
        EXPECT_EQ(Input()->GetModeA(&a), S_OK);
        EXPECT_EQ(Input()->GetModeB(&b), S_OK);
        return {a, b};
    }
    void TearDown() override
    {
        if (input_) input_->Release();
        input_ = nullptr;
        LeisureScreenTest::TearDown();
    }

    IKVSpdifInput* input_ = nullptr;
};

TEST_F(DigitalScreenTest, TheScreenShowsItsTextsAndTheOutputsRate)
{
    ASSERT_NE(OpenScreen(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiDIO");
    for (auto [id, text] : {std::pair{33050u, u"S124"}, std::pair{48000u, u"S74"}, std::pair{48002u, u"S123"},
                            std::pair{48005u, u"S124"}, std::pair{48006u, u"S125"}, std::pair{48007u, u"S144"},
                            std::pair{48001u, u"S192(48)"}, std::pair{48008u, u"S141"}})
        EXPECT_EQ(Control(id).text, text) << id;
}

TEST_F(DigitalScreenTest, TheRateMenuWritesANewRateOnceAndFollowsOtherPrograms)
{
    ASSERT_NE(OpenScreen(), nullptr);
    const auto items = Menu(48001, 9);
    EXPECT_EQ(items, (std::vector<std::pair<UINT_PTR, std::u16string>>{{7, u"S191(44.1)"}, {8, u"S192(48)"}, {9, u"S192(96)"}}));
    EXPECT_EQ(DigitalCallsStarting(kSpdifOutputIid + std::string(" m5 8")), 1u);
    EXPECT_EQ(Control(48001).text, u"S192(96)");
    Menu(48001, 9);
    EXPECT_EQ(DigitalCallsStarting(kSpdifOutputIid + std::string(" m5")), 1u);

    IKVSpdif* spdif = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_KIVASpdif, reinterpret_cast<void**>(&spdif)), S_OK);
    IUnknown* port = nullptr;
    ASSERT_EQ(spdif->GetOutput(0, &port), S_OK);
    ASSERT_EQ(static_cast<IKVSpdifOutput*>(port)->SetRate(6), S_OK);
    port->Release();
    spdif->Release();
    Pump();
    EXPECT_EQ(Control(48001).text, u"S191(44.1)");
}

// The menu offers off, mode B and mode A; each choice writes both values as its row says.
TEST_F(DigitalScreenTest, TheInputModeMenuWritesBothValues)
{
    ASSERT_NE(OpenScreen(), nullptr);
    struct Case { UINT pick; DWORD a; DWORD b; const char16_t* caption; };
    for (const Case& c : {Case{2, 1, 0, u"S142"}, Case{3, 0, 1, u"S143"}, Case{1, 0, 0, u"S141"}, Case{2, 1, 0, u"S142"}}) {
        const auto items = Menu(48008, c.pick);
        EXPECT_EQ(items, (std::vector<std::pair<UINT_PTR, std::u16string>>{{1, u"S141"}, {3, u"S143"}, {2, u"S142"}}));
        EXPECT_EQ(Modes(), std::make_pair(c.a, c.b)) << c.pick;
        EXPECT_EQ(Control(48008).text, c.caption) << c.pick;
    }
    // Another program's mode reaches the caption.
    ASSERT_EQ(Input()->SetModeA(0), S_OK);
    ASSERT_EQ(Input()->SetModeB(1), S_OK);
    Pump();
    EXPECT_EQ(Control(48008).text, u"S143");
}

// Mode A refused: mode B is not written.
TEST_F(DigitalScreenTest, ARefusedFirstValueWritesNoSecond)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Input()->SetModeB(1), S_OK);
    Pump();
    const size_t before = DigitalCallsStarting("{5C1A0D10-0D0D-4E5E-8001-444353000005} m9");
    DcsTest::FailNext(kSpdifInputIid, 7, E_FAIL);
    Menu(48008, 2);
    EXPECT_EQ(Modes(), std::make_pair(DWORD{0}, DWORD{1}));
    EXPECT_EQ(DigitalCallsStarting("{5C1A0D10-0D0D-4E5E-8001-444353000005} m9"), before);
}

// Classic model: the switch is winmm's Speakers on/off control; each follows the other.
TEST_F(DigitalScreenTest, TheDigitalIoSwitchAndTheMixersControlFollowEachOther)
{
    ASSERT_NE(OpenScreen(), nullptr);
    for (UINT id : kSwitchControls) EXPECT_TRUE(Shown(id)) << id;
    SpeakersOnOff mixer;
    EXPECT_EQ(Control(48003).checked, mixer.Get());
    EXPECT_NE(Control(48003).checked, Control(48004).checked);
    struct Case { UINT click; bool on; };
    for (const Case& c : {Case{48003, true}, Case{48006, false}, Case{48005, true}, Case{48004, false}}) {
        Click(c.click);
        EXPECT_EQ(mixer.Get(), c.on) << c.click;
        EXPECT_EQ(Control(48003).checked, c.on) << c.click;
        EXPECT_EQ(Control(48004).checked, !c.on) << c.click;
    }
    for (bool on : {true, false}) {
        mixer.Set(on);
        Pump();
        EXPECT_EQ(Control(48003).checked, on);
        EXPECT_EQ(Control(48004).checked, !on);
    }
}

// Without a mixer control whose role is "Digital IO" the switch and its texts are hidden.
TEST_F(DigitalScreenTest, ACardWithoutTheRoleHidesTheSwitch)
{
    ASSERT_NE(OpenScreen(false, [] {
                  HKEY key = nullptr;
                  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimCardMixerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                            ERROR_SUCCESS);
                  const std::u16string role = u"Tapout";
                  RegSetValueExW(key, u"Digital Input Switch", 0, REG_SZ, reinterpret_cast<const BYTE*>(role.c_str()),
                                 static_cast<DWORD>((role.size() + 1) * sizeof(char16_t)));
                  RegCloseKey(key);
              }),
              nullptr);
    for (UINT id : kSwitchControls) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Shown(48001));
    EXPECT_TRUE(Shown(48008));
}

// Endpoint model: the switch is the speakers' automatic-gain part; each follows the other.
TEST_F(DigitalScreenTest, OnTheEndpointModelTheSwitchIsTheSpeakersPart)
{
    ASSERT_NE(OpenScreen(true), nullptr);
    SpeakerSwitchPart part;
    for (UINT id : kSwitchControls) EXPECT_TRUE(Shown(id)) << id;
    Click(48003);
    EXPECT_TRUE(part.Get());
    Click(48004);
    EXPECT_FALSE(part.Get());
    EXPECT_TRUE(Control(48004).checked);
    part.Set(TRUE);
    Pump();
    EXPECT_TRUE(Control(48003).checked);
    EXPECT_FALSE(Control(48004).checked);
}

// Without its section in the Leisure folder the screen takes the plain one, and works in it.
TEST_F(DigitalScreenTest, WithoutItsLeisureSectionTheScreenTakesThePlainOne)
{
    ASSERT_NE(OpenOutsideLeisureFolder("LeiDIO", 50, 48001), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"LeiDIO");
    EXPECT_EQ(Control(48001).text, u"S192(48)");
    Menu(48008, 2);
    EXPECT_EQ(Modes(), std::make_pair(DWORD{1}, DWORD{0}));
}

// Hidden, the screen disables its controls and hears nothing; shown again it hears the mode again.
TEST_F(DigitalScreenTest, AHiddenScreenIsDisabledUntilShownAgain)
{
    ASSERT_NE(OpenScreen(), nullptr);
    Hide();
    for (UINT id : {48001u, 48003u, 48004u, 48008u, 33050u, 48000u, 48002u, 48005u, 48006u, 48007u}) EXPECT_FALSE(Enabled(id)) << id;
    ASSERT_EQ(Input()->SetModeA(1), S_OK);
    Pump();
    EXPECT_EQ(Control(48008).text, u"S141");
    ShowAgain();
    for (UINT id : {48001u, 48003u, 48008u}) EXPECT_TRUE(Enabled(id)) << id;
    ASSERT_EQ(Input()->SetModeB(1), S_OK);
    Pump();
    EXPECT_EQ(Control(48008).text, u"S143");
}

}  // namespace

// The Arcade equaliser tab on the card with the effects driver under it: its skin and texts, a preset heard in
// the driver, the switch and the tab's light, saving through its own dialog, and presets kept per mode.
#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/preset.h"
#include "console/framework/testing/dropped_menu.h"
#include "platform/win32/user32/message_box.h"

namespace {

constexpr UINT kEqTab = 28001;
constexpr UINT kEqSwitch = 31000;
constexpr UINT kEqPresets = 31002;
constexpr UINT kEqSave = 31003;
constexpr UINT kEqBand0 = 31005;
constexpr UINT kEqPreAmp = 31045;

// The names of the presets the card lists for a mode (nullptr: the list without a scope).
std::vector<std::u16string> ModePresets(IKVApi* device, const GUID* mode)
{
    std::vector<std::u16string> out;
    CKIVAEQPresetU presets;
    EXPECT_TRUE(presets.Init(device, FALSE, nullptr));
    EXPECT_EQ(mode ? presets.SetPresetConfig(0, 1, mode, 1, 0, 0) : presets.SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
    BOOL wide = TRUE;
    presets.IsUnicode(&wide);
    const UINT size = PresetKeyBufferSize(wide);
    for (UINT index = 0;; ++index) {
        BYTE key[320] = {};
        UINT kind = 0;
        if (presets.EnumPreset(index, key, size, &kind) != S_OK) break;
        WCHAR name[128] = {};
        EXPECT_EQ(presets.GetPresetName(key, size, name, 128), S_OK);
        out.emplace_back(name);
    }
    presets.Detach();
    return out;
}

bool Lists(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class ArcadeEqualizerTest : public ArcadeCardTest {
protected:
    HWND OpenEqualizer(const std::function<void(dcs::CardDescription&)>& edit = [](dcs::CardDescription&) {})
    {
        ServeCard(edit);
        if (HasFatalFailure() || !Open()) return nullptr;
        EXPECT_TRUE(driver_.Click(window_, kEqTab));
        Pump();
        screen_ = Screen(30);
        return screen_;
    }
    LONG Band(ULONG band)
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), ORVPROPSETID_Equaliser, 1, &value, band).Error, 0u);
        return value;
    }
    // The preset menu's items; the one named is picked (an empty name dismisses it).
    std::vector<std::u16string> PresetMenu(const std::u16string& pick)
    {
        return ClickDropDown(driver_, screen_, kEqPresets, pick, [this] { Pump(); });
    }
    // Saves under the name through the save dialog (found by its title); with askHost_ the host asks
    // whether the console may change modes while it is open.
    void SaveAs(const std::u16string& name)
    {
        dialogSeen_ = false;
        driver_.WhenIdle([this, name] {
            const HWND dialog = FindWindowW(nullptr, u"Equalizer Presets");
            ASSERT_NE(dialog, nullptr);
            dialogSeen_ = true;
            WCHAR prompt[64] = {};
            GetWindowTextW(GetDlgItem(dialog, 1001), prompt, 64);
            prompt_ = prompt;
            if (askHost_) busyCommand_ = mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0);
            SetWindowTextW(GetDlgItem(dialog, 1000), name.c_str());
            driver_.CloseDialog(dialog, IDOK);
        });
        ASSERT_TRUE(driver_.Click(screen_, kEqSave));
        Pump();
        EXPECT_TRUE(dialogSeen_);
    }

    bool dialogSeen_ = false;
    bool askHost_ = false;
    HRESULT busyCommand_ = S_OK;
    std::u16string prompt_;
};

}  // namespace

// The Arcade skin and texts: the bands in half decibels with their scale, the pre-amp's label, the unit.
TEST_F(ArcadeEqualizerTest, TheScreenShowsTheBandsWithTheArcadeTexts)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    // The plain section is tried first; the skin is installed under the console's folder.
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArEQ");
    EXPECT_EQ(Control(31001).text, u"Equalizer on");
    EXPECT_EQ(Control(31047).text, u"Level");
    EXPECT_EQ(Control(31051).text, u" Hz");
    for (UINT band = 0; band < 10; ++band) {
        EXPECT_EQ(Control(kEqBand0 + band).minimum, -24) << band;
        EXPECT_EQ(Control(kEqBand0 + band).maximum, 24) << band;
        EXPECT_FALSE(Control(31035 + band).text.empty()) << band;
    }
    EXPECT_EQ(Control(31048).text, u"12 dB");
    EXPECT_EQ(Control(31049).text, u"0 dB");
    EXPECT_EQ(Control(31050).text, u"-12 dB");
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    int first = 0, last = 0;
    ASSERT_EQ(eq.GetPreAmpRange(&first, &last), S_OK);
    EXPECT_EQ(Control(kEqPreAmp).minimum, first);
    EXPECT_EQ(Control(kEqPreAmp).maximum, last);
    eq.Detach();
}

// "Jazz" from the menu sets the driver's ten bands and names itself on the button; a slider's move is the
// custom setting.
TEST_F(ArcadeEqualizerTest, JazzReachesTheDriversBands)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    ClickOn(kEqSwitch);
    if (!Control(kEqSwitch).checked) ClickOn(kEqSwitch);
    ASSERT_TRUE(Control(kEqSwitch).checked);
    PresetMenu(u"Jazz");
    EXPECT_EQ(Control(kEqPresets).text, u"Jazz");
    constexpr LONG kJazz[10] = {300, 200, 100, 200, -100, -100, 0, 100, 200, 300};
    for (ULONG band = 0; band < 10; ++band) EXPECT_EQ(Band(band), kJazz[band]) << band;
    ASSERT_TRUE(driver_.DragSlider(screen_, kEqBand0 + 3, 12));
    Pump();
    EXPECT_EQ(Band(3), 600);
    EXPECT_EQ(Control(kEqBand0 + 3).secondaryText, u"6.0 dB");
    EXPECT_EQ(Control(kEqPresets).text, u"<Custom>");
}

// The switch turns the driver's equaliser off and on, the band controls and the tab's light with it.
TEST_F(ArcadeEqualizerTest, TheSwitchDisablesTheBandsAndDarkensTheTab)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    if (!Control(kEqSwitch).checked) ClickOn(kEqSwitch);
    ASSERT_TRUE(PumpUntil([&] { return TabState(kEqTab) == 3u; })) << TabState(kEqTab);
    ClickOn(kEqSwitch);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 0), 0);
    EXPECT_FALSE(Control(kEqSwitch).checked);
    for (UINT id : {kEqBand0, kEqBand0 + 9, 31015u, 31035u, kEqPreAmp, 31048u, 31047u, kEqPresets})
        EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(PumpUntil([&] { return TabState(kEqTab) == 1u; })) << TabState(kEqTab);
    ClickOn(31001);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 0), 1);
    for (UINT id : {kEqBand0, kEqPreAmp, kEqPresets}) EXPECT_TRUE(ControlEnabled(id)) << id;
    EXPECT_TRUE(PumpUntil([&] { return TabState(kEqTab) == 3u; })) << TabState(kEqTab);
}

// The save dialog is template 114 with its own title and prompt; a name of 128 characters is refused with
// the Arcade's message, one of 127 kept; while the dialog is open the host may not change modes.
TEST_F(ArcadeEqualizerTest, TheSaveDialogKeepsNamesOfUpTo127Characters)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    if (!Control(kEqSwitch).checked) ClickOn(kEqSwitch);
    driver_.MessageBoxes();
    SaveAs(std::u16string(128, u'z'));
    EXPECT_EQ(prompt_, u"Save the current setting as the preset:");
    const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Equalizer Presets");
    EXPECT_EQ(shown[0].text, u"A preset name is 1 to 127 characters long and holds none of \\ / : * ? \" < > | or a tab.");
    EXPECT_FALSE(Lists(ModePresets(Device(), &KIVA_MODE_ARCADE), std::u16string(128, u'z')));

    const std::u16string longest(127, u'y');
    askHost_ = true;
    SaveAs(longest);
    EXPECT_EQ(busyCommand_, E_FAIL);
    EXPECT_TRUE(Lists(ModePresets(Device(), &KIVA_MODE_ARCADE), longest));
    EXPECT_TRUE(PumpUntil([&] { return Control(kEqPresets).text == longest; }));
}

// The card keeps the presets of each mode apart: one saved here is not the Leisure console's, and the
// Leisure console's is not listed here, also on a card without device modes.
class ArcadePresetScopeTest : public ArcadeEqualizerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ArcadePresetScopeTest, OnlyTheArcadesPresetsAreListed)
{
    const bool modes = GetParam();
    ASSERT_NE(OpenEqualizer([modes](dcs::CardDescription& card) {
                  if (!modes) card.Modes.clear();
              }),
              nullptr);
    if (!Control(kEqSwitch).checked) ClickOn(kEqSwitch);
    {
        CKIVAEQPresetU leisure;
        ASSERT_TRUE(leisure.Init(Device(), FALSE, nullptr));
        ASSERT_EQ(leisure.SetPresetConfig(0, 1, &KIVA_MODE_LEISURE, 1, 0, 0), S_OK);
        BYTE key[320] = {};
        ASSERT_EQ(leisure.SavePreset(u"Lounge", 14, 2, nullptr, 0, key, sizeof key), S_OK);
        leisure.Detach();
    }
    SaveAs(u"Arena");
    Pump();
    EXPECT_TRUE(Lists(ModePresets(Device(), &KIVA_MODE_ARCADE), u"Arena"));
    EXPECT_FALSE(Lists(ModePresets(Device(), &KIVA_MODE_LEISURE), u"Arena"));
    const std::vector<std::u16string> menu = PresetMenu(u"");
    EXPECT_TRUE(Lists(menu, u"Arena"));
    EXPECT_FALSE(Lists(menu, u"Lounge"));
    EXPECT_TRUE(Lists(menu, u"Jazz"));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutModes, ArcadePresetScopeTest, ::testing::Bool());

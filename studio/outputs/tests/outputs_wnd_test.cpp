// The mixer pane as the console hosts it: the plug-in's description, the Play strip against another client
// of the speaker endpoint, the speaker menu against the driver's channel mask, and the feature tabs.
#include <cmath>

#include "console/framework/spk_config.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "studio/outputs/headphone_volume_dlg.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/thm_meter_ctrl_wp.h"

namespace {

using namespace cardaudio;

// Works the hosted pane from three sides: the console's plug-in commands, clicks and dial turns on
// its controls, and events injected as from the device. Results are read through separate clients
// of the same endpoint, so a setting counts only once it has left the pane, and changes made by
// such a client show whether the pane follows. The bracket commands govern that following, so the
// tests of it send one first and settle after each outside change. The meter's scale is tested
// directly, without a pane.
struct Description {
    std::u16string text;
    // Starts at -1 so that a description without a rectangle cannot pass for one whose left and
    // top are 0.
    RECT rect{-1, -1, -1, -1};
    CLSID clsid{};
};

// The context is the Description to fill. Text and rectangle are copied, so nothing in it points
// into the caller's record afterwards, and a null pointer leaves the text empty or the rectangle
// at its starting value.
HRESULT KeepDescription(UINT, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<Description*>(context);
    out->text = d->pszDescription ? d->pszDescription : u"";
    if (d->pDefaultRect) out->rect = *d->pDefaultRect;
    out->clsid = d->clsid;
    return S_OK;
}

class OutputsWndTest : public OutputsFixture {
protected:
    std::vector<std::u16string> TabTexts()
    {
        std::vector<std::u16string> texts;
        // A pane without the tab control gives an empty list, which the tests tell apart from a
        // list of tabs.
        if (SkinWindowData* tabs = driver_.WindowControl(pane_, kTabControlId))
            for (const SkinTabItem& tab : tabs->tabs) texts.push_back(tab.text);
        return texts;
    }
};

TEST_F(OutputsWndTest, DescribesItselfAsTheMixer)
{
    Create();
    Description d;
    EXPECT_EQ(plugin_->Describe(KeepDescription, &d), S_OK);
    EXPECT_EQ(d.text, u"Studio Mode Mixer Plugin");
    EXPECT_EQ(d.clsid, CLSID_StudioOutputs);
    EXPECT_EQ(d.rect.left, 0);
    EXPECT_EQ(d.rect.top, 0);
    EXPECT_EQ(d.rect.right, 300);
    EXPECT_EQ(d.rect.bottom, 320);
}

TEST_F(OutputsWndTest, TheDialSetsTheSpeakerVolumeAndFollowsOtherPrograms)
{
    Host();
    ASSERT_NE(Dial(kVolumeDialId), nullptr);
    auto other = SecondClient();
    ASSERT_TRUE(other);
    ASSERT_TRUE(driver_.TurnDial(pane_, kVolumeDialId, 50));
    float scalar = 0;
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.5f, 0.01f);
    Settle();
    // The dial must still stand where it was turned after the messages that followed its own
    // change have been handled.
    EXPECT_EQ(Dial(kVolumeDialId)->position, 50);

    // Another program's change moves the dial and the mute button once the pane is in sync.
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 1, 0), S_OK);
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
    ASSERT_EQ(other->SetMute(TRUE, nullptr), S_OK);
    Settle();
    EXPECT_EQ(Dial(kVolumeDialId)->position, 25);
    EXPECT_TRUE(Checked(kMuteButtonId));

    // During a device change the pane ignores changes; the bracket's end reads them again.
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 0, 0), S_OK);
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.75f, nullptr), S_OK);
    Settle();
    EXPECT_EQ(Dial(kVolumeDialId)->position, 25);
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 1, 0), S_OK);
    // There is no Settle before this check: the command itself has read the volume again by the
    // time it returns.
    EXPECT_EQ(Dial(kVolumeDialId)->position, 75);
}

TEST_F(OutputsWndTest, QueryCommandsAnswerWhetherThePaneMayGo)
{
    Host();
    // Starts at a value that is neither yes nor no, so a 1 proves that the command wrote through
    // the address.
    UINT answer = 7;
    ASSERT_EQ(plugin_->Command(KVSDCMD_QUERY_CLOSE, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK);
    EXPECT_EQ(answer, 1u);
}

TEST_F(OutputsWndTest, TheSpeakerMenuListsTheShownConfigurationsAndSetsTheChosenOne)
{
    Host();
    CSpkConfig2 speakers;
    ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
    UINT count = 0;
    ASSERT_EQ(speakers.GetShownConfigCount(&count), S_OK);
    ASSERT_GT(count, 0u);
    // The count serves as the mark for not found, being one past the last valid index; the
    // ASSERT_LT after the loop rejects it.
    UINT fiveOne = count;
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        ASSERT_EQ(speakers.GetConfigInfoAt(i, &info), S_OK);
        if (info.guid == KIVA_SPKCFG_FIVE_ONE) fiveOne = i;
    }
    ASSERT_LT(fiveOne, count);
    // The choice is arranged before the click that opens the menu. An item's command is the first
    // id plus its index in the shown list, so the configuration at index 2 is kSpeakerMenuFirst +
    // 2.
    driver_.PickMenuItem(kSpeakerMenuFirst + fiveOne);
    ASSERT_TRUE(driver_.Click(pane_, kSpeakerButtonId));
    Settle();
    SpeakerConfigInfo current{};
    BOOL headphones = FALSE;
    ASSERT_EQ(speakers.GetCurrentConfigInfo(&headphones, &current), S_OK);
    EXPECT_EQ(current.guid, KIVA_SPKCFG_FIVE_ONE);
    // Six bits are set in 0x3F, one for each speaker of 5.1.
    EXPECT_EQ(SpeakerConfigGuidToMask(current.guid), 0x3Fu);
    EXPECT_EQ(Control(kSpeakerButtonId)->text, std::u16string(u"5.1 Speakers"));
}

TEST_F(OutputsWndTest, TabsFollowTheCardsFeaturesWithMonitorFirst)
{
    Host();
    const auto texts = TabTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), u"MONITOR");
    // The rest in the table's order, each only for a feature the card has.
    const std::u16string order[] = {u"MONITOR", u"ORB", u"Glintizer", u"RLA", u"EQ"};
    // The position only moves forward. MONITOR followed by RLA steps over the two absent features
    // and passes, while RLA followed by ORB runs off the end and fails.
    size_t at = 0;
    for (const std::u16string& text : texts) {
        while (at < std::size(order) && order[at] != text) ++at;
        EXPECT_LT(at, std::size(order)) << "unexpected or out of order";
    }
}

// The bit-match toggle's state, on or off, rebuilds the feature tabs; only a toggle that cannot be read
// keeps the pages as they are.
TEST_F(OutputsWndTest, ReadableToggleRebuildsTheTabsAndAnUnreadableOneKeepsThem)
{
    Host();
    const std::vector<std::u16string> all{u"MONITOR", u"ORB", u"Glintizer", u"RLA", u"EQ"};
    ASSERT_EQ(TabTexts(), all);
    // The window of one page is the witness: pages made again destroy it, pages that are kept
    // leave it alive. The tab texts are the same in both cases and could not tell.
    const HWND orb = GetDlgItem(GetDlgItem(pane_, 23030), 532);
    ASSERT_NE(orb, nullptr);
    // The failure is used up by one call, so the second message below reads the toggle normally.
    DcsTest::FailNext(IID_IKVBitMatchToggle, 5, E_FAIL);
    EXPECT_EQ(SendMessageW(pane_, WM_KVSD_CREATETABS, 0, 0), static_cast<LRESULT>(E_FAIL));
    EXPECT_EQ(TabTexts(), all);
    EXPECT_TRUE(IsWindow(orb));
    // Off, as the card starts: the pages are made again, in the table's order.
    EXPECT_EQ(SendMessageW(pane_, WM_KVSD_CREATETABS, 0, 0), 0);
    Settle();
    EXPECT_EQ(TabTexts(), all);
    EXPECT_FALSE(IsWindow(orb));
}

TEST_F(OutputsWndTest, TheModeEventsTurnTheSyncOffAndOnAgain)
{
    Host();
    CKIVADeviceApi mode;
    ASSERT_TRUE(mode.Init(other_.GetDevice(), other_.GetEndpoint()));
    ASSERT_EQ(mode.SetMode(KIVA_MODE_STUDIO), S_OK);
    Settle();
    auto other = SecondClient();
    ASSERT_TRUE(other);
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 1, 0), S_OK);
    DcsTest::Inject(0, 2057, 0xC0001100, 0);
    Settle();
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.3f, nullptr), S_OK);
    Settle();
    // With the sync off the level set by the other client must not arrive at the dial.
    EXPECT_NE(Dial(kVolumeDialId)->position, 30);
    // Events stay off until the console's bracket ends; then either code turns the pane on again.
    for (UINT code : {0xC0001101u, 0xC0001103u}) {
        DcsTest::Inject(0, 2057, 0xC0001100, 0);
        Settle();
        DcsTest::Inject(0, 2057, code, 0);
        Settle();
        // The event has come but the bracket has not ended, so this level must be ignored too.
        ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.2f, nullptr), S_OK);
        Settle();
        EXPECT_NE(Dial(kVolumeDialId)->position, 20);
        // The order matters: the bracket ends first, and the event is then injected again, since
        // the earlier one had no effect.
        ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET2, 1, 0), S_OK);
        DcsTest::Inject(0, 2057, code, 0);
        Settle();
        // Each code gets its own level, so the second pass cannot succeed on the position the
        // first one left.
        const float level = code == 0xC0001101u ? 0.4f : 0.6f;
        ASSERT_EQ(other->SetMasterVolumeLevelScalar(level, nullptr), S_OK);
        Settle();
        // Rounded, because these levels have no exact binary form and cutting off the fraction
        // could give one less.
        EXPECT_EQ(Dial(kVolumeDialId)->position, static_cast<int>(std::lround(level * 100))) << std::hex << code;
    }
}

TEST_F(OutputsWndTest, TheHeadphoneKnobWritesBothItemsFirstTheFirst)
{
    Host();
    ASSERT_TRUE(Visible(kHeadphonePopupButtonId));
    ComRef<IKVMixerFx> items;
    ASSERT_EQ(items.Received(other_.GetEndpoint()->GetFeature(IID_IKVMixerFx, items.OutVoid())), S_OK);
    ASSERT_TRUE(driver_.Click(pane_, kHeadphonePopupButtonId));
    HWND popup = FindWindowW(nullptr, u"Headphones");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(IsWindowVisible(popup));
    (void)DcsTest::CallLog();
    ASSERT_TRUE(driver_.TurnDial(popup, kHeadphoneKnobId, 63));
    DWORD a = 0, b = 0;
    ASSERT_EQ(items->Get(kHeadphoneItemA, &a), S_OK);
    ASSERT_EQ(items->Get(kHeadphoneItemB, &b), S_OK);
    EXPECT_EQ(a, 63u);
    EXPECT_EQ(b, 63u);
    std::vector<std::string> writes;
    // Reading the log empties it, and it was read just before the knob was turned, so the writes
    // kept here come from that turn.
    for (const std::string& call : DcsTest::CallLog())
        if (call.find(" m5 ") != std::string::npos) writes.push_back(call);
    // One turn may write more than once, so only the last pair is held to the order: 4097 first,
    // then 4098.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_NE(writes[writes.size() - 2].find("4097"), std::string::npos);
    EXPECT_NE(writes.back().find("4098"), std::string::npos);

    // When the first item cannot be read, the second's value is copied into it.
    ShowWindow(popup, SW_HIDE);
    ASSERT_EQ(items->Set(kHeadphoneItemB, 40), S_OK);
    // Placed after the test's own write and right before the click, so that it is the pane's read
    // that fails. The first item still holds 63 from the turn above, so a 40 in it can only have
    // been copied.
    DcsTest::FailNext(IID_IKVMixerFx, 4, E_FAIL);
    ASSERT_TRUE(driver_.Click(pane_, kHeadphonePopupButtonId));
    Settle();
    ASSERT_EQ(items->Get(kHeadphoneItemA, &a), S_OK);
    EXPECT_EQ(a, 40u);
    EXPECT_EQ(driver_.WindowControl(popup, kHeadphoneKnobId)->position, 40);
}

TEST_F(OutputsWndTest, TheCertifiedConsoleButtonShowsOnlyWhenTheProgramIsRegistered)
{
    Host();
    EXPECT_FALSE(Visible(kCertconsoleId));

    TempFolder folder;
    const std::string record = (folder.Path() / "launches").string();
    // Names the file in which launches are recorded, so the click can be checked by reading it
    // back.
    setenv(kLaunchRecordVariable, record.c_str(), 1);
    // The program registered as Certconsole.exe is the install tool itself, an existing file whose
    // name can be recognised in the launch record.
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--program", "Certconsole.exe", INSTALL_SUITE_PATH}), 0);
    // The registration came after the pane was hosted, so the pane is told to look again.
    ASSERT_EQ(plugin_->Command(KVSDCMD_REFRESH, 0, 0), S_OK);
    Settle();
    EXPECT_TRUE(Visible(kCertconsoleId));
    EXPECT_EQ(Control(kCertconsoleId)->secondaryText, u"Start the certified-audio console");
    ASSERT_TRUE(driver_.Click(pane_, kCertconsoleId));
    // A record that cannot be read counts as no launches and fails the check for an empty list.
    const std::vector<LaunchRecord> launches = ReadLaunchRecords(record).value_or(std::vector<LaunchRecord>{});
    // Cleared ahead of the next assertion, which would leave the test if it failed.
    unsetenv(kLaunchRecordVariable);
    ASSERT_FALSE(launches.empty());
    EXPECT_NE(launches.back().file.find(u"install_suite"), std::u16string::npos);
}

TEST(MonitorMeterValue, TheUpperThirdOfThePercentsFillsFourFifths)
{
    // Up to 67 percent the meter fills to 20, and the remaining 33 percent cover the other 80. So
    // 68 gives 20 + 80 / 33, or 22, and 80 gives 20 + 13 x 80 / 33, or 51, with fractions dropped.
    const std::pair<int, int> cases[] = {{0, 0}, {67, 20}, {68, 22}, {80, 51}, {100, 100}};
    for (auto [percent, shown] : cases) EXPECT_EQ(MonitorMeterValue(percent), shown) << percent;
}

}  // namespace

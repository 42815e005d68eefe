// The EQ tab of the hosted mixer pane over the effects driver: bands and pre-amp reach the driver, the switch
// turns the equaliser off, a KS client's band moves its slider, and the presets the card keeps for the Studio
// mode are chosen, saved under a checked name and deleted.
#include <string>
#include <vector>

#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/menu.h"
#include "studio/outputs/eq_tab_page.h"
#include "studio/outputs/tests/feature_tab_fixture.h"
#include "studio/shared/preset_list.h"
#include "studio/shared/preset_name_dlg.h"

namespace {

// The driver's equaliser items.
constexpr ULONG kDriverEqOn = 0;
// Takes the band, 0 to 9, as its index. Levels are in hundredths of a decibel, so one slider
// position of half a decibel is 50 here.
constexpr ULONG kDriverEqBand = 1;
constexpr ULONG kDriverEqPreAmp = 2;
// The preset button's text when no stored preset is current.
const std::u16string kCustom = u"<Custom>";

// Works the EQ page as a user would, through its menu, dialog and buttons, and checks the outcome
// from outside: in the driver's values, in the presets read through a second device, and in the
// log of calls made to the card.
class EqTabTest : public FeatureTabFixture {
protected:
    HWND OpenEq()
    {
        Host();
        // A fatal failure inside Host() leaves only Host(), so it has to be asked for here. The
        // null result then stops the test at its own ASSERT.
        if (HasFatalFailure()) return nullptr;
        return OpenTab(u"EQ", kEqSwitchId);
    }
    // The menu of the preset button: its item texts; the item named is picked (empty: dismissed).
    std::vector<std::u16string> PresetMenu(const std::u16string& pick)
    {
        // Drops the menus recorded earlier, so that the count below covers this click alone.
        TakeTrackedMenus();
        // The choice is set up before the click, because the menu opens and waits for its answer
        // while the click is being handled.
        if (pick.empty()) driver_.DismissMenu();
        else driver_.PickMenuItem(pick);
        EXPECT_TRUE(driver_.Click(page_, kEqPresetButtonId));
        Settle();
        std::vector<std::u16string> texts;
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        if (menus.size() != 1) {
            // ASSERT macros can't be used in a function that returns a value, so the failure is
            // added by hand and an empty list returned.
            ADD_FAILURE() << menus.size() << " menus";
            return texts;
        }
        for (const TrackedMenuItem& item : menus[0].items) texts.push_back(item.text);
        return texts;
    }
    // Saves through the name dialog (the name typed into its box, then OK); the pane is asked meanwhile
    // whether it may go.
    void SaveAs(const std::u16string& name)
    {
        dialogSeen_ = false;
        answerWhileOpen_ = 7;
        // Queued before the click on Save, which doesn't return until the dialog has closed. A
        // failed ASSERT in here leaves only this lambda; dialogSeen_ tells the outer function
        // whether the dialog was found at all.
        driver_.WhenIdle([this, name] {
            const HWND dialog = FindWindowW(nullptr, u"Save Preset");
            ASSERT_NE(dialog, nullptr);
            dialogSeen_ = true;
            // The pane writes its answer through the pointer. The tests expect 0 while the dialog
            // is open, and the 7 set beforehand shows whether an answer was written.
            plugin_->Command(KVSDCMD_QUERY_MODECHANGE, reinterpret_cast<UINT_PTR>(&answerWhileOpen_), 0);
            EXPECT_TRUE(driver_.TypeInto(dialog, CPresetNameDlg::kNameBox, name));
            // Holds for unusable names too, since the tests pass those through here as well: a
            // name is judged after OK, not while it is typed.
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
            EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
        });
        ASSERT_TRUE(driver_.Click(page_, kEqSaveId));
        Settle();
        EXPECT_TRUE(dialogSeen_);
    }
    // The Studio mode's presets as another program lists them: display name and type.
    std::vector<std::pair<std::u16string, UINT>> CardPresets()
    {
        // A fresh list on the second device reads what the card holds, not what the page believes.
        CPresetList list;
        EXPECT_TRUE(list.Init(other_.GetDevice(), other_.GetEndpoint()));
        const GUID studio = KIVA_MODE_STUDIO;
        EXPECT_TRUE(list.SetScope(0, 1, &studio, 1, 0, 0));
        list.Refresh(1);
        std::vector<std::pair<std::u16string, UINT>> out;
        for (UINT i = 0; i < list.GetCount(); ++i) {
            PresetListEntry entry{};
            list.GetEntry(i, &entry);
            out.emplace_back(entry.displayName.Str(), entry.type);
        }
        return out;
    }
    bool HasPreset(const std::u16string& name, UINT type)
    {
        const auto presets = CardPresets();
        return std::find(presets.begin(), presets.end(), std::pair{name, type}) != presets.end();
    }
    // Counts the log entries with the mark the tests take for a save, starting at the log size
    // noted before the action, so earlier saves don't count.
    size_t SavesSince(size_t from)
    {
        const std::vector<std::string> log = DcsTest::CallLog();
        size_t saves = 0;
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].find(" m11") != std::string::npos) ++saves;
        return saves;
    }
    std::u16string Caption() { return PageControl(kEqPresetButtonId)->text; }

    bool dialogSeen_ = false;
    // Starts at a value that differs from the expected 0, so an unanswered query can't pass.
    UINT answerWhileOpen_ = 7;
};

TEST_F(EqTabTest, TenBandsInHalfDecibelStepsWithTheirScale)
{
    ASSERT_NE(OpenEq(), nullptr);
    EXPECT_EQ(PageControl(kEqSwitchLabelId)->text, u"Equaliser");
    EXPECT_EQ(PageControl(kEqPreAmpCaptionId)->text, u"Pre-amp");
    EXPECT_EQ(PageControl(kEqScaleCaptionId)->text, u"Level (dB)");
    EXPECT_EQ(PageControl(kEqScaleMaxId)->text, u"+12dB");
    EXPECT_EQ(PageControl(kEqScaleMidId)->text, u"0dB");
    EXPECT_EQ(PageControl(kEqScaleMinId)->text, u"-12dB");
    for (UINT band = 0; band < kEqBands; ++band) {
        SCOPED_TRACE(band);
        // 24 positions of half a decibel make the 12 dB that the scale's labels show at either
        // end.
        EXPECT_EQ(PageControl(kEqBandSliderFirst + band)->minimum, -24);
        EXPECT_EQ(PageControl(kEqBandSliderFirst + band)->maximum, 24);
        EXPECT_FALSE(PageControl(kEqBandNameFirst + band)->text.empty());
        EXPECT_TRUE(Shown(kEqBandResetFirst + band));
    }
    EXPECT_TRUE(Shown(kEqPreAmpId));
    EXPECT_TRUE(Shown(kEqPresetButtonId));
}

TEST_F(EqTabTest, ABandAndThePreAmpAreTheDriversAndMakeThePresetCustom)
{
    ASSERT_NE(OpenEq(), nullptr);
    // The switch may be on or off when the tab opens, so it is clicked only when off.
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    // Position 12 is 12 * 0.5 = 6.0 dB, which the driver holds as 600.
    DragPage(kEqBandSliderFirst + 3, 12);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqBand, 3u), 600);
    // The driver has its value at once, but the text may take some of the server's polls, so the
    // test waits for it.
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kEqBandSliderFirst + 3)->secondaryText == u"6.0dB"; }));
    EXPECT_EQ(Caption(), kCustom);

    ClickPage(kEqBandResetFirst + 3);
    EXPECT_EQ(PageControl(kEqBandSliderFirst + 3)->position, 0);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqBand, 3u), 0);

    const int low = PageControl(kEqPreAmpId)->minimum;
    ASSERT_LT(low, 0);
    // For a minimum of -48 the drag goes to -24, and the driver must hold -24 * 50 = -1200. Both
    // lines halve first, so an odd minimum is cut the same way in each.
    DragPage(kEqPreAmpId, low / 2);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqPreAmp), low / 2 * 50);
}

TEST_F(EqTabTest, SwitchingOffTurnsTheDriversEqualiserOffAndDisablesTheBands)
{
    ASSERT_NE(OpenEq(), nullptr);
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    ASSERT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqOn), 1);
    ClickPage(kEqSwitchId);
    EXPECT_FALSE(PageChecked(kEqSwitchId));
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqOn), 0);
    // Takes the first and last band slider and one control of each other kind, not every control
    // on the page.
    for (UINT id : std::initializer_list<UINT>{kEqBandSliderFirst, kEqBandSliderFirst + 9, kEqBandResetFirst, kEqBandNameFirst, kEqScaleMaxId,
                    kEqScaleMinId, kEqScaleCaptionId, kEqPreAmpId, kEqPresetButtonId, kEqSaveId})
        EXPECT_FALSE(Enabled(id)) << id;
    // The switch has to stay usable, or the equaliser could not be turned on again.
    EXPECT_TRUE(Enabled(kEqSwitchId));

    ClickPage(kEqSwitchLabelId);
    EXPECT_TRUE(PageChecked(kEqSwitchId));
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, kDriverEqOn), 1);
    EXPECT_TRUE(Enabled(kEqBandSliderFirst));
}

TEST_F(EqTabTest, AKsClientsBandMovesThatSliderOnlyAndABandPastTheTenthChangesNothing)
{
    ASSERT_NE(OpenEq(), nullptr);
    // 300 hundredths are 3.0 dB, or position 6. The bands checked below are both neighbours and
    // both ends, which would show a move that landed on the wrong band.
    SetDriverValue(ORVPROPSETID_Equaliser, kDriverEqBand, 300, 5u);
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kEqBandSliderFirst + 5)->position == 6; }));
    EXPECT_EQ(PageControl(kEqBandSliderFirst + 5)->secondaryText, u"3.0dB");
    for (UINT band : {0u, 4u, 6u, 9u}) EXPECT_EQ(PageControl(kEqBandSliderFirst + band)->position, 0) << band;

    const size_t calls = DcsTest::CallLog().size();
    // Bands run from 0 to 9, so an event for band 12 names none of them. The page must neither ask
    // the card about it nor move a slider.
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_BAND, 12);
    Settle();
    const std::vector<std::string> log = DcsTest::CallLog();
    for (size_t i = calls; i < log.size(); ++i)
        EXPECT_FALSE(log[i].find("825162D9") != std::string::npos && log[i].find(" m5") != std::string::npos) << log[i];
    EXPECT_EQ(PageControl(kEqBandSliderFirst + 5)->position, 6);
}

TEST_F(EqTabTest, ABandNameThatCannotBeReadEndsTheBands)
{
    Host();
    // Lets seven name reads succeed and fails the eighth. It must be set before the tab opens,
    // because opening reads the names; hence Host() and OpenTab apart instead of OpenEq.
    DcsTest::FailNext(IID_IKVEQ, 3, E_FAIL, 7);
    ASSERT_NE(OpenTab(u"EQ", kEqSwitchId), nullptr);
    for (UINT band = 0; band < kEqBands; ++band) {
        SCOPED_TRACE(band);
        // Bands 0 to 6 stay. Bands 8 and 9 are hidden along with 7, although only the read for 7
        // was made to fail.
        const bool shown = band < 7;
        EXPECT_EQ(Shown(kEqBandSliderFirst + band), shown);
        EXPECT_EQ(Shown(kEqBandResetFirst + band), shown);
        EXPECT_EQ(Shown(kEqBandDecorFirst + band), shown);
        EXPECT_EQ(Shown(kEqBandNameFirst + band), shown);
    }
}

TEST_F(EqTabTest, AFactoryPresetFromTheMenuSetsTheDriversBands)
{
    ASSERT_NE(OpenEq(), nullptr);
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    const std::vector<std::u16string> menu = PresetMenu(u"Jazz");
    ASSERT_FALSE(menu.empty());
    std::vector<std::u16string> factory;
    for (const auto& [name, type] : CardPresets())
        if (type == kFactoryPresetType) factory.push_back(name);
    ASSERT_GE(menu.size(), factory.size());
    // The menu must begin with the factory presets in the card's own order. Only that first part
    // is compared, since other entries may follow.
    EXPECT_EQ(std::vector<std::u16string>(menu.begin(), menu.begin() + static_cast<std::ptrdiff_t>(factory.size())), factory);
    std::vector<LONG> bands;
    for (ULONG band = 0; band < 10; ++band) bands.push_back(DriverValue(ORVPROPSETID_Equaliser, kDriverEqBand, band));
    EXPECT_EQ(bands, (std::vector<LONG>{300, 200, 100, 200, -100, -100, 0, 100, 200, 300}));
    EXPECT_EQ(Caption(), u"Jazz");
    EXPECT_FALSE(Enabled(kEqDeleteId));

    // Delete with a factory preset current asks nothing and deletes nothing.
    const size_t calls = DcsTest::CallLog().size();
    // Reading the message boxes also clears them, so the check below sees only new ones.
    driver_.MessageBoxes();
    // The button is disabled; the page refuses all the same.
    SendMessageW(page_, WM_COMMAND, kEqDeleteId, 0);
    Settle();
    EXPECT_TRUE(driver_.MessageBoxes().empty());
    const std::vector<std::string> log = DcsTest::CallLog();
    for (size_t i = calls; i < log.size(); ++i) EXPECT_EQ(log[i].find(" m10"), std::string::npos) << log[i];
    EXPECT_TRUE(HasPreset(u"Jazz", kFactoryPresetType));
}

TEST_F(EqTabTest, ATypedNameIsSavedAsAUserPresetAfterTheFactoryOnesAndCanBeDeleted)
{
    ASSERT_NE(OpenEq(), nullptr);
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    // The blanks around the name are cut off before saving: the card must list "My Mix".
    SaveAs(u"  My Mix ");
    EXPECT_EQ(answerWhileOpen_, 0u);
    EXPECT_TRUE(HasPreset(u"My Mix", kUserPresetType));
    ASSERT_TRUE(SettleUntil([&] { return Caption() == u"My Mix"; }));
    EXPECT_TRUE(Enabled(kEqDeleteId));
    // Dismissing the menu leaves the saved preset current, which the deletion below relies on.
    const std::vector<std::u16string> menu = PresetMenu(u"");
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back(), u"My Mix");

    driver_.MessageBoxes();
    // The answer is set before the click because the question waits for it inside the click.
    driver_.AnswerNextMessageBox(IDYES);
    ClickPage(kEqDeleteId);
    const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Save Preset");
    EXPECT_EQ(shown[0].text, u"Delete this preset?\nMy Mix");
    EXPECT_FALSE(HasPreset(u"My Mix", kUserPresetType));
    // With its preset gone the button can't go on showing the name, and there is nothing left to
    // delete.
    ASSERT_TRUE(SettleUntil([&] { return Caption() == kCustom; }));
    EXPECT_FALSE(Enabled(kEqDeleteId));
}

TEST_F(EqTabTest, NamesThatCannotBeSavedAreReportedAndNeverReachTheServer)
{
    ASSERT_NE(OpenEq(), nullptr);
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    // Stored first so that the last case below meets an existing user preset.
    SaveAs(u"Mine");
    ASSERT_TRUE(HasPreset(u"Mine", kUserPresetType));
    struct Case {
        std::u16string name;
        const char16_t* box;
        int answer;
    };
    // The long name is one character past the limit of 128. "jazz" clashes with the factory preset
    // "Jazz", so upper and lower case count as the same. A user preset may be replaced, so that
    // case asks, and the answer No must leave the card alone.
    const Case cases[] = {
        {u"a/b", u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", IDOK},
        {u"x!", u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", IDOK},
        {std::u16string(129, u'n'), u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", IDOK},
        {u"jazz", u"This name is taken by the card. Choose another one.", IDOK},
        {u"Mine", u"A preset of this name exists already. Replace it?", IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        driver_.MessageBoxes();
        driver_.AnswerNextMessageBox(c.answer);
        // Noted anew for each case, so the save of "Mine" above is not counted.
        const size_t calls = DcsTest::CallLog().size();
        SaveAs(c.name);
        EXPECT_EQ(answerWhileOpen_, 0u);
        const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].caption, u"Studio Mode");
        EXPECT_EQ(SavesSince(calls), 0u);
    }
}

TEST_F(EqTabTest, FiftyPresetsDisableSaving)
{
    ASSERT_NE(OpenEq(), nullptr);
    if (!PageChecked(kEqSwitchId)) ClickPage(kEqSwitchId);
    ASSERT_TRUE(Enabled(kEqSaveId));
    CPresetList list;
    ASSERT_TRUE(list.Init(other_.GetDevice(), other_.GetEndpoint()));
    const GUID studio = KIVA_MODE_STUDIO;
    ASSERT_TRUE(list.SetScope(0, 1, &studio, 1, 0, 0));
    const int have = list.Refresh(1);
    ASSERT_LT(have, 50);
    // The two letters come from i % 26 and i / 26, so no two names in the loop are alike: 25 gives
    // "Set Za", 26 gives "Set Ab".
    for (int i = have; i < 50; ++i) ASSERT_TRUE(list.Save(CString((u"Set " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26)).c_str()), 0, nullptr));
    ASSERT_TRUE(SettleUntil([&] { return !Enabled(kEqSaveId); }));
    // One preset fewer, 49, is enough to allow saving again. The page is not told directly; it has
    // to notice both changes made through this other list.
    ASSERT_TRUE(list.Delete(0u + static_cast<UINT>(list.GetCount() - 1)));
    ASSERT_TRUE(SettleUntil([&] { return Enabled(kEqSaveId); }));
}

}  // namespace

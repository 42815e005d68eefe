// How the editor's window ends: Cancel puts the values of the opening back, OK offers once to keep a
// change as a preset; where the window comes back; what it does with an object it cannot read.
#include "studio/effecteditor/tests/editor_fixture.h"

#include "platform/win32/user32/standard_controls.h"

namespace {

class EffectCloseTest : public EditorFixture {
protected:
    // Moves three parameter pages' dials to their other end.
    void TurnThreeKnobs()
    {
        const std::vector<HWND> pages = Pages();
        ASSERT_GE(pages.size(), 4u);
        for (size_t i = 1; i <= 3; ++i) {
            SkinWindowData* dial = driver_.WindowControl(pages[i], 29002);
            ASSERT_NE(dial, nullptr);
            const int target = dial->position == dial->maximum ? dial->minimum : dial->maximum;
            ASSERT_TRUE(driver_.TurnDial(pages[i], 29002, target));
        }
        Settle();
    }
    DWORD Stored(LPCWSTR name, DWORD otherwise = 0xFFFF)
    {
        DWORD value = otherwise;
        settings_.ReadDword(name, &value);
        return value;
    }
    // The names of the slot's presets, as the preset menu lists them.
    std::vector<std::u16string> PresetNames() { return MenuTexts(28004); }
    std::u16string DialogText(HWND dialog, int id)
    {
        char16_t text[512] = {};
        GetWindowTextW(GetDlgItem(dialog, id), text, 512);
        return text;
    }
};

TEST_F(EffectCloseTest, CancelPutsBackTheValuesTheEffectHadWhenOpened)
{
    Open();
    const std::vector<DWORD> opening = ServerValues();
    TurnThreeKnobs();
    ASSERT_NE(ServerValues(), opening);
    ASSERT_TRUE(Enabled(28014));
    ASSERT_TRUE(driver_.Click(panel_, 28014));
    Settle();
    EXPECT_EQ(ServerValues(), opening);
    EXPECT_FALSE(IsWindowVisible(panel_));
}

TEST_F(EffectCloseTest, OkWithoutChangesAsksNothing)
{
    Open();
    // A question here would be a modal loop the click never returns from.
    ASSERT_TRUE(driver_.Click(panel_, 28013));
    Settle();
    EXPECT_FALSE(IsWindowVisible(panel_));
    EXPECT_EQ(Stored(u"PresetSave"), 0xFFFFu);
}

TEST_F(EffectCloseTest, TheRemindersTickIsKeptAndItsOkSavesAPreset)
{
    Open();
    TurnThreeKnobs();
    std::u16string text;
    DWORD tickedAtOnce = 0;
    driver_.WhenIdle([&] {
        HWND reminder = DialogWith(1039);
        text = DialogText(reminder, 1038);
        driver_.PressButton(reminder, 1039);
        settings_.ReadDword(u"PresetSaveMsg", &tickedAtOnce);
        driver_.PressButton(reminder, 1039);
        driver_.PressButton(reminder, 1039);
        // Then the preset's name.
        driver_.WhenIdle([&] {
            HWND name = DialogWith(1019);
            driver_.TypeInto(name, 1019, u"Kept");
            driver_.PressButton(name, IDOK);
        });
        driver_.PressButton(reminder, IDOK);
    });
    ASSERT_TRUE(driver_.Click(panel_, 28013));
    Settle();
    EXPECT_EQ(text, u"You have changed the effect. Do you want to keep the change as a preset?");
    EXPECT_EQ(tickedAtOnce, 1u);
    EXPECT_EQ(Stored(u"PresetSaveMsg"), 1u);
    EXPECT_EQ(Stored(u"PresetSave"), 1u);
    EXPECT_FALSE(IsWindowVisible(panel_));
    // Opened again: the preset is the slot's, and a later OK saves without asking.
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    const std::vector<std::u16string> names = PresetNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"Kept"), names.end());
}

TEST_F(EffectCloseTest, TheRemindersCancelClosesWithoutSavingAndLaterOksFollowIt)
{
    Open();
    const size_t before = PresetNames().size();
    TurnThreeKnobs();
    const std::vector<DWORD> changed = ServerValues();
    driver_.WhenIdle([&] { driver_.PressButton(DialogWith(1039), IDCANCEL); });
    ASSERT_TRUE(driver_.Click(panel_, 28013));
    Settle();
    EXPECT_EQ(Stored(u"PresetSave"), 0u);
    EXPECT_EQ(Stored(u"PresetSaveMsg"), 0xFFFFu);
    EXPECT_FALSE(IsWindowVisible(panel_));
    // The changes stay: only Cancel puts values back.
    EXPECT_EQ(ServerValues(), changed);

    // Not asked again: the stored answer (do not save) is followed.
    ASSERT_EQ(settings_.SaveDword(u"PresetSaveMsg", 1), 0);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    TurnThreeKnobs();
    // A question here would be a modal loop the click never returns from.
    ASSERT_TRUE(driver_.Click(panel_, 28013));
    Settle();
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    EXPECT_EQ(PresetNames().size(), before);
}

// OK after changes, the stored answer being "save": the name of one of the card's own presets is refused with
// message 465, nothing is saved, and the window closes keeping the changes.
TEST_F(EffectCloseTest, OkSavingUnderAFactoryPresetsNameIsRefusedAndClosesKeepingTheChanges)
{
    ASSERT_EQ(settings_.SaveDword(u"PresetSaveMsg", 1), 0);
    ASSERT_EQ(settings_.SaveDword(u"PresetSave", 1), 0);
    Open();
    const std::vector<std::u16string> before = PresetNames();
    ASSERT_NE(std::find(before.begin(), before.end(), u"Thick"), before.end());
    TurnThreeKnobs();
    const std::vector<DWORD> changed = ServerValues();
    driver_.MessageBoxes();
    driver_.AnswerNextMessageBox(IDOK);
    driver_.WhenIdle([&] {
        HWND name = DialogWith(1019);
        driver_.TypeInto(name, 1019, u"thick");
        driver_.PressButton(name, IDOK);
    });
    ASSERT_TRUE(driver_.Click(panel_, 28013));
    Settle();
    const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"A factory preset has this name. Please choose another one.");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_FALSE(IsWindowVisible(panel_));
    EXPECT_EQ(ServerValues(), changed);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    EXPECT_EQ(PresetNames(), before);
}

TEST_F(EffectCloseTest, APositionLeftOfThePrimaryScreenComesBackThere)
{
    ASSERT_EQ(settings_.SaveDword(u"WindowPos", 0x0028FED4), 0);  // (-300, 40)
    Open();
    RECT rect{};
    GetWindowRect(panel_, &rect);
    EXPECT_EQ(rect.left, -300);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 582);
    // A move is kept at once.
    SetWindowPos(panel_, nullptr, -20, -10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Settle();
    EXPECT_EQ(Stored(u"WindowPos"), 0xFFF6FFECu);
}

TEST_F(EffectCloseTest, AnUnreadableObjectClosesThePanel)
{
    OpenCard();
    CreateEditor();
    Bind();
    DcsTest::FailNext(IID_IKVSource, 4, E_FAIL, 0, 4);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    HWND panel = FindPanel();
    EXPECT_TRUE(panel == nullptr || !IsWindowVisible(panel));
}

TEST_F(EffectCloseTest, ATypeTheSlotRefusesIsNotListed)
{
    Open();
    DcsTest::SetEffectAcceptance("Effect Slot 1", KIVA_EFFECT_ECHO, S_OK, 0);
    const std::vector<std::u16string> shown = MenuTexts(28002);
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"Chorus"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), u"Echo"), shown.end());
}

}  // namespace

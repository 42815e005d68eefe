// The editor's presets of the loaded effect: a typed name saved as the effect type's own, names the card
// cannot take reported before anything is saved, the card's factory presets recalled but never replaced or
// deleted, and a full list that lets nothing more be saved.
#include "studio/effecteditor/tests/editor_fixture.h"

#include "platform/win32/user32/menu.h"
#include "studio/shared/preset_name_dlg.h"

namespace {

class EffectPresetTest : public EditorFixture {
protected:
    // The save command with that name typed into the name dialog and OK pressed.
    void SaveAs(const std::u16string& name)
    {
        bool seen = false;
        driver_.WhenIdle([this, name, &seen] {
            const HWND dialog = FindWindowW(nullptr, u"Effect Preset");
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_TRUE(driver_.TypeInto(dialog, CPresetNameDlg::kNameBox, name));
            EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
        });
        ASSERT_TRUE(driver_.Click(panel_, 28005));
        Settle();
        EXPECT_TRUE(seen);
    }
    // Another program's list of the presets of that effect type on slot 0: display names and types.
    bool ListFor(CPresetList& list, const GUID& effect)
    {
        if (!list.Init(other_.GetDevice(), other_.GetEndpoint())) return false;
        const GUID studio = KIVA_MODE_STUDIO;
        if (!list.SetScope(0, 1, &studio, 1, 0, 0)) return false;
        IUnknown* slot = other_.EffectSlots()[0].Get();
        DWORD type = 0, value = 0;
        FeatureInfo info{};
        CallMethod(slot, 4, &type);
        CallMethod(slot, 5, &value);
        CallMethod(slot, 3, &info);
        return list.SetEffectScope(effect, type, value, info.Order, u"");
    }
    std::vector<std::pair<std::u16string, UINT>> CardPresets(const GUID& effect)
    {
        CPresetList list;
        EXPECT_TRUE(ListFor(list, effect));
        std::vector<std::pair<std::u16string, UINT>> presets;
        const int count = list.Refresh(1);
        for (int i = 0; i < count; ++i) {
            PresetListEntry entry{};
            if (list.GetEntry(static_cast<UINT>(i), &entry))
                presets.emplace_back(std::u16string(static_cast<LPCWSTR>(entry.displayName)), entry.type);
        }
        return presets;
    }
    size_t SavesSince(size_t from)
    {
        const std::vector<std::string> log = DcsTest::CallLog();
        size_t saves = 0;
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].find("6B258F1E") != std::string::npos && log[i].find(" m11") != std::string::npos) ++saves;
        return saves;
    }
};

TEST_F(EffectPresetTest, ASavedNameIsTrimmedAndKeptForTheEffectTypeOnly)
{
    Open();
    SaveAs(u"  Warm ");
    const auto chorus = CardPresets(KIVA_EFFECT_CHORUS);
    EXPECT_NE(std::find(chorus.begin(), chorus.end(), std::pair<std::u16string, UINT>{u"Warm", kUserPresetType}), chorus.end());
    for (const auto& [name, type] : CardPresets(KIVA_EFFECT_REVERB)) EXPECT_NE(name, u"Warm");
    // The preset menu lists it.
    const std::vector<std::u16string> listed = MenuTexts(28004);
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Warm"), listed.end());
}

TEST_F(EffectPresetTest, NamesThatCannotBeSavedAreReportedAndNeverReachTheServer)
{
    Open();
    SaveAs(u"Mine");
    struct Case {
        std::u16string name;
        const char16_t* box;
        UINT boxType;
        int answer;
        size_t saves;
    };
    const Case cases[] = {
        {u"a/b", u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", MB_ICONEXCLAMATION, IDOK, 0},
        {u"x!", u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", MB_ICONEXCLAMATION, IDOK, 0},
        {std::u16string(129, u'n'), u"A preset name has 1 to 128 characters, none of / \\ : * ? \" < > | !", MB_ICONEXCLAMATION, IDOK, 0},
        {u"Mine", u"A preset of this name exists. Do you want to replace it?", MB_YESNO | MB_ICONQUESTION, IDNO, 0},
        {u"Mine", u"A preset of this name exists. Do you want to replace it?", MB_YESNO | MB_ICONQUESTION, IDYES, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " " + std::to_string(c.answer));
        driver_.MessageBoxes();
        driver_.AnswerNextMessageBox(c.answer);
        const size_t calls = DcsTest::CallLog().size();
        SaveAs(c.name);
        const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].caption, u"Effects Editor");
        EXPECT_EQ(shown[0].type, c.boxType);
        EXPECT_EQ(SavesSince(calls), c.saves);
    }

    // The card refuses the save: the editor says so.
    driver_.MessageBoxes();
    driver_.AnswerNextMessageBox(IDOK);
    DcsTest::FailNext(IID_IKVEQPresetsW, 11, E_FAIL);
    SaveAs(u"Refused");
    const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"The preset could not be saved.");
    for (const auto& [name, type] : CardPresets(KIVA_EFFECT_CHORUS)) EXPECT_NE(name, u"Refused");
}

// The card's own presets of the type come first in the menu; one picked there puts its values on the slot's
// effect, the pages follow, and it is named on the button but cannot be deleted.
TEST_F(EffectPresetTest, AFactoryPresetPickedFromTheMenuSetsTheEffectAndCannotBeDeleted)
{
    Open();
    SaveAs(u"Alpha");
    const auto chorus = CardPresets(KIVA_EFFECT_CHORUS);
    std::vector<std::u16string> factory;
    for (const auto& [name, type] : chorus)
        if (type == kFactoryPresetType) factory.push_back(name);
    ASSERT_FALSE(factory.empty());
    std::vector<std::u16string> listed = MenuTexts(28004);
    ASSERT_EQ(listed.size(), factory.size() + 1);
    EXPECT_EQ(std::vector<std::u16string>(listed.begin(), listed.begin() + static_cast<long>(factory.size())), factory);
    EXPECT_EQ(listed.back(), u"Alpha") << "the user's presets follow the card's";
    // A user preset current: it may be deleted.
    driver_.PickMenuItem(u"Alpha");
    ASSERT_TRUE(driver_.Click(panel_, 28004));
    Settle();
    ASSERT_EQ(Control(28004)->text, u"Alpha");
    EXPECT_TRUE(Enabled(28006));

    // The record the card keeps for "Thick", read by another program.
    CPresetList list;
    ASSERT_TRUE(ListFor(list, KIVA_EFFECT_CHORUS));
    const int count = list.Refresh(1);
    int thick = -1;
    for (int i = 0; i < count; ++i) {
        PresetListEntry entry{};
        if (list.GetEntry(static_cast<UINT>(i), &entry) && std::u16string(static_cast<LPCWSTR>(entry.displayName)) == u"Thick")
            thick = i;
    }
    ASSERT_GE(thick, 0);
    int size = 0;
    ASSERT_TRUE(list.GetPresetData(static_cast<UINT>(thick), &size, nullptr));
    std::vector<DWORD> record(static_cast<size_t>(size) / sizeof(DWORD));
    ASSERT_TRUE(list.GetPresetData(static_cast<UINT>(thick), &size, record.data()));
    ASSERT_NE(ServerValues(), record);

    driver_.PickMenuItem(u"Thick");
    ASSERT_TRUE(driver_.Click(panel_, 28004));
    Settle();
    EXPECT_EQ(ServerValues(), record);
    EXPECT_EQ(Control(28004)->text, u"Thick");
    EXPECT_FALSE(Enabled(28006));
    EXPECT_TRUE(Enabled(28005));
    // The mix page follows: the preset's mix, on a 0..100 range, is the dial's position.
    const std::vector<HWND> pages = Pages();
    ASSERT_FALSE(pages.empty());
    float low = -1, high = -1, step = 0, fourth = 0, mix = -1;
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 8, &low, &high, &step, &fourth), S_OK);
    ASSERT_EQ(low, 0.0f);
    ASSERT_EQ(high, 100.0f);
    std::memcpy(&mix, &record.back(), sizeof mix);
    ASSERT_NE(mix, 100.0f) << "the default mix would not show the page followed";
    EXPECT_EQ(driver_.WindowControl(pages[0], 29002)->position, static_cast<int>(mix));
    // The disabled delete button asks nothing and deletes nothing.
    driver_.MessageBoxes();
    driver_.Click(panel_, 28006);
    Settle();
    EXPECT_TRUE(driver_.MessageBoxes().empty());
    EXPECT_EQ(CardPresets(KIVA_EFFECT_CHORUS), chorus);
}

// A name the card's own presets of the type hold, in any case and with blanks around it, is refused with
// message 465 before anything reaches the card; the panel stays as it was. A factory name of another type is
// free.
TEST_F(EffectPresetTest, AFactoryPresetsNameIsRefusedAndNothingIsSaved)
{
    Open();
    driver_.PickMenuItem(u"Spin");
    ASSERT_TRUE(driver_.Click(panel_, 28004));
    Settle();
    ASSERT_EQ(Control(28004)->text, u"Spin");
    const auto before = CardPresets(KIVA_EFFECT_CHORUS);
    const std::vector<DWORD> values = ServerValues();
    for (const std::u16string name : {u"Thick", u"  gentle ", u"SPIN"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        driver_.MessageBoxes();
        driver_.AnswerNextMessageBox(IDOK);
        const size_t calls = DcsTest::CallLog().size();
        SaveAs(name);
        const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, u"A factory preset has this name. Please choose another one.");
        EXPECT_EQ(shown[0].caption, u"Effects Editor");
        EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_EQ(SavesSince(calls), 0u);
        EXPECT_EQ(CardPresets(KIVA_EFFECT_CHORUS), before);
        EXPECT_EQ(ServerValues(), values);
        EXPECT_EQ(Control(28004)->text, u"Spin");
        EXPECT_TRUE(IsWindowVisible(panel_));
    }
    // "Hall" is the reverb's: the chorus may have a preset of that name.
    driver_.MessageBoxes();
    const size_t calls = DcsTest::CallLog().size();
    SaveAs(u"Hall");
    EXPECT_TRUE(driver_.MessageBoxes().empty());
    EXPECT_EQ(SavesSince(calls), 1u);
    const auto after = CardPresets(KIVA_EFFECT_CHORUS);
    EXPECT_NE(std::find(after.begin(), after.end(), std::pair<std::u16string, UINT>{u"Hall", kUserPresetType}), after.end());
}

// 51 presets: the menu lists all 51, and Save is disabled (from 50 on).
TEST_F(EffectPresetTest, FiftyOnePresetsAreAllListedAndNoneMoreCanBeSaved)
{
    Open();
    ASSERT_TRUE(Enabled(28005));
    CPresetList list;
    ASSERT_TRUE(ListFor(list, KIVA_EFFECT_CHORUS));
    const int have = list.Refresh(1);
    ASSERT_LT(have, 51);
    for (int i = have; i < 51; ++i)
        ASSERT_TRUE(list.Save(CString((u"Set " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26)).c_str()), 0, nullptr));
    Settle();
    TakeTrackedMenus();
    driver_.DismissMenu();
    ASSERT_TRUE(driver_.Click(panel_, 28004));
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 51u);
    EXPECT_EQ(menus[0].items.front().id, 40000u);
    EXPECT_EQ(menus[0].items.back().id, 40050u);
    EXPECT_FALSE(Enabled(28005));
}

}  // namespace

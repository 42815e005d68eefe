// The console's presets over the device-control server: the preset menu and buttons, storing the whole
// console under a name, recalling it into the panes, deleting user presets, and resetting the card and
// every Studio component to their defaults.
#include <algorithm>

#include "console/framework/kiva_base.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/routekit/routekit.h"
#include "platform/com/guid_string.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/standard_controls.h"
#include "studio/console/preset_delete_dlg.h"
#include "studio/console/tests/studio_console_fixture.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/preset_list.h"
#include "studio/shared/preset_name_dlg.h"

namespace {

// The log writes an interface id at the head of a call; this one picks out the preset store's
// calls.
constexpr char kPresetIid[] = "{6B258F1E-BB31-4AE0-BE3C-79B3473A6FD1}";
// Menu positions are counted from this: the reset is item 0, the factory presets are items 1 to 8,
// and the first user preset is item 9.
constexpr UINT kFactoryCount = 8;

// Puts a second client with its own mode control and preset store beside the window. What the
// tests change there must reach the window by itself, and what the window stores is read back
// there.
class StudioPresetsTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        StudioConsoleTest::SetUp();
        KVMODECREATEW record = WideRecord();
        ASSERT_EQ(other_.Open(&record), S_OK);
        // Both helpers work on the device and endpoint of other_, so it has to be open first;
        // TearDown() detaches them before releasing it.
        ASSERT_TRUE(mode_api_.Init(other_.GetDevice(), other_.GetEndpoint()));
        ASSERT_TRUE(store_.Init(other_.GetDevice(), other_.GetEndpoint()));
        ASSERT_TRUE(store_.SetScope(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0));
    }
    void TearDown() override
    {
        store_.Detach();
        mode_api_.Detach();
        other_.Release();
        StudioConsoleTest::TearDown();
    }
    void ToMode(const GUID& mode)
    {
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(mode_api_.SetMode(mode), S_OK);
        Settle();
    }
    // The preset menu as shown, its item picked (0: dismissed).
    std::vector<TrackedMenuItem> PresetMenu(UINT pick = 0)
    {
        // Drops older records and scripts the outcome before the click, because the menu holds the
        // click until it is answered.
        TakeTrackedMenus();
        if (pick)
            driver_.PickMenuItem(pick);
        else
            driver_.DismissMenu();
        EXPECT_TRUE(driver_.Click(window_, kPresetMenu));
        Settle();
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        // A function returning a value cannot use ASSERT, so the failure is recorded and an empty
        // list returned. Callers check the size before they index.
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus";
            return {};
        }
        return menus[0].items;
    }
    // Saves through the dialog: the name typed into its box, then OK; a box that follows gets the answer
    // (none is scripted for 0: a scripted answer waits for the next box, whichever test shows it).
    void SaveAs(const std::u16string& name, int answer = 0)
    {
        // Clears what an earlier dialog left, so it cannot pass for this one's.
        offered_.clear();
        dialogSeen_ = false;
        // Queued before the click, because the modal dialog keeps the click from returning. The
        // name is captured by value. An ASSERT inside leaves only this callback; when the dialog
        // is not found, dialogSeen_ stays false and the check at the end reports it.
        driver_.WhenIdle([this, name] {
            const HWND dialog = FindWindowW(nullptr, ResourceString(7).c_str());
            ASSERT_NE(dialog, nullptr);
            dialogSeen_ = true;
            const HWND box = GetDlgItem(dialog, CPresetNameDlg::kNameBox);
            ASSERT_NE(box, nullptr);
            for (LRESULT i = 0; i < SendMessageW(box, CB_GETCOUNT, 0, 0); ++i) {
                WCHAR text[160] = {};
                SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                offered_.push_back(text);
            }
            WCHAR prompt[128] = {};
            GetWindowTextW(GetDlgItem(dialog, CPresetNameDlg::kPrompt), prompt, 128);
            prompt_ = prompt;
            // Read before anything is typed, so it tells the state of OK for an empty name.
            okAtFirst_ = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            // Sent character by character, so that the box handles the name as typing and the
            // dialog can react to each change.
            for (char16_t c : name) SendMessageW(box, WM_CHAR, c, 0);
            driver_.CloseDialog(dialog, IDOK);
        });
        if (answer) driver_.AnswerNextMessageBox(answer);
        ASSERT_TRUE(driver_.Click(window_, kSavePreset));
        Settle();
        EXPECT_TRUE(dialogSeen_);
    }
    // Deletes through the dialog the user presets at those places of its list, then answers the question.
    void DeleteThrough(std::vector<int> picks, int answer)
    {
        dialogSeen_ = false;
        // Works as in SaveAs(): queued ahead of the modal dialog, which is found by the same title
        // string.
        driver_.WhenIdle([this, picks] {
            const HWND dialog = FindWindowW(nullptr, ResourceString(7).c_str());
            ASSERT_NE(dialog, nullptr);
            dialogSeen_ = true;
            const HWND list = GetDlgItem(dialog, CPresetDeleteDlg::kList);
            ASSERT_NE(list, nullptr);
            offered_.clear();
            for (const ListItemView& item : ListItems(list)) offered_.push_back(item.text);
            okAtFirst_ = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            RECT place{};
            GetWindowRect(list, &place);
            for (int pick : picks) {
                // Aims 20 pixels in and 5 below the top of the chosen row. With rows 16 high,
                // place 2 lies 2 * 16 + 5 = 37 pixels down. The list must not be scrolled, since
                // places are counted from its visible top.
                POINT point{place.left + 20, place.top + pick * kListBoxItemHeight + 5};
                ScreenToClient(dialog, &point);
                // Each click adds its row to the selection, so several places can be picked in
                // turn.
                EXPECT_TRUE(driver_.ClickAt(dialog, point));
            }
            driver_.CloseDialog(dialog, IDOK);
        });
        // Scripted on each call, so use this only where the question does appear; an unused answer
        // would wait for a later box.
        driver_.AnswerNextMessageBox(answer);
        ASSERT_TRUE(driver_.Click(window_, kDeletePresets));
        Settle();
        EXPECT_TRUE(dialogSeen_);
    }
    std::vector<std::u16string> StoredUserNames()
    {
        // store_ keeps its own list, so it is read again before the names are taken; otherwise a
        // preset saved by the window could be missed.
        store_.Refresh(1);
        std::vector<std::u16string> names;
        for (UINT i = 0; i < store_.GetCount(); ++i) {
            PresetListEntry entry{};
            if (store_.GetEntry(i, &entry) && entry.type != kFactoryPresetType) names.push_back(entry.displayName.Str());
        }
        return names;
    }
    std::u16string StoredText(const std::u16string& name)
    {
        store_.Refresh(1);
        for (UINT i = 0; i < store_.GetCount(); ++i) {
            PresetListEntry entry{};
            if (!store_.GetEntry(i, &entry) || entry.displayName.Str() != name) continue;
            int size = 0;
            // The first call asks only for the size, in bytes. Fewer than two bytes hold no
            // character and give the same empty text as an unknown name.
            if (!store_.GetPresetData(i, &size, nullptr) || size < 2) return {};
            // One extra element keeps the text terminated even if the stored data is not, and
            // makes room for an odd size: 5 bytes need 5 / 2 + 1 = 3 elements, which is 6 bytes.
            std::vector<WCHAR> data(static_cast<size_t>(size) / 2 + 1, 0);
            store_.GetPresetData(i, &size, data.data());
            return data.data();
        }
        return {};
    }
    // Takes the records away as it reads them, so each call covers only the boxes since the last
    // one.
    std::vector<std::u16string> BoxTexts()
    {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& box : TakeMessageBoxRecords()) texts.push_back(box.text);
        return texts;
    }
    // Reading leaves the log in place, so a test notes its size beforehand and passes it as from;
    // earlier calls are then skipped by position.
    std::vector<std::string> ServerCallsSince(size_t from, const std::string& part)
    {
        std::vector<std::string> calls;
        const std::vector<std::string> log = DcsTest::CallLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].find(part) != std::string::npos) calls.push_back(log[i]);
        return calls;
    }
    static std::vector<std::string> SetStates(const std::vector<std::string>& calls)
    {
        std::vector<std::string> states;
        for (const std::string& call : calls)
            if (call.rfind("SetState", 0) == 0) states.push_back(call);
        return states;
    }

    CStudioDevice other_;
    CKIVADeviceApi mode_api_;
    CPresetList store_;
    std::vector<std::u16string> offered_;
    std::u16string prompt_;
    // Starts true so that a test expecting a disabled OK cannot pass without the dialog having
    // been looked at.
    bool okAtFirst_ = true;
    bool dialogSeen_ = false;
};

TEST_F(StudioPresetsTest, AFreshStoreOffersTheResetFirstAndTheFactoryPresetsSaveEnabledDeleteNot)
{
    Host();
    EXPECT_TRUE(Enabled(kPresetMenu));
    EXPECT_TRUE(Enabled(kSavePreset));
    // Only user presets can be deleted, and a fresh store has none.
    EXPECT_FALSE(Enabled(kDeletePresets));
    const std::vector<TrackedMenuItem> items = PresetMenu();
    ASSERT_EQ(items.size(), 1 + kFactoryCount);
    EXPECT_EQ(items[0].id, kPresetResetItem);
    EXPECT_EQ(items[0].text, ResourceString(104));
    EXPECT_EQ(items[1].id, kPresetResetItem + 1);
    EXPECT_EQ(items[1].text, u"Bass");
}

TEST_F(StudioPresetsTest, SavingStoresTheWholeConsoleAsAStudioPresetAfterTheFactoryOnes)
{
    // The mode comes first, because saving is refused outside the Studio mode.
    ToMode(KIVA_MODE_STUDIO);
    Host();
    inputs_.SetState("<Source name=\"Mic\"/>");
    outputs_.SetState("<Mixer level=\"3\"/>");
    // The blanks around the name are there to be trimmed; the store must hold only the inner one.
    SaveAs(u"  Mix A ");
    EXPECT_FALSE(okAtFirst_);
    EXPECT_EQ(prompt_, ResourceString(181));
    EXPECT_TRUE(offered_.empty());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(StoredUserNames(), std::vector<std::u16string>{u"Mix A"});
    const std::u16string text = StoredText(u"Mix A");
    // The panes' documents stand side by side in one root element, inputs before outputs.
    EXPECT_EQ(text, u"<Stdo><Source name=\"Mic\"/><Mixer level=\"3\"/></Stdo>");
    EXPECT_TRUE(WellFormedXml(text));
    // The list follows the store: the new preset is listed last, and may be deleted.
    const std::vector<TrackedMenuItem> items = PresetMenu();
    ASSERT_EQ(items.size(), 2 + kFactoryCount);
    EXPECT_EQ(items.back().text, u"Mix A");
    EXPECT_TRUE(Enabled(kDeletePresets));
}

TEST_F(StudioPresetsTest, ARecalledPresetGivesEachPaneItsOwnDocumentBack)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    inputs_.SetState("<Source name=\"Mic\"/>");
    outputs_.SetState("<Mixer level=\"3\"/>");
    SaveAs(u"Mix A");
    // Clears both states and then the logs, so the documents seen below can only come from the
    // recalled preset.
    inputs_.SetState(nullptr);
    outputs_.SetState(nullptr);
    inputs_.Calls();
    outputs_.Calls();
    // Reset plus 1 plus 8 is the ninth item after the reset, the first user preset.
    PresetMenu(kPresetResetItem + 1 + kFactoryCount);
    EXPECT_TRUE(BoxTexts().empty());
    // The number is the length with the terminating zero: the inputs' document has 20 characters
    // and gives 21, the outputs' has 18 and gives 19.
    EXPECT_EQ(SetStates(inputs_.Calls()), std::vector<std::string>{"SetState 21 <Source name=\"Mic\"/>"});
    EXPECT_EQ(SetStates(outputs_.Calls()), std::vector<std::string>{"SetState 19 <Mixer level=\"3\"/>"});
    // The window refreshed: the preset buttons were set again from the list.
    EXPECT_TRUE(Enabled(kDeletePresets));
    EXPECT_TRUE(Enabled(kSavePreset));
}

TEST_F(StudioPresetsTest, StoredDataThatIsNoTextOfOursIsRefusedAndNoPaneChanges)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    const std::u16string unterminated = u"<Stdo><Source/></Stdo>";
    // Five bytes cannot be whole UTF-16 characters.
    ASSERT_TRUE(store_.Save(u"Odd", 5, "<Stdo"));
    // The size covers the 22 characters, 44 bytes, and leaves out the terminating zero.
    // Well-formed text is thus refused for its missing end alone.
    ASSERT_TRUE(store_.Save(u"Open", static_cast<UINT>(unterminated.size() * 2), unterminated.c_str()));
    Settle();
    inputs_.Calls();
    // Factory presets first, then "Odd" and "Open".
    for (UINT entry : {kFactoryCount, kFactoryCount + 1}) {
        PresetMenu(kPresetResetItem + 1 + entry);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(481)}) << entry;
    }
    // Both refusals come before any pane is given a state, so a bad preset cannot be half applied.
    EXPECT_TRUE(SetStates(inputs_.Calls()).empty());
}

TEST_F(StudioPresetsTest, NamesTheStoreCannotTakeAreRefusedEachWithItsMessage)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    std::u16string reset = ResourceString(104);
    // Upper-cases the reset item's caption by hand, ASCII letters only: a is 97 and becomes 65.
    // The clash has to be found whatever the case.
    for (auto& c : reset) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    // Message 464 answers characters that a name may not hold, and 465 answers a name already
    // taken by an entry the user cannot overwrite.
    const std::pair<std::u16string, UINT> cases[] = {{u"a/b", 464}, {u"Wow!", 464}, {reset, 465}, {u"rock", 465}};
    for (const auto& [name, message] : cases) {
        SaveAs(name, IDOK);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(message)}) << Utf16ToUtf8Lossy(name);
    }
    EXPECT_TRUE(StoredUserNames().empty());
}

TEST_F(StudioPresetsTest, AnExistingUserNameIsAskedForAndNoStoresNothing)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    inputs_.SetState("<Source n=\"1\"/>");
    // No answer is scripted, since a new name raises no question.
    SaveAs(u"Mix A");
    inputs_.SetState("<Source n=\"2\"/>");
    // Marks the place in the log, so the first save's own store call is not counted against the
    // refused one.
    const size_t from = DcsTest::CallLog().size();
    // Differs from the stored name only in case, which is enough to raise the question.
    SaveAs(u"mix a", IDNO);
    EXPECT_EQ(offered_, std::vector<std::u16string>{u"Mix A"});
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(194)});
    EXPECT_TRUE(ServerCallsSince(from, " m11 ").empty());
    EXPECT_EQ(StoredText(u"Mix A"), u"<Stdo><Source n=\"1\"/></Stdo>");
    SaveAs(u"Mix A", IDYES);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(194)});
    EXPECT_EQ(StoredText(u"Mix A"), u"<Stdo><Source n=\"2\"/></Stdo>");
    // Saying Yes replaces the data under the existing name and adds no second entry.
    EXPECT_EQ(StoredUserNames(), std::vector<std::u16string>{u"Mix A"});
}

TEST_F(StudioPresetsTest, OutsideTheStudioModeNothingIsStored)
{
    ToMode(KIVA_MODE_LEISURE);
    Host();
    inputs_.SetState("<Source/>");
    // The dialog still opens and takes the name; the refusal comes after OK, so an answer is
    // scripted for its box.
    SaveAs(u"Mix A", IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(461)});
    EXPECT_TRUE(StoredUserNames().empty());
}

TEST_F(StudioPresetsTest, FiftyEntriesDisableSaving)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    // Seven characters and the terminating zero make eight, hence the 16 bytes given to each save.
    const std::u16string text = u"<Stdo/>";
    // Fills up to one below the limit. With a limit of 50, i runs from 8 to 48, which is 41
    // presets beside the 8 factory ones, 49 in all. Saving is still enabled there, and one more
    // entry turns it off.
    for (UINT i = kFactoryCount; i < kPresetSaveLimit - 1; ++i)
        ASSERT_TRUE(store_.Save((u"Mix " + Utf8ToUtf16Lossy(std::to_string(i))).c_str(), 16, text.c_str()));
    Settle();
    EXPECT_TRUE(Enabled(kSavePreset));
    ASSERT_TRUE(store_.Save(u"Last", 16, text.c_str()));
    Settle();
    EXPECT_FALSE(Enabled(kSavePreset));
    // The reset item is no preset, so the full menu is one longer than the limit.
    EXPECT_EQ(PresetMenu().size(), 1 + kPresetSaveLimit);
}

TEST_F(StudioPresetsTest, DeletingSelectedPresetsGoesFromTheLastToTheFirst)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    const std::u16string text = u"<Stdo/>";
    // Gamma is stored before Delta on purpose: the dialog lists names in order, so place 2 is
    // Delta and place 3 is Gamma.
    for (const char16_t* name : {u"Alpha", u"Beta", u"Gamma", u"Delta"}) ASSERT_TRUE(store_.Save(name, 16, text.c_str()));
    Settle();
    // Answered No: nothing goes.
    DeleteThrough({0, 2}, IDNO);
    EXPECT_FALSE(okAtFirst_);
    EXPECT_EQ(offered_, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Delta", u"Gamma"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(192) + u"\nAlpha\nDelta\n"});
    EXPECT_EQ(StoredUserNames().size(), 4u);

    const size_t from = DcsTest::CallLog().size();
    DeleteThrough({0, 1, 3}, IDYES);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(192) + u"\nAlpha\nBeta\nGamma\n"});
    std::vector<std::string> deleted;
    // Keeps what follows the last space of the logged call, which is the name. This works only for
    // names without blanks; Mix A would come out as A.
    for (const std::string& call : ServerCallsSince(from, std::string(kPresetIid) + " m10 ")) deleted.push_back(call.substr(call.rfind(' ') + 1));
    // Going backwards leaves the places of the presets still to be deleted unchanged. If Alpha
    // went first, Beta would move to place 0 and place 1 would be Delta, which has to stay.
    EXPECT_EQ(deleted, (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(StoredUserNames(), std::vector<std::u16string>{u"Delta"});
    const std::vector<TrackedMenuItem> items = PresetMenu();
    ASSERT_EQ(items.size(), 2 + kFactoryCount);
    EXPECT_EQ(items.back().text, u"Delta");
}

// Keys the reset removes, and the inputs' values it keeps.
class StudioResetTest : public StudioPresetsTest {
protected:
    static std::u16string InstalledKey(const CLSID& clsid)
    {
        // The braced form of a GUID takes 38 characters and a terminating zero, so 64 is ample.
        WCHAR text[64] = {};
        StringFromGUID2(clsid, text, 64);
        return u"Software\\Tavrin Tech\\Component Installed\\" + std::u16string(text);
    }
    static bool KeyExists(const std::u16string& path)
    {
        HKEY key = nullptr;
        // Any failure to open counts as absent, not only a missing key.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    static void MakeKey(const std::u16string& path)
    {
        HKEY key = nullptr;
        // Creates the missing parent keys too, and simply opens a key that is already there.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The window hears the card again: a rate set elsewhere shows.
    void ExpectEventsHeard()
    {
        // Changed through the other client, so the label follows only if the window's
        // notifications are on again.
        ASSERT_TRUE(other_.SetCurrentItem(44100));
        Settle();
        ASSERT_NE(Control(kSampleRateLabel), nullptr);
        EXPECT_EQ(Control(kSampleRateLabel)->text, u"44.1 " + ResourceString(40));
    }

    // The order matters: the reset test expects the key at index 2, the inputs' one, to survive.
    const CLSID components_[5] = {CLSID_StudioModeConsole, CLSID_StudioEffectEditor, CLSID_StudioInputs,
                                  CLSID_StudioOutputs, CLSID_StudioAux};
};

TEST_F(StudioResetTest, AResetAsksTheServerRemovesTheComponentsSettingsAndRebindsThePanesOnce)
{
    ToMode(KIVA_MODE_STUDIO);
    Host();
    // The window's placement is a setting of the console's component.
    CComponentSettings console;
    console.clsid = CLSID_StudioModeConsole;
    ASSERT_EQ(console.SaveDword(u"WindowPos", 0x00140010), 0);
    // Makes sure that each key exists beforehand, so a missing key afterwards is the reset's
    // doing.
    for (const CLSID& clsid : components_) MakeKey(InstalledKey(clsid));
    CComponentSettings inputs;
    inputs.clsid = CLSID_StudioInputs;
    // Two values that the reset has to carry over, with Other beside them to show that the rest of
    // the inputs' settings goes.
    ASSERT_EQ(inputs.SaveDword(u"Normalise", 1), 0);
    ASSERT_EQ(inputs.SaveDword(u"NormaliseMsg", 7), 0);
    ASSERT_EQ(inputs.SaveDword(u"Other", 5), 0);
    inputs_.Calls();
    outputs_.Calls();
    const size_t from = DcsTest::CallLog().size();

    PresetMenu(kPresetResetItem);
    EXPECT_TRUE(BoxTexts().empty());
    // The exact list also proves that the server was asked once, and for one mode only.
    EXPECT_EQ(ServerCallsSince(from, "{782B6622-CB27-43DE-8E3D-134D0823603C} m8"),
              std::vector<std::string>{"{782B6622-CB27-43DE-8E3D-134D0823603C} m8 {20CB2D30-F0DB-498A-8F0D-D5887CB667B8}"});
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(KeyExists(InstalledKey(components_[i])), i == 2) << i;
    DWORD value = 0;
    EXPECT_EQ(inputs.ReadDword(u"Normalise", &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(inputs.ReadDword(u"NormaliseMsg", &value), 0);
    EXPECT_EQ(value, 7u);
    // The result of the next read is not checked, so the variable is zeroed first; otherwise the 7
    // read above could remain in it.
    value = 0;
    inputs.ReadDword(u"Other", &value);
    EXPECT_EQ(value, 0u);
    // A result other than 0 means the value could not be read, so the window's stored place is
    // gone with its component.
    EXPECT_NE(console.ReadDword(u"WindowPos", &value), 0);
    for (ProbePluginDriver* probe : {&inputs_, &outputs_}) {
        const std::vector<std::string> calls = probe->Calls();
        // Exactly one: the reset's own re-binding and the events it causes must not bind a pane
        // twice.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetDevice device"), 1);
    }
    KVAudioEndpoint chosen{};
    KVAudioEndpoint remembered{};
    ASSERT_EQ(KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 2, &chosen), KV_ROUTE_OK);
    ASSERT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, u"Desk Starter", &remembered), KV_ROUTE_OK);
    // After a reset the launcher's remembered recording endpoint is again the default capture one,
    // as after a claim.
    EXPECT_EQ(std::u16string(remembered.id), std::u16string(chosen.id));
    KVReleaseAudioDevice(&chosen);
    KVReleaseAudioDevice(&remembered);
    ExpectEventsHeard();
}

TEST_F(StudioResetTest, ARefusedResetSaysSoKeepsTheSettingsAndTurnsTheEventsBackOn)
{
    // The card resets only the mode it is in.
    ToMode(KIVA_MODE_LEISURE);
    Host();
    // The keys are made first, so that their survival can be seen.
    for (const CLSID& clsid : components_) MakeKey(InstalledKey(clsid));
    inputs_.Calls();
    PresetMenu(kPresetResetItem);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceString(481)});
    for (const CLSID& clsid : components_) EXPECT_TRUE(KeyExists(InstalledKey(clsid)));
    const std::vector<std::string> calls = inputs_.Calls();
    // A refused reset leaves the panes on the device they had.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetDevice device"), 0);
    // Notifications must come back on the failing path as well, or the window would stop following
    // the card after one refusal.
    ExpectEventsHeard();
}

} // namespace

// The console window: its size and place, its panes, its sample rate and its effect-slot rows.
#include <algorithm>
#include <cwctype>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box.h"
#include "studio/console/tests/studio_console_fixture.h"
#include "studio/shared/effect_types.h"

namespace {

using StudioWindowTest = StudioConsoleTest;

// Gives the outer rectangle in screen coordinates, so the size tests measure the frame as well as
// the client area.
RECT WindowRect(HWND window)
{
    // Starts zeroed, so a failing GetWindowRect yields an empty rectangle rather than stack
    // contents.
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// The last "SetRect" a probe logged, as left, top, right, bottom.
std::vector<int> LastRect(const std::vector<std::string>& calls)
{
    // Searches from the newest entry back, so earlier layouts are passed over. An entry counts
    // only when all four numbers parse; if none does, the empty result cannot equal a four-number
    // expectation and the comparing test fails.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        int l, t, r, b;
        if (sscanf(it->c_str(), "SetRect %d %d %d %d", &l, &t, &r, &b) == 4) return {l, t, r, b};
    }
    return {};
}

// Works on a copy and maps each UTF-16 unit on its own, so the length never changes.
std::u16string Upper(std::u16string text)
{
    for (auto& c : text) c = static_cast<char16_t>(std::towupper(c));
    return text;
}

TEST_F(StudioWindowTest, OpensCentredWithItsTitleAndThePanesInTheirPlaces)
{
    Host();
    const RECT rect = WindowRect(window_);
    EXPECT_EQ(rect.right - rect.left, 890);
    EXPECT_EQ(rect.bottom - rect.top, 727);
    // The full-screen metrics leave out the taskbar, so the window is centred in the usable area.
    // On a metric of 1920 the left edge is (1920 - 890) / 2 = 515.
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 890) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 727) / 2);
    WCHAR title[256] = {};
    GetWindowTextW(window_, title, 256);
    EXPECT_EQ(std::u16string(title), ResourceString(2));
    ASSERT_NE(Control(kTitleLabel), nullptr);
    // The label and the window title come from the same string; only the label is upper-cased.
    EXPECT_EQ(Control(kTitleLabel)->text, Upper(ResourceString(2)));

    // The panes' rectangles are in the window's client coordinates, handed over in their container's.
    const RECT inputs = Control(kInputsPlaceholder)->rect;
    // With the outputs plug-in registered the inputs pane takes its placeholder's rectangle
    // unchanged.
    EXPECT_EQ(LastRect(inputs_.Calls()), InContainer({inputs.left, inputs.top, inputs.right, inputs.bottom}));
    const RECT outputs = Control(kOutputsPlaceholder)->rect;
    // The outputs pane is anchored to the window's right edge, not to its placeholder's left.
    // Right is 888; a placeholder 300 wide would put the left edge at 888 - 300 - 2 = 586, so the
    // pane is two pixels wider than the placeholder.
    const int right = 890 - 2;
    EXPECT_EQ(LastRect(outputs_.Calls()),
              InContainer({right - (outputs.right - outputs.left) - 2, outputs.top, right, outputs.bottom}));
}

TEST_F(StudioWindowTest, AWindowMadeTallerComesBackToItsHeight)
{
    Host();
    const RECT before = WindowRect(window_);
    // Only the height differs from the opening size, so the correction seen afterwards is the
    // height's alone, and the left edge has to stay where it was.
    MoveWindow(window_, before.left, before.top, 890, 800, TRUE);
    Settle();
    const RECT after = WindowRect(window_);
    EXPECT_EQ(after.bottom - after.top, 727);
    EXPECT_EQ(after.left, before.left);
}

TEST_F(StudioWindowTest, ThePlacementIsKeptAcrossARestartAWindowTooNarrowWidened)
{
    Host();
    // The left edge is off the primary screen on purpose: -300 has to come back as it was, while
    // the width of 150 has to come back as 890.
    MoveWindow(window_, -300, 40, 150, 727, TRUE);
    Settle();
    driver_.Click(window_, kClose);
    Settle();
    EXPECT_EQ(HostSysCommands(), std::vector<UINT>({SC_CLOSE}));
    // The old object is given up before the pointer is overwritten, so the second window can take
    // its place only from what was stored, not from a living object.
    mode_->Release();
    ASSERT_EQ(KVCreateInstance(CLSID_StudioModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
              KVINTRFC_OK);
    Host();
    const RECT rect = WindowRect(window_);
    EXPECT_EQ(rect.left, -300);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 890);
    EXPECT_EQ(rect.bottom - rect.top, 727);
}

TEST_F(StudioWindowTest, TheSampleRateFollowsTheCard)
{
    Host();
    ASSERT_NE(Control(kSampleRateLabel), nullptr);
    EXPECT_EQ(Control(kSampleRateLabel)->text, u"48 " + ResourceString(40));
    EXPECT_TRUE(Visible(kSampleRateLabel));
    // A second client changes the rate, so the label can follow only by the window hearing about
    // it; nothing in the test touches the window itself.
    CStudioDevice other;
    KVMODECREATEW record = WideRecord();
    ASSERT_EQ(other.Open(&record), S_OK);
    ASSERT_TRUE(other.SetCurrentItem(44100));
    Settle();
    // The rate is shown in thousands with no needless decimals: 48000 reads as 48 and 44100 as
    // 44.1.
    EXPECT_EQ(Control(kSampleRateLabel)->text, u"44.1 " + ResourceString(40));
    other.Release();
}

class StudioInputsAloneTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the removals below are not undone by it. They also
        // have to precede Host(), which each test calls in its own body.
        StudioConsoleTest::SetUp();
        // Only the inputs plug-in stays registered.
        ASSERT_EQ(KVUnregisterServer(CLSID_StudioOutputs, u"CATEGORY_Studio", nullptr, nullptr), KVINTRFC_OK);
        ASSERT_EQ(KVUnregisterServer(CLSID_StudioAux, u"CATEGORY_Studio", nullptr, nullptr), KVINTRFC_OK);
    }
};

TEST_F(StudioInputsAloneTest, TheInputsPaneReachesFivePixelsShortOfTheRightEdge)
{
    Host();
    const RECT inputs = Control(kInputsPlaceholder)->rect;
    // Only the right edge departs from the placeholder: with no outputs pane beside it, the pane
    // runs on to 885.
    EXPECT_EQ(LastRect(inputs_.Calls()), InContainer({inputs.left, inputs.top, 890 - 5, inputs.bottom}));
}

// The effect-slot rows.
class StudioSlotRowsTest : public StudioConsoleTest {
protected:
    // Opens the second client after the base set-up and before any window exists; a test can
    // therefore still change the card before it calls Host().
    void SetUp() override
    {
        StudioConsoleTest::SetUp();
        KVMODECREATEW record = WideRecord();
        ASSERT_EQ(other_.Open(&record), S_OK);
    }
    void TearDown() override
    {
        // Released before the base tears down, the reverse of the order in SetUp().
        other_.Release();
        StudioConsoleTest::TearDown();
    }
    // The slot's effect named as the resource library names its type; string 16 for none.
    std::u16string OtherEffectName(size_t slot)
    {
        // String 16 is also the answer when the type code has no description, so this name alone
        // does not prove a slot empty.
        const EffectTypeDescription* type = FindEffectType(GetEffectTypeCode(other_.EffectSlots()[slot].Get()));
        return type ? ResourceString(type->DisplayString) : ResourceString(16);
    }
    // The type of the slot's effect as the other client sees it; GUID_NULL when the slot is empty.
    GUID OtherEffectType(size_t slot)
    {
        ComRef<IUnknown> effect;
        CallMethod(other_.EffectSlots()[slot].Get(), 11, 0u, effect.Out());
        if (!effect) return GUID_NULL;
        // The slot hands its effect out as the effect interface.
        EffectTypeInfo info{};
        // A failing GetTypeInfo gives GUID_NULL just as an empty slot does. A test that expects a
        // loaded effect must therefore compare against GUID_NULL first.
        return SUCCEEDED(static_cast<IKVEffect*>(effect.Get())->GetTypeInfo(&info)) ? info.Id : GUID_NULL;
    }
    // A client of the same card apart from the window's own. Tests read the card's state through
    // it and make changes the window has to notice.
    CStudioDevice other_;
};

TEST_F(StudioSlotRowsTest, OneRowPerSlotCaptionedWithItsEffect)
{
    Host();
    // The card may have more slots than the window has rows, so the smaller number bounds the
    // loop. With three slots and four rows, rows 0 to 2 are checked as live and row 3 as dead.
    const size_t slots = std::min<size_t>(other_.EffectSlots().size(), kSlotRows);
    // Without a slot the first loop would check nothing and the test would pass emptily.
    ASSERT_GT(slots, 0u);
    for (UINT s = 0; s < slots; ++s) {
        const std::u16string name = OtherEffectName(s);
        // A row carries its caption on a button or on a label; the visible one is read, since the
        // other's text is not what the user sees.
        const bool asButton = Visible(kSlotButtonFirst + s);
        EXPECT_EQ(Control(asButton ? kSlotButtonFirst + s : kSlotLabelFirst + s)->text, name) << s;
        // Edit button ids advance by two for each row, so row 3 has kEditButtonFirst + 6, while
        // slot buttons and labels advance by one.
        EXPECT_TRUE(Enabled(kEditButtonFirst + 2 * s)) << s;
    }
    for (UINT s = static_cast<UINT>(slots); s < kSlotRows; ++s) {
        EXPECT_FALSE(Enabled(kSlotButtonFirst + s)) << s;
        EXPECT_FALSE(Enabled(kEditButtonFirst + 2 * s)) << s;
    }
}

TEST_F(StudioSlotRowsTest, TwoSlotsShowTwoRows)
{
    // Set before Host(), so the window is built on the shortened list. other_ was opened before
    // this in SetUp(), and the rows below are therefore named by number rather than counted
    // through it.
    DcsTest::SetFeatureOrder({"Effect Slot 1", "Effect Slot 2"});
    Host();
    for (UINT s : {0u, 1u}) EXPECT_TRUE(Enabled(kEditButtonFirst + 2 * s)) << s;
    for (UINT s : {2u, 3u}) {
        EXPECT_FALSE(Enabled(kSlotButtonFirst + s)) << s;
        EXPECT_FALSE(Enabled(kEditButtonFirst + 2 * s)) << s;
    }
}

TEST_F(StudioSlotRowsTest, TheMenuListsNoEffectThenTheAcceptedTypesAndAChoiceLoadsIt)
{
    Host();
    ASSERT_TRUE(Visible(kSlotButtonFirst));
    // Empties the record of menus, so that the count of one below is this click's menu.
    TakeTrackedMenus();
    // The menu's outcome is scripted before the click, because tracking a menu does not return
    // until an item is picked or the menu is dismissed.
    driver_.DismissMenu();
    driver_.Click(window_, kSlotButtonFirst);
    Settle();
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    const auto& items = menus[0].items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].id, kSlotMenuFirst);
    EXPECT_EQ(items[0].text, ResourceString(16));
    // The accepted types follow in display order, each item with its place in the slot's list.
    std::vector<EffectTypeEntry> types;
    ASSERT_TRUE(other_.GetEffectTypes(&types, other_.EffectSlots()[0].Get(), 4));
    std::vector<std::u16string> shown;
    for (size_t i = 1; i < items.size(); ++i) {
        // An item's id is the first id, plus one, plus the type's index. With ten types, ids run
        // from kSlotMenuFirst + 1 for index 0 to kSlotMenuFirst + 10 for index 9.
        EXPECT_LT(items[i].id - kSlotMenuFirst - 1, types.size());
        // The ids must rise strictly but may leave gaps, so a type left out of the menu is allowed
        // and a repeated one is not.
        EXPECT_GT(items[i].id, items[i - 1].id);
        EXPECT_FALSE(items[i].text.empty());
        shown.push_back(items[i].text);
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Needs one real type after the no-effect entry; otherwise the last item would be the unload
    // itself.
    ASSERT_GE(items.size(), 2u);

    // The last accepted type is chosen: the slot's effect follows, and the caption.
    const TrackedMenuItem& pick = items.back();
    driver_.PickMenuItem(static_cast<UINT>(pick.id));
    driver_.Click(window_, kSlotButtonFirst);
    Settle();
    const GUID loaded = OtherEffectType(0);
    EXPECT_NE(loaded, GUID_NULL);
    // The card is checked through the other client and the caption through the window, so a
    // caption changed without a load, or a load without a new caption, fails.
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const EffectTypeEntry& t) { return t.Id == loaded; }));
    EXPECT_EQ(Control(kSlotButtonFirst)->text, pick.text);

    // No effect unloads.
    driver_.PickMenuItem(kSlotMenuFirst);
    driver_.Click(window_, kSlotButtonFirst);
    Settle();
    EXPECT_EQ(OtherEffectType(0), GUID_NULL);
    EXPECT_EQ(Control(kSlotButtonFirst)->text, ResourceString(16));
}

TEST_F(StudioSlotRowsTest, AnotherClientsLoadRefreshesTheRow)
{
    Host();
    ComRef<IKVFeatureObject> slot;
    ASSERT_EQ(other_.EffectSlots()[0]->QueryInterface(IID_IKVSource, reinterpret_cast<void**>(slot.Out())), S_OK);
    // Emptying the slot first gives the row a known starting caption, so the later load is a
    // change whatever the slot held before.
    ASSERT_EQ(slot->UnloadEffect(0), S_OK);
    Settle();
    EXPECT_EQ(Control(kSlotButtonFirst)->text, ResourceString(16));
    std::vector<EffectTypeEntry> types;
    ASSERT_TRUE(other_.GetEffectTypes(&types, other_.EffectSlots()[0].Get(), 4));
    ASSERT_FALSE(types.empty());
    ComRef<IUnknown> effect;
    ASSERT_EQ(slot->LoadEffect(0, types[0].Id, effect.Out()), S_OK);
    Settle();
    EXPECT_EQ(Control(kSlotButtonFirst)->text, OtherEffectName(0));
    // Guards the comparison above, which would also hold if the load had left both sides at the
    // no-effect string.
    EXPECT_NE(OtherEffectName(0), ResourceString(16));
}

// A row's object on its own: a slot event reaches the window only while notifications are on, and only
// for an effect loaded into an effect slot.
TEST_F(StudioSlotRowsTest, SlotEventsPostNothingWhileNotificationsAreOff)
{
    // No console is hosted here: the row object gets its own device and posts to the recorder's
    // window, so each slot message comes from this one object.
    CStudioDevice device;
    KVMODECREATEW record = WideRecord();
    ASSERT_EQ(device.Open(&record), S_OK);
    CEffectSlotMenu menu;
    CString name;
    // The row is attached to slot 1, and the same number is expected as the wParam of its
    // messages.
    ASSERT_EQ(menu.Attach(&device, 1, window_ = recorder_->Window(), &name), 1);
    // Throws away whatever attaching posted, so it cannot be counted as a slot event.
    Posted();
    ComRef<IKVFeatureObject> slot;
    ASSERT_EQ(other_.EffectSlots()[1]->QueryInterface(IID_IKVSource, reinterpret_cast<void**>(slot.Out())), S_OK);
    std::vector<EffectTypeEntry> types;
    ASSERT_TRUE(other_.GetEffectTypes(&types, other_.EffectSlots()[1].Get(), 4));
    ASSERT_FALSE(types.empty());
    // Drains the server's events before looking, so one still on its way is not taken for silence.
    // Other messages are filtered out.
    auto slotPosts = [&] {
        DcsTest::Drain();
        std::vector<WPARAM> posted;
        for (const MSG& msg : Posted())
            if (msg.message == WM_KVSD_SLOTCHANGED) posted.push_back(msg.wParam);
        return posted;
    };
    ComRef<IUnknown> effect;
    menu.SetNotify(FALSE);
    ASSERT_EQ(slot->UnloadEffect(0), S_OK);
    // The slot is left loaded, which gives the second half an effect to unload.
    ASSERT_EQ(slot->LoadEffect(0, types[0].Id, effect.Out()), S_OK);
    EXPECT_TRUE(slotPosts().empty());
    menu.SetNotify(TRUE);
    // The reference from the first load is dropped before that effect is unloaded and the holder
    // is filled again.
    effect.Reset();
    ASSERT_EQ(slot->UnloadEffect(0), S_OK);
    ASSERT_EQ(slot->LoadEffect(0, types[0].Id, effect.Out()), S_OK);
    const std::vector<WPARAM> posted = slotPosts();
    ASSERT_FALSE(posted.empty());
    // The number of messages is left open; it matters only that there is one and that each names
    // slot 1.
    for (WPARAM w : posted) EXPECT_EQ(w, 1u);
    // The row was given a pointer to device, so it is detached before that device is released.
    menu.Detach();
    device.Release();
    // The window was borrowed from the recorder and is no console window, so the fixture must not
    // find it at tear-down.
    window_ = nullptr;
}

TEST_F(StudioWindowTest, CloseWithNothingPendingClosesTheHost)
{
    Host();
    driver_.Click(window_, kClose);
    Settle();
    EXPECT_EQ(HostSysCommands(), std::vector<UINT>({SC_CLOSE}));
    // Closing reaches the host as a system command; the mode callback is not used for it.
    EXPECT_TRUE(hostCalls_.empty());
}

class StudioWithoutModePickerTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        // Has to be set before the base set-up runs, since the fixture prepares the registrations
        // there.
        withModePicker_ = false;
        StudioConsoleTest::SetUp();
    }
};

TEST_F(StudioWindowTest, TheModePickerButtonCallsTheHostWhenThePickerIsRegistered)
{
    Host();
    EXPECT_TRUE(Visible(kModePickerButton));
    driver_.Click(window_, kModePickerButton);
    EXPECT_EQ(hostCalls_, std::vector<UINT>({KVMODECB_OPENMODEPICKER}));
}

TEST_F(StudioWithoutModePickerTest, TheModePickerButtonIsHiddenWithoutThePicker)
{
    Host();
    EXPECT_FALSE(Visible(kModePickerButton));
    EXPECT_FALSE(Visible(kModePickerLabel));
}

} // namespace

namespace {

// The server's events arrive on its own threads while the window re-binds to the device on its thread.
TEST_F(StudioWindowTest, ServerEventsBurstingDuringARebindLeaveTheWindowBound)
{
    Host();
    // Drops the calls logged while hosting, so a SetDevice found at the end comes from a re-bind.
    inputs_.Calls();
    // Each round pumps only once instead of settling, so the next events can arrive while work
    // from the last round is still under way.
    for (int round = 0; round < 20; ++round) {
        DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_REBIND, 0);
        DcsTest::Inject(0, KIVASPI_EVENT_SAMPLE_RATE, KIVA_P1_ITEM, 0);
        DcsTest::Inject(0, KIVASPI_EVENT_BUSY, KIVA_P1_BUSY, 0);
        DcsTest::Inject(0, KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_EFFECT_LOADED, 22);
        DcsTest::Inject(0, KIVASPI_EVENT_BUSY, KIVA_P1_DONE, 0);
        driver_.Pump();
    }
    Settle();
    // The re-binds reached the panes, and the last bracket each pane saw closes.
    const std::vector<std::string> calls = inputs_.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetDevice device"), calls.end());
    // Overwritten by each match, so it ends as the newest bracket call. It stays empty if the pane
    // saw none, and the comparison then fails.
    std::string lastBracket;
    for (const std::string& call : calls)
        if (call.rfind("Command F0000001", 0) == 0) lastBracket = call;
    EXPECT_EQ(lastBracket, "Command F0000001 1 0");
    EXPECT_EQ(Control(kSampleRateLabel)->text, u"48 " + ResourceString(40));
    // An enabled edit button shows that the first row still has its slot after the last re-bind.
    EXPECT_TRUE(Enabled(kEditButtonFirst));
}

} // namespace

namespace {

using ProbeEditorCallsProc = void (*)(std::vector<std::string>*);
using ProbeEditorAnswerProc = void (*)(HRESULT);

class StudioEditorTest : public StudioSlotRowsTest {
protected:
    void SetUp() override
    {
        StudioSlotRowsTest::SetUp();
        // This load holds a reference of the test's own, so the module and the two function
        // pointers stay valid even when the console lets its editor go.
        editor_ = LoadLibraryW(LinuxPathToWindows(PROBE_EDITOR_PATH).c_str());
        ASSERT_NE(editor_, nullptr);
        calls_ = reinterpret_cast<ProbeEditorCallsProc>(GetProcAddress(editor_, "ProbeEditorCalls"));
        answer_ = reinterpret_cast<ProbeEditorAnswerProc>(GetProcAddress(editor_, "ProbeEditorAnswer"));
        ASSERT_TRUE(calls_ && answer_);
        // Empties the log, so calls from an earlier test do not show up in this one.
        EditorCalls();
    }
    void TearDown() override
    {
        // An editor still answering with a failure could hold up the tear-down, so the answer is
        // restored first. The pointer is tested because TearDown() also runs after a SetUp() that
        // stopped early.
        if (answer_) answer_(S_OK);
        StudioSlotRowsTest::TearDown();
        // Freed last: the base tear-down may still run code in the module.
        if (editor_) FreeLibrary(editor_);
    }
    std::vector<std::string> EditorCalls()
    {
        std::vector<std::string> calls;
        calls_(&calls);
        return calls;
    }
    DWORD SlotOrder(size_t slot)
    {
        ComRef<IKVFeatureObject> object;
        // EXPECT is used because ASSERT cannot leave a function that returns a value. After a
        // failed query the zeroed info gives order 0.
        EXPECT_EQ(other_.EffectSlots()[slot]->QueryInterface(IID_IKVSource, reinterpret_cast<void**>(object.Out())),
                  S_OK);
        FeatureInfo info{};
        if (object) object->GetInfo(&info);
        return info.Order;
    }

    HMODULE editor_ = nullptr;
    ProbeEditorCallsProc calls_ = nullptr;
    ProbeEditorAnswerProc answer_ = nullptr;
};

TEST_F(StudioEditorTest, TheEditButtonOpensTheEditorOnItsSlotOfTheSpeakers)
{
    Host();
    // Row 1 goes first so that row 0 finds an editor already open. The second pass therefore
    // expects Deleted ahead of SetEndpoint and Show: the old editor is gone before the new one is
    // bound.
    for (UINT s : {1u, 0u}) {
        driver_.Click(window_, kEditButtonFirst + 2 * s);
        Settle();
        const std::vector<std::string> calls = EditorCalls();
        // The editor is told the slot's order as the card reports it, not the row number, so the
        // expected line is built from SlotOrder().
        const std::string endpoint = Utf16ToUtf8Lossy(EndpointId(cardaudio::kSpeakers));
        // A second editor replaces the first.
        std::vector<std::string> expected{"SetEndpoint " + endpoint + " slot " + std::to_string(SlotOrder(s)),
                                          "Show 1"};
        if (s == 0) expected.insert(expected.begin(), "Deleted");
        EXPECT_EQ(calls, expected) << s;
    }
}

TEST_F(StudioEditorTest, AnEditorThatMayNotCloseKeepsTheConsole)
{
    Host();
    driver_.Click(window_, kEditButtonFirst);
    Settle();
    // Set only once the editor is open, so the refusal concerns the closing alone. Emptying the
    // log next ties the QueryState call to the query below.
    answer_(E_FAIL);
    EditorCalls();
    // The refusal has to come back as the return value, since that is how the caller learns that
    // the console stays.
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_CLOSE, nullptr, 0), E_FAIL);
    const std::vector<std::string> calls = EditorCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "QueryState 13"), calls.end());
    const std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResourceString(478));
    // Destroying the console takes its window even while the editor would keep it: no window stays
    // behind the object that went.
    EXPECT_EQ(mode_->Destroy(), S_OK);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(inputs_.LiveCount(), 0);
}

} // namespace

namespace {

TEST_F(StudioWindowTest, AClaimAsksForTheStudioScopeAndMakesTheDefaultCaptureTheLaunchersRecording)
{
    Host();
    DcsTest::CallLog();
    PostMessageW(window_, WM_KVSD_CLAIMENDPOINT, 0, 0);
    Settle();
    bool claimed = false;
    // A search from position 0 backwards matches only at the start of the line, so the interface
    // id elsewhere in a call does not count.
    for (const std::string& call : DcsTest::CallLog())
        if (call.rfind("{201F73FE-A5E1-4015-957B-5DC74C8D6EDB} m7", 0) == 0) claimed = true;
    EXPECT_TRUE(claimed);
    KVAudioEndpoint chosen{};
    KVAudioEndpoint remembered{};
    // The default endpoint is read from the system rather than assumed, and the ids are compared
    // before both records are released.
    ASSERT_EQ(KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 2, &chosen), KV_ROUTE_OK);
    ASSERT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, u"Desk Starter", &remembered), KV_ROUTE_OK);
    EXPECT_EQ(std::u16string(remembered.id), std::u16string(chosen.id));
    KVReleaseAudioDevice(&chosen);
    KVReleaseAudioDevice(&remembered);
}

} // namespace

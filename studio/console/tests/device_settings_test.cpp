// The console's device settings over the device-control server: the rate list, the toggle, the decoders,
// the digital input of the multi-function jack, the headphone switches and configuration; OK writes every
// group, Cancel none.
#include <algorithm>
#include <functional>

#include "console/framework/spk_config.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/standard_controls.h"
#include "studio/console/device_settings_dlg.h"
#include "studio/console/tests/studio_console_fixture.h"

namespace {

constexpr char kDolby[] = "{78075F27-6641-49B0-8F81-6B8747A06274}";
constexpr char kDts[] = "{678B4B3B-6E1F-4FCB-82A6-43F4158C1BD5}";
constexpr char kHeadphoneCtrl[] = "{632F5ECF-6CA5-46FA-BFFF-33AFA0CDDF5D}";
// The server logs a jack's calls under the jack's own IID.
constexpr char kJackControl[] = "{5C1A0D10-0D0D-4E5E-8001-444353000003}";

using Dlg = CDeviceSettingsDlg;

// Every test hosts the console, takes the length of the server's call log, runs the settings
// dialog through InDialog, and then checks what was written. Results come from the log or are read
// back through other_, a second device object on the same card, so a value the console merely
// remembers for itself would not pass.
class DeviceSettingsTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        StudioConsoleTest::SetUp();
        KVMODECREATEW record = WideRecord();
        // The second device is opened after the base SetUp, because that is where COM is
        // initialised and the server's class objects are registered.
        ASSERT_EQ(other_.Open(&record), S_OK);
    }
    void TearDown() override
    {
        // The device goes before the base TearDown, which resets and revokes the server and ends
        // COM; a reference held longer would outlive both.
        other_.Release();
        StudioConsoleTest::TearDown();
    }
    // Opens the dialog, looks at it and acts in it, then ends it with that button.
    void InDialog(std::function<void(HWND)> act, int button)
    {
        // Guards against a silent pass: the expectations live in the callback, so if it never ran
        // none of them would be checked. A failed ASSERT inside the lambda leaves just the lambda,
        // and seen then stays false and fails the test below.
        bool seen = false;
        // Queued before the click that opens the dialog, since this callback is also what closes
        // the dialog again.
        driver_.WhenIdle([this, act, button, &seen] {
            const HWND dialog = FindWindowW(nullptr, u"Settings");
            ASSERT_NE(dialog, nullptr);
            seen = true;
            act(dialog);
            driver_.CloseDialog(dialog, button);
        });
        ASSERT_TRUE(driver_.Click(window_, kDeviceSettings));
        // Drains the server and the posted messages, so that a caller can read the call log and
        // the console's labels as soon as InDialog returns.
        Settle();
        EXPECT_TRUE(seen);
    }
    static std::u16string Text(HWND dialog, int id)
    {
        // Holds 127 characters and the terminator; a longer text would be cut.
        WCHAR text[128] = {};
        GetWindowTextW(GetDlgItem(dialog, id), text, 128);
        return text;
    }
    static bool Checked(HWND dialog, int id) { return ButtonCheck(GetDlgItem(dialog, id)) == static_cast<LRESULT>(BST_CHECKED); }
    static bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
    static bool Usable(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    // SendMessageW returns after the control has handled the message, so the new check state can
    // be read on the next line.
    static void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), WM_LBUTTONUP, 0, 0); }
    // The server's calls since the mark whose text starts with the feature's IID and the method.
    std::vector<std::string> Calls(size_t from, const std::string& iid, const std::string& method)
    {
        // Callers pass the log's length from before the dialog as the start, which keeps the calls
        // made while the console started out of the result.
        std::vector<std::string> calls;
        const std::vector<std::string> log = DcsTest::CallLog();
        // The space after the method makes the match exact: "m4 " does not match an entry for
        // "m40". The IID and the space behind it are cut off, so "{iid} m4 1" comes back as "m4
        // 1".
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].rfind(iid + " " + method + " ", 0) == 0) calls.push_back(log[i].substr(iid.size() + 1));
        return calls;
    }

    CStudioDevice other_;
};

TEST_F(DeviceSettingsTest, TheRatesAreListedWithTheCurrentOneAndOkSetsTheChosenOne)
{
    Host();
    std::vector<std::u16string> rates;
    LRESULT selected = -1;
    InDialog(
        [&](HWND dialog) {
            const HWND box = GetDlgItem(dialog, Dlg::kRate);
            for (const ListItemView& item : ListItems(box)) rates.push_back(item.text);
            selected = SendMessageW(box, CB_GETCURSEL, 0, 0);
            // CB_SETCURSEL sends the parent no selection notification, so OK has to take the
            // choice from the box itself. The index counts from zero: 44.1, 48, 96.
            SendMessageW(box, CB_SETCURSEL, 2, 0);
        },
        IDOK);
    const std::u16string unit = ResourceString(40);
    EXPECT_EQ(rates, (std::vector<std::u16string>{u"44.1 " + unit, u"48 " + unit, u"96 " + unit, u"192 " + unit}));
    EXPECT_EQ(selected, 1);
    DWORD rate = 0;
    // The card is asked through the second device and the console's label is read after it, so the
    // write and the refresh of the main window are checked separately.
    ASSERT_TRUE(other_.GetCurrentItem(&rate));
    EXPECT_EQ(rate, 96000u);
    EXPECT_EQ(Control(kSampleRateLabel)->text, u"96 " + unit);
}

TEST_F(DeviceSettingsTest, BothDecodersShareTheRadiosAndOkWritesTheirStateToEach)
{
    Host();
    const size_t from = DcsTest::CallLog().size();
    std::u16string label;
    bool offAtFirst = true, toggleUsable = false;
    InDialog(
        [&](HWND dialog) {
            label = Text(dialog, Dlg::kDecoderLabel);
            offAtFirst = Checked(dialog, Dlg::kDecoderOff);
            toggleUsable = Usable(dialog, Dlg::kToggle);
            Click(dialog, Dlg::kDecoderOff);
            EXPECT_TRUE(Checked(dialog, Dlg::kDecoderOff));
            EXPECT_FALSE(Checked(dialog, Dlg::kDecoderOn));
        },
        IDOK);
    EXPECT_EQ(label, ResourceString(46));
    EXPECT_FALSE(offAtFirst);
    EXPECT_TRUE(toggleUsable);
    // Off is written as 1, and each decoder gets exactly one call for the one pair of radios.
    EXPECT_EQ(Calls(from, kDolby, "m4"), std::vector<std::string>{"m4 1"});
    EXPECT_EQ(Calls(from, kDts, "m4"), std::vector<std::string>{"m4 1"});
}

TEST_F(DeviceSettingsTest, OneDecoderKeepsTheRadiosWithoutTheirLabelAndNoneHidesThem)
{
    Host();
    // Makes the next call of method 3 on this interface fail, which the dialog takes as the
    // decoder being absent. It is set after Host, so that no call made during startup can use it
    // up.
    DcsTest::FailNext(IID_KIVADolby, 3, E_FAIL);
    size_t from = DcsTest::CallLog().size();
    InDialog(
        [&](HWND dialog) {
            EXPECT_NE(Text(dialog, Dlg::kDecoderLabel), ResourceString(46));
            EXPECT_TRUE(Shown(dialog, Dlg::kDecoderOff));
            EXPECT_TRUE(Usable(dialog, Dlg::kDecoderOn));
            Click(dialog, Dlg::kDecoderOff);
        },
        IDOK);
    // The decoder whose query failed gets no write on OK, while the other one still does.
    EXPECT_TRUE(Calls(from, kDolby, "m4").empty());
    EXPECT_EQ(Calls(from, kDts, "m4"), std::vector<std::string>{"m4 1"});

    // Both failures are set for the second dialog; the one set earlier was spent on the first.
    DcsTest::FailNext(IID_KIVADolby, 3, E_FAIL);
    DcsTest::FailNext(IID_KIVADTS, 3, E_FAIL);
    from = DcsTest::CallLog().size();
    InDialog(
        [&](HWND dialog) {
            for (int id : {Dlg::kDecoderLabel, Dlg::kDecoderOff, Dlg::kDecoderOn, Dlg::kDecoderFrame})
                EXPECT_FALSE(Shown(dialog, id)) << id;
        },
        IDOK);
    // With no decoder found, OK has nothing to write even though the dialog ends normally.
    EXPECT_TRUE(Calls(from, kDolby, "m4").empty());
    EXPECT_TRUE(Calls(from, kDts, "m4").empty());
}

TEST_F(DeviceSettingsTest, TheMultiFunctionJackIsTheDigitalInputAndOkSwitchesIt)
{
    Host();
    const size_t from = DcsTest::CallLog().size();
    InDialog(
        [&](HWND dialog) {
            for (int id : {Dlg::kDigitalLabel, Dlg::kDigitalFrame, Dlg::kDigitalOn, Dlg::kDigitalOff})
                EXPECT_TRUE(Shown(dialog, id)) << id;
            EXPECT_EQ(Text(dialog, Dlg::kDigitalLabel), ResourceString(220));
            EXPECT_EQ(Text(dialog, Dlg::kDigitalOff), ResourceString(212));
            EXPECT_EQ(Text(dialog, Dlg::kDigitalOn), ResourceString(213));
            EXPECT_TRUE(Checked(dialog, Dlg::kDigitalOff));
            Click(dialog, Dlg::kDigitalOn);
            EXPECT_FALSE(Checked(dialog, Dlg::kDigitalOff));
        },
        IDOK);
    // The input started as off, so the single call with 1 comes from the click on the On radio.
    EXPECT_EQ(Calls(from, kJackControl, "m5"), std::vector<std::string>{"m5 1"});
}

TEST_F(DeviceSettingsTest, TheHeadphoneSwitchesAndTheHeadphoneConfigurationAreWritten)
{
    // The speaker list is not offered elsewhere: the dialog offers the headphones.
    HKEY key = nullptr;
    // The value is written before Host, so that it is in place by the time the console and its
    // dialog are created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSpeakerSelectionKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExW(key, u"NoShow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    Host();
    const size_t from = DcsTest::CallLog().size();
    InDialog(
        [&](HWND dialog) {
            EXPECT_TRUE(Shown(dialog, Dlg::kHeadphones));
            EXPECT_FALSE(Checked(dialog, Dlg::kHeadphones));
            Click(dialog, Dlg::kHeadphoneSwitch1);
            Click(dialog, Dlg::kHeadphones);
        },
        IDOK);
    // OK writes both switches although one was clicked: the first number is the switch and the
    // second its state, so switch 1 is on and switch 2 is written as still off.
    EXPECT_EQ(Calls(from, kHeadphoneCtrl, "m6"), (std::vector<std::string>{"m6 1 1", "m6 2 0"}));
    // The configuration is read back by a new object on the second device, independently of the
    // dialog.
    CSpkConfig2 speakers;
    ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
    BOOL headphones = FALSE;
    ASSERT_EQ(speakers.GetCurrentConfigInfo(&headphones, nullptr), S_OK);
    EXPECT_TRUE(headphones);
}

TEST_F(DeviceSettingsTest, CancelWritesNothingAndTheConsoleMayNotGoWhileTheDialogIsOpen)
{
    Host();
    const size_t from = DcsTest::CallLog().size();
    // Starts as S_OK so that a question never asked would fail the check for E_FAIL.
    HRESULT question = S_OK;
    InDialog(
        [&](HWND dialog) {
            // Asked from inside the callback because the dialog is open just then; by the time
            // InDialog returns it has been closed.
            question = mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0);
            Click(dialog, Dlg::kDecoderOff);
            Click(dialog, Dlg::kDigitalOn);
            Click(dialog, Dlg::kHeadphoneSwitch1);
            SendMessageW(GetDlgItem(dialog, Dlg::kRate), CB_SETCURSEL, 0, 0);
        },
        IDCANCEL);
    EXPECT_EQ(question, E_FAIL);
    // Takes whatever message box the refused question recorded, so that none is left over for a
    // later reader of the records.
    TakeMessageBoxRecords();
    EXPECT_TRUE(Calls(from, kDolby, "m4").empty());
    EXPECT_TRUE(Calls(from, kDts, "m4").empty());
    EXPECT_TRUE(Calls(from, kHeadphoneCtrl, "m6").empty());
    EXPECT_TRUE(Calls(from, kJackControl, "m5").empty());
    // The dialog had 44.1 selected when it was cancelled, so 48000 shows that the selection alone
    // changes nothing on the card.
    DWORD rate = 0;
    ASSERT_TRUE(other_.GetCurrentItem(&rate));
    EXPECT_EQ(rate, 48000u);
}

} // namespace

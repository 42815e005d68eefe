// The picker's dialog on its own: texts, selection by buttons and dial, the card's own events, a lost
// card, the system menu, and what the program does with the choice when no launcher runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/framework/kiva_base.h"
#include "console/framework/testing/icon_picture.h"
#include "console/launcher/desk_starter_app.h"
#include "console/launcher/testing/card_mode.h"
#include "console/modepicker/mode_picker_app.h"
#include "console/modepicker/mode_picker_dlg.h"
#include "console/modepicker/tests/picker_fixture.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/creditbox/creditbox_api.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/guid.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

constexpr WCHAR kCaption[] = u"Mode Picker";

std::u16string Text(UiDriver& ui, HWND dialog, UINT id)
{
    SkinControlData* control = ui.Control(dialog, id);
    return control ? control->text : u"(none)";
}

bool Enabled(UiDriver& ui, HWND dialog, UINT id)
{
    if (SkinControlData* control = ui.Control(dialog, id)) return (control->state & ZON_STATE_ENABLED) != 0;
    if (SkinWindowData* window = ui.WindowControl(dialog, id)) return window->enabled;
    return false;
}

// Calls of the card's device-mode interface that set a mode.
size_t SetModeCalls()
{
    size_t count = 0;
    const std::string prefix = GuidToString(IID_IKVDeviceMode) + " m7 ";
    for (const std::string& call : DcsTest::CallLog())
        if (call.rfind(prefix, 0) == 0) ++count;
    return count;
}

std::u16string SpeakersId()
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &info);
    return info.Id;
}

}  // namespace

// The compact dialog as it opens: its texts from the resource library, the card's mode selected, the
// dial on it, the check box as "Console" was left, and the system menu's two items.
TEST_F(PickerTest, TheDialogOpensOnTheCardsModeWithItsTexts)
{
    SetCardMode(3);
    WritePickerValue(u"Console", 0);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    WCHAR title[64] = {};
    GetWindowTextW(dialog, title, 64);
    EXPECT_EQ(std::u16string(title), kCaption);
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_TITLE), u"MODE PICKER");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_HEADING), u"Choose the mode of the sound card");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_CONSOLE_LABEL), u"Show the console after the switch");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_NAME_LEISURE), u"Leisure");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_NAME_STUDIO), u"Studio");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_NAME_ARCADE), u"Arcade");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_VIEW), u"Switch View");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_SELECTED), u"Mode: Studio");
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_PICTURE), u"ModeStudio");
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_STUDIO));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_CONSOLE));
    EXPECT_EQ(ui_.WindowControl(dialog, IDC_PICKER_DIAL)->position, 1);
    const LONG style = GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX), WS_SYSMENU | WS_MINIMIZEBOX);
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(GetMenuState(menu, kPickerSelectDeviceItem, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(menu, kPickerAboutItem, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_TRUE(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);

    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// The dialog's class carries icon 103 of the resource library, large and 16 x 16.
TEST_F(PickerTest, TheDialogsClassCarriesTheResourceLibrarysIcon)
{
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    int width = 0;
    const auto large = IconPixels(reinterpret_cast<HICON>(GetClassLongPtrW(dialog, GCLP_HICON)), &width);
    EXPECT_FALSE(large.empty());
    EXPECT_EQ(large, IcoFilePixels(PIVOTRUN_ICON_PATH, 32));
    EXPECT_EQ(width, 32);
    const auto small = IconPixels(reinterpret_cast<HICON>(GetClassLongPtrW(dialog, GCLP_HICONSM)), &width);
    EXPECT_FALSE(small.empty());
    EXPECT_EQ(small, IcoFilePixels(PIVOTRUN_ICON_PATH, 16));
    EXPECT_EQ(width, 16);

    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// The dial selects the mode of its position; a position the mode table does not hold, or another
// control's turn, changes nothing.
TEST_F(PickerTest, TheDialSelectsByPositionAndIgnoresPositionsOutsideTheTable)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    const UINT knob = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");

    ASSERT_TRUE(ui_.TurnDial(dialog, IDC_PICKER_DIAL, 1));
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_STUDIO));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_LEISURE));
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_PICTURE), u"ModeStudio");

    for (LONG position : {3, -1, 1000}) {
        ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_POS, position, 0, 2};
        SendMessageW(dialog, knob, IDC_PICKER_DIAL, reinterpret_cast<LPARAM>(&request));
    }
    ThmDialRequest other{sizeof(ThmDialRequest), DIAL_MASK_POS, 2, 0, 2};
    SendMessageW(dialog, knob, IDC_PICKER_OK, reinterpret_cast<LPARAM>(&other));
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_STUDIO));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_ARCADE));

    // A mode button moves the dial along.
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_ARCADE));
    EXPECT_EQ(ui_.WindowControl(dialog, IDC_PICKER_DIAL)->position, 2);
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_STUDIO));
    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(CardMode(), 2u);  // cancelled: nothing set
}

// The card changing its mode while the dialog is open moves the selection to the new mode.
TEST_F(PickerTest, TheCardsOwnModeChangeMovesTheSelection)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    SetCardMode(4);
    picker->Settle();
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_ARCADE));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_LEISURE));
    EXPECT_EQ(Text(ui_, dialog, IDC_PICKER_SELECTED), u"Mode: Arcade");
    EXPECT_EQ(ui_.WindowControl(dialog, IDC_PICKER_DIAL)->position, 2);
    // Other parameters of the event move nothing.
    SendMessageW(dialog, WM_PICKER_MODECHANGED, 0xC0001100, 0);
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_ARCADE));
    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// The card going away disables the dialog and says so; only closing remains.
TEST_F(PickerTest, ALostCardDisablesTheDialog)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    TakeMessageBoxRecords();
    DcsTest::Inject(0, 2058, 0x80000001, 0);
    picker->Settle();

    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].text, u"The sound card was removed. Close the mode picker.");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
    for (UINT id : {IDC_PICKER_OK, IDC_PICKER_CONSOLE, IDC_PICKER_VIEW, IDC_PICKER_MENU, IDC_PICKER_DIAL, IDC_PICKER_LEISURE,
                    IDC_PICKER_STUDIO, IDC_PICKER_ARCADE, IDC_PICKER_CONSOLE_LABEL, IDC_PICKER_SELECTED})
        EXPECT_FALSE(Enabled(ui_, dialog, id)) << id;
    EXPECT_TRUE(Enabled(ui_, dialog, IDC_PICKER_CANCEL));
    EXPECT_FALSE(ui_.Click(dialog, IDC_PICKER_OK));
    bool released = false;
    picker->RunOnThread([&] { released = picker->AppAs<CModePickerApp>()->DeviceManager() == nullptr; });
    EXPECT_TRUE(released);

    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_CANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// An endpoint notice about the card's speakers counts as the card going away; others, and those the
// sink marks as ignorable, do not.
TEST_F(PickerTest, TheCardsSpeakersGoingAwayCountsAsALostCard)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    TakeMessageBoxRecords();
    auto* app = picker->AppAs<CModePickerApp>();
    app->OnEndpointNotify(u"{0.0.0.00000000}.{no-such-endpoint}", FALSE);
    app->OnEndpointNotify(SpeakersId().c_str(), TRUE);
    picker->Settle();
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    EXPECT_TRUE(Enabled(ui_, dialog, IDC_PICKER_OK));

    app->OnEndpointNotify(SpeakersId().c_str(), FALSE);
    picker->Settle();
    EXPECT_EQ(TakeMessageBoxRecords().size(), 1u);
    EXPECT_FALSE(Enabled(ui_, dialog, IDC_PICKER_OK));
    // Released: later notices find no id to compare with.
    app->OnEndpointNotify(SpeakersId().c_str(), FALSE);
    picker->Settle();
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// The menu button shows the system menu under itself; its close item closes the dialog, which ends the
// picker without touching the card.
TEST_F(PickerTest, TheMenuButtonsCloseItemClosesThePicker)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    ui_.PickMenuItem(SC_CLOSE);
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_MENU));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(CardMode(), 2u);
    EXPECT_EQ(ReadPickerValue(u"Console", 0xFFFF), 0xFFFFu);
}

// A double click on a mode button selects and confirms at once. The mode already current with the console
// wanted: the card is left alone and, with no launcher running, the launcher is started.
TEST_F(PickerTest, ConfirmingTheCurrentModeStartsTheLauncherAndLeavesTheCard)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    DcsTest::CallLog();
    ASSERT_TRUE(ui_.DoubleClick(dialog, IDC_PICKER_LEISURE));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(SetModeCalls(), 0u);
    EXPECT_EQ(CardMode(), 2u);
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, LinuxPathToWindows(STARTDESK_PATH, true));
}

// A mode whose console is not registered: the launcher is closed and not started again, and the card
// still takes the mode.
TEST_F(PickerTest, AModeWithoutAConsoleClosesTheLauncherForGood)
{
    SetCardMode(2);
    auto launcher = StartLauncher();
    WatchLauncher(*launcher);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_CONSOLE));
    ASSERT_TRUE(ui_.DoubleClick(dialog, IDC_PICKER_STUDIO));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(launcher->Join(), 0);
    bool closed = false;
    for (const LauncherMessage& m : LauncherMessages())
        if (m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) closed = m.cardMode == 2;
    EXPECT_TRUE(closed);
    EXPECT_EQ(CardMode(), 3u);
    EXPECT_TRUE(Launches().empty());
}

// A card that reports no mode is treated as one that cannot be opened: box 15, and No ends the picker.
TEST_F(PickerTest, ACardWithoutModesIsOfferedTheDeviceSelection)
{
    SetCardMode(2);
    CKIVADevice server;  // keeps the server's runtime, and the failure set on it, alive
    ASSERT_TRUE(server.Create());
    DcsTest::FailNext(IID_IKVDeviceMode, 6, E_FAIL);
    ui_.AnswerNextMessageBox(IDNO);
    auto picker = StartPicker();
    EXPECT_EQ(picker->Join(), 0);
    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes[0].text,
              u"The sound card chosen for the console cannot be opened or reports no mode. Do you want to choose another one?");
    EXPECT_EQ(PickerDialog(), nullptr);
}

// A second start brings the open dialog to the front; with "u" it closes the running picker.
TEST_F(PickerTest, ASecondStartBringsUpOrClosesTheRunningPicker)
{
    SetCardMode(2);
    auto first = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    SendMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(dialog));

    auto second = StartPicker();
    EXPECT_EQ(second->Join(), 0);
    EXPECT_FALSE(IsIconic(dialog));
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_FALSE(first->Ended());

    auto closer = StartPicker({u"/u"});
    EXPECT_EQ(closer->Join(), 0);
    EXPECT_EQ(first->Join(), 0);
    EXPECT_EQ(CardMode(), 2u);
}

// A device change to the same card (the selection's notice) keeps the dialog working on it.
TEST_F(PickerTest, ADeviceChangeToTheSameCardKeepsTheDialog)
{
    SetCardMode(3);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    TakeMessageBoxRecords();
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_LEISURE));
    SendMessageW(dialog, RegisterWindowMessageW(u"KVWINMSG_AudioDeviceChanged"), 0, 0);
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_STUDIO));  // the card's mode again
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_LEISURE));
    EXPECT_TRUE(Enabled(ui_, dialog, IDC_PICKER_OK));
    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

// The system menu's two items: the about box over the dialog, and the device selection, after which the
// dialog takes the (same) card again.
TEST_F(PickerTest, TheSystemMenuItemsShowTheAboutBoxAndTheDeviceSelection)
{
    SetCardMode(2);
    HMODULE creditboxModule = LoadLibraryW((UiDriver::EngineFolder() + u"Creditbox.dll").c_str());
    ASSERT_NE(creditboxModule, nullptr);
    auto creditboxEntry = reinterpret_cast<CreditboxTestInterfaceProc>(GetProcAddress(creditboxModule, "CreditboxTestInterface"));
    ASSERT_NE(creditboxEntry, nullptr);
    ICreditboxTest* creditbox = creditboxEntry();
    creditbox->TakeShown();
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    TakeMessageBoxRecords();

    SendMessageW(dialog, WM_SYSCOMMAND, kPickerAboutItem, 0);
    SendMessageW(dialog, WM_COMMAND, kPickerAboutItem, 0);
    const auto shown = creditbox->TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    for (const AboutBoxRequest& box : shown) {
        EXPECT_EQ(std::u16string(box.title), u"Desk Starter");
        EXPECT_EQ(box.owner, dialog);
        EXPECT_EQ(std::u16string(box.text), u"");
    }

    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_ARCADE));
    SendMessageW(dialog, WM_SYSCOMMAND, kPickerSelectDeviceItem, 0);
    picker->Settle();
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_LEISURE));  // the card taken again, at its own mode
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_ARCADE));

    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
    FreeLibrary(creditboxModule);
}

// The session ending gives the card up at once.
TEST_F(PickerTest, TheSessionEndingReleasesTheCard)
{
    SetCardMode(2);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    SendMessageW(dialog, WM_ENDSESSION, FALSE, 0);
    bool released = true;
    picker->RunOnThread([&] { released = picker->AppAs<CModePickerApp>()->DeviceManager() == nullptr; });
    EXPECT_FALSE(released);
    SendMessageW(dialog, WM_ENDSESSION, TRUE, 0);
    picker->RunOnThread([&] { released = picker->AppAs<CModePickerApp>()->DeviceManager() == nullptr; });
    EXPECT_TRUE(released);
    ASSERT_TRUE(ui_.CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(picker->Join(), 0);
}

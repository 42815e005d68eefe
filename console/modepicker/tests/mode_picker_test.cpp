// Pivotrun beside Startdesk: the picked mode reaches the card through the server, the launcher swaps
// consoles or closes, and the dialog's layouts, check box, dial and device events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/framework/mode_console.h"
#include "console/launcher/desk_starter_app.h"
#include "console/launcher/mode_console_mgr.h"
#include "console/launcher/testing/card_mode.h"
#include "console/modepicker/mode_picker_app.h"
#include "console/modepicker/mode_picker_dlg.h"
#include "console/modepicker/tests/picker_fixture.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/win32/path_map.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

LPARAM EventParameters(UINT parameter1, UINT parameter2)
{
    return static_cast<LPARAM>((static_cast<ULONGLONG>(parameter1) << 32) | parameter2);
}

CLSID HostedConsole(HostedProgram& launcher)
{
    CLSID clsid{};
    launcher.RunOnThread([&] { clsid = launcher.AppAs<CDeskStarterApp>()->Consoles().CurrentClsid(); });
    return clsid;
}

}  // namespace

// The launcher hosts Leisure in mode 2; the user turns the compact picker's dial to the third position and
// confirms. The card goes to mode 4 through the server, the launcher hears the change begin and end, asks
// Leisure, which agrees and goes, and hosts the Arcade console; the picker only brings the launcher up.
TEST_F(PickerTest, ThePickedModeSwitchesTheCardAndTheLauncherHostsItsConsole)
{
    SetCardMode(2);
    auto launcher = StartLauncher();
    ASSERT_FALSE(launcher->Ended());
    ASSERT_EQ(HostedConsole(*launcher), CLSID_LeisureModeConsole);
    HWND leisure = nullptr;
    launcher->RunOnThread([&] { launcher->AppAs<CDeskStarterApp>()->GetConsoleWindow(&leisure); });
    ASSERT_TRUE(IsWindow(leisure));
    WatchLauncher(*launcher);

    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ui_.Engine()->AppliedSection(dialog), u"Mode_Picker2");
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_LEISURE));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_ARCADE));
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_CONSOLE));

    ASSERT_TRUE(ui_.TurnDial(dialog, IDC_PICKER_DIAL, 2));
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_ARCADE));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_LEISURE));
    EXPECT_EQ(CardMode(), 2u);  // nothing changes before OK
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_OK));
    EXPECT_EQ(picker->Join(), 0);
    launcher->Settle();

    EXPECT_EQ(CardMode(), 4u);
    const auto messages = LauncherMessages();
    std::vector<std::pair<UINT, LPARAM>> events;
    bool agreed = false;
    for (const LauncherMessage& m : messages) {
        if (m.message == WM_DESK_DEVICEEVENT) events.emplace_back(static_cast<UINT>(m.wParam), m.lParam);
        if (m.message == WM_DESK_MODECHANGED) agreed = true;
        EXPECT_NE(m.message, static_cast<UINT>(WM_SYSCOMMAND));  // the launcher is not closed
    }
    EXPECT_THAT(events, ElementsAre(std::pair<UINT, LPARAM>{2057, EventParameters(0xC0001100, 0)},
                                    std::pair<UINT, LPARAM>{2057, EventParameters(0xC0001101, 1)}));
    EXPECT_TRUE(agreed);  // Leisure agreed to the change (command 12)
    EXPECT_FALSE(IsWindow(leisure));  // and went
    EXPECT_EQ(HostedConsole(*launcher), CLSID_ArcadeModeConsole);
    const auto calls = ProbeCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[0], StartsWith("CreateW "));
    EXPECT_EQ(calls[1], "SetCallback");
    EXPECT_EQ(calls[2], "Command 0 0");
    EXPECT_EQ(calls[3], "Show host");
    EXPECT_TRUE(Launches().empty());  // the running launcher was brought up, not started again
    EXPECT_EQ(ReadPickerValue(u"Console", 0xFFFF), 1u);
    EXPECT_EQ(ReadPickerValue(u"View", 0xFFFF), 0u);

    launcher->Quit();
    EXPECT_EQ(launcher->Join(), 0);
}

// Clicking the label clears the console flag: the launcher is closed before the card's mode is set, and
// nothing is started afterwards.
TEST_F(PickerTest, WithoutTheConsoleTheLauncherIsClosedBeforeTheModeIsSet)
{
    SetCardMode(2);
    auto launcher = StartLauncher();
    WatchLauncher(*launcher);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);

    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_CONSOLE_LABEL));
    EXPECT_FALSE(Checked(dialog, IDC_PICKER_CONSOLE));
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_ARCADE));
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_OK));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(launcher->Join(), 0);  // the close ended the launcher

    const auto messages = LauncherMessages();
    ASSERT_FALSE(messages.empty());
    bool closed = false;
    for (const LauncherMessage& m : messages) {
        if (m.message != WM_SYSCOMMAND) continue;
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(SC_CLOSE));
        EXPECT_EQ(m.cardMode, 2u);  // the card was still in its old mode
        closed = true;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(CardMode(), 4u);
    EXPECT_TRUE(Launches().empty());
    EXPECT_EQ(ReadPickerValue(u"Console", 0xFFFF), 0u);
}

// The layout button closes the compact dialog and opens the large one: the check box keeps its state, the
// selection starts again from the card's mode, and the layout is remembered.
TEST_F(PickerTest, TheLayoutButtonReopensTheDialogInTheOtherLayout)
{
    SetCardMode(3);
    auto picker = StartPicker();
    const HWND compact = PickerDialog();
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(ui_.Engine()->AppliedSection(compact), u"Mode_Picker2");
    ASSERT_NE(ui_.WindowControl(compact, IDC_PICKER_DIAL), nullptr);
    EXPECT_EQ(ui_.WindowControl(compact, IDC_PICKER_DIAL)->position, 1);
    EXPECT_EQ(ui_.WindowControl(compact, IDC_PICKER_DIAL)->maximum, 2);
    ASSERT_TRUE(ui_.Click(compact, IDC_PICKER_CONSOLE));  // the check box flips
    ASSERT_TRUE(ui_.Click(compact, IDC_PICKER_LEISURE));

    ASSERT_TRUE(ui_.Click(compact, IDC_PICKER_VIEW));
    const HWND large = NextDialog(*picker, compact);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(ui_.Engine()->AppliedSection(large), u"Mode_Picker");
    EXPECT_EQ(ui_.WindowControl(large, IDC_PICKER_DIAL), nullptr);
    EXPECT_EQ(ReadPickerValue(u"View", 0xFFFF), 1u);
    EXPECT_FALSE(Checked(large, IDC_PICKER_CONSOLE));
    EXPECT_TRUE(Checked(large, IDC_PICKER_STUDIO));
    EXPECT_FALSE(Checked(large, IDC_PICKER_LEISURE));

    ASSERT_TRUE(ui_.Click(large, IDC_PICKER_CANCEL));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(CardMode(), 3u);
    EXPECT_EQ(ReadPickerValue(u"View", 0xFFFF), 1u);
    EXPECT_EQ(ReadPickerValue(u"Console", 0xFFFF), 0xFFFFu);  // only OK writes it
}

// The console's request to open the picker (callback 1) brings the open picker up instead of starting
// another.
TEST_F(PickerTest, TheConsolesRequestBringsUpTheOpenPicker)
{
    SetCardMode(4);
    auto launcher = StartLauncher();
    ASSERT_EQ(HostedConsole(*launcher), CLSID_ArcadeModeConsole);
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_ARCADE));
    SendMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(dialog));

    EXPECT_EQ(ProbeNotifyHost(KVMODECB_OPENMODEPICKER), S_OK);
    launcher->Settle();
    EXPECT_FALSE(IsIconic(dialog));
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_TRUE(Launches().empty());

    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_CANCEL));
    EXPECT_EQ(picker->Join(), 0);
    launcher->Quit();
    launcher->Join();
}

// Without the launcher, the console's own request starts the picker's program from its registered path.
TEST_F(PickerTest, WithoutAPickerTheLauncherStartsIt)
{
    SetCardMode(4);
    auto launcher = StartLauncher();
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_OPENMODEPICKER), S_OK);
    launcher->Settle();
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, LinuxPathToWindows(PIVOTRUN_PATH, true));
    launcher->Quit();
    launcher->Join();
}

// The Leisure console's mode button asks the launcher for the picker, which is started from its
// registered path; the picker started so opens compact, and its layout button reopens it large.
TEST_F(PickerTest, TheLeisureModeButtonOpensThePickerWhoseLayoutButtonReopensItLarge)
{
    SetCardMode(2);
    auto launcher = StartLauncher();
    ASSERT_EQ(HostedConsole(*launcher), CLSID_LeisureModeConsole);
    HWND console = nullptr;
    launcher->RunOnThread([&] { launcher->AppAs<CDeskStarterApp>()->GetConsoleWindow(&console); });
    ASSERT_NE(console, nullptr);

    ASSERT_TRUE(ui_.Click(console, 20004));
    launcher->Settle();
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, LinuxPathToWindows(PIVOTRUN_PATH, true));
    EXPECT_TRUE(launches[0].arguments.empty());

    auto picker = StartPicker();  // what the launch starts
    const HWND compact = PickerDialog();
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(ui_.Engine()->AppliedSection(compact), u"Mode_Picker2");
    EXPECT_TRUE(Checked(compact, IDC_PICKER_LEISURE));
    ASSERT_TRUE(ui_.Click(compact, IDC_PICKER_VIEW));
    const HWND large = NextDialog(*picker, compact);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(ui_.Engine()->AppliedSection(large), u"Mode_Picker");
    EXPECT_TRUE(Checked(large, IDC_PICKER_LEISURE));

    // The button again, with the picker open: it is brought up, nothing more is started.
    ASSERT_TRUE(ui_.Click(console, 20004));
    launcher->Settle();
    EXPECT_EQ(Launches().size(), 1u);
    EXPECT_EQ(GetForegroundWindow(), large);

    ASSERT_TRUE(ui_.Click(large, IDC_PICKER_CANCEL));
    EXPECT_EQ(picker->Join(), 0);
    EXPECT_EQ(CardMode(), 2u);
    EXPECT_EQ(HostedConsole(*launcher), CLSID_LeisureModeConsole);
    launcher->Quit();
    EXPECT_EQ(launcher->Join(), 0);
}

// The other way round, with the recording console hosted: the launcher tells the console the change
// begins (15 with 0), asks it to go (12), and on its yes hosts Leisure for the picked mode.
TEST_F(PickerTest, TheHostedConsoleIsToldAndAskedBeforeTheNewModesConsoleShows)
{
    SetCardMode(4);
    auto launcher = StartLauncher();
    ASSERT_EQ(HostedConsole(*launcher), CLSID_ArcadeModeConsole);
    ProbeCalls();
    auto picker = StartPicker();
    const HWND dialog = PickerDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ui_.TurnDial(dialog, IDC_PICKER_DIAL, 0));
    EXPECT_TRUE(Checked(dialog, IDC_PICKER_LEISURE));
    ASSERT_TRUE(ui_.Click(dialog, IDC_PICKER_OK));
    EXPECT_EQ(picker->Join(), 0);
    launcher->Settle();

    EXPECT_EQ(CardMode(), 2u);
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 12 0", "Deactivate", "Destroy"));
    EXPECT_EQ(HostedConsole(*launcher), CLSID_LeisureModeConsole);
    HWND leisure = nullptr;
    launcher->RunOnThread([&] { launcher->AppAs<CDeskStarterApp>()->GetConsoleWindow(&leisure); });
    EXPECT_TRUE(IsWindowVisible(leisure));
    EXPECT_TRUE(Launches().empty());
    launcher->Quit();
    EXPECT_EQ(launcher->Join(), 0);
}

// Startdesk hosting the consoles: start, one instance, the console's callbacks, mode changes, and the
// power, session and device events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/framework/mode_console.h"
#include "console/framework/testing/icon_picture.h"
#include "console/framework/testing/run_program.h"
#include "console/launcher/desk_starter_wnd.h"
#include "console/launcher/tests/launcher_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/guid.h"
#include "platform/base/wide_string.h"

using ::testing::ElementsAre;

namespace {

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Lossy(text); }

std::string CreateRecord()
{
    return "CreateW " + Utf8(kSimCardName) + " id=" + Utf8(LauncherTest::SpeakersId()) + " cch=" +
           std::to_string(LauncherTest::SpeakersId().size()) + " size=" + std::to_string(sizeof(KVMODECREATEW));
}

}  // namespace

// With the card in mode 2 the launcher creates the Leisure console by category and CLSID through Linkbase,
// hands it its record, registers its callback and shows it under its hidden window.
TEST_F(LauncherTest, ModeTwoStartsTheLeisureConsole)
{
    ASSERT_TRUE(Start(app_));
    CDeskStarterWnd* window = app_->MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(kDeskWindowClass, nullptr), window->GetSafeHwnd());
    EXPECT_FALSE(window->IsWindowVisible());
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_LeisureModeConsole);
    // The Mode2 category comes before the older one.
    ASSERT_EQ(app_->Consoles().Components().size(), 2u);
    EXPECT_EQ(app_->Consoles().Components()[0], CLSID_LeisureModeConsole);
    EXPECT_EQ(app_->Consoles().Components()[1], CLSID_StudioModeConsole);
    UINT mode = 0;
    EXPECT_TRUE(app_->GetConsoleMode(&mode));
    EXPECT_EQ(mode, 2u);
    const HWND console = ConsoleWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(IsWindowVisible(console));
    EXPECT_EQ(std::u16string(app_->LastConsoleName()), u"Leisure Mode Console");
    EXPECT_TRUE(Transitions().empty());  // the first console plays no transition
    EXPECT_TRUE(ProbeCalls().empty());

    // The Leisure console answers the host: the user's close reaches the launcher, which ends.
    SendMessageW(console, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Pump());
}

// The launcher's window class: the large icon 103 of the resource library, which holds it, and the small
// one of the program.
TEST_F(LauncherTest, TheWindowClassCarriesIcon103)
{
    ASSERT_TRUE(Start(app_));
    const HWND window = app_->MainWindow()->GetSafeHwnd();
    int width = 0;
    const auto large = IconPixels(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)), &width);
    EXPECT_EQ(large, IcoFilePixels(STARTDESK_ICON_PATH, 32));
    EXPECT_EQ(width, 32);
    EXPECT_FALSE(large.empty());
    const auto small = IconPixels(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM)), &width);
    EXPECT_EQ(small, IcoFilePixels(STARTDESK_ICON_PATH, 16));
    EXPECT_EQ(width, 16);
    EXPECT_FALSE(small.empty());
}

// The console's record and callback, and its callbacks 1, 4 and 5 as the launcher's messages.
TEST_F(LauncherTest, TheConsolesCallbacksBecomeTheLaunchersMessages)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    EXPECT_THAT(ProbeCalls(), ElementsAre(CreateRecord(), "SetCallback", "Command 0 0", "Show host"));

    // 1: the mode picker is brought up, here started (no picker window exists).
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_OPENMODEPICKER), S_OK);
    EXPECT_FALSE(Pump());
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, u"Z:\\usr\\bin\\true.exe");
    // 4: the device is still in the console's mode, so nothing changes.
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_MODECHANGE_READY), S_OK);
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(ProbeCalls().empty());
    // 2 posts nothing.
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_CODE2), S_OK);
    EXPECT_FALSE(Pump());
    // 5: the launcher closes.
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_CLOSE_READY), S_OK);
    EXPECT_TRUE(Pump());
}

// A mode change notified by the server: the console is asked, torn down, and the new mode's console is
// hosted, with the window transition between the two.
TEST_F(LauncherTest, ADeviceModeChangeReplacesTheConsole)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    const HWND outgoing = ConsoleWindow();
    ProbeCalls();
    Transitions();

    SetCardMode(2);
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 12 0", "Deactivate", "Destroy"));
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_LeisureModeConsole);
    const HWND incoming = ConsoleWindow();
    ASSERT_NE(incoming, nullptr);
    EXPECT_TRUE(IsWindowVisible(incoming));
    const auto transitions = Transitions();
    ASSERT_EQ(transitions.size(), 5u);
    EXPECT_EQ(transitions[0].op, WIPE_CREATE);
    EXPECT_EQ(transitions[1].op, WIPE_LOAD);
    EXPECT_EQ(transitions[1].text, u"DeskStarter.bff");
    EXPECT_EQ(transitions[2].op, WIPE_OUTGOING);
    EXPECT_EQ(transitions[2].window, outgoing);
    EXPECT_EQ(transitions[2].text, u"Studio Mode");
    EXPECT_EQ(transitions[3].op, WIPE_INCOMING);
    EXPECT_EQ(transitions[3].window, incoming);
    EXPECT_EQ(transitions[3].text, u"Leisure Mode Console");
    EXPECT_EQ(transitions[4].op, WIPE_RUN);
    EXPECT_EQ(transitions[4].argument, 1);
    EXPECT_EQ(std::u16string(app_->LastConsoleName()), u"Leisure Mode Console");
}

// A console that refuses the change keeps running; its later close (callback 4) or the user's close carries
// the change out once.
TEST_F(LauncherTest, ARefusedModeChangeWaitsForTheConsole)
{
    SetCardMode(2);
    ASSERT_TRUE(Start(app_));
    SetCardMode(3);
    EXPECT_FALSE(Pump());
    ASSERT_EQ(app_->Consoles().CurrentClsid(), CLSID_StudioModeConsole);
    ProbeCalls();

    ProbeRefuses(TRUE);
    SetCardMode(2);
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 12 0"));
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_StudioModeConsole);
    EXPECT_EQ(app_->MainWindow()->PendingRequest(), KVMODECMD_QUERY_MODECHANGE);

    // The close request becomes the mode change, once.
    app_->MainWindow()->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(Pump());
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_LeisureModeConsole);
    EXPECT_EQ(app_->MainWindow()->PendingRequest(), CDeskStarterWnd::kNothingPending);
    app_->MainWindow()->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(Pump());
}

// The end of a mode change in the running console's own mode resumes the console suspended at its start.
TEST_F(LauncherTest, AChangeEndingInTheSameModeResumesTheConsole)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    DcsTest::Inject(0, 2057, 0xC0001100, 0);
    DcsTest::Inject(0, 2057, 0xC0001101, 1);
    DcsTest::Inject(0, 2057, 0xC0001101, 0);
    DcsTest::Inject(0, 2057, 0xC0001103, 0);  // not the launcher's
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 15 2", "Command 15 2"));
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_StudioModeConsole);
}

// A mode without a console: the mode picker is offered; Yes starts it, and the launcher closes.
TEST_F(LauncherTest, AModeWithoutAConsoleOffersTheModePicker)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    ScriptMessageBoxAnswer(IDYES);
    SetCardMode(4);
    EXPECT_TRUE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 12 0", "Deactivate", "Destroy"));
    EXPECT_FALSE(app_->Consoles().HasConsole());
    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes[0].caption, u"Audio Console");
    EXPECT_EQ(boxes[0].text, u"No console can be shown for the sound card's current mode. Do you want to choose another mode?");
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, u"Z:\\usr\\bin\\true.exe");
}

// Starting with the card in a mode without a console: box 13, and No ends the program with nothing started.
TEST_F(LauncherTest, StartingInAModeWithoutAConsoleAndAnsweringNo)
{
    SetCardMode(4);
    ScriptMessageBoxAnswer(IDNO);
    EXPECT_FALSE(Start(app_));
    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_TRUE(Launches().empty());
    EXPECT_TRUE(ProbeCalls().empty());
    EXPECT_EQ(FindWindowW(kDeskWindowClass, nullptr), nullptr);
    app_.reset();
}

// Power, session and end-session events reach the console as host commands.
TEST_F(LauncherTest, PowerSessionAndEndSessionEventsReachTheConsole)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    CDeskStarterWnd* window = app_->MainWindow();
    for (WPARAM event : {4, 5, 7, 8, 9}) window->SendMessage(WM_POWERBROADCAST, event, 0);
    for (WPARAM reason : {1, 2, 3, 4}) window->SendMessage(WM_WTSSESSION_CHANGE, reason, 0);
    EXPECT_EQ(window->SendMessage(WM_QUERYENDSESSION, 0, 0), TRUE);
    window->SendMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 10 0", "Command 10 0", "Command 16 0", "Command 16 0", "Command 11 0",
                                          "Command 11 0"));
    window->SendMessage(WM_ENDSESSION, TRUE, 0);
    EXPECT_THAT(ProbeCalls(), ElementsAre("Deactivate", "Command 9 0"));
    EXPECT_EQ(app_->DeviceManager(), nullptr);  // the device was given up before the console was told
}

// The device going away: the console is asked, and when it agrees it is deactivated, the device released
// and the user told; a console that refuses is told again by its own callback later.
TEST_F(LauncherTest, TheCardGoingAwayDeactivatesTheConsole)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    ProbeRefuses(TRUE);
    DcsTest::Inject(0, 2058, 0x80000001, 0);
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 13 0"));
    EXPECT_NE(app_->DeviceManager(), nullptr);
    ProbeRefuses(FALSE);
    DcsTest::Inject(0, 2058, 0x80000001, 0);
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 13 0", "Deactivate"));
    EXPECT_EQ(app_->DeviceManager(), nullptr);
    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, app_->MainWindow()->GetSafeHwnd());
    EXPECT_EQ(boxes[0].text, u"The sound card was removed. The console stops working with it.");
}

// An endpoint of the open device that goes away reopens the device, which then reports its events again.
TEST_F(LauncherTest, AReopenedDeviceStillReportsItsEvents)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    app_->OnEndpointNotify(u"{0.0.0.00000000}.{no-such-endpoint}", FALSE);
    app_->OnEndpointNotify(SpeakersId().c_str(), TRUE);  // ignored by the sink's rule
    EXPECT_FALSE(Pump());
    app_->OnEndpointNotify(SpeakersId().c_str(), FALSE);
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(ProbeCalls().empty());  // reopened: the console is not asked
    ASSERT_NE(app_->DeviceManager(), nullptr);
    EXPECT_TRUE(app_->DeviceManager()->IsOpen());
    DcsTest::Inject(0, 2057, 0xC0001100, 0);
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0"));
}

// The console's device button (callback 3): the device's mode is reset and the claim for it released.
TEST_F(LauncherTest, TheConsolesDeviceButtonResetsTheModeAndReleasesTheClaim)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    DcsTest::CallLog();
    EXPECT_EQ(ProbeNotifyHost(KVMODECB_DEVICEBUTTON), S_OK);
    Pump();
    std::vector<std::string> calls;
    for (const std::string& call : DcsTest::CallLog())
        if (call.find(" m8 ") != std::string::npos || call.find(" m7 ") != std::string::npos) calls.push_back(call);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], GuidToString(IID_IKVDeviceMode) + " m8 " + GuidToString(KIVA_MODE_STUDIO));
    EXPECT_EQ(calls[1], GuidToString(IID_IKVClaim) + " m7 0 1");
    // The reset raised the change of the same mode: the console was suspended and resumed, not replaced.
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 15 0", "Command 15 2"));
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
}

// Choosing a device from the system menu, or an outside program's notice of a device change, keeps a
// console that still works on the same device.
TEST_F(LauncherTest, ADeviceChangeToTheSameDeviceKeepsTheConsole)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_));
    ProbeCalls();
    CDeskStarterWnd* window = app_->MainWindow();
    window->SendMessage(WM_SYSCOMMAND, CDeskStarterWnd::kSelectDeviceItem, 0);
    EXPECT_FALSE(Pump());
    window->SendMessage(window->AudioDeviceChangedMessage(), 0, 0);
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(ProbeCalls().empty());
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    EXPECT_NE(app_->DeviceManager(), nullptr);
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_StudioModeConsole);
}

namespace {

// The launcher with the Arcade console installed too.
class LauncherArcadeTest : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", ARCADE_COMPONENT_PATH}), 0);
    }
};

}  // namespace

// With the card in the Arcade mode (4) the launcher hosts the Arcade console; a change to mode 2 puts the
// Leisure console in its place, the change back brings the Arcade console again, and its close ends the launcher.
TEST_F(LauncherArcadeTest, ModeFourStartsTheArcadeConsole)
{
    SetCardMode(4);
    ASSERT_TRUE(Start(app_));
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_ArcadeModeConsole);
    UINT mode = 0;
    EXPECT_TRUE(app_->GetConsoleMode(&mode));
    EXPECT_EQ(mode, 4u);
    HWND console = ConsoleWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(IsWindowVisible(console));
    WCHAR title[64] = {};
    GetWindowTextW(console, title, 64);
    EXPECT_EQ(std::u16string(title), u"Arcade Mode Console");
    EXPECT_EQ(std::u16string(app_->LastConsoleName()), u"Arcade Mode Console");

    SetCardMode(2);
    EXPECT_FALSE(Pump());
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_LeisureModeConsole);
    EXPECT_FALSE(IsWindow(console));
    SetCardMode(4);
    EXPECT_FALSE(Pump());
    EXPECT_EQ(app_->Consoles().CurrentClsid(), CLSID_ArcadeModeConsole);
    console = ConsoleWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(IsWindowVisible(console));
    EXPECT_TRUE(TakeMessageBoxRecords().empty());

    SendMessageW(console, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Pump());
}

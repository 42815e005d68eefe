// The Leisure console's main window as a host sees it: created through Linkbase, acted on through the
// skin engine's controls, paced by the virtual clock. Most tests run the console built with the tests'
// screens, which record what the window asks of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console/framework/device_utilities.h"
#include "console/framework/mode_console.h"
#include "console/framework/reg_api.h"
#include "console/leisure/tests/speakers_endpoint.h"
#include "console/framework/testing/heard_card.h"
#include "console/framework/testing/icon_picture.h"
#include "console/framework/testing/run_program.h"
#include "console/framework/testing/speaker_config.h"
#include "console/leisure/tests/fixture/replacement_screens.h"
#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "outside/creditbox/testing/creditbox_test_module.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinstore/skinstore_api.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resources.h"
#include "platform/winmm/mmsystem.h"

namespace {

using namespace std::chrono_literals;

// A post carries the wanted screen in wParam and the asking screen in lParam. Two requester values
// are special in the tests below: 0 keeps a screen that is already showing, and 65535 has it
// replaced by a new one of the same id.
constexpr UINT WM_CONSOLE_GOTOSCREEN = WM_APP + 501;
// The dials are looked up with WindowControl, whose data has an enabled field of its own. The ids
// in kMainControls are looked up with Control and carry the same fact as a bit of state, so the
// two lists need separate loops.
constexpr UINT kMainDials[] = {20008, 20011, 20013};
constexpr UINT kMainControls[] = {20002, 20004, 20006, 20010, 20015, 8854, 57670, 3713,
                                  3714,  20003, 20009, 20005, 20012, 20014, 20007};

// Global because RecordCallback is a plain function registered with a null context. It outlives
// each test, so SetUp empties it, and a test that acts several times clears it between the rounds.
std::vector<UINT> g_callbacks;

// Keeps the code alone and drops the two parameters and the context. Returning S_OK tells the
// console that its request was accepted.
HRESULT RecordCallback(UINT code, WPARAM, LPARAM, void*)
{
    g_callbacks.push_back(code);
    return S_OK;
}

// The card's speaker configuration as another program sets it: the server's raw id of the configuration
// with that console number.
bool SetSpeakerConfig(int number)
{
    // Returns false when the server cannot be created, lists no device or does not hand one over,
    // so callers wrap it in ASSERT_TRUE. Setting the number that already stands is no change,
    // which is why tests first set a known one, such as 0 before 5.
    IKVDeviceEnum* server = nullptr;
    if (FAILED(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                reinterpret_cast<void**>(&server))))
        return false;
    bool done = false;
    IKVApi* device = nullptr;
    // One Next is enough because the first device listed is the one that is set. The device is
    // released inside this branch, where GetCurrent is known to have filled it, while the server
    // is released on both ways out.
    if (server->Next() == S_OK && server->GetCurrent(&device) == S_OK) {
        done = SetSpeakerConfigNumber(device, number);
        device->Release();
    }
    server->Release();
    return done;
}

// A test calls Install and then Open, or OpenFixture, which does both and also fetches the
// recording screens' exports. After that it acts through driver_, host_, mode_ or GoTo, calls Pump
// so that queued work runs, and reads the outcome from the log, the callbacks or the windows.
class LeisureWindowTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the registry, the driver and the recorder and is
    // destroyed after them.
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override
    {
        // COM is initialised before the class objects are registered; TearDown mirrors this by
        // revoking them before CoUninitialize.
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        g_callbacks.clear();
        // Taking the records throws away what an earlier test left behind, so a test that counts
        // boxes starts from none. TearDown does the same at its end.
        TakeMessageBoxRecords();
    }
    void TearDown() override
    {
        // Null when a test never opened the console or let go of it itself. A test may also have
        // called Destroy already and left the reference, as
        // AfterDestroyEndpointChangesReachNothing does, so Destroy can run a second time here.
        if (mode_) {
            mode_->Destroy();
            mode_->Release();
            mode_ = nullptr;
        }
        // The fixture library holds the code of the console it made, so it is let go after the
        // console's release. The four function pointers taken from it must not be called from here
        // on.
        if (fixture_) FreeLibrary(fixture_);
        KVFreeUnusedLibraries();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        CoUninitialize();
        TakeMessageBoxRecords();
    }

    // Registers the component under test together with the device-control one by running the
    // installer as a program of its own. With coreAudio false the core-audio server is left out of
    // the arguments, which gives the console the classic device model. It has to run before Open,
    // which finds the console by its class id.
    void Install(const std::string& component, bool coreAudio = true)
    {
        std::vector<std::string> args{INSTALL_SUITE_PATH, "--component", component, "--component", DEVICECONTROL_PATH};
        if (coreAudio) args.insert(args.end(), {"--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH});
        ASSERT_EQ(RunProgram(args), 0);
    }
    // The console created, bound to the card and given the recording callback; shown unless asked not to.
    void Open(bool show = true)
    {
        // The steps depend on each other: the object is made, bound to the card by CreateW, given
        // the callback, and then shown. With the callback in place before Show, nothing the
        // console asks of its host while showing goes unrecorded. Passing show as false leaves
        // room for a test to act between binding and showing.
        ASSERT_EQ(KVCreateInstance(CLSID_LeisureModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
                  KVINTRFC_OK);
        // Kept in a named local because the record stores just a pointer to these characters,
        // which must stay alive through CreateW.
        const std::u16string id = SpeakersId();
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        std::u16string_view name(kSimCardName);
        // Copies the name without a terminator. The record was zeroed when it was declared, so the
        // character after the name is already the terminating null, provided the name is shorter
        // than the array.
        std::copy(name.begin(), name.end(), record.szDevice);
        record.pszDeviceId = id.c_str();
        record.cchDeviceId = static_cast<UINT>(id.size());
        ASSERT_EQ(mode_->CreateW(&record), S_OK);
        ASSERT_EQ(mode_->SetCallback(RecordCallback, nullptr), S_OK);
        if (show) ShowConsole();
    }
    void ShowConsole()
    {
        // The recorder's window plays the host, so what the console posts to its host can be read
        // back with host_.Take().
        ASSERT_EQ(mode_->Show(host_.Window()), S_OK);
        // Here the argument is an output: the console writes its window handle into window_
        // through the pointer. The handle belongs to the console and is worthless once that is
        // destroyed.
        ASSERT_EQ(mode_->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window_), 0), S_OK);
        ASSERT_NE(window_, nullptr);
        Pump();
    }
    // The console with the tests' screens.
    void OpenFixture(bool show = true, bool coreAudio = true)
    {
        // The same path is installed and then loaded by hand, so the exports fetched below belong
        // to the library whose screens the console creates. That shared library is how the test
        // reads the log and sets the refusing and busy flags.
        Install(LEISURE_FIXTURE_PATH, coreAudio);
        fixture_ = LoadLibraryW(LinuxPathToWindows(LEISURE_FIXTURE_PATH).c_str());
        ASSERT_NE(fixture_, nullptr);
        takeLog_ = reinterpret_cast<LeisureFixtureTakeLogProc>(GetProcAddress(fixture_, "LeisureFixtureTakeLog"));
        screenWindow_ = reinterpret_cast<LeisureFixtureScreenWindowProc>(GetProcAddress(fixture_, "LeisureFixtureScreenWindow"));
        setRefusing_ = reinterpret_cast<LeisureFixtureSetRefusingProc>(GetProcAddress(fixture_, "LeisureFixtureSetRefusing"));
        setBusy_ = reinterpret_cast<LeisureFixtureSetBusyProc>(GetProcAddress(fixture_, "LeisureFixtureSetBusy"));
        ASSERT_TRUE(takeLog_ && screenWindow_ && setRefusing_ && setBusy_);
        // Empties the log before the console exists, so the first lines a test reads come from its
        // own Open. It needs takeLog_, hence its place after the assertion.
        Log();
        Open(show);
    }
    // A copy of the console in a folder of its own with these resources and, unless skin is empty, the
    // main window's skin under that name in the folder's "Theme"; the copy's path.
    std::string CopyConsole(const std::string& name, const std::string& resources, const std::string& skin)
    {
        namespace fs = std::filesystem;
        // Each call within a test needs a name of its own, because copy_file without options
        // throws when its target is already there. The library and its resources get the same
        // stem, Leisuredesk, whatever the resource file was called before.
        const fs::path folder = fs::path(registry_.Folder()) / name;
        fs::create_directories(folder);
        const fs::path library = folder / "Leisuredesk.so";
        fs::copy_file(LEISURE_COMPONENT_PATH, library);
        fs::copy_file(resources, folder / "Leisuredesk.crl");
        if (!skin.empty()) {
            // The skin argument may hold a subfolder: "Leisure/LeiMode.skin" lands in
            // Theme/Leisure, while "LeiMode.skin" lands in Theme itself. That is why the parent of
            // the target is created rather than a fixed folder. The copied file is the same in
            // both cases; only its place differs.
            const fs::path target = folder / "Theme" / skin;
            fs::create_directories(target.parent_path());
            fs::copy_file(fs::path(LEISURE_COMPONENT_PATH).parent_path() / "Theme" / "Leisure" / "LeiMode.skin", target);
        }
        return library.string();
    }
    void Pump()
    {
        // Each round delivers device events first, then core-audio notifications, then window
        // messages, so an event that posts to the window is handled in the same round. Handling a
        // message can in turn cause new device events, which the later rounds pick up.
        for (int i = 0; i < 3; ++i) {
            DcsTest::Drain();
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }
    std::vector<std::string> Log()
    {
        // Reading takes the lines out, so each call returns what was logged since the one before,
        // and a bare Log() serves to discard earlier lines. It may be used after OpenFixture and
        // not with the real console, where takeLog_ is still null.
        std::vector<std::string> log;
        takeLog_(&log);
        return log;
    }
    bool Logged(const std::vector<std::string>& log, const std::string& line)
    {
        // Compares whole lines, so "show 1 1" is not satisfied by a line that merely begins with
        // it.
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    void GoTo(UINT target, UINT requester)
    {
        // Posted rather than sent, so the switch runs from the message loop inside Pump and is
        // finished when this returns.
        PostMessageW(window_, WM_CONSOLE_GOTOSCREEN, target, requester);
        Pump();
    }
    // Reads the state bit that the tests take as a control being offered: clear for the home
    // button on the home screen, set on others. The id must exist in the applied skin, as the
    // looked-up pointer is used unchecked.
    bool FlagOne(UINT id) { return (driver_.Control(window_, id)->state & 0x1) != 0; }
    bool Enabled(UINT id) { return (driver_.Control(window_, id)->state & 0x4) != 0; }
    // The list belongs to the engine's data of control 55555 and grows over a test. Nothing here
    // empties it, so tests compare sizes or look at the entry of the latest switch.
    const std::vector<TransitionRequest>& Transitions() { return driver_.WindowControl(window_, 55555)->transitions; }

    TempRegistry registry_;
    UiDriver driver_;
    MessageRecorder host_{WM_SYSCOMMAND, WM_SYSCOMMAND};
    // A reference owned by the fixture. A test that releases it itself must set it back to null,
    // or TearDown would release it again.
    IKVMode2* mode_ = nullptr;
    HWND window_ = nullptr;
    HMODULE fixture_ = nullptr;
    LeisureFixtureTakeLogProc takeLog_ = nullptr;
    LeisureFixtureScreenWindowProc screenWindow_ = nullptr;
    LeisureFixtureSetRefusingProc setRefusing_ = nullptr;
    LeisureFixtureSetBusyProc setBusy_ = nullptr;
};

TEST_F(LeisureWindowTest, TheWindowIsSkinnedCentredAndTitledAndShowsTheHomeScreen)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    const LONG style = GetWindowLongW(window_, GWL_STYLE);
    // The first mask must be wholly clear and the second wholly set. The second is compared with
    // the mask itself because a test for nonzero would pass with one of its two bits present.
    EXPECT_EQ(style & 0xC10000, 0);
    EXPECT_EQ(style & 0xA0000, 0xA0000);
    RECT own{}, desktop{};
    GetWindowRect(window_, &own);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Centres are compared as fractions with a pixel of tolerance, because an odd difference
    // between the window's and the desktop's size cannot be split evenly in whole pixels.
    EXPECT_NEAR((own.left + own.right) / 2.0, (desktop.left + desktop.right) / 2.0, 1.0);
    EXPECT_NEAR((own.top + own.bottom) / 2.0, (desktop.top + desktop.bottom) / 2.0, 1.0);
    WCHAR title[64] = {};
    GetWindowTextW(window_, title, 64);
    EXPECT_EQ(std::u16string(title), u"Leisure Mode Console");
    EXPECT_EQ(driver_.Engine()->AppliedSection(window_), u"Leisure\\LeiMode");

    HMENU menu = GetSystemMenu(window_, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    // The device item has to come last, behind at least one other item, so the window's usual
    // system menu must still be there in front of it.
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), 32u);
    WCHAR item[64] = {};
    GetMenuStringW(menu, 32, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(item), u"Audio Device...");

    // The home screen fills the screen area, a window of its own over control 100; home needs no home button.
    SkinControlData* area = driver_.Control(window_, 100);
    ASSERT_NE(area, nullptr);
    HWND areaWindow = nullptr;
    // The area's window is found among the direct children by its class name, since the skin data
    // of control 100 is not used to reach the window.
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[64] = {};
        GetClassNameW(child, name, 64);
        if (std::u16string(name) == kControlAreaClass) areaWindow = child;
    }
    ASSERT_NE(areaWindow, nullptr);
    HWND screen = GetWindow(areaWindow, GW_CHILD);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetWindow(screen, GW_HWNDNEXT), nullptr);  // one screen at a time
    EXPECT_TRUE(IsWindowVisible(screen));
    RECT areaClient{}, screenRect{};
    GetClientRect(areaWindow, &areaClient);
    GetWindowRect(screen, &screenRect);
    // GetWindowRect answers in screen coordinates and the client rectangle is relative to the
    // area. Mapping from the null window converts the rectangle, passed as its two corner points,
    // so that the four edges can be compared directly.
    MapWindowPoints(nullptr, areaWindow, reinterpret_cast<POINT*>(&screenRect), 2);
    EXPECT_EQ(screenRect.left, areaClient.left);
    EXPECT_EQ(screenRect.top, areaClient.top);
    EXPECT_EQ(screenRect.right, areaClient.right);
    EXPECT_EQ(screenRect.bottom, areaClient.bottom);
    EXPECT_FALSE(FlagOne(20002));
    EXPECT_FALSE(FlagOne(20003));

    // The console's own screens switch too: the new screen replaces the old in the area.
    PostMessageW(window_, WM_CONSOLE_GOTOSCREEN, 30, 1);
    Pump();
    // Leaving a screen destroys its window instead of hiding it, so coming back to a screen later
    // gives a new window.
    EXPECT_FALSE(IsWindow(screen));
    HWND equalizer = GetWindow(areaWindow, GW_CHILD);
    ASSERT_NE(equalizer, nullptr);
    EXPECT_TRUE(IsWindowVisible(equalizer));
    // One switch has made one transition, so the first showing of the home screen added none.
    ASSERT_EQ(Transitions().size(), 1u);
    EXPECT_EQ(Transitions()[0].to->m_hWnd, equalizer);
    // An id of no screen changes nothing.
    PostMessageW(window_, WM_CONSOLE_GOTOSCREEN, 999, 1);
    Pump();
    EXPECT_EQ(GetWindow(areaWindow, GW_CHILD), equalizer);
}

TEST_F(LeisureWindowTest, TheWindowsBigIconIsTheLibrarysOwnNotTheResourceLibrarys)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    auto icon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_BIG, 0));
    int width = 0;
    // The expected pixels are read straight from the icon file at size 32, independently of the
    // window and of the resource functions. An empty result would mean the file could not be read,
    // and is ruled out before comparing.
    const auto expected = IcoFilePixels(LEISURE_ICON_PATH, 32);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(IconPixels(icon, &width), expected);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0), 0);

    // It is the library's shared icon 3002; the resource library has no icons at all.
    HMODULE library = GetModuleHandleW(LinuxPathToWindows(LEISURE_COMPONENT_PATH).c_str());
    ASSERT_NE(library, nullptr);
    // LoadIconW hands out one shared handle for the same module and resource, so equal handles
    // show that the window was given this very icon and not a copy with the same picture.
    EXPECT_EQ(LoadIconW(library, MAKEINTRESOURCEW(3002)), icon);
    HMODULE resources = LoadLibraryW(LinuxPathToWindows(LEISURE_RESOURCES_PATH).c_str());
    ASSERT_NE(resources, nullptr);
    // Cleared first so that the code read below can only have been set by the LoadIconW call that
    // follows.
    SetLastError(0);
    EXPECT_EQ(LoadIconW(resources, MAKEINTRESOURCEW(3002)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    FreeLibrary(resources);
}

TEST_F(LeisureWindowTest, AnEmptyDeviceItemTextAddsNoSystemMenuItem)
{
    // The console is copied so that it can be paired with another resource library, one whose text
    // for the device item is empty. The skin keeps its normal place, so the usual section is still
    // applied.
    Install(CopyConsole("no-menu-item", LEISURE_NO_MENU_ITEM_RESOURCES_PATH, "Leisure/LeiMode.skin"));
    Open();
    EXPECT_EQ(driver_.Engine()->AppliedSection(window_), u"Leisure\\LeiMode");
    HMENU menu = GetSystemMenu(window_, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GT(count, 0);
    EXPECT_NE(GetMenuItemID(menu, count - 1), 32u);
    // GetMenuState answers -1 for an item that does not exist, which rules the item out anywhere
    // in the menu and not just at its end.
    EXPECT_EQ(GetMenuState(menu, 32, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(LeisureWindowTest, TheModeSwitchButtonAsksForThePicker)
{
    // The button is offered with the mode picker installed on a card of several modes.
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--program", "Pivotrun.exe", "/usr/bin/true"}), 0);
    // Opened after the picker program has been installed, because the two controls' state is read
    // straight after opening. A title bar test checks the opposite case, where the picker is
    // absent and both flags are clear.
    OpenFixture();
    EXPECT_TRUE(FlagOne(20004));
    EXPECT_TRUE(FlagOne(20005));
    ASSERT_TRUE(driver_.Click(window_, 20004));
    EXPECT_EQ(g_callbacks, std::vector<UINT>{KVMODECB_OPENMODEPICKER});
}

// The section named "LeiMode" stands in when "Leisure\LeiMode" is missing; with neither the window
// stays bare: no screen and no device hooks.
TEST_F(LeisureWindowTest, WithoutItsSkinSectionTheWindowFallsBackOrStaysBare)
{
    for (bool fallback : {true, false}) {
        SCOPED_TRACE(fallback);
        // The two passes use different folder names as well as different skins. The first copy has
        // the skin directly in Theme and the second has none at all.
        const std::string library = CopyConsole(fallback ? "fallback" : "bare", LEISURE_RESOURCES_PATH,
                                                fallback ? "LeiMode.skin" : "");
        Install(library);
        Open(false);
        // Discards the calls made while the console was created and bound, so the log read after
        // ShowConsole holds just what showing caused.
        DcsTest::CallLog();
        ShowConsole();
        // The hooks read the speaker configuration (its IID leads each call of it in the server's log).
        const std::vector<std::string> calls = DcsTest::CallLog();
        const bool anyFeatureCall = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
            return call.find("62516197-CB95-42E2") != std::string::npos;
        });
        if (fallback) {
            EXPECT_EQ(driver_.Engine()->AppliedSection(window_), u"LeiMode");
            EXPECT_NE(GetWindow(window_, GW_CHILD), nullptr);
            EXPECT_TRUE(anyFeatureCall);
        } else {
            EXPECT_EQ(driver_.Engine()->AppliedSection(window_), u"");
            EXPECT_EQ(GetWindow(window_, GW_CHILD), nullptr);
            EXPECT_FALSE(anyFeatureCall);
            // Without a screen there is no idle timer to suspend or resume.
            EXPECT_EQ(mode_->Command(KVMODECMD_SUSPEND, nullptr, 0), S_OK);
            EXPECT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
            EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);
        }
        // The console is let go inside the loop so that its library can be unloaded and the next
        // pass starts with the other copy. Setting the pointer to null keeps TearDown from
        // releasing it again after the last pass.
        mode_->Destroy();
        mode_->Release();
        mode_ = nullptr;
        KVFreeUnusedLibraries();
    }
}

TEST_F(LeisureWindowTest, ScreensSwitchWithOneTransitionAndTheHomeButtonGoesHome)
{
    OpenFixture();
    // The recorded lines begin with the event and the screen's id. "switch" adds three arguments,
    // "show" adds 1 or 0 for shown or hidden, and "notify" adds a code with its values.
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Logged(log, "switch 1 0 0 0"));
    EXPECT_TRUE(Logged(log, "create 1"));
    EXPECT_TRUE(Logged(log, "show 1 1"));
    const HWND home = screenWindow_(1);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(IsWindowVisible(home));
    EXPECT_TRUE(Transitions().empty());  // the first screen comes without one

    GoTo(30, 1);
    EXPECT_FALSE(IsWindow(home));
    const HWND equalizer = screenWindow_(30);
    ASSERT_NE(equalizer, nullptr);
    EXPECT_TRUE(IsWindowVisible(equalizer));
    ASSERT_EQ(Transitions().size(), 1u);
    EXPECT_EQ(Transitions()[0].fromHome, 1u);
    EXPECT_EQ(Transitions()[0].to->m_hWnd, equalizer);
    EXPECT_STREQ(Transitions()[0].fromName, "From");
    EXPECT_STREQ(Transitions()[0].toName, "To");
    EXPECT_EQ(Transitions()[0].owner->m_hWnd, window_);
    EXPECT_TRUE(FlagOne(20002));
    EXPECT_TRUE(FlagOne(20003));
    log = Log();
    // The order matters: the new screen gets its arguments and its window while the old one is
    // still visible, then the old one is hidden and the new one shown. The notification comes
    // last, so it reaches a screen that is already on view.
    EXPECT_EQ(log, (std::vector<std::string>{"switch 30 0 0 0", "create 30", "show 1 0", "show 30 1", "notify 30 5 0 0 0"}));

    ASSERT_TRUE(driver_.Click(window_, 20002));
    Pump();
    EXPECT_FALSE(IsWindow(equalizer));
    ASSERT_NE(screenWindow_(1), nullptr);
    ASSERT_EQ(Transitions().size(), 2u);
    // fromHome describes the screen being left. It was 1 when the home screen gave way to 30, and
    // is 0 now that 30 gives way to home.
    EXPECT_EQ(Transitions()[1].fromHome, 0u);
    EXPECT_FALSE(FlagOne(20002));
    EXPECT_FALSE(FlagOne(20003));

    // The home label is a way home too.
    GoTo(30, 1);
    ASSERT_TRUE(driver_.Click(window_, 20003));
    Pump();
    EXPECT_NE(screenWindow_(1), nullptr);
    EXPECT_EQ(screenWindow_(30), nullptr);
}

TEST_F(LeisureWindowTest, RequesterZeroKeepsTheScreenAndRecreateReplacesIt)
{
    OpenFixture();
    GoTo(30, 1);
    const HWND first = screenWindow_(30);
    ASSERT_NE(first, nullptr);
    Log();
    // The count is remembered because the switch from home to 30 has already added a transition;
    // what matters is that the next request adds none.
    const size_t transitions = Transitions().size();
    GoTo(30, 0);
    // Even a screen that stays gets its switch arguments and its notification again. The lines
    // that are absent are the create and the two shows.
    EXPECT_EQ(Log(), (std::vector<std::string>{"switch 30 0 0 0", "notify 30 5 0 0 0"}));
    EXPECT_EQ(screenWindow_(30), first);
    EXPECT_TRUE(IsWindow(first));
    EXPECT_EQ(Transitions().size(), transitions);

    GoTo(30, 65535);
    EXPECT_FALSE(IsWindow(first));
    const HWND second = screenWindow_(30);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(IsWindowVisible(second));
    // Here the old window is hidden before the new one is created, the reverse of a switch between
    // two different screens. Both windows belong to id 30, so the first show line is about the old
    // one and the second about the new.
    EXPECT_EQ(Log(), (std::vector<std::string>{"switch 30 0 0 0", "show 30 0", "create 30", "show 30 1", "notify 30 5 0 0 0"}));
}

// The arguments a screen gets come from who asked; screens 6 and 24 on hear the speaker configuration.
TEST_F(LeisureWindowTest, TheRequesterDecidesTheSwitchArguments)
{
    OpenFixture();
    // Fixes the configuration at 0, so the value after code 5 in the notify lines below is known.
    // The lines this change causes are then thrown away.
    ASSERT_TRUE(SetSpeakerConfig(0));
    Pump();
    Log();
    // The switch line is the first one logged for a request, so front() reads it. Its first two
    // arguments depend on the pair of screens: 201 to 8 gives 5 and 2, 3 to 200 gives 5 and 1, 200
    // to 6 gives 5 and 1, and 6 to 7 gives zeros.
    GoTo(8, 201);
    EXPECT_EQ(Log().front(), "switch 8 5 2 0");
    GoTo(200, 3);
    std::vector<std::string> log = Log();
    EXPECT_EQ(log.front(), "switch 200 5 1 0");
    EXPECT_TRUE(Logged(log, "notify 200 5 0 0 0"));
    GoTo(6, 200);
    log = Log();
    EXPECT_EQ(log.front(), "switch 6 5 1 0");
    EXPECT_TRUE(Logged(log, "notify 6 5 0 0 0"));
    GoTo(7, 6);
    log = Log();
    EXPECT_EQ(log.front(), "switch 7 0 0 0");
    // rfind with position 0 matches at the start of the line alone, so this counts lines that
    // begin with "notify". Screen 7 lies between 6 and 24 and is told nothing.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("notify", 0) == 0; }), 0);
    // Home hears the bit-matched output state.
    GoTo(1, 0);
    log = Log();
    EXPECT_TRUE(Logged(log, "notify 1 10 0 0 0"));
}

TEST_F(LeisureWindowTest, OpenMixerBeforeShowPicksTheFirstScreenOfTheDeviceModel)
{
    OpenFixture(false);
    // The console has no window yet, so the request has to be remembered until Show, where it
    // decides the first screen. The home screen is then not created at all, not even for a moment.
    ASSERT_EQ(mode_->Command(KVMODECMD_OPENMIXER, nullptr, 0), S_OK);
    ShowConsole();
    std::vector<std::string> log = Log();
    // The card's speaker endpoint has the mixer topology: the topology mixer.
    EXPECT_TRUE(Logged(log, "create 36"));
    EXPECT_FALSE(Logged(log, "create 1"));
    EXPECT_NE(screenWindow_(36), nullptr);
}

TEST_F(LeisureWindowTest, OpenMixerWithoutCoreAudioPicksTheClassicMixer)
{
    // The second false leaves the core-audio server out of the installation. The same command then
    // leads to screen 35 instead of 36.
    OpenFixture(false, false);
    ASSERT_EQ(mode_->Command(KVMODECMD_OPENMIXER, nullptr, 0), S_OK);
    ShowConsole();
    EXPECT_NE(screenWindow_(35), nullptr);
    EXPECT_EQ(screenWindow_(1), nullptr);
}

// A busy screen drops the host's mixer request; a screen's own request still switches.
TEST_F(LeisureWindowTest, ABusyScreenDropsTheHostsMixerRequest)
{
    OpenFixture();
    GoTo(30, 1);
    // The flag is kept by screen id, so it affects screen 30 alone. The host's command still
    // returns S_OK when the request is dropped, and the effect can be seen in the windows only.
    setBusy_(30, TRUE);
    ASSERT_EQ(mode_->Command(KVMODECMD_OPENMIXER, nullptr, 0), S_OK);
    Pump();
    EXPECT_NE(screenWindow_(30), nullptr);
    EXPECT_EQ(screenWindow_(36), nullptr);
    GoTo(1, 30);
    EXPECT_NE(screenWindow_(1), nullptr);
    setBusy_(30, FALSE);
    ASSERT_EQ(mode_->Command(KVMODECMD_OPENMIXER, nullptr, 0), S_OK);
    Pump();
    EXPECT_NE(screenWindow_(36), nullptr);
}

TEST_F(LeisureWindowTest, AResumedIdleTimerSendsTheConsoleHomeAfterTwoMinutes)
{
    OpenFixture();
    GoTo(30, 1);
    ASSERT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
    // The clock stops one second short and then takes that second, which pins the limit at 119 + 1
    // = 120 seconds. The count runs from the resume command, since no clock time passes between
    // the switch and the command.
    driver_.AdvanceClock(119s);
    Pump();
    EXPECT_NE(screenWindow_(30), nullptr);
    driver_.AdvanceClock(1s);
    Pump();
    EXPECT_EQ(screenWindow_(30), nullptr);
    EXPECT_NE(screenWindow_(1), nullptr);

    GoTo(30, 1);
    // Resuming and then suspending leaves the timer stopped, so even 121 seconds, one more than
    // the limit, do not move the console.
    ASSERT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
    ASSERT_EQ(mode_->Command(KVMODECMD_SUSPEND, nullptr, 0), S_OK);
    driver_.AdvanceClock(121s);
    Pump();
    EXPECT_NE(screenWindow_(30), nullptr);
}

TEST_F(LeisureWindowTest, SpeakerConfigurationChangesMoveThe3DScreens)
{
    OpenFixture();
    // Starts from a known 0, so the later 5 is certain to be a change that raises an event. It
    // also has to be in place before the switch to 24.
    ASSERT_TRUE(SetSpeakerConfig(0));
    Pump();
    GoTo(24, 1);
    ASSERT_TRUE(SetSpeakerConfig(5));
    Pump();
    EXPECT_NE(screenWindow_(20), nullptr);
    EXPECT_EQ(screenWindow_(24), nullptr);
    EXPECT_FALSE(Logged(Log(), "notify 20 5 5 0 0"));  // 20 is below 24: no configuration code

    // Any change on a 3D endpoint screen leads to the HOLO 3D screen.
    GoTo(256, 1);
    ASSERT_TRUE(SetSpeakerConfig(1));
    // The move from 256 to 250 happens with configuration 1, while the move from 24 to 20 above
    // was caused by 5. The target depends on the screen on view as well as on the new number.
    Pump();
    EXPECT_NE(screenWindow_(250), nullptr);
    EXPECT_EQ(screenWindow_(256), nullptr);
    // The HOLO 3D screen itself hears the new configuration again.
    Log();
    ASSERT_TRUE(SetSpeakerConfig(0));
    Pump();
    // The 5 in this line is the notification's code and the 0 after it is the new configuration.
    // Screen 250 stays in place, where 256 was replaced.
    EXPECT_TRUE(Logged(Log(), "notify 250 5 0 0 0"));
}

TEST_F(LeisureWindowTest, BitMatchedOutputChangesSendTheConsoleHome)
{
    OpenFixture();
    GoTo(30, 1);
    // The third argument is the new state: 1 here and 0 in the second injection. Both directions
    // are tried because it is the change that sends the console home, not the value.
    DcsTest::Inject(0, 2082, 1, 0);
    Pump();
    EXPECT_EQ(screenWindow_(30), nullptr);
    const HWND home = screenWindow_(1);
    EXPECT_NE(home, nullptr);
    // On the home screen already: it stays as it is.
    Log();
    DcsTest::Inject(0, 2082, 0, 0);
    Pump();
    EXPECT_EQ(screenWindow_(1), home);
    // An empty log is stricter than an unchanged window: the home screen was not switched, shown
    // or notified again either.
    EXPECT_TRUE(Log().empty());
}

TEST_F(LeisureWindowTest, TheConsolesEndpointsChangingRebuildTheHooksAndGoHome)
{
    OpenFixture();
    GoTo(30, 1);
    // Empties the server's call log, so any entry found after the endpoint change comes from the
    // hooks being built anew.
    DcsTest::CallLog();
    CoreAudioSim_SetEndpointState(cardaudio::kSpeakers, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_EQ(screenWindow_(30), nullptr);
    EXPECT_NE(screenWindow_(1), nullptr);
    EXPECT_FALSE(DcsTest::CallLog().empty());  // the speaker configuration was read again

    // The card's digital input: home, re-created; an analogue input is no concern of the window.
    const HWND first = screenWindow_(1);
    // The home screen is on view before both input changes. The analogue one must leave no line in
    // the log, while the digital one replaces the window even though home is already showing,
    // unlike a bit-matched change.
    Log();
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(screenWindow_(1), first);
    CoreAudioSim_SetEndpointState(cardaudio::kDigitalInput, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(screenWindow_(1), nullptr);
}

// A screen that refuses to be left makes the asking requests fail with a box; the controls stay off and
// the speaker configuration is not followed until the host resumes or the user closes.
TEST_F(LeisureWindowTest, ARefusingScreenRefusesTheModeChangeUntilResumed)
{
    OpenFixture();
    ASSERT_TRUE(SetSpeakerConfig(0));
    Pump();
    GoTo(24, 1);
    setRefusing_(24, TRUE);
    // The query fails at once instead of waiting for the screen. The refusal also puts the console
    // into a suspended state that the following steps look at: a box, controls switched off, and
    // events ignored.
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), E_FAIL);
    std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Leisure Mode Console");
    EXPECT_EQ(boxes[0].text, u"The sound card is changing its mode. Please finish what you are doing on this page and close the console.");
    EXPECT_EQ(boxes[0].type, 0x30u);
    EXPECT_EQ(boxes[0].owner, window_);
    for (UINT id : kMainControls) EXPECT_FALSE(Enabled(id)) << id;
    for (UINT id : kMainDials) EXPECT_FALSE(driver_.WindowControl(window_, id)->enabled) << id;

    ASSERT_TRUE(SetSpeakerConfig(5));
    Pump();
    EXPECT_NE(screenWindow_(24), nullptr);  // not followed while suspended

    // Asked again: no second box, still refused.
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), E_FAIL);
    EXPECT_TRUE(TakeMessageBoxRecords().empty());

    // With a refused query pending, the user's close does not go to the host as a close. It
    // reports through the callback that the mode change may go on, so the host's window must have
    // received nothing.
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_EQ(g_callbacks, std::vector<UINT>{KVMODECB_MODECHANGE_READY});
    EXPECT_TRUE(host_.Take().empty());

    // The host resumes: everything back, the screen shown again, a close goes to the host again.
    Log();
    // With the argument 2 this command ends the suspension. The screen is shown again without
    // being created again, since its window was kept throughout.
    EXPECT_EQ(mode_->Command(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0), S_OK);
    EXPECT_TRUE(Logged(Log(), "show 24 1"));
    for (UINT id : kMainControls) EXPECT_TRUE(Enabled(id)) << id;
    for (UINT id : kMainDials) EXPECT_TRUE(driver_.WindowControl(window_, id)->enabled) << id;
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    std::vector<MSG> posted = host_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, SC_CLOSE);
    // Speaker configuration events are followed again.
    ASSERT_TRUE(SetSpeakerConfig(0));
    Pump();
    // The 5 set during the suspension was not followed but still stands on the card. Going to 0
    // first makes this second 5 a real change, which then moves the console from 24 to 20.
    ASSERT_TRUE(SetSpeakerConfig(5));
    Pump();
    EXPECT_NE(screenWindow_(20), nullptr);
}

TEST_F(LeisureWindowTest, ARefusingScreenRefusesTheCloseWithItsOwnText)
{
    OpenFixture();
    setRefusing_(1, TRUE);
    // The same refusal as for a mode change, but asked through the close query. The request that
    // was refused decides both the box's text and the code sent once the user closes: CLOSE_READY
    // here, MODECHANGE_READY there.
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_CLOSE, nullptr, 0), E_FAIL);
    std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The sound card is going away. Please finish what you are doing on this page and close the console.");
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_EQ(g_callbacks, std::vector<UINT>{KVMODECB_CLOSE_READY});
}

// With nothing pending the user's close is the host's to decide: the console stays.
TEST_F(LeisureWindowTest, EscWithNothingPendingAsksTheHostToClose)
{
    OpenFixture();
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);  // the screen agrees
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
    EXPECT_EQ(mode_->Command(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0), S_OK);
    // The earlier query was agreed to and the device change command has followed it, so nothing is
    // pending. The close is then posted to the host as SC_CLOSE and no callback is made.
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    std::vector<MSG> posted = host_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(posted[0].wParam, SC_CLOSE);
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_TRUE(g_callbacks.empty());
}

TEST_F(LeisureWindowTest, TheSystemMenusCloseGoesToTheHost)
{
    OpenFixture();
    SendMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::vector<MSG> posted = host_.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, SC_CLOSE);
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(LeisureWindowTest, MinimisingAndRestoringSwapTheSystemMenuItems)
{
    OpenFixture();
    HMENU menu = GetSystemMenu(window_, FALSE);
    ASSERT_NE(menu, nullptr);
    // The minimise goes through the window's own WM_SYSCOMMAND handling, which is where the menu
    // items are swapped. The menu handle taken before stays valid, so the states can be read from
    // it after each step.
    SendMessageW(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    SendMessageW(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_NE(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

}  // namespace

namespace {

// The headphone button toggles a small window whose bottom-right corner sits on the button's centre.
TEST_F(LeisureWindowTest, TheHeadphoneButtonTogglesTheVolumeWindowOverIt)
{
    OpenFixture();
    ASSERT_TRUE(driver_.Click(window_, 20015));
    // The popup is a top-level window, so it is found by its title and not among the console's
    // children.
    HWND volume = FindWindowW(nullptr, u"Headphone volume");
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(IsWindowVisible(volume));
    EXPECT_NE(GetWindowLongW(volume, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT button = driver_.Control(window_, 20015)->rect;
    // The button's rectangle is relative to the console's window, while the popup's is in screen
    // coordinates, so the button's is converted before the two are compared.
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&button), 2);
    RECT own{};
    GetWindowRect(volume, &own);
    // Adding 1 before halving rounds an uneven centre up: edges at 100 and 131 give 232 / 2 = 116,
    // where plain halving would give 115.
    EXPECT_EQ(own.right, (button.left + button.right + 1) / 2);
    EXPECT_EQ(own.bottom, (button.top + button.bottom + 1) / 2);
    ASSERT_TRUE(driver_.Click(window_, 20015));
    EXPECT_FALSE(IsWindowVisible(volume));
    ASSERT_TRUE(driver_.Click(window_, 20015));
    // The second click hid the window without destroying it, so the third brings back the same
    // handle.
    EXPECT_EQ(FindWindowW(nullptr, u"Headphone volume"), volume);  // the same window again
    EXPECT_TRUE(IsWindowVisible(volume));
}

TEST_F(LeisureWindowTest, TheMinimiseCommandMinimisesTheWindow)
{
    OpenFixture();
    SendMessageW(window_, WM_COMMAND, 5566, 0);
    Pump();
    EXPECT_TRUE(IsIconic(window_));
}

}  // namespace

namespace {

// Once the console is gone its window hears nothing of the card's endpoints.
TEST_F(LeisureWindowTest, AfterDestroyEndpointChangesReachNothing)
{
    OpenFixture();
    // The handle is copied so that the check after Destroy names the window that really existed.
    // IsWindow is then the one thing asked of it.
    const HWND window = window_;
    Log();
    ASSERT_EQ(mode_->Destroy(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    CoreAudioSim_SetEndpointState(cardaudio::kSpeakers, DEVICE_STATE_UNPLUGGED);
    CoreAudioSim_SetEndpointState(cardaudio::kDigitalInput, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_TRUE(Log().empty());
}

}  // namespace

namespace {

// The title area's dials and mute on the card's speakers, read back by a second core-audio client.
class LeisureVolumeTest : public LeisureWindowTest {
protected:
    // The test's own volume interfaces are released before the base uninitialises COM. The
    // simulated audio service is reset after the console is gone, so the reset finds no window of
    // the console to notify.
    void TearDown() override
    {
        if (volume_) volume_->Release();
        if (headphones_) headphones_->Release();
        LeisureWindowTest::TearDown();
        CoreAudioSim_Reset();
    }
    // An endpoint's volume as another client of the audio service holds it.
    static IAudioEndpointVolume* Activate(const std::u16string& id)
    {
        // Each step runs only if the one before succeeded, and both helpers are released whichever
        // step failed. The result is null on failure; otherwise the caller owns the reference.
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IAudioEndpointVolume* volume = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                       reinterpret_cast<void**>(&enumerator))) &&
            SUCCEEDED(enumerator->GetDevice(id.c_str(), &device)))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume));
        if (device) device->Release();
        if (enumerator) enumerator->Release();
        return volume;
    }
    IAudioEndpointVolume* Speakers()
    {
        // Activated on first use and kept for the rest of the test. Callers borrow the pointer and
        // must not release it, as TearDown does that. After a failed activation the next call
        // tries again.
        if (!volume_) volume_ = Activate(SpeakersId());
        return volume_;
    }
    IAudioEndpointVolume* Headphones()
    {
        if (!headphones_) {
            // The headphones' id is asked of the card by endpoint, then activated the same way as
            // the speakers' one.
            cardaudio::EndpointInfo info;
            cardaudio::CardAudio::Get().Endpoint(cardaudio::kHeadphones, &info);
            headphones_ = Activate(info.Id);
        }
        return headphones_;
    }
    float Scalar()
    {
        // Starts below the valid range of 0 to 1, so a call that fails to fill it cannot pass for
        // a real volume.
        float scalar = -1.0f;
        EXPECT_EQ(Speakers()->GetMasterVolumeLevelScalar(&scalar), S_OK);
        return scalar;
    }
    // Another program sets the scalar (its own event context).
    void SetElsewhere(float scalar)
    {
        // The event context tells a client whose change it hears about. A fixed id that is not the
        // console's makes the change count as somebody else's, and Pump lets the notification
        // reach the window.
        const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
        ASSERT_EQ(Speakers()->SetMasterVolumeLevelScalar(scalar, &other), S_OK);
        Pump();
    }
    int Dial(UINT id) { return driver_.WindowControl(window_, id)->position; }
    cardaudio::ControlState Control(int index)
    {
        cardaudio::ControlState state{};
        EXPECT_TRUE(cardaudio::CardAudio::Get().Control(index, &state));
        return state;
    }

    IAudioEndpointVolume* volume_ = nullptr;
    IAudioEndpointVolume* headphones_ = nullptr;
};

TEST_F(LeisureVolumeTest, TheMasterDialSetsAndFollowsTheSpeakersScalar)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ASSERT_NE(Speakers(), nullptr);
    SkinWindowData* dial = driver_.WindowControl(window_, 20008);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->minimum, 0);
    EXPECT_EQ(dial->maximum, 100);
    EXPECT_EQ(dial->mode, 1);
    // A scalar becomes a position by scaling to 100 and adding a half before cutting off: 0.506
    // gives 51.1 and so 51, while 0.504 gives 50.9 and so 50.
    EXPECT_EQ(Dial(20008), static_cast<int>(Scalar() * 100 + 0.5f));

    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 50));
    EXPECT_NEAR(Scalar(), 0.50f, 1e-6);
    EXPECT_EQ(driver_.DialTooltip(window_, 20008), u"50%");

    // Others' changes show, rounded to the nearest position.
    for (auto [scalar, position] : {std::pair{0.506f, 51}, std::pair{0.504f, 50}, std::pair{0.2f, 20}}) {
        SetElsewhere(scalar);
        EXPECT_EQ(Dial(20008), position) << scalar;
    }

    // While the user drags, the dial follows the hand only; the drag's end lets others' changes show again.
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 30, DIAL_TRACK_DRAG));
    EXPECT_NEAR(Scalar(), 0.30f, 1e-6);
    // The speakers really go to 0.7 here, but the dial must stay at 30 because the drag has not
    // ended. After the end the test makes a further change, to 0.65, and expects that one to show.
    SetElsewhere(0.7f);
    EXPECT_EQ(Dial(20008), 30);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 30, DIAL_TRACK_END));
    SetElsewhere(0.65f);
    EXPECT_EQ(Dial(20008), 65);
}

TEST_F(LeisureVolumeTest, TheMuteButtonMutesTheSpeakersAndFollowsOthers)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ASSERT_NE(Speakers(), nullptr);
    // Preset to the opposite of what is expected, so a GetMute that succeeds without writing would
    // be noticed.
    BOOL muted = TRUE;
    ASSERT_EQ(Speakers()->GetMute(&muted), S_OK);
    EXPECT_FALSE(muted);
    EXPECT_FALSE(driver_.Control(window_, 20010)->checked);
    ASSERT_TRUE(driver_.Click(window_, 20010));
    ASSERT_EQ(Speakers()->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    ASSERT_TRUE(driver_.Click(window_, 20010));
    ASSERT_EQ(Speakers()->GetMute(&muted), S_OK);
    EXPECT_FALSE(muted);

    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Set under another client's context, as in SetElsewhere, so the button has to follow the
    // notification and not its own click.
    ASSERT_EQ(Speakers()->SetMute(TRUE, &other), S_OK);
    Pump();
    EXPECT_TRUE(driver_.Control(window_, 20010)->checked);
}

TEST_F(LeisureVolumeTest, TheToneDialsSetEveryChannelInStepsAboveTheMinimum)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    const cardaudio::NamedControls& named = cardaudio::CardAudio::Get().Named();
    for (auto [id, control] : {std::pair{20013u, named.Bass}, std::pair{20011u, named.Treble}}) {
        SCOPED_TRACE(id);
        const cardaudio::ControlState before = Control(control);
        SkinWindowData* dial = driver_.WindowControl(window_, id);
        ASSERT_NE(dial, nullptr);
        EXPECT_TRUE(IsWindowVisible(dial->window));
        // A tone dial counts steps above the minimum, not percent. A control from -12 to 12 dB in
        // steps of 0.5 would get the maximum 24 / 0.5 = 48, and a level of 0 dB would stand at 24.
        EXPECT_EQ(dial->maximum, static_cast<int>((before.MaxDb - before.MinDb) / before.StepDb));
        EXPECT_EQ(dial->position, static_cast<int>((before.Level[0] - before.MinDb) / before.StepDb));
        // The control numbered one above each dial goes with it: 20014 for the bass dial 20013 and
        // 20012 for the treble dial 20011.
        EXPECT_TRUE(FlagOne(id + 1));

        ASSERT_TRUE(driver_.TurnDial(window_, id, 30));
        const cardaudio::ControlState after = Control(control);
        // The level is minimum plus position times step, so with the range above position 30 would
        // mean -12 + 15 = 3 dB. Each channel is checked, because one that was left out would shift
        // the balance.
        for (UINT c = 0; c < after.Channels; ++c) EXPECT_FLOAT_EQ(after.Level[c], before.MinDb + 30 * before.StepDb) << c;
        // The tooltip is a share of the dial's own maximum, rounded to the nearest percent. With a
        // maximum of 48, position 30 would read 62.5 + 0.5, cut to 63%.
        EXPECT_EQ(driver_.DialTooltip(window_, id),
                  Utf8ToUtf16Lossy(std::to_string(static_cast<int>(30.0 / dial->maximum * 100 + 0.5)) + "%"));

        // Another program's change moves the dial.
        const float level[] = {before.MinDb + 4 * before.StepDb, before.MinDb + 4 * before.StepDb};
        ASSERT_EQ(cardaudio::CardAudio::Get().SetLevels(control, level, 2, cardaudio::OwnChange(nullptr)), S_OK);
        Pump();
        EXPECT_EQ(Dial(id), 4);
    }
}

// The headphone button's popup on a card with a headphone endpoint: its dial and mute act on the
// headphones, not the speakers, and follow others' changes.
TEST_F(LeisureVolumeTest, TheHeadphonePopupSetsAndFollowsTheHeadphonesVolume)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ASSERT_NE(Headphones(), nullptr);
    // Remembered so that the test can show later, by an exact comparison, that turning the
    // headphones' dial left the speakers alone.
    const float speakers = Scalar();
    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Set before the popup is first opened, so the position 25 checked below must have been read
    // from the endpoint when the popup was made and not learned from a notification.
    ASSERT_EQ(Headphones()->SetMasterVolumeLevelScalar(0.25f, &other), S_OK);
    ASSERT_TRUE(driver_.Click(window_, 20015));
    const HWND popup = FindWindowW(nullptr, u"Headphone volume");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_NE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(driver_.Control(popup, 55001)->text, u"Headphone Volume");
    SkinWindowData* dial = driver_.WindowControl(popup, 55002);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->minimum, 0);
    EXPECT_EQ(dial->maximum, 100);
    EXPECT_EQ(dial->mode, 1);
    EXPECT_EQ(dial->position, 25);

    ASSERT_TRUE(driver_.TurnDial(popup, 55002, 40));
    float scalar = -1.0f;
    ASSERT_EQ(Headphones()->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.40f, 1e-6);
    EXPECT_EQ(Scalar(), speakers);
    EXPECT_EQ(driver_.DialTooltip(popup, 55002), u"40%");

    for (auto [level, position] : {std::pair{0.494f, 49}, std::pair{0.496f, 50}, std::pair{1.0f, 100}}) {
        ASSERT_EQ(Headphones()->SetMasterVolumeLevelScalar(level, &other), S_OK);
        Pump();
        // The same rounding as the master dial's: 0.494 gives 49.9 and stays at 49, 0.496 gives
        // 50.1 and so 50. The full volume 1.0 gives 100.5 and must stop at 100, the dial's
        // maximum.
        EXPECT_EQ(driver_.WindowControl(popup, 55002)->position, position) << level;
    }

    // A drag keeps others' changes off the dial until it ends.
    for (DWORD begin : {DWORD{0x10}, DWORD{0x40}}) {
        SCOPED_TRACE(begin);
        // Both codes in the loop start a drag and 0x20 ends it. The second pass also shows that a
        // finished drag leaves nothing behind that would keep the next one from working.
        ASSERT_TRUE(driver_.TurnDial(popup, 55002, 30, begin));
        ASSERT_EQ(Headphones()->SetMasterVolumeLevelScalar(0.7f, &other), S_OK);
        Pump();
        EXPECT_EQ(driver_.WindowControl(popup, 55002)->position, 30);
        ASSERT_TRUE(driver_.TurnDial(popup, 55002, 30, 0x20));
        ASSERT_EQ(Headphones()->SetMasterVolumeLevelScalar(0.65f, &other), S_OK);
        Pump();
        EXPECT_EQ(driver_.WindowControl(popup, 55002)->position, 65);
    }

    BOOL muted = TRUE;
    // After the click both endpoints are read, since a mute sent to the wrong one would silence
    // the speakers as well or instead.
    ASSERT_TRUE(driver_.Click(popup, 24000));
    ASSERT_EQ(Headphones()->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    ASSERT_EQ(Speakers()->GetMute(&muted), S_OK);
    EXPECT_FALSE(muted);
    ASSERT_EQ(Headphones()->SetMute(FALSE, &other), S_OK);
    Pump();
    EXPECT_FALSE(driver_.Control(popup, 24000)->checked);

    // A click elsewhere hides it.
    SendMessageW(popup, WM_ACTIVATE, WA_INACTIVE, 0);
    // Hidden and not destroyed, so the same handle is used in the rest of the test. As the popup
    // is now hidden, the next click on the button shows it again.
    EXPECT_FALSE(IsWindowVisible(popup));

    // The button hides the shown panel and disables its controls; shown again they are enabled.
    ASSERT_TRUE(driver_.Click(window_, 20015));
    ASSERT_TRUE(IsWindowVisible(popup));
    ASSERT_TRUE(driver_.Click(window_, 20015));
    EXPECT_FALSE(IsWindowVisible(popup));
    // The controls can still be looked up while the popup is hidden because its window lives on.
    // Both the visibility and the enabled bit have to change together on each click.
    for (UINT id : {55001u, 24000u}) EXPECT_EQ(driver_.Control(popup, id)->state & ZON_STATE_ENABLED, 0u) << id;
    ASSERT_TRUE(driver_.Click(window_, 20015));
    EXPECT_TRUE(IsWindowVisible(popup));
    for (UINT id : {55001u, 24000u}) EXPECT_NE(driver_.Control(popup, id)->state & ZON_STATE_ENABLED, 0u) << id;
}

}  // namespace

namespace {

// The dial and the mute heard at the card: a tone through the effects driver, the card at the audio
// service's levels.
class LeisureHeardTest : public LeisureVolumeTest {
protected:
    // The listening starts once the base has registered the servers and ends before the base takes
    // them down, so the card is heard only while its surroundings exist.
    void SetUp() override
    {
        LeisureVolumeTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        heard_.Stop();
        LeisureVolumeTest::TearDown();
    }

    HeardCard heard_;
};

TEST_F(LeisureHeardTest, TheMasterDialAndTheMuteAreHeardAtTheCard)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ASSERT_NE(Speakers(), nullptr);
    // Full volume gives a known starting level, which makes the turn to 50 in the first step a
    // real change.
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 100));
    Pump();
    // The three steps are handed over as functions: turn the dial down, mute, and unmute. The
    // first returns the decibels the audio service reports for the new position. It uses EXPECT
    // because a failed ASSERT returns without a value, which a function returning a float does not
    // allow.
    heard_.ExpectMasterChanges(
        [&] {
            EXPECT_TRUE(driver_.TurnDial(window_, 20008, 50));
            Pump();
            float db = 0.0f;
            EXPECT_EQ(Speakers()->GetMasterVolumeLevel(&db), S_OK);
            EXPECT_NEAR(Scalar(), 0.5f, 1e-6);
            return db;
        },
        [&] {
            EXPECT_TRUE(driver_.Click(window_, 20010));
            Pump();
        },
        [&] {
            EXPECT_TRUE(driver_.Click(window_, 20010));
            Pump();
        });
}

}  // namespace

namespace {

const char16_t kRedirectKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge";
// Stands for "no such value" both when reading and when writing. A stored value of this size could
// not be told from a missing one, so the cases use 0 and 1.
constexpr DWORD kNoValue = 0xFFFFFFFF;

// The title bar's texts, logo, buttons and menus.
class LeisureTitleBarTest : public LeisureWindowTest {
protected:
    // The playback redirection's "StartUp" of a root: kNoValue for none.
    static DWORD StartUp(HKEY root) { return CRegApi(root).QueryDword(kRedirectKey, u"StartUp", kNoValue, TRUE); }
    static void SetStartUp(HKEY root, DWORD value)
    {
        // Writes nothing for kNoValue. The caller has to clear the root first, or a value from the
        // case before would remain.
        if (value != kNoValue) { ASSERT_TRUE(CRegApi(root).SetDword(kRedirectKey, u"StartUp", value)); }
    }
    // Only the value: the key may hold the devices' subkeys, which a key delete refuses.
    static void ClearStartUp(HKEY root)
    {
        HKEY key = nullptr;
        // A key that cannot be opened leaves nothing to delete, so the function returns quietly. A
        // key without the value is accepted too, through ERROR_FILE_NOT_FOUND below.
        if (RegOpenKeyExW(root, kRedirectKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        const LONG error = RegDeleteValueW(key, u"StartUp");
        RegCloseKey(key);
        EXPECT_TRUE(error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) << error;
    }
    ICreditboxTest* Creditbox() { return creditbox_.Get(); }

    // Let go after the window, which the base's TearDown destroys.
    CreditboxTestModule creditbox_;
};

TEST_F(LeisureTitleBarTest, TheTitleBarShowsItsTextsAndTheCardsDecoderLogo)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    EXPECT_EQ(driver_.Control(window_, 20016)->text, u"LEISURE MODE CONSOLE");
    EXPECT_EQ(driver_.Control(window_, 20003)->text, u"Home");
    EXPECT_EQ(driver_.Control(window_, 20009)->text, u"Speaker Volume");
    for (auto [id, text] : {std::pair{20002u, u"Home"}, std::pair{20015u, u"Headphones"}, std::pair{20004u, u"Mode"},
                            std::pair{20006u, u"Device"}})
        EXPECT_EQ(driver_.Control(window_, id)->secondaryText, text) << id;
    // Without the mode picker installed there is no switching.
    EXPECT_FALSE(FlagOne(20004));
    EXPECT_FALSE(FlagOne(20005));
    const std::u16string logo = driver_.Control(window_, 20111)->bitmapPath;
    const std::u16string theme = u"\\Theme\\Leisure\\Sprite_3TechLogo03.bmp";
    // The path starts with a folder that depends on the build, so just its tail is compared. The
    // size is checked first because the subtraction in substr is unsigned and would wrap for a
    // shorter path.
    ASSERT_GE(logo.size(), theme.size());
    EXPECT_EQ(logo.substr(logo.size() - theme.size()), theme);
    EXPECT_TRUE(FlagOne(20111));
}

TEST_F(LeisureTitleBarTest, ACardWhoseDolbyDoesNotAnswerShowsTheDtsLogo)
{
    Install(LEISURE_COMPONENT_PATH);
    Open(false);
    // Armed between creating and showing the console, so the failures meet the queries made while
    // the title bar is set up. The logo then ends in 02 where the normal one ends in 03.
    DcsTest::FailNext(IID_KIVADolby, 3, E_FAIL);
    ShowConsole();
    const std::u16string logo = driver_.Control(window_, 20111)->bitmapPath;
    const std::u16string dts = u"\\Leisure\\Sprite_3TechLogo02.bmp";
    ASSERT_GE(logo.size(), dts.size());
    EXPECT_EQ(logo.substr(logo.size() - dts.size()), dts);
}

TEST_F(LeisureTitleBarTest, TheDeviceButtonCopiesTheMachinesStartUpOverTheUsersAndTellsTheScreens)
{
    struct Case {
        DWORD machine, user, after;
        bool told;
    };
    // The user's value, when there is one, becomes the machine's (0 without one); none is never written.
    const Case cases[] = {{1, 0, 1, true}, {kNoValue, 1, 0, true}, {1, kNoValue, kNoValue, false}};
    OpenFixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.machine) + " " + std::to_string(c.user));
        ClearStartUp(HKEY_LOCAL_MACHINE);
        ClearStartUp(HKEY_CURRENT_USER);
        SetStartUp(HKEY_LOCAL_MACHINE, c.machine);
        SetStartUp(HKEY_CURRENT_USER, c.user);
        Log();
        // All cases run on one console, so the registry, the log and the callbacks are cleared
        // each time to keep a case from passing on the results of the one before.
        g_callbacks.clear();
        ASSERT_TRUE(driver_.Click(window_, 20006));
        EXPECT_EQ(StartUp(HKEY_CURRENT_USER), c.after);
        const std::vector<std::string> log = Log();
        EXPECT_EQ(Logged(log, "notify 101 100 " + std::to_string(c.after) + " 0 0"), c.told);
        // Screen 280 and the host are told in each case, whether or not a value was copied. Only
        // the notification to 101 depends on the user having one.
        EXPECT_TRUE(Logged(log, "notify 280 101 0 0 0"));
        EXPECT_EQ(g_callbacks, std::vector<UINT>{KVMODECB_DEVICEBUTTON});
    }
}

TEST_F(LeisureTitleBarTest, TheSystemMenuButtonActsOnCloseOnly)
{
    OpenFixture();
    host_.Take();
    // The answer is chosen before the click because the menu opens while the click is being
    // handled, and the pick must be waiting by then.
    driver_.PickMenuItem(SC_MINIMIZE);
    ASSERT_TRUE(driver_.Click(window_, 20001));
    Pump();
    // The picked item is a valid one of the menu, yet neither the window nor the host may notice
    // it. The host's record was emptied before, so an empty result belongs to this click.
    EXPECT_FALSE(IsIconic(window_));
    EXPECT_TRUE(host_.Take().empty());

    driver_.PickMenuItem(SC_CLOSE);
    ASSERT_TRUE(driver_.Click(window_, 20001));
    Pump();
    const std::vector<MSG> asked = host_.Take();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(asked[0].wParam, static_cast<WPARAM>(SC_CLOSE));
}

TEST_F(LeisureTitleBarTest, TheMenusAboutItemShowsTheBoxAndTheConsoleRefusesToGoMeanwhile)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ICreditboxTest* creditbox = Creditbox();
    ASSERT_NE(creditbox, nullptr);
    creditbox->TakeShown();
    // Starts as S_OK, the value the test does not expect, so a hook that never ran would fail the
    // last check.
    HRESULT whileOpen = S_OK;
    creditbox->WhileOpen([&] {
        // Refusing the query puts up a message box of its own. Its answer is prepared first, as
        // nobody is there to press the button.
        driver_.AnswerNextMessageBox(IDOK);
        whileOpen = mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0);
    });
    driver_.PickMenuItem(2026);
    ASSERT_TRUE(driver_.Click(window_, 8854));
    Pump();
    const auto shown = creditbox->TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::u16string(shown[0].title), u"Desk Starter");
    EXPECT_EQ(shown[0].owner, window_);
    // The card offers Dolby and DTS; the skin strings name them.
    EXPECT_EQ(shown[0].first, 1);
    EXPECT_EQ(shown[0].second, 2);
    EXPECT_EQ(whileOpen, E_FAIL);
}

// The box's resources are the about library beside the console's own, never one found elsewhere; without
// the skin's two decoder strings the box shows no logo values.
TEST_F(LeisureTitleBarTest, TheAboutBoxTakesItsResourcesFromTheConsolesFolderAndItsLogosFromTheSkinStrings)
{
    Install(LEISURE_COMPONENT_PATH);
    Open();
    ICreditboxTest* creditbox = Creditbox();
    ASSERT_NE(creditbox, nullptr);
    creditbox->TakeShown();
    // Loads the engine's own skin store module to reach its test interface, through which strings
    // can be removed and put back while the console runs. The reference is given back at the end.
    HMODULE skinstoreModule = LoadLibraryW((UiDriver::EngineFolder() + u"Skinstore.dll").c_str());
    ASSERT_NE(skinstoreModule, nullptr);
    auto skinstoreEntry = reinterpret_cast<SkinstoreTestInterfaceProc>(GetProcAddress(skinstoreModule, "SkinstoreTestInterface"));
    ASSERT_NE(skinstoreEntry, nullptr);
    ISkinstoreTest* skinstore = skinstoreEntry();
    // The box's strings 1 and 2 as its resources hold them while it is open.
    std::u16string title, second;
    // Opens the box once and returns its request. The strings are read inside the hook, while the
    // box still holds its resources. Without a box the lambda fails a check and returns an empty
    // request instead of reading past the list.
    const auto about = [&] {
        std::vector<AboutBoxRequest> open;
        creditbox->WhileOpen([&] {
            open = creditbox->TakeShown();
            WCHAR text[64] = {};
            title = !open.empty() && LoadStringW(open[0].resources, 1, text, 64) > 0 ? text : u"";
            second = !open.empty() && LoadStringW(open[0].resources, 2, text, 64) > 0 ? text : u"";
        });
        driver_.PickMenuItem(2026);
        EXPECT_TRUE(driver_.Click(window_, 8854));
        Pump();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? AboutBoxRequest{} : open[0];
    };

    // The about library holds the title alone; the console's own resources hold more.
    AboutBoxRequest request = about();
    // String 2 tells the two resource libraries apart: it is missing in the about library, while
    // in the console's own it reads "Home", as the test after this one shows.
    EXPECT_EQ(title, u"Leisure Mode Console");
    EXPECT_EQ(second, u"");
    EXPECT_EQ(request.first, 1);
    EXPECT_EQ(request.second, 2);

    for (UINT missing : {9700u, 9701u}) {
        SCOPED_TRACE(missing);
        const std::u16string kept = missing == 9700 ? u"Digital Decoder" : u"Surround Decoder";
        skinstore->RemoveString(1033, missing);
        // One missing string is enough to clear both values, not just its own. The string is put
        // back at the end of the pass, so the next pass again lacks exactly one.
        request = about();
        EXPECT_EQ(request.first, 0);
        EXPECT_EQ(request.second, 0);
        skinstore->SetString(1033, missing, kept);
    }
    FreeLibrary(skinstoreModule);
}

// A console whose folder has no about library gives the box its own resources rather than look elsewhere
// (the build's folder has one).
TEST_F(LeisureTitleBarTest, WithoutTheAboutLibraryBesideItTheBoxHasTheConsolesOwnResources)
{
    // The copy consists of the library, its resources and the skin, so its folder holds no about
    // library.
    Install(CopyConsole("no-about", LEISURE_RESOURCES_PATH, "Leisure/LeiMode.skin"));
    Open();
    ICreditboxTest* creditbox = Creditbox();
    ASSERT_NE(creditbox, nullptr);
    creditbox->TakeShown();
    std::u16string second;
    std::vector<AboutBoxRequest> shown;
    creditbox->WhileOpen([&] {
        shown = creditbox->TakeShown();
        WCHAR text[64] = {};
        if (!shown.empty() && LoadStringW(shown[0].resources, 2, text, 64) > 0) second = text;
    });
    driver_.PickMenuItem(2026);
    ASSERT_TRUE(driver_.Click(window_, 8854));
    Pump();
    ASSERT_EQ(shown.size(), 1u);
    // "Home" is string 2 of the console's own resources, so finding it proves which library the
    // box was given.
    EXPECT_EQ(second, u"Home");
    EXPECT_EQ(std::u16string(shown[0].title), u"Desk Starter");
}

}  // namespace

namespace {

// The classic device model: the title's dials on the card's winmm mixer through the console's mixer
// control, as another winmm client reads it.
class LeisureClassicTest : public LeisureWindowTest {
protected:
    void TearDown() override
    {
        LeisureWindowTest::TearDown();
        CoreAudioSim_Reset();
    }
    // A control of the mixer's speakers line, by type.
    static bool SpeakersControl(DWORD type, MIXERCONTROLW* control, DWORD* channels = nullptr)
    {
        // First finds the speakers line by its component type, then asks that line for its one
        // control of the wanted type. The object 0 without an object flag means the mixer device
        // with index 0. When channels is given it is filled as soon as the line is found, even if
        // the control then is not.
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        if (mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(0), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
            return false;
        if (channels) *channels = line.cChannels;
        MIXERLINECONTROLSW controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = type;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof *control;
        controls.pamxctrl = control;
        return mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(0), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR;
    }
    // The loudest channel of the speakers' volume.
    static DWORD SpeakersVolume()
    {
        MIXERCONTROLW control{};
        DWORD channels = 0;
        if (!SpeakersControl(MIXERCONTROL_CONTROLTYPE_VOLUME, &control, &channels)) return 0;
        // One DWORD per channel, which fits because MIXERCONTROLDETAILS_UNSIGNED consists of a
        // single DWORD. A result of 0 can mean silence or a failed call, so tests compare against
        // levels above it.
        std::vector<DWORD> values(channels);
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = control.dwControlID;
        details.cChannels = channels;
        details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        details.paDetails = values.data();
        if (mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(0), &details, 0) != MMSYSERR_NOERROR) return 0;
        return *std::max_element(values.begin(), values.end());
    }
    bool DialShown(UINT id) { return IsWindowVisible(driver_.WindowControl(window_, id)->window); }
    // The card's mixer roles, set as the install step writes them.
    static void SetRole(const char16_t* name, const char16_t* role)
    {
        // Must be called between Install, which writes the roles, and Open, which reads them.
        // Earlier it would be overwritten and later it would come too late for the dials.
        ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kSimCardMixerKey, name, role));
    }
};

TEST_F(LeisureClassicTest, TheMasterDialSetsTheSpeakersVolumeOfTheMixerAndARoleInCapitalsIsFound)
{
    Install(LEISURE_COMPONENT_PATH, false);
    SetRole(u"Bass", u"BASS");
    SetRole(u"Treble", u"treble");
    Open();
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(driver_.WindowControl(window_, 20008)->enabled);
    EXPECT_TRUE(DialShown(20011));
    EXPECT_TRUE(DialShown(20013));
    const int maximum = driver_.WindowControl(window_, 20008)->maximum;
    ASSERT_GT(maximum, 1);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, maximum / 2));
    Pump();
    // Converts the mixer's 0 to 65535 back to dial positions: with a maximum of 100, position 50
    // would be stored near 32768 and come back as about 50. One position of tolerance covers the
    // rounding, while the full position must hit 65535 exactly.
    EXPECT_NEAR(SpeakersVolume() * static_cast<double>(maximum) / 65535.0, maximum / 2, 1.0);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, maximum));
    Pump();
    EXPECT_EQ(SpeakersVolume(), 65535u);
}

TEST_F(LeisureClassicTest, WithoutTheToneRolesTheToneDialsStayHidden)
{
    Install(LEISURE_COMPONENT_PATH, false);
    // Gives the bass entry another role, so no control is named as the bass. Both tone dials are
    // then expected to be hidden, while the master dial goes on working.
    SetRole(u"Bass", u"Wave");
    Open();
    ASSERT_NE(window_, nullptr);
    EXPECT_FALSE(DialShown(20011));
    EXPECT_FALSE(DialShown(20013));
    EXPECT_TRUE(driver_.WindowControl(window_, 20008)->enabled);
}

// A burst of winmm control changes: another control's waiting change is handled first, a repeat is dropped.
TEST_F(LeisureClassicTest, ARepeatedQueuedControlChangeIsDropped)
{
    OpenFixture(true, false);
    ASSERT_NE(window_, nullptr);
    // Screen 6 is the one whose notifications are read below, so it must be on view before any
    // change is posted.
    GoTo(6, 0);
    MIXERCONTROLW bass{}, mute{};
    ASSERT_TRUE(SpeakersControl(MIXERCONTROL_CONTROLTYPE_BASS, &bass));
    ASSERT_TRUE(SpeakersControl(MIXERCONTROL_CONTROLTYPE_MUTE, &mute));
    // Takes the whole log but keeps only the lines telling screen 6 of a control change. Calling
    // it without using the result throws away what has gathered so far.
    auto notes = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (line.rfind("notify 6 977 ", 0) == 0) lines.push_back(line);
        return lines;
    };
    Pump();
    notes();
    const WPARAM mixer = 0x4D;
    // All three are posted before the loop runs, so they wait in the queue together. The order
    // bass, bass, mute must come out as mute, then bass once.
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, mixer, bass.dwControlID);
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, mixer, bass.dwControlID);
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, mixer, mute.dwControlID);
    Pump();
    const std::vector<std::string> burst = notes();
    ASSERT_EQ(burst.size(), 2u);
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, mixer, bass.dwControlID);
    Pump();
    // A single bass change is sent to learn what its line looks like. The burst is compared with
    // that, so the test need not know how the values in the line are made up.
    const std::vector<std::string> alone = notes();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(burst[1], alone[0]);  // the bass last, once
    EXPECT_NE(burst[0], alone[0]);  // the mute first
}

}  // namespace

// The Arcade mode component as a host sees it: registered, created by category and CLSID through Linkbase,
// initialised, shown, commanded and destroyed.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <cstring>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/mode_console.h"
#include "console/framework/reg_api.h"
#include "console/framework/testing/heard_card.h"
#include "console/framework/testing/run_program.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/card/card_identity.h"
#include "outside/creditbox/testing/creditbox_test_module.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/value_table.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resources.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "platform/winmm/mmsystem.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

namespace {

HRESULT AnyCallback(UINT, WPARAM, LPARAM, void*) { return S_OK; }

struct Described {
    int calls = 0;
    UINT reserved = 99;
    UINT size = 0;
    GUID reservedGuid{};
    CLSID clsid{};
    std::u16string name, description;
    UINT extraSize = 0, order = 0;
    char firstTextByte = 1;
};

HRESULT Describe(UINT reserved, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<Described*>(context);
    ++out->calls;
    out->reserved = reserved;
    out->size = d->cbSize;
    out->reservedGuid = d->guidReserved;
    out->clsid = d->clsid;
    out->name = d->pszName;
    out->description = d->pszDescription;
    out->extraSize = d->pExtra->cbSize;
    out->order = d->pExtra->nOrder;
    out->firstTextByte = d->pExtra->szText[0];
    return E_FAIL;  // ignored
}

}  // namespace

TEST_F(ArcadeModeTest, RegisteredInItsCategoryAndDescribesItself)
{
    Install(true);
    UINT count = 0;
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Mode2", nullptr, &count), KVINTRFC_OK);
    ASSERT_EQ(count, 1u);
    CLSID found{};
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Mode2", &found, &count), KVINTRFC_OK);
    EXPECT_EQ(found, CLSID_ArcadeModeConsole);
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_ArcadeModeConsole, name, 128, nullptr), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Arcade Mode Console");

    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    IKVMode* older = nullptr;
    ASSERT_EQ(mode->QueryInterface(IID_IKVMode, reinterpret_cast<void**>(&older)), S_OK);
    EXPECT_EQ(static_cast<void*>(older), static_cast<void*>(mode));
    older->Release();
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(mode->QueryInterface(CLSID_ArcadeModeConsole, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    KVPLUGININFO info{12345, 9, 9, 9};
    ASSERT_EQ(mode->GetInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, 12345u);
    EXPECT_EQ(info.nVersionMajor, 2u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);

    Described d;
    ASSERT_EQ(mode->Describe(Describe, &d), S_OK);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.reserved, 0u);
    EXPECT_EQ(d.size, sizeof(KVPLUGINDESC));
    EXPECT_EQ(d.reservedGuid, GUID_NULL);
    EXPECT_EQ(d.clsid, CLSID_ArcadeModeConsole);
    EXPECT_EQ(d.name, u"Arcade Mode Console");
    EXPECT_EQ(d.description, u"Arcade Mode console manages audio resouces in Arcade Audio Mode.");
    EXPECT_EQ(d.extraSize, 268u);
    EXPECT_EQ(d.order, 50u);
    EXPECT_EQ(d.firstTextByte, 0);
}

// While an object of the library lives the library stays; once the last one is released it may go.
TEST_F(ArcadeModeTest, TheLibraryStaysWhileAnObjectLives)
{
    Install(true);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    void* library = dlopen(ARCADE_COMPONENT_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    mode->Release();
    mode_ = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(library);
}

// CreateW reads the record within its fields: a short record or a name without terminator is refused, the id
// is bounded by the host's length and its own terminator; once initialised a second call keeps the manager.
TEST_F(ArcadeModeTest, CreateWReadsTheRecordWithinItsFields)
{
    Install(true);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), E_FAIL);
    EXPECT_EQ(mode->CreateW(nullptr), E_INVALIDARG);

    const std::u16string id = SpeakersId();
    KVMODECREATEW shortRecord = WideRecord(kSimCardName, id.c_str(), static_cast<UINT>(id.size()));
    shortRecord.cbSize = sizeof shortRecord - 1;
    EXPECT_EQ(mode->CreateW(&shortRecord), E_INVALIDARG);
    KVMODECREATEW unterminated = WideRecord(u"", id.c_str(), static_cast<UINT>(id.size()));
    std::fill(std::begin(unterminated.szDevice), std::end(unterminated.szDevice), u'x');
    EXPECT_EQ(mode->CreateW(&unterminated), E_INVALIDARG);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), E_FAIL);

    // A length beyond the text stops at its terminator (the id sits in a buffer of its own size).
    std::vector<WCHAR> exact(id.begin(), id.end());
    exact.push_back(0);
    KVMODECREATEW record = WideRecord(kSimCardName, exact.data(), 100000);
    EXPECT_EQ(mode->CreateW(&record), S_OK);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), S_OK);
    EXPECT_EQ(mode->CreateW(&unterminated), S_OK);
    // The first manager is still the one the console works with: its window opens on the card.
    MessageRecorder host(WM_SYSCOMMAND, WM_SYSCOMMAND);
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
}

// A create that cannot open the device leaves nothing behind: the next one with a good record opens it.
TEST_F(ArcadeModeTest, AFailedCreateIsRetried)
{
    Install(false);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    KVMODECREATEW bad = WideRecord(u"No such card", nullptr, 0);
    EXPECT_EQ(mode->CreateW(&bad), E_FAIL);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), E_FAIL);
    KVMODECREATEW good = WideRecord(kSimCardName, nullptr, 0);
    EXPECT_EQ(mode->CreateW(&good), S_OK);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), S_OK);
}

// Without core audio the console opens the device by the record's name, 8-bit or wide.
TEST_F(ArcadeModeTest, WithoutCoreAudioTheDeviceIsOpenedByName)
{
    Install(false);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    std::memset(narrow.szDevice, 'A', sizeof narrow.szDevice);
    EXPECT_EQ(mode->Create(&narrow), E_INVALIDARG);  // no terminator within the field
    std::strcpy(narrow.szDevice, "No such card");
    EXPECT_EQ(mode->Create(&narrow), E_FAIL);
    EXPECT_EQ(mode->Create(nullptr), E_INVALIDARG);
    const std::string name = Utf16ToUtf8Lossy(kSimCardName);
    std::strcpy(narrow.szDevice, name.c_str());
    narrow.cbSize = 4;
    EXPECT_EQ(mode->Create(&narrow), E_INVALIDARG);
    narrow.cbSize = sizeof narrow;
    EXPECT_EQ(mode->Create(&narrow), S_OK);
    EXPECT_EQ(mode->Destroy(), S_OK);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), E_FAIL);

    KVMODECREATEW wide = WideRecord(kSimCardName, nullptr, 0);
    EXPECT_EQ(mode->CreateW(&wide), S_OK);
}

// The window: made by the first Show, handed out by command 8; commands the console has nothing to do for
// answer S_OK, and Destroy takes the window with it.
TEST_F(ArcadeModeTest, ShowCommandsAndDestroy)
{
    Install(true);
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(CreateOnCard(mode), S_OK);

    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(mode->Command(KVMODECMD_GETHWND, nullptr, 0), S_OK);
    EXPECT_EQ(mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0), S_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(mode->Command(KVMODECMD_QUERY_CLOSE, nullptr, 0), S_OK);  // no window, nothing asked

    MessageRecorder host(WM_SYSCOMMAND, WM_SYSCOMMAND);
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
    ASSERT_EQ(mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0), S_OK);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & 0xC00000, 0);  // no caption
    WCHAR title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::u16string(title), u"Arcade Mode Console");
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
    HWND again = nullptr;
    mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&again), 0);
    EXPECT_EQ(again, window);

    for (UINT code : {KVMODECMD_ENDSESSION, KVMODECMD_SUSPEND, KVMODECMD_SESSIONCHANGE, KVMODECMD_RESUME, 14u, 99u})
        EXPECT_EQ(mode->Command(code, nullptr, 0), S_OK) << code;
    EXPECT_EQ(mode->Command(KVMODECMD_DEVICECHANGE, CommandArgument(1), 0), S_OK);

    EXPECT_EQ(mode->Deactivate(), S_OK);
    EXPECT_EQ(mode->Destroy(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(mode->Destroy(), S_OK);
    EXPECT_EQ(mode->SetCallback(AnyCallback, nullptr), E_FAIL);
}

// The lower pane starts on the speakers; the bass tab shows bass boost on the card's stereo speakers, and
// the tab last shown comes back at the next start.
TEST_F(ArcadeModeTest, TheLowerPaneKeepsItsTabAcrossStarts)
{
    Install(true);
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    UiDriver driver;
    MessageRecorder host(WM_SYSCOMMAND, WM_SYSCOMMAND);
    auto lowerScreen = [](HWND window, int id) { return GetDlgItem(GetDlgItem(window, 28006), id); };
    for (int start = 0; start < 2; ++start) {
        IKVMode2* mode = nullptr;
        ASSERT_EQ(KVCreateInstance(CLSID_ArcadeModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode)),
                  KVINTRFC_OK);
        ASSERT_EQ(CreateOnCard(mode), S_OK);
        ASSERT_EQ(mode->Show(host.Window()), S_OK);
        HWND window = nullptr;
        mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0);
        ASSERT_NE(window, nullptr);
        if (start == 0) {
            EXPECT_NE(lowerScreen(window, 3), nullptr);
            ASSERT_TRUE(driver.Click(window, 28004));
            EXPECT_EQ(lowerScreen(window, 3), nullptr);  // the speakers' screen window goes
        }
        EXPECT_NE(lowerScreen(window, 8), nullptr) << start;
        EXPECT_EQ(lowerScreen(window, 7), nullptr) << start;
        mode->Deactivate();
        mode->Destroy();
        mode->Release();
    }
}

namespace {

// The window's own controls the dump shows disabled (its screens' controls stand deeper).
size_t DisabledOwnControls(const std::string& dump)
{
    size_t count = 0;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  ") && line[2] != ' ' && line.find(" disabled") != std::string::npos) ++count;
    return count;
}

}  // namespace

// A host request the screens agree to turns the window's fifteen controls off while it is asked; going on
// (command 15 with 2) gives them back, and closing the window then asks the host to close it.
TEST_F(ArcadeModeTest, AnAgreedHostRequestHoldsTheControlsUntilItGoesOn)
{
    Install(true);
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    UiDriver driver;
    IKVMode2* mode = CreateConsole();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(CreateOnCard(mode), S_OK);
    MessageRecorder host(WM_SYSCOMMAND, WM_SYSCOMMAND);
    ASSERT_EQ(mode->Show(host.Window()), S_OK);
    HWND window = nullptr;
    mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window), 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DisabledOwnControls(driver.Dump(window)), 0u) << driver.Dump(window);

    EXPECT_EQ(mode->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);
    const std::string asked = driver.Dump(window);
    EXPECT_EQ(DisabledOwnControls(asked), 15u) << asked;
    EXPECT_NE(asked.find("control 28003 button at 10,338 150x24 \"Speakers\" checked second \"Speaker configuration\" disabled"),
              std::string::npos)
        << asked;
    // Any value but none and 2 does nothing.
    EXPECT_EQ(mode->Command(KVMODECMD_DEVICECHANGE, CommandArgument(1), 0), S_OK);
    EXPECT_EQ(DisabledOwnControls(driver.Dump(window)), 15u);

    EXPECT_EQ(mode->Command(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0), S_OK);
    EXPECT_EQ(DisabledOwnControls(driver.Dump(window)), 0u) << driver.Dump(window);

    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    std::vector<MSG> posted = host.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, SC_CLOSE);
}

// On the endpoint model the upper pane lists HOLO 3D, the Glintizer, the equaliser and the mixer topology, each
// with its texts, and opens on the first; a click moves the pane to the tab's screen in one transition that
// names both screens and the window, and a click on the tab shown does nothing.
TEST_F(ArcadeWindowTest, TheUpperTabsSwitchTheUpperPaneInOneTransition)
{
    ASSERT_NE(Open(), nullptr);
    const std::string dump = driver_.Dump(window_);
    EXPECT_NE(dump.find("control 28000 button at 10,40 150x24 \"3D\" checked second \"3D\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28010 button at 164,40 150x24 \"Premium\" second \"Enhancement\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28001 button at 318,40 150x24 \"Equalizer\" second \"Equalizer\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28002 button at 472,40 150x24 \"Mixer\" second \"Mixer\""), std::string::npos) << dump;
    const HWND holo = Screen(250);
    ASSERT_NE(holo, nullptr);
    RECT rect{};
    GetWindowRect(holo, &rect);
    EXPECT_EQ(rect.right - rect.left, 620);
    EXPECT_EQ(rect.bottom - rect.top, 262);
    EXPECT_EQ(Transitions(55555), 0u);

    ASSERT_TRUE(driver_.Click(window_, 28001));
    EXPECT_EQ(Screen(250), nullptr);
    ASSERT_NE(Screen(30), nullptr);
    EXPECT_EQ(TabState(28000), 0u);
    EXPECT_EQ(TabState(28001), 1u);
    const std::vector<TransitionRequest>& records = driver_.WindowControl(window_, 55555)->transitions;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cbSize, sizeof(TransitionRequest));
    EXPECT_NE(records[0].from, nullptr);
    EXPECT_NE(records[0].to, nullptr);
    EXPECT_NE(records[0].from, records[0].to);
    EXPECT_STREQ(records[0].fromName, "From");
    EXPECT_STREQ(records[0].toName, "To");
    EXPECT_EQ(records[0].fromHome, 1u);
    ASSERT_NE(records[0].owner, nullptr);
    EXPECT_EQ(records[0].owner->m_hWnd, window_);
    EXPECT_EQ(Transitions(55556), 0u);

    ASSERT_TRUE(driver_.Click(window_, 28001));
    EXPECT_EQ(Transitions(55555), 1u);
    ASSERT_TRUE(driver_.Click(window_, 28002));
    EXPECT_NE(Screen(36), nullptr);
    EXPECT_EQ(TabState(28001), 0u);
    EXPECT_EQ(TabState(28002), 1u);
    EXPECT_EQ(Transitions(55555), 2u);
}

namespace {

// A pane's screen covers the label it is shown over and is seen whole: no window it lies in cuts it off.
void ExpectSeenWholeOverLabel(HWND window, HWND screen, const SkinControlData* label)
{
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(label, nullptr);
    RECT expected = label->rect;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&expected), 2);
    RECT placed{};
    GetWindowRect(screen, &placed);
    EXPECT_TRUE(EqualRect(&placed, &expected)) << "at " << placed.left << "," << placed.top << " over " << label->id;
    RECT seen = placed;
    for (HWND parent = GetParent(screen); parent; parent = GetParent(parent)) {
        RECT bounds{};
        GetWindowRect(parent, &bounds);
        seen = {std::max(seen.left, bounds.left), std::max(seen.top, bounds.top), std::min(seen.right, bounds.right),
                std::min(seen.bottom, bounds.bottom)};
    }
    EXPECT_TRUE(EqualRect(&seen, &placed)) << "seen " << seen.left << "," << seen.top << "-" << seen.right << "," << seen.bottom
                                           << " over " << label->id;
}

}  // namespace

// Every screen of either pane is seen whole over its pane's label.
TEST_F(ArcadeWindowTest, EachPanesScreenIsSeenWholeOverItsLabel)
{
    struct PaneCase {
        UINT tab;
        int screen;
        UINT label;
    };
    const PaneCase kCases[] = {{28000, 250, 28005}, {28010, 55, 28005}, {28001, 30, 28005}, {28002, 36, 28005},
                               {28004, 8, 28006},   {28003, 3, 28006}};
    ASSERT_NE(Open(), nullptr);
    for (const PaneCase& c : kCases) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(driver_.Click(window_, c.tab));
        Pump();
        ExpectSeenWholeOverLabel(window_, Screen(c.screen), Tab(c.label));
    }
}

// A feature another program turns on lights its tab, whether shown or not, and going off darkens it again;
// the mixer tab has no light.
TEST_F(ArcadeWindowTest, EachTabIsLitWhileItsFeatureIsOn)
{
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(TabState(28010), 0u);
    EXPECT_EQ(TabState(28001), 0u);
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    CKIVAPdp pdp;
    ASSERT_TRUE(pdp.Init(Device(), nullptr));
    ASSERT_EQ(eq.SetEnabled(TRUE), S_OK);
    ASSERT_EQ(pdp.SetEnabled(TRUE), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return TabState(28001) == 2u && TabState(28010) == 2u; }))
        << TabState(28001) << " " << TabState(28010);
    EXPECT_EQ(TabState(28000), 1u);
    ASSERT_TRUE(driver_.Click(window_, 28001));
    EXPECT_EQ(TabState(28001), 3u);
    EXPECT_NE(driver_.Dump(window_).find("\"Equalizer\" checked state 3"), std::string::npos) << driver_.Dump(window_);

    ASSERT_EQ(eq.SetEnabled(FALSE), S_OK);
    ASSERT_EQ(pdp.SetEnabled(FALSE), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return TabState(28001) == 1u && TabState(28010) == 0u; }))
        << TabState(28001) << " " << TabState(28010);
    // A screen's own word for the equaliser, and the mixer's tab, which has no light.
    SendMessageW(window_, WM_ARCADE_NOTIFYSCREEN30, 1, 0);
    EXPECT_EQ(TabState(28001), 3u);
    ASSERT_TRUE(driver_.Click(window_, 28002));
    EXPECT_EQ(TabState(28001), 2u);
    EXPECT_EQ(TabState(28002), 1u);
    eq.Detach();
    pdp.Detach();
}

// A screen's request for another screen goes to the pane that has it; the tabs stay as they are.
TEST_F(ArcadeWindowTest, AScreensRequestSwitchesThePaneThatHasTheScreen)
{
    ASSERT_NE(Open(), nullptr);
    SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 255, 250);
    EXPECT_EQ(Screen(250), nullptr);
    EXPECT_NE(Screen(255), nullptr);
    EXPECT_EQ(TabState(28000), 1u);
    EXPECT_EQ(Transitions(55555), 1u);
    // The headphone-volume dial is a small window of its own.
    SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 296, 3);
    EXPECT_EQ(Screen(3), nullptr);
    EXPECT_EQ(Transitions(55556), 1u);
    EXPECT_EQ(TabState(28003), 1u);
}

// The upper tab shown last comes back at the next start; a remembered screen no tab shows opens the first tab.
TEST_F(ArcadeWindowTest, TheUpperPaneKeepsItsTabAcrossStarts)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(driver_.Click(window_, 28001));
    Reopen();
    EXPECT_NE(Screen(30), nullptr);
    EXPECT_EQ(Screen(250), nullptr);
    EXPECT_EQ(TabState(28001), 1u);
    EXPECT_EQ(TabState(28000), 0u);
    mode_->Deactivate();
    mode_->Destroy();
    EXPECT_EQ(CRegApi(HKEY_CURRENT_USER).QueryDword(u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console", u"UpperTab", 0, TRUE), 30u);

    ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetDword(u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console", u"UpperTab", 201));
    Reopen();
    EXPECT_NE(Screen(250), nullptr);
    EXPECT_EQ(TabState(28000), 1u);
}

// The dial sets the speakers' volume and the mute button their mute; another program's change moves the dial
// unless the user is dragging it.
TEST_F(ArcadeWindowTest, TheDialAndMuteActOnTheSpeakersAndFollowOthers)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_NE(Speakers(), nullptr);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 50));
    Pump();
    float scalar = -1.0f;
    ASSERT_EQ(Speakers()->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_FLOAT_EQ(scalar, 0.5f);
    EXPECT_EQ(driver_.WindowControl(window_, 20008)->position, 50);
    EXPECT_EQ(driver_.DialTooltip(window_, 20008), std::u16string(u"50%"));

    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(Speakers()->SetMasterVolumeLevelScalar(0.7f, &other), S_OK);
    Pump();
    EXPECT_EQ(driver_.WindowControl(window_, 20008)->position, 70);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 40, 0x10));
    ASSERT_EQ(Speakers()->SetMasterVolumeLevelScalar(0.9f, &other), S_OK);
    Pump();
    EXPECT_EQ(driver_.WindowControl(window_, 20008)->position, 40);

    ASSERT_TRUE(driver_.Click(window_, 20010));
    BOOL muted = FALSE;
    ASSERT_EQ(Speakers()->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    ASSERT_EQ(Speakers()->SetMute(FALSE, &other), S_OK);
    Pump();
    EXPECT_FALSE(Tab(20010)->checked);
}

// On the classic model the upper pane lists the 3D screen, the Glintizer, the equaliser and the mixer, each
// pane's screen seen whole.
TEST_F(ArcadeWindowTest, TheClassicModelListsTheDevicesScreens)
{
    ASSERT_NE(Open(false), nullptr);
    ExpectSeenWholeOverLabel(window_, Screen(21), Tab(28005));
    ASSERT_TRUE(driver_.Click(window_, 28002));
    ExpectSeenWholeOverLabel(window_, Screen(35), Tab(28005));
    ExpectSeenWholeOverLabel(window_, Screen(3), Tab(28006));
    EXPECT_EQ(TabState(28002), 1u);
}

// The headphone button opens the headphone-volume popup topmost, its lower-right corner at the button's centre;
// its dial sets both of the mixer effects' headphone values.
TEST_F(ArcadeWindowTest, TheHeadphoneButtonOpensTheHeadphoneVolumePopup)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(driver_.Click(window_, 20011));
    const HWND popup = FindWindowW(nullptr, u"Headphone volume");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_NE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT button{}, own{};
    const SkinControlData* headphones = Tab(20011);
    button = headphones->rect;
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&button), 2);
    GetWindowRect(popup, &own);
    EXPECT_EQ(own.right, (button.left + button.right + 1) / 2);
    EXPECT_EQ(own.bottom, (button.top + button.bottom + 1) / 2);
    EXPECT_EQ(driver_.Control(popup, 55001)->text, u"Headphone volume");
    SkinWindowData* dial = driver_.WindowControl(popup, 55002);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->maximum, 100);
    EXPECT_EQ(dial->mode, 0);

    ASSERT_TRUE(driver_.TurnDial(popup, 55002, 40));
    CKIVAMixerFx mixerFx;
    ASSERT_TRUE(mixerFx.Init(Device(), nullptr));
    DWORD first = 0, second = 0;
    EXPECT_EQ(mixerFx.CallFeature4x2(kMixerFxHeadphoneA, &first), S_OK);
    EXPECT_EQ(mixerFx.CallFeature4x2(kMixerFxHeadphoneB, &second), S_OK);
    EXPECT_EQ(first, 40u);
    EXPECT_EQ(second, 40u);
    mixerFx.Detach();
}

namespace {

bool ButtonChecked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
std::u16string TextOf(HWND dialog, int id)
{
    WCHAR text[128] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 128);
    return text;
}

}  // namespace

// A card that decodes shows the decoder mode on and the output choice off; choosing pass-through and the third
// output writes both decoders' state and output on OK.
TEST_F(ArcadeWindowTest, TheSettingsDialogWritesTheDecoderModeAndOutputOnOk)
{
    // The card is set before the console opens: no late event of it reaches the dialog.
    Install(true);
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), nullptr));
    ASSERT_EQ(dolby.CallFeature4(DWORD(1)), S_OK);
    CKIVADTS dts;
    ASSERT_TRUE(dts.Init(Device(), nullptr));
    ASSERT_EQ(dts.CallFeature4(DWORD(0)), S_OK);
    ASSERT_NE(Open(), nullptr);
    bool ran = false;
    driver_.WhenIdle([&] {
        ran = true;
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(ButtonChecked(dialog, 1014));
        EXPECT_FALSE(ButtonChecked(dialog, 1015));
        for (int id : {1021, 1019, 1017, 1018}) {
            EXPECT_TRUE(Shown(dialog, id)) << id;
            EXPECT_FALSE(Enabled(dialog, id)) << id;
        }
        EXPECT_TRUE(driver_.PressButton(dialog, 1015));
        EXPECT_TRUE(Enabled(dialog, 1019));
        EXPECT_TRUE(driver_.SelectItem(dialog, 1019, 2));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    ASSERT_TRUE(ran);
    EXPECT_EQ(FindWindowW(nullptr, u"Settings"), nullptr);
    DWORD value = 9;
    ASSERT_EQ(dolby.CallFeature3(&value), S_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(dolby.CallFeature11(&value), S_OK);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(dts.CallFeature3(&value), S_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(dts.CallFeature9(&value), S_OK);
    EXPECT_EQ(value, 2u);
    dolby.Detach();
    dts.Detach();
}

// The output shows DTS's choice; OK leaves each decoder's own choice alone while the user did not change it.
TEST_F(ArcadeWindowTest, TheOutputChoiceIsWrittenOnlyWhenChanged)
{
    // The card is set before the console opens: no late event of it reaches the dialog.
    Install(true);
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), nullptr));
    ASSERT_EQ(dolby.CallFeature12(DWORD(0)), S_OK);
    ASSERT_EQ(dolby.CallFeature4(DWORD(0)), S_OK);
    CKIVADTS dts;
    ASSERT_TRUE(dts.Init(Device(), nullptr));
    ASSERT_EQ(dts.CallFeature10(DWORD(1)), S_OK);
    ASSERT_EQ(dts.CallFeature4(DWORD(0)), S_OK);
    ASSERT_NE(Open(), nullptr);
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(Shown(dialog, 1017));
        EXPECT_TRUE(Shown(dialog, 1018));
        EXPECT_TRUE(ButtonChecked(dialog, 1015));
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 1019), CB_GETCURSEL, 0, 0), 1);
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    DWORD value = 9;
    ASSERT_EQ(dolby.CallFeature11(&value), S_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(dts.CallFeature9(&value), S_OK);
    EXPECT_EQ(value, 1u);
    dolby.Detach();
    dts.Detach();
}

// The Dolby page writes its three options when closed with OK; cancelled, it writes nothing and opens again
// with the values last written.
TEST_F(ArcadeWindowTest, TheDolbyPageWritesOnlyOnOk)
{
    // The card is set before the console opens: no late event of it reaches the dialog.
    Install(true);
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), nullptr));
    ASSERT_EQ(dolby.CallFeature4(DWORD(0)), S_OK);
    ASSERT_EQ(dolby.CallFeature10(DWORD(0)), S_OK);
    ASSERT_EQ(dolby.CallFeature6(DWORD(2)), S_OK);
    ASSERT_EQ(dolby.CallFeature8(DWORD(2)), S_OK);
    ASSERT_NE(Open(), nullptr);
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        driver_.WhenIdle([&] {
            const HWND page = FindWindowW(nullptr, u"Dolby settings");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(ButtonChecked(page, 2054));
            EXPECT_TRUE(ButtonChecked(page, 1016));
            EXPECT_TRUE(ButtonChecked(page, 1015));
            EXPECT_TRUE(driver_.PressButton(page, 2055));
            EXPECT_TRUE(driver_.PressButton(page, 2029));
            EXPECT_TRUE(driver_.PressButton(page, 2027));
            EXPECT_TRUE(driver_.CloseDialog(page, IDOK));
        });
        EXPECT_TRUE(driver_.PressButton(dialog, 1017));
        driver_.WhenIdle([&] {
            const HWND page = FindWindowW(nullptr, u"Dolby settings");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(ButtonChecked(page, 2055));
            EXPECT_TRUE(driver_.PressButton(page, 2056));
            EXPECT_TRUE(driver_.CloseDialog(page, IDCANCEL));
        });
        EXPECT_TRUE(driver_.PressButton(dialog, 1017));
        driver_.WhenIdle([&] {
            const HWND page = FindWindowW(nullptr, u"Dolby settings");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(ButtonChecked(page, 2055));
            EXPECT_FALSE(ButtonChecked(page, 2056));
            EXPECT_TRUE(driver_.CloseDialog(page, IDCANCEL));
        });
        EXPECT_TRUE(driver_.PressButton(dialog, 1017));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDCANCEL));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    DWORD value = 9;
    ASSERT_EQ(dolby.CallFeature9(&value), S_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(dolby.CallFeature5(&value), S_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(dolby.CallFeature7(&value), S_OK);
    EXPECT_EQ(value, 1u);
    dolby.Detach();
}

namespace {

std::vector<UINT> g_hostCallbacks;
HRESULT RecordCallback(UINT code, WPARAM, LPARAM, void*)
{
    g_hostCallbacks.push_back(code);
    return S_OK;
}

}  // namespace

// A mode change asked while the settings dialog is open is refused with its box; the controls stay off, and
// closing the window then tells the host it may go on.
TEST_F(ArcadeWindowTest, AModeChangeIsRefusedWhileTheSettingsDialogIsOpen)
{
    ASSERT_NE(Open(), nullptr);
    g_hostCallbacks.clear();
    ASSERT_EQ(mode_->SetCallback(RecordCallback, nullptr), S_OK);
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        driver_.AnswerNextMessageBox(IDOK);
        EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), E_FAIL);
        const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Arcade Mode Console");
        EXPECT_EQ(boxes[0].text, u"The console cannot change the mode while one of its dialogs is open.");
        EXPECT_EQ(boxes[0].owner, window_);
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDCANCEL));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    EXPECT_EQ(DisabledOwnControls(driver_.Dump(window_)), 15u) << driver_.Dump(window_);
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(host_.Take().empty());
    ASSERT_EQ(g_hostCallbacks.size(), 1u);
    EXPECT_EQ(g_hostCallbacks[0], 4u);
}

namespace {

// The title bar with the about library's test side.
class ArcadeTitleBarTest : public ArcadeWindowTest {
protected:
    ICreditboxTest* Creditbox() { return creditbox_.Get(); }

    // Let go after the window, which the base's TearDown destroys.
    CreditboxTestModule creditbox_;
};

}  // namespace

// The menu's about item shows the box with the logos of a card with both decoders; a close asked meanwhile is
// refused with its box, and closing the window afterwards tells the host it may close.
TEST_F(ArcadeTitleBarTest, TheAboutBoxHoldsOffAClose)
{
    ASSERT_NE(Open(), nullptr);
    g_hostCallbacks.clear();
    ASSERT_EQ(mode_->SetCallback(RecordCallback, nullptr), S_OK);
    ICreditboxTest* creditbox = Creditbox();
    ASSERT_NE(creditbox, nullptr);
    creditbox->TakeShown();
    HRESULT whileOpen = S_OK;
    std::vector<MessageBoxRecord> boxes;
    std::u16string title;
    creditbox->WhileOpen([&] {
        const std::vector<AboutBoxRequest> open = creditbox->TakeShown();
        WCHAR text[64] = {};
        if (!open.empty() && LoadStringW(open[0].resources, 1, text, 64) > 0) title = text;
        driver_.AnswerNextMessageBox(IDOK);
        whileOpen = mode_->Command(KVMODECMD_QUERY_CLOSE, nullptr, 0);
        boxes = driver_.MessageBoxes();
    });
    driver_.PickMenuItem(2026);
    ASSERT_TRUE(driver_.Click(window_, 8854));
    Pump();
    EXPECT_EQ(whileOpen, E_FAIL);
    EXPECT_EQ(title, u"Arcade Mode Console");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The console cannot close while one of its dialogs is open.");
    EXPECT_EQ(boxes[0].type & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
    SendMessageW(window_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(host_.Take().empty());
    ASSERT_EQ(g_hostCallbacks.size(), 1u);
    EXPECT_EQ(g_hostCallbacks[0], 5u);
}

TEST_F(ArcadeTitleBarTest, TheAboutBoxShowsTheDecodersLogos)
{
    ASSERT_NE(Open(), nullptr);
    ICreditboxTest* creditbox = Creditbox();
    ASSERT_NE(creditbox, nullptr);
    creditbox->TakeShown();
    driver_.PickMenuItem(2026);
    ASSERT_TRUE(driver_.Click(window_, 8854));
    Pump();
    const auto shown = creditbox->TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::u16string(shown[0].title), u"Desk Starter");
    EXPECT_EQ(shown[0].owner, window_);
    EXPECT_EQ(shown[0].first, 1);
    EXPECT_EQ(shown[0].second, 2);
}

// Help, from the menu or the help button, opens the console's help file beside the library.
TEST_F(ArcadeTitleBarTest, HelpOpensTheConsolesHelpFile)
{
    ASSERT_NE(Open(), nullptr);
    TempFolder folder;
    const std::string record = (folder.Path() / "launches").string();
    setenv(kLaunchRecordVariable, record.c_str(), 1);
    driver_.PickMenuItem(2024);
    ASSERT_TRUE(driver_.Click(window_, 8854));
    ASSERT_TRUE(driver_.Click(window_, 57670));
    const std::vector<LaunchRecord> launches = ReadLaunchRecords(record).value_or(std::vector<LaunchRecord>{});
    unsetenv(kLaunchRecordVariable);
    ASSERT_EQ(launches.size(), 2u);
    for (const LaunchRecord& launch : launches) {
        EXPECT_TRUE(launch.file.ends_with(u"\\Help\\ArcadeMode.chm")) << std::string(launch.file.begin(), launch.file.end());
        EXPECT_TRUE(launch.parameters.empty());
    }
}

// The system menu's Close asks the host to close the console; the device button tells the host.
TEST_F(ArcadeTitleBarTest, TheSystemMenusCloseAndTheDeviceButtonGoToTheHost)
{
    ASSERT_NE(Open(), nullptr);
    g_hostCallbacks.clear();
    ASSERT_EQ(mode_->SetCallback(RecordCallback, nullptr), S_OK);
    driver_.PickMenuItem(SC_CLOSE);
    ASSERT_TRUE(driver_.Click(window_, 20001));
    Pump();
    const std::vector<MSG> asked = host_.Take();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_TRUE(IsWindow(window_));
    ASSERT_TRUE(driver_.Click(window_, 20006));
    ASSERT_EQ(g_hostCallbacks.size(), 1u);
    EXPECT_EQ(g_hostCallbacks[0], 3u);
}

// The digital switch shows the card's "Digital IO" part and OK turns it the way chosen; the headphone options
// are the headphone control's two items.
TEST_F(ArcadeWindowTest, TheSettingsDialogTurnsTheDigitalSwitchAndTheHeadphoneOptions)
{
    ASSERT_NE(Open(), nullptr);
    bool wasOn = false;
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        for (int id : {1006, 1002, 1003, 1010, 1011}) EXPECT_TRUE(Enabled(dialog, id)) << id;
        wasOn = ButtonChecked(dialog, 1002);
        EXPECT_NE(ButtonChecked(dialog, 1003), wasOn);
        EXPECT_TRUE(driver_.PressButton(dialog, wasOn ? 1003 : 1002));
        EXPECT_FALSE(ButtonChecked(dialog, 1011));
        EXPECT_TRUE(driver_.PressButton(dialog, 1011));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    CKIVAHeadphoneCtrl headphones;
    ASSERT_TRUE(headphones.Init(Device(), nullptr));
    DWORD value = 9;
    ASSERT_EQ(headphones.CallFeature5x2(DWORD(2), &value), S_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(headphones.CallFeature5x2(DWORD(1), &value), S_OK);
    EXPECT_EQ(value, 0u);
    headphones.Detach();
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ButtonChecked(dialog, 1002), !wasOn);
        EXPECT_EQ(ButtonChecked(dialog, 1003), wasOn);
        EXPECT_TRUE(ButtonChecked(dialog, 1011));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDCANCEL));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
}

// The mode-switch button and its label show only while the mode picker is installed (its program exists) and the
// card offers several modes; the button asks the host for the picker.
TEST_F(ArcadeWindowTest, TheModeSwitchShowsWithTheModePickerInstalled)
{
    const auto shown = [&](UINT id) { return (Tab(id)->state & ZON_STATE_VISIBLE) != 0; };
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(shown(20004));
    EXPECT_FALSE(shown(20005));
    mode_->Deactivate();
    mode_->Destroy();
    mode_->Release();
    mode_ = nullptr;

    TempFolder folder;
    const std::string picker = (folder.Path() / "Pivotrun.exe").string();
    std::ofstream(picker) << "MZ";
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.SetString(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pivotrun.exe\\", nullptr,
                                  LinuxPathToWindows(picker, true).c_str()));
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(shown(20004));
    EXPECT_TRUE(shown(20005));
    g_hostCallbacks.clear();
    ASSERT_EQ(mode_->SetCallback(RecordCallback, nullptr), S_OK);
    ASSERT_TRUE(driver_.Click(window_, 20004));
    ASSERT_EQ(g_hostCallbacks.size(), 1u);
    EXPECT_EQ(g_hostCallbacks[0], 1u);
}

// While the dialog is open, another program's decoder changes reach it on its own thread: Dolby decoding on selects
// the decoder mode and turns the output choice off; a new DTS output choice is shown.
TEST_F(ArcadeWindowTest, TheSettingsDialogFollowsOtherProgramsDecoderChanges)
{
    // The card is set before the console opens: no late event of it reaches the dialog.
    Install(true);
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), nullptr));
    ASSERT_EQ(dolby.CallFeature4(DWORD(0)), S_OK);
    CKIVADTS dts;
    ASSERT_TRUE(dts.Init(Device(), nullptr));
    ASSERT_EQ(dts.CallFeature4(DWORD(0)), S_OK);
    ASSERT_EQ(dts.CallFeature10(DWORD(0)), S_OK);
    ASSERT_NE(Open(), nullptr);
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(ButtonChecked(dialog, 1015));
        ASSERT_EQ(dts.CallFeature10(DWORD(2)), S_OK);
        EXPECT_TRUE(PumpUntil([&] { return SendMessageW(GetDlgItem(dialog, 1019), CB_GETCURSEL, 0, 0) == 2; }));
        ASSERT_EQ(dolby.CallFeature4(DWORD(1)), S_OK);
        EXPECT_TRUE(PumpUntil([&] { return ButtonChecked(dialog, 1014); }));
        EXPECT_FALSE(ButtonChecked(dialog, 1015));
        EXPECT_FALSE(Enabled(dialog, 1019));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDCANCEL));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    ASSERT_EQ(dolby.CallFeature4(DWORD(0)), S_OK);
    dolby.Detach();
    dts.Detach();
}

// A card that decodes Dolby Digital only: the decoder group and the Dolby page show, the DTS page does not.
TEST_F(ArcadeWindowTest, ADolbyOnlyCardHidesTheDtsPage)
{
    ServeCard([](dcs::CardDescription& card) { card.DtsDecoder = false; });
    ASSERT_NE(Open(), nullptr);
    bool ran = false;
    driver_.WhenIdle([&] {
        ran = true;
        const HWND dialog = FindWindowW(nullptr, u"Settings");
        ASSERT_NE(dialog, nullptr);
        for (int id : {1014, 1015, 1019, 1017}) EXPECT_TRUE(Shown(dialog, id)) << id;
        EXPECT_FALSE(Shown(dialog, 1018));
        EXPECT_TRUE(driver_.CloseDialog(dialog, IDCANCEL));
    });
    ASSERT_TRUE(driver_.Click(window_, 28013));
    EXPECT_TRUE(ran);
}

namespace {

// The multi-function jack's function as another program reads it.
DWORD JackFunction(IKVApi* device)
{
    DWORD selected = 9;
    IKVJackEnum* list = nullptr;
    EXPECT_EQ(device->GetFeature(IID_KIVAJackEnum, reinterpret_cast<void**>(&list)), S_OK);
    if (!list) return selected;
    IUnknown* jack = nullptr;
    EXPECT_EQ(list->GetJack(dcs::kMultiFunctionJack, &jack), S_OK);
    list->Release();
    IKVJackFunction* function = nullptr;
    if (jack) {
        EXPECT_EQ(jack->QueryInterface(IID_KIVAJackFunction, reinterpret_cast<void**>(&function)), S_OK);
        jack->Release();
    }
    if (function) {
        EXPECT_EQ(function->GetSelected(&selected), S_OK);
        function->Release();
    }
    return selected;
}

}  // namespace

// Without a part in the "Digital IO" role the switch is the multi-function jack's: the jack's label, its two
// functions' texts, the function selected, and OK selects the other function.
TEST_F(ArcadeWindowTest, WithoutADigitalIoPartTheSwitchIsTheJacksFunction)
{
    installed_ = [] {
        ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kSimCardMixerKey, u"Digital Input Switch", u"Tapout"));
    };
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(JackFunction(Device()), 0u);
    for (DWORD expected : {1u, 0u}) {
        bool ran = false;
        driver_.WhenIdle([&] {
            ran = true;
            const HWND dialog = FindWindowW(nullptr, u"Settings");
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(TextOf(dialog, 1006), u"Jack function");
            EXPECT_EQ(TextOf(dialog, 1002), u"Line in");
            // The card's digital function is an optical input.
            EXPECT_EQ(TextOf(dialog, 1003), u"Digital in (optical)");
            for (int id : {1006, 1002, 1003}) EXPECT_TRUE(Enabled(dialog, id)) << id;
            EXPECT_EQ(ButtonChecked(dialog, 1002), expected == 1);
            EXPECT_EQ(ButtonChecked(dialog, 1003), expected == 0);
            EXPECT_TRUE(driver_.PressButton(dialog, expected == 1 ? 1003 : 1002));
            EXPECT_TRUE(driver_.CloseDialog(dialog, IDOK));
        });
        ASSERT_TRUE(driver_.Click(window_, 28013));
        ASSERT_TRUE(ran);
        EXPECT_EQ(JackFunction(Device()), expected);
    }
}

namespace {

// Another winmm client sets a control of the mixer's speakers line to value on every channel.
void SetSpeakersControl(DWORD type, DWORD value)
{
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(0), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = type;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    ASSERT_EQ(mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(0), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    const DWORD channels = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels, MIXERCONTROLDETAILS_UNSIGNED{value});
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = channels;
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    details.paDetails = values.data();
    ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(0), &details, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_MIXER),
              MMSYSERR_NOERROR);
}

}  // namespace

// Classic model: another winmm client's changes of the speakers' volume and mute reach the dial and the mute
// button; of a burst of volume changes the last one is shown.
TEST_F(ArcadeWindowTest, OnTheClassicModelTheDialAndMuteFollowTheMixer)
{
    ASSERT_NE(Open(false), nullptr);
    const SkinWindowData* dial = driver_.WindowControl(window_, 20008);
    ASSERT_NE(dial, nullptr);
    ASSERT_GT(dial->maximum, 0);
    SetSpeakersControl(MIXERCONTROL_CONTROLTYPE_MUTE, 0);
    SetSpeakersControl(MIXERCONTROL_CONTROLTYPE_VOLUME, 0);
    Pump();
    EXPECT_EQ(dial->position, 0);
    EXPECT_FALSE(Tab(20010)->checked);
    for (DWORD value : {0x4000u, 0x8000u, 0xFFFFu}) SetSpeakersControl(MIXERCONTROL_CONTROLTYPE_VOLUME, value);
    SetSpeakersControl(MIXERCONTROL_CONTROLTYPE_MUTE, 1);
    Pump();
    EXPECT_EQ(dial->position, dial->maximum);
    EXPECT_TRUE(Tab(20010)->checked);
    SetSpeakersControl(MIXERCONTROL_CONTROLTYPE_MUTE, 0);
    Pump();
    EXPECT_FALSE(Tab(20010)->checked);
}

// The dial at 50 lowers a tone at the card by the speakers' new level in dB; mute silences it.
TEST_F(ArcadeHeardTest, TheDialAndMuteAreHeardAtTheCard)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_NE(Speakers(), nullptr);
    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 100));
    Pump();
    heard_.ExpectMasterChanges(
        [&] {
            EXPECT_TRUE(driver_.TurnDial(window_, 20008, 50));
            Pump();
            float db = 0.0f, scalar = 0.0f;
            EXPECT_EQ(Speakers()->GetMasterVolumeLevel(&db), S_OK);
            EXPECT_EQ(Speakers()->GetMasterVolumeLevelScalar(&scalar), S_OK);
            EXPECT_FLOAT_EQ(scalar, 0.5f);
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

namespace {

// The bass tab's screens on the card with the effects driver under it, the console's server this process's.
class ArcadeBassTest : public ArcadeCardTest {
protected:
    using ArcadeCardTest::ArcadeCardTest;
    // The console on the card (edited as given) at this configuration, the bass tab shown; the lower pane's screen.
    HWND OpenBass(int configuration, const std::function<void(dcs::CardDescription&)>& edit = [](dcs::CardDescription&) {})
    {
        ServeCard(edit);
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(configuration);
        if (HasFatalFailure() || !Open()) return nullptr;
        EXPECT_TRUE(driver_.Click(window_, 28004));
        Pump();
        screen_ = LowerScreen();
        return screen_;
    }
    HWND LowerScreen()
    {
        for (int id : {7, 8})
            if (HWND screen = Screen(id)) return screen;
        return nullptr;
    }
};

// A card whose driver has no bass boost.
class ArcadeNoBassBoostTest : public ArcadeBassTest {
protected:
    ArcadeNoBassBoostTest() : ArcadeBassTest(WithoutBassBoost()) {}
    static CapabilityRecord WithoutBassBoost()
    {
        CapabilityRecord record = AllOn();
        record.BassBoost = 0;
        return record;
    }
};

}  // namespace

// Classic model: at the headphones the 3D tab shows the headphones' 3D screen; another program's change to 5.1
// takes the pane to the extended speakers' in one transition, the tab kept. With another tab shown, a change
// leaves the upper pane alone.
TEST_F(ArcadeBassTest, TheClassic3DTabFollowsTheSpeakerLayout)
{
    ServeCard([](dcs::CardDescription&) {});
    ASSERT_FALSE(HasFatalFailure());
    SetSpeakerConfig(5);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(Open(false), nullptr);
    Pump();
    ASSERT_NE(Screen(20), nullptr);
    EXPECT_EQ(Transitions(55555), 0u);

    SetSpeakerConfig(2);
    EXPECT_TRUE(PumpUntil([&] { return Screen(23) != nullptr; }));
    EXPECT_EQ(Screen(20), nullptr);
    EXPECT_EQ(Transitions(55555), 1u);
    EXPECT_EQ(TabState(28000) & 1u, 1u);

    ASSERT_TRUE(driver_.Click(window_, 28001));
    ASSERT_TRUE(driver_.Click(window_, 28004));
    Pump();
    ASSERT_NE(Screen(30), nullptr);
    ASSERT_NE(Screen(7), nullptr);
    SetSpeakerConfig(5);
    // The bass tab's screen shows the notice has come.
    EXPECT_TRUE(PumpUntil([&] { return Screen(8) != nullptr; }));
    EXPECT_NE(Screen(30), nullptr);
    EXPECT_EQ(Screen(20), nullptr);
    EXPECT_EQ(Transitions(55555), 2u);
    EXPECT_EQ(TabState(28001) & 1u, 1u);
}

// The bass tab shows bass management for the layouts with a subwoofer and bass boost for the others, and
// follows each change of the layout while it shows.
TEST_F(ArcadeBassTest, TheBassTabShowsTheScreenOfTheLayout)
{
    ASSERT_NE(OpenBass(0), nullptr);
    EXPECT_NE(Screen(8), nullptr);
    for (int configuration : {2, 1, 3, 7, 4, 5, 8, 0, 9}) {
        SetSpeakerConfig(configuration);
        const int expected = configuration == 2 || configuration == 3 || configuration == 4 || configuration == 8 ||
                                     configuration == 9
                                 ? 7
                                 : 8;
        EXPECT_TRUE(PumpUntil([&] { return Screen(expected) != nullptr; })) << configuration;
        EXPECT_EQ(Screen(15 - expected), nullptr) << configuration;
    }
}

// The gain's caption names the top of its range by the integer part: a top of 9.9 dB reads 9.
TEST_F(ArcadeBassTest, TheGainCaptionTakesTheIntegerPartOfTheTop)
{
    ASSERT_NE(OpenBass(2), nullptr);
    DcsTest::SetLevelRange(DcsTest::Level::SubwooferGain, -9.9f, 9.9f, 0.1f);
    // The screen is made again when the tab comes back.
    EXPECT_TRUE(driver_.Click(window_, 28003));
    Pump();
    EXPECT_TRUE(driver_.Click(window_, 28004));
    Pump();
    screen_ = LowerScreen();
    ASSERT_EQ(screen_, Screen(7));
    EXPECT_EQ(Control(32000).text, u"Subwoofer gain (9 dB)");
}

// Bass management at 5.1: its texts, the crossover to the driver, the gain's caption, the switch disabling the
// bass controls, and another client's changes.
TEST_F(ArcadeBassTest, BassManagementSetsTheCrossoverAndFollowsOthers)
{
    ASSERT_NE(OpenBass(2), nullptr);
    ASSERT_EQ(screen_, Screen(7));
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArBass1");
    EXPECT_EQ(Control(32004).text, u"Bass management");
    EXPECT_EQ(Control(32005).text, u"Crossover frequency");
    EXPECT_EQ(Control(32000).text, u"Subwoofer gain (20 dB)");
    EXPECT_EQ(Control(32001).state & ZON_STATE_VISIBLE, 0u);

    ClickOn(32003);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 1);
    ASSERT_TRUE(driver_.DragSlider(screen_, 32006, 80));
    Pump();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 1), 80);
    EXPECT_EQ(Texts(32006, 32007), (std::vector<std::u16string>{u"80 Hz", u"80 Hz", u"80 Hz"}));
    for (UINT id : {32005u, 32006u, 32007u, 32008u, 32000u}) EXPECT_TRUE(ControlEnabled(id)) << id;
    ClickOn(32003);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 0);
    for (UINT id : {32005u, 32006u, 32007u, 32008u, 32000u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    // Its label switches it back on.
    ClickOn(32004);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 1);

    // A KS client's crossover and off (2067) reach the screen.
    SetDriverValue(ORVPROPSETID_BassManagement, 1, 120);
    EXPECT_TRUE(PumpUntil([&] { return Control(32006).position == 120; }));
    EXPECT_EQ(Control(32007).text, u"120 Hz");
    SetDriverValue(ORVPROPSETID_BassManagement, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !Control(32003).checked; }));
    EXPECT_FALSE(ControlEnabled(32006));
}

// A layout event refreshes bass management for a layout with a subwoofer (6.1) and not for quad (the screen
// reached by its own request, as the bass tab shows bass boost then).
TEST_F(ArcadeBassTest, ALayoutEventRefreshesBassManagementOnlyWithASubwoofer)
{
    ASSERT_NE(OpenBass(2), nullptr);
    for (auto [configuration, refreshed] : {std::pair{1, false}, std::pair{3, true}}) {
        SetSpeakerConfig(configuration);
        Pump();
        PostMessageW(window_, WM_ARCADE_GOTOSCREEN, 7, 0);
        Pump();
        screen_ = Screen(7);
        ASSERT_NE(screen_, nullptr) << configuration;
        const size_t before = RangeSets(32006);
        PostMessageW(screen_, WM_APP + 795, 0x80000202, 0);
        Pump();
        EXPECT_EQ(RangeSets(32006) > before, refreshed) << configuration;
    }
}

// Bass boost in stereo: the level in tenths of a decibel, the frequency in hertz, each to the driver.
TEST_F(ArcadeBassTest, BassBoostSetsTheLevelAndTheFrequency)
{
    ASSERT_NE(OpenBass(0), nullptr);
    ASSERT_EQ(screen_, Screen(8));
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArBass2");
    EXPECT_EQ(Control(32011).text, u"Bass boost");
    EXPECT_EQ(Control(32017).text, u"Level:");
    EXPECT_EQ(Control(32014).text, u"Frequency");
    ClickOn(32010);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 0), 1);
    ASSERT_TRUE(driver_.DragSlider(screen_, 32012, 12));
    Pump();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 1), 600);
    EXPECT_EQ(Texts(32012, 32013), (std::vector<std::u16string>{u"6.0 dB", u"6.0 dB", u"6.0 dB"}));
    ASSERT_TRUE(driver_.DragSlider(screen_, 32015, 150));
    Pump();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 2), 150);
    EXPECT_EQ(Texts(32015, 32016), (std::vector<std::u16string>{u"150 Hz", u"150 Hz", u"150 Hz"}));
    ClickOn(32011);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 0), 0);
    for (UINT id : {32012u, 32013u, 32014u, 32015u, 32016u, 32017u}) EXPECT_FALSE(ControlEnabled(id)) << id;
}

// A card without bass boost: the screen shows its skin and nothing of the feature.
TEST_F(ArcadeNoBassBoostTest, TheBassBoostScreenIsTheSkinAlone)
{
    ASSERT_NE(OpenBass(0), nullptr);
    ASSERT_EQ(screen_, Screen(8));
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArBass2");
    for (UINT id : {32011u, 32013u, 32014u, 32016u, 32017u}) EXPECT_EQ(Control(id).text, u"") << id;
    EXPECT_TRUE(ControlEnabled(32010));
}

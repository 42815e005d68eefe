// The Leisure home screen on the simulated card, through the real console: its status line, the reverb
// preset's name, the toolbar's items on each device model and the screens its commands ask for. The
// console runs with resources whose strings read "S<id>".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/framework/device_utilities.h"
#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/mode_console.h"
#include "console/framework/preset.h"
#include "console/framework/testing/run_program.h"
#include "console/leisure/tests/speakers_endpoint.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/message_recorder.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT WM_GOTOSCREEN = WM_APP + 501;
const std::u16string kGap = u"        ";

// What the main window was asked to show, seen on its way in.
std::vector<WPARAM> g_requests;
WNDPROC g_mainProc = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GOTOSCREEN) g_requests.push_back(wParam);
    return CallWindowProcW(g_mainProc, hwnd, message, wParam, lParam);
}

HRESULT IgnoreCallback(UINT, WPARAM, LPARAM, void*) { return S_OK; }

class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        g_requests.clear();
    }
    void TearDown() override
    {
        if (mode_) {
            mode_->Destroy();
            mode_->Release();
            mode_ = nullptr;
        }
        if (device_) device_->Release();
        if (server_) server_->Release();
        KVFreeUnusedLibraries();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        dcs::SetCardSourceForTests(nullptr);
        CoUninitialize();
    }

    // The server over a card that offers these modes (all three unless said).
    void StartServer(size_t modes = 3)
    {
        if (modes != 3)
            dcs::SetCardSourceForTests([modes] {
                dcs::CardDescription card = dcs::SimulatedCard();
                card.Modes.resize(modes);
                return std::vector<dcs::CardDescription>{card};
            });
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        ASSERT_EQ(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                   reinterpret_cast<void**>(&server_)),
                  S_OK);
        ASSERT_EQ(server_->Next(), S_OK);
        ASSERT_EQ(server_->GetCurrent(&device_), S_OK);
    }

    // A copy of the console with the string-id resources and the console's skin; edit changes the skin's
    // files first.
    std::string CopyConsole(const std::function<void(const fs::path& theme)>& edit = nullptr)
    {
        const fs::path folder = fs::path(registry_.Folder()) / "console";
        fs::create_directories(folder);
        fs::copy_file(LEISURE_COMPONENT_PATH, folder / "Leisuredesk.so");
        fs::copy_file(LEISURE_IDS_RESOURCES_PATH, folder / "Leisuredesk.crl");
        fs::copy(fs::path(LEISURE_COMPONENT_PATH).parent_path() / "Theme", folder / "Theme", fs::copy_options::recursive);
        if (edit) edit(folder / "Theme");
        return (folder / "Leisuredesk.so").string();
    }

    // The console installed (classic model unless coreAudio), created, shown and home.
    void Open(bool coreAudio = false, const std::function<void(const fs::path& theme)>& edit = nullptr)
    {
        std::vector<std::string> args{INSTALL_SUITE_PATH, "--component", CopyConsole(edit), "--component", DEVICECONTROL_PATH};
        if (coreAudio) args.insert(args.end(), {"--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH});
        ASSERT_EQ(RunProgram(args), 0);
        ASSERT_EQ(KVCreateInstance(CLSID_LeisureModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
                  KVINTRFC_OK);
        const std::u16string id = SpeakersId();
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        std::u16string_view name(kSimCardName);
        std::copy(name.begin(), name.end(), record.szDevice);
        record.pszDeviceId = id.c_str();
        record.cchDeviceId = static_cast<UINT>(id.size());
        ASSERT_EQ(mode_->CreateW(&record), S_OK);
        ASSERT_EQ(mode_->SetCallback(IgnoreCallback, nullptr), S_OK);
        ASSERT_EQ(mode_->Show(host_.Window()), S_OK);
        ASSERT_EQ(mode_->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window_), 0), S_OK);
        ASSERT_NE(window_, nullptr);
        g_mainProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
        Pump();
        ASSERT_NE(Home(), nullptr);
    }
    void Pump()
    {
        for (int i = 0; i < 3; ++i) {
            DcsTest::Drain();
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }
    HWND Home() { return driver_.FindControlOwner(window_, 30000); }
    std::u16string Label(UINT id) { return driver_.Control(Home(), id)->text; }
    std::vector<UINT> Commands()
    {
        std::vector<UINT> commands;
        for (const SkinToolBarItem& item : driver_.WindowControl(Home(), 30088)->items) commands.push_back(item.command);
        return commands;
    }
    const SkinToolBarItem* Item(UINT command)
    {
        for (const SkinToolBarItem& item : driver_.WindowControl(Home(), 30088)->items)
            if (item.command == command) return &item;
        return nullptr;
    }
    size_t ToolbarClears()
    {
        const auto& requests = driver_.WindowControl(Home(), 30088)->requests;
        return std::count_if(requests.begin(), requests.end(), [](const ControlRequest& r) {
            return r.code == WM_THEMECTL_PRIVATE && r.p1 == static_cast<LONG_PTR>(TOOLBAR_CLEAR_ITEMS);
        });
    }

    // The card as another program sets it.
    void SetSpeakerConfig(int number)
    {
        IKVSpeakerCtrl* speakers = nullptr;
        ASSERT_EQ(device_->GetFeature(IID_KIVASpeakerCtrl, reinterpret_cast<void**>(&speakers)), S_OK);
        UINT count = 0;
        speakers->GetConfigCount(&count);
        bool done = false;
        for (UINT id = 0; id < count && !done; ++id) {
            SpeakerConfigInfo info{};
            int config = -1;
            if (speakers->GetConfigInfo(id, &info) == S_OK && SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &config)) && config == number)
                done = speakers->SetCurrentConfig(id, 0) == S_OK;
        }
        speakers->Release();
        ASSERT_TRUE(done) << number;
    }
    void SetEq(BOOL on)
    {
        CKIVAEQ eq;
        ASSERT_TRUE(eq.Init(device_, nullptr));
        ASSERT_EQ(eq.SetEnabled(on), S_OK);
    }
    // Decoder state 0 is decoding on.
    void SetDolby(bool on)
    {
        IKVDolby* dolby = nullptr;
        ASSERT_EQ(device_->GetFeature(IID_KIVADolby, reinterpret_cast<void**>(&dolby)), S_OK);
        ASSERT_EQ(dolby->SetState(on ? 0 : 1), S_OK);
        dolby->Release();
    }
    void SetDts(bool on)
    {
        IKVDTS* dts = nullptr;
        ASSERT_EQ(device_->GetFeature(IID_KIVADTS, reinterpret_cast<void**>(&dts)), S_OK);
        ASSERT_EQ(dts->SetState(on ? 0 : 1), S_OK);
        dts->Release();
    }
    // Every feature the status line names switched off, so each test turns on what it shows.
    void AllOff()
    {
        SetEq(FALSE);
        SetDolby(false);
        SetDts(false);
        CKIVAPN3D pn3d;
        ASSERT_TRUE(pn3d.Attach(device_));
        pn3d.SetEnabled(FALSE);
        pn3d.SetMode13(FALSE);
        CKIVAPdp pdp;
        ASSERT_TRUE(pdp.Init(device_, nullptr));
        pdp.SetEnabled(FALSE);
        CAGC agc;
        ASSERT_TRUE(agc.Init(device_, nullptr));
        agc.Disable();
        CKIVAORBEnvironment orb;
        ASSERT_TRUE(orb.Init(device_, nullptr));
        orb.SetEnabled67(FALSE);
    }
    // The reverb on with the factory environment whose key is "ENV.03"; that environment's name.
    std::u16string SetEnvironment03()
    {
        CKIVAORBEnvironment orb;
        EXPECT_TRUE(orb.Init(device_, nullptr));
        orb.SetEnabled67(TRUE);
        CKIVAORBPresetU presets;
        EXPECT_TRUE(presets.Init(device_, FALSE, nullptr));
        BOOL wide = TRUE;
        presets.IsUnicode(&wide);
        const UINT size = PresetKeyBufferSize(wide);
        BYTE key[320] = {};
        BYTE wanted[320] = {};
        const char16_t id[] = u"ENV.03";
        if (wide) std::memcpy(wanted, id, sizeof id);
        else std::memcpy(wanted, "ENV.03", 7);
        UINT kind = 0;
        for (UINT index = 0; presets.EnumPreset(index, key, size, &kind) == S_OK; ++index) {
            if (!PresetKeyEquals(key, wanted, size, wide)) continue;
            EXPECT_EQ(presets.SetActivePreset(key, size), S_OK);
            presets.SetActive(TRUE);
            WCHAR name[128] = {};
            EXPECT_EQ(presets.GetPresetName(key, size, name, 128), S_OK);
            return name;
        }
        ADD_FAILURE() << "no preset ENV.03";
        return u"";
    }

    TempRegistry registry_;
    UiDriver driver_;
    MessageRecorder host_{WM_SYSCOMMAND, WM_SYSCOMMAND};
    IKVDeviceEnum* server_ = nullptr;
    IKVApi* device_ = nullptr;
    IKVMode2* mode_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(HomeScreenTest, TheStatusNamesTheLayoutAndEachFeatureThatIsOnAndThePresetsName)
{
    StartServer();
    AllOff();
    SetSpeakerConfig(2);
    SetEq(TRUE);
    SetDolby(true);
    const std::u16string environment = SetEnvironment03();
    ASSERT_FALSE(environment.empty());
    Open();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + u"S6" + kGap + u"S83S84");
    EXPECT_EQ(Label(30001), environment);
    EXPECT_EQ(driver_.Engine()->AppliedSection(Home()), u"Leisure\\MainDis");

    // Another program turns the equaliser off: its word goes.
    SetEq(FALSE);
    Pump();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + u"S83S84");
    // Headphones name themselves; the decoders' word goes with the decoder.
    SetDolby(false);
    Pump();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap);
    SetSpeakerConfig(5);
    Pump();
    EXPECT_EQ(Label(30000), u"S130" + kGap);
}

TEST_F(HomeScreenTest, AStatusWiderThanItsLabelKeepsFixedSlotsAndPutsTheDecodersOnASecondLine)
{
    StartServer();
    AllOff();
    SetSpeakerConfig(2);
    SetEq(TRUE);
    SetDolby(true);
    const std::u16string line = u"S109:5.1" + kGap + u"S6" + kGap + u"S83S84";
    // The label as wide as the one-line text measures in the label's font, less one pixel.
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent));
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    ASSERT_GT(extent.cx, 100);
    Open(false, [&](const fs::path& theme) {
        const fs::path skin = theme / "Leisure" / "MainDis.skin";
        std::ifstream in(skin);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string wide = "control 30000 label 10 300 610 336";
        ASSERT_NE(text.find(wide), std::string::npos);
        text.replace(text.find(wide), wide.size(), "control 30000 label 10 300 " + std::to_string(10 + extent.cx - 1) + " 336");
        std::ofstream(skin) << text;
    });
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + kGap + kGap + kGap + u"S6" + u"\n" + u"S83S84");
}

TEST_F(HomeScreenTest, TheClassicToolbarListsTheFeaturesInOrderWithTheirTexts)
{
    StartServer();
    Open();
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30006, 30007, 30008, 30009, 30010}));
    EXPECT_EQ(Item(30002)->text, u"S59");
    EXPECT_EQ(Item(30006)->text, u"S148");
    EXPECT_EQ(Item(30010)->text, u"S124");
    for (const SkinToolBarItem& item : driver_.WindowControl(Home(), 30088)->items) {
        EXPECT_EQ(item.style, 2u) << item.command;
        EXPECT_TRUE(item.hasBitmap) << item.command;
    }
}

TEST_F(HomeScreenTest, AOneModeCardShowsBitAccuratePerformanceAndRedirectionInsteadOfDigital)
{
    StartServer(1);
    Open();
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30006, 30007, 30008, 30009, 30088, 30099, 30012}));
    driver_.ClickToolBarItem(Home(), 30088, 30099);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{102});
}

TEST_F(HomeScreenTest, TheEndpointToolbarListsTheEndpointsScreens)
{
    StartServer();
    Open(true);
    EXPECT_EQ(Commands(), (std::vector<UINT>{30200, 30201, 30230, 30003, 30210, 30011, 30005, 30006, 30007, 30088}));
    EXPECT_EQ(Item(30200)->text, u"S109");
    EXPECT_TRUE(driver_.WindowControl(Home(), 30088)->enabled);
}

TEST_F(HomeScreenTest, AFeatureThatRefusesAccessKeepsItsIconMarked)
{
    StartServer();
    DcsTest::FailNext(IID_IKVEQ, 12, E_ACCESSDENIED);
    Open();
    ASSERT_NE(Item(30006), nullptr);
    EXPECT_EQ(Item(30006)->style, 0x2002u);
    EXPECT_EQ(Item(30005)->style, 2u);
}

TEST_F(HomeScreenTest, AMissingIconLeavesOutThatItemAlone)
{
    StartServer();
    const int before = LiveBitmapCount();
    Open(false, [](const fs::path& theme) { fs::remove(theme / "Leisure" / "Icons" / "ico_EQ.bmp"); });
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30007, 30008, 30009, 30010}));
    EXPECT_EQ(LiveBitmapCount() - before, static_cast<int>(Commands().size()));
}

TEST_F(HomeScreenTest, CommandsAskTheMainWindowForTheirScreens)
{
    StartServer();
    SetSpeakerConfig(2);
    Open();
    const struct {
        UINT command;
        WPARAM screen;
    } cases[] = {{30002, 3}, {30003, 10}, {30004, 24}, {30011, 55}, {30005, 25}, {30006, 30}, {30007, 35}, {30008, 40}, {30009, 45}, {30010, 50}};
    for (const auto& c : cases) {
        g_requests.clear();
        ASSERT_TRUE(driver_.ClickToolBarItem(Home(), 30088, c.command)) << c.command;
        EXPECT_EQ(g_requests, std::vector<WPARAM>{c.screen}) << c.command;
        // Back home for the next item.
        PostMessageW(window_, WM_GOTOSCREEN, 1, 0);
        Pump();
        ASSERT_NE(Home(), nullptr);
    }
}

TEST_F(HomeScreenTest, The3DCommandFollowsTheLayoutAndAnUnreadableLayoutAsksForNothing)
{
    StartServer();
    SetSpeakerConfig(0);
    Open();
    g_requests.clear();
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{21});
    PostMessageW(window_, WM_GOTOSCREEN, 1, 0);
    Pump();
    g_requests.clear();
    DcsTest::FailNext(IID_KIVASpeakerCtrl, 6, E_FAIL);  // the current configuration cannot be read
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_TRUE(g_requests.empty());
    // Another layout: another 3D screen.
    SetSpeakerConfig(5);
    Pump();
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{20});
}

TEST_F(HomeScreenTest, ABitMatchChangeRebuildsTheToolbarOnceAndTheSameStateDoesNot)
{
    StartServer();
    const int before = LiveBitmapCount();
    Open();
    const size_t clears = ToolbarClears();
    const size_t items = Commands().size();
    IKVBitMatchToggle* toggle = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_IKVBitMatchToggle, reinterpret_cast<void**>(&toggle)), S_OK);
    DWORD state = 0;
    ASSERT_EQ(toggle->State(&state), S_OK);
    ASSERT_EQ(state ? toggle->Off() : toggle->On(), S_OK);
    Pump();
    EXPECT_EQ(ToolbarClears(), clears + 1);
    EXPECT_EQ(Commands().size(), items);
    EXPECT_EQ(LiveBitmapCount() - before, static_cast<int>(items)) << "the earlier icons were freed";
    // The same state reported again: nothing is built.
    DcsTest::Inject(0, 2082, 0, 0);
    Pump();
    EXPECT_EQ(ToolbarClears(), clears + 1);
    toggle->Release();
}

}  // namespace

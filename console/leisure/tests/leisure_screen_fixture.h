#pragma once
// The harness of the Leisure screens' tests: the real console over the simulated card, with resources whose
// strings read "S<id>", a copy of its skin the test may edit, and the card set as another program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/framework/console_control_screen.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/mm_device.h"
#include "console/framework/mode_console.h"
#include "console/framework/preset.h"
#include "console/framework/spk_config.h"
#include "console/framework/topology_endpoint.h"
#include "console/framework/testing/run_program.h"
#include "console/framework/testing/speaker_config.h"
#include "console/leisure/redirect_settings.h"
#include "console/leisure/tests/speakers_endpoint.h"
#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resources.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/menu.h"

namespace leisure_test {

namespace fs = std::filesystem;

constexpr UINT WM_GOTOSCREEN = WM_APP + 501;
inline const std::u16string kGap = u"        ";

// What the main window was asked to show, seen on its way in.
inline std::vector<WPARAM> g_requests;
// The times a screen told the main window it sat idle.
inline int g_idles = 0;
inline WNDPROC g_mainProc = nullptr;

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GOTOSCREEN) g_requests.push_back(wParam);
    if (message == WM_SCREEN_IDLE) ++g_idles;
    return CallWindowProcW(g_mainProc, hwnd, message, wParam, lParam);
}

inline HRESULT IgnoreCallback(UINT, WPARAM, LPARAM, void*) { return S_OK; }

// The speakers' switch part (the digital input's switch, in whatever role the registry gives it) as a second
// core-audio client sees it: the automatic-gain control before the speaker connector.
class SpeakerSwitchPart {
public:
    SpeakerSwitchPart()
    {
        CMMDevice list(eRender, DEVICE_STATE_ACTIVE);
        IMMDevice* device = list.GetDevice(SpeakersId().c_str());
        if (!device) return;
        walk_.Create(device, eRender, FALSE);
        device->Release();
        if (CTopologyPart* part = FindPartBySubType(walk_.paths.GetAt(0), KSNODETYPE_AGC))
            if (CTPCtrl* control = FindLastByGuid(part->controls, IID_IAudioAutoGainControl))
                switch_ = static_cast<IAudioAutoGainControl*>(control->control.Get());
    }
    BOOL Get()
    {
        BOOL on = 2;
        EXPECT_NE(switch_, nullptr);
        if (switch_) {
            EXPECT_EQ(switch_->GetEnabled(&on), S_OK);
        }
        return on;
    }
    void Set(BOOL on)
    {
        static constexpr GUID kOtherClient{0x1D2C3B4A, 0x5E6F, 0x4071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
        ASSERT_NE(switch_, nullptr);
        ASSERT_EQ(switch_->SetEnabled(on, &kOtherClient), S_OK);
    }

private:
    CTopologyEndpoint walk_;
    IAudioAutoGainControl* switch_ = nullptr;
};

class LeisureScreenTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override
    {
        CoInitialize(nullptr);
        // The pointer is the process's: no test starts with it resting on a control of another's.
        SetCursorPos(0, 0);
        g_requests.clear();
        g_idles = 0;
    }
    void TearDown() override
    {
        if (pn3d_) pn3d_->Release();
        pn3d_ = nullptr;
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
        // The audio service's card is the process's: the next test finds it as the card starts.
        CoreAudioSim_Reset();
    }

    // The server over a card that offers these modes (all three unless said), with a multi-function jack of
    // that many functions (0: none).
    void StartServer(size_t modes = 3, UINT jackFunctions = 2)
    {
        if (modes != 3 || jackFunctions != 2)
            dcs::SetCardSourceForTests([modes, jackFunctions] {
                dcs::CardDescription card = dcs::SimulatedCard();
                card.Modes.resize(modes);
                card.JackFunctions = jackFunctions;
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
        // The redirection program is installed beside the console.
        if (withRedirectProgram_)
            for (const char* file : {"KVWEN2", "KVWEN.crl"}) fs::copy_file(fs::path(LEISURE_COMPONENT_PATH).parent_path() / file, folder / file);
        if (edit) edit(folder / "Theme");
        return (folder / "Leisuredesk.so").string();
    }

    // The console installed (classic model unless coreAudio), created, shown and home.
    void Open(bool coreAudio = false, const std::function<void(const fs::path& theme)>& edit = nullptr)
    {
        std::vector<std::string> args{INSTALL_SUITE_PATH, "--component", CopyConsole(edit), "--component", DEVICECONTROL_PATH};
        if (coreAudio) args.insert(args.end(), {"--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH});
        args.insert(args.end(), installExtra_.begin(), installExtra_.end());
        ASSERT_EQ(RunProgram(args), 0);
        CreateConsole();
    }
    // The installed console created, shown and home (again after a Destroy).
    void CreateConsole()
    {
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
    // The host asks whether the console may change mode: the current screen is hidden, its controls
    // disabled; then the host takes it back and the same window is shown again.
    void Hide()
    {
        ASSERT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);
        Pump();
    }
    void ShowAgain()
    {
        ASSERT_EQ(mode_->Command(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0), S_OK);
        Pump();
    }
    // The main window asked for a screen as a screen of its own would; the window of the control named.
    HWND GoTo(UINT screen, UINT control)
    {
        PostMessageW(window_, WM_GOTOSCREEN, screen, 1);
        Pump();
        return driver_.FindControlOwner(window_, control);
    }
    std::u16string Label(UINT id) { return driver_.Control(Home(), id)->text; }
    // The pointer rests on a control of the window: a drop-down button whose menu closes there stays dropped.
    void PointerOn(HWND window, UINT id)
    {
        const SkinControlData* control = driver_.Control(window, id);
        ASSERT_NE(control, nullptr) << id;
        POINT point{(control->rect.left + control->rect.right) / 2, (control->rect.top + control->rect.bottom) / 2};
        ClientToScreen(window, &point);
        SetCursorPos(point.x, point.y);
    }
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

    // The card's upmix as another client of the server holds it.
    IKVPN3D* Upmix()
    {
        if (!pn3d_) { EXPECT_EQ(device_->GetFeature(IID_KIVAPN3D, reinterpret_cast<void**>(&pn3d_)), S_OK); }
        return pn3d_;
    }
    DWORD UpmixOn()
    {
        DWORD on = 2;
        EXPECT_EQ(Upmix()->GetState(&on), S_OK);
        return on;
    }
    void SetUpmix(DWORD on)
    {
        ASSERT_NE(Upmix(), nullptr);
        ASSERT_EQ(Upmix()->SetState(on), S_OK);
    }

    // The card as another program sets it.
    void SetSpeakerConfig(int number) { ASSERT_TRUE(SetSpeakerConfigNumber(device_, number)) << number; }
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

    // The card's speaker mask as its configuration gives it.
    DWORD CardMask()
    {
        IKVSpeakerCtrl* speakers = nullptr;
        EXPECT_EQ(device_->GetFeature(IID_KIVASpeakerCtrl, reinterpret_cast<void**>(&speakers)), S_OK);
        if (!speakers) return 0;
        UINT id = 0;
        SpeakerConfigInfo info{};
        EXPECT_EQ(speakers->GetCurrentConfig(&id), S_OK);
        EXPECT_EQ(speakers->GetConfigInfo(id, &info), S_OK);
        speakers->Release();
        return SpeakerConfigGuidToMask(info.guid);
    }
    DWORD ReverbOn()
    {
        CKIVAORBEnvironment orb;
        EXPECT_TRUE(orb.Init(device_, nullptr));
        DWORD on = 2;
        EXPECT_EQ(orb.CallFeature8(&on), S_OK);
        return on;
    }
    void SetReverb(BOOL on)
    {
        CKIVAORBEnvironment orb;
        ASSERT_TRUE(orb.Init(device_, nullptr));
        ASSERT_EQ(orb.SetEnabled67(on), S_OK);
    }
    // A click on a speaker screen's configuration button (38001); the menus it dropped.
    std::vector<TrackedMenuRecord> ClickConfigButton(HWND screen)
    {
        TakeTrackedMenus();
        EXPECT_TRUE(driver_.Click(screen, 38001));
        Pump();
        return TakeTrackedMenus();
    }
    // The menu as the configuration button drops it: its items; the command given is picked (0 dismisses
    // the menu). A menu closed while the pointer stays on the button leaves it dropped: then the next click
    // only closes it, and the one after opens it again.
    std::vector<TrackedMenuItem> ConfigMenu(HWND screen, UINT pick)
    {
        if (pick) driver_.PickMenuItem(pick);
        else driver_.DismissMenu();
        std::vector<TrackedMenuRecord> menus = ClickConfigButton(screen);
        if (menus.empty()) menus = ClickConfigButton(screen);
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus";
            return {};
        }
        return menus[0].items;
    }
    // The writes of the speaker configuration the server logged so far: its IID, method 7.
    size_t ConfigWrites()
    {
        static constexpr std::string_view kSpeakerCtrlCall = "{62516197-CB95-42E2-8C02-2268E5F16796} m7 ";
        size_t writes = 0;
        for (const std::string& call : DcsTest::CallLog())
            if (call.starts_with(kSpeakerCtrlCall)) ++writes;
        return writes;
    }

    // The programs the action starts, in order, recorded instead of started.
    std::vector<LaunchRecord> RecordLaunches(const std::function<void()>& action)
    {
        const std::string record = (fs::path(registry_.Folder()) / "launches").string();
        fs::remove(record);
        setenv(kLaunchRecordVariable, record.c_str(), 1);
        action();
        unsetenv(kLaunchRecordVariable);
        return ReadLaunchRecords(record).value_or(std::vector<LaunchRecord>{});
    }

    // The parameters of the programs started, each checked to be the redirection program beside the console.
    static std::vector<std::u16string> RedirectParameters(const std::vector<LaunchRecord>& launches)
    {
        std::vector<std::u16string> parameters;
        for (const LaunchRecord& launch : launches) {
            EXPECT_TRUE(launch.file.ends_with(u"\\console\\KVWEN2.exe")) << std::string(launch.file.begin(), launch.file.end());
            parameters.push_back(launch.parameters);
        }
        return parameters;
    }
    // The device's "Config" as the redirection program reads it (kRedirectConfigAbsent: none); the classic
    // console's device is the card's name.
    static DWORD RedirectConfig()
    {
        DWORD value = kRedirectConfigAbsent;
        ReadRedirectSessionConfig(kSimCardName, &value);
        return value;
    }

    // Whether the console's copy has the redirection program beside it.
    bool withRedirectProgram_ = false;
    // More of what the install step is given (such as programs' "App Paths" entries).
    std::vector<std::string> installExtra_;
    TempRegistry registry_;
    UiDriver driver_;
    MessageRecorder host_{WM_SYSCOMMAND, WM_SYSCOMMAND};
    IKVDeviceEnum* server_ = nullptr;
    IKVApi* device_ = nullptr;
    IKVMode2* mode_ = nullptr;
    HWND window_ = nullptr;
    IKVPN3D* pn3d_ = nullptr;
};

// A test of one screen: its window (screen_) and its controls as the skin engine holds them.
class ScreenUnderTest : public LeisureScreenTest {
protected:
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    void Click(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    // The classic console on the screen (found by one of its controls), its skin file moved out of the
    // Leisure folder when named, so that only the plain section ("LeiX", not "Leisure\LeiX") is there;
    // before runs once the console is home.
    HWND OpenOutsideLeisureFolder(const std::string& skin, UINT screen, UINT control, const std::function<void()>& before = nullptr)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open(false, [&skin](const fs::path& theme) {
            if (!skin.empty()) fs::rename(theme / "Leisure" / (skin + ".skin"), theme / (skin + ".skin"));
        });
        if (HasFatalFailure()) return nullptr;
        if (before) before();
        screen_ = GoTo(screen, control);
        return screen_;
    }

    HWND screen_ = nullptr;
};

}  // namespace leisure_test

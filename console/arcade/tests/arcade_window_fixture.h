#pragma once
// The Arcade console as its tests run it: registered and created as a host does, shown on the card's speakers
// with a second client of the card's features beside it, and (ArcadeCardTest) with the effects driver under
// the simulated card.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/mode_console.h"
#include "console/framework/testing/heard_card.h"
#include "console/framework/testing/run_program.h"
#include "console/framework/testing/speaker_config.h"
#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

namespace {

constexpr char kCoreAudioClsid[] = "{BCDE0395-E52F-467C-8E3D-C4579291692E}";

std::u16string SpeakersId()
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &info);
    return info.Id;
}

KVMODECREATEW WideRecord(std::u16string_view name, const WCHAR* id, UINT length)
{
    KVMODECREATEW record{};
    record.cbSize = sizeof record;
    std::copy(name.begin(), name.end(), record.szDevice);
    record.pszDeviceId = id;
    record.cchDeviceId = length;
    return record;
}

class ArcadeModeTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override
    {
        if (mode_) {
            mode_->Destroy();
            mode_->Release();
        }
        KVFreeUnusedLibraries();
        CoUninitialize();
    }

    // The console, its server and (with coreAudio) the audio service registered as the installer does.
    void Install(bool coreAudio)
    {
        std::vector<std::string> args{INSTALL_SUITE_PATH, "--component", component_, "--component", DEVICECONTROL_PATH};
        if (coreAudio) args.insert(args.end(), {"--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH});
        args.insert(args.end(), installExtra_.begin(), installExtra_.end());
        ASSERT_EQ(RunProgram(args), 0);
    }
    IKVMode2* CreateConsole()
    {
        EXPECT_EQ(KVCreateInstance(CLSID_ArcadeModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
                  KVINTRFC_OK);
        return mode_;
    }
    // Opens the card's speakers (core audio) or the card by name (without).
    HRESULT CreateOnCard(IKVMode2* mode)
    {
        id_ = SpeakersId();
        KVMODECREATEW record = WideRecord(kSimCardName, id_.c_str(), static_cast<UINT>(id_.size()));
        return mode->CreateW(&record);
    }

    TempRegistry registry_;
    // The console's library as installed (a copy of it, with its resources and skin beside it, too).
    std::string component_ = ARCADE_COMPONENT_PATH;
    // More of the install step's arguments (programs, the system folder).
    std::vector<std::string> installExtra_;
    IKVMode2* mode_ = nullptr;
    std::u16string id_;
};

// The console shown for a host on the card's speakers, with a second client of the card's features and of
// the speakers' volume beside it.
class ArcadeWindowTest : public ArcadeModeTest {
protected:
    void TearDown() override
    {
        if (volume_) volume_->Release();
        volume_ = nullptr;
        // Before a derived fixture's driver goes: the server this device holds closes its driver link.
        devices_.Detach();
        ArcadeModeTest::TearDown();
        if (served_) {
            DcsTest::Reset();
            DcsRevokeClassObjects();
            dcs::SetCardSourceForTests(nullptr);
        }
        CoreAudioSim_Reset();
    }
    // The console's server is this process's, over the simulated card as edit changes it (before Open).
    void ServeCard(const std::function<void(dcs::CardDescription&)>& edit)
    {
        dcs::SetCardSourceForTests([edit] {
            dcs::CardDescription card = dcs::SimulatedCard();
            edit(card);
            return std::vector<dcs::CardDescription>{card};
        });
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        served_ = true;
    }
    HWND Open(bool coreAudio = true)
    {
        Install(coreAudio);
        if (installed_) installed_();
        EXPECT_TRUE(UiDriver::RegisterEngineFolder());
        IKVMode2* mode = CreateConsole();
        if (!mode) return nullptr;
        if (coreAudio) {
            EXPECT_EQ(CreateOnCard(mode), S_OK);
        } else {
            KVMODECREATEW wide = WideRecord(kSimCardName, nullptr, 0);
            EXPECT_EQ(mode->CreateW(&wide), S_OK);
        }
        EXPECT_EQ(mode->Show(host_.Window()), S_OK);
        mode->Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(&window_), 0);
        return window_;
    }
    void Reopen()
    {
        mode_->Deactivate();
        mode_->Destroy();
        mode_->Release();
        mode_ = nullptr;
        ASSERT_NE(Open(), nullptr);
    }
    void Pump()
    {
        for (int i = 0; i < 3; ++i) {
            DcsTest::Drain();
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }
    // Pumps until the condition holds (the server delivers its events on a thread of its own); FALSE after
    // ten seconds without.
    template <class Condition>
    bool PumpUntil(Condition condition)
    {
        for (int i = 0; i < 1000; ++i) {
            Pump();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The screen with that id in either pane (each pane's screens are children of its label's window).
    HWND Screen(int id) const
    {
        const HWND upper = GetDlgItem(GetDlgItem(window_, 28005), id);
        return upper ? upper : GetDlgItem(GetDlgItem(window_, 28006), id);
    }
    SkinControlData* Tab(UINT id) const { return driver_.Control(window_, id); }
    // The tab's state value: bit 0 selected, bit 1 its feature's light.
    DWORD TabState(UINT id) const { return (Tab(id)->checked ? 1u : 0u) | Tab(id)->lights; }
    size_t Transitions(UINT id) const { return driver_.WindowControl(window_, id)->transitions.size(); }
    // The card's first device as another program holds it.
    IKVApi* Device()
    {
        if (!devices_.Current()) {
            EXPECT_TRUE(devices_.Create());
            EXPECT_TRUE(devices_.First());
        }
        return devices_.Current();
    }
    IAudioEndpointVolume* Speakers()
    {
        if (volume_) return volume_;
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        const std::u16string id = SpeakersId();
        if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                       reinterpret_cast<void**>(&enumerator))) &&
            SUCCEEDED(enumerator->GetDevice(id.c_str(), &device)))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume_));
        if (device) device->Release();
        if (enumerator) enumerator->Release();
        return volume_;
    }

    // The card at this configuration (as the console's list numbers it), set as another program would.
    void SetSpeakerConfig(int number) { ASSERT_TRUE(SetSpeakerConfigNumber(Device(), number)) << number; }

    UiDriver driver_;
    MessageRecorder host_{WM_SYSCOMMAND, WM_SYSCOMMAND};
    HWND window_ = nullptr;
    CKIVADevice devices_;
    IAudioEndpointVolume* volume_ = nullptr;
    // Runs after each install, before the console is created (the install writes the mixer's roles).
    std::function<void()> installed_;
    bool served_ = false;
};

// The capabilities of a card whose driver has no Glintizer.
inline CapabilityRecord WithoutGlintizer()
{
    CapabilityRecord record = AllOn();
    record.Glintizer = 0;
    return record;
}

// The console heard at the card: a tone through the effects driver above the simulated card.
class ArcadeHeardTest : public ArcadeWindowTest {
protected:
    void SetUp() override
    {
        ArcadeWindowTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        heard_.Stop();
        ArcadeWindowTest::TearDown();
    }

    HeardCard heard_;
};

// The console on the card with the effects driver under it, the console's server this process's.
class ArcadeCardTest : public ArcadeWindowTest {
protected:
    explicit ArcadeCardTest(const CapabilityRecord& capabilities = AllOn()) : capabilities_(capabilities) {}
    void SetUp() override
    {
        ArcadeWindowTest::SetUp();
        image_.Start();
    }
    // A driver property as a KS client reads and sets it (index: the item of an indexed one).
    LONG DriverValue(const GUID& set, ULONG id, std::optional<ULONG> index = {})
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), set, id, &value, index).Error, 0u);
        return value;
    }
    void SetDriverValue(const GUID& set, ULONG id, LONG value, std::optional<ULONG> index = {})
    {
        ASSERT_EQ(control_client::Set(image_.Handle(), set, id, value, index).Error, 0u);
        Pump();
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool ControlEnabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    // A slider's three texts: its caption, its value text and its label's.
    std::vector<std::u16string> Texts(UINT slider, UINT label)
    {
        return {Control(slider).secondaryText, Control(slider).valueText, Control(label).text};
    }
    void ClickOn(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    // How often the screen set a slider's range: once per refresh.
    size_t RangeSets(UINT id)
    {
        size_t sets = 0;
        for (const ControlRequest& request : Control(id).requests)
            if (request.code == 0xCC020000) ++sets;
        return sets;
    }

    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_;
    DriverImage image_;
    HWND screen_ = nullptr;
};

}  // namespace

#pragma once
// The mixer plug-in hosted as the Studio console hosts it: installed, created through Linkbase, initialised,
// given a pane in a host window, a rectangle and the device, and shown; beside it another client of the card.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/framework/mm_device.h"
#include "console/framework/testing/dropped_menu.h"
#include "console/framework/testing/run_program.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/routekit/routekit.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/mfc/wnd.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "studio/outputs/outputs_plugin.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/record_input.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/studio_plugin_app.h"
#include "studio/shared/tests/studio_fixture.h"

class OutputsFixture : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(coreAudio_);
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOOUTPUTS_PATH}), 0);
        ASSERT_TRUE(host_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 340, nullptr, nullptr));
        if (inProcess_) {
            app_.m_hInstance = GetModuleHandleW(nullptr);
            app_.InitInstance();
        }
    }
    void TearDown() override
    {
        if (plugin_) {
            plugin_->CreateWindow(FALSE, nullptr);
            plugin_->Release();
        }
        plugin_ = nullptr;
        outputs_ = nullptr;
        KVFreeUnusedLibraries();
        host_.DestroyWindow();
        if (inProcess_) app_.ExitInstance();
        device_.Release();
        other_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }

    void OpenDevices()
    {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(other_.Open(&record), S_OK);
        ASSERT_EQ(device_.Open(&record), S_OK);
    }
    // In this process when asked, so that a test reaches the pane's objects; as the installed library otherwise.
    void Create()
    {
        if (inProcess_) {
            INondelegatingUnknown* object = nullptr;
            ASSERT_EQ(COutputsStudioPlugin::CreateInstance(nullptr, &object), S_OK);
            outputs_ = static_cast<COutputsStudioPlugin*>(object);
            ASSERT_EQ(outputs_->Init(), S_OK);
            ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), S_OK);
            object->NonDelegatingRelease();
            return;
        }
        ASSERT_EQ(KVCreateInstance(CLSID_StudioOutputs, nullptr, 0, IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), KVINTRFC_OK);
        ASSERT_NE(plugin_, nullptr);
    }
    static KVSDCLIENTNAME ClientName()
    {
        KVSDCLIENTNAME name{};
        const std::u16string text = u"KVSDPlugin";
        std::copy(text.begin(), text.end(), name.szName);
        return name;
    }
    void Host()
    {
        OpenDevices();
        Create();
        ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
        ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
        ASSERT_EQ(plugin_->SetRect(0, 0, 300, 320), S_OK);
        ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
        ASSERT_EQ(plugin_->Show(TRUE), S_OK);
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        ASSERT_NE(pane_, nullptr);
        Settle();
    }
    // What the server and the audio service queued is delivered and the pane handles what reached it.
    void Settle()
    {
        for (int round = 0; round < 2; ++round) {
            DcsTest::Drain();
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }

    // Another program's hold of the speaker endpoint's volume.
    ComRef<IAudioEndpointVolume> SecondClient()
    {
        ComRef<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()), S_OK);
        ComRef<IMMDevice> device;
        ComRef<IAudioEndpointVolume> volume;
        if (enumerator && SUCCEEDED(enumerator->GetDevice(EndpointId(cardaudio::kSpeakers).c_str(), device.Out())))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.OutVoid());
        EXPECT_TRUE(volume);
        return volume;
    }

    // The console, claiming the card, makes the default capture endpoint the launcher's recording.
    static void ClaimDefaultCapture()
    {
        KVAudioEndpoint chosen{};
        ASSERT_EQ(KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 2, &chosen), KV_ROUTE_OK);
        ASSERT_EQ(KVSetAudioEndpoint(chosen.id, KV_FLOW_CAPTURE, kRecordInputClient), KV_ROUTE_OK);
        KVReleaseAudioDevice(&chosen);
    }
    // The record input's drop-down opened and that entry picked: what it listed.
    std::vector<std::u16string> DropInputs(const std::u16string& pick)
    {
        return ClickDropDown(driver_, pane_, kRecordInputId, pick, [&] { Settle(); });
    }
    static std::u16string FriendlyName(cardaudio::EndpointIndex index)
    {
        ComRef<IMMDeviceEnumerator> enumerator;
        ComRef<IMMDevice> device;
        WCHAR name[256] = {};
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()), S_OK);
        if (enumerator && SUCCEEDED(enumerator->GetDevice(EndpointId(index).c_str(), device.Out()))) MMGetFriendlyName(device.Get(), name, 256);
        return name;
    }

    SkinControlData* Control(UINT id) { return driver_.Control(pane_, id); }
    SkinWindowData* Dial(UINT id) { return driver_.WindowControl(pane_, id); }
    bool Visible(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_VISIBLE); }
    bool Checked(UINT id) { return Control(id) && Control(id)->checked; }

    // The machine has the core-audio API; set before SetUp for the classic model.
    bool coreAudio_ = true;
    // The pane made in this process (set before SetUp), reached through outputs_.
    bool inProcess_ = false;
    COutputsStudioPlugin* outputs_ = nullptr;
    CStudioPluginApp app_;
    kernel_host::ManualClockScope manual_;
    UiDriver driver_;
    CWnd host_;
    CStudioDevice device_;
    CStudioDevice other_;
    IKVSDPlugin* plugin_ = nullptr;
    HWND pane_ = nullptr;
};

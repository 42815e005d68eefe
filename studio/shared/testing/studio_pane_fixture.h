#pragma once
// A Studio plug-in hosted as the Studio console hosts it: installed, created through Linkbase,
// initialised, given a pane in a host window, a rectangle and the device, and shown; beside it another
// program's client of the same card. The test target defines INSTALL_SUITE_PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/framework/testing/run_program.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/mfc/wnd.h"
#include "platform/wdm/virtual_clock.h"
#include "studio/shared/kvsd_plugin.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/tests/studio_fixture.h"

class StudioPaneFixture : public StudioFixture {
protected:
    // The machine (core audio or not), the components installed into it, and the host window's size.
    void StartPane(bool coreAudio, const std::vector<std::string>& components, int hostWidth, int hostHeight)
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(coreAudio);
        for (const std::string& component : components)
            ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", component}), 0);
        ASSERT_TRUE(host_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, hostWidth, hostHeight, nullptr, nullptr));
    }
    void TearDown() override
    {
        plugin_.Reset();
        KVFreeUnusedLibraries();
        host_.DestroyWindow();
        OnPaneGone();
        device_.Release();
        other_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }
    // After the plug-in and its host are gone, before the card's clients close.
    virtual void OnPaneGone() {}

    // Both clients open the card: the other first, then what a test changes on the server, then the pane's.
    void OpenDevices(const std::function<void()>& between = {})
    {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(other_.Open(&record), S_OK);
        if (between) between();
        ASSERT_EQ(device_.Open(&record), S_OK);
    }
    // As the installed library; a fixture may create the plug-in in this process instead.
    virtual void Create()
    {
        ASSERT_EQ(KVCreateInstance(clsid_, nullptr, 0, IID_IKVSDPlugin, plugin_.OutVoid()), KVINTRFC_OK);
        ASSERT_TRUE(plugin_);
    }
    static KVSDCLIENTNAME ClientName()
    {
        KVSDCLIENTNAME name{};
        const std::u16string text = u"KVSDPlugin";
        std::copy(text.begin(), text.end(), name.szName);
        return name;
    }
    // The console's order: initialise, pane, rectangle, device, show; then what was posted is handled.
    void Host(const std::function<void()>& between = {})
    {
        OpenDevices(between);
        Create();
        ASSERT_TRUE(plugin_);
        ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
        ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
        ASSERT_EQ(plugin_->SetRect(0, 0, paneWidth_, paneHeight_), S_OK);
        ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
        ASSERT_EQ(plugin_->Show(TRUE), S_OK);
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        ASSERT_NE(pane_, nullptr);
        Settle();
    }
    // What the server queued is delivered, the card's level changes reach the mixer's windows from the
    // audio service's thread, and the pane handles what reached it; what that posts is handled in turn.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            DcsTest::Drain();
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }

    CLSID clsid_{};
    int paneWidth_ = 0;
    int paneHeight_ = 0;
    kernel_host::ManualClockScope manual_;
    UiDriver driver_;
    CWnd host_;
    CStudioDevice device_;
    CStudioDevice other_;
    ComRef<IKVSDPlugin> plugin_;
    HWND pane_ = nullptr;
};

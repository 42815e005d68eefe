#pragma once
// The auxiliary plug-in hosted as the Studio console hosts it: installed, created through Linkbase,
// initialised, given a pane in a host window, a rectangle and the device, and shown; beside it another
// program's client of the same card.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/framework/testing/run_program.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/com/com_runtime.h"
#include "platform/mfc/wnd.h"
#include "platform/wdm/virtual_clock.h"
#include "studio/aux/aux_effect_slot.h"
#include "studio/aux/aux_plugin.h"
#include "studio/shared/tests/studio_fixture.h"

class AuxPaneFixture : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(true);
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOSIDE_PATH}), 0);
        ASSERT_TRUE(host_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (plugin_) plugin_->Release();
        plugin_ = nullptr;
        KVFreeUnusedLibraries();
        host_.DestroyWindow();
        device_.Release();
        other_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }

    // Both clients open the card: the other first, then what a test changes on the server, then the pane's.
    void OpenDevices(const std::function<void()>& between = {})
    {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(other_.Open(&record), S_OK);
        if (between) between();
        ASSERT_EQ(device_.Open(&record), S_OK);
    }
    void Create()
    {
        ASSERT_EQ(KVCreateInstance(CLSID_StudioAux, nullptr, 0, IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), KVINTRFC_OK);
        ASSERT_NE(plugin_, nullptr);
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
        ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
        ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
        ASSERT_EQ(plugin_->SetRect(0, 0, 300, 215), S_OK);
        ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
        ASSERT_EQ(plugin_->Show(TRUE), S_OK);
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        ASSERT_NE(pane_, nullptr);
        Settle();
    }
    // What the server queued is delivered and the pane handles what reached it.
    void Settle()
    {
        DcsTest::Drain();
        driver_.Pump();
    }

    SkinControlData* Control(UINT id) { return driver_.Control(pane_, id); }
    SkinWindowData* Dial(UINT id) { return driver_.WindowControl(pane_, id); }
    bool Visible(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_VISIBLE); }
    bool Enabled(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_ENABLED); }
    bool Checked(UINT id) { return Control(id) && Control(id)->checked; }
    bool DialShown(UINT id) { return Dial(id) && IsWindowVisible(Dial(id)->window); }

    // The other client's left and right return levels of a slot, in dB.
    std::pair<float, float> OtherLevels(int index)
    {
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(other_.EffectSlots()[static_cast<size_t>(index)].Get(), left.Out(), right.Out()));
        float l = 0, r = 0;
        if (left) left->GetLevel(&l);
        if (right) right->GetLevel(&r);
        return {l, r};
    }

    kernel_host::ManualClockScope manual_;
    UiDriver driver_;
    CWnd host_;
    CStudioDevice device_;
    CStudioDevice other_;
    IKVSDPlugin* plugin_ = nullptr;
    HWND pane_ = nullptr;
};

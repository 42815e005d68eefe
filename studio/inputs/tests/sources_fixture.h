#pragma once
// The sources plug-in hosted as the Studio console hosts it: installed, created through Linkbase,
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
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/mfc/wnd.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "studio/inputs/sources_plugin.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/studio_plugin_app.h"
#include "studio/shared/tests/studio_fixture.h"

class SourcesFixture : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(coreAudio_);
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOINPUTS_PATH}), 0);
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", PROBE_EDITOR_PATH}), 0);
        // The offer to level the mixer lines is answered once and for all, except where a test asks for it.
        if (!offerLevelling_) {
            CComponentSettings settings;
            settings.clsid = CLSID_StudioInputs;
            settings.SaveDword(u"NormaliseMsg", 1);
            settings.SaveDword(u"Normalise", 0);
        }
        app_.m_hInstance = GetModuleHandleW(nullptr);
        app_.InitInstance();
        ASSERT_TRUE(host_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 600, 640, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (plugin_) plugin_->Release();
        plugin_ = nullptr;
        sources_ = nullptr;
        KVFreeUnusedLibraries();
        host_.DestroyWindow();
        app_.ExitInstance();
        device_.Release();
        other_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }

    void OpenDevices(const std::function<void()>& between = {})
    {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(other_.Open(&record), S_OK);
        if (between) between();
        ASSERT_EQ(device_.Open(&record), S_OK);
    }
    // In this process, so that the test reaches the pane's objects; as the installed library otherwise.
    void Create()
    {
        if (inProcess_) {
            INondelegatingUnknown* object = nullptr;
            ASSERT_EQ(CSourcesPlugin::CreateInstance(nullptr, &object), S_OK);
            sources_ = static_cast<CSourcesPlugin*>(object);
            ASSERT_EQ(sources_->Init(), S_OK);
            ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), S_OK);
            object->NonDelegatingRelease();
            return;
        }
        ASSERT_EQ(KVCreateInstance(CLSID_StudioInputs, nullptr, 0, IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), KVINTRFC_OK);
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
        ASSERT_EQ(plugin_->SetRect(0, 0, 572, 610), S_OK);
        ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
        ASSERT_EQ(plugin_->Show(TRUE), S_OK);
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        ASSERT_NE(pane_, nullptr);
        Settle();
    }
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            DcsTest::Drain();
            // The card's level changes reach the mixer's windows from the audio service's thread.
            CoreAudioSim_Flush();
            driver_.Pump();
        }
    }
    CSourcesDlg* Pane() { return sources_ ? sources_->SourcesPane() : nullptr; }
    CSourceWnd* Window(int page) { return Pane() ? Pane()->Window(page) : nullptr; }
    CSourcePanelDlg* Strip(int page, size_t index)
    {
        CSourceWnd* window = Window(page);
        return window && index < window->Panels().size() ? window->Panels()[index].get() : nullptr;
    }
    // Shows a tab's page as a click on its tab would.
    void SelectTab(int index)
    {
        Pane()->Tabs().SetCurSel(index);
        Settle();
    }
    static std::u16string DisplayName(CSourcePanelDlg* strip)
    {
        CString name;
        strip->GetDisplayName(&name);
        return name.Str();
    }
    SkinControlData* Control(CSourcePanelDlg* strip, UINT id) { return driver_.Control(strip->m_hWnd, id); }
    bool Enabled(CSourcePanelDlg* strip, UINT id) { return Control(strip, id) && (Control(strip, id)->state & ZON_STATE_ENABLED); }
    bool Checked(CSourcePanelDlg* strip, UINT id) { return Control(strip, id) && Control(strip, id)->checked; }

    bool inProcess_ = true;
    bool offerLevelling_ = false;
    // With core audio the device is the card's render endpoint, and the mixer lines are not used.
    bool coreAudio_ = false;
    CSourcesPlugin* sources_ = nullptr;
    CStudioPluginApp app_;
    kernel_host::ManualClockScope manual_;
    UiDriver driver_;
    CWnd host_;
    CStudioDevice device_;
    CStudioDevice other_;
    IKVSDPlugin* plugin_ = nullptr;
    HWND pane_ = nullptr;
};

#pragma once
// The sources plug-in hosted in the console's place (the Studio pane fixture), created in this process so
// that a test reaches the pane's windows and strips.
#include <string>

#include "platform/win32/module.h"
#include "studio/inputs/sources_plugin.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/studio_plugin_app.h"
#include "studio/shared/testing/studio_pane_fixture.h"

class SourcesFixture : public StudioPaneFixture {
protected:
    void SetUp() override
    {
        clsid_ = CLSID_StudioInputs;
        paneWidth_ = 572;
        paneHeight_ = 610;
        StartPane(coreAudio_, {STUDIOINPUTS_PATH, PROBE_EDITOR_PATH}, 600, 640);
        // The offer to level the mixer lines is answered once and for all, except where a test asks for it.
        if (!offerLevelling_) {
            CComponentSettings settings;
            settings.clsid = CLSID_StudioInputs;
            settings.SaveDword(u"NormaliseMsg", 1);
            settings.SaveDword(u"Normalise", 0);
        }
        app_.m_hInstance = GetModuleHandleW(nullptr);
        app_.InitInstance();
    }
    void TearDown() override
    {
        sources_ = nullptr;
        StudioPaneFixture::TearDown();
    }
    void OnPaneGone() override { app_.ExitInstance(); }

    // In this process, so that the test reaches the pane's objects; as the installed library otherwise.
    void Create() override
    {
        if (!inProcess_) {
            StudioPaneFixture::Create();
            return;
        }
        INondelegatingUnknown* object = nullptr;
        ASSERT_EQ(CSourcesPlugin::CreateInstance(nullptr, &object), S_OK);
        sources_ = static_cast<CSourcesPlugin*>(object);
        ASSERT_EQ(sources_->Init(), S_OK);
        ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IKVSDPlugin, reinterpret_cast<void**>(&plugin_)), S_OK);
        object->NonDelegatingRelease();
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
};

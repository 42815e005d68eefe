#include "console/leisure/speaker_screen_common.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/program_launch.h"
#include "console/leisure/speaker_endpoint_screen.h"
#include "console/leisure/speaker_test_tones.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/files.h"

namespace {

// Certconsole's registered names: its short form first.
constexpr char16_t kCertconsoleShort[] = u"CERTCO~1.EXE";
constexpr char16_t kCertconsoleLong[] = u"Certconsole.exe";

}  // namespace

BOOL LoadSpeakerConfigName(const GUID& guid, CString* name)
{
    int layout = -1;
    if (FAILED(SpeakerConfigFromGuid(&guid, &layout))) return FALSE;
    const UINT text = SpeakerLayoutNameString(layout);
    if (!text) return FALSE;
    name->LoadString(text);
    return TRUE;
}

ConfigMenuResult RunSpeakerConfigMenu(CSpkConfig2* config, CThmButtonCombo& button, CWnd* owner, CSpeakerTestTones& tones)
{
    if (button.IsDropped()) {
        button.ToggleDropped();
        return ConfigMenuResult::kClosed;
    }
    button.ToggleDropped();
    tones.Stop();
    const int current = button.GetSelection() - 1;
    UINT count = 0;
    if (FAILED(config->GetShownConfigCount(&count))) return ConfigMenuResult::kNoList;
    CMenu menu;
    menu.CreatePopupMenu();
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        if (FAILED(config->GetConfigInfoAt(i, &info))) break;
        CString name;
        LoadSpeakerConfigName(info.guid, &name);
        menu.AppendMenu(MF_STRING, i + 1, name);
    }
    const LONG_PTR chosen = button.ShowMenu(owner, &menu, TRUE, 0);
    ConfigMenuResult result = ConfigMenuResult::kUnchanged;
    if (chosen > 0 && chosen - 1 != current) {
        CWaitCursor wait;
        config->SetCurrentIndex(static_cast<UINT>(chosen - 1), 0);
        result = ConfigMenuResult::kChanged;
    }
    menu.DestroyMenu();
    return result;
}

BOOL QuerySpeakerBassFeatures(CConsoleMgrBase* manager, IKVApi* device, BOOL* enabled)
{
    if (!manager) return FALSE;
    IKVEndpoint* endpoint = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    HRESULT boostResult = E_FAIL, managementResult = E_FAIL;
    DWORD state = 0;
    {
        CKIVABassBoost boost;
        if (boost.Init(device, endpoint)) boostResult = boost.CallFeature11(&state);
    }
    if (SUCCEEDED(boostResult)) {
        *enabled = TRUE;
        return TRUE;
    }
    {
        CKIVABassManagement management;
        if (management.Init(device, endpoint)) managementResult = management.CallFeature8(&state);
    }
    if (SUCCEEDED(managementResult)) {
        *enabled = TRUE;
        return TRUE;
    }
    if (boostResult == E_ACCESSDENIED || managementResult == E_ACCESSDENIED) {
        *enabled = FALSE;
        return TRUE;
    }
    return FALSE;
}

BOOL IsCertconsoleInstalled()
{
    for (const char16_t* program : {kCertconsoleShort, kCertconsoleLong}) {
        const std::u16string path = GetAppPath(program);
        if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return TRUE;
    }
    return FALSE;
}

void LaunchCertconsole(HWND owner)
{
    if (!LaunchProgram(owner, kCertconsoleShort, nullptr)) LaunchProgram(owner, kCertconsoleLong, nullptr);
}

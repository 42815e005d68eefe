/*
 * Holds the common behaviour behind the Leisure screen templates, so that their short overrides
 * can forward here. A screen creates its dialog, takes the manager, may attach a feature for
 * notifications and later releases it, and asks for another screen by message. The master line
 * lookup joins the manager's mixer with the role names stored in the registry.
 */
#include "console/leisure/leisure_screens.h"

#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/mixer.h"
#include "console/framework/reg_api.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"

BOOL CreateScreenDialog104(CConsoleControlScreen* screen, CWnd* parent)
{
    return screen->Create(kScreenTemplate, parent);
}

BOOL ForwardScreenInitialize(CConsoleControlScreen* screen, CConsoleMgrBase* manager)
{
    // The qualified name bypasses virtual dispatch; a plain call would re-enter the override that
    // forwarded here and recurse without end.
    return screen->CConsoleControlScreen::Initialize(manager);
}

BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show)
{
    if (screen->GetSafeHwnd()) screen->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

IKVEndpoint* ScreenFeatureEndpoint(CConsoleMgrBase* manager)
{
    IKVEndpoint* endpoint = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    if (!endpoint) endpoint = manager->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    return endpoint;
}

BOOL ScreenAttachFeature(CKIVABase& feature, CConsoleMgrBase* manager, NotifyCallback callback, void* screen, UINT& cookie)
{
    if (!manager) return FALSE;
    if (!feature.Init(manager->GetDeviceApi(), ScreenFeatureEndpoint(manager))) return FALSE;
    cookie = feature.Advise(callback, screen);
    if (cookie) return TRUE;
    // A zero cookie means no registration, so the attachment made by Init is undone before
    // failing.
    feature.Detach();
    return FALSE;
}

void ScreenReleaseFeature(CKIVABase* feature, UINT& cookie)
{
    ScreenUnadviseFeature(feature, cookie);
    if (feature) feature->Detach();
}

void PostGoToScreen(CWnd* screen, UINT target, LPARAM from)
{
    CWnd* parent = screen->GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    // Posting lets the asking screen's handler return before the main window acts on the request.
    if (main) ::PostMessageW(main->GetSafeHwnd(), WM_CONSOLE_GOTOSCREEN, target, from);
}

DWORD FindMasterLineRoleControl(CConsoleMgrBase* manager, std::initializer_list<const char16_t*> roles, CMixer** found)
{
    constexpr UINT kPathChars = 260;
    *found = nullptr;
    auto* mixer = manager ? dynamic_cast<CMixer*>(manager->FindControl(35)) : nullptr;
    // Past this point a result of 0 can still come with a mixer in *found.
    if (!mixer) return 0;
    *found = mixer;
    if (!manager->GetDeviceApi()) return 0;
    CKIVAMixerRegPath path;
    WCHAR tail[kPathChars] = {};
    if (!path.Init(manager->GetDeviceApi(), nullptr) || !GetMixerRegPathTail(&path, tail, sizeof tail)) return 0;
    const UINT count = mixer->CountControls(kMixerMasterPlayback, 0);
    for (UINT i = 0; i < count; ++i) {
        const MixerCtrlInfo* control = mixer->GetControl(kMixerMasterPlayback, 0, i);
        if (!control) continue;
        WCHAR role[kPathChars] = {};
        CRegApi(HKEY_LOCAL_MACHINE).QueryString(tail, control->name, u"Err", role, sizeof role, TRUE);
        // Control order decides, not the order of roles: with roles {A, B} and controls holding B
        // then A, the id of B's control is returned.
        for (const char16_t* wanted : roles)
            if (WideEqualNoCase(role, wanted)) return control->controlId;
    }
    return 0;
}

template <UINT Id, bool KeepLanguage, bool KeepCoreAudio>
BOOL CLeisureKeepingScreen<Id, KeepLanguage, KeepCoreAudio>::Initialize(CConsoleMgrBase* manager)
{
    // Without a manager the defaults stay, 1033 and FALSE, and the base still gets the null.
    if (manager) {
        if (KeepLanguage) m_language = manager->GetLanguage();
        if (KeepCoreAudio) m_bCoreAudio = manager->IsCoreAudioPresent();
    }
    return ForwardScreenInitialize(this, manager);
}

// Initialize is defined only in this source file, so each further combination of arguments needs
// its own instantiation here to link.
template class CLeisureKeepingScreen<10, true, false>;
template class CLeisureKeepingScreen<101, false, true>;

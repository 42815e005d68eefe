#include "console/leisure/leisure_screens.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_base.h"

BOOL CreateScreenDialog104(CConsoleControlScreen* screen, CWnd* parent)
{
    return screen->Create(kScreenTemplate, parent);
}

BOOL ForwardScreenInitialize(CConsoleControlScreen* screen, CConsoleMgrBase* manager)
{
    return screen->CConsoleControlScreen::Initialize(manager);
}

BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show)
{
    if (screen->GetSafeHwnd()) screen->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

void ScreenUnadviseFeature(CKIVABase* feature, UINT& cookie)
{
    if (!cookie) return;
    if (feature) feature->Unadvise(cookie);
    cookie = 0;
}

template <UINT Id, bool KeepLanguage, bool KeepCoreAudio>
BOOL CLeisureKeepingScreen<Id, KeepLanguage, KeepCoreAudio>::Initialize(CConsoleMgrBase* manager)
{
    if (manager) {
        if (KeepLanguage) m_language = manager->GetLanguage();
        if (KeepCoreAudio) m_bCoreAudio = manager->IsCoreAudioPresent();
    }
    return ForwardScreenInitialize(this, manager);
}

template class CLeisureKeepingScreen<10, true, false>;
template class CLeisureKeepingScreen<101, false, true>;

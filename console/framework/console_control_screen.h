#pragma once
// The base of every console screen: a modeless dialog inside the console's main window, with the
// console life cycle and the idle timer that sends the console home after two minutes.
#include <functional>

#include "console/framework/i_notify_sink.h"
#include "platform/mfc/dialog.h"

class CConsoleMgrBase;
class CKIVABase;

constexpr UINT_PTR kScreenIdleTimerId = 555;
constexpr UINT kScreenIdleMilliseconds = 120000;
constexpr UINT WM_SCREEN_IDLE = WM_APP + 502;
// A card feature's event, posted from the server's thread to the screen that hears it.
constexpr UINT WM_SCREEN_FEATURE_EVENT = WM_APP + 740;

class CConsoleControlScreen : public CDialog {
public:
    CConsoleControlScreen(UINT templateId, CWnd* parent);

    void DoDataExchange(CDataExchange*) override {}
    BOOL OnInitDialog() override;

    virtual BOOL CreateScreen(CWnd* parent);
    virtual UINT GetScreenId() { return 0; }
    virtual void GetScreenName(CString& name);
    virtual void Reserved() {}
    virtual BOOL ShowScreen(BOOL show);
    virtual void Uninitialize() {}
    virtual BOOL Initialize(CConsoleMgrBase* manager);
    virtual BOOL IsBusy() { return FALSE; }
    virtual BOOL OnScreenSwitch(UINT code, LPARAM p1, LPARAM p2);
    virtual void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3);

    void StartIdleTimer();
    void StopIdleTimer();
    void RestartIdleTimer();
    // The same with an idle time of its own (a screen that plays a while waits for it).
    void RestartIdleTimer(UINT milliseconds);
    void EnableIdleTimer(BOOL on);
    CConsoleMgrBase* Manager() const { return manager_; }

protected:
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    CConsoleMgrBase* manager_ = nullptr;
};

// A hidden screen's feature stops notifying: the registration held (cookie not 0) is ended and forgotten.
void ScreenUnadviseFeature(CKIVABase* feature, UINT& cookie);

// A screen of one feature shown: when its controls were laid down, the feature is heard again (where no
// registration is held) and the controls taken back (layDown FALSE); then the window shows. Hidden: the
// feature no longer heard and the controls laid down (layDown TRUE); the window stays.
BOOL ShowFeatureScreen(CConsoleControlScreen* screen, BOOL show, BOOL controlsEnabled, CKIVABase* feature, UINT& cookie,
                       NotifyCallback callback, void* context, const std::function<void(BOOL layDown)>& layDownControls);

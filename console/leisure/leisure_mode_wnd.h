#pragma once
// The Leisure console's main window: a dialog of the console's resource library owned by nobody, shown
// for the host; it answers the host's requests (suspend, resume, may the console go) and turns the
// user's close into the host's close or into the host callback a refused request asked for.
#include "platform/mfc/dialog.h"

class CConsoleMgrBase;
class CConsoleControlScreen;
class CLeisureMode;

// Screen ids this window uses.
constexpr UINT kScreenHome = 1;
constexpr UINT kScreenMixerClassic = 35;
constexpr UINT kScreenMixerTopology = 36;
constexpr UINT kScreenMixerEndpoint = 280;

// The mixer screen of the device model: 35 stays 35 without core audio; with it, 36 when the manager
// has the mixer topology, else 280.
UINT MapMixerScreenId(UINT id, CConsoleMgrBase* manager);

class CLeisureModeWnd : public CDialog {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr UINT kPendingClose = 0xF060;  // SC_CLOSE: nothing pending

    CLeisureModeWnd() = default;
    ~CLeisureModeWnd() override;

    BOOL CreateConsole(CLeisureMode* mode, CConsoleMgrBase* manager, HWND host);
    // Records the screen to show; switches at once only when a screen is shown and not busy.
    void GoToScreen(UINT id, CConsoleMgrBase* manager);
    void StopDeviceHooks();
    // Commands 10 (suspend) and 16 (resume): the current screen's idle timer.
    void PauseIdleTimer(BOOL suspend);
    // Commands 12, 13 and 15; TRUE when the console may go.
    BOOL QueryHostRequest(BOOL ask, UINT command);
    // The user closes the console window.
    void RunPendingAction();

    UINT PendingScreen() const { return m_pendingScreen; }
    UINT PendingAction() const { return m_pendingAction; }
    BOOL HooksStarted() const { return m_hooksStarted; }
    BOOL AboutBoxOpen() const { return m_aboutBoxOpen; }
    CConsoleControlScreen* CurrentScreen() const { return m_pCurrentScreen; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override { RunPendingAction(); }
    void SuspendDeviceNotifications();
    BOOL ResumeDeviceNotifications();

private:
    CLeisureMode* m_pMode = nullptr;
    CConsoleMgrBase* m_pManager = nullptr;
    HWND m_hHostWnd = nullptr;
    UINT m_pendingScreen = kScreenHome;
    UINT m_pendingAction = kPendingClose;
    BOOL m_hooksStarted = FALSE;
    BOOL m_aboutBoxOpen = FALSE;
    CConsoleControlScreen* m_pCurrentScreen = nullptr;
};

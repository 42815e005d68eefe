#pragma once
// The launcher's hidden window: owner of the hosted console, target of the launcher's private messages
// and receiver of power, session and device-change notifications.
#include "platform/mfc/wnd.h"

class CDeskStarterApp;

// The terminal-services session notifications, through "WTSAPI32.DLL" when it can be loaded.
class CSessionNotify {
public:
    CSessionNotify();
    ~CSessionNotify();
    CSessionNotify(const CSessionNotify&) = delete;
    CSessionNotify& operator=(const CSessionNotify&) = delete;
    void Register(HWND window, DWORD flags);
    BOOL Unregister(HWND window);

private:
    HMODULE m_module = nullptr;
    BOOL (*m_register)(HWND, DWORD) = nullptr;
    BOOL (*m_unregister)(HWND) = nullptr;
};

class CDeskStarterWnd : public CWnd {
public:
    static constexpr UINT kNothingPending = 0xF060;  // SC_CLOSE
    static constexpr UINT kSelectDeviceItem = 32;

    explicit CDeskStarterWnd(CDeskStarterApp* app);
    ~CDeskStarterWnd() override = default;

    BOOL SelectDevice();
    UINT PendingRequest() const { return m_pending; }
    UINT AudioDeviceChangedMessage() const { return m_audioDeviceChanged; }

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnSysCommand(UINT command, LPARAM lParam);
    // The window's class is the dialog class, whose default close would only post IDCANCEL: a close request
    // (a second instance started with "u") ends the launcher as its system close does.
    void OnClose() { OnSysCommand(SC_CLOSE, 0); }
    void OnSetFocus(CWnd* old);
    void OnDestroy();
    BOOL OnQueryEndSession() { return TRUE; }
    void OnEndSession(BOOL ending);
    UINT OnPowerBroadcast(UINT event, LPARAM data);
    void OnSessionChange(UINT reason, UINT session);

    LRESULT OnRestore(WPARAM wParam, LPARAM);
    LRESULT OnOpenModePicker(WPARAM, LPARAM);
    LRESULT OnModeChanged(WPARAM, LPARAM);
    LRESULT OnOpenMixer(WPARAM, LPARAM);
    LRESULT OnOpenEqualizer(WPARAM, LPARAM);
    LRESULT OnDeviceButton(WPARAM, LPARAM);
    LRESULT OnDeviceGone(WPARAM, LPARAM);
    LRESULT OnCloseRequestDone(WPARAM, LPARAM);
    LRESULT OnPendingCommand(WPARAM wParam, LPARAM);
    LRESULT OnEndpointGone(WPARAM, LPARAM);
    LRESULT OnSelectDevice(WPARAM, LPARAM);
    LRESULT OnAudioDeviceChanged(WPARAM, LPARAM);
    LRESULT OnDeviceEvent(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    CDeskStarterApp* m_app;
    UINT m_audioDeviceChanged = 0;
    CSessionNotify m_session;
    UINT m_pending = kNothingPending;
};

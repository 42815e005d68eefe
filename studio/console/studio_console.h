#pragma once
// The Studio console's core: owns the device and the console window, takes the plug-ins from the manager,
// gives each pane a place and the device, forwards the host's commands, follows device changes and turns
// the panes' settings into one XML document and back.
#include <memory>

#include "console/framework/mode_console.h"
#include "platform/com/com_ref.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_device.h"

class CStudioModeWnd;

// What the window asks of the core (OnWindowCallback's first argument).
enum : UINT {
    KVSDWND_LAYOUT = 1,
    KVSDWND_OPENMODEPICKER = 2,
    KVSDWND_RELEASEDONE = 3,
    KVSDWND_SHOWPANES = 4,
    KVSDWND_IMPORTSTATE = 17,
    KVSDWND_EXPORTSTATE = 18,
    KVSDWND_LOADPLUGINS = 32,
    KVSDWND_ATTACHPLUGINS = 33,
    KVSDWND_DEVICECHANGED = 48,
    KVSDWND_BRACKET1 = 49,
    KVSDWND_BRACKET2 = 50,
    KVSDWND_REFRESH = 51,
    KVSDWND_DEVICECHANGEDW = 52,
    KVSDWND_CLOSE = 64,
};
using KVSDWNDCALLBACK = HRESULT (*)(UINT code, WPARAM wParam, LPARAM lParam, void* context);

// The console window's height; a taller one is brought back to it.
constexpr int kConsoleHeight = 727;
constexpr int kConsoleWidth = 890;

class CStudioConsole {
public:
    CStudioConsole();
    ~CStudioConsole();
    CStudioConsole(const CStudioConsole&) = delete;
    CStudioConsole& operator=(const CStudioConsole&) = delete;

    HRESULT DeviceChangedA(const KVMODECREATE* record);
    HRESULT DeviceChangedWide(const KVMODECREATEW* record);
    HRESULT Show(BOOL show, HWND parent);
    HRESULT Deactivate();
    HRESULT SysCommand(UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT Command(UINT code, UINT* inout, LPARAM argument);
    HRESULT SetHostCallback(KVMODECALLBACK callback, void* context);

    static HRESULT OnWindowCallback(UINT code, WPARAM wParam, LPARAM lParam, void* context);

    HRESULT ExportState(CString* out, int* bytes);
    HRESULT ImportState(LPCWSTR text, int maximum);

    CStudioModeWnd* Window() const { return wnd_.get(); }
    CStudioDevice& Device() { return device_; }
    const KVSDPluginList& Records() const { return records_; }

private:
    HRESULT Layout();
    HRESULT ShowPanes();
    HRESULT LoadPlugins();
    HRESULT AttachPlugins();
    HRESULT DeviceChanged(const KVMODECREATEW* record);
    HRESULT ToWideRecord(const KVMODECREATE* record);
    HRESULT RequestRelease(UINT code);
    HRESULT ReportDeferredRelease();
    HRESULT CloseWindow();
    // The plug-ins' command with the value itself as second argument, in record order.
    void CommandPlugins(UINT code, UINT_PTR value, UINT third);
    void PickKnownRecords();
    void ShowRefusal(UINT stringId);
    void ReleaseManager();

    CStudioDevice device_;
    std::unique_ptr<CStudioModeWnd> wnd_;
    KVMODECALLBACK host_ = nullptr;
    void* hostContext_ = nullptr;
    ComRef<IKVSDManager> manager_;
    KVSDPluginList records_;
    UINT pendingRelease_ = 0;
    BOOL refused_ = FALSE;
    KVSDPLUGINREC* inputs_ = nullptr;
    KVSDPLUGINREC* aux_ = nullptr;
    KVSDPLUGINREC* outputs_ = nullptr;
};

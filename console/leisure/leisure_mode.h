#pragma once
// The Leisure mode component: the console a host creates, shows, commands and releases through the
// mode-console interfaces.
#include <string>

#include "console/framework/kv_unknown.h"
#include "console/framework/mode_console.h"
#include "console/leisure/leisure_console_config.h"

class CConsoleMgrBase;
class CLeisureModeWnd;

// A wide buffer that grows to the text it last took.
struct WideBuffer {
    WCHAR* text = nullptr;
    UINT capacity = 0;  // characters
};
// Converts an 8-bit text of at most limit characters (ANSI code page); a NULL text, or one without a
// terminator within limit characters, converts nothing and gives 0. Else MultiByteToWideChar's result.
int AnsiToWideBuffer(WideBuffer* buffer, const char* text, size_t limit = 260);
void FreeWideBuffer(WideBuffer* buffer);

class CLeisureMode final : public CKVUnknown {
public:
    explicit CLeisureMode(IUnknown* outer);
    ~CLeisureMode() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override { return S_OK; }

    // Used by the main window: codes 1 to 5 reach the host's callback.
    HRESULT NotifyHost(UINT code);

    // For tests and the main window.
    BOOL IsInitialized() const { return m_bInitialized; }
    CConsoleMgrBase* Manager() const { return m_pManager; }
    CLeisureModeWnd* Window() const { return m_pWnd; }
    BOOL OpenMixerRequested() const { return m_bOpenMixer; }
    IKVMode2* Mode() { return &m_mode; }

private:
    // The interface's methods (module state switched in each).
    HRESULT GetInfo(KVPLUGININFO* info);
    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context);
    HRESULT Create(const KVMODECREATE* record);
    HRESULT CreateW(const KVMODECREATEW* record);
    HRESULT Destroy();
    HRESULT Deactivate();
    HRESULT Show(HWND host);
    HRESULT Command(UINT code, UINT* inout, LPARAM value);
    HRESULT SetCallback(KVMODECALLBACK callback, void* context);

    // Steps 3 to 6 of the first initialisation: the manager opens the first text with core audio, the
    // second without.
    HRESULT Initialize(const std::u16string& coreAudioText, const std::u16string& deviceText);
    BOOL WindowExists() const;

    class ModeInterface final : public IKVMode2 {
    public:
        explicit ModeInterface(CLeisureMode* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override { return owner_->GetOwner()->QueryInterface(riid, object); }
        ULONG AddRef() override { return owner_->GetOwner()->AddRef(); }
        ULONG Release() override { return owner_->GetOwner()->Release(); }
        HRESULT GetInfo(KVPLUGININFO* info) override;
        HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override;
        HRESULT Create(const KVMODECREATE* record) override;
        HRESULT Destroy() override;
        HRESULT Deactivate() override;
        HRESULT Show(HWND host) override;
        HRESULT DeviceChanged(const KVMODECREATE* record) override;
        HRESULT SysCommand(UINT message, WPARAM wParam, LPARAM lParam) override;
        HRESULT Command(UINT code, UINT* inout, LPARAM value) override;
        HRESULT SetCallback(KVMODECALLBACK callback, void* context) override;
        HRESULT CreateW(const KVMODECREATEW* record) override;
        HRESULT DeviceChangedW(const KVMODECREATEW* record) override;

    private:
        CLeisureMode* owner_;
    };

    ModeInterface m_mode{this};
    BOOL m_bInitialized = FALSE;
    HWND m_hHostWnd = nullptr;
    CLeisureModeWnd* m_pWnd = nullptr;
    CLeisureConsoleConfig m_config;
    CConsoleMgrBase* m_pManager = nullptr;
    BOOL m_bOpenMixer = FALSE;
    KVMODECALLBACK m_pfnHostCallback = nullptr;
    void* m_pHostContext = nullptr;
};

HRESULT CreateLeisureMode(IUnknown* outer, INondelegatingUnknown** object);

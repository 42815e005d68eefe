/*
 * Declares the Leisure console class, which plugs its constants, window type and configuration
 * type into the CModeConsoleBase template and supplies its own language, window and command steps.
 */
#pragma once
// The Leisure mode component: the console a host creates, shows, commands and releases through the
// mode-console interfaces.
#include "console/framework/mode_console_base.h"
#include "console/leisure/leisure_console_config.h"

class CLeisureModeWnd;

class CLeisureMode final : public CModeConsoleBase<CLeisureMode, CLeisureModeWnd, CLeisureConsoleConfig> {
public:
    explicit CLeisureMode(IUnknown* outer);
    ~CLeisureMode() override;

    static constexpr WCHAR kName[] = u"Leisure Mode Console";

    // For tests and the main window.
    BOOL OpenMixerRequested() const { return m_bOpenMixer; }

private:
    // The members below are private, so the template bases need friendship to reach them through
    // the derived type.
    friend class CModeConsoleBase<CLeisureMode, CLeisureModeWnd, CLeisureConsoleConfig>;
    friend class ModeInterfaceOf<CLeisureMode>;

    static constexpr CLSID kClsid = CLSID_LeisureModeConsole;
    static constexpr WCHAR kDescription[] =
        u"The Leisure Mode console manages audio resource in Movie&Music Audio Mode.";
    static constexpr UINT kOrder = 10;
    static constexpr UINT kLongestId = 259;
    static constexpr bool kChecksRecordSize = false;
    static constexpr UINT kDeviceChangeQuery = KVMODECMD_DEVICECHANGE;

    HRESULT Command(UINT code, UINT* inout, LPARAM value);
    bool ApplyLanguage();
    CLeisureModeWnd* NewWindow();
    void ForgetRequests() { m_bOpenMixer = FALSE; }

    // Set by the open-mixer command, read when a window is made, and cleared by ForgetRequests.
    BOOL m_bOpenMixer = FALSE;
};

HRESULT CreateLeisureMode(IUnknown* outer, INondelegatingUnknown** object);

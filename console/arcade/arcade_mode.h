/*
 * Supplies the constants and private methods that CModeConsoleBase takes from its derived class,
 * with two flags that carry a screen request from Command to a window made later.
 */
#pragma once
// The Arcade mode component: the console a host creates, shows, commands and releases through the
// mode-console interfaces.
#include "console/arcade/arcade_console_config.h"
#include "console/framework/mode_console_base.h"

class CArcadeModeWnd;

class CArcadeMode final : public CModeConsoleBase<CArcadeMode, CArcadeModeWnd, CArcadeConsoleConfig> {
public:
    explicit CArcadeMode(IUnknown* outer);
    ~CArcadeMode() override;

    static constexpr WCHAR kName[] = u"Arcade Mode Console";

private:
    // The base templates reach the private constants and methods below only through these
    // friendships.
    friend class CModeConsoleBase<CArcadeMode, CArcadeModeWnd, CArcadeConsoleConfig>;
    friend class ModeInterfaceOf<CArcadeMode>;

    static constexpr CLSID kClsid = CLSID_ArcadeModeConsole;
    static constexpr WCHAR kDescription[] = u"Arcade Mode console manages audio resouces in Arcade Audio Mode.";
    static constexpr UINT kOrder = 50;
    static constexpr UINT kLongestId = 260;
    static constexpr bool kChecksRecordSize = true;
    static constexpr UINT kDeviceChangeQuery = KVMODECMD_QUERY_MODECHANGE;

    HRESULT Command(UINT code, UINT* inout, LPARAM value);
    bool ApplyLanguage();
    CArcadeModeWnd* NewWindow();
    void ForgetRequests();

    // Set by Command, read by NewWindow and cleared by ForgetRequests; when both are set, the
    // mixer is opened.
    BOOL m_bOpenMixer = FALSE;
    BOOL m_bOpenEqualizer = FALSE;
};

HRESULT CreateArcadeMode(IUnknown* outer, INondelegatingUnknown** object);

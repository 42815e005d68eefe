#pragma once
// The interface every pane of the Studio console implements (sources, mixer, auxiliary effects): the
// manager creates and initialises it, the console gives it a pane window, a rectangle and the device, and
// gathers or hands back its settings as XML text.
#include "console/framework/mode_console.h"
#include "platform/mfc/string.h"
#include "platform/mfc/wnd.h"

class CStudioDevice;

inline constexpr IID IID_IKVSDPlugin{0x177D9F88, 0x1F38, 0x4F61, {0xAF, 0x3E, 0x13, 0x3F, 0x55, 0xBB, 0xD4, 0xE1}};

// Command codes (console to plug-in); 12 and 13 ask whether the host may change mode or close.
constexpr UINT KVSDCMD_QUERY_MODECHANGE = 12;
constexpr UINT KVSDCMD_QUERY_CLOSE = 13;
constexpr UINT KVSDCMD_BRACKET1 = 0xF0000001;
constexpr UINT KVSDCMD_BRACKET2 = 0xF0000002;
constexpr UINT KVSDCMD_REFRESH = 0xF0000003;

// Posted to a pane: read everything from the device again.
constexpr UINT WM_KVSD_REFRESH = WM_USER + 2;

// The manager's name for itself: 32 wide characters, "KVSDPlugin" and zeros.
struct KVSDCLIENTNAME {
    WCHAR szName[32];
};
static_assert(sizeof(KVSDCLIENTNAME) == 64);

// A pane's settings: the text's length in characters with its terminator (0 = no state), and the text.
struct KVSDSTATE {
    UINT cchText;
    CString text;
};

struct IKVSDPlugin : IKVPlugin {
    virtual HRESULT Initialise(const GUID* hostGuid, KVSDCLIENTNAME clientName, UINT hostFlag) = 0;
    virtual HRESULT SetDevice(CStudioDevice* device) = 0;
    virtual HRESULT ReleaseDevice() = 0;
    virtual HRESULT GetRect(RECT* rect) = 0;
    virtual HRESULT SetRect(int left, int top, int right, int bottom) = 0;
    virtual HRESULT CreateWindow(BOOL create, CWnd* parent) = 0;
    virtual HRESULT Show(BOOL show) = 0;
    virtual HRESULT GetState(KVSDSTATE* state) = 0;
    // The callee owns its copy of the text.
    virtual HRESULT SetState(KVSDSTATE state) = 0;
    // value is an integer or a pointer to the answer, by code.
    virtual HRESULT Command(UINT code, UINT_PTR value, UINT third) = 0;
    virtual HRESULT SetOptions(UINT a, UINT b) = 0;

protected:
    ~IKVSDPlugin() = default;
};

/*
 * Implements the Arcade mode component on top of the mode-console base and lists it in the
 * component table. A request to open the mixer or the equalizer is kept in a flag and, if a window
 * exists, passed to it at once. NewWindow hands a kept request to the window it makes, and
 * ForgetRequests drops both.
 */
#include "console/arcade/arcade_mode.h"

#include <new>
#include <string>

#include "console/arcade/arcade_app.h"
#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/component_table.h"
#include "console/framework/text_utilities.h"

CArcadeMode::CArcadeMode(IUnknown* outer) : CModeConsoleBase(outer) {}

CArcadeMode::~CArcadeMode() = default;

// Takes the language from the version data of Arcadedesk.crl, or 1033 when the module folder
// cannot be had. A path of MAX_PATH characters or more, or a failed read, returns false and leaves
// the manager's language alone.
bool CArcadeMode::ApplyLanguage()
{
    LANGID language = 1033;
    WCHAR folder[MAX_PATH];
    if (CArcadeModeApp::GetModuleDirectory(folder, MAX_PATH)) {
        const std::u16string path = std::u16string(folder) + u"\\Arcadedesk.crl";
        if (path.size() >= MAX_PATH || GetFileVersionLanguage(path.c_str(), &language) != 0) return false;
    }
    m_pManager->SetLanguage(language);
    return true;
}

CArcadeModeWnd* CArcadeMode::NewWindow()
{
    auto* wnd = new (std::nothrow) CArcadeModeWnd();
    if (!wnd) return nullptr;
    // The mixer wins when both were asked for.
    if (m_bOpenMixer) {
        // The window is not created yet, so GoToScreen only stores the screen for ShowFirstTabs.
        wnd->GoToScreen(kArcadeScreenMixer);
    } else if (m_bOpenEqualizer) {
        wnd->GoToScreen(kArcadeScreenEqualizer);
    }
    return wnd;
}

void CArcadeMode::ForgetRequests()
{
    m_bOpenMixer = FALSE;
    m_bOpenEqualizer = FALSE;
}

HRESULT CArcadeMode::Command(UINT code, UINT* inout, LPARAM value)
{
    switch (code) {
    case KVMODECMD_OPENMIXER:
        m_bOpenMixer = TRUE;
        if (WindowExists()) m_pWnd->GoToScreen(kArcadeScreenMixer);
        return S_OK;
    case KVMODECMD_OPENEQ:
        m_bOpenEqualizer = TRUE;
        if (WindowExists()) m_pWnd->GoToScreen(kArcadeScreenEqualizer);
        return S_OK;
    default:
        return CModeConsoleBase::Command(code, inout, value);
    }
}

HRESULT CreateArcadeMode(IUnknown* outer, INondelegatingUnknown** object)
{
    return CreateModeConsole<CArcadeMode>(outer, object);
}

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_ArcadeModeConsole, CreateArcadeMode, CArcadeMode::kName, u"CATEGORY_Mode2", nullptr, nullptr},
};
// Must equal the number of entries in ComponentTable.
const UINT ComponentTableCount = 1;

/*
 * Ties the mode console to its window: applies the resource library's language, makes the window,
 * and handles the mixer, suspend and resume commands, leaving other codes to the base class. The
 * table at the end registers the component's factory.
 */
#include "console/leisure/leisure_mode.h"

#include <string>

#include "console/framework/component_table.h"
#include "console/framework/text_utilities.h"
#include "console/leisure/leisure_app.h"
#include "console/leisure/leisure_mode_wnd.h"

CLeisureMode::CLeisureMode(IUnknown* outer) : CModeConsoleBase(outer) {}

CLeisureMode::~CLeisureMode() = default;

// False only when the library's version language cannot be read; with no module directory the
// manager's language is left as it is and the result is still true. m_pManager must already be
// set.
bool CLeisureMode::ApplyLanguage()
{
    WCHAR folder[MAX_PATH];
    if (CLeisureModeApp::GetModuleDirectory(folder, MAX_PATH)) {
        const std::u16string path = std::u16string(folder) + u"\\Leisuredesk.crl";
        LANGID language = 0;
        if (GetFileVersionLanguage(path.c_str(), &language) != 0) return false;
        m_pManager->SetLanguage(language);
    }
    return true;
}

CLeisureModeWnd* CLeisureMode::NewWindow()
{
    auto* wnd = new CLeisureModeWnd();
    if (m_bOpenMixer) wnd->GoToScreen(kScreenMixerClassic, m_pManager);
    return wnd;
}

HRESULT CLeisureMode::Command(UINT code, UINT* inout, LPARAM value)
{
    switch (code) {
    case KVMODECMD_OPENMIXER:
        // Kept as a flag as well, so that a window made later by NewWindow also goes to the mixer.
        m_bOpenMixer = TRUE;
        if (WindowExists()) m_pWnd->GoToScreen(kScreenMixerClassic, m_pManager);
        return S_OK;
    case KVMODECMD_SUSPEND:
    case KVMODECMD_RESUME:
        if (WindowExists()) m_pWnd->PauseIdleTimer(code == KVMODECMD_SUSPEND);
        return S_OK;
    default:
        return CModeConsoleBase::Command(code, inout, value);
    }
}

HRESULT CreateLeisureMode(IUnknown* outer, INondelegatingUnknown** object)
{
    return CreateModeConsole<CLeisureMode>(outer, object);
}

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_LeisureModeConsole, CreateLeisureMode, CLeisureMode::kName, u"CATEGORY_Mode2", nullptr, nullptr},
};
const UINT ComponentTableCount = 1;

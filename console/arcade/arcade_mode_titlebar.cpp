// The main window's title bar: the mode-switch, device, settings, system-menu and menu buttons, help, the about
// box and the system commands.
#include <string>

#include "console/arcade/arcade_app.h"
#include "console/arcade/arcade_mode.h"
#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/about_box_loader.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/program_launch.h"
#include "console/framework/system_menu.h"
#include "console/framework/theme_string.h"
#include "platform/win32/files.h"

namespace {

constexpr UINT kAboutText = 61;
constexpr UINT kHelpText = 62;
constexpr UINT kLogoString1 = 9700;
constexpr UINT kLogoString2 = 9701;

// The library's folder followed by a name; empty when the folder cannot be had or the path is too long.
std::u16string InLibraryFolder(const char16_t* name)
{
    WCHAR folder[MAX_PATH] = {};
    if (!CArcadeModeApp::GetModuleDirectory(folder, MAX_PATH) || !folder[0]) return {};
    std::u16string path = std::u16string(folder) + name;
    // MAX_PATH counts the terminator, so 259 characters is the longest path let through.
    if (path.size() >= MAX_PATH) return {};
    return path;
}

}  // namespace

// Sets flag 1 of the mode button and its label together: on only when GetAppPath yields an
// existing Pivotrun.exe and the manager reports a device state above 1, so state 1 or a missing
// manager turns both off.
void CArcadeModeWnd::ShowModeSwitch()
{
    const std::u16string picker = GetAppPath(u"Pivotrun.exe");
    const BOOL show = !picker.empty() && GetFileAttributesW(picker.c_str()) != INVALID_FILE_ATTRIBUTES && m_pManager &&
                      m_pManager->GetDeviceState() > 1;
    m_theme.SetButtonFlag1(kModeButton, show, FALSE);
    m_theme.SetLabelFlag1(kModeLabel, show, FALSE);
}

void CArcadeModeWnd::OnModeSwitchButton()
{
    if (m_pMode) m_pMode->NotifyHost(KVMODECB_OPENMODEPICKER);
}

void CArcadeModeWnd::OnDeviceButton()
{
    if (m_pMode) m_pMode->NotifyHost(KVMODECB_DEVICEBUTTON);
}

// DoModal returns only when the dialog closes, so the manager and the parent are set first. While
// it is open, its window handle makes QueryHostRequest refuse the host.
void CArcadeModeWnd::OnSettings()
{
    m_settings.SetManager(m_pManager);
    m_settings.m_pParentWnd = this;
    m_settings.DoModal();
}

void CArcadeModeWnd::OnSystemMenuButton() { TrackSystemMenuAtButton(&m_engine, this, kSystemMenuButton); }

void CArcadeModeWnd::OnMenuButton()
{
    TrackHelpAboutMenuAtButton(&m_engine, this, kMenuButton, kHelpItem, kHelpText, kAboutItem, kAboutText);
}

void CArcadeModeWnd::OpenHelp()
{
    const std::u16string help = InLibraryFolder(u"\\Help\\ArcadeMode.chm");
    if (!help.empty()) LaunchProgram(nullptr, help.c_str(), nullptr);
}

void CArcadeModeWnd::WinHelp(DWORD_PTR data, UINT command)
{
    OpenHelp();
    CDialog::WinHelp(data, command);
}

// Chooses the about box's two logo numbers by which states can be read, from endpoint 0 or,
// without one, from the device: both give 1 and 2, Dolby alone 1 and 1, DTS alone 21 and 1,
// neither 0 and 0.
void CArcadeModeWnd::AboutLogos(WORD* first, WORD* second)
{
    *first = 0;
    *second = 0;
    if (!m_pManager) return;
    IKVEndpoint* endpoint = m_pManager->GetEndpoint(0);
    IKVApi* device = m_pManager->GetDeviceApi();
    BOOL on = FALSE;
    // The return value decides; the state written to "on" is not looked at.
    const BOOL dolby = endpoint ? GetDolbyState(endpoint, &on) : GetDolbyState(device, &on);
    const BOOL dts = endpoint ? GetDtsState(endpoint, &on) : GetDtsState(device, &on);
    if (dolby && dts) {
        *first = 1;
        *second = 2;
    } else if (dolby) {
        *first = 1;
        *second = 1;
    } else if (dts) {
        *first = 21;
        *second = 1;
    }
}

void CArcadeModeWnd::OnAbout()
{
    CAboutBoxLoader about(u"Desk Starter");
    about.SetOwner(m_hWnd);
    CThemeString strings;
    strings.SetLanguage(m_pManager ? m_pManager->GetLanguage() : 1033);
    // Without both logo strings the logo numbers stay 0.
    const bool logoStrings = !strings.LoadString(kLogoString1).empty() && !strings.LoadString(kLogoString2).empty();
    // Only the library's own folder: never a copy found elsewhere on the search path.
    const std::u16string resources = InLibraryFolder(u"\\AMAbout.crl");
    if (!resources.empty()) about.LoadResourceLibrary(resources.c_str());
    WORD first = 0, second = 0;
    if (logoStrings) AboutLogos(&first, &second);
    // Lets QueryHostRequest refuse a close or mode change while the box is up.
    m_bAboutBoxOpen = TRUE;
    about.Show(first, second, 0, 0, 0, u"");
    about.Unload();
    m_bAboutBoxOpen = FALSE;
}

// Posted, so the menu's command handler returns before the system command runs; it then arrives in
// OnSysCommand like a choice from the system menu.
void CArcadeModeWnd::OnSystemItem() { ::PostMessageW(m_hWnd, WM_SYSCOMMAND, kSystemMenuItem, 0); }

void CArcadeModeWnd::OnMinimizeCommand() { ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }

// Default processing follows only when the router returns true.
void CArcadeModeWnd::OnSysCommand(UINT command, LPARAM)
{
    if (RouteConsoleSysCommand(this, m_hHostWnd, command, kSystemMenuItem)) Default();
}

/*
 * Shows the card's modes as buttons, plus a dial in the compact layout, and keeps the user's
 * choice in m_selected. Button commands, dial scrolls and mode events from the device all end in
 * UpdateSelection, which keeps the checks in step with that choice. Nothing here switches the
 * card: the application reads the choice after DoModal returns IDOK. It must call FillModes before
 * DoModal, because OnInitDialog ends the dialog when the mode list is empty. A layout switch ends
 * the dialog with a changed view, and the application then opens a new one.
 */
#include "console/modepicker/mode_picker_dlg.h"

#include <algorithm>
#include <string>

#include "console/framework/about_box_loader.h"
#include "console/framework/device_utilities.h"
#include "console/framework/popup_menu_wp.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/framework/text_utilities.h"
#include "console/launcher/single_instance.h"
#include "console/modepicker/mode_picker_app.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

namespace {

constexpr WPARAM kModeEventEnded = 0xC0001101;
constexpr WPARAM kModeEventReset = 0x80000202;
// A stored value of exactly this number is therefore treated as missing too.
constexpr DWORD kAbsent = 0xFFFF;  // a value read as this counts as not written
constexpr LANGID kDefaultLanguage = 1033;
constexpr int kLabelChars = 260;

// The message map names registered messages by variables.
const UINT g_knobScroll = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");

// Every control DisableControls turns off, in its order.
constexpr UINT kDisabledOnLoss[] = {IDC_PICKER_OK,           IDC_PICKER_CONSOLE,     IDC_PICKER_VIEW,
                                    IDC_PICKER_MENU,         IDC_PICKER_DIAL,        IDC_PICKER_LEISURE,
                                    IDC_PICKER_STUDIO,       IDC_PICKER_ARCADE,      IDC_PICKER_TITLE,
                                    IDC_PICKER_CONSOLE_LABEL, IDC_PICKER_PICTURE,    IDC_PICKER_NAME_LEISURE,
                                    IDC_PICKER_NAME_STUDIO,  IDC_PICKER_NAME_ARCADE, IDC_PICKER_SELECTED};

// Returns 0 for an unknown mode, which GetModeText takes as having no text to show.
UINT NameOfMode(UINT mode)
{
    switch (mode) {
    case kModeLeisure:
        return kStrNameLeisure;
    case kModeStudio:
        return kStrNameStudio;
    case kModeArcade:
        return kStrNameArcade;
    default:
        return 0;
    }
}

// Reads from the library that InitInstance made current. A missing string gives an empty text,
// because the buffer starts zeroed; a longer one is cut to 259 characters.
std::u16string ResourceText(UINT id)
{
    WCHAR text[kLabelChars] = {};
    LoadStringW(AfxGetResourceHandle(), id, text, kLabelChars);
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CModePickerDlg, CDialog)
    ON_WM_DESTROY()
    ON_WM_ENDSESSION()
    ON_COMMAND(IDC_PICKER_VIEW, OnToggleView)
    ON_COMMAND(IDC_PICKER_OK, OnOK)
    ON_COMMAND(IDC_PICKER_CANCEL, OnCancel)
    ON_COMMAND(IDC_PICKER_CONSOLE, OnConsoleBox)
    ON_COMMAND(IDC_PICKER_MENU, OnMenuButton)
    ON_COMMAND(IDC_PICKER_CONSOLE_LABEL, OnConsoleLabel)
    ON_COMMAND(kPickerSelectDeviceItem, OnSelectDevice)
    ON_COMMAND(kPickerAboutItem, OnAbout)
    ON_MESSAGE(WM_PICKER_MODECHANGED, OnModeChanged)
    ON_MESSAGE(WM_PICKER_DEVICEGONE, OnDeviceGone)
    ON_MESSAGE(WM_PICKER_AUDIODEVICECHANGED, OnAudioDeviceChanged)
    ON_REGISTERED_MESSAGE(g_knobScroll, OnDialScroll)
END_MESSAGE_MAP()

CModePickerDlg::CModePickerDlg(CModePickerApp* app)
    : CDialog(IDD_MODE_PICKER), m_app(app), m_audioDeviceChanged(RegisterWindowMessageW(u"KVWINMSG_AudioDeviceChanged"))
{
}

CModePickerDlg::~CModePickerDlg() = default;

// Keeps the device's order and drops duplicates, so the list size can serve as the number of dial
// positions.
void CModePickerDlg::AddMode(UINT mode)
{
    if (std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end()) m_modes.push_back(mode);
}

UINT CModePickerDlg::ModeToButton(UINT mode)
{
    switch (mode) {
    case kModeLeisure:
        return IDC_PICKER_LEISURE;
    case kModeStudio:
        return IDC_PICKER_STUDIO;
    case kModeArcade:
        return IDC_PICKER_ARCADE;
    default:
        // FALSE is 0 here, which callers read as no button.
        return FALSE;
    }
}

UINT CModePickerDlg::ModeToImage(UINT mode)
{
    switch (mode) {
    case kModeLeisure:
        return kStrPictureLeisure;
    case kModeStudio:
        return kStrPictureStudio;
    case kModeArcade:
        return kStrPictureArcade;
    default:
        return 0;
    }
}

// Leaves the output alone when nothing is stored, so the caller's preset view stands.
BOOL CModePickerDlg::ReadView(UINT* view)
{
    const DWORD value = CRegApi(HKEY_CURRENT_USER).QueryDword(kPickerKey, u"View", kAbsent, TRUE);
    if (value == kAbsent) return FALSE;
    *view = value;
    return TRUE;
}

BOOL CModePickerDlg::SaveView(UINT view) { return CRegApi(HKEY_CURRENT_USER).SetDword(kPickerKey, u"View", view); }

BOOL CModePickerDlg::SaveConsole(BOOL console) { return CRegApi(HKEY_CURRENT_USER).SetDword(kPickerKey, u"Console", console); }

BOOL CModePickerDlg::FillModes()
{
    m_modes.clear();
    const UINT count = m_app->GetDeviceModeCount();
    if (count == 0) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        UINT mode = 0;
        // A mode that cannot be read is skipped. With a count of 3 and one failed read the list
        // holds two modes; if all reads fail the result is still TRUE with an empty list, which
        // OnInitDialog checks for.
        if (m_app->GetDeviceModeAt(i, &mode)) AddMode(mode);
    }
    return TRUE;
}

// The cancel button is not in the table, so the user can still leave the dialog after the device
// is lost.
void CModePickerDlg::DisableControls()
{
    for (UINT id : kDisabledOnLoss) m_engine.EnableControl(FALSE, id, FALSE);
    m_engine.Redraw();
}

BOOL CModePickerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ModifyStyle(WS_CAPTION, WS_SYSMENU | WS_MINIMIZEBOX);
    // Ending the dialog here makes DoModal return IDCANCEL without the user having seen usable
    // controls.
    if (m_modes.empty() || !ApplyTheme()) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // The index is the dial position. SelectDialPosition gets it as mode minus kModeLeisure, so
    // this order must match the numbering of the modes, or the dial and the buttons would
    // disagree.
    m_positions[0] = kModeLeisure;
    m_positions[1] = kModeStudio;
    m_positions[2] = kModeArcade;
    SetTexts();
    Relayout();
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        for (auto [item, text] : {std::pair{kPickerSelectDeviceItem, kStrDeviceItem}, std::pair{kPickerAboutItem, kStrAboutItem}}) {
            const std::u16string caption = ResourceText(text);
            // Without a caption the item is left out together with its separator.
            if (caption.empty()) continue;
            menu->AppendMenu(MF_SEPARATOR, 0, nullptr);
            menu->AppendMenu(MF_STRING, item, caption.c_str());
        }
        // The dialog opens in its normal size, so there is nothing to restore yet; WindowProc
        // swaps the restore and minimize items later.
        menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    SetForegroundWindow();
    return TRUE;
}

BOOL CModePickerDlg::ApplyTheme()
{
    // The language of the resource library beside the program, never one found elsewhere.
    LANGID language = kDefaultLanguage;
    const std::u16string path = ProgramFolderFile(u"Pivotrun.crl");
    if (path.empty() || GetFileVersionLanguage(path.c_str(), &language) != 0) language = kDefaultLanguage;
    // The stored view wins over the one given to SetView. After a layout switch both agree,
    // because OnDestroy of the previous dialog has saved it.
    ReadView(&m_view);
    return m_theme.ApplyTheme(this, m_view == 1 ? u"Mode_Picker" : u"Mode_Picker2", language, TRUE);
}

void CModePickerDlg::SetTexts()
{
    SetWindowText(ResourceText(kStrPickerTitle).c_str());
    m_theme.SetLabelText(IDC_PICKER_TITLE, WideUpperAscii(ResourceText(kStrPickerTitle)).c_str(), FALSE);
    m_theme.SetLabelTextRes(IDC_PICKER_HEADING, kStrHeading, FALSE);
    m_theme.SetLabelTextRes(IDC_PICKER_CONSOLE_LABEL, kStrShowConsole, FALSE);
    m_theme.SetLabelTextRes(IDC_PICKER_NAME_LEISURE, kStrNameLeisure, TRUE);
    m_theme.SetLabelTextRes(IDC_PICKER_NAME_STUDIO, kStrNameStudio, TRUE);
    m_theme.SetLabelTextRes(IDC_PICKER_NAME_ARCADE, kStrNameArcade, TRUE);
    m_theme.SetButtonCaptionRes(IDC_PICKER_VIEW, kStrViewButton);
    m_engine.Redraw();
}

// Joins the prefix, a space and the mode's name, cut to the given size. For an unknown mode it
// returns FALSE without writing to the buffer.
BOOL CModePickerDlg::GetModeText(UINT mode, LPWSTR text, int size)
{
    const UINT name = NameOfMode(mode);
    if (!name) return FALSE;
    const std::u16string joined = ResourceText(kStrModePrefix) + u" " + ResourceText(name);
    WideCopyBounded(text, static_cast<size_t>(size), joined.c_str());
    return TRUE;
}

// Brings all controls in line with m_selected and m_console. It is used at start, after a device
// change and after a mode event, when the previously checked button may not be known.
void CModePickerDlg::Relayout()
{
    const UINT count = m_modes.empty() ? 3 : static_cast<UINT>(m_modes.size());
    WCHAR text[kLabelChars];
    if (GetModeText(m_selected, text, kLabelChars)) m_theme.SetLabelText(IDC_PICKER_SELECTED, text, FALSE);
    // An old mode of 0 clears all three buttons before the current one is checked.
    UpdateSelection(m_selected, 0, FALSE);
    m_theme.SetButtonCheck(IDC_PICKER_CONSOLE, m_console);
    if (IsCompact() && m_theme.AttachDial(m_dial, IDC_PICKER_DIAL)) {
        // Three modes give the range 0 to 2.
        m_dial.SetRange(0, static_cast<int>(count) - 1, FALSE);
        SelectDialPosition(m_selected);
    }
    m_engine.Redraw();
}

void CModePickerDlg::SelectDialPosition(UINT mode)
{
    // The guard keeps the unsigned subtraction from wrapping for modes below the first one, such
    // as 0 for none selected.
    if (mode >= kModeLeisure) m_theme.SetDialPos(IDC_PICKER_DIAL, static_cast<int>(mode - kModeLeisure));
}

// Callers must pass the old mode before they overwrite m_selected; otherwise the previous button
// would stay checked. When old equals mode nothing is cleared and the check is simply set again.
void CModePickerDlg::UpdateSelection(UINT mode, UINT old, BOOL redraw)
{
    if (IsCompact()) {
        if (const UINT picture = ModeToImage(mode)) m_theme.SetLabelText(IDC_PICKER_PICTURE, ResourceText(picture).c_str(), FALSE);
    }
    if (old == 0) {
        for (UINT id : {IDC_PICKER_LEISURE, IDC_PICKER_STUDIO, IDC_PICKER_ARCADE}) m_theme.SetButtonCheck(id, FALSE);
    } else if (old != mode) {
        if (const UINT id = ModeToButton(old)) m_theme.SetButtonCheck(id, FALSE);
    }
    if (const UINT id = ModeToButton(mode)) m_theme.SetButtonCheck(id, TRUE);
    if (redraw) m_engine.Redraw();
}

// Takes the mode buttons before the message map sees them. The ids run in the same order as the
// modes, so 24002 has offset 1 and gives kModeLeisure + 1.
BOOL CModePickerDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= IDC_PICKER_LEISURE && id <= IDC_PICKER_ARCADE) {
        const UINT mode = kModeLeisure + (id - IDC_PICKER_LEISURE);
        UpdateSelection(mode, m_selected, TRUE);
        m_selected = mode;
        if (IsCompact()) SelectDialPosition(mode);
        // A high word of 1 picks the mode and accepts the dialog in one step. m_selected must be
        // set by then, since the application reads it after the dialog ends.
        if (HIWORD(wParam) == 1) OnOK();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Reads the box once more, so the stored and returned flags match what is on screen. The flag is
// written to the registry only here, so a cancel does not store it.
void CModePickerDlg::OnOK()
{
    m_console = m_theme.GetButtonCheck(IDC_PICKER_CONSOLE) ? TRUE : FALSE;
    SaveConsole(m_console);
    EndDialog(IDOK);
}

void CModePickerDlg::OnCancel() { EndDialog(IDCANCEL); }

void CModePickerDlg::OnDestroy()
{
    Default();
    // Saved on every way out. After a layout switch the next dialog reads this value in
    // ApplyTheme, and without it would come up in the old layout.
    SaveView(m_view);
    m_theme.Detach();
}

void CModePickerDlg::OnEndSession(BOOL ending)
{
    // A session end that was called off arrives with FALSE and must leave the device open.
    if (ending) m_app->ReleaseDevice();
}

void CModePickerDlg::OnToggleView()
{
    // Ends with IDCANCEL on purpose: RunModeDialog sees that the view differs from its own and
    // opens the other layout.
    m_view = m_view ? 0 : 1;
    EndDialog(IDCANCEL);
}

void CModePickerDlg::OnConsoleBox() { m_console = m_theme.GetButtonCheck(IDC_PICKER_CONSOLE) ? TRUE : FALSE; }

void CModePickerDlg::OnConsoleLabel()
{
    // A click on the label does not change the box itself, so the state is inverted here and
    // written back, whereas OnConsoleBox takes the box's state as it stands.
    m_console = m_theme.GetButtonCheck(IDC_PICKER_CONSOLE) ? FALSE : TRUE;
    m_theme.SetButtonCheck(IDC_PICKER_CONSOLE, m_console);
}

void CModePickerDlg::OnMenuButton()
{
    RECT rect{};
    if (!ThemeButtonScreenRect(&m_engine, this, IDC_PICKER_MENU, &rect)) return;
    CMenu* menu = GetSystemMenu(FALSE);
    if (!menu) return;
    PopupMenuWP popup;
    // TPM_RETURNCMD makes the menu return the choice instead of sending it, so it has to be
    // dispatched here. Close is posted and runs after this handler is done; commands not named
    // below are dropped.
    const LONG_PTR command = popup.TrackPopupMenu(menu->m_hMenu, TPM_RETURNCMD, rect.left, rect.bottom, m_hWnd, 0);
    if (command == SC_CLOSE) PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    // The dialog's own items come back as its commands.
    else if (command == kPickerSelectDeviceItem || command == kPickerAboutItem) SendMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
}

void CModePickerDlg::OnSelectDevice()
{
    if (m_app->SelectDevice()) {
        // Posted so that the reopening starts after this handler has returned. The registered
        // message caught in WindowProc is the other way into OnAudioDeviceChanged.
        if (IsCoreAudioPresent()) PostMessage(WM_PICKER_AUDIODEVICECHANGED, 0, 0);
    } else {
        ShowResourceMessageBox(kStrPickerTitle, kStrPickerSelectionFailed, MB_ICONEXCLAMATION, m_hWnd);
    }
}

void CModePickerDlg::OnAbout()
{
    CAboutBoxLoader about(u"Desk Starter");
    about.SetOwner(m_hWnd);
    about.Show(0, 0, 0, 0, 0, u"");
}

LRESULT CModePickerDlg::OnAudioDeviceChanged(WPARAM, LPARAM)
{
    UINT mode = 0;
    // The order counts: the modes and the current mode must come from the reopened device. If a
    // step fails the user may choose again, which can lead back here through a new message, or the
    // dialog closes.
    if (m_app->ReopenDevice() && FillModes() && m_app->GetDeviceMode(&mode)) {
        m_selected = mode;
        Relayout();
        return 0;
    }
    if (ShowResourceMessageBox(kStrPickerTitle, kStrNewDeviceNotUsable, MB_YESNO | MB_ICONEXCLAMATION, m_hWnd) == IDYES)
        OnSelectDevice();
    else
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

// Asks the device for its mode instead of taking it from the message. A pick the user has not
// confirmed yet is replaced by the card's actual mode.
LRESULT CModePickerDlg::OnModeChanged(WPARAM wParam, LPARAM)
{
    UINT mode = 0;
    if ((wParam == kModeEventReset || wParam == kModeEventEnded) && m_app->GetDeviceMode(&mode)) {
        m_selected = mode;
        Relayout();
    }
    return 0;
}

LRESULT CModePickerDlg::OnDeviceGone(WPARAM, LPARAM)
{
    // Released before the message box, which runs its own message loop: handlers called meanwhile
    // find no manager and get FALSE or 0 from the application.
    m_app->ReleaseDevice();
    DisableControls();
    ShowResourceMessageBox(kStrPickerTitle, kStrPickerDeviceGone, MB_ICONEXCLAMATION, m_hWnd);
    return 0;
}

LRESULT CModePickerDlg::OnDialScroll(WPARAM wParam, LPARAM lParam)
{
    if (wParam != IDC_PICKER_DIAL) return 0;
    const auto* request = reinterpret_cast<const ThmDialRequest*>(lParam);
    int position = 0;
    // Uses the position in the request when its mask says it is filled in, otherwise asks the dial
    // itself.
    if (request && (request->mask & DIAL_MASK_POS)) position = static_cast<int>(request->position);
    else if (m_theme.AttachDial(m_dial, IDC_PICKER_DIAL)) position = m_dial.GetPos();
    else return 0;
    // A position the table does not hold selects nothing.
    if (position < 0 || position >= static_cast<int>(std::size(m_positions)) || m_positions[position] == 0) return 0;
    const UINT mode = m_positions[position];
    // The dial is already at this position, so unlike OnCommand nothing is sent back to it.
    UpdateSelection(mode, m_selected, TRUE);
    m_selected = mode;
    return 0;
}

LRESULT CModePickerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The id is registered at run time and held per dialog, so it is compared here rather than in
    // a switch.
    if (message == m_audioDeviceChanged) return OnAudioDeviceChanged(wParam, lParam);
    if (message == WM_SYSCOMMAND) {
        switch (wParam) {
        case kPickerSelectDeviceItem:
            OnSelectDevice();
            if (IsIconic()) PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            break;
        case kPickerAboutItem:
            OnAbout();
            break;
        case SC_MINIMIZE:
        case SC_RESTORE:
            if (CMenu* menu = GetSystemMenu(FALSE)) {
                const bool minimizing = wParam == SC_MINIMIZE;
                // Minimizing enables restore and greys minimize; restoring does the reverse. The
                // command still goes on to the base class, which acts on it.
                menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | (minimizing ? MF_ENABLED : MF_GRAYED));
                menu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | (minimizing ? MF_GRAYED : MF_ENABLED));
            }
            break;
        default:
            break;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

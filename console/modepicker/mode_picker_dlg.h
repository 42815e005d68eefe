/*
 * Declares the dialog together with the control ids its skin uses. The application sets view, mode
 * and console flag and calls FillModes before DoModal, then reads the same values back through the
 * getters once the dialog has ended. In between, the message handlers work on these members and
 * reach the card only through the application object. A dialog object serves one showing; a layout
 * switch is carried over to a new one by the caller.
 */
#pragma once
// The mode picker's one window: a skinned modal dialog in which the user picks the card's mode, decides
// whether the console shows afterwards, and switches between the large and the compact layout.
#include <vector>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/dialog.h"

class CModePickerApp;

// Control ids of the dialog's skin sections.
constexpr UINT IDC_PICKER_MENU = 24000;
// This and the next two ids must stay consecutive and in the order of the modes: OnCommand tests
// them as a range and computes the mode from the offset.
constexpr UINT IDC_PICKER_LEISURE = 24001;
constexpr UINT IDC_PICKER_STUDIO = 24002;
constexpr UINT IDC_PICKER_ARCADE = 24003;
constexpr UINT IDC_PICKER_OK = 24004;
constexpr UINT IDC_PICKER_CANCEL = 24005;
constexpr UINT IDC_PICKER_CONSOLE = 24006;
constexpr UINT IDC_PICKER_CONSOLE_LABEL = 24007;
constexpr UINT IDC_PICKER_DIAL = 24008;
constexpr UINT IDC_PICKER_PICTURE = 24009;
constexpr UINT IDC_PICKER_NAME_LEISURE = 24010;
constexpr UINT IDC_PICKER_NAME_STUDIO = 24011;
constexpr UINT IDC_PICKER_NAME_ARCADE = 24012;
constexpr UINT IDC_PICKER_SELECTED = 24013;
constexpr UINT IDC_PICKER_TITLE = 24014;
constexpr UINT IDC_PICKER_HEADING = 24016;
constexpr UINT IDC_PICKER_VIEW = 61427;
constexpr UINT IDD_MODE_PICKER = 104;
// System-menu items of the dialog.
constexpr UINT kPickerSelectDeviceItem = 32;
// Both items arrive as WM_SYSCOMMAND from the system menu and as WM_COMMAND from the menu button,
// so WindowProc and the message map each handle them.
constexpr UINT kPickerAboutItem = 33;

class CModePickerDlg : public CDialog {
public:
    explicit CModePickerDlg(CModePickerApp* app);
    ~CModePickerDlg() override;

    void AddMode(UINT mode);
    static UINT ModeToButton(UINT mode);
    static UINT ModeToImage(UINT mode);
    static BOOL ReadView(UINT* view);
    static BOOL SaveView(UINT view);
    static BOOL SaveConsole(BOOL console);
    void DisableControls();

    BOOL GetConsoleFlag() const { return m_console; }
    void SetConsoleFlag(BOOL console) { m_console = console; }
    UINT GetView() const { return m_view; }
    void SetView(UINT view) { m_view = view; }
    void SetSelectedMode(UINT mode) { m_selected = mode; }
    UINT GetSelectedMode() const { return m_selected; }
    const std::vector<UINT>& Modes() const { return m_modes; }
    // The device's modes again, from the application's device; FALSE when it reports none.
    BOOL FillModes();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnDestroy();
    void OnEndSession(BOOL ending);
    void OnToggleView();
    void OnConsoleBox();
    void OnConsoleLabel();
    void OnMenuButton();
    void OnSelectDevice();
    void OnAbout();
    LRESULT OnModeChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeviceGone(WPARAM wParam, LPARAM lParam);
    LRESULT OnAudioDeviceChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnDialScroll(WPARAM wParam, LPARAM lParam);

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplyTheme();
    void SetTexts();
    void Relayout();
    void UpdateSelection(UINT mode, UINT old, BOOL redraw);
    void SelectDialPosition(UINT mode);
    BOOL GetModeText(UINT mode, LPWSTR text, int size);
    BOOL IsCompact() const { return m_view == 0; }

    // Not owned; it must outlive the dialog, and its device may become null while the dialog is
    // open.
    CModePickerApp* m_app;
    BOOL m_console = TRUE;
    // Mode for each dial position, filled in OnInitDialog; 0 marks a position that selects
    // nothing.
    UINT m_positions[3] = {};
    std::vector<UINT> m_modes;
    // 0 until a mode is set, which no button or picture stands for.
    UINT m_selected = 0;
    // Has to come before m_theme, which is built with its address.
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    ThmDialCtrlWP m_dial;
    // 0 is the compact layout with dial and picture; OnToggleView turns any other value back to 0.
    UINT m_view = 0;
    UINT m_audioDeviceChanged;
};

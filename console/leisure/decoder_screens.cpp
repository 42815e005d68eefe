/*
 * Runs the Dolby and DTS screens from one class; what differs between them lies in two constant
 * tables of ids, skin sections, labels, options, method numbers and a factory for the feature
 * wrapper. A click reaches OnControl, which turns the control id into the output menu, the on/off
 * state or an option's value and sends it to the decoder through CallFeature. If the decoder
 * refuses, the value it holds is read back and shown. Its own events arrive as a posted message
 * that leads to a full refresh. The option controls are enabled only while decoding is on, so each
 * display of the state also sets them.
 */
#include "console/leisure/decoder_screens.h"

#include <algorithm>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_decoder.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"

namespace {

// The range sent to OnControl, buttons and labels alike. Label 33050 lies outside it, and ids in
// the range that no table names have no effect.
constexpr UINT kDecoderFirstControl = 33000;
constexpr UINT kDecoderLastControl = 33035;
constexpr UINT kDecoderOutputButton = 33035;
// Decoder state: 1 is decoding off.
constexpr UINT kDecoderStateOffControls[] = {33030, 33032};
// A button and its label act alike: 33031 and 33033 both turn decoding on.
constexpr UINT kDecoderStateOnControls[] = {33031, 33033};
constexpr UINT kDecoderStateOffButton = 33030;
constexpr UINT kDecoderStateOnButton = 33031;
constexpr DWORD kDecoderStateOff = 1;
constexpr UINT kDecoderStateMethodGet = 3;
constexpr UINT kDecoderStateMethodSet = 4;

// The output choice's menu, in its order: {command, string, value}.
struct DecoderOutputItem {
    UINT command;
    UINT text;
    DWORD value;
};
// Commands and values run in different orders: value 0 is command 3, value 1 is command 2 and
// value 2 is command 4. Commands must stay above 0, because OnOutputButton takes 0 for no choice.
constexpr DecoderOutputItem kDecoderOutputItems[] = {{3, 36, 0}, {2, 37, 1}, {4, 38, 2}};

// A value outside the table is shown as the last item, so 7 gives command 4 and string 38.
const DecoderOutputItem& DecoderOutputItemOf(DWORD value)
{
    for (const DecoderOutputItem& item : kDecoderOutputItems)
        if (item.value == value) return item;
    return kDecoderOutputItems[2];
}

template <size_t N>
bool IsOneOf(const UINT (&ids)[N], UINT id)
{
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// Dolby.
constexpr UINT kDecoderDolbyLabels[][2] = {{33050, 9},  {33032, 110}, {33033, 111}, {33000, 44}, {33007, 80}, {33008, 81},
                                    {33013, 82}, {33003, 35},   {33014, 45},  {33029, 15}, {33017, 13}, {33018, 14},
                                    {33015, 46}, {33019, 15},   {33020, 13},  {33021, 14}, {33022, 131}};
// The place in the button and label arrays is the value itself. In the first entry, method 9 reads
// and 10 writes, and both button 33028 and label 33013 stand for value 2.
constexpr DecoderOption kDecoderDolbyOptions[] = {
    // Dynamic range.
    {9, 10, {33001, 33002, 33028}, {33007, 33008, 33013}, false},
    // Pro Logic.
    {5, 6, {33024, 33023, 33012}, {33018, 33017, 33029}, true},
    // Digital EX.
    {7, 8, {33027, 33026, 33025}, {33021, 33020, 33019}, true},
};
// The state controls 33030 to 33033 are left out on purpose: disabled together with the options,
// they could not turn decoding on again.
constexpr UINT kDecoderDolbyOptionControls[] = {33000, 33001, 33002, 33003, 33007, 33008, 33012, 33013, 33014, 33015, 33017, 33018,
                                         33019, 33020, 33021, 33023, 33024, 33025, 33026, 33027, 33028, 33029, 33035};
// Unlike the option list, this one holds the state buttons too, as they also go off while the
// screen is hidden.
constexpr UINT kDecoderDolbyShownControls[] = {33001, 33002, 33028, 33035, 33012, 33023, 33024, 33025, 33026, 33027, 33030, 33031};

// The values are positional and must follow the order of DecoderScreenTraits; 11 and 12 read and
// write the output choice. The screen keeps a reference to this object, so it has to outlive the
// screen, as a constant at namespace scope does.
const DecoderScreenTraits kDolbyTraits{
    40, u"Dolby", u"Leisure\\LeiDolby", u"LeiDolby", WM_SCREEN_DOLBY_EVENT, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL,
    kDecoderDolbyLabels, std::size(kDecoderDolbyLabels), kDecoderDolbyOptions, std::size(kDecoderDolbyOptions), 11, 12,
    kDecoderDolbyOptionControls, std::size(kDecoderDolbyOptionControls), kDecoderDolbyShownControls, std::size(kDecoderDolbyShownControls),
    [] { return std::unique_ptr<CKIVABase>(new CKIVADolby); }};

// DTS.
constexpr UINT kDecoderDtsLabels[][2] = {{33050, 10}, {33032, 110}, {33033, 111}, {33000, 34}, {33003, 35},
                                  {33013, 15}, {33007, 13},  {33008, 14},  {33022, 132}};
constexpr DecoderOption kDecoderDtsOptions[] = {
    // DTS mode.
    {5, 6, {33004, 33002, 33001}, {33008, 33007, 33013}, true},
};
constexpr UINT kDecoderDtsOptionControls[] = {33000, 33001, 33002, 33003, 33004, 33007, 33008, 33013, 33035};
constexpr UINT kDecoderDtsShownControls[] = {33000, 33001, 33002, 33003, 33004, 33007, 33008, 33013,
                                      33022, 33030, 33031, 33032, 33033, 33035, 33050};

// Here 9 and 10 are the output methods, while the Dolby table uses the same numbers for dynamic
// range. A method number has meaning only with the wrapper that makeFeature creates.
const DecoderScreenTraits kDtsTraits{
    45, u"DTS", u"Leisure\\LeiDTS", u"LeiDTS", WM_SCREEN_DTS_EVENT, KIVASPI_EVENT_ACTIVITY_DTS,
    kDecoderDtsLabels, std::size(kDecoderDtsLabels), kDecoderDtsOptions, std::size(kDecoderDtsOptions), 9, 10,
    kDecoderDtsOptionControls, std::size(kDecoderDtsOptionControls), kDecoderDtsShownControls, std::size(kDecoderDtsShownControls),
    [] { return std::unique_ptr<CKIVABase>(new CKIVADTS); }};

}  // namespace

// The result is 0, 1 or 2, so one button of the group can be checked. A read of 5 shows as 2 for
// Pro Logic and as 0 for dynamic range.
DWORD DecoderOptionShown(const DecoderOption& option, DWORD value)
{
    if (value <= 2) return value;
    return option.highIsTwo ? 2 : 0;
}

BEGIN_MESSAGE_MAP(CDecoderScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(kDecoderFirstControl, kDecoderLastControl, OnControl)
    ON_MESSAGE(WM_SCREEN_DOLBY_EVENT, OnDecoderEvent)
    ON_MESSAGE(WM_SCREEN_DTS_EVENT, OnDecoderEvent)
END_MESSAGE_MAP()

CDecoderScreen::CDecoderScreen(const DecoderScreenTraits& traits, CWnd* parent)
    : CConsoleControlScreen(kScreenTemplate, parent), traits_(traits)
{
}

CDecoderScreen::~CDecoderScreen() { ReleaseFeature(); }

CDolbyScreen::CDolbyScreen(CWnd* parent) : CDecoderScreen(kDolbyTraits, parent) {}

CDTSScreen::CDTSScreen(CWnd* parent) : CDecoderScreen(kDtsTraits, parent) {}

HRESULT CDecoderScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CDecoderScreen*>(context);
    if (screen && event == screen->traits_.event) ::PostMessageW(screen->GetSafeHwnd(), screen->traits_.message, param1, param2);
    return S_OK;
}

BOOL CDecoderScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The Leisure section is tried first and the plain one only if that fails; with neither,
    // nothing is bound.
    if (!m_theme.ApplyTheme(this, traits_.section, language, FALSE) && !m_theme.ApplyTheme(this, traits_.plainSection, language, FALSE))
        return FALSE;
    // Without the decoder the dialog stays up with its skin only. The handlers cope because they
    // test m_pFeature first.
    if (!BindFeature()) return TRUE;
    for (size_t i = 0; i < traits_.labelCount; ++i) m_theme.SetLabelTextRes(traits_.labels[i][0], traits_.labels[i][1], TRUE);
    m_output.Init(&m_engine, kDecoderOutputButton, TRUE);
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

// The wrapper becomes a member only once it is attached. On failure it is destroyed here and
// m_pFeature stays null, the sign of no decoder for the other methods.
BOOL CDecoderScreen::BindFeature()
{
    std::unique_ptr<CKIVABase> feature = traits_.makeFeature();
    if (!ScreenAttachFeature(*feature, manager_, OnFeatureNotify, this, m_cookie)) return FALSE;
    m_pFeature = std::move(feature);
    return TRUE;
}

void CDecoderScreen::ReleaseFeature()
{
    // The subscription is ended through the wrapper, so this has to come before the reset.
    ScreenReleaseFeature(m_pFeature.get(), m_cookie);
    m_pFeature.reset();
}

// Expects 0 to 2: value 1 checks the second button and clears the other two, and anything higher
// would clear all three. Values read from the decoder therefore pass through DecoderOptionShown
// first.
void CDecoderScreen::ShowOption(const DecoderOption& option, DWORD value)
{
    for (DWORD shown = 0; shown < 3; ++shown) m_theme.SetButtonCheck(option.buttons[shown], shown == value);
}

void CDecoderScreen::ShowOutput(DWORD value)
{
    const DecoderOutputItem& item = DecoderOutputItemOf(value);
    m_output.SetCaptionRes(item.text);
    // The selection is the menu command, not the decoder's value: value 0 selects 3.
    // OnOutputButton compares against it in that form.
    m_output.SetSelection(static_cast<int>(item.command));
}

void CDecoderScreen::ShowState(BOOL off)
{
    m_theme.SetButtonCheck(kDecoderStateOffButton, off);
    m_theme.SetButtonCheck(kDecoderStateOnButton, !off);
    EnableOptions(!off);
}

void CDecoderScreen::EnableOptions(BOOL enable)
{
    for (size_t i = 0; i < traits_.optionControlCount; ++i) m_engine.EnableControl(enable, traits_.optionControls[i], FALSE);
    m_engine.Redraw();
}

// A value that can't be read leaves its group as it was. The state comes last because ShowState
// ends in a redraw, by which time the other checks are set.
void CDecoderScreen::RefreshControls()
{
    if (!m_theme.HasEngine() || !m_pFeature) return;
    DWORD value = 0;
    for (size_t i = 0; i < traits_.optionCount; ++i) {
        const DecoderOption& option = traits_.options[i];
        if (SUCCEEDED(m_pFeature->CallFeature(option.get, &value))) ShowOption(option, DecoderOptionShown(option, value));
    }
    if (SUCCEEDED(m_pFeature->CallFeature(traits_.outputGet, &value))) ShowOutput(value);
    if (SUCCEEDED(m_pFeature->CallFeature(kDecoderStateMethodGet, &value))) ShowState(value == kDecoderStateOff);
}

// The null test here lets the handlers below use m_pFeature without one of their own. On the Dolby
// screen, id 33017 is found as the second label of Pro Logic, so method 6 is called with 1.
void CDecoderScreen::OnControl(UINT id)
{
    if (!m_pFeature) return;
    if (id == kDecoderOutputButton) return OnOutputButton();
    if (IsOneOf(kDecoderStateOffControls, id)) return OnState(kDecoderStateOff);
    if (IsOneOf(kDecoderStateOnControls, id)) return OnState(0);
    for (size_t i = 0; i < traits_.optionCount; ++i) {
        const DecoderOption& option = traits_.options[i];
        for (DWORD value = 0; value < 3; ++value)
            if (option.buttons[value] == id || option.labels[value] == id) return OnOption(option, value);
    }
}

void CDecoderScreen::OnOption(const DecoderOption& option, DWORD value)
{
    if (FAILED(m_pFeature->CallFeature(option.set, value))) {
        // Refused: the clicked button toggled already, so the group shows what the decoder holds.
        DWORD held = 0;
        if (SUCCEEDED(m_pFeature->CallFeature(option.get, &held))) ShowOption(option, DecoderOptionShown(option, held));
        return;
    }
    // Each button toggles by itself, so the whole group is set again; otherwise a click on the
    // checked button would leave none checked.
    ShowOption(option, value);
    RestartIdleTimer();
}

// Takes 0 for on and 1 for off. After a refusal, the state read back takes the place of the
// requested one, so the option controls follow the decoder and not the click.
void CDecoderScreen::OnState(DWORD value)
{
    DWORD shown = value;
    if (FAILED(m_pFeature->CallFeature(kDecoderStateMethodSet, value))) {
        DWORD held = 0;
        if (SUCCEEDED(m_pFeature->CallFeature(kDecoderStateMethodGet, &held))) shown = held;
    }
    ShowState(shown == kDecoderStateOff);
    RestartIdleTimer();
}

void CDecoderScreen::OnOutputButton()
{
    // Read before the toggle: a click while the menu is down only closes it.
    const BOOL dropped = m_output.IsDropped();
    m_output.ToggleDropped();
    if (dropped) {
        RestartIdleTimer();
        return;
    }
    const int current = m_output.GetSelection();
    CMenu menu;
    menu.CreatePopupMenu();
    for (const DecoderOutputItem& item : kDecoderOutputItems) {
        CString text;
        text.LoadString(item.text);
        menu.AppendMenu(MF_STRING, item.command, text);
    }
    const LONG_PTR chosen = m_output.ShowMenu(this, &menu, TRUE, 0);
    // Neither a menu closed without a choice nor a pick of the current item sends anything.
    if (chosen > 0 && chosen != current) {
        for (const DecoderOutputItem& item : kDecoderOutputItems) {
            if (static_cast<LONG_PTR>(item.command) != chosen) continue;
            // The command is turned back into its value: choosing command 2 sends 1. Only a
            // refusal is corrected here, from the value still held.
            if (FAILED(m_pFeature->CallFeature(traits_.outputSet, item.value))) {
                DWORD held = 0;
                if (SUCCEEDED(m_pFeature->CallFeature(traits_.outputGet, &held))) ShowOutput(held);
            }
        }
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

LRESULT CDecoderScreen::OnDecoderEvent(WPARAM, LPARAM)
{
    if (m_theme.HasEngine()) RefreshControls();
    return 0;
}

BOOL CDecoderScreen::ShowScreen(BOOL show)
{
    return ShowFeatureScreen(this, show, m_active, m_pFeature.get(), m_cookie, OnFeatureNotify, this,
                             [this](BOOL layDown) { LayDownOptions(layDown); });
}

void CDecoderScreen::LayDownOptions(BOOL layDown)
{
    // On the way back this enables the listed option buttons whatever the decoder's state;
    // ShowState below disables them again if decoding is off.
    for (size_t i = 0; i < traits_.shownControlCount; ++i) m_engine.EnableControl(!layDown, traits_.shownControls[i], FALSE);
    m_active = !layDown;
    // The options follow the decoder's state again, which may have changed while hidden.
    DWORD state = 0;
    if (!layDown && m_pFeature && SUCCEEDED(m_pFeature->CallFeature(kDecoderStateMethodGet, &state))) ShowState(state == kDecoderStateOff);
    else m_engine.Redraw();
}

// The feature goes first, so that its events stop before the theme lets go of the controls.
void CDecoderScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseFeature();
    m_theme.Detach();
}

// Points to the first of three entries; the count is not passed along, so the caller has to keep
// within it.
const DecoderOption* DolbyOptions() { return kDecoderDolbyOptions; }

/*
 * Lets the user pick a sample rate and a bit depth from menus filled by the card's performance
 * feature. Codes travel through the menus and button selections as code + 1, so that zero can mean
 * nothing chosen. A choice is sent to the feature, and a refusal or a performance event makes
 * RefreshControls read the current values back. The helpers for rate text and rate menus are free
 * functions that take the list as a callback, so they do not depend on this screen. A second,
 * simpler screen only applies a skin and keeps an idle timer.
 */
#include "console/leisure/performance_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"

namespace {

constexpr UINT kRateButton = 24002;
constexpr UINT kDepthButton = 24003;
// Pairs of a label control and its string resource. EnableControls lists the same four controls by
// number, so a change here has to be made there too.
constexpr UINT kLabels[][2] = {{32050, 176}, {28106, 177}, {24000, 178}, {24001, 179}};
constexpr UINT kDepthText = 180;
constexpr UINT kRateText = 181;
constexpr UINT kRateTextFraction = 191;
constexpr UINT kRateTextFlagged = 192;
constexpr UINT WM_PERFORMANCE_EVENT = WM_APP + 802;

// Format takes a string resource id here, so the placeholder in that resource must fit the integer
// passed.
CString DepthText(UINT code)
{
    CString text;
    text.Format(kDepthText, static_cast<int>(BitDepthFromIndex(code)));
    return text;
}

}  // namespace

// The division drops the remainder: 44100 without the flag shows 44, and with it 44.1. Other
// flagged rates are cut as well, so 22050 shows 22.
CString PerformanceRateText(UINT hertz, BOOL flag)
{
    CString text;
    if (!flag) text.Format(kRateText, static_cast<int>(hertz / 1000));
    else if (hertz == 44100) text.Format(kRateTextFraction, static_cast<double>(hertz) * static_cast<double>(0.001f));
    else text.Format(kRateTextFlagged, hertz / 1000);
    return text;
}

LONG_PTR ChooseRateCode(CWnd* screen, CThmButtonCombo& button, UINT limit, const std::function<bool(UINT, DWORD*)>& codeAt,
                        const std::function<CString(DWORD)>& text)
{
    // The state is read before the toggle, which then either closes the open menu or marks the
    // button as dropped.
    const BOOL dropped = button.IsDropped();
    button.ToggleDropped();
    if (dropped) return -1;
    // A selection of zero gives -1, which equals no code, so any choice then counts as new.
    const int current = button.GetSelection() - 1;
    CMenu menu;
    menu.CreatePopupMenu();
    DWORD code = 0;
    // Code 3 becomes command 4. Without the added one, code 0 could not be told from a menu closed
    // without a choice.
    for (UINT index = 0; index < limit && codeAt(index, &code); ++index) menu.AppendMenu(MF_STRING, code + 1, text(code));
    const LONG_PTR chosen = button.ShowMenu(screen, &menu, TRUE, 0);
    menu.DestroyMenu();
    // Choosing command 4 returns code 3, unless the selection was already 4; then the result is -1
    // and the caller changes nothing.
    return chosen > 0 && chosen - 1 != current ? chosen - 1 : -1;
}

CString SpdifRateText(DWORD code) { return PerformanceRateText(SampleRateFromIndex(code), TRUE); }

void ShowListedSpdifRate(CThmButtonCombo& button, DWORD current, const std::function<bool(UINT, DWORD*)>& codeAt)
{
    if (current == kNoSpdifRate) return;
    DWORD code = 0;
    // The loop has no bound of its own, so codeAt must return false at some index.
    for (UINT index = 0; codeAt(index, &code); ++index) {
        if (code != current) continue;
        button.SetCaption(SpdifRateText(current));
        button.SetSelection(static_cast<int>(current) + 1);
        return;
    }
}

BEGIN_MESSAGE_MAP(CPerformanceScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kRateButton, OnSampleRateButton)
    ON_COMMAND(kDepthButton, OnBitDepthButton)
    ON_MESSAGE(WM_PERFORMANCE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CPerformanceScreen::CPerformanceScreen(CWnd* parent) : CLeisureScreen<102>(parent) {}

CPerformanceScreen::~CPerformanceScreen() { ReleaseFeature(); }

BOOL CPerformanceScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // Subscriptions and controls are restored only after a hide; a repeated show merely shows
        // the window.
        if (!m_bShown) {
            ResumeNotify();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        SuspendNotify();
        EnableControls(TRUE);
    }
    return TRUE;
}

// Only posts the event, so the feature is read and the controls change on the window's own thread.
HRESULT CPerformanceScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CPerformanceScreen*>(context);
    if (screen && event == KIVASPI_EVENT_PERFORMANCE) ::PostMessageW(screen->GetSafeHwnd(), WM_PERFORMANCE_EVENT, param1, param2);
    return S_OK;
}

BOOL CPerformanceScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_bShown = TRUE;
    // Without a skin the feature is not attached, and RefreshControls then has no values to show.
    if (ApplySkin()) AttachFeature();
    // Binds the two drop-down buttons to the engine, which has to happen before RefreshControls
    // sets their captions.
    SetupControls();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

void CPerformanceScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseFeature();
    m_theme.Detach();
}

BOOL CPerformanceScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiPerf", language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, u"LeiPerf", language, FALSE);
}

BOOL CPerformanceScreen::AttachFeature()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    // A feature already held is kept, and the second call returns FALSE.
    if (!device || m_pFeature) return FALSE;
    if (FAILED(m_pFeature.Received(device->GetFeature(IID_IKVPerformance, m_pFeature.OutVoid()))) || !m_pFeature) return FALSE;
    // The callback is set before the sink is subscribed, so that the first event already finds it.
    m_sink.SetCallback(OnFeatureNotify);
    // A zero cookie does not fail the attachment: the screen works without events, and
    // ResumeNotify tries again after the next hide and show.
    m_cookie = KivaAdvise(m_pFeature.Get(), &m_sink, this);
    return TRUE;
}

void CPerformanceScreen::SetupControls()
{
    for (const auto& label : kLabels) m_theme.SetLabelTextRes(label[0], label[1], TRUE);
    m_rate.Init(&m_engine, kRateButton, TRUE);
    m_depth.Init(&m_engine, kDepthButton, TRUE);
}

// TRUE is the answer whenever the flag cannot be had, be it for a missing feature, a missing
// interface or a failed call. A rate of 44100 is then shown with its fraction.
BOOL CPerformanceScreen::RateFlag(UINT code)
{
    ComRef<IKVPerformanceFlags> flags;
    if (!m_pFeature || FAILED(m_pFeature.QueryInto(IID_IKVPerformanceFlags, flags)) || !flags) return TRUE;
    BOOL flag = TRUE;
    if (FAILED(flags->Flag(code, &flag))) flag = TRUE;
    return flag;
}

// These codes go through SampleRateFromIndex5, while those of the digital output use
// SampleRateFromIndex, so the two text functions must not be swapped.
CString CPerformanceScreen::RateText(UINT code) { return PerformanceRateText(SampleRateFromIndex5(code), RateFlag(code)); }

void CPerformanceScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    if (!m_pFeature) {
        m_engine.EnableControl(FALSE, kRateButton, TRUE);
        m_engine.EnableControl(FALSE, kDepthButton, TRUE);
        return;
    }
    UINT code = 0;
    // A value that cannot be read leaves its button as it was, and the other one is still tried.
    if (SUCCEEDED(m_pFeature->GetRate(&code))) {
        m_rate.SetCaption(RateText(code));
        m_rate.SetSelection(static_cast<int>(code) + 1);
    }
    if (SUCCEEDED(m_pFeature->GetDepth(&code))) {
        m_depth.SetCaption(DepthText(code));
        m_depth.SetSelection(static_cast<int>(code) + 1);
    }
}

void CPerformanceScreen::OnSampleRateButton()
{
    if (!m_pFeature) return;
    // The limit of ~0u leaves the end of the list to RateAt, whose first failure stops it.
    const LONG_PTR chosen = ChooseRateCode(
        this, m_rate, ~0u,
        [this](UINT index, DWORD* code) {
            UINT listed = 0;
            if (FAILED(m_pFeature->RateAt(index, &listed))) return false;
            *code = listed;
            return true;
        },
        [this](DWORD code) { return RateText(code); });
    if (chosen >= 0) {
        CWaitCursor wait;
        // A refused rate: the caption goes back to what the card holds.
        if (FAILED(m_pFeature->SetRate(static_cast<UINT>(chosen)))) RefreshControls();
    }
    RestartIdleTimer();
}

void CPerformanceScreen::OnBitDepthButton()
{
    if (!m_pFeature) return;
    const int current = m_depth.GetSelection() - 1;
    CMenu menu;
    menu.CreatePopupMenu();
    UINT code = 0;
    // The first index that DepthAt refuses ends the menu; commands are code + 1, as in
    // ChooseRateCode.
    for (UINT index = 0; SUCCEEDED(m_pFeature->DepthAt(index, &code)); ++index) menu.AppendMenu(MF_STRING, code + 1, DepthText(code));
    const LONG_PTR chosen = m_depth.ShowMenu(this, &menu, TRUE, 0);
    // Closing the menu or picking the current depth sends nothing to the card.
    if (chosen > 0 && chosen - 1 != current) {
        CWaitCursor wait;
        if (FAILED(m_pFeature->SetDepth(static_cast<UINT>(chosen - 1)))) RefreshControls();
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

LRESULT CPerformanceScreen::OnFeatureEvent(WPARAM, LPARAM)
{
    // The event's parameters are not used; both values are read again. The tests cover a message
    // that was posted before the feature was released.
    if (m_theme.HasEngine() && m_pFeature) RefreshControls();
    return 0;
}

void CPerformanceScreen::SuspendNotify()
{
    if (m_cookie && m_pFeature) KivaUnadvise(m_pFeature.Get(), &m_cookie);
    // Cleared in every case, since ResumeNotify takes a zero cookie as the sign to subscribe.
    m_cookie = 0;
}

BOOL CPerformanceScreen::ResumeNotify()
{
    if (!m_cookie && m_pFeature) m_cookie = KivaAdvise(m_pFeature.Get(), &m_sink, this);
    return m_cookie != 0;
}

void CPerformanceScreen::EnableControls(BOOL hidden)
{
    // The argument is inverted: TRUE disables the controls and marks the screen as not shown,
    // which ShowScreen tests.
    m_bShown = !hidden;
    for (UINT id : {kRateButton, kDepthButton, 32050u, 28106u, 24000u, 24001u}) m_engine.EnableControl(!hidden, id, FALSE);
    m_engine.Redraw();
}

void CPerformanceScreen::ReleaseFeature()
{
    // The subscription is ended first, as this needs the interface that the next line gives up.
    SuspendNotify();
    m_pFeature.Reset();
}

BEGIN_MESSAGE_MAP(CPerformanceEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CPerformanceEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // There is no fallback section here; without the skin the idle timer is not started.
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiRLA", language, FALSE)) return FALSE;
    StartIdleTimer();
    return TRUE;
}

void CPerformanceEndpointScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    m_theme.Detach();
}

BOOL CPerformanceEndpointScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // m_active only saves a redraw when the screen is shown twice in a row; there is no
        // subscription to restore.
        if (!m_active) {
            m_active = TRUE;
            m_engine.Redraw();
        }
        ShowWindow(SW_SHOW);
    } else {
        m_active = FALSE;
        m_engine.Redraw();
    }
    return TRUE;
}

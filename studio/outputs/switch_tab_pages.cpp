/*
 * Runs three tabs that switch one feature each through a shared base page, with the differences
 * held in a SwitchPageRow and a few virtual calls. Attach binds the wrapper made by the derived
 * class, showing the page subscribes to change events, and posted messages first build the themed
 * controls and then copy the feature's state into them. A refresh does nothing until both the
 * wrapper and the controls exist, so the two may arrive in either order. Clicks reach the feature
 * through ApplyCheck or OnCentre, slider moves through OnWndMsg. The change callback touches no
 * control; it only posts a refresh.
 */
#include "studio/outputs/switch_tab_pages.h"

#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "outside/skinwork/theme_engine_api.h"
#include "platform/mfc/module_state.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kLowLabelString = 106;
constexpr UINT kHighLabelString = 105;

// The base page keeps a reference to its row, so the rows must outlive the pages; at namespace
// scope they do. The numbers are the title's string id and the event that OnChange compares with.
const SwitchPageRow kRlaRow{u"Studio\\GainTabP", 111, 2066, false};
const SwitchPageRow kOrbRow{u"Studio\\ORBTabP", 98, 2077, true};
const SwitchPageRow kGlintizerRow{u"Studio\\PreTabP", 101, 2065, true};

}  // namespace

BEGIN_MESSAGE_MAP(CSwitchTabPage, COutputsPage)
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_OUTPUTSPAGE_BUILD, OnSkinSetup)
    ON_MESSAGE(WM_OUTPUTSPAGE_REFRESH, OnRefresh)
    ON_COMMAND(kSwitchPageButtonId, OnSwitchButton)
    ON_COMMAND(kSwitchPageTitleId, OnTitle)
    ON_COMMAND(kSwitchPageCentreId, OnCentre)
END_MESSAGE_MAP()

CSwitchTabPage::~CSwitchTabPage() { ReleaseWrapper(); }

// Any earlier binding is dropped first, so a null device or a failed Init leaves the page unbound
// rather than on the old device.
BOOL CSwitchTabPage::Attach(CStudioDevice* device)
{
    ReleaseWrapper();
    if (!device) return FALSE;
    std::unique_ptr<CKIVABase> wrapper = MakeWrapper();
    if (!wrapper->Init(device->GetDevice(), device->GetEndpoint())) return FALSE;
    // The wrapper must be in the member before ReadState, which reaches it through Wrapper(). That
    // first read also tests whether the feature answers; if it fails, the attach is undone.
    wrapper_ = std::move(wrapper);
    DWORD on = 0;
    if (FAILED(ReadState(&on))) {
        ReleaseWrapper();
        return FALSE;
    }
    window_.store(m_hWnd);
    PostMessage(WM_OUTPUTSPAGE_REFRESH, 0, 0);
    return TRUE;
}

BOOL CSwitchTabPage::Detach()
{
    ReleaseWrapper();
    return TRUE;
}

// Ends the subscription before the wrapper is detached and destroyed, because the callback was
// registered with a raw pointer to this page. A second call finds no wrapper and returns, so
// Attach, Detach and the destructor can all call it.
void CSwitchTabPage::ReleaseWrapper()
{
    if (!wrapper_) return;
    if (cookie_) wrapper_->Unadvise(cookie_);
    cookie_ = 0;
    wrapper_->Detach();
    wrapper_.reset();
}

// The context is the page given to Advise. Posting does not make the calling thread wait for the
// window, and a null window_ means there is nobody to tell.
HRESULT CSwitchTabPage::OnChange(ULONG event, ULONG, ULONG, void* context)
{
    auto* page = static_cast<CSwitchTabPage*>(context);
    // The refresh touches the controls: it runs on the window's thread.
    if (page && event == page->row_.changeEvent) {
        if (HWND window = page->window_.load()) ::PostMessageW(window, WM_OUTPUTSPAGE_REFRESH, 0, 0);
    }
    return 0;
}

void CSwitchTabPage::OnShowWindow(BOOL show, UINT status)
{
    COutputsPage::OnShowWindow(show, status);
    if (!wrapper_) return;
    // The page is subscribed only while shown, so the refresh on showing picks up whatever changed
    // while it was hidden. A cookie of 0 means no subscription, which keeps a repeated show from
    // subscribing twice.
    if (show) {
        window_.store(m_hWnd);
        if (!cookie_) cookie_ = wrapper_->Advise(OnChange, this);
        // Posted ahead of the refresh, since the refresh returns at once while skinned_ is still
        // FALSE.
        if (!skinned_) PostMessage(WM_OUTPUTSPAGE_BUILD, 0, 0);
        PostMessage(WM_OUTPUTSPAGE_REFRESH, 0, 0);
    } else {
        if (cookie_) wrapper_->Unadvise(cookie_);
        cookie_ = 0;
    }
}

void CSwitchTabPage::OnDestroy()
{
    // Cleared before anything is torn down, so a change event arriving now posts nothing to the
    // dying window. Resetting skinned_ below lets a new window build its controls again.
    window_.store(nullptr);
    Detach();
    if (theme_) theme_->Close();
    theme_.reset();
    skinned_ = FALSE;
    COutputsPage::OnDestroy();
}

LRESULT CSwitchTabPage::OnSkinSetup(WPARAM, LPARAM)
{
    // Two shows before the first build is handled queue two builds; the second ends here.
    if (skinned_) return 0;
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    if (!theme_) {
        theme_ = std::make_unique<CThemeHost>();
        theme_->LoadTheme(this, path, row_.section, kPageSkinFlags);
    }
    theme_->AttachButton(&switch_, kSwitchPageButtonId);
    theme_->AttachLabel(&title_, kSwitchPageTitleId, row_.titleString);
    // Without a level the slider, its labels and the centre button are never attached, which is
    // why other methods test hasLevel before they use them.
    if (row_.hasLevel) {
        theme_->AttachScrollBar(&slider_, kSwitchPageSliderId);
        slider_.SetStep(kPageSliderStep);
        theme_->AttachLabel(&low_, kSwitchPageLowLabelId, kLowLabelString);
        theme_->AttachLabel(&high_, kSwitchPageHighLabelId, kHighLabelString);
        theme_->AttachButton(&centre_, kSwitchPageCentreId);
    }
    AfterSkin();
    skinned_ = TRUE;
    return 0;
}

// Returns 1 when the feature's state was shown, and 0 when the page is not ready or the state
// cannot be read. In the latter case the controls are switched off but keep their last values.
LRESULT CSwitchTabPage::OnRefresh(WPARAM, LPARAM)
{
    if (!skinned_ || !wrapper_) return 0;
    DWORD on = 0;
    if (FAILED(ReadState(&on))) {
        switch_.SetStateFlag4(FALSE, TRUE);
        title_.SetStateFlag4(FALSE, TRUE);
        if (row_.hasLevel) {
            slider_.SetStateFlag4(FALSE, TRUE);
            centre_.SetStateFlag4(FALSE, TRUE);
            low_.SetStateFlag4(FALSE, FALSE);
            high_.SetStateFlag4(FALSE, FALSE);
        }
        return 0;
    }
    switch_.SetStateFlag4(TRUE, TRUE);
    title_.SetStateFlag4(TRUE, TRUE);
    switch_.SetCheck(on ? TRUE : FALSE);
    if (!row_.hasLevel) {
        ApplyCheck();
        return 1;
    }
    // The level controls are usable only when the feature is on and its range could be read.
    BOOL shown = on ? TRUE : FALSE;
    if (shown && !ShowLevel()) shown = FALSE;
    EnableLevel(shown);
    return 1;
}

BOOL CSwitchTabPage::ShowLevel()
{
    int min = 0, max = 0;
    // The range comes before the level because CGlintizerPage::ReadRange also stores the step that
    // its ReadLevel divides the value into. If only the level fails, the slider keeps its old
    // position and the range still counts as read.
    if (FAILED(ReadRange(&min, &max))) return FALSE;
    slider_.SetRange(min, max);
    int position = 0;
    if (SUCCEEDED(ReadLevel(&position))) {
        slider_.SetPos(position);
        // Equal ends would make CGlintizerPage::LevelText divide by zero.
        if (max != min) {
            const CString text = LevelText(position, min, max);
            slider_.SetValueText(text);
            slider_.SetText30(text);
        }
    }
    return TRUE;
}

void CSwitchTabPage::EnableLevel(BOOL on)
{
    slider_.SetStateFlag4(on, TRUE);
    low_.SetStateFlag4(on, FALSE);
    high_.SetStateFlag4(on, FALSE);
    centre_.SetStateFlag4(on, TRUE);
}

// Carries the switch's check mark to the feature. If switching on fails, the mark is taken back so
// that it doesn't claim a state the feature refused; the result of switching off is not looked at.
void CSwitchTabPage::ApplyCheck()
{
    if (!wrapper_) return;
    const BOOL checked = switch_.GetCheck() ? TRUE : FALSE;
    if (!checked) {
        Switch(FALSE);
        if (row_.hasLevel) EnableLevel(FALSE);
        return;
    }
    BOOL on = TRUE;
    if (FAILED(Switch(TRUE))) {
        switch_.SetCheck(FALSE);
        on = FALSE;
    }
    if (!row_.hasLevel) return;
    if (on && !ShowLevel()) on = FALSE;
    EnableLevel(on);
}

void CSwitchTabPage::OnSwitchButton() { ApplyCheck(); }

// A click on the title acts as one on the switch: the mark is flipped here first, because
// ApplyCheck works from the mark it finds.
void CSwitchTabPage::OnTitle()
{
    switch_.SetCheck(switch_.GetCheck() ? FALSE : TRUE);
    ApplyCheck();
}

void CSwitchTabPage::OnCentre()
{
    if (!row_.hasLevel || !slider_.Control()) return;
    int min = 0, max = 0;
    slider_.GetRange(&min, &max);
    // Halving the distance and adding min also suits ranges that don't start at 0: -24 to 0 gives
    // -12, and 0 to 5 gives 2, as the half is cut off.
    const int position = min + (max - min) / 2;
    slider_.SetPos(position);
    if (wrapper_) WriteLevel(position);
}

BOOL CSwitchTabPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The themed slider tells its moves; the position is the slider's.
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && row_.hasLevel && wrapper_ && wParam) {
        // The sender is attached to the control in wParam just long enough to ask its id and
        // position, and detached before it goes out of scope. The message still goes on to the
        // base class.
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        if (sender.GetId() == kSwitchPageSliderId) WriteLevel(static_cast<int>(sender.GetPos()));
        sender.Detach();
    }
    return COutputsPage::OnWndMsg(message, wParam, lParam, result);
}

// ---- RLA: the automatic gain, on or off ----

CRlaPage::CRlaPage() : CSwitchTabPage(kRlaRow) {}

std::unique_ptr<CKIVABase> CRlaPage::MakeWrapper() const { return std::make_unique<CAGC>(); }

HRESULT CRlaPage::ReadState(DWORD* on) { return Wrapper()->CallFeature5(on); }

HRESULT CRlaPage::Switch(BOOL on)
{
    // The cast holds because this class's MakeWrapper creates a CAGC and nothing else fills the
    // wrapper.
    auto* agc = static_cast<CAGC*>(Wrapper());
    return on ? agc->Enable() : agc->Disable();
}

// ---- ORB: the environmental reverb's level in dB ----

COrbPage::COrbPage() : CSwitchTabPage(kOrbRow) {}

std::unique_ptr<CKIVABase> COrbPage::MakeWrapper() const { return std::make_unique<CKIVAORBEnvironment>(); }

HRESULT COrbPage::ReadState(DWORD* on) { return Wrapper()->CallFeature8(on); }

HRESULT COrbPage::Switch(BOOL on) { return Wrapper()->SetEnabled67(on); }

HRESULT COrbPage::ReadRange(int* min, int* max) { return Wrapper()->GetRange(min, max); }

HRESULT COrbPage::ReadLevel(int* position) { return Wrapper()->GetLevelPosition(4, position); }

HRESULT COrbPage::WriteLevel(int position) { return Wrapper()->SetScaledValue5(position); }

CString COrbPage::LevelText(int position, int, int)
{
    float step = 0;
    Wrapper()->GetStep(&step);
    CString text;
    // A position of -7 with a step of 0.5 reads "-3.5dB".
    text.Format(u"%.1fdB", static_cast<double>(static_cast<float>(position) * step));
    return text;
}

// Runs from OnSkinSetup once the centre button is attached, so there is a control to act on.
void COrbPage::AfterSkin() { centre_.SetStateFlag1(FALSE, TRUE); }

// ---- Glintizer: the enhancement amount in percent of its range ----

CGlintizerPage::CGlintizerPage() : CSwitchTabPage(kGlintizerRow) {}

std::unique_ptr<CKIVABase> CGlintizerPage::MakeWrapper() const { return std::make_unique<CKIVAPdp>(); }

HRESULT CGlintizerPage::ReadState(DWORD* on) { return Wrapper()->CallFeature5(on); }

HRESULT CGlintizerPage::Switch(BOOL on) { return static_cast<CKIVAPdp*>(Wrapper())->SetEnabled(on); }

HRESULT CGlintizerPage::ReadRange(int* min, int* max)
{
    float low = 0, high = 0, step = 1.0f, def = 0;
    const HRESULT hr = Wrapper()->CallFeature(6, &low, &high, &step, &def);
    if (FAILED(hr)) return hr;
    // The step is kept for ReadLevel and WriteLevel. Were 0 kept, WriteLevel would send 0 for
    // every position.
    step_ = step == 0.0f ? 1.0f : step;
    if (FAILED(ValueToPosition(low, step_, min)) || FAILED(ValueToPosition(high, step_, max))) return E_FAIL;
    return hr;
}

HRESULT CGlintizerPage::ReadLevel(int* position)
{
    float value = 0;
    const HRESULT hr = Wrapper()->CallFeature(7, &value);
    if (FAILED(hr)) return hr;
    return ValueToPosition(value, step_ == 0.0f ? 1.0f : step_, position);
}

HRESULT CGlintizerPage::WriteLevel(int position)
{
    // The reverse of ReadLevel: position 3 with a step of 0.25 sends 0.75.
    return Wrapper()->CallFeature(8, static_cast<float>(position) * step_);
}

CString CGlintizerPage::LevelText(int position, int min, int max)
{
    CString text;
    // Position 15 in a range of 10 to 30 gives 5 * 100 / 20 = 25%. The 64-bit arithmetic keeps the
    // product from overflowing, and the division cuts fractions off. The caller must make sure
    // that max differs from min.
    text.Format(u"%d%%", static_cast<int>((static_cast<long long>(position) - min) * 100 / (static_cast<long long>(max) - min)));
    return text;
}

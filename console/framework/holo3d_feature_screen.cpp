/*
 * Runs a screen's level slider, on/off state and mode over one of two sources. CreateFeatures
 * picks the source: a CKIVAPN3D feature when the manager has a device API, otherwise an element
 * found on the endpoint. The accessors then test m_pFeature first and fall back to m_pElement, so
 * callers need not know which is in use. Slider messages write the level straight away and refresh
 * its percentage text. The feature's events are passed on through PostAppMessage740, and their
 * subscription ends while the screen is hidden.
 */
#include "console/framework/holo3d_feature_screen.h"

#include <string>

#include "console/framework/console_control_screen.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/files.h"

namespace {

constexpr ULONG kHolo3DEventUpmixOther = 2063;

}  // namespace

CHolo3DFeatureScreen::CHolo3DFeatureScreen(const Holo3DFeatureStyle& style, UINT templateId, CWnd* parent)
    : CHolo3DScreenBase(templateId, parent), m_style(style)
{
}

CHolo3DFeatureScreen::~CHolo3DFeatureScreen() { ReleaseFeatures(); }

HRESULT CHolo3DFeatureScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CHolo3DFeatureScreen*>(context);
    if (screen && (event == KIVASPI_EVENT_ACTIVITY_UPMIX || event == kHolo3DEventUpmixOther)) PostAppMessage740(screen, param1, param2);
    return S_OK;
}

BOOL CHolo3DFeatureScreen::CreateFeatures()
{
    if (!manager_) return FALSE;
    // A device API settles the choice: if attaching or subscribing then fails, the element is not
    // tried.
    if (IKVApi* device = manager_->GetDeviceApi()) {
        auto feature = std::make_unique<CKIVAPN3D>();
        if (!feature->Attach(device)) return FALSE;
        m_featureCookie = feature->Advise(OnFeatureNotify, this);
        if (!m_featureCookie) {
            feature->Detach();
            return FALSE;
        }
        m_pFeature = std::move(feature);
        return TRUE;
    }
    ComRef<IKVUpmixList> list;
    ComRef<IKVHOLO3> element;
    if (!FindHolo3DElementOn(FeatureEndpoint(), list, element)) return FALSE;
    list.Reset();
    KeepElement(std::move(element));
    return TRUE;
}

void CHolo3DFeatureScreen::ReleaseFeatures()
{
    ScreenUnadviseFeature(m_pFeature.get(), m_featureCookie);
    if (m_pFeature) m_pFeature->Detach();
    m_pFeature.reset();
    ReleaseElement();
}

BOOL CHolo3DFeatureScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    // Subscribes again only after a hide, when the controls are disabled and no cookie is held;
    // right after creation the cookie already exists.
    if (show && !m_controlsEnabled && m_pFeature && !m_featureCookie) m_featureCookie = m_pFeature->Advise(OnFeatureNotify, this);
    if (!show) ScreenUnadviseFeature(m_pFeature.get(), m_featureCookie);
    return CHolo3DScreenBase::ShowScreen(show);
}

void CHolo3DFeatureScreen::ShowSprite(UINT label, LPCWSTR file)
{
    ShowThemePicture(m_theme, label, (u"\\" + std::u16string(m_style.pictureFolder) + u"\\" + file).c_str(),
                     (u"\\" + std::u16string(file)).c_str());
}

BOOL CHolo3DFeatureScreen::ReadLevel(Holo3DLevel* level)
{
    if (!m_pFeature) return ReadHolo3DRange(m_pElement.Get(), level);
    level->minimum = DefaultLevelMinimum();
    level->maximum = 100;
    level->position = 0;
    m_pFeature->GetRange(&level->minimum, &level->maximum);
    m_pFeature->GetLevel(&level->position);
    return level->maximum != level->minimum;
}

void CHolo3DFeatureScreen::ShowLevel(BOOL setRange)
{
    Holo3DLevel level;
    // A range of one position cannot be shown as a share: the slider is left disabled.
    if (!ReadLevel(&level)) {
        m_engine.EnableControl(FALSE, m_style.levelSlider, TRUE);
        return;
    }
    ZonScrollBarWP bar;
    const CString text = Holo3DPercentText(level, level.position);
    if (m_theme.AttachControl(bar, m_style.levelSlider)) {
        // The range goes in before the position that belongs to it. A refresh with setRange FALSE
        // leaves range and step alone.
        if (setRange) bar.SetRange(level.minimum, level.maximum);
        bar.SetPos(level.position);
        if (setRange) bar.SetStep(5);
        bar.SetValueText(text);
    }
    m_theme.SetButtonText30(m_style.levelSlider, text);
}

// Needs a feature or an element attached. The level is set to 0 even when the range is unusable;
// only the percentage text is then left out, as it is worked out from the range.
void CHolo3DFeatureScreen::ResetLevel()
{
    Holo3DLevel level;
    const BOOL usable = ReadLevel(&level);
    if (m_pFeature) m_pFeature->SetLevel(0);
    else m_pElement->SetLevel(0.0f);
    ZonScrollBarWP bar;
    const BOOL attached = m_theme.AttachControl(bar, m_style.levelSlider);
    if (attached) bar.SetPos(0);
    if (!usable) return;
    const CString text = Holo3DPercentText(level, 0);
    m_theme.SetButtonText30(m_style.levelSlider, text);
    if (attached && m_style.resetSetsValueText) bar.SetValueText(text);
}

void CHolo3DFeatureScreen::MoveLevel(WPARAM control, BOOL changing, BOOL finishedAsValue)
{
    ZonScrollBarWP bar;
    if (!HasFeature() || !control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    if (bar.GetId() != m_style.levelSlider) return;
    const int position = static_cast<int>(bar.GetPos());
    Holo3DLevel level;
    const BOOL usable = ReadLevel(&level);
    // A feature takes the slider position as it is, an element a scaled value: position 30 with
    // step 0.5 writes 15.0. The step comes from ReadLevel, so an unusable range blocks the
    // element's write but not the feature's.
    if (m_pFeature) m_pFeature->SetLevel(position);
    else if (usable) m_pElement->SetLevel(static_cast<float>(position) * level.step);
    if (usable) {
        const CString text = Holo3DPercentText(level, position);
        // While the slider moves, the text goes through SetButtonText30; once the change is
        // finished, it goes into the bar's value text.
        if (!changing && finishedAsValue) bar.SetValueText(text);
        else m_theme.SetButtonText30(m_style.levelSlider, text);
    }
    if (changing && m_style.idleTimer) RestartIdleTimer();
}

HRESULT CHolo3DFeatureScreen::ReadHoloOn(BOOL* on)
{
    *on = FALSE;
    if (m_pFeature) return m_pFeature->GetMode12(on);
    if (!m_pElement) return E_FAIL;
    DWORD value = 0;
    // Only 1 counts as on: a state of 2, or a failed read, reports FALSE.
    const HRESULT result = m_pElement->GetStateB(&value);
    *on = SUCCEEDED(result) && value == 1;
    return result;
}

HRESULT CHolo3DFeatureScreen::SetHoloOn(BOOL on)
{
    if (m_pFeature) return m_pFeature->SetMode13(on);
    return m_pElement ? m_pElement->SetStateB(on != 0) : E_FAIL;
}

HRESULT CHolo3DFeatureScreen::ReadMode(DWORD* mode)
{
    if (m_pFeature) return m_pFeature->CallMethod15(mode);
    // With no source at all, the mode is left unwritten and E_FAIL is returned.
    return m_pElement ? m_pElement->GetMode(mode) : E_FAIL;
}

HRESULT CHolo3DFeatureScreen::SetMode(DWORD mode)
{
    if (m_pFeature) return m_pFeature->CallMethod16(mode);
    return m_pElement ? m_pElement->SetMode(mode) : E_FAIL;
}

LRESULT CHolo3DFeatureScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveLevel(control, TRUE, TRUE);
    return 0;
}

LRESULT CHolo3DFeatureScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    // The final position is written once more, without restarting the idle timer.
    MoveLevel(control, FALSE, TRUE);
    return 0;
}

/*
 * Ties a 3D screen's level slider and switch state to a HOLO 3D element and brings that element's
 * events to the screen's window. The element is picked from an endpoint's processing list and
 * handed to KeepElement, which registers the sink. An event goes from the sink's callback into a
 * posted message, so the screen handles it on its window's thread. Slider positions are whole
 * multiples of the element's step: reading divides by it, writing multiplies. m_cookie is nonzero
 * while the sink is registered, and showing, hiding, keeping and releasing all rely on it.
 */
#include "console/framework/holo3d_screen_base.h"

#include <cstdio>
#include <string>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/zon_control_wp.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/files.h"

// The cast drops the fraction, so the value is first moved half a unit away from zero: 2.5 becomes
// 3.0 and then 3, -2.5 becomes -3.0 and then -3.
int RoundHalfAway(float value) { return static_cast<int>(value > 0.0f ? value + 0.5f : value - 0.5f); }

// Ends of -60 and 0 with a step of 0.5 give positions -120 and 0. When only the level read fails,
// the result is still TRUE and position keeps its old value, so levelRead must be checked.
BOOL ReadHolo3DRange(IKVHOLO3* element, Holo3DLevel* level)
{
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f, spare = 0.0f, current = 0.0f;
    if (!element || FAILED(element->Range(&minimum, &maximum, &step, &spare)) || step == 0.0f) return FALSE;
    level->step = step;
    level->minimum = RoundHalfAway(minimum / step);
    level->maximum = RoundHalfAway(maximum / step);
    if (level->maximum == level->minimum) return FALSE;
    level->levelRead = SUCCEEDED(element->GetLevel(&current));
    if (level->levelRead) level->position = RoundHalfAway(current / step);
    return TRUE;
}

CString Holo3DPercentText(const Holo3DLevel& level, int position)
{
    // With a range of -100 to 0, position -75 gives 100 + (-25 * 100) / 100 = 75. Multiplying
    // first matters, since -25 / 100 is 0 in integers.
    const int percent = 100 + ((level.minimum - position) * 100) / (level.maximum - level.minimum);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    return CString(Utf8ToUtf16Lossy(text).c_str());
}

BOOL FindHolo3DElementOn(IKVEndpoint* endpoint, ComRef<IKVUpmixList>& list, ComRef<IKVHOLO3>& element)
{
    list.Reset();
    element.Reset();
    if (!endpoint) return TRUE;
    ComRef<IKVUpmixList> found;
    if (FAILED(found.Received(endpoint->GetFeature(IID_KIVAUpmixList, found.OutVoid()))) || !found) return FALSE;
    ComRef<IUnknown> item;
    for (UINT index = 0; !element && SUCCEEDED(item.Received(found->GetItem(index, item.Out()))) && item; ++index) {
        DWORD type = 0;
        const HRESULT typed = static_cast<IKVUpmixItem*>(item.Get())->GetType(&type);
        if (SUCCEEDED(typed) && type == KIVASPI_HOLOTYPE_HOLO3) item.QueryInto(IID_KIVAHOLO3, element);
        item.Reset();
        // The first item of the HOLO 3D type ends the walk even when it refuses the interface, and
        // so does an item whose type cannot be read.
        if (FAILED(typed) || type == KIVASPI_HOLOTYPE_HOLO3) break;
    }
    if (element) list = std::move(found);
    return TRUE;
}

BOOL FindHolo3DElement(CConsoleMgrBase* manager, const GUID* const* nodeTypes, size_t count, ComRef<IKVUpmixList>& list,
                       ComRef<IKVHOLO3>& element)
{
    list.Reset();
    element.Reset();
    if (!manager) return FALSE;
    IKVEndpoint* endpoint = nullptr;
    for (size_t i = 0; i < count && !endpoint; ++i) endpoint = manager->FindEndpointByType(*nodeTypes[i]);
    return FindHolo3DElementOn(endpoint, list, element);
}

void ShowThemePicture(CThemeUtil& theme, UINT label, LPCWSTR underRoot, LPCWSTR underDefault)
{
    HMODULE module = AfxGetStaticModuleState()->m_hCurrentInstanceHandle;
    WCHAR folder[MAX_PATH] = {};
    std::u16string path;
    if (CThemeUtil::GetThemeRootDirectory(module, folder, MAX_PATH)) path = std::u16string(folder) + underRoot;
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        folder[0] = 0;
        CThemeUtil::GetDefaultThemeDirectory(module, folder, MAX_PATH);
        path = std::u16string(folder) + underDefault;
    }
    if (path.size() >= MAX_PATH) return;
    theme.LabelCommand5(label, path.c_str(), TRUE);
}

BOOL PostAppMessage740(CWnd* screen, WPARAM param1, LPARAM param2)
{
    return ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_FEATURE_EVENT, param1, param2);
}

// Touches no controls, because it runs on the server's thread. S_OK goes back for other events and
// for a failed post too.
HRESULT CHolo3DScreenBase::ThreeDFeatureCallback(CHolo3DScreenBase* owner, ULONG event, ULONG param1, ULONG param2, void*)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (event == KIVASPI_EVENT_ACTIVITY_UPMIX && owner->GetSafeHwnd())
        PostAppMessage740(owner, param1, param2);
    return S_OK;
}

BOOL CHolo3DScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            // KeepElement may have registered already; the cookie test prevents a second
            // registration for the same sink.
            if (!m_cookie && m_pElement) m_cookie = KivaAdvise(m_pElement.Get(), &m_sink, nullptr);
            EnableAllControls(FALSE);
            OnShown();
        }
        ShowWindow(SW_SHOW);
    } else {
        OnHiding();
        KivaUnadvise(m_pElement.Get(), &m_cookie);
        EnableAllControls(TRUE);
    }
    return TRUE;
}

void CHolo3DScreenBase::KeepElement(ComRef<IKVHOLO3> element)
{
    m_pElement = std::move(element);
    // The cookie is overwritten here, so ReleaseElement has to run before another element is kept.
    if (m_pElement) m_cookie = KivaAdvise(m_pElement.Get(), &m_sink, nullptr);
}

void CHolo3DScreenBase::ReleaseElement()
{
    // The element must still be held at this point, because KivaUnadvise asks it for the
    // notification source.
    KivaUnadvise(m_pElement.Get(), &m_cookie);
    m_pElement.Reset();
}

BOOL CHolo3DScreenBase::ElementStateA()
{
    DWORD state = 0;
    return m_pElement && SUCCEEDED(m_pElement->GetStateA(&state)) && state == 1;
}

namespace {

constexpr LONG_PTR kHolo3DSliderStep = 5;

}  // namespace

void CHolo3DScreenBase::ShowLevelSlider(UINT slider, const Holo3DLevel& level, BOOL setRange, BOOL valueText)
{
    ZonScrollBarWP bar;
    if (!m_theme.AttachControl(bar, slider)) return;
    if (setRange) bar.SetRange(level.minimum, level.maximum);
    bar.SetPos(level.position);
    if (setRange) bar.SetStep(kHolo3DSliderStep);
    SetLevelSliderText(slider, Holo3DPercentText(level, level.position), TRUE, valueText);
}

void CHolo3DScreenBase::SetLevelSliderText(UINT slider, const CString& text, BOOL caption, BOOL value)
{
    ZonScrollBarWP bar;
    if (!m_theme.AttachControl(bar, slider)) return;
    if (caption) bar.SetText30(text);
    if (value) bar.SetValueText(text);
}

BOOL CHolo3DScreenBase::WriteLevelSlider(UINT slider, WPARAM barParam, BOOL caption, BOOL value)
{
    ZonScrollBarWP bar;
    if (!m_pElement || !bar.Attach(reinterpret_cast<IThemeControl*>(barParam)) || bar.GetId() != slider) return FALSE;
    Holo3DLevel level;
    if (!ReadHolo3DRange(m_pElement.Get(), &level)) return FALSE;
    const int position = static_cast<int>(bar.GetPos());
    // Position 10 with a step of 0.5 sends 5.0. The TRUE below does not tell whether the element
    // accepted the level.
    m_pElement->SetLevel(static_cast<float>(position) * level.step);
    SetLevelSliderText(slider, Holo3DPercentText(level, position), caption, value);
    return TRUE;
}

void CHolo3DScreenBase::SwitchUpmixList(IKVUpmixList* list, BOOL on)
{
    if (!list) return;
    if (on) list->On();
    else list->Off();
}

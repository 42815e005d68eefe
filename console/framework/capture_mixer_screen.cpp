/*
 * Keeps a mixer screen's list of capture endpoints in step with the devices that come and go.
 * StartDeviceModel starts the watch and has the derived screen build its model; afterwards the
 * Take functions draw pending additions, removals and descriptions from the watch and apply them
 * to m_captureEndpoints, which owns the endpoints. Additions and removals also hand the new list
 * of ids back to the watch. StopDeviceModel ends the watch before the model is released.
 */
#include "console/framework/capture_mixer_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/mm_device.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/win32/text.h"

CCaptureMixerScreenBase::CCaptureMixerScreenBase(UINT templateId, CWnd* parent, const GUID& eventContext, BOOL idleTimer,
                                                 bool postRender)
    : CConsoleControlScreen(templateId, parent), m_eventContext(eventContext), m_idleTimer(idleTimer), m_postRender(postRender)
{
}

void CCaptureMixerScreenBase::StartDeviceModel()
{
    if (!m_watch.Started()) m_watch.Start(m_hWnd, manager_ ? manager_->GetDeviceInstanceId() : nullptr, m_postRender);
    BuildDeviceModel();
    m_listening = TRUE;
}

// May run twice, from Uninitialize and again from OnDestroy, so ReleaseDeviceModel must cope with
// a model already let go.
void CCaptureMixerScreenBase::StopDeviceModel()
{
    m_watch.Stop();
    m_listening = FALSE;
    ReleaseDeviceModel();
}

// Neither follows the new endpoints nor publishes their ids; whoever builds the model has to do
// both.
void CCaptureMixerScreenBase::AddCaptureEndpoints(CMMDevice& captures, LPCWSTR instance, UsableEndpoint usable)
{
    for (UINT i = 0, count = captures.GetCount(); i < count; ++i) {
        const ComRef<IMMDevice> device(captures.Item(i));
        WCHAR theirs[260] = {};
        if (!device || !MMGetDeviceInstanceId(device.Get(), theirs, 260) || lstrcmpW(theirs, instance) != 0) continue;
        if (CTopologyEndpoint* endpoint = MakeCaptureEndpoint(device.Get(), usable, m_hWnd, m_eventContext))
            m_captureEndpoints.emplace_back(endpoint);
    }
}

BOOL CCaptureMixerScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_active) {
            m_listening = TRUE;
            // The argument means disable, so FALSE turns the controls on.
            EnableAllControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        m_listening = FALSE;
        EnableAllControls(TRUE);
    }
    return TRUE;
}

void CCaptureMixerScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_idleTimer) StopIdleTimer();
    // Pending reports go first, so that none is applied to a model being released.
    m_watch.ClearPending();
    StopDeviceModel();
    m_theme.Detach();
}

void CCaptureMixerScreenBase::ShowSliderText(ZonScrollBarWP& slider, int position, bool changed)
{
    const CString text = SliderPercentText(position);
    if (changed) {
        slider.SetText30(text);
        UserActed();
    } else {
        slider.SetValueText(text);
    }
}

void CCaptureMixerScreenBase::UserActed()
{
    if (m_idleTimer) RestartIdleTimer();
}

CTopologyEndpoint* CCaptureMixerScreenBase::Capture(UINT index) const
{
    return index < m_captureEndpoints.size() ? m_captureEndpoints[index].get() : nullptr;
}

size_t CCaptureMixerScreenBase::FindCaptureEndpoint(LPCWSTR id) const
{
    for (size_t e = 0; e < m_captureEndpoints.size(); ++e)
        if (lstrcmpW(m_captureEndpoints[e]->endpointId, id) == 0) return e;
    return m_captureEndpoints.size();
}

void CCaptureMixerScreenBase::PublishCaptureIds()
{
    std::vector<std::u16string> ids;
    for (const auto& endpoint : m_captureEndpoints) ids.emplace_back(endpoint->endpointId);
    m_watch.SetKnownIds(std::move(ids));
}

void CCaptureMixerScreenBase::RemoveCaptureEndpoint(LPCWSTR id)
{
    const size_t e = FindCaptureEndpoint(id);
    if (e == m_captureEndpoints.size()) return;
    // Following ends before the erase destroys the endpoint. The endpoints behind it move down one
    // index.
    WatchCapture(m_captureEndpoints[e].get(), FALSE);
    m_captureEndpoints.erase(m_captureEndpoints.begin() + static_cast<std::ptrdiff_t>(e));
}

bool CCaptureMixerScreenBase::TakeAddedEndpoint(UsableEndpoint usable)
{
    std::u16string id;
    if (!m_watch.TakeAdded(&id)) return false;
    // A device reported again replaces its old entry instead of standing in the list twice.
    RemoveCaptureEndpoint(id.c_str());
    const ComRef<IMMDevice> device(m_watch.Devices() ? m_watch.Devices()->GetDevice(id.c_str()) : nullptr);
    if (device)
        if (CTopologyEndpoint* endpoint = MakeCaptureEndpoint(device.Get(), usable, m_hWnd, m_eventContext)) {
            // Followed like the endpoints found at the start.
            WatchCapture(endpoint, TRUE);
            m_captureEndpoints.emplace_back(endpoint);
        }
    PublishCaptureIds();
    // True means a report was taken, even if the device is gone or not usable and nothing was
    // added, so a caller can loop until false.
    return true;
}

bool CCaptureMixerScreenBase::TakeRemovedEndpoint()
{
    std::u16string id;
    if (!m_watch.TakeRemoved(&id)) return false;
    RemoveCaptureEndpoint(id.c_str());
    PublishCaptureIds();
    return true;
}

std::vector<UINT> CCaptureMixerScreenBase::TakeDescriptions()
{
    std::vector<UINT> changed;
    std::u16string id, description;
    while (m_watch.TakeDescription(&id, &description)) {
        const size_t e = FindCaptureEndpoint(id.c_str());
        // A description for an endpoint that is not listed is used up and ignored.
        if (e == m_captureEndpoints.size()) continue;
        WideCopyBounded(m_captureEndpoints[e]->deviceDesc, 260, description.c_str());
        changed.push_back(static_cast<UINT>(e));
    }
    // The indexes hold until the list next changes; one reported twice appears twice.
    return changed;
}


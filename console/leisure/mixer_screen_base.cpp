/*
 * Keeps the list of capture endpoints behind the two mixer screens instantiated at the end, and
 * handles their showing and teardown. Endpoint changes wait in m_watch. The Take functions pull
 * them out, update m_captureEndpoints and, after an arrival or removal, publish the new id list
 * back to the watch. An index into the list holds only until the next arrival or removal, because
 * an erase shifts the entries after it.
 */
#include "console/leisure/mixer_screen_base.h"

#include "console/framework/mm_device.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/win32/text.h"

template <UINT Id>
BOOL CMixerScreenBase<Id>::ShowScreen(BOOL show)
{
    if (!this->GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_active) {
            m_listening = TRUE;
            EnableAllControls(FALSE);
        }
        this->ShowWindow(SW_SHOW);
    } else {
        m_listening = FALSE;
        EnableAllControls(TRUE);
    }
    return TRUE;
}

template <UINT Id>
void CMixerScreenBase<Id>::OnDestroy()
{
    CDialog::OnDestroy();
    this->StopIdleTimer();
    m_watch.ClearPending();
    StopDeviceModel();
    m_theme.Detach();
}

template <UINT Id>
void CMixerScreenBase<Id>::ShowSliderText(ZonScrollBarWP& slider, int position, bool changed)
{
    const CString text = SliderPercentText(position);
    // Only a changed position counts as activity and restarts the idle timer.
    if (changed) {
        slider.SetText30(text);
        this->RestartIdleTimer();
    } else {
        slider.SetValueText(text);
    }
}

template <UINT Id>
CTopologyEndpoint* CMixerScreenBase<Id>::Capture(UINT index) const
{
    return index < m_captureEndpoints.size() ? m_captureEndpoints[index].get() : nullptr;
}

// A missing id gives the list's size, so callers must compare with size() before they index.
template <UINT Id>
size_t CMixerScreenBase<Id>::FindCaptureEndpoint(LPCWSTR id) const
{
    for (size_t e = 0; e < m_captureEndpoints.size(); ++e)
        if (lstrcmpW(m_captureEndpoints[e]->endpointId, id) == 0) return e;
    return m_captureEndpoints.size();
}

template <UINT Id>
void CMixerScreenBase<Id>::PublishCaptureIds()
{
    std::vector<std::u16string> ids;
    for (const auto& endpoint : m_captureEndpoints) ids.emplace_back(endpoint->endpointId);
    m_watch.SetKnownIds(std::move(ids));
}

template <UINT Id>
void CMixerScreenBase<Id>::RemoveCaptureEndpoint(LPCWSTR id)
{
    const size_t e = FindCaptureEndpoint(id);
    if (e == m_captureEndpoints.size()) return;
    // The watch ends while the endpoint object is still in the list, since the erase gives it up.
    WatchCapture(m_captureEndpoints[e].get(), FALSE);
    m_captureEndpoints.erase(m_captureEndpoints.begin() + static_cast<std::ptrdiff_t>(e));
}

template <UINT Id>
bool CMixerScreenBase<Id>::TakeAddedEndpoint(UsableEndpoint usable)
{
    std::u16string id;
    if (!m_watch.TakeAdded(&id)) return false;
    // An id already listed is dropped first, so an endpoint that comes back is rebuilt at the end
    // of the list and not shown twice.
    RemoveCaptureEndpoint(id.c_str());
    const ComRef<IMMDevice> device(m_watch.Devices() ? m_watch.Devices()->GetDevice(id.c_str()) : nullptr);
    if (device)
        if (CTopologyEndpoint* endpoint = MakeCaptureEndpoint(device.Get(), usable, this->m_hWnd)) {
            // Followed like the endpoints found at the start.
            WatchCapture(endpoint, TRUE);
            m_captureEndpoints.emplace_back(endpoint);
        }
    PublishCaptureIds();
    // TRUE means that a queued arrival was used up, even if no endpoint could be made from it.
    return true;
}

template <UINT Id>
bool CMixerScreenBase<Id>::TakeRemovedEndpoint()
{
    std::u16string id;
    if (!m_watch.TakeRemoved(&id)) return false;
    RemoveCaptureEndpoint(id.c_str());
    PublishCaptureIds();
    return true;
}

template <UINT Id>
std::vector<UINT> CMixerScreenBase<Id>::TakeDescriptions()
{
    std::vector<UINT> changed;
    std::u16string id, description;
    // Empties the queue. Ids no longer listed are skipped, and an endpoint described twice appears
    // twice in the result.
    while (m_watch.TakeDescription(&id, &description)) {
        const size_t e = FindCaptureEndpoint(id.c_str());
        if (e == m_captureEndpoints.size()) continue;
        WideCopyBounded(m_captureEndpoints[e]->deviceDesc, 260, description.c_str());
        changed.push_back(static_cast<UINT>(e));
    }
    return changed;
}

template class CMixerScreenBase<36>;
template class CMixerScreenBase<280>;

/*
 * Finds the jacks that belong to an endpoint and works out from them whether one is sensing and
 * which speaker configuration suits. CKIVAJackEnum holds the jack list as its first interface and
 * the endpoint as its second; both questions read the endpoint's id and hand a visitor to
 * WalkEndpointJacks. The walk wraps each entry in a short-lived CKIVAJack, which queries its
 * information interface on demand. CKIVAFeature supplies the keyed value that can end the presence
 * question early.
 */
#include "console/framework/kiva_jack.h"

#include "console/framework/spk_config.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/text.h"

namespace {

// The speaker bits of a headphone jack's configuration choice.
constexpr DWORD kHeadphoneJackBits = 0xF0000000;

// CoTaskMem blocks the server hands out.
struct TaskMem {
    void* block = nullptr;
    ~TaskMem() { CoTaskMemFree(block); }
};

}  // namespace

// ---- CKIVAFeature ----

BOOL CKIVAFeature::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IFeature, FALSE);
}

HRESULT CKIVAFeature::GetValue(GUID key, DWORD* value) const
{
    if (!m_pOwn) return E_FAIL;
    return Own<IFeature>()->GetValue(key, value);
}

// ---- CKIVAJack ----

void CKIVAJack::Detach()
{
    // Both were queried from the held jack, so they go with it; if kept, they would answer for the
    // old jack after a new Attach.
    m_pInfo.Reset();
    m_pControl.Reset();
    DetachFeaturePair();
}

BOOL CKIVAJack::Attach(IUnknown* jack)
{
    if (m_pOwn) return TRUE;
    return AttachOwn(jack);
}

HRESULT CKIVAJack::GetJackInfo(DWORD* out)
{
    if (!m_pOwn) return E_FAIL;
    if (!m_pInfo && (FAILED(m_pOwn.QueryInto(IID_KIVAJackInfo, m_pInfo)) || !m_pInfo)) return E_FAIL;
    return m_pInfo->GetSensedState(out);
}

IKVJackFunction* CKIVAJack::Control()
{
    if (!m_pOwn) return nullptr;
    // The result is not looked at: a jack without this interface leaves the pointer null, which
    // the three callers turn into E_FAIL.
    if (!m_pControl) m_pOwn.QueryInto(IID_KIVAJackFunction, m_pControl);
    return m_pControl.Get();
}

HRESULT CKIVAJack::GetControl(UINT index, DWORD* value, DWORD* kind)
{
    IKVJackFunction* control = Control();
    return control ? control->DescribeFunction(index, value, kind) : E_FAIL;
}

HRESULT CKIVAJack::GetControlState(DWORD* value)
{
    IKVJackFunction* control = Control();
    return control ? control->GetSelected(value) : E_FAIL;
}

HRESULT CKIVAJack::SetControlState(DWORD value)
{
    IKVJackFunction* control = Control();
    return control ? control->Select(value) : E_FAIL;
}

// ---- CKIVAJackEnum ----

BOOL CKIVAJackEnum::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    if (m_pOwn) return TRUE;
    if (!AttachFeature(FeatureRule::AdapterOnly, device, endpoint, IID_KIVAJackEnum)) return FALSE;
    // Without an endpoint the second reference stays empty, and IsEndpointJackPresent and
    // SelectSpeakerConfigFromJacks then give E_FAIL.
    if (endpoint) m_pOwn2 = ComRef<IUnknown>::Share(endpoint);
    return TRUE;
}

template <class Visit>
HRESULT CKIVAJackEnum::WalkEndpointJacks(LPCWSTR endpointId, Visit visit)
{
    // No count is asked for: the first index that fails or gives no jack ends the walk with
    // E_FAIL, so a visitor that never returns true gets E_FAIL even after a full walk.
    for (UINT index = 0;; ++index) {
        IUnknown* jack = nullptr;
        if (FAILED(List()->GetJack(index, &jack)) || !jack) return E_FAIL;
        CKIVAJack wrapper;
        wrapper.Attach(jack);
        DWORD info = 0;
        if (FAILED(wrapper.GetJackInfo(&info))) continue;
        DWORD unused = 0;
        TaskMem id;
        if (FAILED(wrapper.CallFeature4x2(&unused, reinterpret_cast<LPWSTR*>(&id.block))) || !id.block) continue;
        if (lstrcmpW(static_cast<LPCWSTR>(id.block), endpointId) != 0) continue;
        // Freed at the end of the pass, so the visitor must copy what it wants to keep.
        TaskMem description;
        if (FAILED(wrapper.CallFeature3x2(&unused, reinterpret_cast<JackDescription**>(&description.block))) ||
            !description.block)
            continue;
        if (visit(*static_cast<const JackDescription*>(description.block), info)) return S_OK;
    }
}

HRESULT CKIVAJackEnum::IsEndpointJackPresent(BOOL* present)
{
    if (!List() || !Endpoint() || !present) return E_FAIL;
    *present = FALSE;
    {
        CKIVAFeature feature;
        if (feature.Init(nullptr, Endpoint())) {
            // Starts non-zero so that a read that leaves it alone counts as untested: S_OK with
            // present FALSE.
            DWORD untested = 4;
            feature.GetValue(KIVA_KEY_JACKTEST, &untested);
            feature.Detach();
            if (untested != 0) return S_OK;
        }
    }
    GUID type{};
    if (FAILED(Endpoint()->GetType(&type)) || type != KSNODETYPE_SPEAKER) return E_FAIL;
    DWORD unused = 0;
    TaskMem id;
    if (FAILED(Endpoint()->GetId(&unused, reinterpret_cast<LPWSTR*>(&id.block))) || !id.block) return E_FAIL;
    // The first sensing jack stops the walk with S_OK; without one the result is E_FAIL and
    // present stays FALSE.
    return WalkEndpointJacks(static_cast<LPCWSTR>(id.block), [&](const JackDescription& jack, DWORD) {
        if (!(jack.Flags & KIVA_JACK_SENSING)) return false;
        *present = TRUE;
        return true;
    });
}

HRESULT CKIVAJackEnum::SelectSpeakerConfigFromJacks()
{
    if (!List() || !Endpoint()) return E_FAIL;
    CSpkConfig2 speakers;
    if (!speakers.Init(nullptr, Endpoint())) return E_FAIL;
    DWORD unused = 0;
    TaskMem id;
    if (FAILED(Endpoint()->GetId(&unused, reinterpret_cast<LPWSTR*>(&id.block))) || !id.block) return E_FAIL;

    DWORD jackMask = 0;
    // The visitor never stops the walk, so the walk's result says nothing and is dropped; the mask
    // is the outcome. Two sensing jacks with non-zero info and masks 0x3 and 0xC give 0xF.
    WalkEndpointJacks(static_cast<LPCWSTR>(id.block), [&](const JackDescription& jack, DWORD info) {
        if (jack.MaskValid != 1) return false;
        const DWORD channels = info != 0 ? jack.ChannelMask : 0;
        if (jack.Flags & KIVA_JACK_HEADPHONE)
            jackMask |= kHeadphoneJackBits | channels;
        else if (jack.Flags & KIVA_JACK_SENSING)
            jackMask |= channels;
        return false;
    });

    UINT count = 0;
    if (FAILED(speakers.GetConfigCount(&count))) return E_FAIL;
    int chosen = -1, best = -1;
    SpeakerConfigInfo chosenInfo{}, bestInfo{};
    DWORD bestCover = 0;
    for (UINT index = 0; index < count && chosen < 0; ++index) {
        SpeakerConfigInfo info{};
        if (FAILED(speakers.GetConfigInfo(index, &info))) continue;
        if (info.guid == KIVA_SPKCFG_HEADPHONES) {
            if ((jackMask & kHeadphoneJackBits) == kHeadphoneJackBits) chosen = static_cast<int>(index), chosenInfo = info;
            continue;
        }
        const DWORD mask = SpeakerConfigGuidToMask(info.guid);
        if (mask == jackMask) {
            chosen = static_cast<int>(index);
            chosenInfo = info;
            break;
        }
        // Covers compare as numbers, not by how many channels they hold: with jackMask 0x3F, 0x33
        // beats 0x0F. Equal covers keep the earlier entry, and a cover of 0 is never taken.
        const DWORD cover = mask & jackMask;
        if (cover > bestCover) {
            best = static_cast<int>(index);
            bestInfo = info;
            bestCover = cover;
        }
    }
    if (chosen < 0) {
        chosen = best;
        chosenInfo = bestInfo;
    }
    // Reached with nothing chosen when no readable configuration matches or shares a channel with
    // the jacks.
    if (chosen < 0) return E_FAIL;
    // The configuration's GUID is the record's field at byte 136.
    const HRESULT hr = speakers.SetConfigByGuid(&chosenInfo.guid, SpeakerConfigGuidToMask(chosenInfo.guid), 0, 3);
    if (SUCCEEDED(hr)) return hr;
    // Setting by GUID failed, so the same entry is tried by its index.
    return speakers.SetCurrentConfig(static_cast<UINT>(chosen), 0);
}

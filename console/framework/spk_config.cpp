/*
 * Reads and sets a card's speaker configuration through a feature interface of either a device or
 * an endpoint, and fills gaps from the endpoint's Windows audio properties. CSpkConfig2::Init
 * obtains the interface and builds m_list, which maps name-sorted positions onto the server's
 * configuration ids; methods taking an index go through that list, methods taking an id do not.
 * When the registry hides the selection, the index methods act as if there were a single entry,
 * made from the current headphones or the endpoint's format. Detach has to run before another Init
 * can bind to something else.
 */
#include "console/framework/spk_config.h"

#include <cstring>

#include "console/framework/reg_api.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/ks/wave_format.h"

// Rows are picked by position constants such as kHeadphoneConfig and kQuadSide, so their order is
// fixed. The last column numbers the layouts as kLayoutOrders does: 5.1 side is 8 in both.
// Headphones and other have no channel mask.
const SpeakerConfigRow SpeakerConfigTable[10] = {
    {KIVA_SPKCFG_STEREO, 0x3, 0},
    {KIVA_SPKCFG_HEADPHONES, 0, 5},
    {KIVA_SPKCFG_OTHER, 0, 6},
    {KIVA_SPKCFG_QUAD, 0x33, 1},
    {KIVA_SPKCFG_FIVE_ONE, 0x3F, 2},
    {KIVA_SPKCFG_SIX_ONE, 0x13F, 3},
    {KIVA_SPKCFG_SEVEN_ONE, 0x63F, 4},
    {KIVA_SPKCFG_QUAD_SIDE, 0x603, 7},
    {KIVA_SPKCFG_FIVE_ONE_SIDE, 0x60F, 8},
    {KIVA_SPKCFG_SIX_ONE_SIDE, 0x70F, 9},
};

DWORD SpeakerConfigGuidToMask(GUID guid)
{
    for (const SpeakerConfigRow& row : SpeakerConfigTable)
        if (row.guid == guid) return row.mask;
    // A 0 is ambiguous, because the headphone and other rows carry mask 0 as well.
    return 0;
}

namespace {

// The endpoint's property, read through a fresh device enumerator.
HRESULT ReadEndpointProperty(LPCWSTR endpointId, REFPROPERTYKEY key, PROPVARIANT* value)
{
    ComRef<IMMDeviceEnumerator> enumerator;
    HRESULT hr = enumerator.Received(
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()));
    if (FAILED(hr) || !enumerator) return FAILED(hr) ? hr : E_FAIL;
    ComRef<IMMDevice> device;
    hr = device.Received(enumerator->GetDevice(endpointId, device.Out()));
    if (SUCCEEDED(hr)) {
        ComRef<IPropertyStore> store;
        hr = store.Received(device->OpenPropertyStore(STGM_READ, store.Out()));
        if (SUCCEEDED(hr)) hr = store->GetValue(key, value);
    }
    return hr;
}

HRESULT ReadEndpointNumber(LPCWSTR endpointId, REFPROPERTYKEY key, DWORD* out)
{
    if (!endpointId || !out) return E_FAIL;
    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = ReadEndpointProperty(endpointId, key, &value);
    if (SUCCEEDED(hr)) {
        // A property that was never set reads as success with VT_EMPTY, so the type has to decide;
        // *out keeps its value on failure.
        if (value.vt == VT_UI4)
            *out = value.ulVal;
        else
            hr = E_FAIL;
    }
    PropVariantClear(&value);
    return hr;
}

void SetName(SpeakerConfigInfo* info, const char* name)
{
    std::memset(info->name, 0, sizeof(info->name));
    std::strncpy(info->name, name, sizeof(info->name) - 1);
}

}  // namespace

HRESULT GetEndpointDeviceFormat(LPCWSTR endpointId, UINT* channels, UINT* mask)
{
    if (!endpointId || !channels || !mask) return E_FAIL;
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT hr = ReadEndpointProperty(endpointId, PKEY_AudioEngine_DeviceFormat, &value);
    // A value of another type or size leaves channels and mask as the caller set them while the
    // result is still success, so callers preset them. GetDefaultConfigInfo passes 2 and 0x3 and
    // then ends up with stereo.
    if (SUCCEEDED(hr) && value.vt == VT_BLOB && value.blob.cbSize == sizeof(WAVEFORMATEXTENSIBLE) && value.blob.pBlobData) {
        WAVEFORMATEXTENSIBLE format;
        std::memcpy(&format, value.blob.pBlobData, sizeof(format));
        *channels = format.Format.nChannels;
        *mask = format.dwChannelMask;
    }
    PropVariantClear(&value);
    return hr;
}

HRESULT GetEndpointPhysicalSpeakers(LPCWSTR endpointId, DWORD* value)
{
    return ReadEndpointNumber(endpointId, PKEY_AudioEndpoint_PhysicalSpeakers, value);
}

HRESULT GetEndpointFullRangeSpeakers(LPCWSTR endpointId, DWORD* value)
{
    return ReadEndpointNumber(endpointId, PKEY_AudioEndpoint_FullRangeSpeakers, value);
}

void CSpkConfig::Detach()
{
    m_ctrl.Reset();
    m_config2.Reset();
    CKIVABase::Detach();
}

HRESULT CSpkConfig::GetConfigCount(UINT* count) { return InUse() ? InUse()->GetConfigCount(count) : E_FAIL; }
HRESULT CSpkConfig::GetConfigInfo(UINT id, SpeakerConfigInfo* info) { return InUse() ? InUse()->GetConfigInfo(id, info) : E_FAIL; }
HRESULT CSpkConfig::GetCurrentConfig(UINT* id) { return InUse() ? InUse()->GetCurrentConfig(id) : E_FAIL; }
HRESULT CSpkConfig::SetCurrentConfig(UINT id, UINT flags) { return InUse() ? InUse()->SetCurrentConfig(id, flags) : E_FAIL; }

HRESULT CSpkConfig::CallConfigExt3(DWORD* value)
{
    if (!m_config2) return E_FAIL;
    ComRef<IKVSpkConfigExt> ext;
    const HRESULT hr = m_config2.QueryInto(IID_KIVASpkConfigExt, ext);
    if (FAILED(hr) || !ext) return FAILED(hr) ? hr : E_FAIL;
    return ext->Get(value);
}

BOOL CSpkConfig2::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    // Already bound: the arguments are not looked at, and the call succeeds on the old target.
    if (m_ctrl || m_config2) return TRUE;
    if (endpoint) {
        // An endpoint wins when both arguments are given. SetConfigByGuid works only through
        // m_config2, so with the m_ctrl fallback configurations are set by id.
        if (FAILED(m_config2.Received(endpoint->GetFeature(IID_KIVASpkConfig2, m_config2.OutVoid()))) || !m_config2) {
            if (FAILED(m_ctrl.Received(endpoint->GetFeature(IID_KIVASpeakerCtrl, m_ctrl.OutVoid()))) || !m_ctrl) return FALSE;
        }
        m_endpoint = ComRef<IKVEndpoint>::Share(endpoint);
        LoadConfigList();
        for (UINT i = 0; i < m_count; ++i) {
            SpeakerConfigInfo info{};
            if (FAILED(GetConfigInfo(m_list[i], &info))) continue;
            // This is a position in the sorted list, not an id; SetHeadphones turns it back with
            // ConfigIdAt.
            if (info.guid == SpeakerConfigTable[kHeadphoneConfig].guid) m_headphoneIndex = static_cast<int>(i);
            if (info.guid == SpeakerConfigTable[kQuadSide].guid) m_quadSide = TRUE;
            if (info.guid == SpeakerConfigTable[kFiveOneSide].guid) m_fiveOneSide = TRUE;
            if (info.guid == SpeakerConfigTable[kSixOneSide].guid) m_sixOneSide = TRUE;
        }
    } else {
        if (FAILED(m_ctrl.Received(device->GetFeature(IID_KIVASpeakerCtrl, m_ctrl.OutVoid()))) || !m_ctrl) return FALSE;
        LoadConfigList();
    }
    SetFeature(InUse());
    return CKIVABase::Init(device, endpoint);
}

void CSpkConfig2::Detach()
{
    m_endpoint.Reset();
    delete[] m_list;
    m_list = nullptr;
    m_count = 0;
    m_quadSide = m_fiveOneSide = m_sixOneSide = FALSE;
    m_headphoneIndex = -1;
    CSpkConfig::Detach();
}

HRESULT CSpkConfig2::IsSelectionShown(BOOL* shown)
{
    if (shown) *shown = Shown();
    return S_OK;
}

BOOL CSpkConfig2::Shown()
{
    if (!m_endpoint) return TRUE;
    return CRegApi(HKEY_LOCAL_MACHINE).QueryDword(kSpeakerSelectionKey, u"NoShow", 0, TRUE) == 0;
}

HRESULT CSpkConfig2::GetShownConfigCount(UINT* count)
{
    if (!InUse()) return E_FAIL;
    if (Shown()) return GetConfigCount(count);
    if (count) *count = 1;
    return S_OK;
}

HRESULT CSpkConfig2::GetConfigInfoAt(UINT index, SpeakerConfigInfo* info)
{
    if (Shown()) return GetConfigInfo(ConfigIdAt(index), info);
    // With the list hidden, index is ignored: the single entry is headphones while they are the
    // current configuration, else the one derived from the endpoint's format.
    BOOL headphones = FALSE;
    SpeakerConfigInfo current{};
    if (m_headphoneIndex >= 0 && SUCCEEDED(GetCurrentConfigInfo(&headphones, &current)) && headphones) {
        if (info) *info = current;
        return S_OK;
    }
    return GetDefaultConfigInfo(info);
}

HRESULT CSpkConfig2::GetCurrentIndex(UINT* index)
{
    if (!Shown()) {
        if (index) *index = 0;
        return S_OK;
    }
    UINT id = 0;
    const HRESULT hr = GetCurrentConfig(&id);
    if (SUCCEEDED(hr) && index) *index = IndexOfConfigId(id);
    return hr;
}

HRESULT CSpkConfig2::SetCurrentIndex(UINT index, UINT flags)
{
    if (!Shown()) return E_FAIL;
    return SetCurrentConfig(ConfigIdAt(index), flags);
}

HRESULT CSpkConfig2::GetCurrentConfigInfo(BOOL* isHeadphones, SpeakerConfigInfo* out)
{
    // m_headphoneIndex stays -1 on the device path and on endpoints that do not offer headphones,
    // so both fail here.
    if (!m_endpoint || !InUse() || m_headphoneIndex < 0) return E_FAIL;
    UINT id = 0;
    HRESULT hr = GetCurrentConfig(&id);
    if (FAILED(hr)) return hr;
    SpeakerConfigInfo info{};
    hr = GetConfigInfo(id, &info);
    if (FAILED(hr)) return hr;
    if (out) *out = info;
    if (isHeadphones) *isHeadphones = info.guid == SpeakerConfigTable[kHeadphoneConfig].guid;
    return hr;
}

HRESULT CSpkConfig2::SetHeadphones(BOOL on)
{
    if (!m_endpoint || !InUse() || m_headphoneIndex < 0) return E_FAIL;
    if (on) {
        // SetConfigByGuid fails at once without m_config2, and setting by id is then the way that
        // remains.
        const HRESULT hr = SetConfigByGuid(&SpeakerConfigTable[kHeadphoneConfig].guid, 0, 0, 1);
        if (SUCCEEDED(hr)) return hr;
        return SetCurrentConfig(ConfigIdAt(static_cast<UINT>(m_headphoneIndex)), 0);
    }
    SpeakerConfigInfo wanted{};
    HRESULT hr = GetDefaultConfigInfo(&wanted);
    if (FAILED(hr)) return hr;
    UINT count = 0;
    hr = GetConfigCount(&count);
    if (FAILED(hr)) return hr;
    // Ids run from 0 to count - 1, as LoadConfigList also assumes, so this walks ids and not
    // sorted positions.
    for (UINT id = 0; id < count; ++id) {
        SpeakerConfigInfo info{};
        hr = GetConfigInfo(id, &info);
        if (SUCCEEDED(hr) && info.guid == wanted.guid) {
            const HRESULT set = SetConfigByGuid(&info.guid, 0, 0, 1);
            return SUCCEEDED(set) ? set : SetCurrentConfig(id, 0);
        }
    }
    return hr;
}

// The caller owns the returned string and frees it with CoTaskMemFree.
LPWSTR CSpkConfig2::EndpointId()
{
    DWORD unused = 0;
    LPWSTR id = nullptr;
    if (!m_endpoint || FAILED(m_endpoint->GetId(&unused, &id))) return nullptr;
    return id;
}

HRESULT CSpkConfig2::GetDefaultConfigInfo(SpeakerConfigInfo* out)
{
    if (!m_endpoint || !out) return E_FAIL;
    LPWSTR id = EndpointId();
    if (!id) return E_FAIL;
    UINT channels = 2, mask = 0x3;
    const HRESULT hr = GetEndpointDeviceFormat(id, &channels, &mask);
    CoTaskMemFree(id);
    if (FAILED(hr)) return hr;
    // Cleared only after the format is read, so a failure leaves the caller's data alone.
    std::memset(out, 0, sizeof(*out));
    auto fill = [out](const char* name, UINT speakers, UINT lfe, SpeakerConfigPos pos) {
        SetName(out, name);
        out->speakers = speakers;
        out->lfe = lfe;
        out->guid = SpeakerConfigTable[pos].guid;
    };
    // A side variant needs both the endpoint to offer it and the exact mask. Six channels with
    // 0x60F give 5.1 side if m_fiveOneSide is set; with 0x3F, or without that flag, they give
    // plain 5.1. Counts with no case of their own, such as 3, end up as stereo.
    switch (channels) {
    case 4: fill("4/4.1 Speakers", 4, 0, m_quadSide && mask == 0x603 ? kQuadSide : kQuad); break;
    case 6: fill("5.1 Speakers", 5, 1, m_fiveOneSide && mask == 0x60F ? kFiveOneSide : kFiveOne); break;
    case 7: fill("6.1 Speakers", 6, 1, m_sixOneSide && mask == 0x70F ? kSixOneSide : kSixOne); break;
    case 8: fill("7.1 Speakers", 7, 1, kSevenOne); break;
    default: fill("2/2.1 Speakers", 2, 0, kStereo); break;
    }
    return S_OK;
}

HRESULT CSpkConfig2::GetSpeakerLayout(GUID* configuration, DWORD* physical, DWORD* fullRange)
{
    HRESULT hr = E_FAIL;
    if (m_config2) {
        hr = m_config2->GetSpeakerLayout(configuration, physical, fullRange);
        if (SUCCEEDED(hr)) return hr;
    }
    if (!m_endpoint) return hr;
    LPWSTR id = EndpointId();
    if (!id) return E_FAIL;
    bool filled = false;
    if (configuration) {
        UINT current = 0;
        SpeakerConfigInfo info{};
        if (SUCCEEDED(GetCurrentConfig(&current)) && SUCCEEDED(GetConfigInfo(current, &info))) {
            *configuration = info.guid;
            filled = true;
        }
    }
    if (physical && SUCCEEDED(GetEndpointPhysicalSpeakers(id, physical))) filled = true;
    if (fullRange && SUCCEEDED(GetEndpointFullRangeSpeakers(id, fullRange))) filled = true;
    CoTaskMemFree(id);
    // S_FALSE means the answer was pieced together from separate reads, with at least one value
    // filled. It does not say which, so callers should preset the outputs.
    return filled ? S_FALSE : hr;
}

HRESULT CSpkConfig2::SetConfigByGuid(const GUID* configuration, UINT a, UINT b, UINT c)
{
    return m_config2 ? m_config2->SetConfigByGuid(configuration, a, b, c) : E_FAIL;
}

HRESULT CSpkConfig2::LoadConfigList()
{
    UINT count = 0;
    if (!InUse() || FAILED(GetConfigCount(&count))) return E_FAIL;
    delete[] m_list;
    m_list = count ? new UINT[count] : nullptr;
    m_count = count;
    for (UINT i = 0; i < count; ++i) m_list[i] = i;
    // A bubble sort of the ids by name: a pass carries the greatest name to the end, so pass k
    // stops k places earlier. If id 0 is "5.1 Speakers" and id 1 is "2/2.1 Speakers", the list
    // becomes {1, 0}. A pair whose names cannot be read keeps its order.
    for (UINT k = 0; k < count; ++k)
        for (UINT j = 1; j + k < count; ++j) {
            SpeakerConfigInfo a{}, b{};
            if (FAILED(GetConfigInfo(m_list[j], &a)) || FAILED(GetConfigInfo(m_list[j - 1], &b))) continue;
            a.name[sizeof(a.name) - 1] = b.name[sizeof(b.name) - 1] = 0;  // a name the server left unterminated
            if (std::strcmp(a.name, b.name) < 0) std::swap(m_list[j], m_list[j - 1]);
        }
    return S_OK;
}

// Without a list, or past its end, the index itself serves as the id.
UINT CSpkConfig2::ConfigIdAt(UINT index) const { return m_list && index < m_count ? m_list[index] : index; }

UINT CSpkConfig2::IndexOfConfigId(UINT id) const
{
    // The inverse of ConfigIdAt: with the list {1, 0}, id 1 is at index 0. An unknown id comes
    // back unchanged, so the result can lie outside the list.
    for (UINT i = 0; m_list && i < m_count; ++i)
        if (m_list[i] == id) return i;
    return id;
}

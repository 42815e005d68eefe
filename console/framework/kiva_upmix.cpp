/*
 * Binds the upmix feature and wraps single list items behind two references: the item itself and
 * the interface of its type. AttachItem fills both once the type matches, the level and mode calls
 * go through the type interface and give E_FAIL while it is empty, and Detach empties both.
 */
#include "console/framework/kiva_upmix.h"

BOOL CKIVAUpmix::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_KIVAUpmixList, TRUE);
}

void CKIVAHOLOItem::Detach()
{
    m_typed = {};
    m_item = {};
    CKIVABase::Detach();
}

BOOL CKIVAHOLOItem::AttachItem(IUnknown* item)
{
    if (!item) return FALSE;
    DWORD type = 0;
    const HRESULT read = static_cast<IKVUpmixItem*>(item)->GetType(&type);
    if (FAILED(read) && read != E_ACCESSDENIED) return FALSE;
    if (type != m_type) return FALSE;
    ComRef<IKVStereoWidening> typed;
    if (FAILED(item->QueryInterface(m_iid, typed.OutVoid())) || !typed) return FALSE;
    // The new interface is in hand before the old attachment goes, so an item that fails one of
    // the checks leaves the former one in place.
    Detach();
    m_typed = std::move(typed);
    item->AddRef();
    m_item = ComRef<IUnknown>(item);
    AttachObject(item);
    return TRUE;
}

HRESULT CKIVAHOLOItem::IsAvailable(DWORD* available) const
{
    if (!m_item) return E_FAIL;
    DWORD type = 0;
    // S_FALSE is itself a success code, so it has to be told apart before SUCCEEDED is asked.
    const HRESULT r = static_cast<IKVUpmixItem*>(m_item.Get())->GetType(&type);
    *available = r == S_FALSE ? 2 : SUCCEEDED(r) || r == E_ACCESSDENIED ? 1 : 0;
    return S_OK;
}

HRESULT CKIVAHOLOItem::GetLevelRange(float* min, float* max, float* step, float* def) const
{
    return m_typed ? m_typed->Range(min, max, step, def) : E_FAIL;
}

HRESULT CKIVAHOLOItem::GetStereoLevel(float* level) const { return m_typed ? m_typed->GetLevel(level) : E_FAIL; }
HRESULT CKIVAHOLOItem::SetStereoLevel(float level) const { return m_typed ? m_typed->SetLevel(level) : E_FAIL; }

HRESULT CKIVAHOLO3::GetModeMask(DWORD* mask) const
{
    // The downcast holds because the constructor passes IID_KIVAHOLO3, the interface AttachItem
    // then asks for.
    return TypeInterface() ? static_cast<IKVHOLO3*>(TypeInterface())->ModeMask(mask) : E_FAIL;
}
HRESULT CKIVAHOLO3::GetMode(DWORD* mode) const
{
    return TypeInterface() ? static_cast<IKVHOLO3*>(TypeInterface())->GetMode(mode) : E_FAIL;
}
HRESULT CKIVAHOLO3::SetMode(DWORD mode) const
{
    return TypeInterface() ? static_cast<IKVHOLO3*>(TypeInterface())->SetMode(mode) : E_FAIL;
}

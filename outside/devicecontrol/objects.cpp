// The enumeration objects: the device list, the legacy device, the endpoint enumerator, its endpoints and
// their adapters.
#include <algorithm>
#include <cstring>

#include "outside/devicecontrol/com_object.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/text.h"

namespace dcs {

namespace {

// One answer for the method slots 3 to 6, which follow the three of IUnknown in the interfaces
// below and do nothing here.
HRESULT Reserved() { return E_NOTIMPL; }

// Source of every event of one adapter (IKVApi, IKVAdapter).
template <class Primary>
class AdapterSide : public ComObject<Primary, INotifySource, IFeatureState> {
    using Base = ComObject<Primary, INotifySource, IFeatureState>;

public:
    using Base::Base;
    HRESULT UnusedSlot3() override { return Reserved(); }
    HRESULT UnusedSlot4() override { return Reserved(); }
    HRESULT UnusedSlot5() override { return Reserved(); }
    HRESULT UnusedSlot6() override { return Reserved(); }
    HRESULT Advise(void* context, UINT* cookie, INotifySink* sink) override { return AdviseEvent(0, context, cookie, sink); }
    HRESULT AdviseEvent(UINT code, void* context, UINT* cookie, INotifySink* sink) override
    {
        // The audience names this one adapter and carries an empty event list; the code given by
        // the caller goes along separately. Advise takes the same path with code 0.
        return this->runtime_->Advise({Audience::AdapterEvents, this->adapter_.get(), {}}, code, context, cookie, sink);
    }
    HRESULT Unadvise(UINT cookie) override { return this->runtime_->Unadvise(cookie); }
    // Resume and Suspend are one runtime call that differs in its flag: true suspends the cookie's
    // subscription, false lets it go on.
    HRESULT Resume(UINT cookie) override { return this->runtime_->Suspend(cookie, false); }
    HRESULT Suspend(UINT cookie) override { return this->runtime_->Suspend(cookie, true); }
    HRESULT GetState() override { return this->adapter_->Removed() ? KIVA_E_DEVICE_NOT_CONNECTED : S_OK; }

protected:
    // The caller must fill in Size before the call. A larger structure is accepted, but only the
    // part known here is cleared and filled. The checks run before the first write, so a refused
    // call leaves the caller's structure as it was.
    HRESULT FillBusInfo(KivaBusInfo* info)
    {
        if (!info) return E_POINTER;
        if (info->Size < sizeof(KivaBusInfo)) return E_INVALIDARG;
        if (this->adapter_->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
        // Kept aside because the clearing below wipes the field, and the caller gets back the size
        // it passed.
        const DWORD size = info->Size;
        std::memset(info, 0, sizeof(KivaBusInfo));
        info->Size = size;
        info->Type = 1;
        info->DeviceId = this->adapter_->Card().DeviceId;
        return S_OK;
    }
};

class LegacyDevice final : public AdapterSide<IKVApi> {
public:
    using AdapterSide::AdapterSide;
    HRESULT GetInfo(KivaDeviceInfo* info) override
    {
        if (!info) return E_POINTER;
        // The same size rule as in FillBusInfo: too small is refused, larger is accepted, and the
        // caller's own number is restored after the clearing.
        if (info->cbSize < sizeof(KivaDeviceInfo)) return E_INVALIDARG;
        if (adapter_->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
        const DWORD size = info->cbSize;
        std::memset(info, 0, sizeof(KivaDeviceInfo));
        info->cbSize = size;
        // 8-bit texts in the ANSI code page, cut to their fields.
        WideCharToMultiByte(CP_ACP, 0, adapter_->Card().InstanceId.c_str(), -1, info->deviceId,
                            sizeof info->deviceId - 1, nullptr, nullptr);
        // The conversion is told of one byte less than the field has, so the last byte stays zero
        // from the clearing and the text is terminated even when it fills the rest.
        WideCharToMultiByte(CP_ACP, 0, adapter_->Card().Name.c_str(), -1, info->name, sizeof info->name - 1, nullptr,
                            nullptr);
        return S_OK;
    }
    HRESULT GetBusInfo(KivaBusInfo* info) override { return FillBusInfo(info); }
    HRESULT GetFeature(REFIID iid, void** feature) override
    {
        return CreateFeature(runtime_, adapter_, Place::Device, iid, feature);
    }
};

// Hands out a copy from the COM task allocator, which the caller has to free with CoTaskMemFree.
// The pointer is written only on success. An empty text still gives an allocation, holding just
// the terminator.
HRESULT CopyOut(const std::u16string& text, LPWSTR* out)
{
    if (!out) return E_POINTER;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    *out = copy;
    return S_OK;
}

class AdapterObject final : public AdapterSide<IKVAdapter> {
public:
    using AdapterSide::AdapterSide;
    HRESULT GetBusInfo(KivaBusInfo* info) override { return FillBusInfo(info); }
    HRESULT GetFeature(REFIID iid, void** feature) override
    {
        return CreateFeature(runtime_, adapter_, Place::Adapter, iid, feature);
    }
    // The first parameter is ignored and not written, unlike in EndpointObject::GetId, which sets
    // it to 0.
    HRESULT GetId(DWORD*, LPWSTR* id) override
    {
        if (adapter_->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
        return CopyOut(adapter_->Card().InstanceId, id);
    }
};

class EndpointObject final : public ComObject<IKVEndpoint, IFeatureState> {
public:
    // The index-th endpoint of the adapter's card.
    EndpointObject(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter, size_t index)
        : ComObject(std::move(runtime), std::move(adapter)), index_(index), endpoint_(adapter_->Card().Endpoints[index])
    {
    }
    HRESULT UnusedSlot3() override { return Reserved(); }
    HRESULT UnusedSlot4() override { return Reserved(); }
    HRESULT UnusedSlot5() override { return Reserved(); }
    HRESULT UnusedSlot6() override { return Reserved(); }
    HRESULT GetId(DWORD* unused, LPWSTR* id) override
    {
        // The first parameter is optional here and is set even when the copy below then fails.
        if (unused) *unused = 0;
        return CopyOut(endpoint_.Id, id);
    }
    HRESULT GetType(GUID* type) override
    {
        if (!type) return E_POINTER;
        *type = endpoint_.Type;
        return S_OK;
    }
    HRESULT GetFeature(REFIID iid, void** feature) override
    {
        // Flow 0 is render and anything else capture, the same numbering GetEndpoint takes as
        // dataFlow.
        return CreateFeature(runtime_, adapter_, endpoint_.Flow ? Place::CaptureEndpoint : Place::RenderEndpoint, iid,
                             feature);
    }
    HRESULT GetAdapter(IKVAdapter** adapter) override
    {
        if (!adapter) return E_POINTER;
        *adapter = new AdapterObject(runtime_, adapter_);
        return S_OK;
    }
    // The state as the last poll saw it; a removed card's endpoints are not present.
    HRESULT GetState() override
    {
        const DWORD state = adapter_->EndpointState(index_);
        // There are three answers: E_FAIL for a removed card or an endpoint not present, S_OK for
        // an active one, S_FALSE for one present but not active. S_FALSE passes SUCCEEDED, so a
        // caller who needs an active endpoint must compare with S_OK.
        if (adapter_->Removed() || (state & kEndpointNotPresent)) return E_FAIL;
        return state & kEndpointActive ? S_OK : S_FALSE;
    }

private:
    // Not checked here: the index must lie within the card's endpoint list, which the loop in
    // GetEndpoint ensures.
    const size_t index_;
    // Refers to the card's own entry instead of copying it, so it relies on adapter_ keeping that
    // list in place while this object lives.
    const CardEndpoint& endpoint_;
};

// A list with a cursor that starts before the first card: Next has to succeed once before
// GetCurrent gives a device. The cursor belongs to this object, so two enumerators move
// independently, while the adapters are read from the shared runtime at each call. The base gets a
// null adapter because the list is not tied to one card.
class DeviceEnum final : public ComObject<IKVDeviceEnum, INotifySource> {
public:
    explicit DeviceEnum(std::shared_ptr<Runtime> runtime) : ComObject(std::move(runtime), nullptr) {}
    HRESULT UnusedSlot3() override { return Reserved(); }
    HRESULT UnusedSlot4() override { return Reserved(); }
    HRESULT UnusedSlot5() override { return Reserved(); }
    HRESULT UnusedSlot6() override { return Reserved(); }
    HRESULT IsEmpty(DWORD* out) override
    {
        const DWORD empty = runtime_->Adapters().empty() ? 1 : 0;
        if (out) *out = empty;
        // The flag is also the return value: an empty list answers 1, which is S_FALSE, and a
        // filled one 0, which is S_OK.
        return empty;
    }
    HRESULT IsAtEnd(DWORD* out) override
    {
        std::lock_guard lock(lock_);
        // True when Next would find nothing. With two adapters the cursor values -1 and 0 give 0
        // and the value 1 gives 1; with no adapters the start is already the end. The size is cast
        // to long so that both sides of the comparison are signed.
        const DWORD atEnd = cursor_ + 1 >= static_cast<long>(runtime_->Adapters().size()) ? 1 : 0;
        if (out) *out = atEnd;
        return atEnd;
    }
    HRESULT Next() override
    {
        std::lock_guard lock(lock_);
        // The same test as in IsAtEnd, made before the step, so a refused Next leaves the cursor
        // on the last card.
        if (cursor_ + 1 >= static_cast<long>(runtime_->Adapters().size())) return KIVA_E_NO_MORE_ITEMS;
        ++cursor_;
        return S_OK;
    }
    HRESULT Reset() override
    {
        std::lock_guard lock(lock_);
        cursor_ = -1;
        return S_OK;
    }
    HRESULT GetCurrent(IKVApi** device) override
    {
        if (!device) return E_POINTER;
        *device = nullptr;
        std::lock_guard lock(lock_);
        if (cursor_ < 0) return E_FAIL;
        std::shared_ptr<Adapter> adapter = runtime_->AdapterAt(static_cast<size_t>(cursor_));
        // The runtime's list is looked up again here, so an index that no longer leads to an
        // adapter is answered like the end of the list.
        if (!adapter) return KIVA_E_NO_MORE_ITEMS;
        *device = new LegacyDevice(runtime_, std::move(adapter));
        return S_OK;
    }
    // The classic launcher hears mode changes and removals of every card here.
    HRESULT Advise(void* context, UINT* cookie, INotifySink* sink) override { return AdviseEvent(0, context, cookie, sink); }
    HRESULT AdviseEvent(UINT code, void* context, UINT* cookie, INotifySink* sink) override
    {
        // The null adapter goes with an audience that covers every card, where AdapterSide names
        // its own.
        return runtime_->Advise({Audience::ModeEventsOfAll, nullptr, {}}, code, context, cookie, sink);
    }
    HRESULT Unadvise(UINT cookie) override { return runtime_->Unadvise(cookie); }
    HRESULT Resume(UINT cookie) override { return runtime_->Suspend(cookie, false); }
    HRESULT Suspend(UINT cookie) override { return runtime_->Suspend(cookie, true); }

private:
    std::mutex lock_;
    long cursor_ = -1;
};

class EndpointEnum final : public ComObject<IKVEndpointEnum> {
public:
    explicit EndpointEnum(std::shared_ptr<Runtime> runtime) : ComObject(std::move(runtime), nullptr) {}
    HRESULT UnusedSlot3() override { return Reserved(); }
    HRESULT UnusedSlot4() override { return Reserved(); }
    HRESULT UnusedSlot5() override { return Reserved(); }
    HRESULT UnusedSlot6() override { return Reserved(); }
    // Keeps no position: each call walks the adapters from the start and counts only endpoints
    // with the wanted flow and at least one state bit of the mask. With two cards that each have
    // one active render and one active capture endpoint, index 1 of flow 0 passes over the first
    // card's render endpoint (seen 0) and gives the second card's (seen 1). A mask of 0 matches
    // nothing. The same index can mean another endpoint once a state changes.
    HRESULT GetEndpoint(UINT index, UINT dataFlow, DWORD stateMask, IKVEndpoint** endpoint) override
    {
        if (!endpoint) return E_POINTER;
        *endpoint = nullptr;
        if (dataFlow > 1) return E_INVALIDARG;
        UINT seen = 0;
        for (const std::shared_ptr<Adapter>& adapter : runtime_->Adapters())
            for (size_t i = 0; i < adapter->Card().Endpoints.size(); ++i) {
                if (adapter->Card().Endpoints[i].Flow != dataFlow || !(adapter->EndpointState(i) & stateMask)) continue;
                // The counter moves on for every match, whether or not it is the one asked for.
                if (seen++ != index) continue;
                *endpoint = new EndpointObject(runtime_, adapter, i);
                return S_OK;
            }
        return KIVA_E_NO_MORE_ITEMS;
    }
};

template <class T>
HRESULT Hand(T* object, REFIID iid, void** out)
{
    // The query takes a reference of its own and the release drops the one from creation. On
    // success the caller holds the last one; when the interface is not supported, the release
    // destroys the object.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

} // namespace

HRESULT CreateDeviceEnum(std::shared_ptr<Runtime> runtime, REFIID iid, void** object)
{
    return Hand(new DeviceEnum(std::move(runtime)), iid, object);
}

HRESULT CreateEndpointEnum(std::shared_ptr<Runtime> runtime, REFIID iid, void** object)
{
    return Hand(new EndpointEnum(std::move(runtime)), iid, object);
}

} // namespace dcs

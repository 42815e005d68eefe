#pragma once
// The framework's side of the device-control server: the sink that hands server events to a callback,
// the registrations on one feature, the base of every device-feature wrapper, and the server's device list
// and device as the console managers hold them.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/i_notify_sink.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"

// How a wrapper finds its feature.
enum class FeatureRule {
    EndpointElseDevice,
    AdapterElseEndpointElseDevice,
    AdapterOnly,
};

// The sink a registration hands the server: the callback is fixed when it is made.
class CNotifySink : public CINotifySink {
public:
    explicit CNotifySink(NotifyCallback callback) { SetCallback(callback); }
};

struct AdviseEntry {
    UINT cookie;
    ComRef<CNotifySink> sink;
};

class CAdvise {
public:
    CAdvise() = default;
    virtual ~CAdvise();
    CAdvise(const CAdvise&) = delete;
    CAdvise& operator=(const CAdvise&) = delete;

    UINT AddSink(NotifyCallback callback, void* context);
    // A registration that hears only the notifications whose event or first parameter is the code; 0
    // while no notification source is held (before the first Advise).
    UINT AdviseEvent(UINT code, NotifyCallback callback, void* context);
    BOOL RemoveSink(UINT cookie);
    int UnadviseAll();
    int EnableNotify(BOOL on, UINT cookie);

protected:
    ComRef<INotifySource> m_pSource;
    std::vector<AdviseEntry> m_entries;
};

class CKIVABase : public CAdvise {
public:
    CKIVABase() = default;
    // A subclass's destructor runs its own Detach first; the base one then finds nothing left to do.
    ~CKIVABase() override;

    // Adds the base's reference to the feature the subclass stored (SetFeature, or m_pFeature itself).
    virtual BOOL Init(IKVApi* device, IKVEndpoint* endpoint);
    virtual void Detach();
    virtual UINT Advise(NotifyCallback callback, void* context);
    virtual BOOL Unadvise(UINT cookie);
    virtual HRESULT GetFeatureState();

    // Method N of the held feature with the arguments given (E_FAIL while no feature is held).
    template <class... Args>
    HRESULT CallFeature(UINT slot, Args... args) const;
    template <class A> HRESULT CallFeature3(A a) const { return CallFeature(3, a); }
    template <class A> HRESULT CallFeature4(A a) const { return CallFeature(4, a); }
    template <class A> HRESULT CallFeature5(A a) const { return CallFeature(5, a); }
    template <class A> HRESULT CallFeature6(A a) const { return CallFeature(6, a); }
    template <class A> HRESULT CallFeature7(A a) const { return CallFeature(7, a); }
    template <class A> HRESULT CallFeature8(A a) const { return CallFeature(8, a); }
    template <class A> HRESULT CallFeature9(A a) const { return CallFeature(9, a); }
    template <class A> HRESULT CallFeature10(A a) const { return CallFeature(10, a); }
    template <class A> HRESULT CallFeature11(A a) const { return CallFeature(11, a); }
    template <class A> HRESULT CallFeature12(A a) const { return CallFeature(12, a); }
    template <class A, class B> HRESULT CallFeature3x2(A a, B b) const { return CallFeature(3, a, b); }
    template <class A, class B> HRESULT CallFeature4x2(A a, B b) const { return CallFeature(4, a, b); }
    template <class A, class B> HRESULT CallFeature5x2(A a, B b) const { return CallFeature(5, a, b); }
    template <class A, class B> HRESULT CallFeature6x2(A a, B b) const { return CallFeature(6, a, b); }

    // Releases the wrapper's own pointer (one or two), then Detach.
    void DetachFeature();
    void DetachFeaturePair();
    // Method 5 with the position times the stored step.
    HRESULT SetScaledValue5(int position);
    HRESULT GetStep(float* step) const;
    // Method 6 when on, method 7 otherwise.
    HRESULT SetEnabled67(BOOL on);

    // Level conversion: the range method at that slot gives the positions and keeps the step; the level
    // method gives a position; the set method takes a position.
    HRESULT GetRangePositions(UINT slot, int* min, int* max) { return RangeAt(slot, &m_step, min, max); }
    HRESULT GetLevelPosition(UINT slot, int* position) const { return LevelAt(slot, m_step, position); }
    HRESULT SetLevelPosition(UINT slot, int position) const { return SetLevelAt(slot, m_step, position); }
    // The same with the step kept elsewhere and leading arguments (a band) before the values.
    template <class... Lead>
    HRESULT RangeAt(UINT slot, float* kept, int* min, int* max, Lead... lead);
    template <class... Lead>
    HRESULT LevelAt(UINT slot, float step, int* position, Lead... lead) const;
    template <class... Lead>
    HRESULT SetLevelAt(UINT slot, float step, int position, Lead... lead) const;

    // The level at methods 3 (range) and 4 (value) with the stored step: the subwoofer gain's operations,
    // which the ORB environment and both bass features share.
    HRESULT GetRange(int* min, int* max) { return GetRangePositions(3, min, max); }
    HRESULT GetLevel(int* position) const { return GetLevelPosition(4, position); }
    // Method 4 as a position where a failed read is still S_OK (the position unchanged), as the reverb's and
    // the microphone mix's screens expect; E_FAIL when detached or without a step.
    HRESULT ReadLevelLeniently(int* position) const;

    IUnknown* Feature() const { return m_pFeature; }

    // Wraps an object the caller holds (one reference of the wrapper's own); nothing for NULL.
    void AttachObject(IUnknown* object);
    // The same for a feature object: FALSE for NULL and for the server's enumerators and its other
    // objects that are not features.
    BOOL AttachInterface(IUnknown* object);
    // A plain wrapper over the wrapped feature; null when nothing is wrapped or the object is no feature.
    std::unique_ptr<CKIVABase> CloneWrapped() const;
    // The feature's 8-bit name (method 10) read with the ANSI code page; E_FAIL without a feature.
    HRESULT GetFeatureNameText(std::u16string* text) const;

protected:
    template <class I>
    I* Own() const { return static_cast<I*>(m_pOwn.Get()); }
    // Takes a feature obtained for the wrapper (its reference becomes the wrapper's own) and runs the base
    // Init, which adds the base's; FALSE for NULL.
    BOOL AttachOwn(IUnknown* feature);
    // The feature of that IID found by the rule, attached as above; FALSE when it cannot be had.
    BOOL AttachFeature(FeatureRule rule, IKVApi* device, IKVEndpoint* endpoint, REFIID iid);
    // A wrapper's Init: FALSE without device and endpoint; whenAttached when a feature is held already;
    // else AttachFeature.
    BOOL InitFeature(IKVApi* device, IKVEndpoint* endpoint, FeatureRule rule, REFIID iid, BOOL whenAttached);

    // The feature the next Init takes the base's reference to (the subclass keeps its own).
    void SetFeature(IUnknown* feature) { m_pFeature = feature; }

    IUnknown* m_pFeature = nullptr;  // the base's reference
    ComRef<IUnknown> m_pOwn;  // the wrapper's own reference(s) to the same feature
    ComRef<IUnknown> m_pOwn2;
    float m_step = 0.0f;
};

// A wrapper made, given its Init and advised to the callback; null (the feature missing) when either fails.
template <class Wrapper, class InitCall>
Wrapper* AttachWrapper(InitCall init, NotifyCallback callback, void* context, UINT* cookie)
{
    auto* wrapper = new Wrapper;
    if (!init(*wrapper)) {
        delete wrapper;
        return nullptr;
    }
    *cookie = wrapper->Advise(callback, context);
    if (!*cookie) {
        wrapper->Detach();
        delete wrapper;
        return nullptr;
    }
    return wrapper;
}

// A wrapper unadvised, detached and deleted; both it and its cookie left empty.
template <class Wrapper>
void ReleaseWrapper(Wrapper*& wrapper, UINT& cookie)
{
    if (!wrapper) return;
    if (cookie) wrapper->Unadvise(cookie);
    cookie = 0;
    wrapper->Detach();
    delete wrapper;
    wrapper = nullptr;
}

class CKIVADevice : public CKIVABase {
public:
    ~CKIVADevice() override;
    void Detach() override;

    // The server object; FALSE unless CoCreateInstance gave S_OK.
    BOOL Create();
    BOOL First();
    BOOL Next();
    IKVApi* Current() const { return m_pDevice.Get(); }
    // The same walk handing each device to the caller (its reference); the wrapper keeps none.
    BOOL GetFirstDevice(IKVApi** device);
    BOOL GetNextDevice(IKVApi** device);

private:
    BOOL TakeCurrent();
    BOOL HandCurrent(IKVApi** device);
    ComRef<IKVDeviceEnum> m_pServer;
    ComRef<IKVApi> m_pDevice;
};

class CKIVADeviceApi : public CKIVABase {
public:
    ~CKIVADeviceApi() override;
    void Detach() override;
    BOOL Attach(IKVApi* device);
    IKVApi* Device() const { return m_pDevice.Get(); }

    // The device-mode interface: from the endpoint's owner device when an endpoint is given, else from the
    // device; TRUE at once when one is held. Its registrations hear the mode and removal events.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    // Methods 3 to 8 of the device-mode interface; E_FAIL while none is held.
    HRESULT GetModeAt(UINT index, GUID* mode) const;
    HRESULT QueryMode(GUID mode, UINT* flag) const;
    HRESULT CallModeMethod5(UINT value) const;
    HRESULT GetCurrentMode(GUID* mode) const;
    HRESULT SetMode(GUID mode) const;
    HRESULT ResetMode(GUID mode) const;
    IKVDeviceMode* DeviceMode() const { return m_pMode.Get(); }
    // The walk over the modes: the first, then one further each call. The walk moves on even when a call
    // fails, so a failed first call leaves the next one at index 1.
    HRESULT GetFirstMode(GUID* mode);
    HRESULT GetNextMode(GUID* mode);

protected:
    ComRef<IKVApi> m_pDevice;
    int m_walkIndex = 0;
    ComRef<IKVDeviceMode> m_pMode;
};

// Sets the record's size to 516 and fills it; FALSE for a NULL device or record, or when the server fails.
BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info);

// Positions from server values: the quotient in double precision, halves away from zero.
int RoundPosition(double quotient);

// The feature of that IID by the rule, with a reference; FALSE when it cannot be had.
BOOL ObtainFeature(FeatureRule rule, IKVApi* device, IKVEndpoint* endpoint, REFIID iid, void** feature);

// A position from a value and its step; E_FAIL for a step of 0 or a quotient that is not finite.
HRESULT ValueToPosition(float value, float step, int* position);

template <class... Lead>
HRESULT CKIVABase::RangeAt(UINT slot, float* kept, int* min, int* max, Lead... lead)
{
    float low = 0, high = 0, step = 1.0f, def = 0;
    const HRESULT hr = CallFeature(slot, lead..., &low, &high, &step, &def);
    if (FAILED(hr)) return hr;
    int first = 0, last = 0;
    if (FAILED(ValueToPosition(low, step, &first)) || FAILED(ValueToPosition(high, step, &last))) return E_FAIL;
    if (min) *min = first;
    if (max) *max = last;
    if (kept) *kept = step;
    return hr;
}

template <class... Lead>
HRESULT CKIVABase::LevelAt(UINT slot, float step, int* position, Lead... lead) const
{
    if (!m_pFeature) return E_FAIL;
    // Without a step (no range read yet) no value has a position.
    if (step == 0.0f) return E_FAIL;
    float value = 0;
    const HRESULT hr = CallFeature(slot, lead..., &value);
    if (FAILED(hr)) return hr;
    int converted = 0;
    if (FAILED(ValueToPosition(value, step, &converted))) return E_FAIL;
    if (position) *position = converted;
    return hr;
}

template <class... Lead>
HRESULT CKIVABase::SetLevelAt(UINT slot, float step, int position, Lead... lead) const
{
    // Without a step every position would send 0: the set is refused instead.
    if (!m_pFeature || step == 0.0f) return E_FAIL;
    return CallFeature(slot, lead..., static_cast<float>(position) * step);
}

// Detaches a wrapper and deletes it; nothing for NULL.
void DetachAndDeleteFeature(CKIVABase* feature);

// Method N of a server object by its position, as the server's interfaces lay them out; E_FAIL for NULL.
template <class... Args>
HRESULT CallMethod(IUnknown* object, UINT slot, Args... args)
{
    if (!object) return E_FAIL;
    using Method = HRESULT (*)(IUnknown*, Args...);
    Method method = (*reinterpret_cast<Method* const*>(object))[slot];
    return method(object, args...);
}

template <class... Args>
HRESULT CKIVABase::CallFeature(UINT slot, Args... args) const
{
    return CallMethod(m_pFeature, slot, args...);
}

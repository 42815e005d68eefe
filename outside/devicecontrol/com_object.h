#pragma once
// The COM plumbing of the server's objects: one reference count per object, QueryInterface over the
// interfaces the object lists, and the runtime (and adapter) every object keeps alive.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "outside/devicecontrol/server_runtime.h"

namespace dcs {

template <class I> struct IidOf;
#define DCS_IID(I, iid) \
    template <> struct IidOf<I> { static constexpr const IID& Value = iid; }
// The device, endpoint and adapter objects are handed out, never asked for by IID: theirs is private.
inline constexpr IID kHandedOutOnly{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x01}};
DCS_IID(IKVApi, kHandedOutOnly);
DCS_IID(IKVEndpoint, kHandedOutOnly);
DCS_IID(IKVAdapter, kHandedOutOnly);
DCS_IID(INotifySource, IID_INotifySource);
DCS_IID(IFeatureState, IID_IFeatureState);
DCS_IID(IFeature, IID_IFeature);
DCS_IID(IKVDeviceEnum, IID_IKVDeviceEnum);
DCS_IID(IKVEndpointEnum, IID_IKVEndpointEnum);
DCS_IID(IKVDeviceMode, IID_IKVDeviceMode);
DCS_IID(IKVClaim, IID_IKVClaim);
DCS_IID(IKVDeviceEvents, IID_IKVDeviceEvents);
// An event class is handed out by the device event interface, never asked for.
DCS_IID(IKVEventClass, kHandedOutOnly);
DCS_IID(IKVEQ, IID_IKVEQ);
DCS_IID(IKVEQPresetsW, IID_IKVEQPresetsW);
DCS_IID(IKVORBEnvironment, IID_IKVORBEnvironment);
DCS_IID(IKVDolby, IID_KIVADolby);
DCS_IID(IKVDigitalBoost, IID_IKVDigitalBoost);
DCS_IID(IKVDTS, IID_KIVADTS);
DCS_IID(IKVBassBoost, IID_IKVBassBoost);
DCS_IID(IKVBassManagement, IID_IKVBassManagement);
DCS_IID(IKVSubWooferGain, IID_IKVSubWooferGain);
DCS_IID(IKVGlintizer, IID_IKVGlintizer);
DCS_IID(IKVSpeakerCtrl, IID_KIVASpeakerCtrl);
DCS_IID(IKVSpkConfig2, IID_KIVASpkConfig2);
DCS_IID(IKVSpkConfigExt, IID_KIVASpkConfigExt);
DCS_IID(IKVSpeakerItems, IID_IKVSpeakerItems);
DCS_IID(IKVHeadphoneCtrl, IID_IKVHeadphoneCtrl);
DCS_IID(IKVMixerRegPath, IID_KIVAMixerRegPath);
DCS_IID(IKVMicMix, IID_IKVMicMix);
DCS_IID(IKVPerformance, IID_IKVPerformance);
DCS_IID(IKVPerformanceFlags, IID_IKVPerformanceFlags);
DCS_IID(IKVRedirect, IID_IKVRedirect);
DCS_IID(IKVMixerFx, IID_IKVMixerFx);
DCS_IID(IKVAGC, IID_IKVAGC);
DCS_IID(IKVBitAccurate, IID_IKVBitAccurate);
DCS_IID(IKVBitMatchToggle, IID_IKVBitMatchToggle);

// Reference counting and QueryInterface for an object implementing Interfaces (the first one also answers
// IUnknown). Further IIDs (one interface answering two) come through MoreInterface.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
        : runtime_(std::move(runtime)), adapter_(std::move(adapter))
    {
    }
    virtual ~ComObject() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown) *object = static_cast<First*>(this);
        ((*object == nullptr && riid == IidOf<Interfaces>::Value ? (void)(*object = static_cast<Interfaces*>(this)) : (void)0),
         ...);
        if (!*object) *object = MoreInterface(riid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

protected:
    virtual void* MoreInterface(REFIID) { return nullptr; }

    std::shared_ptr<Runtime> runtime_;
    std::shared_ptr<Adapter> adapter_;
    std::atomic<ULONG> refs_{1};
};

// Where a feature is asked for.
enum class Place { Adapter, RenderEndpoint, CaptureEndpoint, Device };

// The feature of that IID for an adapter asked at a place: E_NOINTERFACE when it is not offered there or
// the card's capabilities exclude it.
HRESULT CreateFeature(const std::shared_ptr<Runtime>& runtime, const std::shared_ptr<Adapter>& adapter, Place place,
                      REFIID iid, void** feature);

// The creatable classes.
HRESULT CreateDeviceEnum(std::shared_ptr<Runtime> runtime, REFIID iid, void** object);
HRESULT CreateEndpointEnum(std::shared_ptr<Runtime> runtime, REFIID iid, void** object);

} // namespace dcs

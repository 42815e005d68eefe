#pragma once
// The COM plumbing of the server's objects: each interface's IID, and the runtime (and adapter) every
// object keeps alive.
#include <memory>

#include "outside/devicecontrol/server_runtime.h"
#include "platform/com/com_object.h"

namespace dcs {
// The device, endpoint and adapter objects are handed out, never asked for by IID: theirs is private.
inline constexpr IID kHandedOutOnly{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x01}};
} // namespace dcs

SPX_COM_IID(IKVApi, dcs::kHandedOutOnly);
SPX_COM_IID(IKVEndpoint, dcs::kHandedOutOnly);
SPX_COM_IID(IKVAdapter, dcs::kHandedOutOnly);
SPX_COM_IID(INotifySource, IID_INotifySource);
SPX_COM_IID(INotifySink, IID_INotifySink);
SPX_COM_IID(IFeatureState, IID_IFeatureState);
SPX_COM_IID(IFeature, IID_IFeature);
SPX_COM_IID(IKVDeviceEnum, IID_IKVDeviceEnum);
SPX_COM_IID(IKVEndpointEnum, IID_IKVEndpointEnum);
SPX_COM_IID(IKVDeviceMode, IID_IKVDeviceMode);
SPX_COM_IID(IKVClaim, IID_IKVClaim);
SPX_COM_IID(IKVDeviceEvents, IID_IKVDeviceEvents);
// An event class is handed out by the device event interface, never asked for.
SPX_COM_IID(IKVEventClass, dcs::kHandedOutOnly);
SPX_COM_IID(IKVEQ, IID_IKVEQ);
SPX_COM_IID(IKVEQPresetsW, IID_IKVEQPresetsW);
SPX_COM_IID(IKVORBEnvironment, IID_IKVORBEnvironment);
SPX_COM_IID(IKVDolby, IID_KIVADolby);
SPX_COM_IID(IKVDigitalBoost, IID_IKVDigitalBoost);
SPX_COM_IID(IKVDTS, IID_KIVADTS);
SPX_COM_IID(IKVBassBoost, IID_IKVBassBoost);
SPX_COM_IID(IKVBassManagement, IID_IKVBassManagement);
SPX_COM_IID(IKVSubWooferGain, IID_IKVSubWooferGain);
SPX_COM_IID(IKVGlintizer, IID_IKVGlintizer);
SPX_COM_IID(IKVSpeakerCtrl, IID_KIVASpeakerCtrl);
SPX_COM_IID(IKVSpkConfig2, IID_KIVASpkConfig2);
SPX_COM_IID(IKVSpkConfigExt, IID_KIVASpkConfigExt);
SPX_COM_IID(IKVSpeakerItems, IID_IKVSpeakerItems);
SPX_COM_IID(IKVHeadphoneCtrl, IID_IKVHeadphoneCtrl);
SPX_COM_IID(IKVMixerRegPath, IID_KIVAMixerRegPath);
SPX_COM_IID(IKVMicMix, IID_IKVMicMix);
SPX_COM_IID(IKVPerformance, IID_IKVPerformance);
SPX_COM_IID(IKVPerformanceFlags, IID_IKVPerformanceFlags);
SPX_COM_IID(IKVRedirect, IID_IKVRedirect);
SPX_COM_IID(IKVMixerFx, IID_IKVMixerFx);
SPX_COM_IID(IKVAGC, IID_IKVAGC);
SPX_COM_IID(IKVBitAccurate, IID_IKVBitAccurate);
SPX_COM_IID(IKVBitMatchToggle, IID_IKVBitMatchToggle);

namespace dcs {

// The server's objects: COM's reference count and QueryInterface, and the runtime (and adapter) every
// object keeps alive.
template <class... Interfaces>
class ComObject : public com::Object<Interfaces...> {
public:
    ComObject(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
        : runtime_(std::move(runtime)), adapter_(std::move(adapter))
    {
    }

protected:
    std::shared_ptr<Runtime> runtime_;
    std::shared_ptr<Adapter> adapter_;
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

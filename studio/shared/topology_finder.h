#pragma once
// The controls of a Studio input that live on the parts of the device topology: found by walking from
// an endpoint's connector on the adapter's side along the data (a capture endpoint's parts feed it, a
// render endpoint's are fed by it), depth first, neighbours in list order. COM must be initialised on
// the calling thread.
#include "platform/com/com_ref.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/coreaudio/mmdeviceapi.h"

class CTopologyFinder {
public:
    // The first control with the IID on the way from the device's endpoint: without a name the first
    // part that offers it; with one the first that offers it and either bears the name (any case) or
    // leads on to a part that does. An input selector found without a name is switched to the input the
    // walk came from. Takes the device's reference; null when nothing qualifies or a call fails.
    IUnknown* FindTopologyControl(IMMDevice* device, LPCWSTR name, REFIID iid);

    // The part the last successful search stopped at.
    IPart* Part() const { return part_.Get(); }

private:
    IUnknown* Walk(IPart* from, UINT fromLocalId, LPCWSTR name, REFIID iid, bool incoming, int depth);
    IUnknown* Qualify(IPart* part, UINT fromLocalId, LPCWSTR name, REFIID iid, bool incoming, int depth);

    ComRef<IPart> part_;
};

// The automatic gain control on the way to the named part; FALSE for a null out, a null id or an empty
// name, and when none is found. The caller owns what it gets.
BOOL FindEndpointAgc(LPCWSTR endpointId, LPCWSTR partName, IAudioAutoGainControl** control);
// The mute on the way from the endpoint (to the named part when a name is given).
BOOL FindEndpointMute(LPCWSTR endpointId, LPCWSTR partName, IAudioMute** control);
// The input selector on the way from the endpoint, switched to the endpoint's own input.
BOOL FindEndpointInputSelector(LPCWSTR endpointId, IAudioInputSelector** control);

#pragma once
// The card's speaker configuration set as another program sets it, by the consoles' number for it (0 stereo,
// 1 quad, 2 5.1, 3 6.1, 4 7.1, 5 headphones, 7 4.0 with side speakers ...). Shared by the consoles' tests and
// the snapshot tool.
#include "console/framework/device_utilities.h"
#include "platform/com/com_ref.h"

// FALSE when the device offers no configuration of that number or refuses it.
inline bool SetSpeakerConfigNumber(IKVApi* device, int number)
{
    ComRef<IKVSpeakerCtrl> speakers;
    if (!device || speakers.Received(device->GetFeature(IID_KIVASpeakerCtrl, speakers.OutVoid())) != S_OK || !speakers) return false;
    UINT count = 0;
    speakers->GetConfigCount(&count);
    bool done = false;
    for (UINT id = 0; id < count && !done; ++id) {
        SpeakerConfigInfo info{};
        int config = -1;
        if (speakers->GetConfigInfo(id, &info) == S_OK && SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &config)) && config == number)
            done = speakers->SetCurrentConfig(id, 0) == S_OK;
    }
    return done;
}

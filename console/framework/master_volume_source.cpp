/*
 * Puts one master volume over two backends: an audio endpoint, in percent, and the mixer's
 * playback fader, in its own steps. An endpoint with a volume interface comes before the mixer. On
 * the mixer side the channel object is preferred while its GetVolume succeeds, with the mixer's
 * own line as the fallback, so positions should be read against MasterVolumeMaximum of the same
 * source.
 */
#include "console/framework/master_volume_source.h"

#include "console/framework/ep_volume.h"
#include "console/framework/master_vol_ex.h"
#include "console/framework/mixer.h"

namespace {

const MixerCtrlInfo* MasterFader(const MasterVolumeSource& source)
{
    return source.mixer ? source.mixer->FindControlByType(kMixerMasterPlayback, 0, FADER_CTRL_VOLUME) : nullptr;
}

IAudioEndpointVolume* EndpointVolume(const MasterVolumeSource& source)
{
    return source.endpoint ? source.endpoint->endpointVolume.Get() : nullptr;
}

}  // namespace

BOOL MasterVolumeMaximum(const MasterVolumeSource& source, int* maximum)
{
    if (source.endpoint) {
        *maximum = 100;
        return TRUE;
    }
    const MixerCtrlInfo* fader = MasterFader(source);
    if (!fader) return FALSE;
    *maximum = static_cast<int>(fader->reference);
    return TRUE;
}

BOOL MasterVolumePosition(const MasterVolumeSource& source, int* position)
{
    if (source.endpoint) {
        // The scalar runs from 0.0 to 1.0 and becomes a rounded percentage: 0.376 x 100 + 0.5 is
        // 38.1, cut to 38.
        float scalar = 0.0f;
        IAudioEndpointVolume* volume = EndpointVolume(source);
        if (!volume || FAILED(volume->GetMasterVolumeLevelScalar(&scalar))) return FALSE;
        *position = static_cast<int>(scalar * 100.0f + 0.5f);
        return TRUE;
    }
    const MixerCtrlInfo* fader = MasterFader(source);
    if (!fader) return FALSE;
    // The fader must exist even when the channel object supplies the position; its stored value is
    // used when that object is absent or cannot read.
    UINT steps = 0;
    *position = source.channels && source.channels->GetVolume(&steps) == MMSYSERR_NOERROR ? static_cast<int>(steps)
                                                                                         : static_cast<int>(fader->value);
    return TRUE;
}

BOOL SetMasterVolumePosition(const MasterVolumeSource& source, int position, const GUID& context)
{
    if (IAudioEndpointVolume* volume = EndpointVolume(source)) {
        // A position of 38 is sent as 0.38. Windows hands the context back in the change
        // notification, which lets a listener recognise its own change.
        volume->SetMasterVolumeLevelScalar(static_cast<float>(position * 0.01), &context);
    } else if (source.mixer) {
        UINT steps = 0;
        // The read serves as a probe and its steps go unused: a failure, as when no fader is open,
        // sends the write to the mixer's line instead.
        if (source.channels && source.channels->GetVolume(&steps) == MMSYSERR_NOERROR)
            source.channels->SetVolume(static_cast<UINT>(position));
        else
            source.mixer->SetLineVolume(kMixerMasterPlayback, 0, static_cast<DWORD>(position));
    } else {
        return FALSE;
    }
    // TRUE says that there was a backend to write to, not that the write succeeded.
    return TRUE;
}

BOOL MasterVolumeMuted(const MasterVolumeSource& source, BOOL* muted)
{
    if (IAudioEndpointVolume* volume = EndpointVolume(source)) return SUCCEEDED(volume->GetMute(muted));
    if (!source.mixer) return FALSE;
    const MixerCtrlInfo* mute = source.mixer->FindControlByType(kMixerMasterPlayback, 0, FADER_CTRL_MUTE);
    if (!mute) return FALSE;
    *muted = mute->value ? TRUE : FALSE;
    return TRUE;
}

void SetMasterVolumeMute(const MasterVolumeSource& source, BOOL muted, const GUID& context)
{
    if (IAudioEndpointVolume* volume = EndpointVolume(source)) volume->SetMute(muted, &context);
    else if (source.mixer) source.mixer->SetLineMute(kMixerMasterPlayback, 0, muted);
}

/*
 * Records from the card through its capture filter, using the same KS requests any user-mode
 * client sends. Open turns a device name into a pin number, opens the filter, connects a pin and
 * pushes the mixer state; Run, Read and Stop then work on that pin until Close. The audio service
 * holds the levels, mutes and selector, and SendMixer copies them to the card's nodes through the
 * filter handle. An observer marks changes in mixerChanged_, and the next Read sends them before
 * it asks for data.
 */
#include "outside/card/recording/capture_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "outside/card/card_config.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/user/ks_user.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

// The audio service's endpoint of each input that has a jack.
constexpr EndpointIndex kInputEndpoints[kInputStereoMix] = {kLineIn, kMicrophone, kDigitalInput};

// Asks for wave-in device 0 and gives an empty string when there is none, which callers must not
// take for a name.
std::u16string WaveInName()
{
    WAVEINCAPSW caps{};
    if (waveInGetDevCapsW(0, &caps, sizeof caps) != MMSYSERR_NOERROR) return {};
    return caps.szPname;
}

// The selector's choice in the audio service of each of the card's inputs.
UINT SelectorInput(ULONG input)
{
    // The table is indexed by the card's input number, so its order has to follow the kInput
    // numbering: line, microphone, digital, Stereo Mix.
    const NamedControls& n = CardAudio::Get().Named();
    const UINT inputs[kSimCardInputCount] = {n.RecordLineInput, n.RecordMicInput, n.RecordDigitalInput, n.RecordStereoMixInput};
    return input < kSimCardInputCount ? inputs[input] : 0;
}

// The volume and mute controls the audio service keeps for an input.
void InputControls(ULONG input, int* volume, int* mute)
{
    CardAudio& audio = CardAudio::Get();
    // Stereo Mix has no entry in kInputEndpoints, so this branch has to return before the table is
    // indexed.
    if (input == kInputStereoMix) {
        *volume = audio.Named().RecordStereoMixVolume;
        *mute = audio.Named().RecordStereoMixMute;
        return;
    }
    EndpointInfo endpoint;
    *volume = *mute = -1;
    // When the lookup fails, both numbers stay -1 for the caller.
    if (audio.Endpoint(kInputEndpoints[input], &endpoint)) {
        *volume = endpoint.Volume;
        *mute = endpoint.Mute;
    }
}

} // namespace

std::vector<std::u16string> CCaptureClient::DeviceNames()
{
    std::vector<std::u16string> names;
    for (const EndpointInfo& endpoint : CardAudio::Get().Endpoints())
        if (endpoint.Flow == eCapture && endpoint.State == DEVICE_STATE_ACTIVE) names.push_back(EndpointFriendlyName(endpoint));
    if (std::u16string wave = WaveInName(); !wave.empty()) names.push_back(std::move(wave));
    return names;
}

bool CCaptureClient::SelectRecordingInput(std::u16string_view name)
{
    // This changes the audio service's selector alone; the card's selector node gets the choice
    // from SendMixer of an open client.
    for (ULONG input = 0; input < kSimCardInputCount; ++input)
        if (WideEqualNoCase(name, kSimCardInputNames[input]))
            return SUCCEEDED(CardAudio::Get().SetSelection(CardAudio::Get().Named().RecordSelect, SelectorInput(input),
                                                           OwnChange(nullptr)));
    return false;
}

CCaptureClient::~CCaptureClient() { Close(); }

// NoDevice covers an unknown name as well as a filter that is not found or does not open;
// FormatRefused stands for any failure to create the pin.
CaptureOpen CCaptureClient::Open(std::u16string_view device, const CardFormat& format)
{
    Close();
    // The endpoint's place tells its input: the user may have renamed it.
    ULONG pinId = ~0u;
    // The card's capture pins are numbered like its inputs, so the index of the matching endpoint
    // is the pin to connect.
    for (ULONG input = 0; input < kInputStereoMix; ++input) {
        EndpointInfo endpoint;
        if (!CardAudio::Get().Endpoint(kInputEndpoints[input], &endpoint) || endpoint.State != DEVICE_STATE_ACTIVE) continue;
        if (WideEqualNoCase(EndpointFriendlyName(endpoint), device)) pinId = input;
    }
    // An endpoint's name wins over the wave-in name. The empty check matters because WaveInName is
    // empty on failure and would equal an empty device name.
    if (pinId == ~0u && !device.empty() && WideEqualNoCase(WaveInName(), device)) pinId = kWaveInCapturePin;
    if (pinId == ~0u) return CaptureOpen::NoDevice;

    // Other capture filters may be registered too; the card's own path is known by ending in a
    // backslash and its reference name.
    const std::u16string suffix = std::u16string(u"\\") + kSimCardCaptureReference;
    std::u16string path;
    for (const std::u16string& candidate : DeviceInterfacePaths(KSCATEGORY_CAPTURE))
        if (candidate.size() > suffix.size() && WideEqualNoCase(candidate.substr(candidate.size() - suffix.size()), suffix))
            path = candidate;
    if (path.empty()) return CaptureOpen::NoDevice;
    filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW fails with INVALID_HANDLE_VALUE, while Close tests for null, so the member is
    // set back to null.
    if (filter_ == INVALID_HANDLE_VALUE) {
        filter_ = nullptr;
        return CaptureOpen::NoDevice;
    }
    BYTE dataFormat[sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)];
    const ULONG size = BuildWaveDataFormat(format, dataFormat, sizeof dataFormat);
    std::vector<BYTE> connect = KsStreamingConnect(pinId, dataFormat, size);
    HANDLE pin = nullptr;
    if (KsCreatePin(filter_, reinterpret_cast<KSPIN_CONNECT*>(connect.data()), GENERIC_READ | GENERIC_WRITE, &pin) !=
        ERROR_SUCCESS) {
        // The filter is already open here; Close releases it and leaves the client as if Open had
        // not been called.
        Close();
        return CaptureOpen::FormatRefused;
    }
    pin_ = pin;
    pinId_ = pinId;
    // The callback just raises a flag, leaving the device requests to Read. It is registered
    // before SendMixer so that a change made during the first send is picked up by the next Read.
    observer_ = CardAudio::Get().AddObservers([this](int, const ChangeSource&) { mixerChanged_ = true; }, nullptr);
    SendMixer();
    return CaptureOpen::Ok;
}

bool CCaptureClient::SetNode(ULONG node, ULONG id, const void* value, ULONG size, LONG channel)
{
    struct {
        KSP_NODE Node;
        LONG Channel;
        ULONG Reserved;
    } property{};
    property.Node.Property = {KSPROPSETID_Audio, id, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY};
    property.Node.NodeId = node;
    property.Channel = channel;
    // A channel of -1 shortens the input to a bare KSP_NODE, as the mute and selector nodes take
    // it.
    const ULONG length = channel >= 0 ? sizeof property : sizeof property.Node;
    DWORD returned = 0;
    // KS carries a property's value in the output buffer even for a set, hence the const_cast.
    return DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &property, length, const_cast<void*>(value), size, &returned, nullptr);
}

void CCaptureClient::SendMixer()
{
    // Cleared before the controls are read: a change that arrives midway raises the flag again and
    // is not lost.
    mixerChanged_ = false;
    CardAudio& audio = CardAudio::Get();
    for (ULONG input = 0; input < kSimCardInputCount; ++input) {
        int volume = -1, mute = -1;
        InputControls(input, &volume, &mute);
        ControlState state;
        // Without a channel there would be no loudest level to take, so such a control is skipped.
        if (audio.Control(volume, &state) && state.Channels) {
            const float* begin = state.Level;
            const float* end = begin + std::min(state.Channels, kMaxControlChannels);
            const float loudest = *std::max_element(begin, end);
            for (LONG channel = 0; channel < 8; ++channel) {
                // The card's channels past the mixer's two take the louder of them, as the master does.
                const float db = static_cast<UINT>(channel) < state.Channels ? state.Level[channel] : loudest;
                // The node takes dB in steps of 1/65536, so -6.5 dB is sent as -425984.
                const LONG level = static_cast<LONG>(std::lround(db * 65536.0));
                SetNode(CaptureVolumeNode(input), KSPROPERTY_AUDIO_VOLUMELEVEL, &level, sizeof level, channel);
            }
        }
        if (audio.Control(mute, &state)) {
            const BOOL muted = state.On;
            SetNode(CaptureMuteNode(input), KSPROPERTY_AUDIO_MUTE, &muted, sizeof muted);
        }
    }
    ControlState selector;
    if (audio.Control(audio.Named().RecordSelect, &selector)) {
        // The service's selection is turned back into the card's input number by trying each
        // input; a selection that matches none sends nothing.
        for (ULONG input = 0; input < kSimCardInputCount; ++input)
            if (SelectorInput(input) == selector.Selection)
                SetNode(kCaptureSelectorNode, KSPROPERTY_AUDIO_MUX_SOURCE, &input, sizeof input);
    }
}

bool CCaptureClient::Run()
{
    if (!pin_) return false;
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG state = KSSTATE_RUN;
    DWORD returned = 0;
    return DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state, &returned, nullptr);
}

bool CCaptureClient::Read(std::vector<BYTE>& block, ULONG bytes)
{
    if (!pin_) return false;
    if (mixerChanged_) SendMixer();
    block.resize(bytes);
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = bytes;
    header.Data = block.data();
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof header, &returned, nullptr);
    // The count is held to the buffer's size, so the block can shrink but not grow, and a failed
    // read leaves it empty.
    block.resize(ok ? std::min(header.DataUsed, bytes) : 0);
    return ok;
}

void CCaptureClient::Stop()
{
    if (!pin_) return;
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG state = KSSTATE_STOP;
    DWORD returned = 0;
    DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state, &returned, nullptr);
}

void CCaptureClient::Close()
{
    // The observer goes first because its callback writes to this object; the pin is closed before
    // the filter it was created on. The members are reset afterwards, so a second Close, such as
    // the destructor's, does nothing.
    if (observer_) {
        CardAudio::Get().RemoveObservers(observer_);
        observer_ = 0;
    }
    if (pin_) CloseHandle(pin_);
    if (filter_) CloseHandle(filter_);
    pin_ = filter_ = nullptr;
    pinId_ = ~0u;
}

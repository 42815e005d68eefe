#pragma once
// The audio service's picture of the card: its endpoints, the parts of its topology and the one set of
// control values behind them. Core audio (endpoint volume, topology controls) and winmm (mixer lines)
// are two views of these same values, so a change through one is read back and notified through the
// other. Process-wide: this library is shared, so every module of a process sees one card.
//
// Notifications are delivered on the service's own thread, never on the caller's; a sink removed with
// Unregister* is not called after that call returns (unless it is removed from inside a delivery).
//
// One card for every program: where the kernel host runs as a service, the control values are the
// service's process's. A program that reaches the service asks it for them at the start, sends each change
// it makes there, and hears every change anybody makes (notified as its own are, with that process and
// context); the service's process (spatifex-host) keeps them and plays at them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/devicetopology.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/ks/wave_format.h"
#include "platform/base/ntstatus.h"
#include "platform/win32/audio_device_tree.h"
#include "platform/win32/device_channel.h"

namespace cardaudio {

enum class ControlKind { Level, Mute, OnOff, Selector };
constexpr UINT kMaxControlChannels = 8;

struct ControlState {
    ControlKind Kind;
    IID Iid;  // the interface a part activates for it
    UINT Channels;
    float MinDb, MaxDb, StepDb;
    float Level[kMaxControlChannels];
    BOOL On;
    UINT Selection;  // local id of the selected input part
    uint64_t Version;  // raised by each change, so the latest of two reports is known
};

struct PartInfo {
    UINT LocalId;
    PartType Type;
    GUID SubType;
    std::u16string Name;
    std::vector<UINT> Incoming, Outgoing;  // local ids, in order
    std::vector<int> Controls;             // control indexes
};

// Endpoints of the card in their fixed order.
enum EndpointIndex : int {
    kSpeakers = 0,
    kHeadphones,
    kDigitalOutput,
    kLineIn,
    kMicrophone,
    kDigitalInput,
    kEndpointCount
};

struct EndpointInfo {
    std::u16string Id;
    std::u16string Name;  // "Speakers"; the friendly name adds the card's name
    EDataFlow Flow;
    GUID NodeType;
    DWORD FormFactor;
    DWORD State;
    UINT Connector;  // local id of the card's bridge part the endpoint is plugged into
    int Volume;      // control behind the endpoint volume
    int Mute;
    GUID EndpointGuid;
    WAVEFORMATEXTENSIBLE Format;
    DWORD PhysicalSpeakers, FullRangeSpeakers;
    std::u16string InstanceId;  // the device's; empty: the card's
    // Id and EndpointGuid are stable from the device's instance id; a card's endpoints are read only once the
    // device tree shows the card.
    BOOL JackKnob = FALSE;      // the jack-detection knob property: set only by a test's configuration
};

// A playback source a test added to the speakers' mix: its pin's name and its controls.
struct PlaybackSource {
    std::u16string Name;
    int Volume, Mute;
};

// Whom a change came from: a process and the event context it passed (GUID_NULL when none).
struct ChangeSource {
    DWORD ProcessId;
    GUID Context;
};
ChangeSource OwnChange(LPCGUID context);

// Controls of the card by role, for the winmm view.
struct NamedControls {
    int MasterVolume, MasterMute, Bass, Treble, DigitalSwitch;
    int WaveVolume, WaveMute, MidiVolume, MidiMute, CdVolume, CdMute, LineVolume, LineMute, MicVolume, MicMute,
        SpdifInVolume, SpdifInMute;
    int RecordSelect, RecordLineVolume, RecordMicVolume, RecordDigitalVolume, RecordStereoMixVolume, RecordStereoMixMute;
    int RecordMicBoost;
    // Local ids the selector chooses among; "Stereo Mix" is what the speakers play.
    UINT RecordLineInput, RecordMicInput, RecordDigitalInput, RecordStereoMixInput;
};

class CardAudio {
public:
    static CardAudio& Get();

    // Everything back to how the card starts: values, endpoint states and formats. Registrations stay.
    void Reset();

    // --- reading (copies taken under the service's lock)
    // The card as the device tree shows it: the machine's first sound device, learned when first needed after a
    // Reset. None while the tree has no sound device or its node has no description: then the card has no
    // endpoints (none listed, none found) and no adapter id.
    std::optional<PublishedAudioDevice> Card();
    std::vector<EndpointInfo> Endpoints();
    bool Endpoint(int index, EndpointInfo* info);
    int FindEndpoint(std::u16string_view id);
    bool Part(UINT localId, PartInfo* part);
    std::vector<UINT> PartIds();
    bool Control(int index, ControlState* state);
    const NamedControls& Named() const { return named_; }
    std::u16string AdapterTopologyId();  // empty while the card is unknown

    // --- changing (each notifies every view, with the source's process and context)
    HRESULT SetLevel(int control, UINT channel, float db, const ChangeSource& source);
    HRESULT SetLevels(int control, const float* db, UINT count, const ChangeSource& source);
    HRESULT SetOn(int control, BOOL on, const ChangeSource& source);
    HRESULT SetSelection(int control, UINT localId, const ChangeSource& source);
    // Endpoint volume: the loudest channel is the master; moving it keeps the channels' balance.
    HRESULT SetMaster(int endpoint, float db, const ChangeSource& source);
    float MasterDb(int endpoint);

    void SetEndpointState(int endpoint, DWORD state);
    // Test topologies on top of the card, gone with Reset. More sources into the speakers' mix, each a pin
    // with the name and a volume (two channels at 0 dB), then a mute of its own or one mute they all share.
    void AddPlaybackSources(const std::vector<std::u16string>& names, bool sharedMute);
    // Those sources, in the order they were added.
    std::vector<PlaybackSource> AddedPlaybackSources();
    // One capture endpoint more (an active digital input): an input pin with a record volume into the input selector, or,
    // without parts, straight into it (the endpoint's volume its own); of the card, or of the other device whose
    // instance id is given. Its index.
    int AddCaptureEndpoint(const std::u16string& name, bool withParts, const std::u16string& device);
    // One render endpoint more: active speakers on a jack of their own that nothing of this card plays into, of
    // the card or of the other device whose instance id is given (a device playback can be sent to). Its index.
    int AddRenderEndpoint(const std::u16string& name, const std::u16string& device);
    // The source whose pin has the name no longer reaches the speakers' mix.
    void DetachPlaybackSource(const std::u16string& name);
    // The speakers fed by the mix's first source alone, past the mix: a speaker topology without a mix.
    void BypassSpeakerMix();
    // The endpoint's description (its name): clients hear of the changed property.
    void SetEndpointName(int endpoint, std::u16string name);
    // The endpoint's jack-detection knob property (FALSE as the card starts).
    void SetEndpointJackKnob(int endpoint, BOOL on);
    void SetDeviceFormat(int endpoint, const WAVEFORMATEXTENSIBLE& format, DWORD physical, DWORD fullRange);
    // The channels winmm shows of the speakers' volume (the card's first ones): 2 unless set, 1 to 8.
    void SetMixerSpeakerChannels(UINT count);
    UINT MixerSpeakerChannels() const;

    // --- sinks (each holds a reference until removed)
    void RegisterClient(IMMNotificationClient* client);
    HRESULT UnregisterClient(IMMNotificationClient* client);
    void RegisterVolume(int endpoint, IAudioEndpointVolumeCallback* callback);
    HRESULT UnregisterVolume(int endpoint, IAudioEndpointVolumeCallback* callback);
    void RegisterPart(UINT localId, REFIID iid, IControlChangeNotify* notify);
    HRESULT UnregisterPart(UINT localId, IControlChangeNotify* notify);
    // In-process observers (winmm): a control changed, or an endpoint's state changed.
    using ControlObserver = std::function<void(int control, const ChangeSource& source)>;
    using StateObserver = std::function<void(int endpoint)>;
    int AddObservers(ControlObserver onControl, StateObserver onState);
    void RemoveObservers(int cookie);

    // Returns once everything queued so far has been delivered.
    void Flush();

    // --- the values as the service serves them to other processes
    std::vector<device_channel::AudioValue> SharedValues();
    bool SharedValue(int control, device_channel::AudioValue* value);
    // A change another process asks for (its process given by the service); *now: the control after it. Every
    // observer of this process has been told of it when it returns.
    NTSTATUS SetShared(const device_channel::AudioChange& change, device_channel::AudioValue* now);
    // True when this process's values are the service's (it sends its changes there).
    bool Shared() const;

    struct Impl;

private:
    CardAudio();
    void JoinService();
    HRESULT Change(int control, const std::function<HRESULT(ControlState&)>& edit, const ChangeSource& source);
    std::unique_ptr<Impl> impl_;
    NamedControls named_{};
};

// "Speakers (<card>)": the endpoint's friendly name, as the property store and DirectSound show it; empty while
// the card is unknown.
std::u16string EndpointFriendlyName(const EndpointInfo& endpoint);

// dB <-> a 0..1 position linear in dB over the control's range.
float DbToScalar(const ControlState& control, float db);
float ScalarToDb(const ControlState& control, float scalar);

}  // namespace cardaudio

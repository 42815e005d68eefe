/*
 * Answers the property requests that get or set a voice pin's values. A handler first resolves the
 * request to its pin, answers a basic-support query, then checks the buffer lengths before it
 * touches any data. Volumes, ratio and quality pass through the setters of the pin's levels, which
 * check them and mark the change for the render thread. Priority and the stopped flag sit on the
 * pin itself, and the voice-manager mode on the filter.
 */
#include "driver/control/voice_pin_properties.h"

#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/filter_context.h"
#include "driver/control/voice_pin.h"

namespace {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kBasic = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG kValueBytes = sizeof(LONG);
constexpr LONG kBothChannels = -1;
// A voice-manager property: the node header, then the 64-bit listener id.
constexpr ULONG kVoiceManagerProperty = sizeof(KSP_NODE) + sizeof(LONGLONG);

// A missing target and a target of another type both give null, so callers need a single test.
CFilterContext* FilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// The voice pin the request was sent to, or null when it names another pin or none.
CVoicePin* VoicePinOf(const PropertyRequest* request)
{
    // Entry 0 of the filter's index map holds the pin id that counts as the voice pin; the cast
    // then confirms the object's type.
    const CFilterContext* filter = FilterOf(request);
    if (!filter || !filter->PinIndexMap() || !request->Pin || request->Pin->PinId() != filter->PinIndexMap()[0])
        return nullptr;
    return dynamic_cast<CVoicePin*>(request->Pin);
}


// Must hold before ReadUnsigned or WriteUnsigned, which copy four bytes without checking. A longer
// buffer is accepted and only its first four bytes are used.
bool HasValue(const PropertyRequest* request) { return request->Value && request->ValueLength >= kValueBytes; }

ULONG ReadUnsigned(const PropertyRequest* request)
{
    ULONG value = 0;
    // Copied bytewise, so the request's buffer needs no particular alignment.
    std::memcpy(&value, request->Value, sizeof(value));
    return value;
}

void WriteUnsigned(PropertyRequest* request, ULONG value)
{
    std::memcpy(request->Value, &value, sizeof(value));
    // Tells the requester how many bytes were written, also when its buffer was larger.
    request->ValueLength = sizeof(value);
}

// Get or set of one channel of a volume pair; `setBoth` lets a set name channel -1 for both channels.
NTSTATUS HandleVolume(PropertyRequest* request, LONG (VoicePinLevels::*pair)[2],
                      bool (VoicePinLevels::*store)(ULONG, LONG), bool setBoth)
{
    CVoicePin* pin = VoicePinOf(request);
    if (!pin) return STATUS_UNSUCCESSFUL;
    // Answered before the length checks, because a support query need not carry a channel or a
    // value.
    if (request->Flags & kBasic) return DescribeAccess(request);
    if (request->PropertyLength < sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) || !HasValue(request))
        return STATUS_UNSUCCESSFUL;
    KSNODEPROPERTY_AUDIO_CHANNEL property;
    std::memcpy(&property, request->Property, sizeof(property));
    VoicePinLevels& levels = pin->VoiceParams.Levels;
    // A negative channel turns into a large unsigned one, so the single test against 1 refuses it
    // for a get, and StoreVolume does the same for a set.
    const ULONG channel = static_cast<ULONG>(property.Channel);
    if (request->Flags & kGet) {
        if (channel > 1) return STATUS_UNSUCCESSFUL;
        WriteUnsigned(request, static_cast<ULONG>(ReadParam((levels.*pair)[channel])));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    const LONG level = static_cast<LONG>(ReadUnsigned(request));
    // The results can be ignored, since channels 0 and 1 are accepted at any level. These are two
    // separate stores, so a period may take the left level before the right one.
    if (setBoth && property.Channel == kBothChannels) {
        (levels.*store)(0, level);
        (levels.*store)(1, level);
        return STATUS_SUCCESS;
    }
    return (levels.*store)(channel, level) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The client's rate as the voice takes it (the pin's format changes under its lock).
ULONG StreamRate(CVoicePin& pin)
{
    // Held only for the read; the rate is a copy that the caller uses after the lock is released.
    CMutexLock hold(pin.Lock());
    return pin.Node.OutputFormat.SampleRate;
}

} // namespace

CVoicePin* ThreeDVoicePinOf(const PropertyRequest* request)
{
    // Adds the 3D condition to the pin lookup: a voice pin created without 3D control gives null,
    // and its voice-manager requests fail.
    CVoicePin* pin = VoicePinOf(request);
    return pin && (pin->DsoundControl() & KSDSOUND_BUFFER_CTRL_3D) ? pin : nullptr;
}

NTSTATUS VoiceVolumeHandler(PropertyRequest* request)
{
    return HandleVolume(request, &VoicePinLevels::Volume, &VoicePinLevels::SetVolume, true);
}

NTSTATUS NodeVolumeHandler(PropertyRequest* request)
{
    return HandleVolume(request, &VoicePinLevels::NodeVolume, &VoicePinLevels::SetNodeVolume, false);
}

// The rate is kept as a ratio to the stream's own rate: setting 22050 on a 44100 Hz stream stores
// 0.5, and a get multiplies back to 22050. SetDataFormat leaves the ratio alone, so after a change
// to 48000 Hz the same ratio reads as 24000.
NTSTATUS SamplingRateHandler(PropertyRequest* request)
{
    CVoicePin* pin = VoicePinOf(request);
    if (!pin) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kBasic) return DescribeAccess(request);
    if (!HasValue(request)) return STATUS_UNSUCCESSFUL;
    VoicePinLevels& levels = pin->VoiceParams.Levels;
    const float rate = static_cast<float>(StreamRate(*pin));
    if (request->Flags & kGet) {
        const float played = rate * ReadParam(levels.FrequencyRatio);
        // Truncated; a rate past the 32-bit range reads as the largest one rather than an undefined cast.
        WriteUnsigned(request, played < 4294967296.0f ? static_cast<ULONG>(played) : 0xFFFFFFFF);
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    // A stream rate of 0 would make this infinite or NaN, and SetFrequencyRatio refuses both.
    const float ratio = static_cast<float>(ReadUnsigned(request)) / rate;
    return levels.SetFrequencyRatio(ratio) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS QualityHandler(PropertyRequest* request)
{
    CVoicePin* pin = VoicePinOf(request);
    if (!pin) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kBasic) return DescribeAccess(request);
    if (!HasValue(request)) return STATUS_UNSUCCESSFUL;
    VoicePinLevels& levels = pin->VoiceParams.Levels;
    if (request->Flags & kGet) {
        // Returns the stored request, which the render thread may not have taken yet.
        WriteUnsigned(request, ReadParam(levels.Quality));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    // A quality the converter does not have is refused, not reported as taken.
    return levels.SetQuality(ReadUnsigned(request)) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS VoiceManagerModeHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    // Success also proves that filter is not null, since the pin lookup goes through the same
    // FilterOf; the code below uses it without another test.
    if (!ThreeDVoicePinOf(request)) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kBasic) return DescribeAccess(request);

    // The listener follows the node header: it must be one the filter knows.
    if (request->PropertyLength < kVoiceManagerProperty) return STATUS_UNSUCCESSFUL;
    LONGLONG listenerId = 0;
    std::memcpy(&listenerId, static_cast<const BYTE*>(request->Property) + sizeof(KSP_NODE), sizeof(listenerId));
    CListenerContext* listener = filter->ListenerContexts().Find(listenerId);
    if (!listener) return STATUS_UNSUCCESSFUL;
    // Only the listener's existence matters, so the reference from the lookup is given back at
    // once. The mode itself is one value for the filter, whichever listener was named.
    listener->Release();

    // One byte, or a whole 32-bit value: two or three bytes are neither.
    const bool oneByte = request->ValueLength == 1;
    if (!request->Value || (!oneByte && request->ValueLength < kValueBytes)) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kGet) {
        const ULONG mode = filter->VoiceManagerMode();
        if (oneByte) {
            *static_cast<BYTE*>(request->Value) = static_cast<BYTE>(mode);
            request->ValueLength = 1;
        } else {
            WriteUnsigned(request, mode);
        }
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    // A one-byte request is read as one byte, so nothing past its buffer is touched.
    const ULONG mode = oneByte ? *static_cast<const BYTE*>(request->Value) : ReadUnsigned(request);
    // Tested at full width: a 32-bit 256 is refused, not cut down to 0.
    if (mode > 3) return STATUS_UNSUCCESSFUL;
    filter->SetVoiceManagerMode(mode);
    return STATUS_SUCCESS;
}

NTSTATUS VoiceManagerHandler(PropertyRequest* request)
{
    CVoicePin* pin = ThreeDVoicePinOf(request);
    if (!pin) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kBasic) return DescribeAccess(request);
    if (request->PropertyLength < kVoiceManagerProperty || !HasValue(request)) return STATUS_UNSUCCESSFUL;
    // Id 1 can be read and written, id 2 only read. A set of id 2, or another id, falls through to
    // the failure at the end.
    const ULONG id = request->Item->Id;
    if (id == 1 && (request->Flags & kGet)) {
        WriteUnsigned(request, ReadParam(pin->Priority));
        return STATUS_SUCCESS;
    }
    if (id == 1 && (request->Flags & kSet)) {
        // Stored without a range check or a change bit; readers fetch the current value with
        // ReadParam.
        WriteParam(pin->Priority, ReadUnsigned(request));
        return STATUS_SUCCESS;
    }
    if (id == 2 && (request->Flags & kGet)) {
        // OnStateChange maintains this value: 0 while the pin runs, 1 in the other states.
        WriteUnsigned(request, ReadParam(pin->Stopped));
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

// Sets just these six entries and leaves the rest of the record as the caller had it.
void FillVoicePinHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.VoiceVolume = VoiceVolumeHandler;
    handlers.NodeVolume = NodeVolumeHandler;
    handlers.SamplingRate = SamplingRateHandler;
    handlers.Quality = QualityHandler;
    handlers.VoiceManagerMode = VoiceManagerModeHandler;
    handlers.VoiceManager = VoiceManagerHandler;
}

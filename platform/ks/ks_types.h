/*
 * Fixes the binary layout of the records that pass between clients and streaming drivers. A
 * KSIDENTIFIER heads the property, method and event requests, and further fields follow it in the
 * larger request records. KSPIN_CONNECT and a KSDATAFORMAT travel together inside a pin's create
 * name, while KSSTREAM_HEADER describes the buffers of the stream requests. The static_asserts
 * stop the build when a size or offset moves, since both sides read these records as raw bytes.
 */
#pragma once
// Kernel Streaming records, codes and flags with their published values and x64 layouts.
#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"
#include "platform/ks/wave_format.h"

// Device-control codes: device type FILE_DEVICE_KS (0x2F), function in bits 2..13, METHOD_NEITHER.
constexpr ULONG KS_DEVICE_TYPE = 0x0000002F;
constexpr ULONG IOCTL_KS_PROPERTY = 0x002F0003;
constexpr ULONG IOCTL_KS_ENABLE_EVENT = 0x002F0007;
constexpr ULONG IOCTL_KS_DISABLE_EVENT = 0x002F000B;
constexpr ULONG IOCTL_KS_METHOD = 0x002F000F;
// Bits 14 and 15 hold the required access: 0x8000 here asks for write access and the 0x4000 of the
// read code for read access. The rest is built as in the other codes: 0x13 is function 4 shifted
// left by two, plus 3 for METHOD_NEITHER.
constexpr ULONG IOCTL_KS_WRITE_STREAM = 0x002F8013;
constexpr ULONG IOCTL_KS_READ_STREAM = 0x002F4017;
constexpr ULONG IOCTL_KS_RESET_STATE = 0x002F001B;
constexpr ULONG IOCTL_KS_HANDSHAKE = 0x002F001F;

// The mask drops the access bits and the device type: 0x002F8013 shifted right by two is 0xBE004,
// which leaves function 4.
constexpr ULONG KsIoctlFunction(ULONG code) { return (code >> 2) & 0xFFF; }
constexpr ULONG KsIoctlDeviceType(ULONG code) { return code >> 16; }

// Set, id and flags of a property, method or event request.
struct alignas(8) KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;
static_assert(sizeof(KSIDENTIFIER) == 24);

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

// The low bits overlap with the property flags: 1 is GET in a property request but ENABLE in an
// event request. Flags therefore mean something only together with the control code they came
// with.
constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
constexpr ULONG KSEVENT_TYPE_ONESHOT = 0x00000002;
constexpr ULONG KSEVENT_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSEVENT_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSEVENT_TYPE_TOPOLOGY = 0x10000000;

struct KSP_PIN {
    KSPROPERTY Property;
    // Follows the 24-byte identifier directly; with Reserved the record stays a multiple of the 8
    // bytes that KSIDENTIFIER is aligned to.
    ULONG PinId;
    ULONG Reserved;
};
static_assert(sizeof(KSP_PIN) == 32);

struct KSP_NODE {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
static_assert(sizeof(KSP_NODE) == 32);

// A node property that names one channel (-1: all of them).
struct KSNODEPROPERTY_AUDIO_CHANNEL {
    KSP_NODE NodeProperty;
    LONG Channel;
    ULONG Reserved;
};
static_assert(sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) == 40);

// Answer to a basic-support request.
struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    ULONG DescriptionSize;
    // Starts at offset 8, where the two ULONGs before it already satisfy the 8-byte alignment, so
    // the record has no hidden padding.
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40);

// The member lists that may follow a description.
constexpr ULONG KSPROPERTY_MEMBER_RANGES = 1;
constexpr ULONG KSPROPERTY_MEMBER_VALUES = 3;

struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags;
    ULONG MembersSize;
    ULONG MembersCount;
    ULONG Flags;
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

struct KSPROPERTY_STEPPING_LONG {
    ULONG SteppingDelta;
    ULONG Reserved;
    LONG SignedMinimum;
    LONG SignedMaximum;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

// Speaker masks and stereo geometries of the audio property set.
constexpr ULONG KSAUDIO_SPEAKER_STEREO = 0x3;
// Each set bit is one speaker, so the bit count is the channel count: 0x3F has six. The surround
// variants keep that count with other positions, as 0x60F also has six bits and 0x63F has eight,
// like 0xFF.
constexpr ULONG KSAUDIO_SPEAKER_5POINT1 = 0x3F;
constexpr ULONG KSAUDIO_SPEAKER_7POINT1 = 0xFF;
constexpr ULONG KSAUDIO_SPEAKER_5POINT1_SURROUND = 0x60F;
constexpr ULONG KSAUDIO_SPEAKER_7POINT1_SURROUND = 0x63F;
// Lies outside the MIN to MAX range of 5 to 180, so a range check has to let it through
// separately.
constexpr LONG KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE = -1;
constexpr LONG KSAUDIO_STEREO_SPEAKER_GEOMETRY_MIN = 5;
constexpr LONG KSAUDIO_STEREO_SPEAKER_GEOMETRY_WIDE = 20;
constexpr LONG KSAUDIO_STEREO_SPEAKER_GEOMETRY_MAX = 180;

struct KSMULTIPLE_ITEM {
    ULONG Size;  // bytes, this header included
    ULONG Count;
};
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
};

// Takes the place of a node number in a KSTOPOLOGY_CONNECTION when that end is a pin of the filter
// itself, so it must be tested for before the value is used as an index.
constexpr ULONG KSFILTER_NODE = 0xFFFFFFFF;

struct KSTOPOLOGY_CONNECTION {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};
static_assert(sizeof(KSTOPOLOGY_CONNECTION) == 16);

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};
static_assert(sizeof(KSCOMPONENTID) == 72);

// Data formats and ranges share one header; FormatSize counts the whole record.
struct alignas(8) KSDATAFORMAT {
    // In a bare header this is 64; a longer format adds the bytes behind the header, and code that
    // copies a format relies on this count.
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
static_assert(sizeof(KSDATAFORMAT) == 64);

struct KSDATARANGE_AUDIO {
    // The header's 8-byte alignment carries over to the whole record: 64 plus five ULONGs is 84
    // bytes, padded to 88.
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);

// A KSDATAFORMAT followed directly by a WAVEFORMATEX: FormatSize is 82 + cbSize.
struct KSDATAFORMAT_WAVEFORMATEX {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEX WaveFormatEx;
};
static_assert(offsetof(KSDATAFORMAT_WAVEFORMATEX, WaveFormatEx) == 64);
// Use this and not sizeof(KSDATAFORMAT_WAVEFORMATEX) for FormatSize: the struct's 8-byte alignment
// pads its 82 bytes to 88, and the extra six are not part of the format.
constexpr ULONG KSDATAFORMAT_WAVEFORMATEX_SIZE = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82

#pragma pack(push, 1)
// Packed so that the record is 4 + 4 + 18 = 26 bytes. With default alignment the ULONGs would
// round it up to 28, and the total below would be 92 instead of 90.
struct KSDSOUND_BUFFERDESC {
    ULONG Flags;
    ULONG Control;
    WAVEFORMATEX WaveFormatEx;
};
#pragma pack(pop)
constexpr ULONG KSDSOUND_BUFFER_CTRL_3D = 0x00000001;
constexpr ULONG KSDATAFORMAT_DSOUND_SIZE = sizeof(KSDATAFORMAT) + sizeof(KSDSOUND_BUFFERDESC);  // 90
static_assert(KSDATAFORMAT_DSOUND_SIZE == 90);

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};
constexpr ULONG KSPRIORITY_NORMAL = 0x40000000;

// Create parameters of a pin; the data format follows the record in the create name.
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    // A handle is 8 bytes on x64, so four bytes of padding follow PinId and this field lies at
    // offset 56. Records should be zeroed first, since that padding is copied into the create name
    // too.
    HANDLE PinToHandle;
    KSPRIORITY Priority;
};
static_assert(sizeof(KSPIN_CONNECT) == 72);
static_assert(offsetof(KSPIN_CONNECT, PinId) == 48);

enum KSPIN_DATAFLOW : ULONG { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
// BOTH is SINK and SOURCE combined as bits (1 | 2), whereas BRIDGE is a value of its own. The
// fixed ULONG base keeps these enums four bytes wide in any record.
enum KSPIN_COMMUNICATION : ULONG {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};
enum KSSTATE : ULONG { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
enum KSRESET : ULONG { KSRESET_BEGIN = 0, KSRESET_END = 1 };

enum : ULONG { KSINTERFACE_STANDARD_STREAMING = 0, KSINTERFACE_STANDARD_LOOPED_STREAMING = 1 };
enum : ULONG { KSMEDIUM_TYPE_ANYINSTANCE = 0 };

struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};
static_assert(sizeof(KSTIME) == 16);

struct KSSTREAM_HEADER {
    // Distance in bytes to the next header when several share one buffer. An extended header
    // counts its extra bytes here, so a reader must step by this value and not by sizeof.
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent;
    ULONG DataUsed;
    // Lies at offset 40, already aligned for a pointer, so the 56 bytes contain no padding.
    PVOID Data;
    ULONG OptionsFlags;
    ULONG Reserved;
};
static_assert(sizeof(KSSTREAM_HEADER) == 56);
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA = 0x80000000;

struct KSAUDIO_POSITION {
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
};
static_assert(sizeof(KSAUDIO_POSITION) == 16);

struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
};
struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
};
struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
};
// Two GUIDs, six ULONGs and the two ranges of 12 and 20 bytes add up to 88 bytes, with nothing
// that needs more than 4-byte alignment.
struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    ULONG FileAlignment;
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    // First element of an array whose length is CountItems. The items start at offset 24, so a
    // record with two of them takes 24 + 2 * 88 = 200 bytes, more than sizeof reports.
    KS_FRAMING_ITEM FramingItem[1];
};
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112);

// Event notification: how the driver signals an enabled event.
constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;
constexpr ULONG KSEVENTF_SEMAPHORE_HANDLE = 0x00000002;
constexpr ULONG KSEVENTF_EVENT_OBJECT = 0x00000004;
constexpr ULONG KSEVENTF_SEMAPHORE_OBJECT = 0x00000008;

struct KSEVENTDATA {
    // One of the KSEVENTF values above, and it decides which union member is valid. Four bytes of
    // padding follow it, because the union holds pointers and must start at offset 8.
    ULONG NotificationType;
    union {
        struct {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        struct {
            HANDLE Semaphore;
            ULONG Reserved;
            LONG Adjustment;
        } SemaphoreHandle;
        // This member and EventHandle are the largest at 24 bytes, which sets the record's size to
        // 8 + 24 = 32.
        struct {
            PVOID Event;
            LONG Increment;
            ULONG_PTR Reserved;
        } EventObject;
        struct {
            PVOID Semaphore;
            LONG Increment;
            LONG Adjustment;
        } SemaphoreObject;
    };
};
static_assert(sizeof(KSEVENTDATA) == 32);

struct LOOPEDSTREAMING_POSITION_EVENT_DATA {
    KSEVENTDATA KsEventData;
    ULONGLONG Position;
};
static_assert(sizeof(LOOPEDSTREAMING_POSITION_EVENT_DATA) == 40);

// DRM content id of a client stream.
struct DRMRIGHTS {
    // BOOL is a 4-byte integer here, not a C++ bool; that is what makes the record 12 bytes.
    BOOL CopyProtect;
    ULONG Reserved;
    BOOL DigitalOutputDisable;
};
static_assert(sizeof(DRMRIGHTS) == 12);

struct KSDRMAUDIOSTREAM_CONTENTID {
    ULONG ContentId;
    DRMRIGHTS DrmRights;
};
static_assert(sizeof(KSDRMAUDIOSTREAM_CONTENTID) == 16);

// The content-id set request carries the seven DRM service routines of the kernel's DRM module,
// in the published order; the driver only stores and forwards them.
struct KSP_DRMAUDIOSTREAM_CONTENTID {
    KSPROPERTY Property;
    // Context and the seven routine pointers fill 8 * 8 = 64 bytes after the 24-byte identifier,
    // so their order is part of the layout.
    PVOID Context;
    PVOID DrmAddContentHandlers;
    PVOID DrmCreateContentMixed;
    PVOID DrmDestroyContent;
    PVOID DrmForwardContentToDeviceObject;
    PVOID DrmForwardContentToFileObject;
    PVOID DrmForwardContentToInterface;
    PVOID DrmGetContentRights;
};
static_assert(sizeof(KSP_DRMAUDIOSTREAM_CONTENTID) == 88);

#pragma once
// The maker's control sets of the filter: one way of answering basic support, get and set for every
// stored control value, the change events clients enable on them, and the sets' own rules (decoder
// options, speakers, equaliser, bass, Glintizer, stereo duplication and upmix); and the equaliser
// topology's nodes, which reach the same equaliser.
#include "driver/core/ks/driver_automation_tables.h"

class CFilterContext;

// The filter's change-event lists, in their order.
namespace control_events {

constexpr ULONG kDolbyDecode = 0;        // ids 0-5
constexpr ULONG kDtsDecode = 6;          // ids 0-3
constexpr ULONG kEqualiserEnable = 10;
constexpr ULONG kEqualiserPreamp = 11;
constexpr ULONG kEqualiserAllBands = 12;
constexpr ULONG kEqualiserBand0 = 13;    // bands 0-9
constexpr ULONG kBassBoost = 23;         // ids 0-2
constexpr ULONG kBassManagement = 26;    // ids 0-2
constexpr ULONG kGlintizer = 29;         // ids 0-1
constexpr ULONG kStereoDuplication = 31; // ids 0-1
constexpr ULONG kUpmixEnableAnyMode = 33;
constexpr ULONG kUpmixEnableMode0 = 34;  // modes 0-2
constexpr ULONG kUpmixFocusAnyMode = 37;
constexpr ULONG kUpmixFocusMode0 = 38;   // modes 0-2
constexpr ULONG kGlobalReverb = 41;      // enable, level
constexpr ULONG kGlobalReverbRecord = 43; // the listener ids 1-25 on the filter
constexpr ULONG kSpeakers = 68;          // ids 0-2
constexpr ULONG kCount = 71;
constexpr ULONG kNone = 0xFFFFFFFF;

} // namespace control_events

// Output modes of the stereo upmix.
enum StereoOutputMode : ULONG { StereoOutputHeadphone = 0, StereoOutputStereo = 1, StereoOutputMultichannel = 2 };

// The mode the stored speaker layout selects: stereo speakers (or headphones with geometry -1) for the
// stereo mask, else multichannel.
StereoOutputMode CurrentStereoOutputMode(ULONG speakerMask, LONG geometry);

// A level in millibels as the nodes' linear gain: powf(10, L * 0.0005), silence at -10000 and below.
float ControlLevelGain(LONG level);

// The plain basic-support answer: the item's access flags (4 to 39 bytes) or the 40-byte description
// without member lists; under 4 bytes STATUS_UNSUCCESSFUL.
NTSTATUS DescribeAccess(PropertyRequest* request);

// Puts the control sets' property and event handlers into the record.
void FillControlSetHandlers(ControlSurfaceHandlers& handlers);

// Property handlers.
NTSTATUS DolbyDecodeHandler(PropertyRequest* request);
NTSTATUS DtsDecodeHandler(PropertyRequest* request);
NTSTATUS EqualiserHandler(PropertyRequest* request);
NTSTATUS BassBoostHandler(PropertyRequest* request);
NTSTATUS BassManagementHandler(PropertyRequest* request);
NTSTATUS GlintizerHandler(PropertyRequest* request);
NTSTATUS StereoModeCapsHandler(PropertyRequest* request);
NTSTATUS StereoDuplicationHandler(PropertyRequest* request);
NTSTATUS StereoUpmixHandler(PropertyRequest* request);
NTSTATUS GlobalReverbHandler(PropertyRequest* request);
NTSTATUS SpeakersHandler(PropertyRequest* request);

// The equaliser topology's ten volume nodes (band 9 - i on node i, in KS volume levels) and its AGC node
// (the equaliser on or off).
NTSTATUS VolumeAgcNodeHandler(PropertyRequest* request);

// Event handlers: enable (verbs with bit 1), disable (verbs 0: a disable, a close or a fired one-shot) and
// basic support.
NTSTATUS DolbyDecodeEventHandler(PropertyRequest* request);
NTSTATUS DtsDecodeEventHandler(PropertyRequest* request);
NTSTATUS EqualiserEventHandler(PropertyRequest* request);
NTSTATUS BassBoostEventHandler(PropertyRequest* request);
NTSTATUS BassManagementEventHandler(PropertyRequest* request);
NTSTATUS GlintizerEventHandler(PropertyRequest* request);
NTSTATUS StereoDuplicationEventHandler(PropertyRequest* request);
NTSTATUS StereoUpmixEventHandler(PropertyRequest* request);
NTSTATUS GlobalReverbEventHandler(PropertyRequest* request);
NTSTATUS SpeakersEventHandler(PropertyRequest* request);

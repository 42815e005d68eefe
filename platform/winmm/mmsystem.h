/*
 * Declares the constants, records and functions for finding mixer lines, reading their controls
 * and getting or setting control values, plus the capability queries for wave devices. A caller
 * opens a mixer for a handle, asks for a line record, passes that line's id on to fetch its
 * controls, then passes a control's id on to read or write its values. The flags argument of the
 * mixer queries joins two groups: the top four bits say what the mixer argument is, the low four
 * which query is meant. Records with a cbStruct field carry their own size, so it is set before
 * the call.
 */
#pragma once
// The multimedia API's mixer and wave-device calls, over the card the audio service knows. Records and
// values as published; records that hold a pointer-sized field take the native size.
#include "platform/win32/user32/window_constants.h"  // MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE
#include "platform/win32/win32_types.h"
#include "platform/winmm/mm_result.h"

using MMVERSION = UINT;
// Left incomplete here, so the handle is a pointer type of its own: passing an HWAVEOUT where an
// HMIXER is wanted does not compile without a cast. HMIXEROBJ is the same type as HMIXER.
struct HMIXER__;
using HMIXER = HMIXER__*;
using HMIXEROBJ = HMIXER;
using LPHMIXER = HMIXER*;

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// All ones in 32 bits. Widened to a 64-bit UINT_PTR it becomes 0x00000000FFFFFFFF, not -1, so
// compare it at the width it was passed in.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr UINT DRVM_MAPPER_PREFERRED_GET = 0x2015;
// Picks the callback kind out of the open flags: CALLBACK_WINDOW masked with it stays 0x00010000,
// and flags with none of these bits give CALLBACK_NULL.
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;


// MIXER_OBJECTF_MIXER is zero, so flags without the top bit mean a device number and
// MIXER_OBJECTF_HMIXER has the same value as MIXER_OBJECTF_HANDLE.
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_OBJECTF_TYPEMASK = 0xF0000000;

// The query kinds are numbers, not bits: COMPONENTTYPE (3) has the bits of both SOURCE (1) and
// LINEID (2). Mask with QUERYMASK and compare for equality; testing single bits would take one
// query for another.
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 0x1;
constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0xF;

constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
// Combined with the state bits: an active source line reads 0x80000001, a destination line leaves
// this bit clear.
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;
constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;

constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x2;
// The top four bits of a control type give its class: 0x50030001 (volume) masks to 0x50000000, a
// fader, while 0x20010002 (mute) masks to 0x20000000 and is not one.
constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = 0x50030003;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;

// Name lengths count WCHARs with the terminating zero, so 32 leaves room for 31 characters.
constexpr int MAXPNAMELEN = 32;
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;

struct MIXERCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};
// 2 + 2 + 4 + 64 + 4 + 4 bytes. No field depends on the pointer size, so the size holds for 32-bit
// and 64-bit builds alike.
static_assert(sizeof(MIXERCAPSW) == 80);
using LPMIXERCAPSW = MIXERCAPSW*;

struct MIXERLINEW {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    // Pointer-sized, so the record's layout differs between builds: after five DWORDs (20 bytes) a
    // 64-bit build pads to offset 24. That is why no fixed size is asserted for it.
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
    WCHAR szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        MMVERSION vDriverVersion;
        WCHAR szPname[MAXPNAMELEN];
    } Target;
};
using LPMIXERLINEW = MIXERLINEW*;

struct MIXERCONTROLW {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
    WCHAR szName[MIXER_LONG_NAME_CHARS];
    // The signed and unsigned limits are the same storage; the control's type decides which pair
    // to read. The reserved array keeps the union at 24 bytes whichever pair is used.
    union {
        struct {
            LONG lMinimum;
            LONG lMaximum;
        };
        struct {
            DWORD dwMinimum;
            DWORD dwMaximum;
        };
        DWORD dwReserved[6];
    } Bounds;
    union {
        DWORD cSteps;
        DWORD cbCustomData;
        DWORD dwReserved[6];
    } Metrics;
};
// 20 bytes of DWORDs, 32 and 128 of names, and two unions of 24.
static_assert(sizeof(MIXERCONTROLW) == 228);
using LPMIXERCONTROLW = MIXERCONTROLW*;

struct MIXERLINECONTROLSW {
    DWORD cbStruct;
    DWORD dwLineID;
    // One field under two names. The query flag decides the reading: a control id for ONEBYID, a
    // control type for ONEBYTYPE.
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    // Size of one MIXERCONTROLW, not of the array; pamxctrl points to the caller's array of
    // cControls such records.
    DWORD cbmxctrl;
    LPMIXERCONTROLW pamxctrl;
};
using LPMIXERLINECONTROLSW = MIXERLINECONTROLSW*;

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    union {
        HWND hwndOwner;
        DWORD cMultipleItems;
    };
    // Size of one element of paDetails, not of the whole array. A two-channel volume has cbDetails
    // 4 and 8 bytes of values; a selector of four items on one channel has four elements.
    DWORD cbDetails;
    LPVOID paDetails;
};
using LPMIXERCONTROLDETAILS = MIXERCONTROLDETAILS*;

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
    LONG fValue;
};
struct MIXERCONTROLDETAILS_LISTTEXTW {
    DWORD dwParam1;
    DWORD dwParam2;
    WCHAR szName[MIXER_LONG_NAME_CHARS];
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsW(UINT_PTR mixerId, LPMIXERCAPSW caps, UINT size);
// Only CALLBACK_WINDOW (and CALLBACK_NULL) callbacks: line and control changes post MM_MIXM_LINE_CHANGE and
// MM_MIXM_CONTROL_CHANGE (wParam the handle, lParam the line or control id) to the window.
MMRESULT mixerOpen(LPHMIXER mixer, UINT mixerId, DWORD_PTR callback, DWORD_PTR instance, DWORD open);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetID(HMIXEROBJ mixer, UINT* mixerId, DWORD flags);
MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags);
MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags);
MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);

// Wave devices.
constexpr DWORD WAVE_FORMAT_48S16 = 0x00008000;
// Each format is one bit, so dwFormats can hold several: both formats here together are 0x8800.
constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;
constexpr DWORD WAVECAPS_VOLUME = 0x0004;
constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;

struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    // Fills the two bytes after wChannels, so dwSupport falls on a four-byte boundary. The input
    // record ends here instead, making it 80 bytes against 84 for output.
    WORD wReserved1;
    DWORD dwSupport;
};
using LPWAVEOUTCAPSW = WAVEOUTCAPSW*;

struct WAVEINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
using LPWAVEINCAPSW = WAVEINCAPSW*;

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size);
UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size);
// With WAVE_MAPPER and DRVM_MAPPER_PREFERRED_GET: the preferred device's id into *(DWORD*)param1 and
// its flags into *(DWORD*)param2.
MMRESULT waveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR param1, DWORD_PTR param2);
MMRESULT waveInMessage(HWAVEIN device, UINT message, DWORD_PTR param1, DWORD_PTR param2);

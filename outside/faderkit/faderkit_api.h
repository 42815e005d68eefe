#pragma once
// Faderkit, the mixer-line library over winmm: a session context, a cursor over one destination's lines
// and one line's controls, and get and set operations by control id. Every entry but "Initialize" takes
// the context first; 0 is success, 17 the end of an enumeration.
//
// Volumes come in two scales. The console's: a control record's value, and SetVolumeByCtrlID(id, value,
// FADER_KEEP_BALANCE), run from 0 to the record's reference (the loudest channel; the others keep their
// balance). The Studio's: GetVolumeByCtrlID and SetVolumeByCtrlID(id, left, right), 0..65535 per channel,
// the mixer's own values (twice the reference, the top of the Studio's range, reads as 65535).
#include <cstddef>

#include "platform/win32/win32_types.h"

constexpr UINT FADER_OK = 0;
constexpr UINT FADER_ERROR = 1;
constexpr UINT FADER_BAD_CONTEXT = 2;
constexpr UINT FADER_NO_DEVICE = 3;
constexpr UINT FADER_BAD_ID = 4;
constexpr UINT FADER_BAD_VALUE = 5;
constexpr UINT FADER_END = 17;

// Line kinds: which line a source is. 0 the speaker destination, 1 to 3 the master lines the Studio
// panes show, the others the rest.
constexpr DWORD FADER_KIND_SPEAKERS = 0;
constexpr DWORD FADER_KIND_WAVE = 1;
constexpr DWORD FADER_KIND_CD = 2;
constexpr DWORD FADER_KIND_MIDI = 3;
constexpr DWORD FADER_KIND_LINE = 4;
constexpr DWORD FADER_KIND_MICROPHONE = 5;
constexpr DWORD FADER_KIND_DIGITAL = 6;
constexpr DWORD FADER_KIND_RECORDING = 7;
constexpr DWORD FADER_KIND_OTHER = 8;

// Line types: what kind of input a source is (a mixer screen filters some of them).
constexpr DWORD FADER_LINE_DIGITAL = 6;
constexpr DWORD FADER_LINE_LINE = 2;
constexpr DWORD FADER_LINE_MICROPHONE = 4;
constexpr DWORD FADER_LINE_CD = 5;
constexpr DWORD FADER_LINE_SOFTWARE = 11;  // wave and synthesizer playback
constexpr DWORD FADER_LINE_SPEAKERS = 0;
constexpr DWORD FADER_LINE_RECORDING = 7;

// Line flags.
constexpr DWORD FADER_LINE_ACTIVE = 0x2;

// Control types.
constexpr DWORD FADER_CTRL_VOLUME = 0;
constexpr DWORD FADER_CTRL_BASS = 1;
constexpr DWORD FADER_CTRL_TREBLE = 2;
constexpr DWORD FADER_CTRL_MUTE = 5;
constexpr DWORD FADER_CTRL_SELECTOR = 6;  // the recording input selector
constexpr DWORD FADER_CTRL_SWITCH = 7;

// Control flags: the control answers the on/off entries.
constexpr DWORD FADER_CTRL_ONOFF = 0x40;

// A volume record's reference: the console's top and the Studio's uniform value.
constexpr DWORD FADER_REFERENCE = 32768;
// The third value of a volume record, handed back with SetVolumeByCtrlID: the console's scale.
constexpr DWORD FADER_KEEP_BALANCE = 0xFFFFFFFFu;
// The mixer's own top value of a channel.
constexpr DWORD FADER_CHANNEL_MAXIMUM = 65535;
// Characters of a device name (GetMixerDeviceName's buffer), terminator included.
constexpr UINT FADER_DEVICE_NAME_CHARS = 32;

struct MixerSourceInfo {  // 180 bytes
    WCHAR name[64];        // @0, the line's name
    WCHAR secondName[16];  // @128, its short name (at most 15 characters)
    DWORD lineId;          // @160
    DWORD channels;        // @164
    DWORD kind;            // @168
    DWORD flags;           // @172
    DWORD lineType;        // @176
};
static_assert(sizeof(MixerSourceInfo) == 180);
static_assert(offsetof(MixerSourceInfo, secondName) == 128 && offsetof(MixerSourceInfo, lineId) == 160 &&
              offsetof(MixerSourceInfo, kind) == 168 && offsetof(MixerSourceInfo, lineType) == 176);

struct MixerCtrlInfo {  // 184 bytes
    WCHAR name[80];
    DWORD controlId;    // @160
    DWORD controlType;  // @164
    DWORD reference;    // @168: FADER_REFERENCE for a volume
    DWORD value;        // @172: a volume in the console's scale, a switch 0/1, the selector's chosen input
    DWORD third;        // @176: FADER_KEEP_BALANCE, handed back with volume changes
    DWORD flags;        // @180
};
static_assert(sizeof(MixerCtrlInfo) == 184);
static_assert(offsetof(MixerCtrlInfo, controlId) == 160 && offsetof(MixerCtrlInfo, reference) == 168 &&
              offsetof(MixerCtrlInfo, third) == 176 && offsetof(MixerCtrlInfo, flags) == 180);

using FaderInitializeProc = UINT (*)(UINT* context);
using FaderUnInitializeProc = UINT (*)(UINT context);
using FaderGetNumMixerDeviceProc = UINT (*)(UINT context, UINT* count);
using FaderGetMixerDeviceNameProc = UINT (*)(UINT context, UINT index, WCHAR* name);
using FaderSetDeviceProc = UINT (*)(UINT context, UINT index, HWND window);
using FaderGetFirstSourceInfoProc = UINT (*)(UINT context, UINT destination, MixerSourceInfo* info);
using FaderGetFirstSourceInfoExProc = UINT (*)(UINT context, UINT destination, MixerSourceInfo* info);
using FaderGetNextSourceInfoExProc = UINT (*)(UINT context, MixerSourceInfo* info);
using FaderGetFirstCtrlInfoProc = UINT (*)(UINT context, MixerCtrlInfo* info);
using FaderGetNextCtrlInfoProc = UINT (*)(UINT context, MixerCtrlInfo* info);
using FaderGetVolumeByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD* left, DWORD* right);
using FaderSetVolumeByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD left, DWORD right);
using FaderGetMuteByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD* mute);
using FaderSetMuteByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD mute);
using FaderGetOnOffByMxTypeProc = UINT (*)(UINT context, UINT destination, DWORD kind, DWORD* on);
using FaderGetOnOffByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD* on);
using FaderSetOnOffByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD on);
using FaderGetSelectByNameProc = UINT (*)(UINT context, const MixerSourceInfo* info, UINT* selected);
using FaderSetSelectByNameProc = UINT (*)(UINT context, const MixerSourceInfo* info, DWORD value);
using FaderMxCtrlCallbackProc = UINT (*)(UINT context, DWORD id, MixerCtrlInfo* info);
using FaderMxSourceCallbackProc = UINT (*)(UINT context, DWORD value, DWORD lineId, MixerSourceInfo* info);

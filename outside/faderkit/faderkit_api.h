#pragma once
// Faderkit, the mixer-line library over winmm: a session context, a cursor over one destination's lines
// and one line's controls, and set operations by control id. Every entry but "Initialize" takes the
// context first; 0 is success, 17 the end of an enumeration.
#include "platform/win32/win32_types.h"

constexpr UINT FADER_OK = 0;
constexpr UINT FADER_ERROR = 1;
constexpr UINT FADER_BAD_CONTEXT = 2;
constexpr UINT FADER_NO_DEVICE = 3;
constexpr UINT FADER_BAD_ID = 4;
constexpr UINT FADER_END = 17;

// Line types: what kind of line a source is (a mixer screen filters some of them).
constexpr DWORD FADER_LINE_DIGITAL = 6;
constexpr DWORD FADER_LINE_LINE = 2;
constexpr DWORD FADER_LINE_MICROPHONE = 4;
constexpr DWORD FADER_LINE_CD = 5;
constexpr DWORD FADER_LINE_SOFTWARE = 11;  // wave and synthesizer playback
constexpr DWORD FADER_LINE_SPEAKERS = 0;
constexpr DWORD FADER_LINE_RECORDING = 7;

// Control types.
constexpr DWORD FADER_CTRL_VOLUME = 0;
constexpr DWORD FADER_CTRL_BASS = 1;
constexpr DWORD FADER_CTRL_TREBLE = 2;
constexpr DWORD FADER_CTRL_MUX = 3;
constexpr DWORD FADER_CTRL_ONOFF = 4;
constexpr DWORD FADER_CTRL_MUTE = 5;

struct FaderSourceInfo {  // 180 bytes
    WCHAR name[80];       // @0, the line's name
    DWORD lineId;         // @160
    DWORD destination;
    DWORD source;         // index within the destination; 0xFFFFFFFF for the destination itself
    DWORD channels;
    DWORD lineType;       // @176
};
static_assert(sizeof(FaderSourceInfo) == 180);

struct FaderCtrlInfo {  // 184 bytes
    WCHAR name[80];
    DWORD controlId;    // @160
    DWORD controlType;  // @164
    DWORD lineId;
    DWORD value;        // 0..65535 for faders (the loudest channel), 0/1 for switches
    DWORD third;        // @176: the channel count, handed back with volume changes
    DWORD on;           // mute and on/off state
};
static_assert(sizeof(FaderCtrlInfo) == 184);

using FaderInitializeProc = UINT (*)(UINT* context);
using FaderUnInitializeProc = UINT (*)(UINT context);
using FaderGetNumMixerDeviceProc = UINT (*)(UINT context, UINT* count);
using FaderSetDeviceProc = UINT (*)(UINT context, UINT index, HWND window);
using FaderGetFirstSourceInfoExProc = UINT (*)(UINT context, UINT destination, FaderSourceInfo* info);
using FaderGetNextSourceInfoExProc = UINT (*)(UINT context, FaderSourceInfo* info);
using FaderGetFirstCtrlInfoProc = UINT (*)(UINT context, FaderCtrlInfo* info);
using FaderGetNextCtrlInfoProc = UINT (*)(UINT context, FaderCtrlInfo* info);
using FaderSetVolumeByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD value, DWORD third);
using FaderSetMuteByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD mute);
using FaderSetOnOffByCtrlIDProc = UINT (*)(UINT context, DWORD id, DWORD on);
using FaderGetSelectByNameProc = UINT (*)(UINT context, const FaderSourceInfo* info, UINT* selected);
using FaderSetSelectByNameProc = UINT (*)(UINT context, const FaderSourceInfo* info, DWORD value);
using FaderMxCtrlCallbackProc = UINT (*)(UINT context, DWORD id, FaderCtrlInfo* info);
using FaderMxSourceCallbackProc = UINT (*)(UINT context, DWORD value, DWORD lineId, FaderSourceInfo* info);

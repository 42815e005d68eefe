// Faderkit over the winmm mixer: sessions by context number, each with one open mixer, a cursor over the
// lines of a destination and over the controls of the line last returned.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "outside/faderkit/faderkit_api.h"
#include "platform/base/wide_string.h"
#include "platform/winmm/mmsystem.h"

namespace {

struct Session {
    HMIXER mixer = nullptr;
    DWORD destination = 0;
    DWORD nextSource = 0;   // the next source index of the destination
    DWORD connections = 0;  // sources of the destination
    DWORD currentLine = 0;  // the line whose controls the control cursor walks
    bool haveLine = false;
    std::vector<MIXERCONTROLW> controls;
    size_t nextControl = 0;
};

std::mutex g_lock;
std::map<UINT, Session> g_sessions;
UINT g_nextContext = 1;

HMIXEROBJ Object(const Session& s) { return reinterpret_cast<HMIXEROBJ>(s.mixer); }

struct ControlType {
    DWORD Mixer, Fader;
};
constexpr ControlType kControlTypes[] = {
    {MIXERCONTROL_CONTROLTYPE_VOLUME, FADER_CTRL_VOLUME}, {MIXERCONTROL_CONTROLTYPE_BASS, FADER_CTRL_BASS},
    {MIXERCONTROL_CONTROLTYPE_TREBLE, FADER_CTRL_TREBLE}, {MIXERCONTROL_CONTROLTYPE_MUX, FADER_CTRL_MUX},
    {MIXERCONTROL_CONTROLTYPE_ONOFF, FADER_CTRL_ONOFF},   {MIXERCONTROL_CONTROLTYPE_MUTE, FADER_CTRL_MUTE},
};

struct LineType {
    DWORD Component, Fader;
};
constexpr LineType kLineTypes[] = {
    {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, FADER_LINE_SPEAKERS},     {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, FADER_LINE_RECORDING},
    {MIXERLINE_COMPONENTTYPE_SRC_DIGITAL, FADER_LINE_DIGITAL},       {MIXERLINE_COMPONENTTYPE_SRC_LINE, FADER_LINE_LINE},
    {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, FADER_LINE_MICROPHONE}, {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, FADER_LINE_SOFTWARE},
    {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, FADER_LINE_CD},        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, FADER_LINE_SOFTWARE},
};

void FillSource(const MIXERLINEW& line, FaderSourceInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    WideCopyBounded(info->name, 80, line.szName);
    info->lineId = line.dwLineID;
    info->destination = line.dwDestination;
    info->source = (line.fdwLine & MIXERLINE_LINEF_SOURCE) ? line.dwSource : 0xFFFFFFFFu;
    info->channels = line.cChannels;
    info->lineType = 1;  // a kind this library does not name
    for (const LineType& t : kLineTypes)
        if (t.Component == line.dwComponentType) info->lineType = t.Fader;
}

UINT FillControl(const Session& s, const MIXERCONTROLW& control, DWORD lineId, FaderCtrlInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    WideCopyBounded(info->name, 80, control.szName);
    info->controlId = control.dwControlID;
    info->controlType = 0xFFFFFFFFu;
    for (const ControlType& t : kControlTypes)
        if (t.Mixer == control.dwControlType) info->controlType = t.Fader;
    info->lineId = lineId;
    const bool fader = (control.dwControlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER;
    info->third = fader ? 2 : 1;
    if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) return FADER_OK;  // its state is per input
    MIXERCONTROLDETAILS_UNSIGNED value{};  // the same four bytes as a BOOLEAN
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    if (mixerGetControlDetailsW(Object(s), &details, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return FADER_ERROR;
    if (fader)
        info->value = value.dwValue;
    else
        info->on = info->value = value.dwValue != 0;
    return FADER_OK;
}

// The line by id, into `line`.
bool LineById(const Session& s, DWORD lineId, MIXERLINEW* line)
{
    std::memset(line, 0, sizeof(*line));
    line->cbStruct = sizeof(*line);
    line->dwLineID = lineId;
    return mixerGetLineInfoW(Object(s), line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) == MMSYSERR_NOERROR;
}

// Makes the line the one whose controls the cursor walks, and the info its record.
UINT TakeLine(Session& s, const MIXERLINEW& line, FaderSourceInfo* info)
{
    FillSource(line, info);
    s.currentLine = line.dwLineID;
    s.haveLine = true;
    s.controls.assign(line.cControls, MIXERCONTROLW{});
    s.nextControl = 0;
    if (line.cControls == 0) return FADER_OK;
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROLW);
    request.pamxctrl = s.controls.data();
    if (mixerGetLineControlsW(Object(s), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR) {
        s.controls.clear();
        return FADER_ERROR;
    }
    return FADER_OK;
}

// Runs the entry on the session of the context with the library's lock held.
template <class F>
UINT WithSession(UINT context, bool needsDevice, F&& work)
{
    std::lock_guard guard(g_lock);
    auto found = g_sessions.find(context);
    if (found == g_sessions.end()) return FADER_BAD_CONTEXT;
    if (needsDevice && !found->second.mixer) return FADER_NO_DEVICE;
    return work(found->second);
}

MIXERCONTROLDETAILS Details(DWORD id, void* values, DWORD bytes, DWORD channels)
{
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = id;
    d.cChannels = channels;
    d.cbDetails = bytes;
    d.paDetails = values;
    return d;
}

UINT SetSwitch(UINT context, DWORD id, DWORD on)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLDETAILS_BOOLEAN value{on ? 1 : 0};
        MIXERCONTROLDETAILS d = Details(id, &value, sizeof value, 1);
        return mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR ? FADER_OK : FADER_BAD_ID;
    });
}

// The recording selector and the item of the source named in info, or false.
bool SelectorItem(const Session& s, const FaderSourceInfo* info, MIXERCONTROLW* selector, DWORD* item)
{
    MIXERLINEW recording{};
    recording.cbStruct = sizeof recording;
    recording.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    if (mixerGetLineInfoW(Object(s), &recording, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
        return false;
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwLineID = recording.dwLineID;
    request.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
    request.cControls = 1;
    request.cbmxctrl = sizeof(MIXERCONTROLW);
    request.pamxctrl = selector;
    if (mixerGetLineControlsW(Object(s), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
        return false;
    std::vector<MIXERCONTROLDETAILS_LISTTEXTW> texts(selector->cMultipleItems);
    MIXERCONTROLDETAILS d = Details(selector->dwControlID, texts.data(), sizeof(texts[0]), 1);
    d.cMultipleItems = selector->cMultipleItems;
    if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) != MMSYSERR_NOERROR)
        return false;
    for (DWORD i = 0; i < texts.size(); ++i)
        if (WideEqualNoCase(texts[i].szName, std::u16string_view(info->name, WideLength(info->name, 80)))) {
            *item = i;
            return true;
        }
    return false;
}

}  // namespace

extern "C" {

UINT Initialize(UINT* context)
{
    if (!context) return FADER_ERROR;
    std::lock_guard guard(g_lock);
    *context = g_nextContext++;
    g_sessions[*context] = Session{};
    return FADER_OK;
}

UINT UnInitialize(UINT context)
{
    std::lock_guard guard(g_lock);
    auto found = g_sessions.find(context);
    if (found == g_sessions.end()) return FADER_BAD_CONTEXT;
    if (found->second.mixer) mixerClose(found->second.mixer);
    g_sessions.erase(found);
    return FADER_OK;
}

UINT GetNumMixerDevice(UINT context, UINT* count)
{
    return WithSession(context, false, [&](Session&) {
        if (!count) return FADER_ERROR;
        *count = mixerGetNumDevs();
        return FADER_OK;
    });
}

UINT SetDevice(UINT context, UINT index, HWND window)
{
    return WithSession(context, false, [&](Session& s) {
        if (s.mixer) mixerClose(s.mixer);
        s = Session{};
        return mixerOpen(&s.mixer, index, reinterpret_cast<DWORD_PTR>(window), 0, window ? CALLBACK_WINDOW : CALLBACK_NULL) ==
                       MMSYSERR_NOERROR
                   ? FADER_OK
                   : FADER_NO_DEVICE;
    });
}

UINT GetFirstSourceInfoEx(UINT context, UINT destination, FaderSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = destination;
        if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
            return FADER_ERROR;
        s.destination = destination;
        s.nextSource = 0;
        s.connections = line.cConnections;
        return TakeLine(s, line, info);
    });
}

UINT GetNextSourceInfoEx(UINT context, FaderSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        if (s.nextSource >= s.connections) return FADER_END;
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = s.destination;
        line.dwSource = s.nextSource++;
        if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
            return FADER_ERROR;
        return TakeLine(s, line, info);
    });
}

UINT GetFirstCtrlInfo(UINT context, FaderCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        s.nextControl = 0;
        if (!s.haveLine || s.controls.empty()) return FADER_END;
        return FillControl(s, s.controls[s.nextControl++], s.currentLine, info);
    });
}

UINT GetNextCtrlInfo(UINT context, FaderCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        if (!s.haveLine || s.nextControl >= s.controls.size()) return FADER_END;
        return FillControl(s, s.controls[s.nextControl++], s.currentLine, info);
    });
}

UINT SetVolumeByCtrlID(UINT context, DWORD id, DWORD value, DWORD third)
{
    return WithSession(context, true, [&](Session& s) {
        // Every channel takes the value: the third value tells how many the control has.
        MIXERCONTROLDETAILS_UNSIGNED values[2] = {{value}, {value}};
        MIXERCONTROLDETAILS d = Details(id, values, sizeof values[0], third == 2 ? 2 : 1);
        const MMRESULT result = mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER);
        return result == MMSYSERR_NOERROR ? FADER_OK : result == MIXERR_INVALCONTROL ? FADER_BAD_ID : FADER_ERROR;
    });
}

UINT SetMuteByCtrlID(UINT context, DWORD id, DWORD mute) { return SetSwitch(context, id, mute); }
UINT SetOnOffByCtrlID(UINT context, DWORD id, DWORD on) { return SetSwitch(context, id, on); }

UINT GetSelectByName(UINT context, const FaderSourceInfo* info, UINT* selected)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW selector{};
        DWORD item = 0;
        if (!info || !selected || !SelectorItem(s, info, &selector, &item)) return FADER_ERROR;
        std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(selector.cMultipleItems);
        MIXERCONTROLDETAILS d = Details(selector.dwControlID, values.data(), sizeof(values[0]), 1);
        d.cMultipleItems = selector.cMultipleItems;
        if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return FADER_ERROR;
        *selected = values[item].fValue != 0;
        return FADER_OK;
    });
}

UINT SetSelectByName(UINT context, const FaderSourceInfo* info, DWORD value)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW selector{};
        DWORD item = 0;
        if (!info || !SelectorItem(s, info, &selector, &item)) return FADER_ERROR;
        if (!value) return FADER_OK;  // one input is always chosen: only a choice changes it
        std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(selector.cMultipleItems);
        values[item].fValue = 1;
        MIXERCONTROLDETAILS d = Details(selector.dwControlID, values.data(), sizeof(values[0]), 1);
        d.cMultipleItems = selector.cMultipleItems;
        return mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR ? FADER_OK : FADER_ERROR;
    });
}

UINT MxCtrlCallback(UINT context, DWORD id, FaderCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW request{};
        request.cbStruct = sizeof request;
        request.dwControlID = id;
        request.cControls = 1;
        request.cbmxctrl = sizeof control;
        request.pamxctrl = &control;
        if (mixerGetLineControlsW(Object(s), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYID) != MMSYSERR_NOERROR)
            return FADER_BAD_ID;
        return FillControl(s, control, request.dwLineID, info);
    });
}

UINT MxSourceCallback(UINT context, DWORD, DWORD lineId, FaderSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERLINEW line;
        if (!info || !LineById(s, lineId, &line)) return FADER_BAD_ID;
        FillSource(line, info);
        return FADER_OK;
    });
}

}  // extern "C"

// Faderkit over the winmm mixer: sessions by context number, each with one open mixer, a cursor over the
// lines of a destination and over the controls of the line last returned.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "outside/faderkit/faderkit_api.h"
#include "platform/base/wide_string.h"
#include "platform/winmm/mmsystem.h"

namespace {

// Answers C-style calls by looking up a session under one global lock and running winmm mixer
// queries on its open handle. A client calls Initialize for a context number, then SetDevice to
// open a mixer; most other entries answer FADER_NO_DEVICE until that is done. Fetching a line
// through FirstSource or GetNextSourceInfoEx loads its controls into the session, and
// GetFirstCtrlInfo and GetNextCtrlInfo then step through them. Entries that take a control id ask
// the mixer afresh and leave those cursors alone. UnInitialize closes the mixer and drops the
// session.
struct Session {
    HMIXER mixer = nullptr;
    DWORD destination = 0;
    DWORD nextSource = 0;   // the next source index of the destination
    // Zero until a destination has been fetched, so asking for the next source before the first
    // gives FADER_END.
    DWORD connections = 0;  // sources of the destination
    DWORD currentLine = 0;  // the line whose controls the control cursor walks
    bool haveLine = false;
    // A copy taken when the line was fetched; the values themselves are read from the mixer each
    // time a control is reported.
    std::vector<MIXERCONTROLW> controls;
    size_t nextControl = 0;
};

// Guards both the session map and the context counter. It isn't recursive, so code running under
// WithSession must not call another exported entry.
std::mutex g_lock;
std::map<UINT, Session> g_sessions;
// Counts up from 1, and the number of a closed session is not given out again unless the counter
// wraps, so a stale context is normally refused.
UINT g_nextContext = 1;

HMIXEROBJ Object(const Session& s) { return reinterpret_cast<HMIXEROBJ>(s.mixer); }

struct ControlType {
    DWORD Mixer, Fader;
};
// Mixer types missing from this table are still reported by FillControl, with the type 0xFFFFFFFF.
constexpr ControlType kControlTypes[] = {
    {MIXERCONTROL_CONTROLTYPE_VOLUME, FADER_CTRL_VOLUME}, {MIXERCONTROL_CONTROLTYPE_BASS, FADER_CTRL_BASS},
    {MIXERCONTROL_CONTROLTYPE_TREBLE, FADER_CTRL_TREBLE}, {MIXERCONTROL_CONTROLTYPE_MUX, FADER_CTRL_SELECTOR},
    {MIXERCONTROL_CONTROLTYPE_ONOFF, FADER_CTRL_SWITCH},  {MIXERCONTROL_CONTROLTYPE_MUTE, FADER_CTRL_MUTE},
};

struct LineType {
    DWORD Component, Kind, Type;
};
// Matched on the exact component type. The kind found here is also what GetOnOffByMxType searches
// by, so changing a row changes which line that entry picks.
constexpr LineType kLineTypes[] = {
    {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, FADER_KIND_SPEAKERS, FADER_LINE_SPEAKERS},
    {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, FADER_KIND_RECORDING, FADER_LINE_RECORDING},
    {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, FADER_KIND_WAVE, FADER_LINE_SOFTWARE},
    {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, FADER_KIND_CD, FADER_LINE_CD},
    {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, FADER_KIND_MIDI, FADER_LINE_SOFTWARE},
    {MIXERLINE_COMPONENTTYPE_SRC_LINE, FADER_KIND_LINE, FADER_LINE_LINE},
    {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, FADER_KIND_MICROPHONE, FADER_LINE_MICROPHONE},
    {MIXERLINE_COMPONENTTYPE_SRC_DIGITAL, FADER_KIND_DIGITAL, FADER_LINE_DIGITAL},
};

// Tests the class bits rather than one type, so bass and treble controls pass as well as volume,
// and the volume entries accept them.
bool IsFader(const MIXERCONTROLW& c) { return (c.dwControlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER; }
bool IsSwitch(const MIXERCONTROLW& c)
{
    return c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE || c.dwControlType == MIXERCONTROL_CONTROLTYPE_ONOFF;
}

// a * b / c, halves up, without overflow.
DWORD Scale(DWORD a, DWORD b, DWORD c) { return static_cast<DWORD>((uint64_t{a} * b + c / 2) / c); }

// Clears the whole record first, so flags and fields not set below read zero whatever the caller
// passed in.
void FillSource(const MIXERLINEW& line, MixerSourceInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    WideCopyBounded(info->name, std::size(info->name), line.szName);
    WideCopyBounded(info->secondName, std::size(info->secondName), line.szShortName);
    info->lineId = line.dwLineID;
    info->channels = line.cChannels;
    info->kind = FADER_KIND_OTHER;
    info->lineType = 1;  // a type this library does not name
    for (const LineType& t : kLineTypes)
        if (t.Component == line.dwComponentType) {
            info->kind = t.Kind;
            info->lineType = t.Type;
        }
    if (line.fdwLine & MIXERLINE_LINEF_ACTIVE) info->flags |= FADER_LINE_ACTIVE;
}

// `bytes` is the size of one value, not of the buffer: `values` must have room for channels times
// items of them, with 0 items meaning a plain control. The struct only borrows the pointer, so the
// buffer has to outlive the mixer call.
MIXERCONTROLDETAILS Details(DWORD id, void* values, DWORD bytes, DWORD channels, DWORD items = 0)
{
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = id;
    d.cChannels = channels;
    d.cMultipleItems = items;
    d.cbDetails = bytes;
    d.paDetails = values;
    return d;
}

// The control with the id and the number of values it has per item (the line's channels, one when
// uniform).
bool ControlById(const Session& s, DWORD id, MIXERCONTROLW* control, DWORD* channels)
{
    // Two queries are needed: the first finds the control and also fills in the id of the line
    // that owns it, and the second gets that line's channel count.
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwControlID = id;
    request.cControls = 1;
    request.cbmxctrl = sizeof(*control);
    request.pamxctrl = control;
    if (mixerGetLineControlsW(Object(s), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYID) != MMSYSERR_NOERROR)
        return false;
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwLineID = request.dwLineID;
    if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) != MMSYSERR_NOERROR)
        return false;
    *channels = (control->fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::clamp<DWORD>(line.cChannels, 1, 2);
    // The count is 1 or 2 whatever the line reports, which keeps the callers' two-element arrays
    // and their values[channels - 1] within bounds. A line with no channels counts as 1.
    return true;
}

// A fader's values, one per channel (at most two).
MMRESULT ReadFader(const Session& s, DWORD id, DWORD channels, DWORD* values)
{
    MIXERCONTROLDETAILS d = Details(id, values, sizeof(MIXERCONTROLDETAILS_UNSIGNED), channels);
    return mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT WriteFader(const Session& s, DWORD id, DWORD channels, DWORD* values)
{
    MIXERCONTROLDETAILS d = Details(id, values, sizeof(MIXERCONTROLDETAILS_UNSIGNED), channels);
    return mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

// The selector's chosen input, or false.
bool SelectedItem(const Session& s, const MIXERCONTROLW& selector, DWORD* item)
{
    std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(selector.cMultipleItems);
    MIXERCONTROLDETAILS d = Details(selector.dwControlID, values.data(), sizeof(values[0]), 1, selector.cMultipleItems);
    // A selector with no items is refused before the mixer is asked, since there would be no
    // buffer to fill.
    if (values.empty() || mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return false;
    for (DWORD i = 0; i < values.size(); ++i)
        if (values[i].fValue) {
            *item = i;
            return true;
        }
    return false;
}

// What `value` holds depends on the control: the chosen item's index for a selector, a level from
// 0 to FADER_REFERENCE for a fader, and 0 or 1 for the rest. On FADER_ERROR the name, id and type
// are already filled in.
UINT FillControl(const Session& s, const MIXERCONTROLW& control, MixerCtrlInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    WideCopyBounded(info->name, std::size(info->name), control.szName);
    info->controlId = control.dwControlID;
    info->controlType = 0xFFFFFFFFu;
    for (const ControlType& t : kControlTypes)
        if (t.Mixer == control.dwControlType) info->controlType = t.Fader;
    // The same marker SetVolumeByCtrlID takes as its `right` argument, so a record's value and
    // this field can be passed back as a pair.
    info->third = FADER_KEEP_BALANCE;
    if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) return SelectedItem(s, control, &info->value) ? FADER_OK : FADER_ERROR;
    if (IsFader(control)) {
        info->reference = FADER_REFERENCE;
        DWORD loudest = 0;  // one value: the loudest channel
        if (ReadFader(s, control.dwControlID, 1, &loudest) != MMSYSERR_NOERROR) return FADER_ERROR;
        // Capped before scaling, so a reading at or above FADER_CHANNEL_MAXIMUM gives exactly
        // FADER_REFERENCE and never more.
        info->value = Scale(std::min(loudest, FADER_CHANNEL_MAXIMUM), FADER_REFERENCE, FADER_CHANNEL_MAXIMUM);
        return FADER_OK;
    }
    MIXERCONTROLDETAILS_BOOLEAN on{};
    MIXERCONTROLDETAILS d = Details(control.dwControlID, &on, sizeof on, 1);
    if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return FADER_ERROR;
    info->value = on.fValue != 0;
    // Set only for mute and on/off controls; other types that reach this point report a value
    // without the flag.
    if (IsSwitch(control)) info->flags |= FADER_CTRL_ONOFF;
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

// A line without controls is a success with an empty list, and the mixer is not asked. On failure
// the list is emptied, so no zeroed entries are left for the cursor to walk.
bool LineControls(const Session& s, const MIXERLINEW& line, std::vector<MIXERCONTROLW>* controls)
{
    controls->assign(line.cControls, MIXERCONTROLW{});
    if (line.cControls == 0) return true;
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROLW);
    request.pamxctrl = controls->data();
    if (mixerGetLineControlsW(Object(s), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR)
        return true;
    controls->clear();
    return false;
}

// Makes the line the one whose controls the cursor walks, and the info its record.
UINT TakeLine(Session& s, const MIXERLINEW& line, MixerSourceInfo* info)
{
    FillSource(line, info);
    s.currentLine = line.dwLineID;
    s.haveLine = true;
    s.nextControl = 0;
    return LineControls(s, line, &s.controls) ? FADER_OK : FADER_ERROR;
}

// Runs the entry on the session of the context with the library's lock held.
template <class F>
UINT WithSession(UINT context, bool needsDevice, F&& work)
{
    // The lock is held until `work` returns, so the session can't be erased or given another
    // device meanwhile. It also means a slow mixer call in one context holds up all the others.
    std::lock_guard guard(g_lock);
    auto found = g_sessions.find(context);
    if (found == g_sessions.end()) return FADER_BAD_CONTEXT;
    if (needsDevice && !found->second.mixer) return FADER_NO_DEVICE;
    return work(found->second);
}

// Session state changes only after the destination has been found, so a bad destination number
// leaves the earlier cursors as they were.
UINT FirstSource(UINT context, UINT destination, MixerSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = destination;
        if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
            return FADER_ERROR;
        s.destination = destination;
        // The record returned here is the destination line itself; its sources start at index 0
        // with the next call to GetNextSourceInfoEx.
        s.nextSource = 0;
        s.connections = line.cConnections;
        return TakeLine(s, line, info);
    });
}

// The state of a switch or mute control.
UINT GetSwitch(UINT context, DWORD id, DWORD* on)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW control{};
        DWORD channels = 0;
        if (!on) return FADER_ERROR;
        // Checking the type matters because the value is read as a boolean; a fader's or
        // selector's id gets FADER_BAD_ID instead of a meaningless state.
        if (!ControlById(s, id, &control, &channels) || !IsSwitch(control)) return FADER_BAD_ID;
        MIXERCONTROLDETAILS_BOOLEAN value{};
        MIXERCONTROLDETAILS d = Details(id, &value, sizeof value, 1);
        if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return FADER_ERROR;
        *on = value.fValue != 0;
        return FADER_OK;
    });
}

UINT SetSwitch(UINT context, DWORD id, DWORD on)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW control{};
        DWORD channels = 0;
        // Only switches: written to a fader, the same four bytes would be a volume.
        if (!ControlById(s, id, &control, &channels) || !IsSwitch(control)) return FADER_BAD_ID;
        // Any nonzero `on` is stored as 1. With a channel count of 1 the mixer applies this one
        // value to all channels of the control.
        MIXERCONTROLDETAILS_BOOLEAN value{on ? 1 : 0};
        MIXERCONTROLDETAILS d = Details(id, &value, sizeof value, 1);
        return mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR ? FADER_OK : FADER_ERROR;
    });
}

// The recording selector and the item of the source named in info, or false.
bool SelectorItem(const Session& s, const MixerSourceInfo* info, MIXERCONTROLW* selector, DWORD* item)
{
    // The search starts from the recording destination, whichever destination the session's cursor
    // is on, so selecting by name always concerns the recording input.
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
    MIXERCONTROLDETAILS d = Details(selector->dwControlID, texts.data(), sizeof(texts[0]), 1, selector->cMultipleItems);
    if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) != MMSYSERR_NOERROR)
        return false;
    // The item's text is compared with the record's `name`, not its second name, ignoring case.
    // The index found is the one SelectedItem reports and SetSelectByName writes, as the mixer
    // keeps texts and values in the same order.
    for (DWORD i = 0; i < texts.size(); ++i)
        if (WideEqualNoCase(texts[i].szName, std::u16string_view(info->name, WideLength(info->name, std::size(info->name))))) {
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

// Erasing the session doesn't close its handle, as HMIXER is a plain handle, so the mixer is
// closed first.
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
    // Passes false because a client needs the device count and names before it can choose one for
    // SetDevice.
    return WithSession(context, false, [&](Session&) {
        if (!count) return FADER_ERROR;
        *count = mixerGetNumDevs();
        return FADER_OK;
    });
}

// The device's name into a buffer of FADER_DEVICE_NAME_CHARS characters.
UINT GetMixerDeviceName(UINT context, UINT index, WCHAR* name)
{
    return WithSession(context, false, [&](Session&) {
        if (!name) return FADER_ERROR;
        MIXERCAPSW caps{};
        if (mixerGetDevCapsW(index, &caps, sizeof caps) != MMSYSERR_NOERROR) return FADER_NO_DEVICE;
        WideCopyBounded(name, FADER_DEVICE_NAME_CHARS, caps.szPname);
        return FADER_OK;
    });
}

UINT SetDevice(UINT context, UINT index, HWND window)
{
    return WithSession(context, false, [&](Session& s) {
        // The old mixer is closed and the whole session reset before the new one is opened, since
        // line ids, controls and cursors belong to the old device. The context number stays the
        // same.
        if (s.mixer) mixerClose(s.mixer);
        s = Session{};
        // With a window, the mixer posts its line and control change messages there; without one,
        // changes are not announced.
        return mixerOpen(&s.mixer, index, reinterpret_cast<DWORD_PTR>(window), 0, window ? CALLBACK_WINDOW : CALLBACK_NULL) ==
                       MMSYSERR_NOERROR
                   ? FADER_OK
                   : FADER_NO_DEVICE;
    });
}

// The destination line of the first destination (0 playback, 1 recording), its controls under the cursor.
UINT GetFirstSourceInfo(UINT context, UINT destination, MixerSourceInfo* info)
{
    return FirstSource(context, destination, info);
}

UINT GetFirstSourceInfoEx(UINT context, UINT destination, MixerSourceInfo* info)
{
    return FirstSource(context, destination, info);
}

UINT GetNextSourceInfoEx(UINT context, MixerSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        // With 3 connections the calls return sources 0, 1 and 2, and the fourth gives FADER_END;
        // FirstSource starts the walk again.
        if (s.nextSource >= s.connections) return FADER_END;
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = s.destination;
        // The index moves on before the query, so a source that can't be read is skipped by the
        // next call instead of stopping the walk there.
        line.dwSource = s.nextSource++;
        if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
            return FADER_ERROR;
        return TakeLine(s, line, info);
    });
}

UINT GetFirstCtrlInfo(UINT context, MixerCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        // Rewinds even if the walk was half done. TakeLine rewinds too, so GetNextCtrlInfo
        // straight after fetching a line also starts with its first control.
        s.nextControl = 0;
        if (!s.haveLine || s.controls.empty()) return FADER_END;
        return FillControl(s, s.controls[s.nextControl++], info);
    });
}

UINT GetNextCtrlInfo(UINT context, MixerCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        if (!info) return FADER_ERROR;
        if (!s.haveLine || s.nextControl >= s.controls.size()) return FADER_END;
        // The cursor advances even if FillControl fails, so a client can pass over an unreadable
        // control by calling again.
        return FillControl(s, s.controls[s.nextControl++], info);
    });
}

// Both channels in the Studio's scale (a one-value control gives its value twice).
UINT GetVolumeByCtrlID(UINT context, DWORD id, DWORD* left, DWORD* right)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW control{};
        DWORD channels = 0, values[2] = {};
        if (!left || !right) return FADER_ERROR;
        if (!ControlById(s, id, &control, &channels) || !IsFader(control)) return FADER_BAD_ID;
        // The values are handed on as the mixer gives them, without the scaling FillControl does,
        // so the two entries report different numbers for the same fader.
        if (ReadFader(s, id, channels, values) != MMSYSERR_NOERROR) return FADER_ERROR;
        *left = values[0];
        *right = channels == 2 ? values[1] : values[0];
        return FADER_OK;
    });
}

// (value, FADER_KEEP_BALANCE): the console's scale, the loudest channel, the balance kept. (left, right):
// the Studio's scale.
UINT SetVolumeByCtrlID(UINT context, DWORD id, DWORD left, DWORD right)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW control{};
        DWORD channels = 0, values[2] = {};
        if (!ControlById(s, id, &control, &channels) || !IsFader(control)) return FADER_BAD_ID;
        if (right == FADER_KEEP_BALANCE) {
            if (left > FADER_REFERENCE) return FADER_BAD_VALUE;
            if (ReadFader(s, id, channels, values) != MMSYSERR_NOERROR) return FADER_ERROR;
            const DWORD loudest = std::max(values[0], values[channels - 1]);
            const DWORD wanted = Scale(left, FADER_CHANNEL_MAXIMUM, FADER_REFERENCE);
            // Each channel is scaled by wanted / loudest. With channels at 40000 and 20000 and
            // 30000 wanted, they become 30000 and 15000. If all channels are at zero there is no
            // balance to keep, and dividing by `loudest` would fail, so each gets the wanted
            // level.
            for (DWORD ch = 0; ch < channels; ++ch) values[ch] = loudest ? Scale(values[ch], wanted, loudest) : wanted;
        } else {
            if (left > 2 * FADER_REFERENCE || right > 2 * FADER_REFERENCE) return FADER_BAD_VALUE;
            // The range check allows up to twice FADER_REFERENCE, and anything above the mixer's
            // own maximum is lowered to it here.
            values[0] = std::min(left, FADER_CHANNEL_MAXIMUM);
            values[1] = std::min(right, FADER_CHANNEL_MAXIMUM);
            // A control with one value can't hold a balance, so it takes the louder side.
            if (channels == 1) values[0] = std::max(values[0], values[1]);
        }
        return WriteFader(s, id, channels, values) == MMSYSERR_NOERROR ? FADER_OK : FADER_ERROR;
    });
}

UINT GetMuteByCtrlID(UINT context, DWORD id, DWORD* mute) { return GetSwitch(context, id, mute); }
UINT SetMuteByCtrlID(UINT context, DWORD id, DWORD mute) { return SetSwitch(context, id, mute); }
UINT GetOnOffByCtrlID(UINT context, DWORD id, DWORD* on) { return GetSwitch(context, id, on); }
UINT SetOnOffByCtrlID(UINT context, DWORD id, DWORD on) { return SetSwitch(context, id, on); }

// The first switch of the first line of that kind in the destination (0 playback, 1 recording).
UINT GetOnOffByMxType(UINT context, UINT destination, DWORD kind, DWORD* on)
{
    return WithSession(context, true, [&](Session& s) {
        if (!on) return FADER_ERROR;
        MIXERLINEW dest{};
        dest.cbStruct = sizeof dest;
        dest.dwDestination = destination;
        if (mixerGetLineInfoW(Object(s), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
            return FADER_ERROR;
        // The bound is inclusive because pass 0 is the destination: with 3 connections there are 4
        // passes, the last reading source 2.
        for (DWORD source = 0; source <= dest.cConnections; ++source) {
            MIXERLINEW line = dest;  // source 0 is the destination line itself
            if (source > 0) {
                line = MIXERLINEW{};
                line.cbStruct = sizeof line;
                line.dwDestination = destination;
                line.dwSource = source - 1;
                if (mixerGetLineInfoW(Object(s), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
                    return FADER_ERROR;
            }
            MixerSourceInfo info;
            FillSource(line, &info);
            // The first line of the kind settles the answer. If it has no on/off control the
            // result is FADER_BAD_ID, and later lines of the same kind are not tried. Mute
            // controls don't count here.
            if (info.kind != kind) continue;
            std::vector<MIXERCONTROLW> controls;
            if (!LineControls(s, line, &controls)) return FADER_ERROR;
            for (const MIXERCONTROLW& control : controls)
                if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_ONOFF) {
                    MIXERCONTROLDETAILS_BOOLEAN value{};
                    MIXERCONTROLDETAILS d = Details(control.dwControlID, &value, sizeof value, 1);
                    if (mixerGetControlDetailsW(Object(s), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) return FADER_ERROR;
                    *on = value.fValue != 0;
                    return FADER_OK;
                }
            return FADER_BAD_ID;
        }
        return FADER_BAD_ID;
    });
}

UINT GetSelectByName(UINT context, const MixerSourceInfo* info, UINT* selected)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW selector{};
        DWORD item = 0, chosen = 0;
        // An unknown name and a device without a recording selector both give FADER_ERROR, so a
        // result of 0 in `selected` means the source exists but another input is chosen.
        if (!info || !selected || !SelectorItem(s, info, &selector, &item)) return FADER_ERROR;
        if (!SelectedItem(s, selector, &chosen)) return FADER_ERROR;
        *selected = chosen == item;
        return FADER_OK;
    });
}

UINT SetSelectByName(UINT context, const MixerSourceInfo* info, DWORD value)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW selector{};
        DWORD item = 0;
        // The name is looked up before `value` is considered, so even a request to deselect fails
        // for a source the selector doesn't list.
        if (!info || !SelectorItem(s, info, &selector, &item)) return FADER_ERROR;
        if (!value) return FADER_OK;  // one input is always chosen: only a choice changes it
        std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(selector.cMultipleItems);
        // The other items stay zero, so the write chooses this input alone. The index is in range
        // because SelectorItem took it from a loop over the same item count.
        values[item].fValue = 1;
        MIXERCONTROLDETAILS d = Details(selector.dwControlID, values.data(), sizeof(values[0]), 1, selector.cMultipleItems);
        return mixerSetControlDetails(Object(s), &d, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR ? FADER_OK : FADER_ERROR;
    });
}

// Reads one control by id without moving the session's cursors, so it can be called in the middle
// of a walk.
UINT MxCtrlCallback(UINT context, DWORD id, MixerCtrlInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERCONTROLW control{};
        DWORD channels = 0;
        if (!info) return FADER_ERROR;
        if (!ControlById(s, id, &control, &channels)) return FADER_BAD_ID;
        return FillControl(s, control, info);
    });
}

UINT MxSourceCallback(UINT context, DWORD, DWORD lineId, MixerSourceInfo* info)
{
    return WithSession(context, true, [&](Session& s) {
        MIXERLINEW line;
        // LineById clears the struct before use, so `line` needs no initialiser. TakeLine is not
        // used here, so the control cursor stays on the line fetched earlier.
        if (!info || !LineById(s, lineId, &line)) return FADER_BAD_ID;
        FillSource(line, info);
        return FADER_OK;
    });
}

}  // extern "C"

// The card's winmm mixer: a speaker destination with its playback sources and a recording destination
// with its input selector, each control a view of the audio service's values (platform/coreaudio), so
// the mixer and core audio read and notify the same settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/winmm_card.h"

using namespace cardaudio;

namespace {

// One line of the mixer, either a destination or a source feeding one. Name is borrowed: it points
// at a literal in the fixed rows and at a string owned by MixerView in the added ones.
struct LineRow {
    DWORD Destination;
    int Source;  // -1: the destination itself
    DWORD ComponentType;
    const char16_t* Name;
    int Endpoint;  // the endpoint whose state makes the line active, or -1 (always active)
    DWORD TargetType;
};

// The order of rows matters: ControlRow::Line, kSpeakersLine and kRecordingLine are positions in
// this table, and the recording sources stand in the selector's item order. A row put in the
// middle shifts them all. Line In, Microphone and the digital input appear under both destinations
// and share an endpoint there.
constexpr LineRow kLines[] = {
    {0, -1, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, u"Speakers", kSpeakers, MIXERLINE_TARGETTYPE_WAVEOUT},
    {0, 0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, u"Wave", -1, MIXERLINE_TARGETTYPE_WAVEOUT},
    {0, 1, MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, u"MIDI", -1, MIXERLINE_TARGETTYPE_UNDEFINED},
    {0, 2, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, u"CD", -1, MIXERLINE_TARGETTYPE_UNDEFINED},
    {0, 3, MIXERLINE_COMPONENTTYPE_SRC_LINE, u"Line In", kLineIn, MIXERLINE_TARGETTYPE_UNDEFINED},
    {0, 4, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, u"Microphone", kMicrophone, MIXERLINE_TARGETTYPE_UNDEFINED},
    {0, 5, MIXERLINE_COMPONENTTYPE_SRC_DIGITAL, u"SPDIF In", kDigitalInput, MIXERLINE_TARGETTYPE_UNDEFINED},
    {1, -1, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, u"Recording", -1, MIXERLINE_TARGETTYPE_WAVEIN},
    {1, 0, MIXERLINE_COMPONENTTYPE_SRC_LINE, u"Line In", kLineIn, MIXERLINE_TARGETTYPE_UNDEFINED},
    {1, 1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, u"Microphone", kMicrophone, MIXERLINE_TARGETTYPE_UNDEFINED},
    {1, 2, MIXERLINE_COMPONENTTYPE_SRC_DIGITAL, u"Digital In", kDigitalInput, MIXERLINE_TARGETTYPE_UNDEFINED},
    // What the speakers play, recorded back.
    {1, 3, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, u"Stereo Mix", -1, MIXERLINE_TARGETTYPE_UNDEFINED},
};
// Destinations are numbered 0 (speakers) and 1 (recording); line queries refuse larger numbers.
constexpr DWORD kDestinations = 2;
// Position of the "Recording" row; its four sources follow at 8 to 11, which is how the selector's
// list texts find them.
constexpr DWORD kRecordingLine = 7;

// One mixer control and the card control behind it. Role is a pointer to member because the card's
// control numbers are looked up at run time; CardControl resolves it, and falls back to Card when
// Role is null.
struct ControlRow {
    int Line;  // index into the mixer's lines
    DWORD Type;
    const char16_t* Name;
    int NamedControls::*Role;
    int SelectorItem = -1;  // a recording input's mute: the selector seen from that input (muted: not chosen)
    int Card = -1;          // the card's control when it has no role (a source a test added)
};

// A control's id is its position plus one, so inserting a row renumbers those after it. The 27
// fixed rows take ids 1 to 27, and the first added source's volume gets 28. The speakers' volume
// must stay first, as kSpeakersVolume points at it.
constexpr ControlRow kControls[] = {
    {0, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::MasterVolume},
    {0, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::MasterMute},
    {0, MIXERCONTROL_CONTROLTYPE_BASS, u"Bass", &NamedControls::Bass},
    {0, MIXERCONTROL_CONTROLTYPE_TREBLE, u"Treble", &NamedControls::Treble},
    {0, MIXERCONTROL_CONTROLTYPE_ONOFF, u"Digital Input Switch", &NamedControls::DigitalSwitch},
    {1, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::WaveVolume},
    {1, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::WaveMute},
    {2, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::MidiVolume},
    {2, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::MidiMute},
    {3, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::CdVolume},
    {3, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::CdMute},
    {4, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::LineVolume},
    {4, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::LineMute},
    {5, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::MicVolume},
    {5, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::MicMute},
    {6, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::SpdifInVolume},
    {6, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::SpdifInMute},
    {7, MIXERCONTROL_CONTROLTYPE_MUX, u"Input Select", &NamedControls::RecordSelect},
    {8, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::RecordLineVolume},
    {9, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::RecordMicVolume},
    {10, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::RecordDigitalVolume},
    {11, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", &NamedControls::RecordStereoMixVolume},
    // The recording inputs' mutes show the selector as each input sees it: the chosen one is unmuted,
    // unmuting one chooses it, muting the chosen one chooses the next.
    {8, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::RecordSelect, 0},
    {9, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::RecordSelect, 1},
    {10, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::RecordSelect, 2},
    {11, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", &NamedControls::RecordSelect, 3},
    // The microphone's boost, the switch core audio shows on its automatic-gain part.
    {9, MIXERCONTROL_CONTROLTYPE_ONOFF, u"Mic Boost", &NamedControls::RecordMicBoost},
};
constexpr DWORD kMixerChannels = 2;
// The speakers' destination line and its volume, whose channel count is the card's option.
constexpr size_t kSpeakersLine = 0;
// An index into the controls, whereas kSpeakersLine is one into the lines; that both are 0 is no
// link between them.
constexpr size_t kSpeakersVolume = 0;
// Top of the range winmm uses for a fader, whatever decibel range the card's control has.
constexpr DWORD kRawMaximum = 0xFFFF;

// The selector's items, in the recording line's source order.
constexpr UINT NamedControls::*kSelectorInputs[] = {&NamedControls::RecordLineInput, &NamedControls::RecordMicInput,
                                                    &NamedControls::RecordDigitalInput, &NamedControls::RecordStereoMixInput};
// Callers must pass exactly this many items for the selector, both when reading and when setting
// it.
constexpr DWORD kSelectorItems = std::size(kSelectorInputs);
// Turns a selector item (0 to 3) into the card's own input id, which is what
// ControlState::Selection holds. An item beyond the table gives 0.
UINT SelectorInput(DWORD item)
{
    return item < kSelectorItems ? CardAudio::Get().Named().*kSelectorInputs[item] : 0;
}

// The fixed lines and controls, then a line with a volume and a mute for each playback source a test
// added to the speakers' mix: what the mixer shows now.
class MixerView {
public:
    // Takes a snapshot of the added sources, so each mixer call builds its own view and uses it
    // throughout. added_ is not changed after this, which keeps the name pointers stored in lines_
    // valid.
    MixerView() : added_(CardAudio::Get().AddedPlaybackSources()), lines_(std::begin(kLines), std::end(kLines)),
                  controls_(std::begin(kControls), std::end(kControls))
    {
        // Added sources continue the speakers' numbering. The fixed ones are 0 to 5, so the first
        // added source is 6, at line index 12, with line id 0x00070000.
        int source = 0;
        for (const LineRow& row : kLines)
            if (row.Destination == 0 && row.Source >= 0) ++source;
        for (const PlaybackSource& added : added_) {
            // Taken before the push, so it is the index of the row about to be added; both
            // controls below refer to it.
            const int line = static_cast<int>(lines_.size());
            lines_.push_back({0, source++, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, added.Name.c_str(), -1,
                              MIXERLINE_TARGETTYPE_UNDEFINED});
            // A null Role and no selector item make CardControl use the card's control given last.
            controls_.push_back({line, MIXERCONTROL_CONTROLTYPE_VOLUME, u"Volume", nullptr, -1, added.Volume});
            controls_.push_back({line, MIXERCONTROL_CONTROLTYPE_MUTE, u"Mute", nullptr, -1, added.Mute});
        }
    }
    // The reference is good only while the view lives.
    const std::vector<LineRow>& Lines() const { return lines_; }
    const std::vector<ControlRow>& Controls() const { return controls_; }
    MixerView(const MixerView&) = delete;  // the lines point at added_'s names
    MixerView& operator=(const MixerView&) = delete;

private:
    std::vector<PlaybackSource> added_;  // owns the added lines' names
    std::vector<LineRow> lines_;
    std::vector<ControlRow> controls_;
};

// Packs a line into one number: destination in the low word, source plus one in the high word.
// Without the plus one, source 0 would share its destination's id. The playback microphone (source
// 4, destination 0) is 0x00050000, the recording one (source 1, destination 1) 0x00020001.
DWORD LineId(const LineRow& row)
{
    return row.Source < 0 ? row.Destination : ((static_cast<DWORD>(row.Source) + 1) << 16) | row.Destination;
}
// For the fixed rows alone: the index goes straight into kLines. Lines of a view, which may
// include added ones, need the overload taking a row.
DWORD LineId(size_t line) { return LineId(kLines[line]); }
// Starts at 1, so 0 is no control's id; FindControl does the reverse.
DWORD ControlId(size_t control) { return static_cast<DWORD>(control) + 1; }
int CardControl(const ControlRow& row) { return row.Role ? CardAudio::Get().Named().*row.Role : row.Card; }

// Compares the class part of the type, so volume, bass and treble all count as faders.
bool IsFader(DWORD type) { return (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER; }

// Goes through the 0 to 1 scalar and rounds to the nearest step: a scalar of 0.5 is 32767.5 and
// becomes 32768.
DWORD RawFromDb(const ControlState& c, float db)
{
    return static_cast<DWORD>(std::lround(DbToScalar(c, db) * static_cast<float>(kRawMaximum)));
}
// The reverse of RawFromDb; a value above the maximum is held at it, so the scalar stays within 0
// to 1.
float DbFromRaw(const ControlState& c, DWORD raw)
{
    return ScalarToDb(c, static_cast<float>(std::min(raw, kRawMaximum)) / static_cast<float>(kRawMaximum));
}

// What an HMIXER points to. Window is null when the caller asked for no callback, and Observers
// stays 0 when nothing was registered with the audio service.
struct MixerHandle {
    HWND Window;
    int Observers;
};

std::mutex g_handlesLock;
// The open handles. An HMIXER is valid when its address is in this set, which is checked before
// the memory behind it is read.
std::set<MixerHandle*> g_handles;

// Compares the address without following it, so an arbitrary number can be passed in. The lock is
// released on return, so the result serves as a yes or no, and the callers just test it for null.
MixerHandle* Lookup(HMIXEROBJ object)
{
    std::lock_guard guard(g_handlesLock);
    auto* handle = reinterpret_cast<MixerHandle*>(object);
    return g_handles.count(handle) ? handle : nullptr;
}

// Mixer 0 by id (while winmm can name the card) or by open handle.
MMRESULT CheckObject(HMIXEROBJ object, DWORD flags)
{
    // An open handle is accepted even when the card can no longer be named; a function that needs
    // the card has to ask for it itself.
    if ((flags & MIXER_OBJECTF_TYPEMASK) == MIXER_OBJECTF_HMIXER) return Lookup(object) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    if ((flags & MIXER_OBJECTF_TYPEMASK) != MIXER_OBJECTF_MIXER) return MMSYSERR_INVALFLAG;
    return reinterpret_cast<UINT_PTR>(object) == 0 && CardForWinmm() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

// Describes the line at an index of the view. The same structure carried the caller's query, so
// the match must be finished before this overwrites it.
void FillLine(const MixerView& view, size_t index, const WinmmCard& card, MIXERLINEW* line)
{
    const LineRow& row = view.Lines()[index];
    // The caller's own value, kept across the clearing below. The clearing matters because the
    // connection and control counts are built up by incrementing.
    const DWORD_PTR user = line->dwUser;
    std::memset(line, 0, sizeof(*line));
    line->cbStruct = sizeof(*line);
    line->dwUser = user;
    line->dwDestination = row.Destination;
    line->dwSource = row.Source < 0 ? 0 : static_cast<DWORD>(row.Source);
    line->dwLineID = LineId(row);
    // A line without an endpoint, or whose endpoint cannot be read, counts as active.
    DWORD state = DEVICE_STATE_ACTIVE;
    EndpointInfo ep;
    if (row.Endpoint >= 0 && CardAudio::Get().Endpoint(row.Endpoint, &ep)) state = ep.State;
    line->fdwLine = (state == DEVICE_STATE_ACTIVE ? MIXERLINE_LINEF_ACTIVE : MIXERLINE_LINEF_DISCONNECTED) |
                    (row.Source >= 0 ? MIXERLINE_LINEF_SOURCE : 0);
    line->dwComponentType = row.ComponentType;
    line->cChannels = index == kSpeakersLine ? CardAudio::Get().MixerSpeakerChannels() : kMixerChannels;
    // Connections are counted for destinations and stay 0 for sources: the speakers have 6 plus
    // the added ones, recording has 4.
    for (const LineRow& other : view.Lines())
        if (row.Source < 0 && other.Source >= 0 && other.Destination == row.Destination) ++line->cConnections;
    // mixerGetLineControlsW demands exactly this count when all of a line's controls are
    // requested.
    for (const ControlRow& control : view.Controls())
        if (control.Line == static_cast<int>(index)) ++line->cControls;
    WideCopyBounded(line->szShortName, MIXER_SHORT_NAME_CHARS, row.Name);
    WideCopyBounded(line->szName, MIXER_LONG_NAME_CHARS, row.Name);
    line->Target.dwType = row.TargetType;
    WideCopyBounded(line->Target.szPname, MAXPNAMELEN, card.Name.c_str());
}

void FillControl(const MixerView& view, size_t index, MIXERCONTROLW* out)
{
    const ControlRow& row = view.Controls()[index];
    std::memset(out, 0, sizeof(*out));
    out->cbStruct = sizeof(*out);
    out->dwControlID = ControlId(index);
    out->dwControlType = row.Type;
    WideCopyBounded(out->szShortName, MIXER_SHORT_NAME_CHARS, row.Name);
    WideCopyBounded(out->szName, MIXER_LONG_NAME_CHARS, row.Name);
    // Zeroed first, because the result of the read is not checked: if it fails, StepDb is 0 and a
    // fader reports one step.
    ControlState c{};
    CardAudio::Get().Control(CardControl(row), &c);
    if (IsFader(row.Type)) {
        out->Bounds.dwMinimum = 0;
        out->Bounds.dwMaximum = kRawMaximum;
        // Number of steps across the range: from -48 to 0 dB in steps of 1.5 dB gives 32. The test
        // keeps a zero step from dividing.
        out->Metrics.cSteps = c.StepDb > 0.0f ? static_cast<DWORD>(std::lround((c.MaxDb - c.MinDb) / c.StepDb)) : 1;
    } else if (row.Type == MIXERCONTROL_CONTROLTYPE_MUX) {
        // Uniform: one set of values serves both channels. Multiple: that set has an entry for
        // each input.
        out->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
        out->cMultipleItems = kSelectorItems;
        out->Bounds.dwMaximum = 1;
        out->Metrics.cSteps = 0;
    } else {
        out->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
        out->Bounds.dwMaximum = 1;
    }
}

// Valid ids run from 1 to the number of controls in this view, added ones included; 0 and larger
// ids give -1.
int FindControl(const MixerView& view, DWORD id)
{
    return id >= 1 && id <= view.Controls().size() ? static_cast<int>(id) - 1 : -1;
}

// The winmm channels of a control: the speakers' volume has the card's option, the others two.
DWORD ControlChannels(size_t index)
{
    return index == kSpeakersVolume ? CardAudio::Get().MixerSpeakerChannels() : kMixerChannels;
}

// The values a fader shows on its winmm channels: the first of the card's channels.
void FaderValues(const ControlState& c, DWORD* raw, DWORD shown)
{
    // A control with fewer channels than shown repeats its last one: a mono control shown on two
    // channels gives its single level twice. The control must have at least one channel, or
    // Channels - 1 wraps around.
    for (DWORD ch = 0; ch < shown; ++ch) raw[ch] = RawFromDb(c, c.Level[std::min<UINT>(ch, c.Channels - 1)]);
}

// Writes raw values to a card's fader. channels is how many values the caller gave and shown how
// many winmm channels the control has; a single value is applied to each shown channel.
MMRESULT SetFader(int card, const ControlState& c, const DWORD* raw, DWORD channels, DWORD shown)
{
    // Starts from the present levels, so the channels not shown have something to move from.
    float levels[kMaxControlChannels];
    std::copy(c.Level, c.Level + c.Channels, levels);
    float wanted[kMaxControlChannels] = {};
    for (DWORD ch = 0; ch < shown; ++ch) wanted[ch] = DbFromRaw(c, raw[channels == 1 ? 0 : ch]);
    if (c.Channels > shown) {
        // The card's channels winmm does not show follow the shown ones' loudest, keeping their balance.
        const float delta = *std::max_element(wanted, wanted + shown) - *std::max_element(levels, levels + shown);
        for (UINT ch = shown; ch < c.Channels; ++ch) levels[ch] = std::clamp(levels[ch] + delta, c.MinDb, c.MaxDb);
    }
    // Must come after the delta is worked out, which needs the old shown levels. On a mono control
    // the second wanted value is dropped.
    for (UINT ch = 0; ch < std::min<UINT>(c.Channels, shown); ++ch) levels[ch] = wanted[ch];
    return SUCCEEDED(CardAudio::Get().SetLevels(card, levels, c.Channels, OwnChange(nullptr))) ? MMSYSERR_NOERROR
                                                                                              : MIXERR_INVALVALUE;
}

// Shared checks of the get and set calls, which also finds the control's row. The row pointer
// belongs to the view and must not outlive it. Detail and item sizes depend on the request, so the
// callers check those.
MMRESULT CheckDetails(const MixerView& view, LPMIXERCONTROLDETAILS details, int* index, const ControlRow** row)
{
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS) || !details->paDetails) return MMSYSERR_INVALPARAM;
    *index = FindControl(view, details->dwControlID);
    if (*index < 0) return MIXERR_INVALCONTROL;
    *row = &view.Controls()[*index];
    // One channel is accepted for every control, meaning a single value for all its channels. The
    // full channel count is accepted for faders alone, and 0 is refused.
    if (details->cChannels != 1 && !(IsFader((*row)->Type) && details->cChannels == ControlChannels(*index)))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

}  // namespace

UINT mixerGetNumDevs() { return CardForWinmm() ? 1 : 0; }

MMRESULT mixerGetDevCapsW(UINT_PTR mixerId, LPMIXERCAPSW caps, UINT size)
{
    if (!caps || size == 0) return MMSYSERR_INVALPARAM;
    // Either id 0 or an open handle will do; both arrive in the same integer.
    if (Lookup(reinterpret_cast<HMIXEROBJ>(mixerId)) == nullptr && mixerId != 0) return MMSYSERR_BADDEVICEID;
    const std::optional<WinmmCard> card = CardForWinmm();
    if (!card) return MMSYSERR_BADDEVICEID;
    MIXERCAPSW full{};
    full.wMid = card->Mid;
    full.wPid = card->Pid;
    full.vDriverVersion = 0x0100;
    WideCopyBounded(full.szPname, MAXPNAMELEN, card->Name.c_str());
    full.cDestinations = kDestinations;
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof(full)));  // as much as the caller asked for
    return MMSYSERR_NOERROR;
}

// Opens mixer 0 and, for a window callback, registers observers that turn the card's changes into
// posted messages. Other callback kinds are refused.
MMRESULT mixerOpen(LPHMIXER mixer, UINT mixerId, DWORD_PTR callback, DWORD_PTR, DWORD open)
{
    if (!mixer) return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    if (mixerId != 0 || !CardForWinmm()) return MMSYSERR_BADDEVICEID;
    const DWORD kind = open & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    // Owned by the handle table once inserted below, and freed by mixerClose.
    auto* handle = new MixerHandle{kind == CALLBACK_WINDOW ? reinterpret_cast<HWND>(callback) : nullptr, 0};
    if (handle->Window) {
        // The observers carry copies of the handle value and the window, so they do not read the
        // MixerHandle itself.
        const HMIXER self = reinterpret_cast<HMIXER>(handle);
        const HWND window = handle->Window;
        // Called on the audio service's thread: posting is all a window may be told from there.
        handle->Observers = CardAudio::Get().AddObservers(
            [self, window](int card, const ChangeSource&) {
                // Built anew at each change, so sources added since the mixer was opened are
                // announced too.
                const MixerView view;
                // One card control can stand behind several mixer controls, and each gets its own
                // message: a change of the recording selector is posted five times, for the
                // selector (id 18) and the four recording mutes (ids 23 to 26).
                for (size_t i = 0; i < view.Controls().size(); ++i)
                    if (CardControl(view.Controls()[i]) == card)
                        PostMessageW(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(self), ControlId(i));
            },
            [self, window](int endpoint) {
                // Added lines have no endpoint, so the fixed table is enough. A change of Line In
                // posts two messages, for ids 0x00040000 and 0x00010001.
                for (size_t i = 0; i < std::size(kLines); ++i)
                    if (kLines[i].Endpoint == endpoint)
                        PostMessageW(window, MM_MIXM_LINE_CHANGE, reinterpret_cast<WPARAM>(self), LineId(i));
            });
    }
    // Entered last, so Lookup finds the handle once its fields are complete.
    std::lock_guard guard(g_handlesLock);
    g_handles.insert(handle);
    *mixer = reinterpret_cast<HMIXER>(handle);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
    auto* handle = reinterpret_cast<MixerHandle*>(mixer);
    {
        std::lock_guard guard(g_handlesLock);
        // The erase also decides who closes: when two threads close the same handle, one gets past
        // here and the other is told it is invalid.
        if (!g_handles.erase(handle)) return MMSYSERR_INVALHANDLE;
    }
    // Done with the handle lock released, so that lock is not held across a call into the audio
    // service.
    if (handle->Observers) CardAudio::Get().RemoveObservers(handle->Observers);
    delete handle;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetID(HMIXEROBJ mixer, UINT* mixerId, DWORD flags)
{
    if (!mixerId) return MMSYSERR_INVALPARAM;
    const MMRESULT result = CheckObject(mixer, flags);
    // There is one mixer, so a valid object has id 0; on failure the caller's variable is left
    // alone.
    if (result == MMSYSERR_NOERROR) *mixerId = 0;
    return result;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags)
{
    if (!line || line->cbStruct < sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
    if (const MMRESULT result = CheckObject(mixer, flags); result != MMSYSERR_NOERROR) return result;
    // A line names the card as its target: an open mixer whose card the tree no longer shows has none to name.
    const std::optional<WinmmCard> card = CardForWinmm();
    if (!card) return MMSYSERR_NODRIVER;
    const MixerView view;
    // The first match wins, so the table's order decides ties. Asking by component type for a
    // microphone or a line finds the playback source, as the recording one stands later.
    for (size_t i = 0; i < view.Lines().size(); ++i) {
        const LineRow& row = view.Lines()[i];
        bool match = false;
        // An unknown query kind is refused at the first row.
        switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            if (line->dwDestination >= kDestinations) return MMSYSERR_INVALPARAM;
            match = row.Source < 0 && row.Destination == line->dwDestination;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            if (line->dwDestination >= kDestinations) return MMSYSERR_INVALPARAM;
            match = row.Source >= 0 && row.Destination == line->dwDestination &&
                    static_cast<DWORD>(row.Source) == line->dwSource;
            break;
        case MIXER_GETLINEINFOF_LINEID: match = LineId(row) == line->dwLineID; break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE: match = row.ComponentType == line->dwComponentType; break;
        default: return MMSYSERR_INVALFLAG;
        }
        if (match) {
            FillLine(view, i, *card, line);
            return MMSYSERR_NOERROR;
        }
    }
    return MIXERR_INVALLINE;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags)
{
    if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSW) || !controls->pamxctrl ||
        controls->cbmxctrl < sizeof(MIXERCONTROLW))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT result = CheckObject(mixer, flags); result != MMSYSERR_NOERROR) return result;
    const MixerView view;
    // Searches the view rather than unpacking the id, so added lines are found and an id that
    // matches no line gives -1.
    auto lineOf = [&view](DWORD id) {
        for (size_t i = 0; i < view.Lines().size(); ++i)
            if (LineId(view.Lines()[i]) == id) return static_cast<int>(i);
        return -1;
    };
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
        const int line = lineOf(controls->dwLineID);
        if (line < 0) return MIXERR_INVALLINE;
        std::vector<size_t> list;
        for (size_t i = 0; i < view.Controls().size(); ++i)
            if (view.Controls()[i].Line == line) list.push_back(i);
        // The array must have been sized from cControls of the line: for the speakers exactly 5,
        // neither fewer nor more.
        if (controls->cControls != list.size()) return MMSYSERR_INVALPARAM;
        // Steps by the caller's element size, which may be larger than the structure known here;
        // plain indexing would then write to the wrong places.
        auto* out = reinterpret_cast<BYTE*>(controls->pamxctrl);
        for (size_t i = 0; i < list.size(); ++i)
            FillControl(view, list[i], reinterpret_cast<MIXERCONTROLW*>(out + i * controls->cbmxctrl));
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
        const int index = FindControl(view, controls->dwControlID);
        if (index < 0) return MIXERR_INVALCONTROL;
        FillControl(view, index, controls->pamxctrl);
        // The caller knew just the control, so it is told the line as well.
        controls->dwLineID = LineId(view.Lines()[view.Controls()[index].Line]);
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
        const int line = lineOf(controls->dwLineID);
        if (line < 0) return MIXERR_INVALLINE;
        // Returns the first control of that type on the line; no line in the tables has two of one
        // type.
        for (size_t i = 0; i < view.Controls().size(); ++i)
            if (view.Controls()[i].Line == line && view.Controls()[i].Type == controls->dwControlType) {
                FillControl(view, i, controls->pamxctrl);
                return MMSYSERR_NOERROR;
            }
        return MIXERR_INVALCONTROL;
    }
    default: return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    if (const MMRESULT result = CheckObject(mixer, flags); result != MMSYSERR_NOERROR) return result;
    const MixerView view;
    int index;
    const ControlRow* row;
    if (const MMRESULT result = CheckDetails(view, details, &index, &row); result != MMSYSERR_NOERROR) return result;
    ControlState c;
    if (!CardAudio::Get().Control(CardControl(*row), &c)) return MMSYSERR_ERROR;
    const bool mux = row->Type == MIXERCONTROL_CONTROLTYPE_MUX;
    // Checked before the query kind is looked at, so it guards both the values and the list texts,
    // which write four items.
    if (mux && details->cMultipleItems != kSelectorItems) return MMSYSERR_INVALPARAM;
    switch (flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
    case MIXER_GETCONTROLDETAILSF_VALUE:
        if (IsFader(row->Type)) {
            if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED)) return MMSYSERR_INVALPARAM;
            const DWORD shown = ControlChannels(index);
            DWORD raw[kMaxControlChannels] = {};
            FaderValues(c, raw, shown);
            auto* out = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
            // A caller asking for one value gets the loudest channel: 40000 and 30000 are reported
            // as 40000.
            if (details->cChannels == 1)
                out[0].dwValue = *std::max_element(raw, raw + shown);
            else
                for (DWORD ch = 0; ch < shown; ++ch) out[ch].dwValue = raw[ch];
            return MMSYSERR_NOERROR;
        }
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_BOOLEAN)) return MMSYSERR_INVALPARAM;
        if (mux) {
            auto* out = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
            // Each item is compared with the card's selection, so the chosen input reads true and
            // the others false.
            for (DWORD item = 0; item < kSelectorItems; ++item) out[item].fValue = SelectorInput(item) == c.Selection;
            return MMSYSERR_NOERROR;
        }
        // A recording input's mute has no switch of its own: it reads muted whenever the selector
        // points at another input. Other switches give the card's value as it is.
        static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue =
            row->SelectorItem >= 0 ? SelectorInput(static_cast<DWORD>(row->SelectorItem)) != c.Selection : c.On;
        return MMSYSERR_NOERROR;
    case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
        if (!mux) return MMSYSERR_INVALPARAM;
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTW)) return MMSYSERR_INVALPARAM;
        auto* out = static_cast<MIXERCONTROLDETAILS_LISTTEXTW*>(details->paDetails);
        for (DWORD item = 0; item < kSelectorItems; ++item) {
            std::memset(&out[item], 0, sizeof(out[item]));
            // Ties each item to its source line, rows 8 to 11: item 2 is "Digital In", row 10,
            // with line id 0x00030001. This holds while kSelectorInputs and those rows keep the
            // same order.
            out[item].dwParam1 = LineId(kRecordingLine + 1 + item);
            out[item].dwParam2 = kLines[kRecordingLine + 1 + item].ComponentType;
            WideCopyBounded(out[item].szName, MIXER_LONG_NAME_CHARS, kLines[kRecordingLine + 1 + item].Name);
        }
        return MMSYSERR_NOERROR;
    }
    default: return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    if (const MMRESULT result = CheckObject(mixer, flags); result != MMSYSERR_NOERROR) return result;
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    const MixerView view;
    int index;
    const ControlRow* row;
    if (const MMRESULT result = CheckDetails(view, details, &index, &row); result != MMSYSERR_NOERROR) return result;
    const int card = CardControl(*row);
    ControlState c;
    if (!CardAudio::Get().Control(card, &c)) return MMSYSERR_ERROR;
    if (IsFader(row->Type)) {
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED)) return MMSYSERR_INVALPARAM;
        const auto* in = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
        DWORD raw[kMaxControlChannels];
        for (DWORD ch = 0; ch < details->cChannels; ++ch) {
            // The values are checked before SetFader is called, so a bad second channel leaves the
            // first unchanged as well.
            if (in[ch].dwValue > kRawMaximum) return MIXERR_INVALVALUE;
            raw[ch] = in[ch].dwValue;
        }
        return SetFader(card, c, raw, details->cChannels, ControlChannels(index));
    }
    if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_BOOLEAN)) return MMSYSERR_INVALPARAM;
    const auto* in = static_cast<const MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
    if (row->Type == MIXERCONTROL_CONTROLTYPE_MUX) {
        if (details->cMultipleItems != kSelectorItems) return MMSYSERR_INVALPARAM;
        // The first item set is the one chosen; later ones are ignored.
        for (DWORD item = 0; item < kSelectorItems; ++item)
            if (in[item].fValue)
                return SUCCEEDED(CardAudio::Get().SetSelection(card, SelectorInput(item), OwnChange(nullptr)))
                           ? MMSYSERR_NOERROR
                           : MIXERR_INVALVALUE;
        return MIXERR_INVALVALUE;  // a selector always has one input chosen
    }
    if (row->SelectorItem >= 0) {
        const auto item = static_cast<DWORD>(row->SelectorItem);
        const bool chosen = SelectorInput(item) == c.Selection;
        // Muting an input that is not chosen, or unmuting the chosen one, changes nothing.
        if ((in[0].fValue != 0) != chosen) return MMSYSERR_NOERROR;
        // Muting the chosen input moves to the next, wrapping at the end: muting item 3 selects (3
        // + 1) % 4 = 0, Line In. Unmuting selects the input itself.
        const UINT input = in[0].fValue ? SelectorInput((item + 1) % kSelectorItems) : SelectorInput(item);
        return SUCCEEDED(CardAudio::Get().SetSelection(card, input, OwnChange(nullptr))) ? MMSYSERR_NOERROR : MIXERR_INVALVALUE;
    }
    // What remains are plain switches: the playback mutes, the digital input switch and the
    // microphone boost.
    return SUCCEEDED(CardAudio::Get().SetOn(card, in[0].fValue != 0, OwnChange(nullptr))) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

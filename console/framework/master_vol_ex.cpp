/*
 * Converts a winmm speaker volume between the driver's raw values and the control's steps, and
 * carries the channel balance across level changes. Open comes first, since it fills line_ and
 * control_, which supply the channel count and the conversion range. Reads and writes both fetch
 * the raw values afresh from the mixer. A setter that silences the control saves the balance and
 * raises the at-zero flag; the next audible write clears both, after SetVolume has used them to
 * restore the channels.
 */
#include "console/framework/master_vol_ex.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/base/wide_string.h"

namespace {

constexpr MMRESULT kNotApplicable = 1;

HMIXEROBJ Object(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }

// Half away from zero, in double precision.
DWORD RoundToDword(double x)
{
    const double rounded = x > 0.0 ? x + 0.5 : x - 0.5;
    // The limits come before the cast because converting a double outside the DWORD range is
    // undefined. Inside them 2.5 becomes 3.0 and is cut to 3.
    if (rounded <= 0.0) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<DWORD>::max())) return std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(rounded);
}

DWORD Largest(const std::vector<DWORD>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

CMasterVolEx::CMasterVolEx(Arithmetic arithmetic) : arithmetic_(arithmetic) {}

CMasterVolEx::~CMasterVolEx() { Close(); }

MMRESULT CMasterVolEx::Open(UINT mixerId, HWND window)
{
    // Drops the former handle, line, control and balance, so nothing of another mixer is applied
    // to the new one.
    Close();
    MMRESULT result = mixerOpen(&mixer_, mixerId, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR) {
        mixer_ = nullptr;
        return result;
    }
    line_.cbStruct = sizeof line_;
    line_.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    result = mixerGetLineInfoW(Object(mixer_), &line_, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
    // A failure here leaves the handle open until Close or the next Open. control_ is still zero
    // from Close, so IsOpenFader answers false meanwhile.
    if (result != MMSYSERR_NOERROR) return result;
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line_.dwLineID;
    request.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    request.cControls = 1;
    request.cbmxctrl = sizeof control_;
    request.pamxctrl = &control_;
    return mixerGetLineControlsW(Object(mixer_), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
}

MMRESULT CMasterVolEx::OpenByName(LPCWSTR deviceName, HWND window) { return Open(FindMixerId(deviceName), window); }

std::vector<std::u16string> MixerProductNames()
{
    std::vector<std::u16string> names;
    const UINT count = mixerGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        MIXERCAPSW caps{};
        // An unreadable mixer still gets an entry: FindMixerId returns the index in this list as
        // the mixer id, and skipping one would shift the ids after it.
        names.emplace_back(mixerGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR
                               ? std::u16string(caps.szPname, WideLength(caps.szPname, MAXPNAMELEN))
                               : std::u16string());
    }
    return names;
}

UINT CMasterVolEx::FindMixerId(LPCWSTR deviceName)
{
    const std::vector<std::u16string> names = MixerProductNames();
    const int found = MatchMixerName(deviceName ? std::u16string_view(deviceName) : std::u16string_view(), names);
    return found < 0 ? 0 : static_cast<UINT>(found);
}

BOOL CMasterVolEx::Close()
{
    remembered_.clear();
    line_ = {};
    control_ = {};
    if (mixer_ != nullptr) mixerClose(mixer_);
    mixer_ = nullptr;
    return TRUE;
}

UINT CMasterVolEx::GetControlId(UINT* id) const
{
    // Close zeroes both structures, so a size of 0 marks one that has not been filled.
    if (mixer_ == nullptr || line_.cbStruct == 0 || control_.cbStruct == 0) return 1;
    *id = control_.dwControlID;
    return 0;
}

// A control without a range or steps would divide by zero in every conversion. The console takes such a
// control as not applying, as a control of another class; the Studio reads it as 0 and writes nothing.
bool CMasterVolEx::IsOpenFader() const
{
    return mixer_ != nullptr && (control_.dwControlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER &&
           HasScale();
}

bool CMasterVolEx::HasScale() const
{
    // Requiring maximum above minimum also keeps the unsigned difference in ToSteps and ToRaw from
    // wrapping.
    return control_.Bounds.dwMaximum > control_.Bounds.dwMinimum && control_.Metrics.cSteps != 0;
}

DWORD CMasterVolEx::Channels() const
{
    // A uniform control takes a single value for all its channels. The floor of 1 keeps the value
    // buffers from being empty.
    return (control_.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0 ? 1 : std::max<DWORD>(line_.cChannels, 1);
}

MMRESULT CMasterVolEx::ReadValues(std::vector<DWORD>* values) const
{
    values->assign(Channels(), 0);
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control_.dwControlID;
    details.cChannels = Channels();
    // MIXERCONTROLDETAILS_UNSIGNED holds a single DWORD, so the vector's storage serves directly
    // as the details array.
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    details.paDetails = values->data();
    return mixerGetControlDetailsW(Object(mixer_), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT CMasterVolEx::WriteValues(std::vector<DWORD>& values) const
{
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control_.dwControlID;
    details.cChannels = static_cast<DWORD>(values.size());
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    details.paDetails = values.data();
    return mixerSetControlDetails(Object(mixer_), &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

DWORD CMasterVolEx::Scale(DWORD a, DWORD b, DWORD c) const { return ScaleMixerValue(arithmetic_, a, b, c); }

// The two forms differ on fractions: 5 x 1 / 2 gives 3 rounded and 2 truncated.
DWORD ScaleMixerValue(CMasterVolEx::Arithmetic arithmetic, DWORD a, DWORD b, DWORD c)
{
    if (c == 0) return 0;  // no range: nothing to scale by
    // In 64 bits: the product of two mixer values does not fit in 32.
    if (arithmetic == CMasterVolEx::Arithmetic::kRounded) return RoundToDword(static_cast<double>(a) * b / c);
    const uint64_t q = uint64_t{a} * b / c;
    return q > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(q);
}

DWORD CMasterVolEx::ToSteps(DWORD raw) const
{
    // With bounds 0 to 65535 and 100 steps, a raw 32768 comes to 50.0008 and gives 50 in either
    // arithmetic.
    return Scale(raw, control_.Metrics.cSteps, control_.Bounds.dwMaximum - control_.Bounds.dwMinimum);
}

DWORD CMasterVolEx::ToRaw(DWORD steps) const
{
    // With the same bounds, 50 steps come to 32767.5, which is 32768 rounded and 32767 truncated.
    return Scale(control_.Bounds.dwMaximum - control_.Bounds.dwMinimum, steps, control_.Metrics.cSteps);
}

void CMasterVolEx::Remember(const std::vector<DWORD>& values, DWORD maximum, bool atZero)
{
    remembered_ = values;
    rememberedMaximum_ = maximum;
    // The flag is raised here but never lowered: a later read that passes false replaces the
    // values and keeps the flag until Forget.
    if (atZero) rememberedAtZero_ = TRUE;
}

void CMasterVolEx::Forget()
{
    remembered_.clear();
    rememberedMaximum_ = 0;
    rememberedAtZero_ = FALSE;
}

MMRESULT CMasterVolEx::GetVolume(UINT* steps)
{
    if (arithmetic_ == Arithmetic::kTruncated && mixer_ != nullptr &&
        (control_.dwControlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER && !HasScale()) {
        *steps = 0;
        return MMSYSERR_NOERROR;
    }
    if (!IsOpenFader()) return kNotApplicable;
    std::vector<DWORD> values;
    if (MMRESULT result = ReadValues(&values); result != MMSYSERR_NOERROR) return result;
    const DWORD largest = Largest(values);
    *steps = ToSteps(largest);
    // All-zero values hold no balance, and storing them would wipe the one kept from before the
    // silence.
    if (largest != 0) Remember(values, largest, false);
    return MMSYSERR_NOERROR;
}

MMRESULT CMasterVolEx::SetVolume(UINT steps)
{
    if (!IsOpenFader()) return kNotApplicable;
    std::vector<DWORD> current;
    if (MMRESULT result = ReadValues(&current); result != MMSYSERR_NOERROR) return result;
    const DWORD largest = Largest(current);
    const DWORD raw = ToRaw(steps);
    std::vector<DWORD> values(current.size(), 0);
    // Tests the converted value, because a nonzero step can still become 0: with a range of 10 and
    // 100 steps, 1 step is 0.1 raw.
    if (raw != 0) {
        // The sizes must agree because remembered_ is indexed by the current channels. An emptied
        // remembered_ cannot match, as there is at least one channel.
        const bool restore = rememberedAtZero_ && remembered_.size() == current.size() && rememberedMaximum_ != 0;
        for (size_t i = 0; i < values.size(); ++i) {
            // Scaling by target over largest keeps the ratios: channels at 200 and 100 with a
            // target of 50 become 50 and 25. With no balance to go by, the channels all get the
            // target.
            if (restore)
                values[i] = Scale(remembered_[i], raw, rememberedMaximum_);
            else if (largest != 0)
                values[i] = Scale(current[i], raw, largest);
            else
                values[i] = raw;
        }
        // Has to follow the loop, which still reads the remembered values.
        Forget();
    } else if (largest != 0) {
        // The write below zeroes the channels on the device, so the balance is saved first.
        // Setting zero again finds largest at 0 and leaves that save alone.
        Remember(current, largest, true);
    }
    return WriteValues(values);
}

UINT CMasterVolEx::GetChannelVolumes(MasterChannelVolumes* record)
{
    if (!IsOpenFader() || record == nullptr) return 1;
    std::vector<DWORD> values;
    if (ReadValues(&values) != MMSYSERR_NOERROR) return 1;
    record->cbSize = kMasterChannelVolumesSize;
    record->channels = static_cast<DWORD>(values.size());
    record->steps = control_.Metrics.cSteps;
    // Allocated after the last check that returns 1, so only a result of 0 hands the caller an
    // array.
    record->values = new DWORD[values.size()];
    bool anyAudible = false;
    for (size_t i = 0; i < values.size(); ++i) {
        record->values[i] = ToSteps(values[i]);
        // Judged in steps, not raw: levels so low that they convert to 0 do not replace the
        // remembered balance.
        anyAudible = anyAudible || record->values[i] != 0;
    }
    if (anyAudible) Remember(values, Largest(values), false);
    return 0;
}

UINT CMasterVolEx::SetChannelVolumes(MasterChannelVolumes record)
{
    if (!IsOpenFader() || record.cbSize != kMasterChannelVolumesSize || record.channels != Channels() ||
        record.values == nullptr)
        return 1;
    std::vector<DWORD> current;
    if (ReadValues(&current) != MMSYSERR_NOERROR) return 1;
    const DWORD largest = Largest(current);
    std::vector<DWORD> values(current.size());
    bool anyAudible = false;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = ToRaw(record.values[i]);
        anyAudible = anyAudible || values[i] != 0;
    }
    // Levels given per channel are a balance of their own, so the kept one is dropped. An all-zero
    // record saves the current balance instead, for a later SetVolume to restore.
    if (anyAudible)
        Forget();
    else if (largest != 0)
        Remember(current, largest, true);
    return WriteValues(values);
}

std::u16string_view BracketTail(std::u16string_view name)
{
    // Searches from the end, so "Mix [1] [2]" gives "[2]".
    const size_t bracket = name.rfind(u'[');
    return bracket == std::u16string_view::npos ? name : name.substr(bracket);
}

int MatchMixerName(std::u16string_view wanted, const std::vector<std::u16string>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (WideEqualNoCase(names[i], wanted)) return static_cast<int>(i);
    // A name without a tag counts whole: it was compared whole above.
    if (wanted.find(u'[') == std::u16string_view::npos) return -1;
    const std::u16string_view tail = BracketTail(wanted);
    // "Long Device [A1]" finds a shortened "Long Dev [A1]" by the tail "[A1]". Unlike the
    // whole-name pass, this comparison is case-sensitive, and the lowest index wins when several
    // tails agree.
    for (size_t i = 0; i < names.size(); ++i)
        if (BracketTail(names[i]) == tail) return static_cast<int>(i);
    return -1;
}

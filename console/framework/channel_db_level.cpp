/*
 * Maps one slider position to the decibel levels of all channels and back. The Read functions bind
 * a record to a control through Bind, which caches its range and takes a first reading;
 * GetPartLevelPercent and SetLevel then work on that record. storedLevels holds the last levels
 * read at a position other than 0, or last written by such a position, so a control pulled down to
 * 0 can get its channel balance back on the linear scale.
 */
#include "console/framework/channel_db_level.h"

#include <algorithm>
#include <cmath>

namespace {

// Decibels to an amplitude ratio: -20 dB gives 0.1, 0 dB gives 1.
float Amplitude(float db) { return std::pow(10.0f, db * 0.05f); }

// Reading steps 1 to 3: every channel's level (a failed read counts as the minimum), their peak, and the
// position of that peak.
int ReadPosition(const CChannelDbLevel& r, float* levels, float* peakOut)
{
    for (UINT c = 0; c < r.channelCount; ++c)
        if (FAILED(r.levelControl->GetLevel(c, &levels[c]))) levels[c] = r.minimum;
    const float peak = r.PeakLevel(levels, r.channelCount);
    if (peakOut) *peakOut = peak;
    // On the decibel scale a range of -60 to 0 with a peak of -15 gives 45 * 100 / 60 = 75. On the
    // linear scale a peak of -6 gives about 50, as its amplitude is near 0.5.
    const float position = r.linear ? (Amplitude(peak) - r.linearMinimum) * 100.0f / (r.linearMaximum - r.linearMinimum)
                                    : (peak - r.minimum) * 100.0f / (r.maximum - r.minimum);
    return static_cast<int>(position + 0.5f);
}

int PositionOf(const CChannelDbLevel& r, float peak)
{
    const float position = r.linear ? (Amplitude(peak) - r.linearMinimum) * 100.0f / (r.linearMaximum - r.linearMinimum)
                                    : (peak - r.minimum) * 100.0f / (r.maximum - r.minimum);
    return static_cast<int>(position + 0.5f);
}

// Reading step 4 on top of 1 to 3.
int Refresh(CChannelDbLevel& r)
{
    float levels[CChannelDbLevel::kMaxChannels];
    const int position = ReadPosition(r, levels, nullptr);
    // At position 0 the stored levels stay as they were, since levels at the bottom have lost the
    // balance between the channels.
    if (position != 0) std::copy(levels, levels + r.channelCount, r.storedLevels);
    return position;
}

// Binding the control already held just refreshes the levels; the record then keeps its scale,
// whatever linear says. Another control replaces the old one, and a failure returns FALSE.
BOOL Bind(CChannelDbLevel* r, IUnknown* object, REFIID iid, BOOL linear)
{
    if (!r || !object) return FALSE;
    // Whatever the first answer left is released, whether the call failed or not.
    ComRef<IPerChannelDbLevel> answer;
    if (SUCCEEDED(object->QueryInterface(iid, answer.OutVoid())) && answer && answer.Get() == r->levelControl.Get()) {
        answer.Reset();
        Refresh(*r);
        return TRUE;
    }
    answer.Reset();
    r->Reset();
    r->Release();
    r->linear = linear;
    if (FAILED(r->levelControl.Received(object->QueryInterface(iid, r->levelControl.OutVoid()))) || !r->levelControl) return FALSE;
    // The range is read from channel 0 and applied to all channels; those past kMaxChannels are
    // neither read nor set.
    UINT channels = 0;
    float minDb = 0, maxDb = 0, stepDb = 0;
    // A degenerate range (no span or no step) would divide by zero: such a control counts as unavailable.
    if (FAILED(r->levelControl->GetChannelCount(&channels)) || FAILED(r->levelControl->GetLevelRange(0, &minDb, &maxDb, &stepDb)) ||
        !(maxDb > minDb) || !(stepDb > 0.0f)) {
        r->Release();
        return FALSE;
    }
    r->channelCount = std::min(channels, CChannelDbLevel::kMaxChannels);
    r->minimum = minDb;
    r->maximum = maxDb;
    r->step = stepDb;
    r->linearMinimum = Amplitude(minDb);
    r->linearMaximum = Amplitude(maxDb);
    std::fill(r->storedLevels, r->storedLevels + CChannelDbLevel::kMaxChannels, minDb);
    Refresh(*r);
    return TRUE;
}

}  // namespace

void CChannelDbLevel::Reset()
{
    minimum = kNone;
    maximum = 0.0f;
    channelCount = 0;
    std::fill(storedLevels, storedLevels + kMaxChannels, kNone);
}

void CChannelDbLevel::Release()
{
    levelControl.Reset();
}

float CChannelDbLevel::PeakLevel(const float* levels, UINT count) const
{
    // Without channels the clamp turns kNone into the minimum.
    float peak = kNone;
    for (UINT i = 0; i < count; ++i) peak = std::max(peak, levels[i]);
    return std::clamp(peak, minimum, maximum);
}

float CChannelDbLevel::SnapToStep(float level) const
{
    level = std::clamp(level, minimum, maximum);
    if (!(step > 0.0f)) return level;  // no step to snap to
    // Snaps to multiples of the step counted from 0 dB. With a step of 1.5, -10 truncates to -9,
    // which is 1 away and more than half a step, so the result is -10.5.
    const float q = std::trunc(level / step) * step;
    if (std::fabs(level - q) <= step * 0.5f) return q;
    return level > 0.0f ? q + step : q - step;
}

BOOL CChannelDbLevel::SetLevel(int position, const GUID* eventContext)
{
    if (!levelControl) return FALSE;
    // Position 0 silences the channels but leaves storedLevels alone, for the next raise to start
    // from.
    if (position == 0) {
        for (UINT c = 0; c < channelCount; ++c) levelControl->SetLevel(c, minimum, eventContext);
        return TRUE;
    }
    float current[kMaxChannels];
    float currentPeak = 0.0f;
    const int currentPosition = ReadPosition(*this, current, &currentPeak);
    const float storedPeak = PeakLevel(storedLevels, channelCount);
    const int storedPosition = PositionOf(*this, storedPeak);
    float targets[kMaxChannels];
    // With nothing above the bottom now or in store there is no balance to scale, so all channels
    // get the same level.
    if (currentPosition == 0 && storedPosition == 0) {
        const float target = linear ? 20.0f * std::log10(linearMinimum + (linearMaximum - linearMinimum) * position * 0.01f)
                                    : minimum + (maximum - minimum) * position * 0.01f;
        std::fill(targets, targets + channelCount, target);
    } else {
        // The reference has a position of at least 1, which keeps the fraction above 0 for the
        // division below.
        const float reference = currentPosition > 0 ? currentPeak : storedPeak;
        const float fraction = linear ? (Amplitude(reference) - linearMinimum) / (linearMaximum - linearMinimum)
                                      : (reference - minimum) / (maximum - minimum);
        // Linear example with a range of -60 to 0: stored levels 0 and -6 with the peak at 0 give
        // a fraction of 1; position 50 gives a scale of 0.5 and targets near -6 and -12, so the
        // channels stay 6 dB apart.
        const float scale = position * 0.01f / fraction;
        for (UINT c = 0; c < channelCount; ++c)
            targets[c] = linear ? 20.0f * std::log10(Amplitude(storedLevels[c]) * scale)
                                : minimum + (maximum - minimum) * position * 0.01f;
    }
    for (UINT c = 0; c < channelCount; ++c) {
        const float level = SnapToStep(targets[c]);
        storedLevels[c] = level;
        levelControl->SetLevel(c, level, eventContext);
    }
    return TRUE;
}

BOOL ReadTrebleLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear)
{
    return Bind(record, control, IID_IAudioTreble, linear);
}

BOOL ReadBassLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear)
{
    return Bind(record, control, IID_IAudioBass, linear);
}

BOOL ReadVolumeLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear)
{
    return Bind(record, control, IID_IAudioVolumeLevel, linear);
}

BOOL GetPartLevelPercent(CChannelDbLevel* record, int* position)
{
    if (!record || !record->levelControl) return FALSE;
    // Reading also takes over the present levels as the stored balance, unless the position is 0.
    const int value = Refresh(*record);
    if (position) *position = value;
    return TRUE;
}

// Needs a record, not null; before a control is bound the range is kNone to 0.
float ClampPartLevel(const CChannelDbLevel* record, float level) { return std::clamp(level, record->minimum, record->maximum); }

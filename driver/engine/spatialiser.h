#pragma once
// Renders a positional voice's mono signal through one 25-tap head-related filter per ear, the rear
// pair taking the same filter output through a Q15 ratio, the other speakers fed plain delayed
// gains; every change of gains or direction is crossfaded over one period.
#include <array>

#include "driver/engine/filter_sections.h"
#include "driver/engine/hrtf_tables.h"
#include "driver/engine/stream_node.h"

// Gains by speaker position: the in/out record of the panning law.
using SpeakerGains = std::array<float, RenderBufferChannels>;

// The panning law over a layout of `count` channels with speaker `mask`: FL and FR come in equal
// (the voice's gain); positions the law does not reach keep the caller's values.
void ComputeSpeakerPanGains(SpeakerGains& gains, ULONG count, ULONG mask, float azimuth, float elevation,
                            double blend);

class CSpatialiser {
public:
    // Samples of input history kept in front of each period's work buffer.
    static constexpr ULONG HistoryLength = 64;

    void SetSampleRate(LONG rate);
    void Configure(ULONG mask, ULONG count);
    void ApplyGains(SpeakerGains& gains, bool fade);
    void SelectHrtf(float azimuth, float elevation, bool fade);
    // outputs: 32-bit blocks by speaker position; work holds the period's input from sample
    // HistoryLength on, its first HistoryLength samples are filled here.
    void MixHrtf(LONG* const (&outputs)[RenderBufferChannels], SHORT* work, ULONG frames);

    SHORT History[HistoryLength] = {};
    FirMixState LeftFilter;
    FirMixState RightFilter;
    LONG SampleRate = 0;
    ULONG ChannelMask = 0;
    ULONG ChannelCount = 0;
    ULONG DirectDelay = 0;  // samples by which the plain-gain paths are delayed
    bool Changed = false;
    bool Fade = false;
    LONG Gains[RenderBufferChannels] = {};         // Q15 per position, 0 .. 32767
    USHORT DirectGains[RenderBufferChannels] = {};  // in use by the plain-gain paths
    const HrtfRecord* LeftRecord = nullptr;
    const HrtfRecord* RightRecord = nullptr;

private:
    void Reload();
    void MixPlain(LONG* const (&outputs)[RenderBufferChannels], const SHORT* xd, ULONG frames, int ramp);

    // The layout's present positions, and those after FL and FR with BL and BR left out (the pair
    // filters feed them): walked once per layout rather than in every period that fades.
    ULONG m_Positions[RenderBufferChannels] = {};
    ULONG m_PositionCount = 0;
    ULONG m_PlainPositions[RenderBufferChannels] = {};
    ULONG m_PlainCount = 0;
};

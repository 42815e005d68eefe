/*
 * Renders one period of a source's channels into the output's speaker layout. Setters record the
 * new settings and raise ChangeFlags; Process acts on them at the start of the next period,
 * through SelectMode and then ClearHistories, so no setting changes inside a period. One renderer
 * then writes the output by mode, and OutputStage adds the positions the renderers leave out. The
 * two virtual modes filter speaker pairs through ShufflerPair and add either reflections or
 * crosstalk sections. Setup must have supplied the memory: the m_Work blocks are scratch that
 * these steps reuse in turn.
 */
#include "driver/engine/channel_renderer.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "driver/engine/block_arithmetic.h"
#include "driver/engine/halfband_crossfeed_kernels.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

namespace {

// Serves as a mixing gain and as the coefficient of the reflections' smoothing filter.
constexpr float HalfGain = 0.5f;
// A side channel is split unevenly between front and back; the two gains add up to 1.
constexpr float SideToFront = 0.366f;
constexpr float SideToBack = 0.634f;
constexpr float DiffuserGain = 0.6f;

// The eight reflection lines take the source positions FL, FR, SL, SR, BL, BR, FC, BC.
constexpr ULONG LinePositions[8] = {FrontLeft, FrontRight, SideLeft, SideRight, BackLeft, BackRight, FrontCentre, BackCentre};

// One rate's lines, in samples: eight lengths, and eight tap delays per line. Taps 0 to 3 feed the
// left output and taps 4 to 7 the right. A tap may be as long as its line's length, which is why
// LineCapacity must exceed the length.
struct ReflectionRate {
    ULONG Rate;
    ULONG Lengths[8];
    ULONG Delays[8][8];
};
constexpr ReflectionRate ReflectionRates[] = {
    {48000,
     {611, 581, 703, 668, 684, 661, 576, 563},
     {{139, 611, 546, 324, 146, 583, 549, 351},
      {170, 413, 552, 553, 163, 386, 549, 581},
      {392, 672, 414, 270, 400, 703, 422, 301},
      {361, 269, 408, 637, 352, 238, 400, 668},
      {506, 684, 291, 313, 512, 654, 300, 342},
      {479, 306, 285, 631, 473, 277, 276, 661},
      {171, 517, 568, 515, 171, 490, 568, 542},
      {563, 516, 148, 485, 563, 489, 148, 512}}},
    {44100,
     {562, 534, 646, 614, 629, 607, 522, 517},
     {{128, 562, 501, 298, 135, 536, 504, 322},
      {156, 380, 508, 508, 150, 355, 505, 534},
      {360, 617, 380, 249, 368, 646, 388, 277},
      {331, 247, 376, 585, 323, 219, 368, 614},
      {464, 629, 268, 288, 470, 602, 276, 314},
      {440, 281, 261, 580, 434, 255, 253, 607},
      {157, 475, 522, 473, 157, 450, 522, 498},
      {517, 474, 136, 445, 517, 449, 136, 470}}},
    {22050,
     {281, 267, 323, 307, 315, 304, 261, 259},
     {{64, 281, 250, 149, 67, 268, 252, 161},
      {78, 190, 254, 254, 75, 178, 252, 267},
      {180, 309, 190, 124, 184, 323, 194, 138},
      {166, 123, 188, 293, 162, 109, 184, 307},
      {232, 315, 134, 144, 235, 301, 138, 157},
      {220, 141, 131, 290, 217, 128, 127, 304},
      {79, 238, 261, 236, 79, 225, 261, 249},
      {259, 237, 68, 223, 259, 225, 68, 235}}},
};

// Tap gains, the same at every rate.
constexpr float ReflectionGains[8][8] = {
    {0.171933f, 0.0629986f, 0.0875216f, 0.145613f, 0.116671f, 0.0997819f, 0.0760722f, 0.0796574f},
    {0.11082f, 0.0761867f, 0.0757209f, 0.103568f, 0.159391f, 0.131293f, 0.0870567f, 0.0649764f},
    {0.102669f, 0.0909161f, 0.113631f, 0.164345f, 0.0655619f, 0.0456564f, 0.0809792f, 0.0921003f},
    {0.0689106f, 0.0990353f, 0.0823616f, 0.0945162f, 0.111212f, 0.175921f, 0.11648f, 0.0514842f},
    {0.0821867f, 0.0392506f, 0.142457f, 0.15219f, 0.0591074f, 0.0929855f, 0.0987087f, 0.0605635f},
    {0.0613751f, 0.0646463f, 0.100996f, 0.0955283f, 0.0866628f, 0.163101f, 0.147511f, 0.0401611f},
    {0.132684f, 0.0655294f, 0.0798226f, 0.108524f, 0.132684f, 0.112203f, 0.0798226f, 0.0643295f},
    {0.0653109f, 0.0451554f, 0.173437f, 0.115353f, 0.0653109f, 0.114657f, 0.173437f, 0.0454275f},
};

// The next multiple of 8 strictly above the length: 703 gives 704, and 576 gives 584. A delay
// equal to the length therefore stays below the capacity and is not folded to 0 by the modulo in
// Reflections.
constexpr ULONG LineCapacity(ULONG length) { return (length & ~7u) + 8; }
// The longest line of any rate.
constexpr ULONG LineCapacityMax = LineCapacity(703);
constexpr ULONG ShortestTapDelay = 8;
// Has to hold a period plus the diffuser's delay. With the delay of 256 at a rate of 48000,
// periods of up to 768 frames fit.
constexpr ULONG DiffuserRingLength = 1024;
// Laps of a diffuser's ring until what circulates (0.6 per lap) is 100 dB down.
constexpr ULONG DiffuserLaps = 23;
// What the crosstalk canceller's sections still ring out after their input stops.
constexpr ULONG CancellerTail = 1024;

// Room in front of each work block: the dot products' window starts one element before its data.
constexpr ULONG WorkLead = 4;
// A filter's history is placed in front of the period in a work block, so the blocks are sized for
// the longest one.
constexpr ULONG LongestFilter = VirtualSideMax;

// The rates match the rows of ReflectionRates; a rate accepted here without a row would leave the
// reflection lines without buffers.
bool IsVirtualRate(LONG rate) { return rate == 22050 || rate == 44100 || rate == 48000; }

// Adds g x in[0 .. n-1] into out, wrapping `in` at `capacity` from `start`.
void AddScaledWrapped(float* out, const float* line, ULONG capacity, ULONG start, ULONG n, float g)
{
    ULONG at = start;
    ULONG done = 0;
    while (done < n) {
        // Runs to the end of the line or of the request, whichever comes first. With a capacity of
        // 616, a start of 600 and n = 32, it adds 16 samples and then 16 more from index 0. The
        // start must lie below the capacity, and the capacity must not be 0, or the loop would not
        // advance.
        const ULONG run = capacity - at < n - done ? capacity - at : n - done;
        for (ULONG i = 0; i < run; ++i) {
            out[done + i] += g * line[at + i];
        }
        done += run;
        at = 0;
    }
}

}  // namespace

// A ring without memory just has its positions reset. Both positions become equal, so a user that
// needs a delay has to move Write ahead again.
void CircularBuffer::Clear()
{
    if (Samples != nullptr) {
        std::memset(Samples, 0, Length * sizeof(float));
    }
    Read = 0;
    Write = 0;
}

CChannelRenderer::~CChannelRenderer() { Release(); }

// Takes the longest period Process will be given. Earlier memory is released first, so after a
// failure the renderer holds none and Process renders nothing.
bool CChannelRenderer::Setup(ULONG frames)
{
    Release();
    // Room for the lead, the longest history and a period, rounded up to whole groups of four
    // floats. With a lead of four floats as well, each block's data starts on a 16-byte boundary.
    const ULONG block = WorkLead + ((frames + LongestFilter + 3) & ~3u);
    // One allocation holds the four work blocks, the eight reflection lines at their largest
    // capacity and the two diffuser rings. These factors must match the pointers handed out below.
    const SIZE_T floats = SIZE_T{4} * block + SIZE_T{8} * LineCapacityMax + SIZE_T{2} * DiffuserRingLength;
    m_Memory = DriverAllocate(floats * sizeof(float) + 15);
    if (m_Memory == nullptr) {
        return false;
    }
    // Rounds up to a 16-byte boundary, for which 15 spare bytes were requested. m_Memory keeps the
    // original address, because that is the one to free.
    float* at = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(m_Memory) + 15) & ~std::uintptr_t{15});
    for (float*& work : m_Work) {
        work = at + WorkLead;
        at += block;
    }
    m_LineStorage = at;
    at += SIZE_T{8} * LineCapacityMax;
    m_RingStorage = at;
    m_Frames = frames;
    for (ULONG d = 0; d < 2; ++d) {
        Diffusers[d].Ring.Samples = m_RingStorage + d * DiffuserRingLength;
        Diffusers[d].Ring.Length = DiffuserRingLength;
    }
    // Raising the flags makes the next Process choose the mode and hand the new line storage to
    // the reflections. ResetHistory has it cleared before it is first read.
    ChangeFlags = FormatsChanged | StereoProcessingChanged | RateChanged | HeadphonesChanged;
    ResetHistory = true;
    return true;
}

// Lines, rings and work pointers all point into the one allocation, so they are dropped along with
// it. A zero m_Frames and a null m_Memory mark the renderer as not set up.
void CChannelRenderer::Release()
{
    for (ReflectionLine& line : Lines) {
        line.Buffer = nullptr;
        line.Capacity = 0;
    }
    for (AllPassDiffuser& d : Diffusers) {
        d.Ring = CircularBuffer{};
    }
    DriverFree(m_Memory);
    m_Memory = nullptr;
    m_Frames = 0;
    for (float*& work : m_Work) {
        work = nullptr;
    }
    m_LineStorage = nullptr;
    m_RingStorage = nullptr;
}

// Raises the flag on each call, even for equal formats, so a call empties the filter histories at
// the next Process. The sample rate is not taken from the formats; SetSampleRate supplies it.
void CChannelRenderer::SetFormats(const SampleFormat& output, const SampleFormat& source)
{
    OutputMask = output.ChannelMask;
    OutputCount = output.Channels;
    SourceMask = source.ChannelMask;
    SourceCount = source.Channels;
    ChangeFlags |= FormatsChanged;
}

void CChannelRenderer::SetHeadphones(bool headphones)
{
    // An unchanged setting raises no flag; otherwise repeating it would cut off the ringing
    // filters.
    if (Headphones != headphones) {
        Headphones = headphones;
        ChangeFlags |= HeadphonesChanged;
    }
}

void CChannelRenderer::SetStereoProcessing(bool on)
{
    if (StereoProcessing != on) {
        StereoProcessing = on;
        ChangeFlags |= StereoProcessingChanged;
    }
}

void CChannelRenderer::SetSampleRate(LONG rate)
{
    if (SampleRate != rate) {
        SampleRate = rate;
        ChangeFlags |= RateChanged;
    }
}

// Answers for the mode and filters chosen by the last SelectMode, so a setting still waiting in
// ChangeFlags is not counted. The plain mixing modes keep no signal history and need no tail.
ULONG CChannelRenderer::GetTailFrames() const
{
    if ((Mode != RenderMode::VirtualHeadphones && Mode != RenderMode::VirtualSpeakers) || FilterSet == nullptr) {
        return 0;
    }
    const ULONG filters = FilterSet->SideLength;  // the longest of the rate's filters
    if (Mode == RenderMode::VirtualSpeakers) {
        return filters + CancellerTail;
    }
    ULONG longestTap = 0;
    for (const ReflectionLine& line : Lines) {
        for (ULONG delay : line.TapDelay) {
            longestTap = delay > longestTap ? delay : longestTap;
        }
    }
    // The filter, the longest reflection and the diffuser follow one another, so their lengths add
    // up. At 48000 the last two come to 703 + 23 * 256 = 6591 frames.
    return filters + longestTap + DiffuserLaps * static_cast<ULONG>(Diffusers[0].Delay);
}

// Assigns storage, delays and gains for the present rate. SelectMode has already detached the
// lines, so when no row matches or there is no storage they stay without buffers and Reflections
// skips them.
void CChannelRenderer::LoadReflections()
{
    const ReflectionRate* rate = nullptr;
    for (const ReflectionRate& r : ReflectionRates) {
        if (static_cast<LONG>(r.Rate) == SampleRate) {
            rate = &r;
        }
    }
    if (rate == nullptr || m_LineStorage == nullptr) {
        return;
    }
    for (ULONG l = 0; l < 8; ++l) {
        ReflectionLine& line = Lines[l];
        line.Capacity = LineCapacity(rate->Lengths[l]);
        // Lines sit at a fixed spacing of the largest capacity, so a change of rate needs no new
        // allocation.
        line.Buffer = m_LineStorage + l * LineCapacityMax;
        std::memset(line.Buffer, 0, line.Capacity * sizeof(float));
        line.WritePosition = 0;
        for (ULONG t = 0; t < 8; ++t) {
            const ULONG delay = rate->Delays[l][t];
            // The smallest delay in the table is 64, so the floor would matter just for a shorter
            // entry.
            line.TapDelay[t] = delay < ShortestTapDelay ? ShortestTapDelay : delay;
            line.TapGain[t] = ReflectionGains[l][t];
        }
    }
    for (AllPassDiffuser& d : Diffusers) {
        d.Gain = DiffuserGain;
        // A delay of 256 samples at 48000 kept constant in time; adding 0.5 before truncation
        // rounds it: 235 at 44100 and 118 at 22050.
        d.Delay = TruncateToInt(static_cast<float>(SampleRate) * 256.0f / 48000.0f + 0.5f);
    }
}

// Runs at the start of a period with the flags collected since the last one. Several flags may be
// set at once, so the blocks are tested independently, and the flags are cleared at the end.
void CChannelRenderer::SelectMode()
{
    if (ChangeFlags & (RateChanged | HeadphonesChanged)) {
        ResetHistory = true;
        // Detaches the lines first, so that leaving headphones or a virtual rate does not keep
        // lines with the old rate's delays.
        for (ReflectionLine& line : Lines) {
            line.Buffer = nullptr;
            line.Capacity = 0;
        }
        if (IsVirtualRate(SampleRate)) {
            if (Headphones) {
                LoadReflections();
            } else {
                LoadCrossfeedSections(Crossfeed, static_cast<ULONG>(SampleRate));
            }
        }
    }
    // The choice below also depends on the rate through IsVirtualRate, so a new rate has to arrive
    // together with SetFormats for the mode to follow it.
    if (ChangeFlags & (FormatsChanged | StereoProcessingChanged | HeadphonesChanged)) {
        ResetHistory = true;
        switch (OutputMask) {
        // Masks 11 and 59 are 3 and 51 with one more bit, 8, and share their modes.
        case 3:
        case 11:
            Mode = RenderMode::Stereo;
            if (StereoProcessing && IsVirtualRate(SampleRate)) {
                Mode = Headphones ? RenderMode::VirtualHeadphones : RenderMode::VirtualSpeakers;
            }
            break;
        case 51:
        case 59:
            Mode = RenderMode::Quad;
            break;
        case 55: case 63: case 255: case 319: case 1539: case 1543: case 1547: case 1551: case 1587: case 1591:
        case 1595: case 1599: case 1807:
            Mode = RenderMode::Surround;
            break;
        default:
            break;  // an unlisted layout keeps the mode selected before
        }
    }
    // The filters follow the rate; the voice announces a new rate together with its formats.
    if (ChangeFlags & (FormatsChanged | RateChanged)) {
        // The histories hold samples of the old rate, laid out for the old filter lengths, and
        // cannot be continued with new filters.
        ResetHistory = true;
        FilterSet = FindVirtualSpeakerArrays(static_cast<ULONG>(SampleRate));
    }
    ChangeFlags = 0;
}

// Empties signal memories and leaves coefficients, gains and delays in place. It must follow
// SelectMode, since the diffusers' start position uses the delay loaded there.
void CChannelRenderer::ClearHistories()
{
    std::memset(FrontHistory, 0, sizeof(FrontHistory));
    std::memset(SideHistory, 0, sizeof(SideHistory));
    std::memset(RearHistory, 0, sizeof(RearHistory));
    std::memset(BackCentreHistory, 0, sizeof(BackCentreHistory));
    // Write positions need no reset: in a line full of zeros any position is as good as another.
    for (ReflectionLine& line : Lines) {
        if (line.Buffer != nullptr) {
            std::memset(line.Buffer, 0, line.Capacity * sizeof(float));
        }
    }
    SmoothState[0] = SmoothState[1] = 0.0f;
    for (AllPassDiffuser& d : Diffusers) {
        d.Ring.Clear();
        // Placing Write ahead of Read by the delay is what makes a sample come out that many
        // frames after it went in. The length test avoids a modulo by zero while no ring memory is
        // attached.
        d.Ring.Write = d.Ring.Length == 0 ? 0 : static_cast<ULONG>(d.Delay) % d.Ring.Length;
    }
    for (BiquadSection* group : {Crossfeed.LeftSections, Crossfeed.RightSections}) {
        for (ULONG i = 0; i < 3; ++i) {
            // Only the two state values are cleared; the section coefficients stay valid for the
            // present rate.
            group[i].s1 = group[i].s2 = 0.0f;
        }
    }
    for (BiquadSection* group : {Crossfeed.SideASections, Crossfeed.SideBSections}) {
        for (ULONG i = 0; i < 2; ++i) {
            group[i].s1 = group[i].s2 = 0.0f;
        }
    }
    std::memset(Crossfeed.DelayLineA, 0, sizeof(Crossfeed.DelayLineA));
    std::memset(Crossfeed.DelayLineB, 0, sizeof(Crossfeed.DelayLineB));
}

// The order matters: SelectMode may ask for a reset, and the reset must come before rendering.
// OutputStage comes last because it adds to channels the renderer has already filled.
void CChannelRenderer::Process(RenderBuffer& output, const RenderBuffer& source)
{
    if (ChangeFlags != 0) {
        SelectMode();
    }
    if (ResetHistory) {
        ResetHistory = false;
        ClearHistories();
    }
    output.Frames = source.Frames;
    // No layout has been recognised yet, or there is no memory. The output gets its frame count,
    // but its channels are not written.
    if (Mode == RenderMode::None || m_Memory == nullptr) {
        return;
    }
    assert(source.Frames <= m_Frames);
    switch (Mode) {
    case RenderMode::Stereo:
        RenderStereo(output, source);
        break;
    case RenderMode::Quad:
        RenderQuad(output, source);
        break;
    case RenderMode::Surround:
        RenderSurround(output, source);
        break;
    case RenderMode::VirtualHeadphones:
    case RenderMode::VirtualSpeakers:
        // Without filters for the rate the virtual modes fall back to the plain stereo mix.
        if (FilterSet != nullptr) {
            RenderVirtual(output, source, Mode == RenderMode::VirtualHeadphones);
        } else {
            RenderStereo(output, source);
        }
        break;
    case RenderMode::None:
        break;
    }
    OutputStage(output, source);
}

// Builds the centre part once in the left channel, copies it to the right, and only then adds the
// positions of each side. Mixing a left position before the copy would leak it into the right
// channel.
void CChannelRenderer::RenderStereo(RenderBuffer& o, const RenderBuffer& s)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    // The output is zeroed before the source is read, so the two buffers must not share channel
    // memory.
    std::memset(o.Channel[FrontLeft], 0, n * sizeof(float));
    for (ULONG p : {FrontCentre, BackCentre, TopCentre}) {
        if (SourceHas(p)) {
            k->MixScaled(k, o.Channel[FrontLeft], s.Channel[p], n, HalfPowerGain);
        }
    }
    k->CopyFloat(k, o.Channel[FrontRight], o.Channel[FrontLeft], n);
    for (ULONG p : {FrontLeft, BackLeft, SideLeft}) {
        if (SourceHas(p)) {
            k->Mix(k, o.Channel[FrontLeft], s.Channel[p], n);
        }
    }
    for (ULONG p : {FrontRight, BackRight, SideRight}) {
        if (SourceHas(p)) {
            k->Mix(k, o.Channel[FrontRight], s.Channel[p], n);
        }
    }
}

// Uses the same copy trick in stages: the top centre goes to all four speakers, the front centre
// to the front pair and the back centre to the back pair. Each copy has to come before the part
// that belongs to one pair alone.
void CChannelRenderer::RenderQuad(RenderBuffer& o, const RenderBuffer& s)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    std::memset(o.Channel[FrontLeft], 0, n * sizeof(float));
    if (SourceHas(TopCentre)) {
        // Half amplitude in four speakers keeps the power: 4 * 0.25 = 1. The centres use 0.7071 in
        // two speakers for the same reason.
        k->MixScaled(k, o.Channel[FrontLeft], s.Channel[TopCentre], n, HalfGain);
    }
    k->CopyFloat(k, o.Channel[BackLeft], o.Channel[FrontLeft], n);
    if (SourceHas(FrontCentre)) {
        k->MixScaled(k, o.Channel[FrontLeft], s.Channel[FrontCentre], n, HalfPowerGain);
    }
    k->CopyFloat(k, o.Channel[FrontRight], o.Channel[FrontLeft], n);
    if (SourceHas(BackCentre)) {
        k->MixScaled(k, o.Channel[BackLeft], s.Channel[BackCentre], n, HalfPowerGain);
    }
    k->CopyFloat(k, o.Channel[BackRight], o.Channel[BackLeft], n);
    for (ULONG p : {FrontLeft, FrontRight, BackLeft, BackRight}) {
        if (SourceHas(p)) {
            k->Mix(k, o.Channel[p], s.Channel[p], n);
        }
    }
    // A side channel goes at equal level to front and back on its own side, 0.7071 each.
    if (SourceHas(SideLeft)) {
        k->MixScaled(k, o.Channel[FrontLeft], s.Channel[SideLeft], n, HalfPowerGain);
        k->MixScaled(k, o.Channel[BackLeft], s.Channel[SideLeft], n, HalfPowerGain);
    }
    if (SourceHas(SideRight)) {
        k->MixScaled(k, o.Channel[FrontRight], s.Channel[SideRight], n, HalfPowerGain);
        k->MixScaled(k, o.Channel[BackRight], s.Channel[SideRight], n, HalfPowerGain);
    }
}

void CChannelRenderer::RenderSurround(RenderBuffer& o, const RenderBuffer& s)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    // Each position of the output starts as a copy of the same source position or as silence, so
    // the steps below just add. Positions the output lacks are not touched.
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        if (!OutputHas(p)) {
            continue;
        }
        if (SourceHas(p)) {
            k->CopyFloat(k, o.Channel[p], s.Channel[p], n);
        } else {
            std::memset(o.Channel[p], 0, n * sizeof(float));
        }
    }
    auto into = [&](ULONG to, ULONG from, float g) {
        if (OutputHas(to)) {
            k->MixScaled(k, o.Channel[to], s.Channel[from], n, g);
        }
    };
    // Unlike the lambda above, this one does not test the output positions; its callers have
    // checked the pair first.
    auto intoPair = [&](ULONG left, ULONG right, ULONG from, float g) {
        k->MixScaled(k, o.Channel[left], s.Channel[from], n, g);
        k->MixScaled(k, o.Channel[right], s.Channel[from], n, g);
    };
    const bool backPair = OutputHas(BackLeft) && OutputHas(BackRight);
    const bool sidePair = OutputHas(SideLeft) && OutputHas(SideRight);
    if (SourceHas(FrontCentre) && !OutputHas(FrontCentre)) {
        into(FrontLeft, FrontCentre, HalfPowerGain);
        into(FrontRight, FrontCentre, HalfPowerGain);
    }
    // The top centre reaches two pairs when the layout has a back or side pair, and the front
    // speakers alone otherwise. The back pair is preferred, so layouts with both do not get it
    // three times.
    if (SourceHas(TopCentre) && !OutputHas(TopCentre)) {
        into(FrontLeft, TopCentre, HalfGain);
        into(FrontRight, TopCentre, HalfGain);
        if (backPair) {
            intoPair(BackLeft, BackRight, TopCentre, HalfGain);
        } else if (sidePair) {
            intoPair(SideLeft, SideRight, TopCentre, HalfGain);
        }
    }
    // Tries back pair, side pair, then front, so that the channel is not lost when the layout has
    // nothing behind the listener.
    if (SourceHas(BackCentre) && !OutputHas(BackCentre)) {
        if (backPair) {
            intoPair(BackLeft, BackRight, BackCentre, HalfPowerGain);
        } else if (sidePair) {
            intoPair(SideLeft, SideRight, BackCentre, HalfPowerGain);
        } else {
            into(FrontLeft, BackCentre, HalfPowerGain);
            into(FrontRight, BackCentre, HalfPowerGain);
        }
    }
    struct Side {
        ULONG SidePosition, Front, Back;
    };
    for (const Side& side : {Side{SideLeft, FrontLeft, BackLeft}, Side{SideRight, FrontRight, BackRight}}) {
        // The split needs both neighbours; with 0.366 to the front and 0.634 to the back, a side
        // sample of 1 adds up to 1 over the two.
        if (SourceHas(side.SidePosition) && !OutputHas(side.SidePosition) && OutputHas(side.Front) &&
            OutputHas(side.Back)) {
            k->MixScaled(k, o.Channel[side.Front], s.Channel[side.SidePosition], n, SideToFront);
            k->MixScaled(k, o.Channel[side.Back], s.Channel[side.SidePosition], n, SideToBack);
        }
        // The reverse case: a back channel moves whole to the side speaker on its own side, on top
        // of what was copied there.
        if (SourceHas(side.Back) && !OutputHas(side.Back) && OutputHas(side.SidePosition)) {
            k->Mix(k, o.Channel[side.SidePosition], s.Channel[side.Back], n);
        }
    }
}

// Filters a left and right pair for both ears with two filters instead of four. Its left output is
// (sum + difference) applied to the left input plus (sum - difference) applied to the right, and
// the right output mirrors this. Results are added to the output, so the caller clears it first
// and may call this for several pairs.
void CChannelRenderer::ShufflerPair(RenderBuffer& o, const RenderBuffer& s, ULONG left, ULONG right,
                                    float* historyLeft, float* historyRight, const float* sum, const float* difference,
                                    ULONG length)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    float* wl = m_Work[0];
    float* wr = m_Work[1];
    const SIZE_T historyBytes = length * sizeof(float);
    // Each work block becomes the last `length` samples of earlier periods followed by this
    // period's n samples, so the filter runs on without a seam.
    std::memcpy(wl, historyLeft, historyBytes);
    std::memcpy(wr, historyRight, historyBytes);
    if (SourceHas(left)) {
        std::memcpy(wl + length, s.Channel[left], n * sizeof(float));
    } else {
        // A missing channel counts as silence, which still lets the other channel and the history
        // pass through the filters.
        std::memset(wl + length, 0, n * sizeof(float));
    }
    if (SourceHas(right)) {
        std::memcpy(wr + length, s.Channel[right], n * sizeof(float));
    } else {
        std::memset(wr + length, 0, n * sizeof(float));
    }
    // Saves the newest `length` samples, and does so before the loop below turns the blocks into
    // sums and differences. It also holds for short periods: with a length of 4 and n = 2, samples
    // 2 to 5 are kept, two of them old.
    std::memcpy(historyLeft, wl + n, historyBytes);
    std::memcpy(historyRight, wr + n, historyBytes);
    // The pair's sum and difference signals, once per sample, then one filter over each.
    for (ULONG j = 0; j < length + n; ++j) {
        const float a = wl[j];
        const float b = wr[j];
        wl[j] = a + b;
        wr[j] = a - b;
    }
    float* sums = m_Work[2];
    float* differences = m_Work[3];
    // DotProducts starts its window one element after the pointer it gets, so wl - 1 makes the
    // first window cover wl[0] to wl[length - 1]. That is the history alone: the pairs come out
    // one sample later than the back centre in RenderVirtual. The lead in front of each work block
    // keeps this pointer inside the memory.
    k->DotProducts(k, sums, wl - 1, sum, length, n);
    k->DotProducts(k, differences, wr - 1, difference, length, n);
    float* outLeft = o.Channel[FrontLeft];
    float* outRight = o.Channel[FrontRight];
    for (ULONG i = 0; i < n; ++i) {
        outLeft[i] += sums[i] + differences[i];
        outRight[i] += sums[i] - differences[i];
    }
}

// Adds early reflections in three stages: tapped delay lines gathered into a left and a right
// block, a smoothing low-pass, and an all-pass diffuser on each side. It reuses work blocks 0 and
// 1, so ShufflerPair must be done with them.
void CChannelRenderer::Reflections(RenderBuffer& o, const RenderBuffer& s)
{
    const ULONG n = s.Frames;
    float* blocks[2] = {m_Work[0], m_Work[1]};
    std::memset(blocks[0], 0, n * sizeof(float));
    std::memset(blocks[1], 0, n * sizeof(float));
    for (ULONG l = 0; l < 8; ++l) {
        ReflectionLine& line = Lines[l];
        // A line without memory is neither read nor written.
        if (!SourceHas(LinePositions[l]) || line.Buffer == nullptr || n > line.Capacity) {
            continue;
        }
        for (ULONG t = 0; t < 8; ++t) {
            const ULONG delay = line.TapDelay[t] % line.Capacity;
            // Adding the capacity first keeps the unsigned subtraction from wrapping. Write
            // position 10, capacity 616 and delay 139 give a start of 487.
            const ULONG start = (line.WritePosition + line.Capacity - delay) % line.Capacity;
            AddScaledWrapped(blocks[t < 4 ? 0 : 1], line.Buffer, line.Capacity, start, n, line.TapGain[t]);
        }
        const float* in = s.Channel[LinePositions[l]];
        ULONG at = line.WritePosition;
        for (ULONG i = 0; i < n; ++i) {
            line.Buffer[at] = in[i];
            at = at + 1 == line.Capacity ? 0 : at + 1;
        }
        line.WritePosition = at;
    }
    for (ULONG side = 0; side < 2; ++side) {
        float* block = blocks[side];
        float y = SmoothState[side];
        for (ULONG i = 0; i < n; ++i) {
            // Averages the input with the previous output: an impulse of 1 gives 0.5, 0.25, 0.125.
            // A constant passes at full level. The last value is kept for the next period.
            y = (y + block[i]) * HalfGain;
            block[i] = y;
        }
        SmoothState[side] = y;
        AllPassDiffuser& d = Diffusers[side];
        // The ring was sized at setup for the longest period and delay: it never grows here.
        if (d.Ring.Length < n + static_cast<ULONG>(d.Delay)) {
            continue;
        }
        for (ULONG i = 0; i < n; ++i) {
            const float x = block[i];
            // Feeding x forward and the output back with the same gain makes an all-pass, which
            // spreads the signal in time without colouring it. An impulse of 1 gives 0.6 at once,
            // 0.64 after one delay and -0.384 after two.
            const float out = d.Ring.ReadSample() + d.Gain * x;
            d.Ring.WriteSample(x - d.Gain * out);
            d.Ring.Advance();
            block[i] = out;
        }
    }
    KernelTable k = ActiveSignalKernels;
    k->Mix(k, o.Channel[FrontLeft], blocks[0], n);
    k->Mix(k, o.Channel[FrontRight], blocks[1], n);
}

// Renders a surround source for two ears; FilterSet must not be null, which Process checks. Back
// and side pairs are filtered for both kinds of output. Headphones also get a filtered front pair
// and reflections, while speakers play the front channels directly.
void CChannelRenderer::RenderVirtual(RenderBuffer& o, const RenderBuffer& s, bool headphones)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    const VirtualSpeakerArrays& f = *FilterSet;
    std::memset(o.Channel[FrontLeft], 0, n * sizeof(float));
    std::memset(o.Channel[FrontRight], 0, n * sizeof(float));
    ShufflerPair(o, s, BackLeft, BackRight, RearHistory[0], RearHistory[1], f.RearSum, f.RearDifference, f.RearLength);
    ShufflerPair(o, s, SideLeft, SideRight, SideHistory[0], SideHistory[1], f.SideSum, f.SideDifference, f.SideLength);
    const float* backCentre = f.BackCentreSpeakers;
    if (headphones) {
        ShufflerPair(o, s, FrontLeft, FrontRight, FrontHistory[0], FrontHistory[1], f.FrontSum, f.FrontDifference,
                     f.FrontLength);
        Reflections(o, s);
        backCentre = f.BackCentreHeadphones;
    } else {
        // The section bank receives the output while it holds just the back and side signals. The
        // front channels are added afterwards so that they do not go through it.
        k->StereoSectionBank(k, o.Channel[FrontLeft], o.Channel[FrontRight], m_Work[0], m_Work[1], n, &Crossfeed);
        // The real front speakers.
        if (SourceHas(FrontLeft)) {
            k->Mix(k, o.Channel[FrontLeft], s.Channel[FrontLeft], n);
        }
        if (SourceHas(FrontRight)) {
            k->Mix(k, o.Channel[FrontRight], s.Channel[FrontRight], n);
        }
    }
    if (SourceHas(FrontCentre)) {
        k->MixScaled(k, o.Channel[FrontLeft], s.Channel[FrontCentre], n, HalfPowerGain);
        k->MixScaled(k, o.Channel[FrontRight], s.Channel[FrontCentre], n, HalfPowerGain);
    }
    if (SourceHas(BackCentre)) {
        const ULONG length = f.BackCentreLength;
        // One filter serves both ears, so the result is computed once and added to each side. When
        // the source has no back centre the history stands still; a change of layout comes through
        // SetFormats, which clears it.
        float* w = m_Work[1];
        std::memcpy(w, BackCentreHistory, length * sizeof(float));
        std::memcpy(w + length, s.Channel[BackCentre], n * sizeof(float));
        std::memcpy(BackCentreHistory, w + n, length * sizeof(float));
        // y[i] = sum of F[k] W[i + 1 + k]: the newest input is the source sample i itself.
        k->DotProducts(k, m_Work[0], w, backCentre, length, n);
        k->Mix(k, o.Channel[FrontLeft], m_Work[0], n);
        k->Mix(k, o.Channel[FrontRight], m_Work[0], n);
    }
    if (SourceHas(TopCentre)) {
        k->MixScaled(k, o.Channel[FrontLeft], s.Channel[TopCentre], n, HalfPowerGain);
        k->MixScaled(k, o.Channel[FrontRight], s.Channel[TopCentre], n, HalfPowerGain);
    }
}

// Folds in the low-frequency channel and the two front-of-centre channels when the output has no
// such position. The renderers do not handle that case.
void CChannelRenderer::OutputStage(RenderBuffer& o, const RenderBuffer& s)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = s.Frames;
    if (SourceHas(LowFrequency) && !OutputHas(LowFrequency)) {
        if (Headphones) {
            k->MixScaled(k, o.Channel[FrontLeft], s.Channel[LowFrequency], n, HalfPowerGain);
            k->MixScaled(k, o.Channel[FrontRight], s.Channel[LowFrequency], n, HalfPowerGain);
        } else {
            // The low-frequency channel goes to each speaker of the layout, at 0.7071 with fewer
            // than three channels and 0.5 from three upward.
            const float g = OutputCount < 3 ? HalfPowerGain : HalfGain;
            for (ULONG p = 0; p < RenderBufferChannels; ++p) {
                if (OutputHas(p)) {
                    k->MixScaled(k, o.Channel[p], s.Channel[LowFrequency], n, g);
                }
            }
        }
    }
    struct Centre {
        ULONG Position, Front;
    };
    for (const Centre& c : {Centre{FrontLeftOfCentre, FrontLeft}, Centre{FrontRightOfCentre, FrontRight}}) {
        if (!SourceHas(c.Position) || OutputHas(c.Position)) {
            continue;
        }
        // With a centre speaker the channel is shared at equal power between it and the front
        // speaker on its side; without one the front speaker takes it whole.
        if (OutputHas(FrontCentre)) {
            k->MixScaled(k, o.Channel[c.Front], s.Channel[c.Position], n, HalfPowerGain);
            k->MixScaled(k, o.Channel[FrontCentre], s.Channel[c.Position], n, HalfPowerGain);
        } else {
            k->Mix(k, o.Channel[c.Front], s.Channel[c.Position], n);
        }
    }
}

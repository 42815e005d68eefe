/*
 * Turns one compressed AC-3 burst into interleaved PCM and holds the options that shape the
 * result. Open has to come first, because it allocates the two matrix stages and loads the
 * defaults; SetOptions then replaces those settings as a whole. DecodeFrame copies the burst,
 * parses its header, decodes six blocks and sends the samples through at most one of three
 * follow-ups: the matrix stage, the back-surround stage or the plain surround delay. Arrange then
 * picks the six-, seven- or eight-slot buffer and ConvertAc3Samples writes the caller's format,
 * unless the blocks were already written straight to the output. Delay rings, filter history and
 * stage state carry over from frame to frame until ResetStream or Open.
 */
#include "driver/decoders/ac3_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "driver/decoders/ac3_pcm16.h"
#include "driver/decoders/ac3_tables.h"
#include "driver/engine/signal_kernel_table.h"

namespace {

// The index is a channel position and the value is its slot in an interleaved frame. Positions 3
// and 4 are the surround pair that gets delayed, and 6 is the back channel.
constexpr LONG kDefaultMap[8] = {0, 2, 1, 4, 5, 3, 6, 7};
constexpr LONG kDefaultRouting[6] = {0, 2, 1, 4, 5, 3};
// One nibble per entry, lowest first, as SetOptions packs its routing: this reads 0, 2, 1, 5, 3,
// 4. kDefaultRouting would pack to 0x354120, so the two are not interchangeable.
constexpr LONG kOpenRoutingWord = 0x435120;

Ac3Options DefaultOptions()
{
    // Value initialization zeroes the record first, so a field added later without a default here
    // starts at 0.
    Ac3Options o{};
    o.OutputFormat = 16;
    o.StereoDownmix = 0;
    o.OutputChannels = 2;
    o.OutputMode = 0;
    std::copy(kDefaultMap, kDefaultMap + 8, o.OutputMap);
    std::copy(kDefaultRouting, kDefaultRouting + 6, o.MatrixRouting);
    o.Reserved1 = 0;
    o.DynamicRangeMode = 2;
    o.KaraokePreset = 3;
    o.Reserved2 = -1;
    o.LfeOutput = 1;
    o.DualMono = 0;
    o.OutputScale = 1.0f;
    o.BoostScale = 1.0f;
    o.CutScale = 1.0f;
    o.MatrixOutputMode = 0;
    o.MatrixFlag1 = 0;
    o.MatrixFlag2 = 0;
    o.ProLogicMode = 2;
    o.ProLogicTestNoise = 0;
    o.ProLogicSurroundDelay = 20.0f;
    o.SurroundDelay = 5.0f;
    o.BackSurroundDelay = 5.0f;
    o.BackSurroundMode = 1;
    o.EightChannelArrangement = 1;
    return o;
}

// Delay in samples from milliseconds, whole milliseconds only, kept inside the ring.
int DelaySamples(float ms, LONG rate, int limit)
{
    // Written as a negated comparison so that NaN also gives no delay, along with zero and
    // negative times.
    if (!(ms > 0.0f))
        return 0;
    // The 1000 ms ceiling keeps the product with the rate inside 32 bits: 1000 * 48000 is
    // 48,000,000. At 48000, 5.7 ms becomes 5 ms and 240 samples, while 20 ms would be 960 and is
    // cut to the limit of 511 for the surround ring.
    double whole = std::min(std::trunc(static_cast<double>(ms)), 1000.0);
    return std::min(static_cast<int>(static_cast<LONG>(whole) * rate / 1000), limit);
}

// Applies the back-surround swap rule to a copy of the map; returns the swap slot.
int SwapMap(LONG* map)
{
    // Slot 6 exists only in seven-slot frames, and the blocks are decoded into six. If the back
    // channel asks for a lower slot, the position that holds 6 takes that slot for now, and
    // DecodeFrame exchanges the two at the end. For example {0, 2, 1, 4, 5, 6, 3, 7} becomes {0,
    // 2, 1, 4, 5, 3, 6, 7} with swap slot 3.
    if (map[6] == 6)
        return 6;
    int swap = static_cast<int>(map[6]);
    for (int k = 0; k < 6; ++k) {
        if (map[k] == 6) {
            map[k] = map[6];
            map[6] = 6;
            break;
        }
    }
    // If none of the first six entries held 6, the map is unchanged and the swap slot equals
    // map[6], so the later exchange swaps a slot with itself.
    return swap;
}

}  // namespace

// The caller's pointer is written only on success. The new object has no stages yet, so Open must
// follow before frames are decoded.
HRESULT CreateAc3Decoder(IAc3Decoder** decoder)
{
    if (!decoder)
        return E_FAIL;
    auto* object = new (NonPagedPool) CAc3Decoder();
    if (!object)
        return E_FAIL;
    *decoder = object;
    return S_OK;
}

bool Ac3UsesSse2()
{
    // Both conditions count: the SSE2 code has to be compiled in, and the kernel table has to
    // report its SIMD kernels active.
    return ac3::kSse2Built && SimdKernels2Active();
}

// Members are initialized in declaration order, so the class must declare m_sse2 before m_avx and
// m_bmi2, and m_avx before m_transform, since each initializer reads the earlier flags. Without
// SSE2 the other two are off as well.
CAc3Decoder::CAc3Decoder(bool sse2, bool avx)
    : m_sse2(sse2 && ac3::kSse2Built), m_avx(m_sse2 && avx && ac3::AvxUsable()),
      m_bmi2(m_sse2 && ac3::Bmi2Usable()), m_format(0), m_downmixChoice(0), m_channels(0), m_requestedMode(0), m_map{},
      m_routingValues{},
      m_reserved1(0), m_drcMode(0), m_karaoke(0), m_reserved2(0), m_lfeOutput(0), m_dualMono(0),
      m_outputScale(0), m_boostScale(0), m_cutScale(0), m_matrixOutputMode(0), m_matrixFlag1(0), m_matrixFlag2(0),
      m_proLogic(0), m_testNoise(0), m_matrixDelayMs(0), m_surroundDelayMs(0), m_backDelayMs(0), m_backMode(0),
      m_arrangement(0), m_swapSlot(6), m_surroundDelay(0), m_backDelay(0), m_effectiveMode(0), m_matrixActive(false),
      m_matrixWasActive(false), m_backFlag(false), m_sampleRate(48000), m_frame{}, m_frameBits(0), m_bitPos(0),
      m_overrun(false), m_frameWords(0), m_crc1Words(0), m_state(FrameState::Muted), m_repeatCount(0),
      m_blockErrors(0), m_blockError(false), m_probe(nullptr), m_directOutput(nullptr), m_transform(m_avx ? ac3::Routines::Avx : m_sse2 ? ac3::Routines::Sse2 : ac3::Routines::Portable), m_matrixStage(nullptr),
      m_backStage(nullptr), m_matrixConfig{}
{
    ResetStream();
}

CAc3Decoder::~CAc3Decoder()
{
    // The decoder owns both stages. Either may be null after a failure, which delete accepts.
    delete m_matrixStage;
    delete m_backStage;
}

// Clears what the stream left behind: header fields, block state, overlap, delay rings and filter
// history. The options, the delay lengths and the stages stay as they are.
void CAc3Decoder::ResetStream()
{
    m_fscod = m_bsid = m_bsmod = m_acmod = m_cmixlev = m_surmixlev = m_dsurmod = m_lfeon = 0;
    m_dialnorm[0] = m_dialnorm[1] = 0;
    m_compre[0] = m_compre[1] = m_compr[0] = m_compr[1] = 0;
    m_shift = 0;
    m_karaokeStream = false;
    m_xbsi1 = false;
    m_ltrtc = m_ltrts = m_loroc = m_loros = 0;
    m_xbsi1Seen = false;
    m_latchedDmixmod = m_latchedDsurexmod = 0;
    m_nfchans = 0;
    std::memset(m_blksw, 0, sizeof m_blksw);
    std::memset(m_dithflag, 0, sizeof m_dithflag);
    m_dynrng[0] = m_dynrng[1] = 0;
    m_cplinu = false;
    std::memset(m_chincpl, 0, sizeof m_chincpl);
    m_phsflginu = m_cplbegf = m_cplendf = m_cplSubbands = m_cplBands = 0;
    std::memset(m_cplbndstrc, 0, sizeof m_cplbndstrc);
    std::memset(m_bandOfSubband, 0, sizeof m_bandOfSubband);
    std::memset(m_cplco, 0, sizeof m_cplco);
    std::memset(m_cplcoExp, 0, sizeof m_cplcoExp);
    std::memset(m_phsflg, 0, sizeof m_phsflg);
    std::memset(m_rematflg, 0, sizeof m_rematflg);
    m_rematBands = 0;
    std::memset(m_chbwcod, 0, sizeof m_chbwcod);
    m_sdcycod = m_fdcycod = m_sgaincod = m_dbpbcod = m_floorcod = m_csnroffst = 0;
    m_cplfleak = m_cplsleak = 0;
    m_cplLeakNew = false;
    // 7 means no coupling adjustment: DecodeFullChannel and Decouple test for this value.
    m_skipSelector = 7;
    std::memset(m_skipValues, 0, sizeof m_skipValues);
    std::memset(m_ch, 0, sizeof m_ch);
    std::memset(m_groupCount, 0, sizeof m_groupCount);
    std::memset(m_groupCode, 0, sizeof m_groupCode);
    m_dither = 1;
    m_outCount = 0;
    std::memset(m_outPosition, 0, sizeof m_outPosition);
    m_prevMode = m_prevLfe = -1;
    std::memset(m_matrix, 0, sizeof m_matrix);
    m_gain[0] = m_gain[1] = 1.0;
    m_headroom = false;
    std::memset(m_coef, 0, sizeof m_coef);
    std::memset(m_time, 0, sizeof m_time);
    std::memset(m_mixed, 0, sizeof m_mixed);
    std::memset(m_received, 0, sizeof m_received);
    std::memset(m_overlap, 0, sizeof m_overlap);
    std::memset(m_seven, 0, sizeof m_seven);
    std::memset(m_eight, 0, sizeof m_eight);
    std::memset(m_surroundRing, 0, sizeof m_surroundRing);
    std::memset(m_backRing, 0, sizeof m_backRing);
    m_surroundPos = m_backPos = 0;
    m_repeatCount = 0;
    m_blockErrors = 0;
    m_blockError = false;
    m_state = FrameState::Good;
    m_sampleRate = 48000;
    m_matrixActive = m_matrixWasActive = m_backFlag = false;
    m_lfeZ1 = m_lfeZ2 = 0.0;
}

// May be called again on an open decoder: it drops the stream state, all options and both old
// stages. A failure part-way can leave a stage pointer null, which DecodeFrame checks before using
// that stage.
HRESULT CAc3Decoder::Open(Ac3Options* options)
{
    ResetStream();
    Ac3Options defaults = DefaultOptions();
    m_format = defaults.OutputFormat;
    m_downmixChoice = defaults.StereoDownmix;
    m_channels = defaults.OutputChannels;
    m_requestedMode = defaults.OutputMode;
    m_effectiveMode = defaults.OutputMode;
    std::copy(defaults.OutputMap, defaults.OutputMap + 8, m_map);
    std::copy(defaults.MatrixRouting, defaults.MatrixRouting + 6, m_routingValues);
    m_reserved1 = defaults.Reserved1;
    m_drcMode = defaults.DynamicRangeMode;
    m_karaoke = defaults.KaraokePreset;
    m_reserved2 = defaults.Reserved2;
    m_lfeOutput = defaults.LfeOutput;
    m_dualMono = defaults.DualMono;
    m_outputScale = defaults.OutputScale;
    m_boostScale = defaults.BoostScale;
    m_cutScale = defaults.CutScale;
    m_matrixOutputMode = defaults.MatrixOutputMode;
    m_matrixFlag1 = defaults.MatrixFlag1;
    m_matrixFlag2 = defaults.MatrixFlag2;
    m_proLogic = defaults.ProLogicMode;
    m_testNoise = defaults.ProLogicTestNoise;
    m_matrixDelayMs = defaults.ProLogicSurroundDelay;
    m_surroundDelayMs = defaults.SurroundDelay;
    m_backDelayMs = defaults.BackSurroundDelay;
    // ResetStream has just set the rate to 48000, so the default 5 ms gives 240 samples here.
    m_surroundDelay = DelaySamples(m_surroundDelayMs, m_sampleRate, 511);
    m_backDelay = DelaySamples(m_backDelayMs, m_sampleRate, 1023);
    m_backMode = defaults.BackSurroundMode;
    m_arrangement = defaults.EightChannelArrangement;
    m_swapSlot = 6;
    if (options)
        *options = defaults;

    delete m_matrixStage;
    delete m_backStage;
    m_matrixStage = new (NonPagedPool) CAc3MatrixStage();
    m_backStage = new (NonPagedPool) CAc3MatrixStage();
    if (!m_matrixStage || !m_backStage)
        return E_OUTOFMEMORY;

    // Each stage starts from its own default configuration; a stage that refuses is freed.
    auto setUp = [](CAc3MatrixStage*& stage, LONG mode, LONG flags, float delayMs, MatrixStageConfig& config) {
        // The stage fills the record first, so fields that are not overwritten below keep the
        // stage's own values. The stage is passed by reference so that a refusal also clears the
        // member pointer.
        if (stage->GetConfig(&config) >= 0) {
            config.OutputMode = mode;
            config.SampleRate = 48000;
            config.Flags = flags;
            config.Routing = kOpenRoutingWord;
            config.SurroundDelay = delayMs;
            if (stage->Configure(&config) >= 0)
                return true;
        }
        delete stage;
        stage = nullptr;
        return false;
    };
    // Bit 1 is inverted: it is set while MatrixFlag2 is zero. With both flags at their default of
    // 0 the word is 2. SetOptions has to build it the same way for its comparison to work.
    LONG flags = (m_matrixFlag2 == 0 ? 2 : 0) | (m_matrixFlag1 != 0 ? 1 : 0);
    if (!setUp(m_matrixStage, m_matrixOutputMode, flags, m_matrixDelayMs, m_matrixConfig))
        return E_FAIL;
    // This record is local because the back stage keeps its one setup, mode 3 without delay. The
    // matrix stage's record is a member, since ConfigureMatrix sends it again later.
    MatrixStageConfig back{};
    if (!setUp(m_backStage, 3, 0, 0.0f, back))
        return E_FAIL;
    m_backMode = 1;
    m_arrangement = 1;
    m_backFlag = false;
    m_lfeZ1 = m_lfeZ2 = 0.0;
    SetLfeCutoff(100.0);
    return S_OK;
}

HRESULT CAc3Decoder::SetOptions(const Ac3Options* options)
{
    if (!options)
        return E_FAIL;
    const Ac3Options& o = *options;
    // The whole record is checked before anything is stored: a refused record changes nothing.
    if (o.OutputChannels < 1 || o.OutputChannels > 8 || o.OutputMode < 0 || o.OutputMode > 9)
        return E_FAIL;
    // ConvertAc3Samples uses the format as a bit count in a shift of 32 - n, so values outside 0
    // to 32 must not get through.
    if (o.OutputFormat < 0 || o.OutputFormat > 32)
        return E_FAIL;
    if (o.KaraokePreset < 0 || o.KaraokePreset > 3 || o.DualMono < 0 || o.DualMono > 3)
        return E_FAIL;
    for (LONG r : o.MatrixRouting)
        if (r < 0 || r > 5)
            return E_FAIL;  // the stage writes six-slot frames
    LONG map[8];
    std::copy(o.OutputMap, o.OutputMap + 8, map);
    // The swap rule runs before the range checks because it can move a 6 out of the first six
    // entries, where it would be refused.
    int swap = SwapMap(map);
    for (int k = 0; k < 6; ++k)
        if (map[k] < 0 || map[k] > 5)
            return E_FAIL;  // the decode buffer has six slots
    if (map[6] < 0 || map[6] > 6 || map[7] < 0 || map[7] > 7)
        return E_FAIL;  // seven- and eight-slot frames
    if (swap < 0 || swap > 6)
        return E_FAIL;

    m_channels = o.OutputChannels;
    m_requestedMode = o.OutputMode;
    m_reserved1 = o.Reserved1;
    m_drcMode = o.DynamicRangeMode;
    m_karaoke = o.KaraokePreset;
    m_reserved2 = o.Reserved2;
    m_lfeOutput = o.LfeOutput;
    m_dualMono = o.DualMono;
    m_outputScale = o.OutputScale;
    m_boostScale = o.BoostScale;
    m_cutScale = o.CutScale;
    m_matrixOutputMode = o.MatrixOutputMode;
    m_matrixFlag1 = o.MatrixFlag1;
    m_matrixFlag2 = o.MatrixFlag2;
    m_proLogic = o.ProLogicMode;
    m_testNoise = o.ProLogicTestNoise;
    m_format = o.OutputFormat;
    m_surroundDelayMs = o.SurroundDelay;
    m_backDelayMs = o.BackSurroundDelay;
    m_surroundDelay = DelaySamples(o.SurroundDelay, m_sampleRate, 511);
    m_backDelay = DelaySamples(o.BackSurroundDelay, m_sampleRate, 1023);
    m_backMode = o.BackSurroundMode;
    m_arrangement = o.EightChannelArrangement;
    m_downmixChoice = o.StereoDownmix;
    LONG routing = 0;
    for (int k = 0; k < 6; ++k) {
        m_routingValues[k] = o.MatrixRouting[k] & 0xF;
        routing |= m_routingValues[k] << (4 * k);
    }
    // Only stored here. The stage sees the new routing the next time ConfigureMatrix runs.
    m_matrixConfig.Routing = routing;
    std::copy(map, map + 8, m_map);
    m_swapSlot = swap;

    // The mode is first limited to what the channel count allows. Modes 8 and 9 then decode as 7,
    // while m_requestedMode keeps the 9 that Arrange looks for.
    LONG mode = ac3::CapOutputMode(static_cast<int>(m_channels), static_cast<int>(m_requestedMode));
    m_requestedMode = mode;
    m_effectiveMode = std::min<LONG>(mode, 7);

    LONG stageMode = std::min<LONG>(m_matrixOutputMode, m_effectiveMode);
    LONG flags = (m_matrixFlag2 == 0 ? 2 : 0) | (m_matrixFlag1 != 0 ? 1 : 0);
    // Must be worked out before the new values overwrite the record. Only a new mode or new flags
    // configure the stage at once; routing and delay alone wait until DecodeFrame enters the
    // matrix path.
    bool changed = stageMode != m_matrixConfig.OutputMode || flags != m_matrixConfig.Flags;
    m_matrixConfig.OutputMode = stageMode;
    m_matrixConfig.Flags = flags;
    m_matrixConfig.SurroundDelay = m_matrixDelayMs = o.ProLogicSurroundDelay;
    // By now the options are stored, so this failure, unlike the checks above, leaves the new
    // settings in place and the matrix stage freed.
    if (changed && !ConfigureMatrix())
        return E_FAIL;
    return S_OK;
}

// Sends m_matrixConfig to the stage. A refusal frees the stage for good: further calls return
// false until Open allocates a new one.
bool CAc3Decoder::ConfigureMatrix()
{
    if (m_matrixStage && m_matrixStage->Configure(&m_matrixConfig) >= 0)
        return true;
    delete m_matrixStage;
    m_matrixStage = nullptr;
    return false;
}

// Reports the settings in effect, which can differ from those passed in: the output mode is
// capped, the map is as SwapMap left it, and the matrix mode is limited by the effective mode.
HRESULT CAc3Decoder::GetOptions(Ac3Options* options)
{
    if (!options)
        return E_FAIL;
    Ac3Options& o = *options;
    o.OutputChannels = m_channels;
    o.OutputMode = m_requestedMode;
    std::copy(m_routingValues, m_routingValues + 6, o.MatrixRouting);
    std::copy(m_map, m_map + 8, o.OutputMap);
    o.Reserved1 = m_reserved1;
    o.DynamicRangeMode = m_drcMode;
    o.KaraokePreset = m_karaoke;
    o.Reserved2 = m_reserved2;
    o.LfeOutput = m_lfeOutput;
    o.DualMono = m_dualMono;
    o.OutputScale = static_cast<float>(m_outputScale);
    o.BoostScale = static_cast<float>(m_boostScale);
    o.CutScale = static_cast<float>(m_cutScale);
    o.MatrixOutputMode = m_matrixConfig.OutputMode;
    o.MatrixFlag1 = m_matrixFlag1;
    o.MatrixFlag2 = m_matrixFlag2;
    o.ProLogicMode = m_proLogic;
    o.ProLogicTestNoise = m_testNoise;
    o.OutputFormat = m_format;
    o.ProLogicSurroundDelay = m_matrixConfig.SurroundDelay;
    // Converted back from whole samples, so rounding and limits show: a request for 20 ms at 48000
    // was held to 511 samples and reads back as about 10.65 ms.
    o.SurroundDelay = static_cast<float>(m_surroundDelay) * 1000.0f / static_cast<float>(m_sampleRate);
    o.BackSurroundDelay = static_cast<float>(m_backDelay) * 1000.0f / static_cast<float>(m_sampleRate);
    o.StereoDownmix = m_downmixChoice;
    // The stored values, not fixed ones: a caller reading the record back gets what it set.
    o.BackSurroundMode = m_backMode;
    o.EightChannelArrangement = m_arrangement;
    return S_OK;
}

// Computes a second-order low-pass for 48000 samples per second with two equal real poles. At 100
// Hz, a / t is about 101.86, which gives b near 0.0000945 and m_lfeA1 near -0.9806. The history in
// m_lfeZ1 and m_lfeZ2 is left alone.
LONG CAc3Decoder::SetLfeCutoff(double frequency)
{
    const double t = 1.0 / 48000.0;
    // At 9 Hz and below a fixed time constant is used, equal to what the formula gives for 6 Hz.
    // This also keeps a frequency of zero out of the division.
    double tau = frequency <= 9.0 ? 0.017683882565821273 : 1.0 / (frequency * 1.5 * 6.28318530716);
    double a = 2.0 * tau;
    double b = 1.0 / ((a / t + 1.0) * (a / t + 1.0));
    // The three numerator terms are equal because DeriveLfe doubles the middle one itself, as it
    // does with m_lfeA1. At a constant input the filter then has a gain of exactly 1, apart from
    // rounding.
    m_lfeB0 = m_lfeB1 = m_lfeB2 = b;
    m_lfeA1 = (t - a) / (t + a);
    m_lfeA2 = m_lfeA1 * m_lfeA1;
    m_lfeGain = -0.3167363;
    return 1;
}

// Fills slot 3 of each six-slot frame with the low-passed sum of slots 4 and 5, but only for
// two-channel streams. The filter history lives in the object, so consecutive buffers join without
// a break. The result is 1 in every case, including when nothing was done.
LONG CAc3Decoder::DeriveLfe(const BYTE* frame, SHORT* samples, ULONG bytes)
{
    if (!frame || !samples)
        return 1;
    // acmod is the top three bits of the seventh byte in stream order. When the burst holds
    // byte-swapped words, that byte sits at index 7 instead of 6.
    int acmod = (frame[0] == 0x0B ? frame[6] : frame[7]) >> 5;
    if (acmod != 2)
        return 1;
    ULONG frames = bytes / 12;
    for (ULONG f = 0; f < frames; ++f) {
        SHORT* s = samples + 6 * f;
        // The gain is negative, so the phase is inverted: a steady 10000 in both slots gives x =
        // -6334.7 and settles at -6334 after truncation.
        double x = (static_cast<double>(s[4]) + s[5]) * m_lfeGain;
        double y = m_lfeB0 * x + m_lfeZ1;
        // The first state must be updated before the second, because it needs the second's value
        // from the previous sample.
        m_lfeZ1 = 2.0 * (m_lfeB1 * x - m_lfeA1 * y) + m_lfeZ2;
        m_lfeZ2 = m_lfeB2 * x - m_lfeA2 * y;
        double v = std::trunc(y);
        s[3] = static_cast<SHORT>(std::clamp(v, -32768.0, 32767.0));
    }
    return 1;
}

// Delays every slot except 3 by swapping samples with the caller's ring, so a sample returns once
// the ring has gone round. A ring of 2400 samples holds 480 frames of five, a delay of 480 frames.
// The caller keeps ring and position between calls, and its initial ring contents are played
// first.
LONG CAc3Decoder::DelayMainChannels(SHORT* samples, ULONG bytes, SHORT* ring, LONG* position, ULONG ringLength)
{
    if (ringLength <= 5 || !samples || !ring || !position)
        return 1;
    // Rounded down to whole groups of five, so that a frame's five samples never run over the end:
    // 2403 gives 2400.
    LONG wrap = static_cast<LONG>(ringLength / 5) * 5;
    if (*position < 0 || *position >= wrap)
        *position = 0;  // a stale position never indexes outside the caller's ring
    static constexpr int kChannels[5] = {0, 1, 2, 4, 5};
    ULONG frames = bytes / 12;
    for (ULONG f = 0; f < frames; ++f) {
        SHORT* s = samples + 6 * f;
        for (int k = 0; k < 5; ++k)
            std::swap(s[kChannels[k]], ring[*position + k]);
        *position += 5;
        if (*position >= wrap)
            *position = 0;
    }
    return 1;
}

HRESULT CAc3Decoder::DecodeFrame(const USHORT* payload, ULONG payloadBytes, void* output)
{
    // A private copy in A/52 byte order: the caller's burst is never changed, and the reader can
    // never run past it.
    ULONG copyBytes = payload ? std::min<ULONG>(payloadBytes & ~1u, kMaxFrameWords * 2) : 0;
    std::memset(m_frame + copyBytes, 0, sizeof m_frame - copyBytes);  // the reader's padding; the rest is copied
    const BYTE* raw = reinterpret_cast<const BYTE*>(payload);
    // The sync word is 0x0B77. Finding 77 0B in memory means the 16-bit words are byte-swapped, so
    // each pair is exchanged to put the stream in order for the bit reader.
    bool swapped = copyBytes >= 2 && raw[0] == 0x77 && raw[1] == 0x0B;
    for (ULONG i = 0; i < copyBytes; i += 2) {
        m_frame[i] = swapped ? raw[i + 1] : raw[i];
        m_frame[i + 1] = swapped ? raw[i] : raw[i + 1];
    }
    m_frameBits = static_cast<size_t>(copyBytes) * 8;
    m_bitPos = 0;
    m_overrun = false;
    if (m_probe) {
        m_probe->Count = 0;
        std::memset(m_probe->FieldBits, 0, sizeof m_probe->FieldBits);
    }

    m_state = FrameState::Good;
    // A bad header does not end the call: the six blocks below still run in the Muted state, so
    // the frame keeps its full length.
    if (!ParseHeader())
        m_state = FrameState::Muted;
    if (m_state == FrameState::Good)
        ChooseOutputPath();
    // 16-bit output of at most six channels that nothing processes after the windowing: the windowing
    // writes it straight away instead of keeping the frame in 64-bit samples for a conversion pass.
    const bool direct = output && (m_format == 16 || m_format == 0) && m_channels <= 6 && !m_matrixActive &&
                        !m_backFlag && m_surroundDelay == 0;
    // A null pointer here means that the frame is kept in m_decode for the steps below. It is set
    // again for each frame, so a pointer from an earlier call is never reused.
    m_directOutput = direct ? static_cast<int16_t*>(output) : nullptr;
    for (int block = 0; block < 6; ++block)
        DecodeBlock(block);

    bool good = m_state == FrameState::Good;
    if (good) {
        if (m_matrixActive) {
            // The stage is configured again whenever the matrix path starts after a frame without
            // it, which also delivers settings that SetOptions only stored.
            if (!m_matrixWasActive && !ConfigureMatrix())
                return E_FAIL;
            if (!m_matrixStage)
                return E_FAIL;
            // Works in place on m_decode. Test noise replaces the decoded audio, although the
            // frame was decoded in full.
            LONG done = m_testNoise ? m_matrixStage->GenerateTestNoise(m_decode, kFrames * 6)
                                    : m_matrixStage->Decode(m_decode, m_decode, kFrames * 6);
            // Anything but a full frame counts as a failed stage. It is freed, and later frames
            // that need it fail too until Open creates another.
            if (done != kFrames * 6) {
                delete m_matrixStage;
                m_matrixStage = nullptr;
                return E_FAIL;
            }
        } else if (m_backFlag) {
            if (!m_backStage)
                return E_FAIL;
            // Widens the six-slot frame to seven slots in m_seven, so success is seven samples per
            // frame rather than six.
            LONG done = m_backStage->DeriveBackSurround(m_decode, m_seven, kFrames * 6, m_map[3], m_map[4], m_map[6]);
            if (done != kFrames * 7) {
                delete m_backStage;
                m_backStage = nullptr;
                return E_FAIL;
            }
            // Both delays must run before the swap below, because m_map still names the slots used
            // while decoding.
            RunSurroundDelay(m_seven, 7, m_map[3], m_map[4]);
            RunBackDelay(m_seven, 7, m_map[6]);
            // Undoes SwapMap's temporary change, giving the back channel and the displaced
            // position the slots the caller asked for.
            if (m_swapSlot != 6)
                for (int f = 0; f < kFrames; ++f)
                    std::swap(m_seven[f * 7 + m_swapSlot], m_seven[f * 7 + m_map[6]]);
        } else if (m_surroundDelay != 0) {
            RunSurroundDelay(m_decode, 6, m_map[3], m_map[4]);
        }
    } else if (m_backFlag) {
        // A concealed frame plays its own faded audio, never the previous frame's seven-slot buffer.
        for (int f = 0; f < kFrames; ++f) {
            for (int s = 0; s < 6; ++s)
                m_seven[f * 7 + s] = m_decode[f * 6 + s];
            m_seven[f * 7 + 6] = 0.0;
        }
    }
    // Reached only if no stage failed. The next frame compares against it to see whether the
    // matrix path is just starting.
    m_matrixWasActive = m_matrixActive;

    if (direct)
        return S_OK;
    const double* source = nullptr;
    int stride = 0;
    Arrange(source, stride);
    // A null output still decodes the frame and advances all stream state; only the writing is
    // left out.
    if (output)
        ConvertAc3Samples(source, stride, static_cast<int>(m_channels), kFrames, m_format, output, m_sse2);
    return S_OK;
}

// Delays two slots through one ring of 1024 values that holds left and right in turn, hence the
// steps of 2. With a delay of 240 the pair is stored 480 places ahead and read 240 frames later.
// The delay must stay at or below 511: 512 would wrap the store onto the read position and cancel
// the delay.
void CAc3Decoder::RunSurroundDelay(double* frames, int stride, int left, int right)
{
    if (m_surroundDelay <= 0)
        return;
    for (int f = 0; f < kFrames; ++f) {
        double* frame = frames + f * stride;
        int store = (m_surroundPos + 2 * m_surroundDelay) & 1023;
        m_surroundRing[store] = frame[left];
        m_surroundRing[store + 1] = frame[right];
        frame[left] = m_surroundRing[m_surroundPos];
        frame[right] = m_surroundRing[m_surroundPos + 1];
        m_surroundPos = (m_surroundPos + 2) & 1023;
    }
}

void CAc3Decoder::RunBackDelay(double* frames, int stride, int slot)
{
    if (m_backDelay <= 0)
        return;
    for (int f = 0; f < kFrames; ++f) {
        double* frame = frames + f * stride;
        // One value per frame, so this ring allows up to 1023 frames of delay; 1024 would wrap to
        // the read position.
        m_backRing[(m_backPos + m_backDelay) & 1023] = frame[slot];
        frame[slot] = m_backRing[m_backPos];
        m_backPos = (m_backPos + 1) & 1023;
    }
}

// Chooses the buffer and slot count to convert from, returned through the two references. Fewer
// than seven channels use m_decode as it is; otherwise the frame is widened to seven slots and,
// for eight channels, again to eight.
void CAc3Decoder::Arrange(const double*& source, int& stride)
{
    if (m_backFlag) {
        source = m_seven;
        stride = 7;
    } else if (m_channels < 7) {
        source = m_decode;
        stride = 6;
    } else {
        for (int f = 0; f < kFrames; ++f) {
            const double* in = m_decode + f * 6;
            double* out = m_seven + f * 7;
            for (int p = 0; p < 6; ++p)
                out[m_map[p]] = in[m_map[p]];
            // No back channel was derived on this path, so its slot is silenced instead of keeping
            // an earlier frame's samples.
            out[m_map[6]] = 0.0;
        }
        source = m_seven;
        stride = 7;
    }
    if (m_channels != 8)
        return;
    const LONG* m = m_map;
    // The special eight-slot layouts need mode 9. With a derived back channel the arrangement
    // number no longer matters; without one it has to be 1 to 3.
    bool arranged = m_requestedMode == 9 && (m_backFlag || (m_arrangement >= 1 && m_arrangement <= 3));
    for (int f = 0; f < kFrames; ++f) {
        const double* in = source + f * stride;
        double* out = m_eight + f * 8;
        if (!arranged) {
            // Eight channels without the arrangement: the eighth slot is silent, never the next frame.
            for (int s = 0; s < 8; ++s)
                out[s] = s < stride ? in[s] : 0.0;
            continue;
        }
        double c0 = in[m[0]], c1 = in[m[1]], c2 = in[m[2]], c5 = in[m[5]], c3 = in[m[3]], c4 = in[m[4]];
        if (m_backFlag) {
            double back = in[m[6]];
            out[m[0]] = c0, out[m[1]] = c1, out[m[2]] = c2, out[m[5]] = c5;
            // The surround pair moves to positions 6 and 7, and the single back signal feeds
            // positions 3 and 4. At 0.707 each, the two copies together carry about the power of
            // the one signal.
            out[m[6]] = c3;
            out[m[7]] = c4;
            out[m[3]] = back * 0.707;
            out[m[4]] = back * 0.707;
        } else if (m_arrangement == 1) {
            out[m[0]] = c0, out[m[1]] = c1, out[m[2]] = c2, out[m[5]] = c5;
            out[m[3]] = c3 * 0.0;
            out[m[4]] = c4 * 0.0;
            // Arrangement 1 moves the surround pair to positions 6 and 7 and leaves 3 and 4
            // without signal.
            out[m[6]] = c3;
            out[m[7]] = c4;
        } else if (m_arrangement == 2) {
            out[m[0]] = c0, out[m[1]] = c1, out[m[2]] = c2, out[m[5]] = c5;
            // Arrangement 2 keeps the surround pair in place and silences the two extra positions.
            out[m[3]] = c3, out[m[4]] = c4;
            out[m[6]] = 0.0;
            out[m[7]] = 0.0;
        } else {
            // Arrangement 3 plays each surround from two positions, scaled by 0.707 so that the
            // total power stays about the same.
            out[m[0]] = c0, out[m[1]] = c1, out[m[2]] = c2, out[m[5]] = c5;
            out[m[3]] = c3 * 0.707;
            out[m[6]] = c3 * 0.707;
            out[m[4]] = c4 * 0.707;
            out[m[7]] = c4 * 0.707;
        }
    }
    // Switched only after the loop, which reads through the old source and stride.
    source = m_eight;
    stride = 8;
}

// Writes the first channels slots of each frame, so channels must not exceed stride. Format 0 or
// 16 gives 16-bit samples, 1 gives unscaled and unlimited doubles, 32 gives 32-bit integers, and
// every other value n gives n-bit samples packed in three bytes.
void ConvertAc3Samples(const double* source, int stride, int channels, int frames, LONG format, void* output,
                       [[maybe_unused]] bool sse2)
{
    // Limiting before rounding keeps each format's rounding rules, and a NaN (an output scale of NaN)
    // becomes silence instead of an undefined conversion.
    auto limit = [](double y, double lo, double hi) {
        // NaN is the only value not equal to itself.
        y = y == y ? y : 0.0;
        y = y > lo ? y : lo;
        return y < hi ? y : hi;
    };
    if (format == 16 || format == 0) {
        auto* out = static_cast<int16_t*>(output);
        // Captures out by reference, so calls for successive frames keep writing where the last
        // one stopped.
        auto convert = [&](const double* in, int count) {
            int c = 0;
#ifdef __SSE2__
            for (; sse2 && c + 4 <= count; c += 4) {
                __m128i v = _mm_unpacklo_epi64(ac3::ToPcm16Sse2(_mm_loadu_pd(in + c)),
                                               ac3::ToPcm16Sse2(_mm_loadu_pd(in + c + 2)));
                // Packs four 32-bit values to 16 bits with saturation. The low half of the
                // register holds all four, so eight bytes are stored.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
                out += 4;
            }
#endif
            for (; c < count; ++c)
                *out++ = ac3::ToPcm16(in[c]);
        };
        // Without unused slots the whole buffer is one run, which leaves at most three samples to
        // the scalar loop instead of a remainder in each frame.
        if (stride == channels)
            convert(source, frames * channels);
        else
            for (int f = 0; f < frames; ++f)
                convert(source + f * stride, channels);
    } else if (format == 1) {
        auto* out = static_cast<double*>(output);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                *out++ = source[f * stride + c];
    } else if (format == 32) {
        auto* out = static_cast<int32_t*>(output);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                // Adding 0.5 before the floor rounds halves upward. Full scale 1.0 would give
                // 2147483648, one too many for the type, so the limit holds it at 2147483647.
                double y = limit(source[f * stride + c] * 2147483648.0 + 0.5, -2147483648.0, 2147483647.0);
                *out++ = static_cast<int32_t>(std::floor(y));
            }
        }
    } else {
        auto* out = static_cast<uint8_t*>(output);
        const int n = static_cast<int>(format);
        const double scale = std::ldexp(1.0, n - 1);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                double v = std::floor(limit(source[f * stride + c] * scale + 0.5, -scale, scale - 1.0));
                // Moves the n-bit value to the top of a 32-bit word, of which the upper three
                // bytes are written, lowest first. With n = 24, 0.5 becomes 0x400000, then
                // 0x40000000, and is stored as 00 00 40. With n = 20 the same sample gives the
                // same bytes; above 24 the lowest bits are dropped.
                uint32_t word = static_cast<uint32_t>(static_cast<int64_t>(v)) << (32 - n);
                *out++ = static_cast<uint8_t>(word >> 8);
                *out++ = static_cast<uint8_t>(word >> 16);
                *out++ = static_cast<uint8_t>(word >> 24);
            }
        }
    }
}

/*
 * Sets up a DTS decoder and drives one frame at a time through its stages. CreateDtsDecoder gives
 * an object without state; Open allocates the state, fills it through InitState and Build, and
 * until that succeeds the other calls return -1. DecodeFrame hands over to DecodeFrameCore, which
 * copies the payload into the state, reads the headers and extensions, then for each subframe
 * reads, reconstructs, synthesises and mixes into the caller's buffer. The stages pass data and
 * errors through the shared DtsDecoderState: a nonzero status ends the frame. The constant tables
 * converted here are shared by every decoder.
 */
#include "driver/decoders/dts_decoder.h"

#include <cmath>
#include <cstring>

using namespace dts;

namespace {

// Takes the element count from the array's type and keeps only a pointer. The element type is
// lost, so a reader must cast data back to the right one, and the array must outlive the table.
template <typename T, int N>
DtsTable Table(const T (&values)[N])
{
    return {N, values};
}

// The tables the decoder reads in a form other than the one they are written in: built on first use by one
// thread (static initialisation), read-only afterwards and shared by every decoder, as the code books are.
struct ConvertedTables {
    float highFreqVq[1024 * 32];
    float adpcm[4096 * 4];
    float drcGains[256];
    float jointScales[129];
    ConvertedTables()
    {
        for (int i = 0; i < 1024 * 32; ++i)
            highFreqVq[i] = kHighFreqVq[i] / 16.0f;
        for (int i = 0; i < 4096 * 4; ++i)
            adpcm[i] = static_cast<float>(kAdpcmCoefficients[i] / 8192.0);
        // Index 127 is a gain of exactly 1, and 80 steps are a factor of ten: index 207 gives 10,
        // index 47 gives 0.1.
        for (int i = 0; i < 256; ++i)
            drcGains[i] = static_cast<float>(std::pow(10.0, (i - 127) / 80.0));
        // The source values have 17 fraction bits, so 131072 becomes 1.0.
        for (int i = 0; i < 129; ++i)
            jointScales[i] = static_cast<float>(kJointScaleQ17[i] / 131072.0);
    }
};

const ConvertedTables& Converted()
{
    // The object lives until the program ends, so the DtsTable pointers that Build takes into it
    // stay valid for every decoder.
    static const ConvertedTables tables;
    return tables;
}

// Readers per selector value, books first; see BuildCodeReaders.
constexpr int kBitAllocationList[7] = {kA12, kB12, kC12, kD12, kE12, 4, 5};
constexpr int kTransientList[4] = {kA4, kB4, kC4, kD4};
constexpr int kScaleFactorList[7] = {kSf0, kSf1, kSf2, kSf3, kSf4, 6, 7};
constexpr int kLevels[7] = {3, 5, 7, 9, 13, 17, 25};

// `list` holds huffmanCount book ids followed by one bit width, which is why Build asks for
// huffmanCount + 1 readers.
struct SampleGroup {
    int huffmanCount;
    int list[8];
};
// Bit-allocation indices 1 to 10; the last reader reads block codes (1 to 7) or plain codes.
constexpr SampleGroup kSampleGroups[10] = {
    {1, {kA3, 7}},
    {3, {kA5, kB5, kC5, 10}},
    {3, {kA7, kB7, kC7, 12}},
    {3, {kA9, kB9, kC9, 13}},
    {3, {kA13, kB13, kC13, 15}},
    {7, {kA17, kB17, kC17, kD17, kE17, kF17, kG17, 17}},
    {7, {kA25, kB25, kC25, kD25, kE25, kF25, kG25, 19}},
    {7, {kA33, kB33, kC33, kD33, kE33, kF33, kG33, 5}},
    {7, {kA65, kB65, kC65, kD65, kE65, kF65, kG65, 6}},
    {7, {kA129, kB129, kC129, kD129, kE129, kF129, kG129, 7}},
};
constexpr int kX96Set1[8] = {kA17, kB17, kC17, kD17, kE17, kF17, kG17, 3};
constexpr int kX96Set2[8] = {kA33, kB33, kC33, kD33, kE33, kF33, kG33, 4};

// Only the leading Huffman readers are marked; a fixed-width reader after them keeps returning
// absolute values. A marked reader adds each code to its `total`, which carries over between reads
// until someone resets it.
void SetDifferential(DtsReaderSet& set, int huffmanCount)
{
    for (int i = 0; i < huffmanCount && i < set.count; ++i)
        if (set.readers[i])
            set.readers[i]->differential = 1;
}

}  // namespace

HRESULT CreateDtsDecoder(IDtsDecoder** decoder)
{
    if (!decoder)
        return E_FAIL;
    auto* object = new (NonPagedPool) CDtsDecoder();
    if (!object)
        return E_FAIL;
    *decoder = object;
    return S_OK;
}

CDtsDecoder::~CDtsDecoder()
{
    // The state has no destructor that frees its readers, buffers or matrix decoder, so
    // ReleaseState must run before the delete.
    if (m_state) {
        ReleaseState(*m_state);
        delete m_state;
    }
}

LONG CDtsDecoder::Open(DtsOptions* options)
{
    // Only the first call does any work: a later one returns 0 and leaves its options argument
    // untouched.
    if (m_opened)
        return 0;
    m_opened = true;
    if (m_state) {
        ReleaseState(*m_state);
        delete m_state;
        m_state = nullptr;
    }
    // The parentheses zero the whole state, so after a build that stops halfway ReleaseState finds
    // null pointers for whatever was not reached.
    auto* state = new DtsDecoderState();
    if (!state)
        return -1;
    // Every allocation of the state is checked: a decoder that could not be built has no state and
    // refuses every call, instead of reaching a missing reader in the middle of a frame.
    if (!InitState(*state) || Build(*state) < 0) {
        ReleaseState(*state);
        delete state;
        return -1;
    }
    m_state = state;
    // The caller's structure is written as well as read: these six fields get defaults, while
    // monoSurroundRoute is taken as the caller left it.
    if (options) {
        options->sampleBits = 16;
        options->outputLayout = 7;
        options->outputChannels = 6;
        options->esMatrixMode = 1;
        options->stereoMatrixUpmix = 1;
        options->highRateEnable = 0;
        SetOptions(options);
    }
    return 0;
}

LONG CDtsDecoder::SetOptions(const DtsOptions* options)
{
    if (!m_state || !options)
        return -1;
    // The channel count indexes eight accumulators and the width picks the byte count per sample.
    if (options->outputChannels < 1 || options->outputChannels > 8)
        return -1;
    // All checks come before the first assignment, so refused options leave the previous ones in
    // force.
    if (options->sampleBits != 16 && options->sampleBits != 24 && options->sampleBits != 32)
        return -1;
    DtsOptions& o = m_state->options;
    o.sampleBits = options->sampleBits;
    CMatrixDecoder* matrix = m_state->matrixDecoder;
    if (matrix) {
        // Input and output use the same sample size, in bytes: 24 bits gives 3.
        matrix->SetParameter(CMatrixDecoder::kOutputBytes, o.sampleBits / 8);
        matrix->SetParameter(CMatrixDecoder::kInputBytes, o.sampleBits / 8);
    }
    o.outputLayout = options->outputLayout;
    if (matrix)
        matrix->SetParameter(CMatrixDecoder::kMode, o.outputLayout == 7 ? 1 : o.outputLayout == 8 ? 0 : 5);
    o.monoSurroundRoute = options->monoSurroundRoute;
    o.outputChannels = options->outputChannels;
    o.esMatrixMode = options->esMatrixMode;
    o.stereoMatrixUpmix = options->stereoMatrixUpmix;
    o.highRateEnable = options->highRateEnable;
    return 0;
}

LONG CDtsDecoder::IsReady(LONG flag)
{
    // A zero flag gives -1 even when the state exists.
    return m_state && flag ? 0 : -1;
}

LONG CDtsDecoder::GetStreamInfo(DtsStreamInfo* info)
{
    if (!m_state || !info)
        return -1;
    const FrameHeader& h = m_state->header;
    info->extensionCount = (h.esFlag | h.esFlagAside) + (m_state->xchPresent ? 1 : 0);
    info->sampleRate = h.sampleRate;
    // Decided from the header's fields, not from x96Present: a 48000 Hz core is then reported as
    // 96000.
    if (m_state->options.highRateEnable && h.extAudio == 1 && (h.extAudioId == 2 || h.extAudioId == 3))
        info->sampleRate *= 2;
    info->amode = h.amode;
    info->nblks = h.nblks;
    info->esFlag = h.esFlag;
    info->extAudio = h.extAudio;
    info->extAudioId = h.extAudioId;
    return 0;
}

LONG CDtsDecoder::DecodeFrame(const BYTE* payload, ULONG payloadBytes, void* output, ULONG outputBytes,
                              ULONG* producedBytes)
{
    // -1 stands for no state and -2 for a null pointer; otherwise the result is the status left by
    // DecodeFrameCore.
    if (!m_state)
        return -1;
    if (!payload || !output || !producedBytes)
        return -2;
    return DecodeFrameCore(*m_state, payload, payloadBytes, static_cast<BYTE*>(output), outputBytes, producedBytes);
}

bool CDtsDecoder::InitState(DtsDecoderState& s)
{
    // Each cursor points into the state itself, so a state must not be copied or moved bytewise
    // after this.
    for (ChannelBlock& ch : s.channel)
        for (SubbandHistory& band : ch.bands)
            band.cursor = band.samples;
    s.subbandCount = 32;
    InitLfeInterpolator(s.lfe);
    s.reader = DtsBitReader{};
    // InitLfeInterpolator returns nothing; its two buffers being non-null is the sign that it
    // succeeded.
    return s.lfe.work && s.lfe.sections;
}

LONG CDtsDecoder::Build(DtsDecoderState& s)
{
    s.status = 0;
    s.samplesPerBand = s.samplesPerChannel = 0;
    s.coding = CodingHeader{};
    // CodingHeader{} has just zeroed these factors, so they must be set to 1 after it.
    for (auto& row : s.coding.adj)
        for (float& a : row)
            a = 1.0f;
    s.side = SideInfo{};
    s.header = FrameHeader{};
    // Set after the header is cleared, so GetStreamInfo reports 48000 until a header has been
    // read.
    s.header.sampleRate = 48000;
    s.options.sampleBits = 16;
    s.lastGoodBytes = 0;
    s.options.highRateEnable = 0;

    // The chain stops at the first failure. The sets behind it stay empty, which
    // DestroyCodeReaders accepts.
    bool ok = BuildCodeReaders(s.bitAllocation, 7, 5, kBitAllocationList) &&
              BuildCodeReaders(s.transientMode, 4, 4, kTransientList) &&
              BuildCodeReaders(s.scaleFactors, 7, 5, kScaleFactorList);
    if (ok)
        SetDifferential(s.scaleFactors, 5);
    // Only the pointer is copied, so a running total changed through one set is seen through the
    // other.
    s.jointScales = s.scaleFactors;  // the same readers: never destroyed through this set
    for (int g = 0; ok && g < 27; ++g) {
        if (g < 10) {
            const SampleGroup& group = kSampleGroups[g];
            ok = BuildCodeReaders(s.sampleGroups[g], group.huffmanCount + 1, group.huffmanCount, group.list);
        } else {
            // g is the bit-allocation index less 1, so the width is the index less 3: index 11 (g
            // = 10) reads 8 bits and index 27 reads 24.
            const int width = g + 1 - 3;
            ok = BuildCodeReaders(s.sampleGroups[g], 1, 0, &width);
        }
    }
    for (int i = 0; i < 7; ++i) {
        s.blockLevels[i] = kLevels[i];
        // The added 1 keeps exact multiples from falling one short. For 3 levels the value is
        // 366503875926: times 3, shifted right by 40, it gives 1, where 366503875925 would give 0.
        s.blockReciprocals[i] = (uint64_t(1) << 40) / static_cast<uint64_t>(kLevels[i]) + 1;
    }
    ok = ok && BuildCodeReaders(s.x96Set1, 8, 7, kX96Set1) && BuildCodeReaders(s.x96Set2, 8, 7, kX96Set2);
    if (ok) {
        SetDifferential(s.x96Set1, 7);
        SetDifferential(s.x96Set2, 7);
    }

    const ConvertedTables& converted = Converted();
    s.highFreqVq = Table(converted.highFreqVq);
    s.adpcm = Table(converted.adpcm);
    s.drcGains = Table(converted.drcGains);
    s.jointScaleTable = Table(converted.jointScales);
    s.lossySteps = Table(kLossyStepSizes);
    s.losslessSteps = Table(kLosslessStepSizes);
    s.scale7 = Table(kScaleFactors7);
    s.scale6 = Table(kScaleFactors6);
    s.sampleRates = Table(kSampleRates);

    s.synthesisScale32 = 32.0f * std::sqrt(32.0f);
    s.synthesisScale64 = 64.0f * 8.0f;
    Windows();
    s.highResolution = 0;
    s.noiseSeed = 5874587u;
    s.xchPresent = s.x96Present = false;
    if (!ok)
        return E_FAIL;
    // A matrix decoder already in the state is kept and only reset.
    if (!s.matrixDecoder) {
        if (CreateMatrixDecoder(&s.matrixDecoder) != S_OK)
            return E_FAIL;
    }
    s.matrixDecoder->Reset();
    return S_OK;
}

void CDtsDecoder::ReleaseState(DtsDecoderState& s)
{
    for (DtsReaderSet& group : s.sampleGroups)
        DestroyCodeReaders(group);
    if (s.matrixDecoder)
        s.matrixDecoder->Release();
    s.matrixDecoder = nullptr;
    DestroyCodeReaders(s.x96Set1);
    DestroyCodeReaders(s.x96Set2);
    DestroyCodeReaders(s.scaleFactors);
    // These pointers went with scaleFactors just above; clearing the copy keeps it from dangling.
    s.jointScales = DtsReaderSet{};
    DestroyCodeReaders(s.transientMode);
    DestroyCodeReaders(s.bitAllocation);
    DriverFree(s.lfe.work);
    DriverFree(s.lfe.sections);
    s.lfe.work = nullptr;
    s.lfe.sections = nullptr;
}

LONG CDtsDecoder::DecodeFrameCore(DtsDecoderState& s, const BYTE* payload, ULONG payloadBytes, BYTE* output,
                                  ULONG outputBytes, ULONG* producedBytes)
{
    ULONG bytes = payloadBytes < sizeof(uint32_t) * kFrameWords ? payloadBytes : sizeof(uint32_t) * kFrameWords;
    int words = static_cast<int>((bytes + 3) / 4);
    // Clears the last word first, so a partial word ends in zero bytes: 10 bytes make 3 words, and
    // the third keeps 2 payload bytes and 2 zeros.
    s.frame[words > 0 ? words - 1 : 0] = 0;
    std::memcpy(s.frame, payload, bytes);
    // At the 4096-word limit these are the last two elements of the array.
    s.frame[words] = s.frame[words + 1] = 0;
    s.reader.wordCount = words;

    s.status = 0;
    if (ReadFrameHeaders(s) < 0)
        s.status = 5;
    s.xchChannels = 0;
    s.xchArrangement = 0;
    s.xchPresent = false;
    s.x96Present = false;
    // A reference, not a copy: the changes to esFlag below are seen by the later tests on h.
    const FrameHeader& h = s.header;
    if (h.extAudio == 1 && s.status == 0) {
        // Id 3 announces both extensions, so it passes this test and the 96 kHz one below.
        if (h.extAudioId == 0 || h.extAudioId == 3) {
            // The extension's slots follow five primary channels: on a smaller core it is left unread.
            if (s.coding.channels == 5 && FindXchSync(s, h.fsize) > 0)
                ReadXchHeader(s);
            if (!s.xchPresent) {
                s.xchChannels = 0;
                s.header.esFlag = 0;
            }
        } else {
            s.header.esFlag = 0;
        }
        if (s.status == 0 && (h.extAudioId == 2 || h.extAudioId == 3) && FindX96Sync(s, h.fsize) > 0)
            ReadX96Header(s);
    }
    // The later stages look only at x96Present, so this one assignment turns off both the doubled
    // output size and the 64-band path.
    if (!s.options.highRateEnable)
        s.x96Present = false;

    const DtsOptions& o = s.options;
    s.esMatrix = s.stereoUpmix = 0;
    if (h.amode == 9 && o.outputLayout > 7) {
        // Back channels that were really decoded rule the matrix out. Otherwise mode 2 turns it
        // off, mode 1 also applies it when the flag is 0, and other modes need the flag to be 1.
        s.esMatrix = !s.xchPresent && o.esMatrixMode != 2 && (h.esFlag == 1 || (h.esFlag == 0 && o.esMatrixMode == 1));
    } else if (o.outputLayout >= 7) {
        s.stereoUpmix = o.stereoMatrixUpmix == 1 && (h.amode == 2 || h.amode == 3 || h.amode == 4);
    }
    if (s.status == 0)
        BuildSpeakerMatrix(s);

    // The caller's buffer must hold the whole frame before anything is written.
    if (s.status == 0) {
        // With nblks 15 this is 512 frames, so six 16-bit channels need 6144 bytes, or 12288 at
        // the doubled rate. The 64-bit product cannot wrap before the comparison.
        uint64_t frames = uint64_t(32) * static_cast<uint64_t>(h.nblks + 1) * (s.x96Present ? 2 : 1);
        if (frames * static_cast<uint64_t>(o.outputChannels) * static_cast<uint64_t>(o.sampleBits / 8) > outputBytes)
            s.status = 5;
    }

    ULONG produced = 0;
    BYTE* position = output;
    s.blocksDone = 0;
    for (int i = 0; i < s.coding.subframes && s.status == 0; ++i) {
        s.channelCount = s.coding.channels;
        s.samplesPerBand = s.samplesPerChannel = 0;
        // The return values are not looked at; a failure shows in s.status.
        ReadSubframe(s, i);
        if (s.xchPresent && s.status == 0)
            ReadXchSubframe(s, i);
        if (s.status != 0)
            break;
        if (!ReconstructSubbands(s))
            break;
        if (!s.x96Present) {
            const DtsWindows& w = Windows();
            const float* window = h.filts ? w.perfect32 : w.nonPerfect32;
            // Positions start at 4 because the first four at each cursor are history samples.
            for (int c = 0; c < s.channelCount; ++c)
                Synthesize32(s.channel[c], 4, s.samplesPerBand + 4, h.filts, window, s.synthesisScale32);
            InterpolateLfe(s.lfe, h.lff);
        } else {
            // The 96 kHz path interpolates the LFE from its by-64 form only.
            if (h.lff == 1) {
                s.status = 5;
                break;
            }
            InterpolateLfeX96(s.lfe);
            s.subbandCount = 64;
            if (s.x96.highResolution == 1)
                s.highResolution = 1;
            DecodeX96Subframe(s, i);
            // Restored before the status test, so a failed subframe does not leave 64 bands set
            // for the next frame.
            s.subbandCount = 32;
            if (s.status != 0)
                break;
            s.samplesPerChannel = 64 * s.samplesPerBand;
        }
        DecodeSumDifference(s);
        float gain = h.dynf ? s.side.drcGain : 1.0f;
        // The gain goes into a fresh copy of the matrix, so it does not build up from one subframe
        // to the next.
        for (int sp = 0; sp < kSpeakers; ++sp)
            for (int c = 0; c < kSlots; ++c)
                s.subframeMatrix[sp][c] = s.speakerMatrix[sp][c] * gain;
        RemoveBackChannels(s);
        ULONG written = MixToOutput(s, position);
        produced += written;
        position += written;
    }
    // If the status turns nonzero here, the samples already written still count as produced, but
    // lastGoodBytes keeps its earlier value.
    if (s.status == 0)
        ReadOptionalInfo(s);
    if (s.status == 0) {
        s.lastGoodBytes = static_cast<LONG>(produced);
    } else if (produced == 0) {
        // Nothing of this frame: report the last good frame's bytes, as a caller repeating its buffer plays
        // them, never more than the buffer holds.
        produced = static_cast<ULONG>(s.lastGoodBytes) < outputBytes ? static_cast<ULONG>(s.lastGoodBytes) : outputBytes;
    }
    *producedBytes = produced;
    return s.status;
}

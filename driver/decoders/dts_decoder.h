#pragma once
// The driver's DTS Coherent Acoustics decoder: one frame per DecodeFrame call (its core, back channels and
// 96 kHz residual) into interleaved PCM for up to eight speakers. All mutable state belongs to one decoder;
// only constant tables are shared.
#include <cstdint>

#include "driver/core/base/pool.h"
#include "driver/decoders/decoder_interfaces.h"
#include "driver/decoders/dts_bit_reader.h"
#include "driver/decoders/matrix_decoder.h"

// What GetStreamInfo reports: the last frame whose header was read.
struct DtsStreamInfo {
    LONG extensionCount;  // extended-surround flag as read, plus 1 with a channel extension
    LONG sampleRate;
    LONG amode;
    LONG nblks;
    LONG esFlag;  // as kept for decoding
    LONG extAudio;
    LONG extAudioId;
};

namespace dts {

constexpr int kSlots = 7;           // primary channels 0 to 4, extension channels 5 and 6
constexpr int kMaxSamples = 32;     // subband samples of one subframe
constexpr int kMaxPcm = 2048;       // PCM samples of one subframe and channel (64 bands x 32)
constexpr int kFrameWords = 4096;   // 16384 bytes
constexpr int kSpeakers = 8;

struct SubbandHistory {
    // The sample area in use: 4 history samples, then the subframe's samples. `samples`, but `residual`
    // while the frequency extension decodes a subframe.
    float* cursor;
    float samples[4 + kMaxSamples];
    float coefficients[4];
    float residual[4 + kMaxSamples];  // the frequency extension's own
    float residualCoefficients[4];
    float residualHistory[4];  // the residual's last 4 samples, kept between subframes
};

struct ChannelBlock {
    SubbandHistory bands[64];
    double pcm[kMaxPcm];
    float history32[512];
    float mirror32[512];  // each half block of history32 reversed
    float carry32[32];
    float history64[1024];
    float mirror64[1024];
    float carry64[64];
    int ringOffset;  // shared by both banks, a multiple of 32
};

struct LfeBlock {
    int32_t output[kMaxPcm];
    int32_t valueCount;
    float values[16];
    int32_t historyLength;
    int32_t tapCounts[2];
    float* work;  // historyLength samples, then the by-64 interpolation of the subframe
    int32_t sectionCount;
    double* sections;  // s0, s1 per section
    double inputGain;
};

struct FrameHeader {
    int ftype, shortCount, cpf, nblks, fsize, amode, sfreq, sampleRate, rate, downmix, dynf, timef, auxf, hdcd;
    int extAudioId, extAudio, aspf, lff, hflag, hcrc, filts, vernum, chist, pcmr, sourceBits;
    int esFlag;         // as kept for decoding
    int esFlagAside;    // set aside for a layout below 8
    int sumf, sums, dialnorm;
};

struct CodingHeader {
    int subframes, channels;
    int subs[kSlots], vqsub[kSlots], joinx[kSlots], thuff[kSlots], shuff[kSlots], bhuff[kSlots];
    int sel[kSlots][28];
    float adj[kSlots][28];
    int ahcrc;
};

// Subband arrays are 64 wide: the frequency extension reads its side information into them too.
struct SideInfo {
    int nssc, psc, n;
    int pmode[kSlots][64], pvq[kSlots][64], abits[kSlots][64], tmode[kSlots][32];
    int32_t scales[kSlots][64][2];
    int joinShuff[kSlots];
    float joinScales[kSlots][64];
    int downmixCodes[kSlots][2];
    float drcGain;
    int sicrc;
    int hfreq[kSlots][32];
    float vq[kSlots][32][kMaxSamples];
    int lfeCodes[16];
    int lfeScale;
    int32_t codes[kSlots][64][kMaxSamples];
    int timeStamp, auxCount, auxBytes[64], checkWord;
};

// The frequency extension's header, per frame.
struct X96Header {
    int revision, channels, highResolution, startBand;
    int subs[kSlots], joinx[kSlots], shuff[kSlots], bhuff[kSlots];
    int sel[kSlots][11];  // by quantiser index 1 to 10
    int crc;
};

// A constant table shared by every decoder.
struct DtsTable {
    int32_t count;
    const void* data;
};

struct DtsDecoderState : PoolAllocated {
    int32_t status;
    ChannelBlock channel[kSlots];
    LfeBlock lfe;

    uint32_t frame[kFrameWords + 2];  // two zero words after the frame keep the reader's look-ahead inside
    DtsBitReader reader;

    FrameHeader header;
    CodingHeader coding;
    SideInfo side;
    int channelCount;     // slots the current stage works on
    int subbandCount;     // 32, or 64 while the frequency extension decodes
    int samplesPerBand;   // n of the current subframe
    int samplesPerChannel;
    int blocksDone;       // sample blocks of the frame's subframes so far
    bool xchPresent, x96Present;
    int xchChannels;
    int xchArrangement;
    int highResolution;  // latched: the frequency extension's bit allocation reads reader set 2
    X96Header x96;
    DtsBitReader corePosition;  // saved while an extension is read
    DtsBitReader xchPosition, x96Position;
    uint32_t noiseSeed;  // the frequency extension's noise generator, per decoder

    DtsReaderSet bitAllocation, transientMode, scaleFactors, jointScales;
    DtsReaderSet sampleGroups[27];
    int32_t blockLevels[7];
    uint64_t blockReciprocals[7];  // 2^40 / levels + 1: a block field's digits by multiplication
    DtsReaderSet x96Set1, x96Set2;

    DtsTable highFreqVq, adpcm, lossySteps, losslessSteps, scale6, scale7, drcGains, jointScaleTable, sampleRates;
    float synthesisScale32, synthesisScale64;

    double speakerMatrix[kSpeakers][kSlots];
    double subframeMatrix[kSpeakers][kSlots];
    int roleL, roleR, roleC, roleSL, roleSR, roleS, frontKind, surroundKind;
    int32_t accumulators[kSpeakers][kMaxPcm];

    DtsOptions options;
    int esMatrix, stereoUpmix;
    LONG lastGoodBytes;
    CMatrixDecoder* matrixDecoder;  // owned reference, created by Build
};

// Scale-factor indices read with one SHUFF reader into the values of its table (7-bit for SHUFF 6, else
// 6-bit); the differential sum starts at 0.
class ScaleFactorReader {
public:
    bool Start(DtsDecoderState& s, int shuff);  // false for a SHUFF that names no reader
    // False for a failed code or an index outside the table.
    template <class Reader>
    bool Read(Reader& r, int32_t& out)
    {
        int32_t index;
        if (!m_book->ReadAny(r, index) || index < 0 || index >= m_table->count)
            return false;
        out = static_cast<const int32_t*>(m_table->data)[index];
        return true;
    }

private:
    DtsLinearCode* m_book = nullptr;
    const DtsTable* m_table = nullptr;
};

// Pure parts of the channel mix, shared with tools that need to know which speakers a stream feeds.
struct SpeakerRoles {
    int l, r, c, sl, sr, s, frontKind, surroundKind;
};
SpeakerRoles RolesFor(int amode, bool backChannel, bool stereoUpmix);
// Fills matrix[speaker][slot]; false for an AMODE above 9 or a layout that is not accepted.
bool BuildSpeakerMatrix(const SpeakerRoles& roles, LONG outputLayout, LONG monoSurroundRoute,
                        double matrix[kSpeakers][kSlots]);
// Speakers (bit s for speaker s) that a stream of this AMODE feeds with these settings, the LFE included
// when `lfe` is set; 0 when the layout is not accepted.
uint32_t ActiveSpeakers(int amode, bool lfe, LONG outputLayout, LONG monoSurroundRoute, bool esMatrix,
                        bool stereoUpmix);

// Round to nearest, ties to even, inline: exact for |x| below 2^51; larger values come back beyond the
// 32-bit range still, so their conversion to a 32-bit integer is unchanged.
inline double RoundEven(double x)
{
    constexpr double kMagic = 6755399441055744.0;  // 1.5 x 2^52
    return (x + kMagic) - kMagic;
}

// The ADPCM prediction over n samples at x, the 4 samples before x being the history.
inline void PredictAdpcm(float* x, const float* cf, int n)
{
    for (int i = 0; i < n; ++i) {
        float p = cf[0] * x[i - 1];
        p = p + cf[1] * x[i - 2];
        p = p + cf[2] * x[i - 3];
        p = p + cf[3] * x[i - 4];
        float biased = static_cast<float>(static_cast<double>(p) + 0.5);
        biased = biased < -8388608.0f ? -8388608.0f : biased > 8388607.0f ? 8388607.0f : biased;
        x[i] += biased;
    }
}

// y[k] = 1/4 sum x[i] cos((2i+1)(2k+1) pi/128) and its 64-point twin with sqrt(2)/8.
void DctIv32(const float* x, float* y);
void DctIv64(const float* x, float* y);

// Whether the synthesis and the output mix can run their AVX rows on this processor, and whether they do
// (with the second SIMD kernel table active). Both rows give the same samples.
bool AvxRowsBuilt();
bool AvxRowsInUse();

// The synthesis rows: the AVX ones run their transforms on four blocks at once, sixteen lanes wide, where
// the processor has AVX-512. All three give the same samples.
enum class SynthesisRows { Portable, Avx, Avx512 };
bool Avx512RowsBuilt();
SynthesisRows SynthesisRowsInUse();

}  // namespace dts

class CDtsDecoder final : public IDtsDecoder, public PoolAllocated {
public:
    CDtsDecoder() = default;
    ~CDtsDecoder() override;

    LONG Open(DtsOptions* options) override;
    LONG SetOptions(const DtsOptions* options) override;
    LONG IsReady(LONG flag) override;
    LONG GetStreamInfo(DtsStreamInfo* info) override;
    LONG DecodeFrame(const BYTE* payload, ULONG payloadBytes, void* output, ULONG outputBytes,
                     ULONG* producedBytes) override;

    // Stages, public for the tests that drive them one by one.
    static bool InitState(dts::DtsDecoderState& s);
    static LONG Build(dts::DtsDecoderState& s);
    static void ReleaseState(dts::DtsDecoderState& s);
    static LONG DecodeFrameCore(dts::DtsDecoderState& s, const BYTE* payload, ULONG payloadBytes, BYTE* output,
                                ULONG outputBytes, ULONG* producedBytes);
    static int ReadFrameHeaders(dts::DtsDecoderState& s);
    static void ClearPredictorHistory(dts::DtsDecoderState& s, int slot);
    static int ReadSubframe(dts::DtsDecoderState& s, int subframe);
    static int ReconstructSubbands(dts::DtsDecoderState& s);
    static int ReadOptionalInfo(dts::DtsDecoderState& s);
    // Shared by the core and the channel extension: coding-header fields and subframe side information and
    // sample codes of slots first to end - 1.
    static int ReadCodingFields(dts::DtsDecoderState& s, int first, int end);
    static int ReadChannelSubframe(dts::DtsDecoderState& s, int first, int end, bool core);
    // The 8 codes of one subband and subsubframe at bit-allocation index abits (1 to 27) with selector sel.
    static int ReadSampleCodes(dts::DtsDecoderState& s, int abits, int sel, int32_t* codes);
    // JOIN_SHUFF and JOIN_SCALES of slots first to end - 1 with these JOINX and SUBS.
    // Joint intensity for slot ch: bands from its SUBS to the source's take the source's samples times
    // JOIN_SCALES; bands from there up to `bands` are cleared (`positions` from the cursor each).
    static void JoinIntensity(dts::DtsDecoderState& s, int ch, const int* joinx, const int* subs, int positions,
                              int bands);
    static int ReadJointFields(dts::DtsDecoderState& s, int first, int end, const int* joinx, const int* subs);
    static int FindXchSync(dts::DtsDecoderState& s, int frameBytes);
    static int ReadXchHeader(dts::DtsDecoderState& s);
    static int ReadXchSubframe(dts::DtsDecoderState& s, int subframe);
    static void RemoveBackChannels(dts::DtsDecoderState& s);
    static int FindX96Sync(dts::DtsDecoderState& s, int frameBytes);
    static int ReadX96Header(dts::DtsDecoderState& s);
    static int DecodeX96Subframe(dts::DtsDecoderState& s, int subframe);
    static int ReadX96Subframe(dts::DtsDecoderState& s);
    static int ReconstructX96Subbands(dts::DtsDecoderState& s);
    // `rows` are taken where the processor has them, else the next narrower; all give the same samples.
    static void Synthesize32(dts::ChannelBlock& ch, int first, int end, int filts, const float* window, float scale,
                             dts::SynthesisRows rows = dts::SynthesisRowsInUse());
    static void Synthesize64(dts::ChannelBlock& ch, int first, int end, const float* window, float scale,
                             dts::SynthesisRows rows = dts::SynthesisRowsInUse());
    static void InitLfeInterpolator(dts::LfeBlock& lfe);
    // `avx` runs the sections' AVX form where the processor has it; both give the same samples.
    static void InterpolateLfe(dts::LfeBlock& lfe, int lff, bool avx = dts::AvxRowsInUse());
    static void InterpolateLfeX96(dts::LfeBlock& lfe, bool avx = dts::AvxRowsInUse());
    static void BuildSpeakerMatrix(dts::DtsDecoderState& s);
    static void DecodeSumDifference(dts::DtsDecoderState& s);
    // `rows` as for the synthesis: all give the same samples.
    static ULONG MixToOutput(dts::DtsDecoderState& s, BYTE* output, dts::SynthesisRows rows = dts::SynthesisRowsInUse());

    dts::DtsDecoderState* State() { return m_state; }

private:
    bool m_opened = false;
    dts::DtsDecoderState* m_state = nullptr;
};


namespace dts {

// What the start of a frame in any accepted word form tells about it.
struct DtsSyncInfo {
    size_t transportBytes;  // the frame's length in this word form
    int amode, lff, sampleRate, nblks;
};
// False when `data` starts with no sync form or the header is refused.
bool ReadSyncInfo(const uint8_t* data, size_t size, DtsSyncInfo& info);

}  // namespace dts

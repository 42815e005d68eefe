#pragma once
// The driver's AC-3 decoder: one syncframe per DecodeFrame call into 1536 interleaved sample frames.
#include <cstddef>
#include <cstdint>

#include "driver/core/base/pool.h"
#include "driver/decoders/ac3_matrix_stage.h"
#include "driver/decoders/ac3_transform.h"
#include "driver/decoders/decoder_interfaces.h"

// Bits of the block error word: the block rule that stopped a block's decoding. Other block errors
// (bad exponent or mantissa codes, a field running past its end) set only the block error flag.
enum Ac3BlockError : ULONG {
    Ac3BlockZeroWithoutCouplingStrategy = 0x1,
    Ac3CouplingInDualMono = 0x2,
    Ac3CouplingBeginPastEnd = 0x4,
    Ac3BlockZeroWithoutRematrixing = 0x10,
    Ac3BlockZeroReusesCouplingExponents = 0x20,
    Ac3BlockZeroReusesChannelExponents = 0x80,
    Ac3BlockZeroReusesLfeExponents = 0x200,
    Ac3BandwidthCodeAbove60 = 0x400,
    Ac3BlockZeroWithoutBitAllocation = 0x800,
    Ac3BlockZeroWithoutSnrOffsets = 0x1000,
    Ac3BlockZeroWithoutCouplingLeak = 0x2000,
    Ac3DeltaSegmentPastLastBand = 0x4000,
};

// Audio-block fields whose place a probe records: the flag or code each block rule reads (the first
// channel's where there is one per channel).
enum class Ac3ProbedField { cplstre, cplinu, cplbegf, rematstr, cplexpstr, chexpstr, lfeexpstr, chbwcod, exps, baie,
                            snroffste, cplleake, deltbaie, Count };

// What the last decoded frame left for tests that rewrite frames: where it kept its dither flags and other
// fields and where its audio data ended (bit offsets from the syncword, 0 where a block did not read the
// field), and the block error word and flag each of its six blocks ended with.
struct Ac3FieldProbe {
    ULONG DitherFlagBits[30];
    ULONG Count;
    ULONG AudioEndBit;  // where the sixth block's data ended
    ULONG FieldBits[6][static_cast<int>(Ac3ProbedField::Count)];
    ULONG BlockErrorWord[6];
    bool BlockErrorFlag[6];
};

// Whether AC-3 decoders take their SSE2 routines: while SimdKernels2 is the signal-kernel table in use.
// The one place that chooses, read once by each decoder when it is made; both paths give the same samples.
bool Ac3UsesSse2();

// Writes `frames` sample frames of `channels` slots from frames of `stride` doubles in an output format
// of the options record (16 or 0, 1 double, 32, other n: n-bit in 3 bytes); sse2 as for the decoder.
void ConvertAc3Samples(const double* source, int stride, int channels, int frames, LONG format, void* output,
                       bool sse2 = Ac3UsesSse2());

class CAc3Decoder final : public IAc3Decoder, public PoolAllocated {
public:
    static constexpr int kFrames = 1536;
    static constexpr int kMaxFrameWords = 1920;

    // sse2: take the SSE2 routines (where the build has them) rather than the portable ones; avx: with
    // them, their AVX twins where the processor has them (tests turn it off to run the SSE2 ones alone).
    explicit CAc3Decoder(bool sse2 = Ac3UsesSse2(), bool avx = true);
    ~CAc3Decoder() override;

    HRESULT Open(Ac3Options* options) override;
    HRESULT SetOptions(const Ac3Options* options) override;
    HRESULT GetOptions(Ac3Options* options) override;
    HRESULT DecodeFrame(const USHORT* payload, ULONG payloadBytes, void* output) override;
    LONG DeriveLfe(const BYTE* frame, SHORT* samples, ULONG bytes) override;
    LONG DelayMainChannels(SHORT* samples, ULONG bytes, SHORT* ring, LONG* position, ULONG ringLength) override;
    LONG SetLfeCutoff(double frequency) override;

    // Output sample rate of the last frame header (48000 after Open).
    LONG SampleRate() const { return m_sampleRate; }
    // Audio coding mode and LFE flag of the last frame header.
    int StreamAcmod() const { return m_acmod; }
    bool StreamLfe() const { return m_lfeon != 0; }
    void SetFieldProbe(Ac3FieldProbe* probe) { m_probe = probe; }

private:
    enum class FrameState { Good, Repeat, Muted };
    static constexpr int kCpl = 5;  // channel index of the coupling channel
    static constexpr int kLfe = 6;  // channel index of the LFE

    struct Channel {
        int expStrategy;  // 0 reuse, 1 D15, 2 D25, 3 D45
        int start, end;   // coded bins
        size_t expPos;    // reader position of the exponent fields
        int groups;
        bool newExponents;
        bool reallocate;
        int fineSnr, fastGain;
        int deltaSegments;
        uint8_t deltaOffset[8], deltaLength[8], deltaBa[8];
        bool deltaActive;
        uint8_t exponents[256];
        uint8_t bap[256];
        // The bins of listedStart..listedEnd whose bap is 0, listed with the bit allocation: the mantissa
        // loop needs them only where the allocation is not the one the list was made with.
        uint8_t unallocated[256];
        int unallocatedCount;
        int listedStart, listedEnd;
    };

    // Bit reader over the private copy of the frame; reads past the frame give zeros and a mark.
    uint32_t Bits(int n)
    {
        if (m_bitPos + n > m_frameBits) {
            m_overrun = true;
            m_bitPos = m_frameBits;
            return 0;
        }
        const uint8_t* p = m_frame + (m_bitPos >> 3);
        uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        uint32_t v = (word << (m_bitPos & 7)) >> (32 - n);
        m_bitPos += n;
        return v;
    }
    void SkipBits(size_t n) { m_bitPos += n; }
    static int SignExtend(uint32_t v, int bits) { return static_cast<int>(v << (32 - bits)) >> (32 - bits); }

    // What the channels of one block share while they are decoded: the unallocated bins of the channel
    // at hand, the coupling channel's codes (decoded with the first coupled channel), the levels that
    // round to silence, and the skip-field extension's coupling gains.
    struct BlockScratch {
        uint8_t zeros[256];
        int zeroCount = 0;
        bool couplingDecoded = false;
        double cplMant[256];
        uint8_t cplZeros[256];
        int cplZeroCount = 0;
        bool silentReady = false;
        int firstSilent;  // the least sum of coupling exponents that is silent (64 where none is)
        double adjust[18];
    };

    bool ParseHeader();
    void ChooseOutputPath();
    void DecodeBlock(int block);
    // The block's fields in stream order, one group a step; false on a block error or a read past the frame.
    bool UnpackBlock(int block);
    void UnpackSwitchesAndRange();
    bool UnpackCouplingStrategy(int block, bool first);
    void UnpackCouplingCoordinates();
    bool UnpackRematrixing(int block, bool first);
    bool UnpackExponentStrategies(int block, bool first);
    void LocateExponents(int block);
    bool UnpackAllocationParameters(int block, bool first);
    bool UnpackDeltaAllocation(int block, bool first);
    bool UnpackSkipField();
    // Raises a block error with its bit in the block error word; false, to stop the block's decoding.
    bool BlockError(Ac3BlockError bit)
    {
        m_blockErrors |= bit;
        return false;
    }
    void MarkField(int block, Ac3ProbedField field)
    {
        if (m_probe)
            m_probe->FieldBits[block][static_cast<int>(field)] = static_cast<ULONG>(m_bitPos);
    }
    // The block's channels from their codes to the mixed outputs; false when one could not be decoded.
    bool DecodeChannels();
    bool PrepareChannel(int ch);  // exponents and bit allocation where the block sends new ones
    bool DecodeFullChannel(int ch, BlockScratch& scratch);
    bool AdjustCoupling(int ch, double* adjust) const;
    void Decouple(int ch, BlockScratch& scratch);
    bool DecodeLfeChannel(BlockScratch& scratch);
    void Rematrix(bool* done);
    void TransformAndMix(const bool* done);
    void MixChannel(int ch);
    bool DecodeExponents(int ch);
    void AllocateBits(int ch);
    // zeros: receives the unallocated bins in start..end, zeroCount their number.
    bool DecodeMantissas(int ch, int start, int end, bool dither, double* out, const uint8_t* exps, uint8_t* zeros,
                         int& zeroCount);
    // The unallocated bins of channel ch listed by DecodeMantissas again, with the dither generator's next values.
    void RefillUnallocated(int ch, const uint8_t* zeros, int count, bool dither, double* out);
    void BuildMatrix();
    void ComputeGains();
    double StepGain(double step) const;
    void WindowBlock(int block);
    bool CheckCrc(int block);
    void PostProcess();
    void Arrange(const double*& source, int& stride);
    void RunSurroundDelay(double* frames, int stride, int left, int right);
    void RunBackDelay(double* frames, int stride, int slot);
    bool ConfigureMatrix();
    void ResetStream();

    const bool m_sse2;
    // The AVX twins of the transform and windowing, with the SSE2 routines where the processor has AVX.
    const bool m_avx;
    // The mantissa codes read with BMI2's shifts, with the SSE2 routines where the processor has BMI2.
    const bool m_bmi2;

    // Options.
    LONG m_format, m_downmixChoice, m_channels, m_requestedMode, m_map[8], m_routingValues[6];
    LONG m_reserved1, m_drcMode, m_karaoke, m_reserved2, m_lfeOutput, m_dualMono;
    double m_outputScale, m_boostScale, m_cutScale;
    LONG m_matrixOutputMode, m_matrixFlag1, m_matrixFlag2, m_proLogic, m_testNoise;
    float m_matrixDelayMs, m_surroundDelayMs, m_backDelayMs;
    LONG m_backMode, m_arrangement;
    int m_swapSlot;
    int m_surroundDelay, m_backDelay;

    // Per-frame path.
    int m_effectiveMode;
    bool m_matrixActive, m_matrixWasActive, m_backFlag;
    LONG m_sampleRate;

    // Frame and bit reader.
    uint8_t m_frame[kMaxFrameWords * 2 + 16];
    size_t m_frameBits;
    size_t m_bitPos;
    bool m_overrun;
    int m_frameWords, m_crc1Words;
    FrameState m_state;
    int m_repeatCount;
    ULONG m_blockErrors;  // the block error word of the current block
    bool m_blockError;    // the block error flag: any block error, with or without a bit
    Ac3FieldProbe* m_probe;
    int16_t* m_directOutput;  // the frame's 16-bit output where the windowing writes it, or null

    // Syncframe header.
    int m_fscod, m_bsid, m_bsmod, m_acmod, m_cmixlev, m_surmixlev, m_dsurmod, m_lfeon;
    int m_dialnorm[2], m_compre[2], m_compr[2];
    int m_shift;
    bool m_karaokeStream;
    bool m_xbsi1;  // this frame carries extended bit-stream information 1
    int m_ltrtc, m_ltrts, m_loroc, m_loros;
    bool m_xbsi1Seen;
    int m_latchedDmixmod, m_latchedDsurexmod;
    int m_nfchans;

    // Audio block.
    int m_blksw[5], m_dithflag[5];
    int m_dynrng[2];
    bool m_cplinu;
    int m_chincpl[5];
    int m_phsflginu, m_cplbegf, m_cplendf, m_cplSubbands, m_cplBands;
    int m_cplbndstrc[18];
    int m_bandOfSubband[18];
    double m_cplco[5][18];
    int m_cplcoExp[5][18];
    int m_phsflg[18];
    int m_rematflg[4];
    int m_rematBands;
    int m_chbwcod[5];
    int m_sdcycod, m_fdcycod, m_sgaincod, m_dbpbcod, m_floorcod;
    int m_csnroffst;
    int m_cplfleak, m_cplsleak;
    bool m_cplLeakNew;
    int m_skipSelector;
    int m_skipValues[18];
    Channel m_ch[7];
    int m_groupCount[3];
    int m_groupCode[3];  // the current group's code for bap 1, 2 and 4
    uint16_t m_dither;

    // Mixing.
    int m_outCount;
    int m_outPosition[6];
    int m_prevMode, m_prevLfe;
    double m_matrix[6][6];
    double m_gain[2];
    bool m_headroom;
    double m_coef[7][256];
    double m_time[512];
    double m_mixed[6][512];
    bool m_received[6];
    double m_overlap[6][256];
    int16_t m_rows16[6][256];  // a block's 16-bit samples by slot before they are interleaved
    ac3::CAc3Transform m_transform;

    // Buffers.
    double m_decode[kFrames * 6];
    double m_seven[kFrames * 7];
    double m_eight[kFrames * 8];
    double m_surroundRing[1024];
    int m_surroundPos;
    double m_backRing[1024];
    int m_backPos;

    CAc3MatrixStage* m_matrixStage;
    CAc3MatrixStage* m_backStage;
    MatrixStageConfig m_matrixConfig;

    double m_lfeB0, m_lfeB1, m_lfeB2, m_lfeA1, m_lfeA2, m_lfeGain, m_lfeZ1, m_lfeZ2;
};

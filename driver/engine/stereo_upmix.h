#pragma once
// The frequency-domain stereo upmix. The pair is collected into blocks; everything above 12 kHz is
// split off with half-band filters and the low band is analysed with 1024-point transforms. Per bin
// the centred, correlated part goes to a centre channel (taken out of the front pair) and the diffuse
// part to a surround pair, which is rotated, delayed, shelved and decorrelated into the back, side and
// back-centre outputs. On a stereo output the processor hands a four-channel buffer (front and back
// pair) to the channel renderer; on a multichannel output it writes the layout itself, the LFE
// silent. The signal comes out two blocks late.
#include "driver/engine/filter_sections.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stereo_processor.h"

// The block processor: one block of B frames per channel in, eight outputs of B frames out.
class CStereoUpmixEngine : public CDspObject {
public:
    static constexpr ULONG MaxBlock = 4096;
    static constexpr ULONG FrameSize = 1024;       // the analysis frame
    static constexpr ULONG Half = FrameSize / 2;  // bins 0 .. 512, core samples per block
    static constexpr ULONG DelayRingLength = 960;
    static constexpr ULONG DecorrelatorLength = 480;
    // Outputs, in this order.
    enum Output : ULONG { OutFrontLeft, OutFrontRight, OutCentre, OutBackLeft, OutBackRight, OutBackCentre,
                          OutSideLeft, OutSideRight, OutputCount };

    CStereoUpmixEngine();

    void Init(ULONG rate, ULONG outputMask, bool virtualSpeakers);
    void SetFocus(float focus)
    {
        PendingFocus = focus;
        FocusUpdate = true;
    }
    // Works on InputBlock[0..1] (BlockSize frames each) and leaves the eight outputs in OutputBlock.
    void ProcessBlock();

    struct Decorrelator {
        float Line[2][DecorrelatorLength];
        ULONG Delay[2];
        ULONG Read;
        float LayoutGain;
        float Gain;
    };
    struct AllPassLine {
        float Line[DecorrelatorLength];
        ULONG Delay;
        ULONG Read;
    };

    float FocusTarget = 0.99f, Focus = 0.99f, PendingFocus = 0.99f;
    bool FocusUpdate = false;
    float InputRate = 0.0f;
    ULONG CoreRate = 0, PostRate = 0, BlockSize = 0, CoreBlock = 0, PostBlock = 0;
    ULONG OutputMask = 0;
    bool VirtualSpeakers = false;
    alignas(16) float InputBlock[2][MaxBlock];
    alignas(16) float OutputBlock[OutputCount][MaxBlock];
    // Per level (1024 -> 512, 2048 -> 1024, 4096 -> 2048): a split per input channel, a merge (front
    // pair) or an interpolation (the rest) per output, and the high band of the previous block.
    HalfBandSection Split[3][2];
    HalfBandSection Merge[3][OutputCount];
    alignas(16) float StoredHigh[3][2][MaxBlock / 2];
    alignas(16) float CurrentHigh[3][2][MaxBlock / 2];  // this block's, exchanged with the stored one
    alignas(16) float AnalysisOverlap[2][Half];
    alignas(16) float SynthesisOverlap[5][Half];  // front pair, centre, surround pair
    alignas(16) float PowerLeft[Half], PowerRight[Half], CrossRe[Half], CrossIm[Half], Similarity[Half];
    alignas(16) float CentreGain[Half + 4];
    alignas(16) float SurroundGain[Half];
    alignas(16) float Average[4][Half];
    alignas(16) float Incoherence[Half];
    float CentreTable[56];
    float SurroundTable[202];
    QuarticSection CentreFilter;
    QuarticSection SurroundAllPassLeft, SurroundAllPassRight;
    float RearDelay[2][DelayRingLength];
    ULONG RearDelaySamples = 0;
    ULONG RearWrite = 0;
    float RotationCos = 0.9510565f, RotationSin = 0.309017f;
    PoleZeroSection Shelf[2];
    Decorrelator BackDecorrelator{}, SideDecorrelator{};
    AllPassLine CentreBackDecorrelator{};
    float SurroundLowGain = 0.0f;

private:
    void Setup(ULONG rate, ULONG outputMask, bool virtualSpeakers);
    bool OutputHas(ULONG position) const { return (OutputMask & (1u << position)) != 0; }
    // The levels a rate splits down through, top first (1024 -> 512 is level 0).
    ULONG LevelCount() const;
    void Synthesise(float* spectrum, ULONG overlap, float* result);
    void SurroundProcess(ULONG n);
    void RunDecorrelator(Decorrelator& d, const float* left, const float* right, float* outLeft, float* outRight, ULONG n);
    void TakeFocus();
    // Output `o` (`frames` at the level's lower rate) up one level: the front pair merged with its
    // stored high band, the others interpolated alone.
    void MergeUp(ULONG level, ULONG o, ULONG frames);

    // Analysis and synthesis scratch: two transforms' room each.
    alignas(16) float m_Spectrum[2][2 * FrameSize];
    alignas(16) float m_Scratch[2 * FrameSize];
    alignas(16) float m_Work[3][2 * FrameSize];
    alignas(16) float m_Window[FrameSize];
    alignas(16) float m_Normal[Half];  // 1 / (w[n]^2 + w[n + 512]^2)
    // Smoothing coefficients (falling, rising) of the centre gain and the surround gain; incoherence
    // averaging; the surround weighting's first bin and the centre weighting's corners.
    float m_CentreFall = 0, m_CentreRise = 0, m_SurroundFall = 0, m_SurroundRise = 0, m_Averaging = 0;
    ULONG m_FirstBin = 0, m_CentreLow = 0, m_CentreHigh = 0;
    alignas(16) float m_CentreWeight[Half + 4];
};

class CStereoUpmixProcessor : public CStereoSpreader {
public:
    static constexpr ULONG InputRingLength = 5120;
    static constexpr ULONG OutputRingLength = 9216;

    CStereoUpmixProcessor(CStereoSourceStage& stage, CChannelRenderer& renderer);

    bool Configure(ULONG period) override;
    void Release() override { QuadBuffer.Free(); }
    void Apply(ULONG flags) override;
    void RequestReset() override { ResetRequested = true; }
    RenderBuffer* Process(RenderBuffer& output, RenderBuffer& source) override;
    ULONG GetTailFrames() const override { return 2 * BlockSize; }

    float InputRing[2][InputRingLength];
    ULONG InputWrite = 0;
    float OutputRing[RenderBufferChannels][OutputRingLength];
    ULONG OutputWrite = 0;
    ULONG Pending = 0;
    ULONG Available = 0;
    ULONG BlockSize = 0;
    ULONG OutputMask = 0;
    ULONG OutputCount = 0;
    bool FadeIn = false;
    CPeriodBuffer QuadBuffer;
    CStereoUpmixEngine Engine;
    bool ResetRequested = false;

private:
    void ResetRings();
};

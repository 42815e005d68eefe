#pragma once
// Adaptive 2-to-4 matrix surround decoder that the AC-3 decoder runs on its six-slot frames.
#include "driver/core/base/pool.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

struct MatrixStageConfig {
    LONG OutputMode;  // 6/7 split the surround, 4/6 fold the centre, 3 never steers rearward
    LONG Reserved;
    LONG SampleRate;  // 22050, 32000, 44100 or 48000
    LONG Flags;       // bit 0 surround low-pass off, bit 1 autobalance on
    LONG Routing;     // six 4-bit output slots, stage output k in bits 4k..4k+3
    float OutputGain;
    float SurroundDelay;  // milliseconds
};

class CAc3MatrixStage : public PoolAllocated {
public:
    static constexpr int kRingSize = 4096;

    CAc3MatrixStage();

    HRESULT GetConfig(MatrixStageConfig* config) const;
    HRESULT Configure(const MatrixStageConfig* config);
    void Reset();
    // Six-slot frames in and out (may be the same buffer); returns the samples written.
    LONG Decode(const double* in, double* out, LONG samples);
    // Six-slot frames in, seven-slot frames out; returns the samples written.
    LONG DeriveBackSurround(const double* in, double* out, LONG samples, int leftSurround, int rightSurround,
                            int backSurround);
    LONG GenerateTestNoise(double* frames, LONG samples);

private:
    struct Biquad {
        double a1, a2, b0, b1, b2;
    };
    struct BiquadState {
        double x1, x2, y1, y2;
    };
    struct RateConstants {
        Biquad highPass, bandPass, lowPass;
        double envB, envA, slowU, slowT, fastB, fastA, balanceStep;
        int balanceHold;
    };

    static double Run(const Biquad& f, BiquadState& s, double x);
    bool LoadRateConstants();
    // One chunk of 8 frames: left/right inputs to the four stage outputs (4 and 5 silent).
    void RunChunk(const double* left, const double* right, double (*outputs)[6], int frames);
    void UpdateSteering();
    int RouteSlot(int k) const { return (m_routing >> (4 * k)) & 0xF; }

    LONG m_outputMode;
    LONG m_reserved;
    LONG m_sampleRate;
    bool m_lowPassOff;
    bool m_autobalance;
    LONG m_routing;
    double m_outputGain;
    int m_delay;
    RateConstants m_k;

    double m_gainL, m_gainR;
    double m_envL, m_envR, m_envSum, m_envDiff;
    double m_slowP, m_slowQ, m_p, m_q;
    double m_matrix[4][2];
    double m_step[4][2];
    int m_hold;
    BiquadState m_hpL, m_bpL, m_hpR, m_bpR, m_lp;
    double m_ring[kRingSize];
    int m_ringPos;
    int m_noiseIndex;
    double m_noiseState[8];
    BiquadState m_noiseBp1, m_noiseBp2;
};

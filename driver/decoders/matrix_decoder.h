#pragma once
// Matrix surround decoder: a matrix-encoded stereo pair to left, right, centre, left surround, right
// surround and back surround, steered per band group over the 64-band filter bank. Its one owner (the DTS
// decoder) makes every call in turn, so the object has no lock and a plain reference count.
#include "driver/core/base/pool.h"
#include "driver/decoders/matrix_filter_bank.h"
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

class CMatrixDecoder : public PoolAllocated {
public:
    enum ParameterId : LONG { kMode = 0, kInputBytes = 1, kOutputBytes = 2, kInputChannels = 3, kOutputChannels = 4 };
    static constexpr int kBlock = 64;
    static constexpr ULONG kCarryInline = 512;

    virtual HRESULT QueryInterface(const GUID& iid, void** object);
    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT Reset();
    virtual HRESULT SetParameter(LONG id, LONG value);
    // Interleaved (left, right) integers in, six-sample frames out; *outputLength is the capacity in and
    // the bytes written out. Whole blocks whose output fits are processed; the rest stays as carry.
    virtual HRESULT ProcessInt16(const BYTE* input, BYTE* output, ULONG inputLength, ULONG* outputLength);
    // In place over frames of InputChannels samples, writing frames of OutputChannels samples.
    virtual HRESULT Process(BYTE* buffer, ULONG length, LONG leftIndex, LONG rightIndex, LONG centreIndex);
    virtual HRESULT ProcessDoubleA(LONG frames, double* left, double* right, double* centre, double* leftSurround,
                                   double* rightSurround, double* backSurround);
    virtual HRESULT ProcessDoubleB(LONG frames, double* left, double* right, double* centre);
    virtual ~CMatrixDecoder();

    LONG Mode() const { return m_mode; }
    LONG Parameter(LONG id) const;
    double Threshold() const { return m_threshold; }
    const double* GridRow(int row) const { return m_grid[row]; }
    ULONG CarryLength() const { return m_carryLength; }

private:
    friend HRESULT CreateMatrixDecoder(CMatrixDecoder** decoder);
    CMatrixDecoder() = default;

    // Synthesis channels in the object's order.
    enum Channel { kL = 0, kR = 1, kLs = 2, kRs = 3, kC = 4, kBk = 5 };

    void ProcessBlock();
    void ComputeSteering();
    void ClearDerived();
    // Staging from two double arrays, run, then the six outputs of the block.
    void RunDoubleBlock(const double* left, const double* right);
    BYTE* CarryData() { return m_carryHeap ? m_carryHeap : m_carryInline; }
    void DropCarry();

    LONG m_inputBytes = 0;
    LONG m_outputBytes = 0;
    LONG m_inputChannels = 0;
    LONG m_outputChannels = 0;
    ULONG m_refCount = 0;
    double m_groupEnv[4][16] = {};
    double m_bandEnv[4][64] = {};
    double m_envWeight = 0, m_envMemory = 0, m_slowWeight = 0, m_slowMemory = 0;
    double m_fastWeight = 0, m_fastMemory = 0, m_midWeight = 0, m_midMemory = 0;
    double m_lr[16] = {}, m_cs[16] = {};
    double m_slowLr[16] = {}, m_slowCs[16] = {}, m_fastLr[16] = {}, m_fastCs[16] = {}, m_midLr[16] = {},
           m_surCs[16] = {};
    float m_halfCentre = 0;
    LONG m_mode = 0;
    ULONG m_carryLength = 0;
    BYTE m_carryInline[kCarryInline] = {};
    BYTE* m_carryHeap = nullptr;  // a carry longer than one block, when output room ran out
    bool m_carryHeld = false;
    double m_staging[kBlock][2] = {};
    matrix::AnalysisState m_analysis[2] = {};
    matrix::SynthesisState m_synthesis[6] = {};
    double m_direct[2][kBlock] = {};
    double m_grid[9][12] = {};
    double m_groupCoeffs[12] = {};
    double m_bandCoeffs[64][12] = {};
    double m_threshold = 0;
};

// E_FAIL when the object cannot be allocated (nothing stored).
HRESULT CreateMatrixDecoder(CMatrixDecoder** decoder);

#pragma once
// The two decoder interfaces the decoding pin holds, and the AC-3 options record.
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

// Options of the AC-3 decoder: thirty-seven 32-bit fields, filled by Open, read by SetOptions.
struct Ac3Options {
    LONG OutputFormat;            // 16 or 0: 16-bit; 1: double; 32: 32-bit; n: n-bit in 3 bytes
    LONG StereoDownmix;           // output mode 2 only: 0 follow the stream, 2 Lo/Ro, else Lt/Rt
    LONG OutputChannels;          // 1 to 8
    LONG OutputMode;              // 0 to 9
    LONG OutputMap[8];            // output position -> slot in an output sample frame
    LONG MatrixRouting[6];        // routing values of the matrix surround stage
    LONG Reserved1;
    LONG DynamicRangeMode;        // 0 to 3
    LONG KaraokePreset;           // 0 to 3
    LONG Reserved2;
    LONG LfeOutput;               // nonzero: LFE decoded and output
    LONG DualMono;                // 0 to 3
    float OutputScale;
    float BoostScale;
    float CutScale;
    LONG MatrixOutputMode;
    LONG MatrixFlag1;             // nonzero: matrix stage surround low-pass off
    LONG MatrixFlag2;             // zero: matrix stage autobalance on
    LONG ProLogicMode;            // 0 never, 1 every 2/0 stream, 2 Dolby Surround encoded 2/0 only
    LONG ProLogicTestNoise;
    float ProLogicSurroundDelay;  // milliseconds
    float SurroundDelay;          // milliseconds
    float BackSurroundDelay;      // milliseconds
    LONG BackSurroundMode;        // 0 never, 1 dsurexmod 2 or 0, 2 dsurexmod 2 only
    LONG EightChannelArrangement; // 1 to 3
};
static_assert(sizeof(Ac3Options) == 37 * 4);

// The AC-3 decoder as the decoding pin sees it; the creator owns it and deletes it.
class IAc3Decoder {
public:
    virtual ~IAc3Decoder() = default;
    virtual HRESULT Open(Ac3Options* options) = 0;
    virtual HRESULT SetOptions(const Ac3Options* options) = 0;
    virtual HRESULT GetOptions(Ac3Options* options) = 0;
    // payload: one syncframe as 16-bit words in either byte order; output: 1536 sample frames.
    virtual HRESULT DecodeFrame(const USHORT* payload, ULONG payloadBytes, void* output) = 0;
    virtual LONG DeriveLfe(const BYTE* frame, SHORT* samples, ULONG bytes) = 0;
    virtual LONG DelayMainChannels(SHORT* samples, ULONG bytes, SHORT* ring, LONG* position, ULONG ringLength) = 0;
    virtual LONG SetLfeCutoff(double frequency) = 0;
};

// Options of the DTS decoder: six 32-bit settings and the extension flag byte.
struct DtsOptions {
    LONG sampleBits;         // 16, 24 or 32
    LONG outputLayout;       // 0 and 2 stereo, 6 quad, 7 five speakers, 8 with a back speaker, 9 two surround pairs
    LONG monoSurroundRoute;  // layout 9: 1 surrounds to speakers 6 and 7, 2 to 4 and 5, else both
    LONG outputChannels;     // 1 to 8
    LONG esMatrixMode;       // 2 never derive a back channel, 1 always, else when the stream says so
    LONG stereoMatrixUpmix;  // 1: two-channel streams are upmixed
    BYTE highRateEnable;     // nonzero: decode the 96 kHz extension
};

struct DtsStreamInfo;

// The DTS decoder as the decoding pin sees it; the creator owns it and deletes it.
class IDtsDecoder {
public:
    virtual ~IDtsDecoder() = default;
    virtual LONG Open(DtsOptions* options) = 0;
    virtual LONG SetOptions(const DtsOptions* options) = 0;
    virtual LONG IsReady(LONG flag) = 0;
    virtual LONG GetStreamInfo(DtsStreamInfo* info) = 0;
    // outputBytes is the room in `output`: a frame whose whole output would not fit is refused unwritten.
    virtual LONG DecodeFrame(const BYTE* payload, ULONG payloadBytes, void* output, ULONG outputBytes,
                             ULONG* producedBytes) = 0;
};

// Creates an AC-3 decoder; E_FAIL with *decoder untouched when memory is exhausted.
HRESULT CreateAc3Decoder(IAc3Decoder** decoder);
// Creates a DTS decoder; E_FAIL with *decoder untouched when memory is exhausted.
HRESULT CreateDtsDecoder(IDtsDecoder** decoder);

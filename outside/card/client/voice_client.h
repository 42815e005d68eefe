#pragma once
// A user-mode client's voice: a WAV file read as the format a voice pin is created with and as the blocks
// it is written in, the filter's client pins found by their data ranges, pin states, and one
// IOCTL_KS_WRITE_STREAM on a thread of its own until the driver has played it.
#include <filesystem>
#include <memory>
#include <vector>

#include "outside/card/card_format.h"
#include "outside/card/client/client_call.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/device_io.h"

// A bound on the driver's output chain's delay (its limiter looks ahead, a resampler holds taps): a frame
// the driver has taken is at the card this long after.
constexpr double kOutputDelaySeconds = 0.05;

// The speaker mask a stream or card of this many channels takes when none is given (0: no standard one).
DWORD DefaultChannelMask(WORD channels);

// One WAV file as a voice plays it.
struct WaveInput {
    std::unique_ptr<CWaveFileReader> wav;
    bool widen = false;  // 64-bit float samples, sent as 32-bit
    CardFormat format{};  // as the pin is told it
    uint64_t frames = 0;
    uint64_t offset = 0;  // frames read so far

    bool DataLeft() const { return wav && frames > offset; }
};

// Opens the file and takes its format; the reader's error when it is no WAV file it can play.
WaveFileError OpenWaveInput(const std::filesystem::path& path, WaveInput& input);
// The next write's data: up to `frames` whole frames, 64-bit float samples narrowed to 32-bit.
std::vector<BYTE> NextWaveBlock(WaveInput& input, ULONG frames);

// Frames in each write of a file queued whole: at least a second, and at most 16 writes.
ULONG FramesPerWrite(ULONG rate, uint64_t frames);

// Silence of the format, `frames` long (8-bit samples are unsigned).
std::vector<BYTE> SilenceBlock(const CardFormat& format, ULONG frames);

// The pin-create request of a voice of this format.
std::vector<BYTE> VoiceConnectRequest(ULONG pinId, const CardFormat& format);
// The same voice as a DirectSound buffer: its format under the DirectSound specifier, after the buffer's
// flags (0) and control word (`control`; KSDSOUND_BUFFER_CTRL_3D makes a 3D voice).
std::vector<BYTE> DsoundVoiceConnectRequest(ULONG pinId, const CardFormat& format, ULONG control);

// The filter's pins as a client finds them, by their data ranges: the voice pin takes PCM in an extensible
// range, the compressed pin AC-3 over S/PDIF beside one (~0u: none).
struct ClientPins {
    ULONG voice = ~0u;
    ULONG compressed = ~0u;
};
ClientPins FindClientPins(HANDLE filter);

// The first node of the filter's topology of this type (~0u: none).
ULONG FindNode(HANDLE filter, const GUID& type);

bool SetPinState(HANDLE pin, KSSTATE state);

// One IOCTL_KS_WRITE_STREAM of the block, queued in the driver before the constructor returns; its call
// ends once the driver has played the block (or the request failed or was cancelled).
struct StreamWrite {
    StreamWrite(HANDLE pin, std::vector<BYTE> block);
    StreamWrite(const StreamWrite&) = delete;
    StreamWrite& operator=(const StreamWrite&) = delete;

    std::vector<BYTE> data;
    KSSTREAM_HEADER header{};
    DWORD error = 0;  // the system error of a write that failed, read after the call's join
    std::unique_ptr<CClientCall> call;
};

#pragma once
// The sample format a pin of the simulated card plays, parsed from a KS data format, and the decoding of
// interleaved frames of it into per-channel values (full scale is 1.0).
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/ks/ks_types.h"

struct CardFormat {
    GUID SubFormat = GUID_NULL;  // PCM, IEEE float or the IEC 61937 sub-format
    WORD Channels = 0;
    DWORD ChannelMask = 0;  // 0: the format carried no mask
    WORD ContainerBits = 0;
    WORD ValidBits = 0;
    DWORD SampleRate = 0;
    bool Extensible = false;

    WORD BlockAlign() const { return static_cast<WORD>(Channels * (ContainerBits / 8)); }
    bool IsFloat() const;
    friend bool operator==(const CardFormat&, const CardFormat&) = default;
};

// Reads a KSDATAFORMAT_WAVEFORMATEX of `available` bytes, at any alignment (a create name carries it unaligned).
// Every size the record declares is checked against `available` before it is read; a malformed record gives
// STATUS_INVALID_PARAMETER.
NTSTATUS ParseWaveDataFormat(const void* format, ULONG available, CardFormat* out);

// The KSDATAFORMAT_WAVEFORMATEX of a format: 82 bytes, or 104 with a WAVEFORMATEXTENSIBLE when the format
// is extensible. Returns the size written (0 when `room` is too small).
ULONG BuildWaveDataFormat(const CardFormat& format, void* buffer, ULONG room);
ULONG WaveDataFormatSize(const CardFormat& format);

// Appends whole frames of interleaved data to per-channel values; a trailing part frame is ignored.
void DecodeFrames(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<std::vector<double>>& channels);
// The same values, kept interleaved and rounded to single precision, in place of what `samples` held.
void DecodeInterleaved(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<float>& samples);
// The inverse: frames [first, first + frames) of per-channel values as interleaved data of the format
// (BlockAlign bytes a frame), rounded to the nearest step and held to full scale. A channel the values lack
// is silent. Whatever DecodeFrames read from a format comes back as the same bytes.
void EncodeFrames(const CardFormat& format, const std::vector<std::vector<double>>& channels, size_t first,
                  size_t frames, BYTE* out);

#pragma once
// The format record that travels between render-graph nodes, its comparison, its conversion from a wave
// format and the matching of KS data formats.
#include "platform/base/ntstatus.h"
#include "platform/ks/ks_types.h"

// Four 32-bit words, compared and copied as a whole.
struct SampleFormat {
    ULONG SampleRate;   // frames per second
    ULONG SampleType;   // 1 u8, 2 s16, 3 s24 packed, 4 s32, 5 float32 (0: none)
    ULONG Channels;
    ULONG ChannelMask;  // speaker positions; 0: channels 0..n-1; bit 31 is not a position

    bool operator==(const SampleFormat& other) const;
    bool operator!=(const SampleFormat& other) const;
};
static_assert(sizeof(SampleFormat) == 16);

// PCM and float formats (up to 2 channels, mask 0x80000000) and extensible ones (mask cut to as many of its
// lowest set bits as there are channels). Unknown tags and widths give STATUS_INVALID_PARAMETER.
// The caller has checked that the record holds cbSize extension bytes.
NTSTATUS WaveFormatToSampleFormat(SampleFormat* out, const WAVEFORMATEX* in);

// All-GUID_NULL on either side is a wildcard; otherwise equal major formats, equal sub-formats (or GUID_NULL
// on either side) and equal specifiers.
bool DataFormatMatches(const KSDATAFORMAT* a, const KSDATAFORMAT* b);

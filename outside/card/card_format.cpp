/*
 * Converts between KS wave format records and CardFormat, and between interleaved sample bytes and
 * values of full scale 1.0. ParseWaveDataFormat validates a record that BuildWaveDataFormat can
 * write. Both decoders draw their samples from ForEachSample, and EncodeFrames goes the other way
 * through EncodeSample. Nothing is kept between calls.
 */
#include "outside/card/card_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/ks/ks_guids.h"

bool CardFormat::IsFloat() const { return SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT; }

// Fills a local and copies it to `out` only after the last check, so a refused record leaves the
// caller's format unchanged.
NTSTATUS ParseWaveDataFormat(const void* record, ULONG available, CardFormat* out)
{
    if (!record || available < KSDATAFORMAT_WAVEFORMATEX_SIZE) return STATUS_INVALID_PARAMETER;
    const auto* bytes = static_cast<const BYTE*>(record);
    KSDATAFORMAT header;
    // Copying the structures out avoids relying on the alignment of the caller's buffer.
    std::memcpy(&header, bytes, sizeof(header));
    const KSDATAFORMAT* format = &header;
    // Once FormatSize is known to fit in the available bytes, the later bounds check can rely on
    // it alone.
    if (format->FormatSize < KSDATAFORMAT_WAVEFORMATEX_SIZE || format->FormatSize > available)
        return STATUS_INVALID_PARAMETER;
    if (format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO || format->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        return STATUS_INVALID_PARAMETER;
    WAVEFORMATEX wave;
    std::memcpy(&wave, bytes + sizeof(KSDATAFORMAT), sizeof(wave));
    // The extension must lie inside the record the caller declared.
    if (sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX) + wave.cbSize > format->FormatSize) return STATUS_INVALID_PARAMETER;

    CardFormat parsed;
    parsed.Channels = wave.nChannels;
    parsed.SampleRate = wave.nSamplesPerSec;
    parsed.ContainerBits = wave.wBitsPerSample;
    parsed.ValidBits = wave.wBitsPerSample;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // Together with the check of cbSize against FormatSize above, this guarantees that the
        // whole extensible structure lies inside the record before it is copied.
        if (wave.cbSize < WAVEFORMATEXTENSIBLE_EXTENSION) return STATUS_INVALID_PARAMETER;
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, bytes + sizeof(KSDATAFORMAT), sizeof(extensible));
        parsed.Extensible = true;
        parsed.SubFormat = extensible.SubFormat;
        parsed.ChannelMask = extensible.dwChannelMask;
        // Zero valid bits are taken to mean the full container. 24 valid bits in a 32-bit
        // container pass, while 32 in 24 are refused below.
        parsed.ValidBits = extensible.Samples.wValidBitsPerSample ? extensible.Samples.wValidBitsPerSample
                                                                  : wave.wBitsPerSample;
        if (parsed.ValidBits > parsed.ContainerBits) return STATUS_INVALID_PARAMETER;
        // Each speaker bit stands for one channel, so a mask of 0x3F fits only six channels. The
        // top bit is not counted, and a zero mask is accepted with any channel count.
        if (parsed.ChannelMask && std::popcount(parsed.ChannelMask & 0x7FFFFFFFu) != parsed.Channels)
            return STATUS_INVALID_PARAMETER;
    } else {
        parsed.SubFormat = WaveFormatTagGuid(wave.wFormatTag);
    }
    // The header's sub-format names the same encoding (or the generic WAVEFORMATEX one).
    if (format->SubFormat != parsed.SubFormat && format->SubFormat != KSDATAFORMAT_SUBTYPE_WAVEFORMATEX)
        return STATUS_INVALID_PARAMETER;
    if (parsed.Channels == 0 || parsed.ContainerBits == 0 || parsed.ContainerBits % 8 || parsed.SampleRate == 0)
        return STATUS_INVALID_PARAMETER;
    if (wave.nBlockAlign != parsed.BlockAlign()) return STATUS_INVALID_PARAMETER;
    *out = parsed;
    return STATUS_SUCCESS;
}

ULONG WaveDataFormatSize(const CardFormat& format)
{
    return format.Extensible ? sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE) : KSDATAFORMAT_WAVEFORMATEX_SIZE;
}

ULONG BuildWaveDataFormat(const CardFormat& format, void* buffer, ULONG room)
{
    const ULONG size = WaveDataFormatSize(format);
    // A return of 0 means the buffer was too small and nothing was written.
    if (room < size) return 0;
    KSDATAFORMAT header{size, 0, format.BlockAlign(), 0, KSDATAFORMAT_TYPE_AUDIO, format.SubFormat,
                        KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    WAVEFORMATEXTENSIBLE wave{};
    // The standard wave sub-format GUIDs carry the format tag in their first field: 1 for PCM, 3
    // for IEEE float.
    wave.Format.wFormatTag = format.Extensible ? WAVE_FORMAT_EXTENSIBLE : static_cast<WORD>(format.SubFormat.Data1);
    wave.Format.nChannels = format.Channels;
    wave.Format.nSamplesPerSec = format.SampleRate;
    wave.Format.nBlockAlign = format.BlockAlign();
    wave.Format.nAvgBytesPerSec = format.SampleRate * format.BlockAlign();
    wave.Format.wBitsPerSample = format.ContainerBits;
    if (format.Extensible) {
        wave.Format.cbSize = WAVEFORMATEXTENSIBLE_EXTENSION;
        wave.Samples.wValidBitsPerSample = format.ValidBits;
        wave.dwChannelMask = format.ChannelMask;
        wave.SubFormat = format.SubFormat;
    }
    auto* bytes = static_cast<BYTE*>(buffer);
    std::memcpy(bytes, &header, sizeof(header));
    // For a plain format the size ends after the basic wave structure, so the unused extension is
    // not copied and cbSize stays 0.
    std::memcpy(bytes + sizeof(header), &wave, size - sizeof(header));
    return size;
}

namespace {

// Calls `take(i, value)` with each sample i of the whole frames in `data`, in order, as a value of full
// scale 1.0; the sample's form is looked up once, not per sample.
template <class Take>
void ForEachSample(const CardFormat& format, const BYTE* data, ULONG bytes, Take take)
{
    const ULONG block = format.BlockAlign();
    if (block == 0) return;
    // A partial frame at the end is ignored: 10 bytes of 16-bit stereo give two frames, so four
    // samples.
    const size_t count = static_cast<size_t>(bytes / block) * format.Channels;
    const auto each = [&](size_t size, auto decode) {
        for (size_t i = 0; i < count; ++i) take(i, decode(data + i * size));
    };
    if (format.IsFloat()) {
        each(sizeof(float), [](const BYTE* p) -> double {
            float value;
            std::memcpy(&value, p, sizeof(value));
            return value;
        });
        return;
    }
    switch (format.ContainerBits) {
    case 8:
        // 8-bit samples are unsigned around 128, so 0 becomes -1.0, 128 becomes 0.0 and 255 about
        // 0.992.
        each(1, [](const BYTE* p) { return (static_cast<int>(p[0]) - 128) / 128.0; });
        break;
    case 16:
        each(2, [](const BYTE* p) {
            int16_t value;
            std::memcpy(&value, p, sizeof(value));
            return value / 32768.0;
        });
        break;
    case 24:
        each(3, [](const BYTE* p) {
            // The three bytes go into the upper part of the integer, so the sample's sign bit
            // becomes the integer's and the 32-bit divisor applies. Bytes 00 00 80 give -1.0.
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                 static_cast<uint32_t>(p[2]) << 24);
            return value / 2147483648.0;
        });
        break;
    case 32:
        each(4, [](const BYTE* p) {
            int32_t value;
            std::memcpy(&value, p, sizeof(value));
            return value / 2147483648.0;
        });
        break;
    default:
        // Sizes without a decoder still yield one zero per sample, so the frame count stays right.
        each(format.ContainerBits / 8, [](const BYTE*) { return 0.0; });
        break;
    }
}

} // namespace

void DecodeFrames(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<std::vector<double>>& channels)
{
    if (format.BlockAlign() == 0) return;
    // The list only grows, and samples are added after what each channel already holds.
    // DecodeInterleaved, in contrast, replaces its output.
    if (channels.size() < format.Channels) channels.resize(format.Channels);
    ULONG channel = 0;
    ForEachSample(format, data, bytes, [&](size_t, double value) {
        channels[channel].push_back(value);
        if (++channel == format.Channels) channel = 0;
    });
}

void DecodeInterleaved(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<float>& samples)
{
    const ULONG block = format.BlockAlign();
    samples.resize(block ? static_cast<size_t>(bytes / block) * format.Channels : 0);
    float* out = samples.data();
    ForEachSample(format, data, bytes, [out](size_t i, double value) { out[i] = static_cast<float>(value); });
}

namespace {

// A full-scale integer of `bits` from a value of full scale 1.0.
int64_t ScaledSample(double value, int bits)
{
    // For 16 bits the range is -32768 to 32767, so 1.0 scales to 32768 and is clamped to 32767,
    // while -1.0 fits exactly. Clamping before the cast matters because converting an out-of-range
    // double to an integer is undefined.
    const double scale = std::ldexp(1.0, bits - 1);
    const double top = scale - 1.0;
    const double scaled = std::nearbyint(value * scale);
    return static_cast<int64_t>(std::clamp(scaled, -scale, top));
}

void EncodeSample(const CardFormat& format, double value, BYTE* p)
{
    // Float samples are not clamped, so a value above full scale after a gain is kept.
    if (format.IsFloat()) {
        const float sample = static_cast<float>(value);
        std::memcpy(p, &sample, sizeof(sample));
        return;
    }
    switch (format.ContainerBits) {
    case 8:
        // Moves the signed range -128 to 127 up to the unsigned 0 to 255.
        p[0] = static_cast<BYTE>(ScaledSample(value, 8) + 128);
        break;
    case 16: {
        const int16_t sample = static_cast<int16_t>(ScaledSample(value, 16));
        std::memcpy(p, &sample, sizeof(sample));
        break;
    }
    case 24: {
        // The unsigned conversion keeps the two's complement bits, so -1 is stored as FF FF FF,
        // low byte first.
        const auto sample = static_cast<uint32_t>(ScaledSample(value, 24));
        p[0] = static_cast<BYTE>(sample);
        p[1] = static_cast<BYTE>(sample >> 8);
        p[2] = static_cast<BYTE>(sample >> 16);
        break;
    }
    case 32: {
        const int32_t sample = static_cast<int32_t>(ScaledSample(value, 32));
        std::memcpy(p, &sample, sizeof(sample));
        break;
    }
    default:
        break;
    }
}

} // namespace

// The caller provides room for `frames` whole blocks in `out`. Reading starts at index `first` of
// each channel, but writing starts at the beginning of `out`.
void EncodeFrames(const CardFormat& format, const std::vector<std::vector<double>>& channels, size_t first,
                  size_t frames, BYTE* out)
{
    const ULONG sampleBytes = format.ContainerBits / 8;
    const ULONG block = format.BlockAlign();
    for (size_t frame = 0; frame < frames; ++frame)
        for (ULONG channel = 0; channel < format.Channels; ++channel) {
            // A missing or short channel is written as silence, so the output always has the full
            // number of frames.
            const bool present = channel < channels.size() && first + frame < channels[channel].size();
            // With 16-bit stereo, frame 2 of channel 1 goes to byte 2 * 4 + 1 * 2 = 10.
            EncodeSample(format, present ? channels[channel][first + frame] : 0.0,
                         out + frame * block + channel * sampleBytes);
        }
}

/*
 * Converts wave formats into the four-word sample format and decides whether two KS data formats
 * match. The conversion turns the bit width and the format tag or subtype into a sample type. It
 * reports an unsupported width or channel count only through the status, after writing fields, so
 * the output is meaningful only on success.
 */
#include "driver/core/base/sample_format.h"

#include "platform/ks/ks_guids.h"

bool SampleFormat::operator==(const SampleFormat& other) const
{
    return SampleRate == other.SampleRate && SampleType == other.SampleType && Channels == other.Channels &&
           ChannelMask == other.ChannelMask;
}

bool SampleFormat::operator!=(const SampleFormat& other) const { return !(*this == other); }

namespace {

// Given to the plain formats, whose structure carries no speaker mask.
constexpr ULONG kNoPositions = 0x80000000;

ULONG IntegerType(WORD bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Keeps the lowest set bits of the mask, as many as there are channels.
ULONG CutMask(ULONG mask, ULONG channels)
{
    ULONG kept = 0;
    // Runs upwards from bit 0 and stops as soon as each channel has a position.
    for (ULONG bit = 0; bit < 32 && channels > 0; ++bit) {
        if (mask & (1u << bit)) {
            kept |= 1u << bit;
            --channels;
        }
    }
    return kept;
}

bool AllNull(const KSDATAFORMAT* f)
{
    return f->MajorFormat == GUID_NULL && f->SubFormat == GUID_NULL && f->Specifier == GUID_NULL;
}

} // namespace

NTSTATUS WaveFormatToSampleFormat(SampleFormat* out, const WAVEFORMATEX* in)
{
    if (!out || !in) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    switch (in->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
        out->SampleRate = in->nSamplesPerSec;
        if (in->wFormatTag == WAVE_FORMAT_PCM)
            out->SampleType = IntegerType(in->wBitsPerSample);
        else
            out->SampleType = in->wBitsPerSample == 32 ? 5 : 0;
        if (out->SampleType == 0) status = STATUS_INVALID_PARAMETER;
        out->Channels = in->nChannels;
        out->ChannelMask = kNoPositions;
        // Without a mask the format cannot say where further channels belong, so more than two are
        // refused.
        if (in->nChannels > 2) status = STATUS_INVALID_PARAMETER;
        return status;
    case WAVE_FORMAT_EXTENSIBLE: {
        // The subformat and the mask lie in the extension, so its size is checked before either is
        // read.
        if (in->cbSize < WAVEFORMATEXTENSIBLE_EXTENSION) return STATUS_INVALID_PARAMETER;
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(in);
        out->SampleRate = in->nSamplesPerSec;
        if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            out->SampleType = IntegerType(in->wBitsPerSample);
        else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT && in->wBitsPerSample == 32)
            out->SampleType = 5;
        else
            out->SampleType = 0;
        if (out->SampleType == 0) status = STATUS_INVALID_PARAMETER;
        out->Channels = in->nChannels;
        out->ChannelMask = ext->dwChannelMask;
        // Mask 0x3F with 2 channels has 6 positions and is cut to 0x3. Mask 0x4 with 2 channels
        // has too few and stays as it is, as does a mask of 0.
        if (out->ChannelMask != 0 && static_cast<ULONG>(__builtin_popcount(out->ChannelMask)) >= out->Channels)
            out->ChannelMask = CutMask(out->ChannelMask, out->Channels);
        return status;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

bool DataFormatMatches(const KSDATAFORMAT* a, const KSDATAFORMAT* b)
{
    // Tested before anything else, so a wildcard matches even when the major formats differ.
    if (AllNull(a) || AllNull(b)) return true;
    if (a->MajorFormat != b->MajorFormat) return false;
    if (a->SubFormat != b->SubFormat && a->SubFormat != GUID_NULL && b->SubFormat != GUID_NULL) return false;
    // GUID_NULL is no wildcard for the specifier alone: it matches only another GUID_NULL, unlike
    // in the sub-format.
    return a->Specifier == b->Specifier;
}

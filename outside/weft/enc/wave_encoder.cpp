/*
 * Passes PCM frames unchanged to a WAV writer, which owns the file and tells whether one is open.
 * Open checks the format before it creates anything, and Write and Close then go by the writer's
 * state.
 */
#include "outside/weft/enc/wave_encoder.h"

#include <bit>

#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CWaveEncoder> waveFactory("CWaveEncoder", "Encoder", false, 1, 0, "WAV files", "No usage notes provided");

} // namespace

CWaveEncoder::CWaveEncoder() : CComponent("CWaveEncoder") {}

// An encoder destroyed while recording still closes its file, though the result is lost.
CWaveEncoder::~CWaveEncoder() { Close(); }

EncoderResult CWaveEncoder::Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings&)
{
    if (format.Channels < 1 || format.Channels > 8 || (format.Bits != 16 && format.Bits != 24 && format.Bits != 32))
        return EncoderResult::FormatRefused;
    // Above two channels the mask names where each channel plays; one that names more speakers than there
    // are channels cannot be written truthfully.
    const bool extensible = format.Channels > 2;
    const DWORD mask = extensible ? format.ChannelMask : 0;
    // A mask of 0x3F names six speakers and so needs at least six channels; a mask with fewer bits
    // than channels passes, 0 included.
    if (std::popcount(mask) > format.Channels) return EncoderResult::FormatRefused;
    if (!writer_.Create(file)) return EncoderResult::CannotWrite;
    if (!writer_.Begin({format.Channels, format.SampleRate, format.Bits, format.Bits, false, mask, extensible})) {
        writer_.Close();
        return EncoderResult::WriteFailed;
    }
    // Bytes in one frame, by which Write turns a frame count into a size: 6 channels of 24 bits
    // give 18.
    block_ = format.BlockAlign();
    return EncoderResult::Ok;
}

EncoderResult CWaveEncoder::Write(const BYTE* frames, size_t count)
{
    if (!writer_.IsOpen()) return EncoderResult::WriteFailed;
    return writer_.Write(frames, count * block_) ? EncoderResult::Ok : EncoderResult::WriteFailed;
}

EncoderResult CWaveEncoder::Close()
{
    if (!writer_.IsOpen()) return EncoderResult::Ok;
    return writer_.Close() ? EncoderResult::Ok : EncoderResult::WriteFailed;
}

} // namespace tavrin

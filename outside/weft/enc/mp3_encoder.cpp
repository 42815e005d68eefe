/*
 * Encodes 16-bit mono or stereo PCM into an MP3 file through libmp3lame. Open sets up the encoder
 * and then creates the file, each Write encodes one batch of frames and appends the resulting
 * bytes, and Close flushes what the encoder still holds and rewrites the first frame. A failed
 * write is remembered in failed_, so later writes are refused and Close reports it.
 */
#include "outside/weft/enc/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CMp3Encoder> mp3Factory("CMp3Encoder", "Encoder", false, 1, 0, "MP3 files", "No usage notes provided");

// Room libmp3lame asks for: 1.25 times the samples and 7200 bytes.
size_t OutputRoom(size_t frames) { return frames * 5 / 4 + 7200; }

} // namespace

CMp3Encoder::CMp3Encoder() : CComponent("CMp3Encoder") {}

CMp3Encoder::~CMp3Encoder() { Release(); }

// Each handle is nulled once freed, so this works after a half-finished Open and may be repeated.
void CMp3Encoder::Release()
{
    if (lame_) lame_close(lame_);
    lame_ = nullptr;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

EncoderResult CMp3Encoder::Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings)
{
    // A file still open from an earlier Open is closed here without the flush and summary that
    // Close adds.
    Release();
    const WORD fileChannels = settings.FileChannels ? settings.FileChannels : format.Channels;
    if (format.Bits != 16 || format.Channels < 1 || format.Channels > 2 || fileChannels > 2) return EncoderResult::FormatRefused;
    lame_ = lame_init();
    if (!lame_) return EncoderResult::FormatRefused;
    lame_set_in_samplerate(lame_, static_cast<int>(format.SampleRate));
    // Left unset, the output rate would be lame's choice, which can be lower than the input's.
    lame_set_out_samplerate(lame_, static_cast<int>(format.SampleRate));
    lame_set_num_channels(lame_, format.Channels);
    lame_set_mode(lame_, fileChannels == 1 ? MONO : JOINT_STEREO);
    // With no ID3 tag put in front, the summary frame lies at offset 0, where Close rewrites it.
    lame_set_write_id3tag_automatic(lame_, 0);
    if (settings.QualityMode) {
        lame_set_VBR(lame_, vbr_default);
        // 75 percent gives (100 - 75) / 10 = 2.5; 5 percent gives 9.5, which is held to 9.
        lame_set_VBR_quality(lame_, VbrQuality(settings.RateOrQuality));
    } else {
        lame_set_VBR(lame_, vbr_off);
        // Lame takes kilobits: 128000 becomes 128.
        lame_set_brate(lame_, static_cast<int>(settings.RateOrQuality / 1000));
    }
    if (lame_init_params(lame_) < 0) {
        Release();
        return EncoderResult::FormatRefused;
    }
    file_ = std::fopen(file.c_str(), "wb");
    if (!file_) {
        Release();
        return EncoderResult::CannotWrite;
    }
    format_ = format;
    failed_ = false;
    return EncoderResult::Ok;
}

bool CMp3Encoder::Put(const unsigned char* data, int size)
{
    // A negative size is lame's error code. Zero is normal, as lame holds samples back until it
    // can complete a frame.
    if (size < 0) return false;
    return size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), file_) == static_cast<size_t>(size);
}

EncoderResult CMp3Encoder::Write(const BYTE* frames, size_t count)
{
    if (!lame_ || !file_ || failed_) return EncoderResult::WriteFailed;
    pcm_.resize(count * format_.Channels);
    std::memcpy(pcm_.data(), frames, pcm_.size() * sizeof(short));
    // For 1152 frames the room is 1440 + 7200 = 8640 bytes.
    out_.resize(OutputRoom(count));
    const int size = format_.Channels == 2
                         ? lame_encode_buffer_interleaved(lame_, pcm_.data(), static_cast<int>(count), out_.data(),
                                                          static_cast<int>(out_.size()))
                         : lame_encode_buffer(lame_, pcm_.data(), pcm_.data(), static_cast<int>(count), out_.data(),
                                              static_cast<int>(out_.size()));
    if (!Put(out_.data(), size)) failed_ = true;
    return failed_ ? EncoderResult::WriteFailed : EncoderResult::Ok;
}

EncoderResult CMp3Encoder::Close()
{
    if (!lame_ || !file_) return EncoderResult::Ok;
    out_.resize(OutputRoom(0));
    if (!Put(out_.data(), lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size())))) failed_ = true;
    // The first frame holds the stream's summary (length, and the seek table of a variable rate), known now.
    const size_t tag = lame_get_lametag_frame(lame_, out_.data(), out_.size());
    // Lame returns the size it needs when the buffer is too small, so a tag larger than out_ was
    // not filled in and is left out.
    if (!failed_ && tag > 0 && tag <= out_.size() &&
        (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(out_.data(), 1, tag, file_) != tag))
        failed_ = true;
    // Closing writes out what stdio still buffers, so a failure here counts as a failed write.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    Release();
    return failed_ ? EncoderResult::WriteFailed : EncoderResult::Ok;
}

} // namespace tavrin

/*
 * Encodes 16-bit mono or stereo PCM as WMA in an ASF file through libavcodec and libavformat.
 * Write converts samples to float into one reused frame; each time that is full, Send encodes it
 * and moves the finished packets into the container. Close sends the last partial frame, drains
 * the encoder and writes the trailer. The flag headerWritten_ marks a file that Write and Close
 * may work on, while failed_ stops further encoding until the next Open.
 */
#include "outside/weft/enc/wma_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

ObjectFactoryClass<CWmaEncoder> wmaFactory("CWmaEncoder", "Encoder", false, 1, 0, "WMA files", "No usage notes provided");

} // namespace

CWmaEncoder::CWmaEncoder() : CComponent("CWmaEncoder") {}

CWmaEncoder::~CWmaEncoder() { Release(); }

// The libav free calls accept null and null the pointer they are given, so this works at whatever
// point Open gave up and may be repeated. The stream belongs to the container and is freed with
// it.
void CWmaEncoder::Release()
{
    if (container_) {
        if (container_->pb) avio_closep(&container_->pb);
        avformat_free_context(container_);
        container_ = nullptr;
    }
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    stream_ = nullptr;
    headerWritten_ = false;
}

EncoderResult CWmaEncoder::Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings)
{
    Release();
    fileChannels_ = settings.FileChannels ? settings.FileChannels : format.Channels;
    if (format.Bits != 16 || format.Channels < 1 || format.Channels > 2 || fileChannels_ > 2) return EncoderResult::FormatRefused;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec || avformat_alloc_output_context2(&container_, nullptr, "asf", file.c_str()) < 0 || !container_) {
        Release();
        return EncoderResult::FormatRefused;
    }
    codec_ = avcodec_alloc_context3(codec);
    stream_ = avformat_new_stream(container_, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !stream_ || !frame_ || !packet_) {
        Release();
        return EncoderResult::FormatRefused;
    }
    // Planar float: each channel has its own data plane, which Write and the padding in Close rely
    // on.
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(format.SampleRate);
    av_channel_layout_default(&codec_->ch_layout, fileChannels_);
    codec_->bit_rate = static_cast<int64_t>(settings.RateOrQuality);
    // One tick is one sample, so the running sample count serves as a frame's timestamp.
    codec_->time_base = {1, codec_->sample_rate};
    // A container that keeps the codec's setup data in its own header needs this flag set before
    // the codec is opened.
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec_, codec, nullptr) < 0 || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
        Release();
        return EncoderResult::FormatRefused;
    }
    // Only a request: writing the header may replace the stream's time base, which is why Send
    // rescales.
    stream_->time_base = codec_->time_base;
    // The encoder fixes its frame size on opening, so the frame's buffer can only be sized after
    // that.
    frame_->nb_samples = codec_->frame_size;
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = codec_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
        Release();
        return EncoderResult::FormatRefused;
    }
    if (avio_open(&container_->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) {
        Release();
        return EncoderResult::CannotWrite;
    }
    if (avformat_write_header(container_, nullptr) < 0) {
        // The file has to be closed before it is removed. The error code overload keeps a failed
        // removal from throwing.
        Release();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return EncoderResult::WriteFailed;
    }
    headerWritten_ = true;
    format_ = format;
    filled_ = 0;
    samples_ = 0;
    failed_ = false;
    return EncoderResult::Ok;
}

bool CWmaEncoder::Send(AVFrame* frame)
{
    if (frame) {
        // The encoder may still refer to the buffer of an earlier send; in that case the frame
        // gets a copy of its own.
        if (av_frame_make_writable(frame) < 0) return false;
        frame->pts = samples_;
        samples_ += frame->nb_samples;
    }
    if (avcodec_send_frame(codec_, frame) < 0) return false;
    for (;;) {
        const int received = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the encoder wants more input, EOF that a flush is complete; both end the
        // drain normally.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return false;
        // If the container counts in milliseconds, sample 44100 at 44100 Hz becomes 1000.
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        if (av_interleaved_write_frame(container_, packet_) < 0) return false;
    }
}

EncoderResult CWmaEncoder::Write(const BYTE* frames, size_t count)
{
    if (!headerWritten_ || failed_) return EncoderResult::WriteFailed;
    const auto* pcm = reinterpret_cast<const int16_t*>(frames);
    for (size_t f = 0; f < count; ++f) {
        // Needed only as a new frame begins, since the encoder may share the buffer just sent and
        // must not see it change.
        if (filled_ == 0 && av_frame_make_writable(frame_) < 0) {
            failed_ = true;
            break;
        }
        int16_t sample[2];
        // Mono PCM fills only the first slot; right then repeats left.
        std::memcpy(sample, pcm + f * format_.Channels, sizeof(int16_t) * format_.Channels);
        const float left = sample[0] / 32768.0f;
        const float right = format_.Channels == 2 ? sample[1] / 32768.0f : left;
        if (fileChannels_ == 1) {
            // The mean of both channels: 16384 and 0 become 0.5 and 0, stored as 0.25.
            reinterpret_cast<float*>(frame_->data[0])[filled_] = (left + right) * 0.5f;
        } else {
            reinterpret_cast<float*>(frame_->data[0])[filled_] = left;
            reinterpret_cast<float*>(frame_->data[1])[filled_] = right;
        }
        if (++filled_ == frame_->nb_samples) {
            filled_ = 0;
            if (!Send(frame_)) {
                failed_ = true;
                break;
            }
        }
    }
    return failed_ ? EncoderResult::WriteFailed : EncoderResult::Ok;
}

EncoderResult CWmaEncoder::Close()
{
    if (!headerWritten_) return EncoderResult::Ok;
    if (!failed_ && filled_ > 0) {
        // The encoder takes whole frames only: the last is filled up with silence.
        for (int c = 0; c < fileChannels_; ++c)
            std::memset(reinterpret_cast<float*>(frame_->data[c]) + filled_, 0, sizeof(float) * (frame_->nb_samples - filled_));
        filled_ = 0;
        if (!Send(frame_)) failed_ = true;
    }
    // A null frame makes the encoder give up the packets it still holds, which must reach the
    // container before the trailer.
    if (!failed_ && !Send(nullptr)) failed_ = true;
    // Tried even after a failed write. Libavformat allows a trailer only after a written header,
    // which the check at the top ensures.
    if (av_write_trailer(container_) < 0) failed_ = true;
    // Closed here and not left to Release, which ignores the result; the pointer is null
    // afterwards, so it is not closed twice.
    if (avio_closep(&container_->pb) < 0) failed_ = true;
    Release();
    return failed_ ? EncoderResult::WriteFailed : EncoderResult::Ok;
}

} // namespace tavrin

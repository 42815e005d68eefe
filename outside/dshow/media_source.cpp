/*
 * Reads a whole media file into memory as a list of streams, with audio as interleaved samples
 * ready to be played. ReadMediaFile tries the wave reader first and falls back to libav for what
 * that refuses. On the libav path each audio stream gets its own decoder; packets are fed to it
 * one by one and Drain moves the finished frames into the stream. Video streams are listed but not
 * decoded, so that the graph can still give them a renderer.
 */
#include "outside/dshow/media_source.h"

#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "outside/card/client/voice_client.h"
#include "outside/dshow/dshow.h"
#include "platform/ks/ks_guids.h"

namespace dshow {
namespace {

// Touches `streams` only on success, so the caller can go on to libav with the list still empty.
bool ReadWave(const std::filesystem::path& path, std::vector<MediaStream>* streams)
{
    WaveInput input;
    if (OpenWaveInput(path, input) != WaveFileError::None) return false;
    MediaStream stream;
    stream.audio = true;
    stream.format = input.format;
    while (input.DataLeft()) {
        std::vector<BYTE> block = NextWaveBlock(input, FramesPerWrite(input.format.SampleRate, input.frames));
        // An empty block ends the loop even if data is said to be left; otherwise a read that
        // yields nothing would repeat forever. What was read up to then is kept.
        if (block.empty()) break;
        stream.frames.insert(stream.frames.end(), block.begin(), block.end());
    }
    streams->push_back(std::move(stream));
    return true;
}

// The libav functions used in these deleters take the address of a pointer and set it to null; the
// by-value parameter gives them one to clear.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// The voice format a decoder's samples are kept in: 8, 16 and 32-bit integers as they are, floating point
// as 32-bit float. Nothing for 64-bit integers.
bool VoiceFormat(AVSampleFormat sample, const AVChannelLayout& layout, int rate, CardFormat* format)
{
    WORD bits = 0;
    bool isFloat = false;
    // The packed equivalent is taken first, so planar and interleaved variants of a sample type
    // share one case.
    switch (av_get_packed_sample_fmt(sample)) {
    case AV_SAMPLE_FMT_U8: bits = 8; break;
    case AV_SAMPLE_FMT_S16: bits = 16; break;
    case AV_SAMPLE_FMT_S32: bits = 32; break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: bits = 32; isFloat = true; break;
    default: return false;
    }
    if (layout.nb_channels < 1 || layout.nb_channels > 8 || rate <= 0) return false;
    const auto channels = static_cast<WORD>(layout.nb_channels);
    DWORD mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<DWORD>(layout.u.mask) : 0;
    // The default mask steps in when the layout names no speakers, or when the bits do not match
    // the channel count. That also covers speakers beyond the low 32 bits: a stereo layout with
    // one such speaker keeps one bit after the cast, and one is not two.
    if (mask == 0 || static_cast<WORD>(__builtin_popcount(mask)) != channels) mask = DefaultChannelMask(channels);
    *format = {isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM, channels, mask, bits, bits,
               static_cast<DWORD>(rate), true};
    return true;
}

// Appends a decoded frame's samples, interleaved, in the stream's format.
void AppendFrame(const AVFrame& frame, MediaStream& stream)
{
    const auto sample = static_cast<AVSampleFormat>(frame.format);
    const int channels = stream.format.Channels;
    const int size = av_get_bytes_per_sample(sample);
    const bool planar = av_sample_fmt_is_planar(sample) != 0;
    // Doubles are the one type whose size changes on the way: 8 bytes are read and 4 written.
    const bool narrow = av_get_packed_sample_fmt(sample) == AV_SAMPLE_FMT_DBL;
    const int out = stream.format.ContainerBits / 8;
    const size_t start = stream.frames.size();
    // A frame counts samples per channel: 1,024 samples of 16-bit stereo add 1,024 * 2 * 2 = 4,096
    // bytes. The write pointer is taken after the resize, which may move the buffer.
    stream.frames.resize(start + static_cast<size_t>(frame.nb_samples) * channels * out);
    BYTE* to = stream.frames.data() + start;
    for (int i = 0; i < frame.nb_samples; ++i) {
        for (int c = 0; c < channels; ++c, to += out) {
            // Planar frames keep one buffer per channel, packed ones a single buffer. For 16-bit
            // stereo, sample 3 of channel 1 lies at byte 6 of the second plane, or at byte (3 * 2
            // + 1) * 2 = 14 of the packed buffer.
            const uint8_t* from = planar ? frame.extended_data[c] + static_cast<size_t>(i) * size
                                         : frame.extended_data[0] + (static_cast<size_t>(i) * channels + c) * size;
            if (narrow) {
                double wide;
                std::memcpy(&wide, from, sizeof wide);
                const float value = static_cast<float>(wide);
                std::memcpy(to, &value, sizeof value);
            } else {
                std::memcpy(to, from, static_cast<size_t>(out));
            }
        }
    }
}

struct Decoding {
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    // Same as the libav stream index. It stays 0 where there is no codec, so the codec has to be
    // tested first.
    size_t stream = 0;  // into the streams read
};

// Takes every frame the decoder has ready; false on a decoding error or a frame of another shape.
bool Drain(Decoding& decoding, AVFrame* frame, std::vector<MediaStream>& streams)
{
    MediaStream& stream = streams[decoding.stream];
    for (;;) {
        const int got = avcodec_receive_frame(decoding.codec.get(), frame);
        // EAGAIN means the decoder wants another packet, and EOF that it has been flushed; both
        // are the normal way out.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        CardFormat format{};
        const bool fits = VoiceFormat(static_cast<AVSampleFormat>(frame->format), frame->ch_layout, frame->sample_rate, &format);
        // The first frame decides the format, not the file's header. A later frame that differs,
        // say in sample rate, fails the stream, as its samples could not be played under one
        // format.
        if (stream.frames.empty() && fits) stream.format = format;
        if (!fits || !(format == stream.format)) {
            av_frame_unref(frame);
            return false;
        }
        AppendFrame(*frame, stream);
        av_frame_unref(frame);
    }
}

HRESULT ReadThroughLibav(const std::filesystem::path& path, std::vector<MediaStream>* streams)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
    const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
    // Both lists run parallel to the file's streams, so a packet's stream index serves for either.
    std::vector<MediaStream> found(format->nb_streams);
    std::vector<Decoding> decodings(format->nb_streams);
    bool any = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) any = true;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder) continue;
        std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
        // A stream whose decoder cannot be set up is passed over, and the others are still tried.
        if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0 || avcodec_open2(codec.get(), decoder, nullptr) < 0)
            continue;
        found[i].audio = true;
        decodings[i] = {std::move(codec), i};
        any = true;
    }
    if (!any) return VFW_E_UNSUPPORTED_STREAM;
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) return E_OUTOFMEMORY;
    std::vector<bool> broken(found.size());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const auto index = static_cast<size_t>(packet->stream_index);
        // libav may add streams while reading, so an index can lie beyond the lists sized at the
        // start.
        if (index < decodings.size() && decodings[index].codec && !broken[index]) {
            // Draining after every packet leaves the decoder ready to accept the next. A failure
            // marks this stream alone, and reading goes on for the rest.
            if (avcodec_send_packet(decodings[index].codec.get(), packet.get()) < 0 ||
                !Drain(decodings[index], frame.get(), found))
                broken[index] = true;
        }
        av_packet_unref(packet.get());
    }
    for (Decoding& decoding : decodings) {
        if (!decoding.codec || broken[decoding.stream]) continue;
        // A null packet tells the decoder that the input has ended, and it then gives out the
        // frames it was holding back.
        avcodec_send_packet(decoding.codec.get(), nullptr);
        if (!Drain(decoding, frame.get(), found)) broken[decoding.stream] = true;
    }
    // A stream that could not be decoded to its end, or gave nothing, is not audio the graph can render.
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].audio && (broken[i] || found[i].frames.empty())) found[i] = MediaStream{};
    bool renderable = false;
    // Streams are passed on in the file's order. Video goes on as an entry without samples and
    // with `audio` unset, which RenderFile takes as video; anything else that is not usable audio
    // is dropped.
    for (size_t i = 0; i < found.size(); ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (found[i].audio || type == AVMEDIA_TYPE_VIDEO) {
            renderable = renderable || found[i].audio || type == AVMEDIA_TYPE_VIDEO;
            streams->push_back(std::move(found[i]));
        }
    }
    return renderable ? S_OK : VFW_E_UNSUPPORTED_STREAM;
}

} // namespace

HRESULT ReadMediaFile(const std::filesystem::path& path, std::vector<MediaStream>* streams)
{
    streams->clear();
    std::error_code error;
    // The overload with an error code does not throw, so a path that cannot be examined is
    // answered as not found.
    if (!std::filesystem::is_regular_file(path, error)) return VFW_E_NOT_FOUND;
    if (ReadWave(path, streams)) return S_OK;
    return ReadThroughLibav(path, streams);
}

} // namespace dshow

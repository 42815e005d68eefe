#pragma once
// WMA files: libavcodec's wmav2 encoder at the bit rate asked, in libavformat's ASF container.
#include <vector>

#include "outside/weft/component.h"
#include "outside/weft/encoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace tavrin {

class CWmaEncoder : public CComponent, public IEncoder {
public:
    CWmaEncoder();
    ~CWmaEncoder() override;
    EncoderResult Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings) override;
    EncoderResult Write(const BYTE* frames, size_t count) override;
    EncoderResult Close() override;

private:
    // Encodes the frame the samples filled (all of it, silence after the samples), or flushes with null.
    bool Send(AVFrame* frame);
    void Release();

    AVFormatContext* container_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    PcmFormat format_{};
    int fileChannels_ = 0;
    int filled_ = 0;          // samples in frame_ so far
    long long samples_ = 0;   // samples sent so far (the next frame's time)
    bool headerWritten_ = false;
    bool failed_ = false;
};

} // namespace tavrin

#pragma once
// MP3 files through libmp3lame: a constant bit rate, or the variable rate of a quality in percent.
#include <cstdio>
#include <vector>

#include "outside/weft/component.h"
#include "outside/weft/encoder.h"

struct lame_global_struct;

namespace tavrin {

class CMp3Encoder : public CComponent, public IEncoder {
public:
    CMp3Encoder();
    ~CMp3Encoder() override;
    EncoderResult Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings) override;
    EncoderResult Write(const BYTE* frames, size_t count) override;
    EncoderResult Close() override;

    // The encoder's VBR quality (0 best to 9 worst) of a quality in percent (100 best).
    static float VbrQuality(unsigned long percent)
    {
        const float quality = (100.0f - static_cast<float>(percent < 100 ? percent : 100)) / 10.0f;
        return quality < 9.0f ? quality : 9.0f;
    }

private:
    bool Put(const unsigned char* data, int size);
    void Release();

    lame_global_struct* lame_ = nullptr;
    std::FILE* file_ = nullptr;
    PcmFormat format_{};
    std::vector<short> pcm_;
    std::vector<unsigned char> out_;
    bool failed_ = false;
};

} // namespace tavrin

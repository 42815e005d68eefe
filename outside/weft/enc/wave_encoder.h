#pragma once
// WAV files: the captured PCM as it is, with an extensible header (and the channel mask) above two channels.
#include "outside/weft/component.h"
#include "outside/weft/encoder.h"
#include "platform/wavefile/wave_file.h"

namespace tavrin {

class CWaveEncoder : public CComponent, public IEncoder {
public:
    CWaveEncoder();
    ~CWaveEncoder() override;
    EncoderResult Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings) override;
    EncoderResult Write(const BYTE* frames, size_t count) override;
    EncoderResult Close() override;

private:
    CWaveFileWriter writer_;
    WORD block_ = 0;
};

} // namespace tavrin

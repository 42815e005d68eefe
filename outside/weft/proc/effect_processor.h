#pragma once
// Weftproc's component "CEffectProcessor": the effects between the device and the file. None is chosen, so
// the audio passes as it came.
#include "outside/weft/audio_processor.h"
#include "outside/weft/component.h"

namespace tavrin {

class CEffectProcessor : public CComponent, public IAudioProcessor {
public:
    CEffectProcessor();
    ~CEffectProcessor() override;
    void Process(const PcmFormat& format, BYTE* frames, size_t count) override;
};

} // namespace tavrin

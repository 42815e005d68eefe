#pragma once
// A framework component that works on the captured audio between the device and the file (Weftproc's).
#include "outside/weft/encoder.h"

namespace tavrin {

class IAudioProcessor {
public:
    // Works on `count` frames in place.
    virtual void Process(const PcmFormat& format, BYTE* frames, size_t count) = 0;

protected:
    ~IAudioProcessor() = default;
};

} // namespace tavrin

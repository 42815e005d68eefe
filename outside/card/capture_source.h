#pragma once
// What one input of the card hears, a period at a time: a tone, a WAV file, what the render pin plays, or
// silence.
#include <memory>
#include <vector>

#include "outside/card/card_config.h"
#include "outside/card/loopback_tap.h"
#include "platform/wavefile/wave_file.h"

class CCaptureSource {
public:
    // `lead`: frames the loopback keeps queued ahead of the capture.
    CCaptureSource(const CardInput& input, CLoopbackTap& tap, DWORD rate, ULONG lead);
    ~CCaptureSource();
    CCaptureSource(const CCaptureSource&) = delete;
    CCaptureSource& operator=(const CCaptureSource&) = delete;

    // Appends `frames` frames to each of `channels` (sized to the capture's channels).
    void Next(ULONG frames, std::vector<std::vector<double>>& channels);

private:
    CardInput input_;
    CLoopbackTap& tap_;
    DWORD rate_;
    ULONG lead_;
    unsigned long long position_ = 0;  // frames heard so far
    std::shared_ptr<CLoopbackQueue> loopback_;
    std::unique_ptr<CWaveFileReader> file_;
    CardFormat fileFormat_{};
    std::vector<BYTE> fileBlock_;
};

#pragma once
// The card's render pin heard through the machine's sound output: a sink that plays into an ALSA PCM
// ("default", "null", "hw:0,0", ...) in the card's own sample format, and paces the card's clock by the
// device (see paced_clock.h). The device runs from the open on, with silence whenever the card plays
// nothing, so it keeps time while no pin runs.
//
// A device that takes data at once (ALSA's "null", or its file plugin over it, which records what it gets)
// holds nothing back and so keeps no time: until a device holds some of what it was given, the sink steps
// by the wall clock (CWallClockPace), so a recording holds what a listener would hear. A device that holds
// what it was given keeps the time from then on.
//
// A new card format the device would hear differently (rate, channels, sample form) opens the device
// again in it: a device set up anew without being closed may keep what it made of the first format (a
// file it writes keeps its first header).
//
// Errors never throw: the open gives the reason in its error text; later a failed write or a format the
// device refuses stops the sink for good (the rest is dropped), Error() says why and WaitForStep fails, so
// the paced clock ends with the same text.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "outside/card/card_sink.h"
#include "outside/card/paced_clock.h"

struct _snd_pcm;

class CAlsaSink : public CCardSink, public CPaceSource {
public:
    // Opens the playback device and starts it in `initial`; null, with the reason in `error`, when the
    // device cannot be opened or refuses the format. `periodFrames` is the card's configured period
    // (0: the card's own for each rate), so that one step of the clock is one card period.
    static std::unique_ptr<CAlsaSink> Open(std::string_view device, const CardFormat& initial, ULONG periodFrames,
                                           std::string* error);
    ~CAlsaSink() override;
    CAlsaSink(const CAlsaSink&) = delete;
    CAlsaSink& operator=(const CAlsaSink&) = delete;

    void Begin(const CardFormat& format) override;
    void Play(const BYTE* data, ULONG bytes) override;
    // The card had nothing for these frames: the device plays silence, as the card's output would.
    void Underrun(ULONG frames) override;

    // A step is one card period, once the device has room for it.
    LONGLONG WaitForStep(std::stop_token stop) override;
    // A step in which the card played nothing (no pin runs) is filled with silence.
    void StepDone() override;
    std::string Error() const override;
    // The negative error code of the ALSA call that failed (-EINVAL for a format ALSA has no name for);
    // 0 while the sink plays.
    int ErrorCode() const;

    CardFormat Format() const;
    // Frames handed to the device, silence included.
    ULONGLONG FramesWritten() const;
    // Device underruns recovered from (the write or wait found the device run dry, and it was prepared again).
    ULONG Recoveries() const;

private:
    CAlsaSink(_snd_pcm* pcm, std::string device, ULONG periodFrames);
    bool ConfigureLocked(const CardFormat& format);
    // Closes the device and opens it again in the format; false (the sink failed) when it cannot.
    bool ReopenLocked(const CardFormat& format);
    void WriteLocked(const BYTE* data, ULONG frames);
    void SilenceLocked(ULONG frames);
    // An underrun or suspend is recovered from; false (after failing the sink) for any other error.
    bool RecoverLocked(long code, const char* what);
    void FailLocked(int code, std::string message);

    _snd_pcm* pcm_;  // null once a reopen failed
    const std::string device_;
    const ULONG periodFrames_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;  // a new format or a failure: the wait for room starts again
    CardFormat format_{};
    int sampleFormat_ = -1;  // the snd_pcm_format_t of format_
    CPeriodGrid grid_;
    std::vector<BYTE> partial_;  // the start of a frame split between two plays
    std::vector<BYTE> silence_;  // one period of the format's silence
    ULONGLONG stepStart_ = 0;    // frames written when the current step began
    ULONGLONG written_ = 0;
    ULONG recoveries_ = 0;
    ULONGLONG generation_ = 0;
    // The pace while the device has held nothing back since the format was set up (shared: a wait on it
    // goes on outside the lock while a new format replaces it).
    bool keepsTime_ = false;
    std::shared_ptr<CWallClockPace> wall_;
    int errorCode_ = 0;
    std::string error_;
};

// The entry a program calls: the named device (e.g. "default"), started in the card's preferred format
// with the card's own period, or null with the reason (naming the device and ALSA's text, and saying so
// when the machine has no sound card at all) in `error`.
std::unique_ptr<CAlsaSink> OpenAlsaSink(std::string_view device, std::string* error);

// The ALSA sample format (snd_pcm_format_t) that holds the card's format as it is, byte for byte, or -1
// (SND_PCM_FORMAT_UNKNOWN) when there is none.
int AlsaSampleFormat(const CardFormat& format);
// "16-bit PCM, 2 channels, 48000 Hz", for messages.
std::string DescribeCardFormat(const CardFormat& format);

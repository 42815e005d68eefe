#pragma once
// Where a pin of the simulated card plays: memory (per channel, for exact checks) or a WAV file.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "outside/card/card_format.h"
#include "platform/wavefile/wave_file.h"

class CCardSink {
public:
    virtual ~CCardSink() = default;
    // The format of what follows (at every pin create and format change).
    virtual void Begin(const CardFormat& format) = 0;
    virtual void Play(const BYTE* data, ULONG bytes) = 0;
    // A period in which the queue ran dry before its end.
    virtual void Underrun(ULONG frames) = 0;
};

class CMemorySink : public CCardSink {
public:
    void Begin(const CardFormat& format) override;
    void Play(const BYTE* data, ULONG bytes) override;
    void Underrun(ULONG frames) override;

    // Copies: the card may be playing into the sink while a test reads it.
    std::vector<double> Channel(ULONG index) const;
    std::vector<BYTE> Raw() const;
    ULONG ChannelCount() const;
    size_t Frames() const;
    ULONG Underruns() const;
    ULONGLONG UnderrunFrames() const;
    // Every format the sink was given, in order.
    std::vector<CardFormat> Formats() const;
    void Clear();

private:
    mutable std::mutex lock_;
    CardFormat format_{};
    std::vector<CardFormat> formats_;
    std::vector<std::vector<double>> channels_;
    std::vector<BYTE> raw_;
    ULONG underruns_ = 0;
    ULONGLONG underrunFrames_ = 0;
};

// 32-bit float WAV with the channel count and rate of the first format (and its mask in the extensible header
// when that format was extensible); later formats are written by channel
// index (missing channels silent). An underrun is written as silence, as the card's output would sound.
class CWavFileSink : public CCardSink {
public:
    explicit CWavFileSink(std::filesystem::path path);
    ~CWavFileSink() override;
    CWavFileSink(const CWavFileSink&) = delete;
    CWavFileSink& operator=(const CWavFileSink&) = delete;

    void Begin(const CardFormat& format) override;
    void Play(const BYTE* data, ULONG bytes) override;
    void Underrun(ULONG frames) override;
    bool IsOpen() const { return writer_.IsOpen(); }

private:
    void WriteFrames(const std::vector<std::vector<double>>& channels, size_t frames);

    std::filesystem::path path_;
    CWaveFileWriter writer_;
    CardFormat current_{};
    WORD channels_ = 0;
};

#pragma once
// Where a pin of the simulated card plays: memory (per channel, for exact checks) or a WAV file.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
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
    // Frames [from, to) of a channel, fewer where the card has not played them yet.
    std::vector<double> Channel(ULONG index, size_t from, size_t to) const;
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

// Silence the card played in a file where its data had not come (an underrun): the file's frame it began
// at, and how many frames it lasted.
struct SinkSilence {
    ULONGLONG At = 0;
    ULONGLONG Frames = 0;
    bool operator==(const SinkSilence&) const = default;
};

// One file a WAV sink wrote or is writing: its header's rate, channels and mask, the frames in it, and the
// underruns among them (one stretch for underruns in a row).
struct WavSinkFile {
    std::filesystem::path Path;
    DWORD SampleRate = 0;
    WORD Channels = 0;
    DWORD ChannelMask = 0;  // 0: the plain header, which states none
    ULONGLONG Frames = 0;
    std::vector<SinkSilence> Underruns{};
};

// 32-bit float WAV at the rate and channels of the card's format (and its mask in the extensible header when
// that format is extensible). The file never holds two formats: a change of rate, channels or mask before
// any frame is written only sets the header; after, the file is finished and what follows goes into the
// next one beside it (OUT.wav, OUT.1.wav, OUT.2.wav, ...). A change of sample form alone keeps the file:
// every form is held exactly by the float samples. An underrun is written as silence, as the card's output
// would sound, and where it is kept (WavSinkFile::Underruns). The header's sizes are rewritten after every second of frames, so a writer killed on the way
// leaves a file every reader takes, short of at most that second. A write that fails (a full disk) stops the
// sink for good: the file keeps what was committed, and the failure is told once.
class CWavFileSink : public CCardSink {
public:
    // Told when a file is finished and the next begins, on the card's thread with the sink's lock held (it
    // must not call the sink).
    using FileChange = std::function<void(const WavSinkFile& finished, const WavSinkFile& next)>;
    // Told once when writing fails: Failure()'s status, and the file with the system's reason; called as
    // FileChange is.
    using Failed = std::function<void(NTSTATUS status, const std::string& why)>;

    explicit CWavFileSink(std::filesystem::path path, FileChange changed = {}, Failed failed = {});
    ~CWavFileSink() override;
    CWavFileSink(const CWavFileSink&) = delete;
    CWavFileSink& operator=(const CWavFileSink&) = delete;

    void Begin(const CardFormat& format) override;
    void Play(const BYTE* data, ULONG bytes) override;
    void Underrun(ULONG frames) override;
    bool IsOpen() const;
    // Finishes the file being written (its header's sizes); whatever the card plays later is dropped.
    // False when a file could not be created or written.
    bool Close();
    // Every file so far, in order; the last is the one being written.
    std::vector<WavSinkFile> Files() const;
    // STATUS_SUCCESS until a write fails; then the status that names the failure (STATUS_DISK_FULL when
    // there is no room left, STATUS_IO_DEVICE_ERROR otherwise).
    NTSTATUS Failure() const;

    // The path of the sink's file `index` for `path`: the path itself, then its name with ".1", ".2", ...
    // before the extension.
    static std::filesystem::path FilePath(const std::filesystem::path& path, size_t index);

private:
    void BeginFileLocked(const CardFormat& format);
    // `frames` frames of the file's width.
    void WriteFramesLocked(const float* interleaved, size_t frames);
    // A write failed: the file is let go, nothing more is written, and the failure is told.
    void StopLocked();

    const std::filesystem::path path_;
    const FileChange changed_;
    const Failed failedTold_;
    mutable std::mutex lock_;
    CWaveFileWriter writer_;
    CardFormat current_{};
    std::vector<WavSinkFile> files_;
    ULONGLONG uncommitted_ = 0;  // frames written since the header's sizes were
    std::vector<float> samples_;  // the frames being written, kept to be used again
    bool failed_ = false;
    NTSTATUS failure_ = STATUS_SUCCESS;
};

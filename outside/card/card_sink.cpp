/*
 * Holds two sinks for what a pin plays: one keeps raw bytes and decoded channels in memory, the
 * other writes 32-bit float WAV files. Begin has to come before Play, because the format it stores
 * decides how the bytes are decoded, and a mutex in each sink guards its state. In the file sink,
 * Begin decides whether the current file continues, starts over or gives way to the next one,
 * while Play and Underrun both write through WriteFramesLocked. A failed write or commit ends in
 * StopLocked, which closes the writer so that later calls do nothing.
 */
#include "outside/card/card_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void CMemorySink::Begin(const CardFormat& format)
{
    std::lock_guard guard(lock_);
    format_ = format;
    formats_.push_back(format);
    // The channel list only grows: stereo after six channels keeps all six. A channel added later
    // starts empty, so its first sample is not the sink's first frame.
    if (channels_.size() < format.Channels) channels_.resize(format.Channels);
}

void CMemorySink::Play(const BYTE* data, ULONG bytes)
{
    std::lock_guard guard(lock_);
    raw_.insert(raw_.end(), data, data + bytes);
    DecodeFrames(format_, data, bytes, channels_);
}

void CMemorySink::Underrun(ULONG frames)
{
    std::lock_guard guard(lock_);
    // Only counted: no silence goes into the channels, so their indexes count played frames alone.
    ++underruns_;
    underrunFrames_ += frames;
}

std::vector<double> CMemorySink::Channel(ULONG index) const
{
    std::lock_guard guard(lock_);
    return index < channels_.size() ? channels_[index] : std::vector<double>{};
}

std::vector<double> CMemorySink::Channel(ULONG index, size_t from, size_t to) const
{
    std::lock_guard guard(lock_);
    if (index >= channels_.size()) return {};
    const std::vector<double>& channel = channels_[index];
    from = std::min(from, channel.size());
    // `from` is capped first because std::clamp needs its low bound at or below its high one. With
    // 100 frames played, [90, 200) gives 10 samples and [150, 200) gives none.
    to = std::clamp(to, from, channel.size());
    return {channel.begin() + static_cast<ptrdiff_t>(from), channel.begin() + static_cast<ptrdiff_t>(to)};
}

std::vector<BYTE> CMemorySink::Raw() const
{
    std::lock_guard guard(lock_);
    return raw_;
}

ULONG CMemorySink::ChannelCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<ULONG>(channels_.size());
}

size_t CMemorySink::Frames() const
{
    std::lock_guard guard(lock_);
    return channels_.empty() ? 0 : channels_[0].size();
}

ULONG CMemorySink::Underruns() const
{
    std::lock_guard guard(lock_);
    return underruns_;
}

ULONGLONG CMemorySink::UnderrunFrames() const
{
    std::lock_guard guard(lock_);
    return underrunFrames_;
}

std::vector<CardFormat> CMemorySink::Formats() const
{
    std::lock_guard guard(lock_);
    return formats_;
}

void CMemorySink::Clear()
{
    std::lock_guard guard(lock_);
    channels_.clear();
    raw_.clear();
    formats_.clear();
    underruns_ = 0;
    underrunFrames_ = 0;
}

namespace {

// What the file's header states of a card format: a change of any of it needs another file.
bool SameHeader(const WavSinkFile& file, const CardFormat& format)
{
    // A plain format compares with mask 0, the value Begin stores for it.
    return file.SampleRate == format.SampleRate && file.Channels == format.Channels &&
           file.ChannelMask == (format.Extensible ? format.ChannelMask : 0);
}

} // namespace

std::filesystem::path CWavFileSink::FilePath(const std::filesystem::path& path, size_t index)
{
    if (!index) return path;
    std::filesystem::path numbered = path;
    // Only the last extension is split off, so a.b.wav with index 1 becomes a.b.1.wav.
    numbered.replace_filename(path.stem().string() + "." + std::to_string(index) + path.extension().string());
    return numbered;
}

CWavFileSink::CWavFileSink(std::filesystem::path path, FileChange changed, Failed failed)
    : path_(std::move(path)), changed_(std::move(changed)), failedTold_(std::move(failed))
{
    // The file is created at once, but files_ stays empty until the first Begin. A failure here
    // shows in Close's result; it does not set Failure() or call the callback.
    failed_ = !writer_.Create(path_);
}

CWavFileSink::~CWavFileSink() { Close(); }

bool CWavFileSink::IsOpen() const
{
    std::lock_guard guard(lock_);
    return writer_.IsOpen();
}

bool CWavFileSink::Close()
{
    std::lock_guard guard(lock_);
    // A second call finds the writer closed and repeats the earlier result, so the destructor can
    // follow an explicit Close.
    if (writer_.IsOpen() && !writer_.Close()) failed_ = true;
    return !failed_;
}

std::vector<WavSinkFile> CWavFileSink::Files() const
{
    std::lock_guard guard(lock_);
    return files_;
}

NTSTATUS CWavFileSink::Failure() const
{
    std::lock_guard guard(lock_);
    return failure_;
}

void CWavFileSink::StopLocked()
{
    failed_ = true;
    // A failure already recorded has been told, so the callback runs once at most.
    if (!NT_SUCCESS(failure_)) return;
    const int error = writer_.Error();
    failure_ = error == ENOSPC || error == EDQUOT ? STATUS_DISK_FULL : STATUS_IO_DEVICE_ERROR;
    const std::filesystem::path path = files_.empty() ? path_ : files_.back().Path;
    writer_.Close();
    if (failedTold_)
        failedTold_(failure_, "writing " + path.string() + " failed: " +
                    (error ? std::strerror(error) : std::string("the file could not be written")));
}

void CWavFileSink::BeginFileLocked(const CardFormat& format)
{
    const DWORD mask = format.Extensible ? format.ChannelMask : 0;
    uncommitted_ = 0;
    // An extensible card format keeps its speaker mask in the file; a plain one writes the plain header.
    if (!writer_.Begin({format.Channels, format.SampleRate, 32, 32, true, mask, format.Extensible})) StopLocked();
}

void CWavFileSink::Begin(const CardFormat& format)
{
    std::lock_guard guard(lock_);
    // Stored before the header check: a change of sample form keeps the file, yet Play must decode
    // by the new form.
    current_ = format;
    if (!writer_.IsOpen() || !format.Channels) return;
    const WavSinkFile next{FilePath(path_, files_.size()), format.SampleRate, format.Channels,
                           format.Extensible ? format.ChannelMask : 0, 0};
    if (files_.empty()) {
        files_.push_back(next);
        BeginFileLocked(format);
        return;
    }
    WavSinkFile& last = files_.back();
    if (SameHeader(last, format)) return;
    if (!last.Frames) {
        // Nothing written yet: the file starts again with the new header.
        const std::filesystem::path path = last.Path;
        // `next` carries the following file's path (OUT.1.wav while OUT.wav is still empty), so
        // this entry's own path is put back.
        last = next;
        last.Path = path;
        if (!writer_.Create(path)) return StopLocked();
        BeginFileLocked(format);
        return;
    }
    if (!writer_.Close()) return StopLocked();
    // Listed before Create so that a failure message names the new file; a failed Close above
    // still names the old one.
    files_.push_back(next);
    if (!writer_.Create(next.Path)) return StopLocked();
    BeginFileLocked(format);
    if (changed_ && writer_.IsOpen()) changed_(files_[files_.size() - 2], files_.back());
}

void CWavFileSink::WriteFramesLocked(const float* interleaved, size_t frames)
{
    const WavSinkFile& file = files_.back();
    if (!writer_.Write(interleaved, frames * file.Channels * sizeof(float))) return StopLocked();
    files_.back().Frames += frames;
    uncommitted_ += frames;
    // At 48000 Hz, two writes of 30000 frames bring the count to 60000, which commits and restarts
    // it at 0, not at 12000.
    if (uncommitted_ >= file.SampleRate) {
        uncommitted_ = 0;
        if (!writer_.Commit()) StopLocked();
    }
}

void CWavFileSink::Play(const BYTE* data, ULONG bytes)
{
    std::lock_guard guard(lock_);
    // The channel check also protects the division below. Begin keeps the file's channel count
    // equal to the current format's, so the frame count fits both.
    if (!writer_.IsOpen() || files_.empty() || !current_.Channels) return;
    DecodeInterleaved(current_, data, bytes, samples_);
    WriteFramesLocked(samples_.data(), samples_.size() / current_.Channels);
}

void CWavFileSink::Underrun(ULONG frames)
{
    std::lock_guard guard(lock_);
    if (!writer_.IsOpen() || files_.empty() || frames == 0) return;
    WavSinkFile& file = files_.back();
    // This runs before the silence is written, while file.Frames is still where it begins. A
    // stretch at 1000 of 480 frames ends at 1480; if the file is at 1480 now, another 480 makes it
    // one stretch of 960.
    if (!file.Underruns.empty() && file.Underruns.back().At + file.Underruns.back().Frames == file.Frames)
        file.Underruns.back().Frames += frames;
    else
        file.Underruns.push_back({file.Frames, frames});
    samples_.assign(static_cast<size_t>(frames) * file.Channels, 0.0f);
    WriteFramesLocked(samples_.data(), frames);
}

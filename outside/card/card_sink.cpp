#include "outside/card/card_sink.h"

#include <cstring>

void CMemorySink::Begin(const CardFormat& format)
{
    std::lock_guard guard(lock_);
    format_ = format;
    formats_.push_back(format);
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
    ++underruns_;
    underrunFrames_ += frames;
}

std::vector<double> CMemorySink::Channel(ULONG index) const
{
    std::lock_guard guard(lock_);
    return index < channels_.size() ? channels_[index] : std::vector<double>{};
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

CWavFileSink::CWavFileSink(std::filesystem::path path) : path_(std::move(path))
{
    writer_.Create(path_);
}

CWavFileSink::~CWavFileSink()
{
    if (writer_.IsOpen()) writer_.Close();
}

void CWavFileSink::Begin(const CardFormat& format)
{
    current_ = format;
    if (!writer_.IsOpen() || channels_) return;
    channels_ = format.Channels;
    // An extensible card format keeps its speaker mask in the file; a plain one writes the plain header.
    writer_.Begin({channels_, format.SampleRate, 32, 32, true, format.Extensible ? format.ChannelMask : 0,
                   format.Extensible});
}

void CWavFileSink::WriteFrames(const std::vector<std::vector<double>>& channels, size_t frames)
{
    std::vector<float> interleaved(frames * channels_, 0.0f);
    for (size_t frame = 0; frame < frames; ++frame)
        for (WORD channel = 0; channel < channels_ && channel < channels.size(); ++channel)
            interleaved[frame * channels_ + channel] = static_cast<float>(channels[channel][frame]);
    writer_.Write(interleaved.data(), interleaved.size() * sizeof(float));
}

void CWavFileSink::Play(const BYTE* data, ULONG bytes)
{
    if (!writer_.IsOpen() || !channels_) return;
    std::vector<std::vector<double>> channels;
    DecodeFrames(current_, data, bytes, channels);
    WriteFrames(channels, channels.empty() ? 0 : channels[0].size());
}

void CWavFileSink::Underrun(ULONG frames)
{
    if (!writer_.IsOpen() || !channels_) return;
    WriteFrames({}, frames);
}

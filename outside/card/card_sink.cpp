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

namespace {

void PutU16(std::vector<BYTE>& out, WORD value)
{
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void PutU32(std::vector<BYTE>& out, DWORD value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

void PutTag(std::vector<BYTE>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

constexpr ULONG kWavHeaderBytes = 44;

} // namespace

CWavFileSink::CWavFileSink(std::filesystem::path path) : path_(std::move(path))
{
    file_ = std::fopen(path_.c_str(), "wb");
}

CWavFileSink::~CWavFileSink()
{
    if (!file_) return;
    WriteHeader();
    std::fclose(file_);
}

void CWavFileSink::WriteHeader()
{
    // A RIFF size field holds 32 bits; a longer recording keeps the largest size it can state.
    const ULONGLONG limit = 0xFFFFFFFFull - kWavHeaderBytes;
    const DWORD data = static_cast<DWORD>(dataBytes_ < limit ? dataBytes_ : limit);
    const WORD block = static_cast<WORD>(channels_ * 4);
    std::vector<BYTE> header;
    PutTag(header, "RIFF");
    PutU32(header, data + kWavHeaderBytes - 8);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    PutU32(header, 16);
    PutU16(header, WAVE_FORMAT_IEEE_FLOAT);
    PutU16(header, channels_);
    PutU32(header, rate_);
    PutU32(header, rate_ * block);
    PutU16(header, block);
    PutU16(header, 32);
    PutTag(header, "data");
    PutU32(header, data);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fseek(file_, 0, SEEK_END);
}

void CWavFileSink::Begin(const CardFormat& format)
{
    current_ = format;
    if (!file_ || channels_) return;
    channels_ = format.Channels;
    rate_ = format.SampleRate;
    WriteHeader();
}

void CWavFileSink::WriteFrames(const std::vector<std::vector<double>>& channels, size_t frames)
{
    std::vector<float> interleaved(frames * channels_, 0.0f);
    for (size_t frame = 0; frame < frames; ++frame)
        for (WORD channel = 0; channel < channels_ && channel < channels.size(); ++channel)
            interleaved[frame * channels_ + channel] = static_cast<float>(channels[channel][frame]);
    dataBytes_ += std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), file_) * sizeof(float);
}

void CWavFileSink::Play(const BYTE* data, ULONG bytes)
{
    if (!file_ || !channels_) return;
    std::vector<std::vector<double>> channels;
    DecodeFrames(current_, data, bytes, channels);
    WriteFrames(channels, channels.empty() ? 0 : channels[0].size());
}

void CWavFileSink::Underrun(ULONG frames)
{
    if (!file_ || !channels_) return;
    WriteFrames({}, frames);
}

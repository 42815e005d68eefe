/*
 * Generates the samples of one input, block by block, from a tone, a WAV file, the loopback or
 * silence. The constructor opens what the input's kind needs, and Next adds a block to the
 * caller's channels, carrying on where the last call ended. A new object therefore starts a tone
 * or file over.
 */
#include "outside/card/capture_source.h"

#include <cmath>
#include <numbers>

#include "platform/ks/ks_guids.h"

CCaptureSource::CCaptureSource(const CardInput& input, CLoopbackTap& tap, DWORD rate, ULONG lead)
    : input_(input), tap_(tap), rate_(rate), lead_(lead)
{
    if (input_.Kind == CardInputKind::Loopback) {
        loopback_ = tap_.Listen();
    } else if (input_.Kind == CardInputKind::File) {
        file_ = std::make_unique<CWaveFileReader>();
        // A file that cannot be read is heard as silence.
        if (file_->Open(input_.File) != WaveFileError::None) {
            file_.reset();
        } else {
            const WaveFileFormat& f = file_->Format();
            fileFormat_.SubFormat = f.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
            fileFormat_.Channels = f.Channels;
            fileFormat_.ContainerBits = f.ContainerBits;
            fileFormat_.ValidBits = f.ValidBits;
            fileFormat_.SampleRate = f.SampleRate;
        }
    }
}

CCaptureSource::~CCaptureSource()
{
    // Balances the Listen in the constructor; the other kinds leave loopback_ null.
    if (loopback_) tap_.Forget(loopback_);
}

void CCaptureSource::Next(ULONG frames, std::vector<std::vector<double>>& channels)
{
    switch (input_.Kind) {
    case CardInputKind::Tone: {
        const double peak = std::pow(10.0, input_.PeakDb / 20.0);
        for (ULONG f = 0; f < frames; ++f) {
            // The phase from the frame count (whole cycles taken off first), so a long capture keeps its pitch.
            const double cycles = std::fmod(input_.Frequency * static_cast<double>(position_ + f), double(rate_));
            const double value = peak * std::sin(2.0 * std::numbers::pi * cycles / rate_);
            for (auto& channel : channels) channel.push_back(value);
        }
        break;
    }
    case CardInputKind::File: {
        std::vector<std::vector<double>> read;
        if (file_) {
            fileBlock_.resize(static_cast<size_t>(frames) * fileFormat_.BlockAlign());
            // The reader can return fewer frames than asked for, and only those are decoded.
            const size_t got = file_->Read(fileBlock_.data(), frames);
            DecodeFrames(fileFormat_, fileBlock_.data(), static_cast<ULONG>(got * fileFormat_.BlockAlign()), read);
        }
        // The file's channels by index; a channel it lacks, and the time after its end, are silent.
        for (size_t c = 0; c < channels.size(); ++c) {
            const size_t have = c < read.size() ? read[c].size() : 0;
            if (have) channels[c].insert(channels[c].end(), read[c].begin(), read[c].end());
            // If 100 of 128 frames were read, 28 zeros follow; a channel the file lacks gets 128.
            // All channels thus grow by the same length.
            channels[c].insert(channels[c].end(), frames - have, 0.0);
        }
        break;
    }
    case CardInputKind::Loopback:
        loopback_->Pull(rate_, frames, lead_, channels);
        break;
    case CardInputKind::Silence:
        for (auto& channel : channels) channel.insert(channel.end(), frames, 0.0);
        break;
    }
    position_ += frames;
}

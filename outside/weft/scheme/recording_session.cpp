/*
 * Runs one recording on its own thread: Run() opens the device, the encoder and the optional
 * effects, Capture() loops over blocks until a stop or a failure, and Finish() tears down
 * whichever way the first two ended. Each block goes through the effects, then to the encoder,
 * then into the channel peaks. Other threads reach the session through atomics and, for the
 * capture client, under clientLock_. What the host hears goes through the outbox, which falls
 * silent once closed, so the thread can outlive the schema.
 */
#include "outside/weft/scheme/recording_session.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "outside/card/card_config.h"
#include "outside/weft/audio_processor.h"
#include "outside/weft/encoder_formats.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/path_map.h"

namespace tavrin {

namespace {

// Levels span -90 dB to full scale.
constexpr long kLevelFloor = -90;
// Blocks of a hundredth of a second: a whole second is a whole number of them at every usual rate.
constexpr ULONG kBlocksPerSecond = 100;
constexpr ULONG kLevelsPerSecond = 10;

// The encoder component of the file's extension, or null.
const char* EncoderOf(const std::u16string& file)
{
    // The last dot decides and the case does not matter: "take.one.MP3" gives "mp3". Extensions in
    // the table must be lower case to be found.
    const size_t dot = file.rfind(u'.');
    if (dot == std::u16string::npos) return nullptr;
    const std::u16string extension = WideLowerAscii(std::u16string_view(file).substr(dot + 1));
    for (const EncoderFormat& format : kEncoderFormats)
        if (format.Extension == extension) return format.Component;
    return nullptr;
}

// Peak level of a channel in dB of full scale, from its largest sample.
long PeakDb(long peak, WORD bits)
{
    if (peak <= 0) return kLevelFloor;
    // Full scale at 16 bits is 32768: a peak of 16384 is -6.02 dB and floors to -7, while a peak
    // of 1 is -90.3 dB, floors to -91 and is raised to -90.
    const double full = std::ldexp(1.0, bits - 1);
    return std::max(kLevelFloor, static_cast<long>(std::floor(20.0 * std::log10(peak / full))));
}

long SampleAt(const BYTE* p, WORD bits)
{
    switch (bits) {
    case 16:
        return static_cast<int16_t>(p[0] | p[1] << 8);
    case 24:
        // The three bytes fill the top of a 32-bit word so that the shift back down by 8 copies
        // the sign: FF FF FF becomes -1, not 16777215.
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                    static_cast<uint32_t>(p[2]) << 24) >> 8;
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
}

} // namespace

void CRecordingOutbox::SetReceiver(CComponent* receiver)
{
    std::lock_guard guard(lock_);
    receiver_ = receiver;
}

void CRecordingOutbox::Close()
{
    std::lock_guard guard(lock_);
    schema_ = nullptr;
    receiver_ = nullptr;
}

template <class T, class Fill>
void CRecordingOutbox::Send(const char* className, Fill fill)
{
    // Delivered without the lock: the receiver's callbacks may call back into the framework, which takes
    // locks of its own. The receiver owns the schema, so it outlives every delivery.
    CComponent* schema = nullptr;
    CComponent* receiver = nullptr;
    {
        std::lock_guard guard(lock_);
        schema = schema_;
        receiver = receiver_;
    }
    if (!schema || !receiver) return;
    try {
        auto* message = static_cast<T*>(schema->CreateObject(className));
        fill(*message);
        if (CMessage* reply = schema->CallMessage(receiver, message)) reply->ReleaseObject();
    } catch (const CExcept&) {
        // A receiver the framework cannot reach hears nothing; the recording goes on.
    }
}

void CRecordingOutbox::Status(tagSTATUSTYPE type, double length)
{
    Send<RecordStatusMessage>(RecordStatusMessage::kName, [&](RecordStatusMessage& m) {
        m.SetStatusType(type);
        m.SetRecordingLength(length);
    });
}

void CRecordingOutbox::Levels(long count, long low, long high, const long* levels)
{
    Send<RecordingLevelMessage>(RecordingLevelMessage::kName, [&](RecordingLevelMessage& m) {
        m.SetLevel(count, levels);
        m.SetLevelRange(low, high);
    });
}

void CRecordingOutbox::Error(ERRORTYPE type)
{
    Send<RecordErrorMessage>(RecordErrorMessage::kName, [&](RecordErrorMessage& m) { m.SetErrorType(type); });
}

CComponent* CRecordingOutbox::Create(const std::string& className)
{
    // The lock is held through the whole creation, unlike in Send(), so Close() waits for it; the
    // component being made must not call back into this outbox.
    std::lock_guard guard(lock_);
    if (!schema_) return nullptr;
    try {
        return schema_->CreateComponent(className);
    } catch (const CExcept&) {
        return nullptr;
    }
}

CRecordingSession::CRecordingSession(RecordingSettings settings, std::shared_ptr<CRecordingOutbox> outbox, bool monitor)
    : settings_(std::move(settings)), outbox_(std::move(outbox)), monitor_(monitor)
{
    // Set before the session's thread starts: the caller reads the length beside it.
    const WAVEFORMATEX& wave = settings_.Format;
    format_.Channels = wave.nChannels;
    format_.SampleRate = wave.nSamplesPerSec;
    // A record format without a sample size records 16 bits.
    format_.Bits = wave.wBitsPerSample ? wave.wBitsPerSample : 16;
    format_.ChannelMask = format_.Channels > 2 ? settings_.Extra : 0;
}

CRecordingSession::~CRecordingSession()
{
    // The thread's own reference may be the last, and then this runs on that thread, which cannot
    // join itself. It is detached instead, because destroying a joinable std::thread ends the
    // program.
    if (thread_.joinable() && !OnOwnThread()) thread_.join();
    if (thread_.joinable()) thread_.detach();
}

void CRecordingSession::Start()
{
    // Set before the thread exists: set afterwards, it could overwrite the false that Finish()
    // stores when a recording fails at once.
    recording_ = true;
    // The captured pointer keeps the session alive until Run() returns, so the session must
    // already be owned by a shared_ptr.
    thread_ = std::thread([self = shared_from_this()] { self->Run(); });
}

void CRecordingSession::RequestStop()
{
    // The flag comes first, so that a read broken off by the client's stop is not reported by
    // Capture() as a lost device. A stop before the client is open leaves only the flag, and
    // Capture() then ends before its first read.
    stopping_ = true;
    if (OnOwnThread()) return;
    std::lock_guard guard(clientLock_);
    if (clientOpen_) client_.Stop();
}

void CRecordingSession::Join()
{
    if (thread_.joinable() && !OnOwnThread()) thread_.join();
}

void CRecordingSession::Orphan()
{
    stopping_ = true;
    outbox_->Close();
    if (thread_.joinable()) thread_.detach();
}

double CRecordingSession::Length() const
{
    return format_.SampleRate ? static_cast<double>(frames_) / format_.SampleRate : 0.0;
}

ERRORTYPE CRecordingSession::Open()
{
    // Looked up here but judged only after the device and the path, so a missing device is
    // reported ahead of an unknown extension.
    const char* encoderName = EncoderOf(settings_.File);
    CardFormat capture{KSDATAFORMAT_SUBTYPE_PCM, format_.Channels, format_.ChannelMask, format_.Bits, format_.Bits,
                       format_.SampleRate, format_.Channels > 2};
    if (format_.Channels == 0 || format_.SampleRate == 0) return kErrorFormatRefused;
    {
        std::lock_guard guard(clientLock_);
        const CaptureOpen opened = client_.Open(settings_.Device, capture);
        if (opened == CaptureOpen::NoDevice) return kErrorDeviceNotOpened;
        if (opened == CaptureOpen::FormatRefused) return kErrorFormatRefused;
        // Set under the same lock as the open, so RequestStop() cannot stop a client that is half
        // open. From here on, a failure leaves the closing to Finish().
        clientOpen_ = true;
    }
    const std::optional<std::string> path = WindowsPathToLinux(settings_.File);
    if (!path) return kErrorFileNotWritten;
    if (!encoderName) return kErrorFormatRefused;
    encoderComponent_ = outbox_->Create(encoderName);
    encoder_ = dynamic_cast<IEncoder*>(encoderComponent_);
    if (!encoder_) return kErrorFormatRefused;
    EncoderSettings encoding;
    encoding.QualityMode = settings_.Words[0] != 0;
    encoding.RateOrQuality = settings_.Words[1];
    encoding.Option = settings_.Words[3];
    encoding.FileChannels = static_cast<WORD>(std::max(0L, settings_.WriterChannels));
    switch (encoder_->Open(*path, format_, encoding)) {
    case EncoderResult::Ok:
        break;
    case EncoderResult::CannotWrite:
        return kErrorFileNotWritten;
    case EncoderResult::FormatRefused:
        return kErrorFormatRefused;
    case EncoderResult::WriteFailed:
        return kErrorWriteFailed;
    }
    processorComponent_ = outbox_->Create("CEffectProcessor");
    return 0;
}

void CRecordingSession::Run()
{
    if (const ERRORTYPE error = Open()) {
        outbox_->Error(error);
    } else if (!client_.Run()) {
        outbox_->Error(kErrorDeviceNotOpened);
    } else {
        // Gates the closing messages in Finish(): a host that was not told of a start is not told
        // of a stop or a complete file.
        started_ = true;
        outbox_->Status(kStatusStarted, 0.0);
        Capture();
    }
    Finish();
}

void CRecordingSession::Capture()
{
    const ULONG block = std::max<ULONG>(1, format_.SampleRate / kBlocksPerSecond);
    const ULONG levelEvery = std::max<ULONG>(1, format_.SampleRate / kLevelsPerSecond);
    const WORD sampleBytes = format_.Bits / 8;
    auto* processor = dynamic_cast<IAudioProcessor*>(processorComponent_);
    std::vector<BYTE> data;
    std::vector<long> peaks(format_.Channels, 0);
    unsigned long long nextSecond = format_.SampleRate;
    unsigned long long nextLevels = levelEvery;
    while (!stopping_) {
        if (!client_.Read(data, block * format_.BlockAlign())) {
            // The device went (or the recording was stopped under the read).
            if (!stopping_) outbox_->Error(kErrorDeviceNotOpened);
            break;
        }
        const size_t count = data.size() / format_.BlockAlign();
        if (count == 0) continue;
        // Runs before the write, so the file and the levels both take the block after the effects.
        if (processor) processor->Process(format_, data.data(), count);
        if (encoder_->Write(data.data(), count) != EncoderResult::Ok) {
            outbox_->Error(kErrorWriteFailed);
            break;
        }
        for (size_t f = 0; f < count; ++f)
            for (WORD c = 0; c < format_.Channels; ++c) {
                const long sample = SampleAt(&data[(f * format_.Channels + c) * sampleBytes], format_.Bits);
                // Adding 1 before negating maps -32768 to 32767, and keeps the lowest 32-bit
                // sample from overflowing where long has 32 bits.
                peaks[c] = std::max(peaks[c], sample < 0 ? -(sample + 1) : sample);
            }
        frames_ += count;
        if (frames_ >= nextLevels) {
            nextLevels += levelEvery;
            if (monitor_) {
                std::vector<long> levels(peaks.size());
                for (size_t c = 0; c < peaks.size(); ++c) levels[c] = PeakDb(peaks[c], format_.Bits);
                outbox_->Levels(static_cast<long>(levels.size()), kLevelFloor, 0, levels.data());
            }
            // Cleared even with the monitor off, so that switching it on does not show a peak from
            // long before.
            std::fill(peaks.begin(), peaks.end(), 0);
        }
        if (frames_ >= nextSecond) {
            nextSecond += format_.SampleRate;
            outbox_->Status(kStatusLength, Length());
        }
    }
}

void CRecordingSession::Finish()
{
    {
        std::lock_guard guard(clientLock_);
        if (clientOpen_) client_.Stop();
        client_.Close();
        clientOpen_ = false;
    }
    bool written = false;
    if (encoder_) {
        // Must come before the component is released, since encoder_ points into that object. The
        // result decides whether the file is announced as complete.
        written = encoder_->Close() == EncoderResult::Ok;
        if (!written) outbox_->Error(kErrorWriteFailed);
    }
    if (encoderComponent_) encoderComponent_->ReleaseObject();
    if (processorComponent_) processorComponent_->ReleaseObject();
    encoder_ = nullptr;
    encoderComponent_ = processorComponent_ = nullptr;
    // Cleared before the last messages, so a receiver that asks from within them already finds the
    // recording ended.
    recording_ = false;
    if (started_) outbox_->Status(kStatusStopped, Length());
    if (started_ && written) outbox_->Status(kStatusFileComplete, Length());
}

} // namespace tavrin

/*
 * Plays the card's output through an ALSA PCM and turns the room in the device's buffer into steps
 * of the card's clock. WaitForStep opens a step, Play and Underrun write during it, and StepDone
 * fills it with silence if nothing was written. Methods ending in Locked expect lock_ to be held
 * by the caller. A change of format or a failure raises generation_ and wakes a waiting
 * WaitForStep. The first failure sets errorCode_ for good, and the playing methods then do
 * nothing.
 */
#include "outside/card/alsa_sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

#include "outside/card/card_config.h"
#include "outside/card/card_pin.h"
#include "platform/ks/ks_guids.h"

namespace {

// The card's formats ALSA takes as they are: WAVE data is little-endian, 8-bit unsigned, and a sample
// with fewer valid bits than its container is left-justified in it (so 24 valid bits in 32 play as S32).
struct SampleFormatRow {
    // Part of the lookup key, because the container size alone is ambiguous: 32 bits may be S32 or
    // FLOAT.
    bool Float;
    WORD ContainerBits;
    snd_pcm_format_t Format;
};
constexpr SampleFormatRow kSampleFormats[] = {
    {false, 8, SND_PCM_FORMAT_U8},      {false, 16, SND_PCM_FORMAT_S16_LE}, {false, 24, SND_PCM_FORMAT_S24_3LE},
    {false, 32, SND_PCM_FORMAT_S32_LE}, {true, 32, SND_PCM_FORMAT_FLOAT_LE}, {true, 64, SND_PCM_FORMAT_FLOAT64_LE},
};

// The device's buffer holds at least this long, so a late step of the clock's thread is not heard at once.
constexpr ULONG kBufferMilliseconds = 40;

std::string Quoted(std::string_view device) { return "\"" + std::string(device) + "\""; }

} // namespace

// Matches the container size and never looks at the valid bits, so 24 valid bits in 32 give
// S32_LE, while 24 in 24 give the packed three-byte S24_3LE.
int AlsaSampleFormat(const CardFormat& format)
{
    const bool isFloat = format.IsFloat();
    if (!isFloat && format.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return SND_PCM_FORMAT_UNKNOWN;
    for (const SampleFormatRow& row : kSampleFormats)
        if (row.Float == isFloat && row.ContainerBits == format.ContainerBits) return row.Format;
    return SND_PCM_FORMAT_UNKNOWN;
}

// 24 valid bits in 32, stereo at 48000 Hz, read "24-bit PCM in 32 bits, 2 channels, 48000 Hz". For
// other subformats just the container size is told.
std::string DescribeCardFormat(const CardFormat& format)
{
    std::string text;
    if (format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM || format.IsFloat()) {
        text = std::to_string(format.ValidBits) + "-bit " + (format.IsFloat() ? "float" : "PCM");
        if (format.ValidBits != format.ContainerBits) text += " in " + std::to_string(format.ContainerBits) + " bits";
    } else {
        text = std::to_string(format.ContainerBits) + "-bit non-PCM data";
    }
    return text + ", " + std::to_string(format.Channels) + " channel" + (format.Channels == 1 ? "" : "s") + ", " +
           std::to_string(format.SampleRate) + " Hz";
}

std::unique_ptr<CAlsaSink> CAlsaSink::Open(std::string_view device, const CardFormat& initial, ULONG periodFrames,
                                           std::string* error)
{
    // Gives back nullptr so that each failing path can be a single return. The caller may pass no
    // error string.
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return nullptr;
    };
    // The name goes to ALSA as a C string: one with a NUL in it would open another device than asked.
    if (device.empty() || device.find('\0') != std::string_view::npos)
        return fail("no ALSA device is named " + Quoted(device));
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, std::string(device).c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (opened < 0) {
        // Starting from -1 asks for the first card, and the value stays negative when there is
        // none. This affects the message only, not the outcome.
        int card = -1;
        const bool noCard = snd_card_next(&card) < 0 || card < 0;
        return fail("ALSA device " + Quoted(device) + " cannot be opened: " + snd_strerror(opened) +
                    (noCard ? " (this machine has no sound card)" : ""));
    }
    // From here the sink owns the PCM, so a refused format closes it through the destructor.
    std::unique_ptr<CAlsaSink> sink(new CAlsaSink(pcm, std::string(device), periodFrames));
    // Declared after the sink, so it is destroyed first. On a refused format the mutex is thus
    // free again before the destructor locks it.
    std::lock_guard guard(sink->lock_);
    if (!sink->ConfigureLocked(initial)) return fail(sink->error_);
    return sink;
}

std::unique_ptr<CAlsaSink> OpenAlsaSink(std::string_view device, std::string* error)
{
    // A period of 0 leaves the choice to the card's own period for the rate.
    return CAlsaSink::Open(device, CardConfig{}.Preferred, 0, error);
}

// Makes no ALSA call. The grid, the silence and the wall clock are not set up until
// ConfigureLocked has succeeded.
CAlsaSink::CAlsaSink(snd_pcm_t* pcm, std::string device, ULONG periodFrames)
    : pcm_(pcm), device_(std::move(device)), periodFrames_(periodFrames)
{
}

CAlsaSink::~CAlsaSink()
{
    std::lock_guard guard(lock_);
    if (!pcm_) return;
    // Discards what is still queued instead of waiting for it to be heard.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
}

void CAlsaSink::FailLocked(int code, std::string message)
{
    if (errorCode_) return;  // the first failure is the one worth telling
    // 0 means the sink is playing, so a code that is not negative is replaced by -EIO.
    errorCode_ = code < 0 ? code : -EIO;
    error_ = std::move(message);
    // WaitForStep sleeps until this number changes; a notify without raising it would let the wait
    // go on.
    ++generation_;
    changed_.notify_all();
}

bool CAlsaSink::ConfigureLocked(const CardFormat& format)
{
    const int sampleFormat = AlsaSampleFormat(format);
    const std::string refuses = "ALSA device " + Quoted(device_) + " cannot play " + DescribeCardFormat(format);
    if (sampleFormat == SND_PCM_FORMAT_UNKNOWN || !format.Channels || !format.SampleRate) {
        FailLocked(-EINVAL, refuses + ": ALSA has no sample format for it");
        return false;
    }
    snd_pcm_drop(pcm_);  // what the old format still held is dropped with it
    const ULONG period = CardPeriodFrames(periodFrames_, format.SampleRate);
    snd_pcm_uframes_t periodSize = period;
    // The longer of four periods and 40 ms. At 48000 Hz, 40 ms is 1920 frames: a period of 256
    // gives max(1024, 1920) = 1920, one of 1024 gives 4096.
    snd_pcm_uframes_t bufferSize = std::max<snd_pcm_uframes_t>(4 * period, format.SampleRate * kBufferMilliseconds / 1000);
    snd_pcm_hw_params_t* hw = nullptr;
    // The parameters live on this function's stack, so no path has to free them.
    snd_pcm_hw_params_alloca(&hw);
    // Each step names what the device refused, so the message says more than "Invalid argument".
    struct Step {
        const char* What;
        int Result;
    };
    const auto check = [&](Step step) {
        if (step.Result >= 0) return true;
        FailLocked(step.Result, refuses + " (" + step.What + "): " + snd_strerror(step.Result));
        return false;
    };
    // The || chain makes each ALSA call only if the one before it succeeded, and the order matters
    // as each narrows what remains. The rate must be met exactly, while period and buffer may
    // settle on a near value.
    if (!check({"no parameters", snd_pcm_hw_params_any(pcm_, hw)}) ||
        !check({"interleaved access", snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)}) ||
        !check({"sample format", snd_pcm_hw_params_set_format(pcm_, hw, static_cast<snd_pcm_format_t>(sampleFormat))}) ||
        !check({"channel count", snd_pcm_hw_params_set_channels(pcm_, hw, format.Channels)}) ||
        !check({"rate", snd_pcm_hw_params_set_rate(pcm_, hw, format.SampleRate, 0)}) ||
        !check({"period size", snd_pcm_hw_params_set_period_size_near(pcm_, hw, &periodSize, nullptr)}) ||
        !check({"buffer size", snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferSize)}) ||
        !check({"hardware parameters", snd_pcm_hw_params(pcm_, hw)}) || !check({"prepare", snd_pcm_prepare(pcm_)}))
        return false;
    // Reached once the device has accepted everything, so a refused format leaves format_ as it
    // was.
    format_ = format;
    sampleFormat_ = sampleFormat;
    // Uses the period asked for, not the one the device settled on, so a clock step stays one card
    // period.
    grid_.Reset(period, format.SampleRate);
    partial_.clear();
    silence_.assign(size_t(period) * format.BlockAlign(), 0);
    // Counts samples, not bytes or frames, hence the channel factor. The zero fill above is not
    // enough: silence in unsigned 8-bit is the middle value, 0x80.
    snd_pcm_format_set_silence(static_cast<snd_pcm_format_t>(sampleFormat), silence_.data(), period * format.Channels);
    // What was written in the old format no longer counts for the current step, so StepDone adds
    // silence unless the new format plays something.
    stepStart_ = written_;
    keepsTime_ = false;
    wall_ = std::make_shared<CWallClockPace>(format.SampleRate, period);
    ++generation_;
    changed_.notify_all();
    return true;
}

bool CAlsaSink::ReopenLocked(const CardFormat& format)
{
    snd_pcm_drop(pcm_);  // what the old format still held is dropped with it
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    const int opened = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (opened < 0) {
        // The destructor closes any PCM that is not null. Other methods check errorCode_ before
        // they touch it, and that is set under the same lock.
        pcm_ = nullptr;
        FailLocked(opened, "ALSA device " + Quoted(device_) + " cannot be opened again for " +
                               DescribeCardFormat(format) + ": " + snd_strerror(opened));
        return false;
    }
    return ConfigureLocked(format);
}

// True means the caller should try its ALSA call again. An interrupted call is retried too but not
// counted as a recovery.
bool CAlsaSink::RecoverLocked(long code, const char* what)
{
    if (code == -EPIPE || code == -ESTRPIPE || code == -EINTR) {
        // Ran dry (or was suspended): prepare it again and go on.
        const int recovered = snd_pcm_recover(pcm_, static_cast<int>(code), 1);
        if (recovered >= 0) {
            if (code != -EINTR) ++recoveries_;
            return true;
        }
        // If the recovery itself fails, its code is the one reported, not the original underrun.
        code = recovered;
    }
    FailLocked(static_cast<int>(code), std::string(what) + " ALSA device " + Quoted(device_) + " failed: " +
                                           snd_strerror(static_cast<int>(code)));
    return false;
}

// The device is opened in blocking mode, so a full buffer makes this wait with the lock held.
// After a recovery the same frames are offered again; written_ grows just by what the device took.
void CAlsaSink::WriteLocked(const BYTE* data, ULONG frames)
{
    const ULONG block = format_.BlockAlign();
    while (frames && !errorCode_) {
        const snd_pcm_sframes_t done = snd_pcm_writei(pcm_, data, frames);
        if (done < 0) {
            if (!RecoverLocked(done, "writing to")) return;
            continue;
        }
        data += size_t(done) * block;
        frames -= static_cast<ULONG>(done);
        written_ += static_cast<ULONGLONG>(done);
    }
}

// silence_ holds one period, so a longer run goes out in pieces: 1000 frames with a period of 480
// are written as 480, 480 and 40.
void CAlsaSink::SilenceLocked(ULONG frames)
{
    const ULONG chunk = grid_.Frames();
    while (frames && !errorCode_) {
        const ULONG take = std::min(frames, chunk);
        WriteLocked(silence_.data(), take);
        frames -= take;
    }
}

// Going from 24 to 32 valid bits in a 32-bit container keeps the device open, as both are S32; the
// new header is still kept for Format().
void CAlsaSink::Begin(const CardFormat& format)
{
    std::lock_guard guard(lock_);
    if (errorCode_) return;
    // A mask or extensible header alone changes nothing the device sees.
    if (AlsaSampleFormat(format) == sampleFormat_ && format.Channels == format_.Channels &&
        format.SampleRate == format_.SampleRate) {
        format_ = format;
        return;
    }
    // The result can be ignored: a failure is already recorded in errorCode_.
    ReopenLocked(format);
}

// The data need not end on a frame. With 4-byte frames, 10 bytes write two frames and keep 2
// bytes; 6 more bytes complete that frame and add another.
void CAlsaSink::Play(const BYTE* data, ULONG bytes)
{
    std::lock_guard guard(lock_);
    if (errorCode_) return;
    const ULONG block = format_.BlockAlign();
    // A frame split between two of the card's writes is joined before it goes out.
    if (!partial_.empty()) {
        const ULONG take = std::min<ULONG>(bytes, block - static_cast<ULONG>(partial_.size()));
        partial_.insert(partial_.end(), data, data + take);
        data += take;
        bytes -= take;
        // Even with all of the data the frame is unfinished, and nothing is left to write.
        if (partial_.size() < block) return;
        WriteLocked(partial_.data(), 1);
        partial_.clear();
    }
    WriteLocked(data, bytes / block);
    // Keeps less than one frame, which the subtraction above relies on.
    partial_.assign(data + bytes / block * block, data + bytes);
}

void CAlsaSink::Underrun(ULONG frames)
{
    std::lock_guard guard(lock_);
    // This silence counts in written_, so StepDone does not add a second helping for the same
    // step.
    if (!errorCode_) SilenceLocked(frames);
}

// Returns the grid's next value for a step, 0 on a stop and -1 once the sink has failed. After
// each wait the loop looks at everything afresh, since the format or the device may have changed
// meanwhile.
LONGLONG CAlsaSink::WaitForStep(std::stop_token stop)
{
    std::unique_lock guard(lock_);
    for (;;) {
        if (stop.stop_requested()) return 0;
        if (errorCode_) return -1;
        snd_pcm_uframes_t buffer = 0, period = 0;
        snd_pcm_get_params(pcm_, &buffer, &period);
        // Capped at the buffer size: with a buffer smaller than a period, a full period of room
        // would never appear and the wait would not end.
        const snd_pcm_sframes_t need = std::min<snd_pcm_sframes_t>(grid_.Frames(), buffer ? buffer : grid_.Frames());
        const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
        if (avail < 0) {
            if (!RecoverLocked(avail, "waiting for")) return -1;
            continue;
        }
        // Holding part of what it was given, the device plays in its own time.
        if (buffer && avail < static_cast<snd_pcm_sframes_t>(buffer)) keepsTime_ = true;
        if (avail >= need) {
            // Room alone proves nothing for a device that swallows data at once, so the wall clock
            // sets the pace here.
            if (!keepsTime_) {
                const std::shared_ptr<CWallClockPace> wall = wall_;
                const ULONGLONG generation = generation_;
                // Released for the wait so that Play and Begin can run. The local pointer keeps
                // the old pace alive if a new format replaces wall_.
                guard.unlock();
                const LONGLONG due = wall->WaitForStep(stop);
                guard.lock();
                if (due <= 0 || generation_ != generation) continue;  // stopped, failed or a new format
            }
            // Marks the level StepDone compares with to see whether the step wrote anything.
            stepStart_ = written_;
            return grid_.Next();
        }
        // The device frees (need - avail) frames in that long.
        const long long waitFrames = need - avail;
        // A new format or a stop wakes it sooner.
        const auto wait = std::chrono::microseconds(waitFrames * 1000000LL / grid_.Rate() + 1);
        const ULONGLONG generation = generation_;
        // The result is ignored because the loop checks again whatever ended the wait. With 240
        // frames missing at 48000 Hz it lasts 5001 microseconds at most; the extra one makes up
        // for the division rounding down.
        changed_.wait_for(guard, stop, wait, [&] { return generation_ != generation; });
    }
}

void CAlsaSink::StepDone()
{
    std::lock_guard guard(lock_);
    // A step that wrote even one frame is left as it is; one that wrote none gets a full period of
    // silence. Bytes waiting in partial_ do not count as written.
    if (!errorCode_ && written_ == stepStart_) SilenceLocked(grid_.Frames());
}

// Returns a copy taken under the lock, as the text may be set from another thread.
std::string CAlsaSink::Error() const
{
    std::lock_guard guard(lock_);
    return error_;
}

int CAlsaSink::ErrorCode() const
{
    std::lock_guard guard(lock_);
    return errorCode_;
}

// After a refused change this is still the last format the device accepted.
CardFormat CAlsaSink::Format() const
{
    std::lock_guard guard(lock_);
    return format_;
}

// Never reset, so it runs on across format changes and adds up frames of different rates.
ULONGLONG CAlsaSink::FramesWritten() const
{
    std::lock_guard guard(lock_);
    return written_;
}

ULONG CAlsaSink::Recoveries() const
{
    std::lock_guard guard(lock_);
    return recoveries_;
}

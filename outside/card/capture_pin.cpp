/*
 * Captures audio on a periodic timer and hands the bytes to queued read IRPs. OnPeriod generates,
 * scales and encodes a period into buffer_, and Deliver moves bytes from there into the oldest
 * read; Read calls Deliver as well, so buffered data need not wait for the next tick. One lock
 * guards the state, format, reads and buffer. Deliver and TakeAll only gather IRPs, and their
 * callers complete them after releasing the lock. Whoever clears an IRP's cancel routine owns its
 * completion; if that fails, CancelRead does.
 */
#include "outside/card/capture_pin.h"

#include <algorithm>
#include <cstring>

#include "outside/card/card_pin.h"
#include "outside/card/card_record.h"
#include "outside/card/paced_clock.h"
#include "platform/ks/stream_header_chain.h"

namespace {

// The loopback keeps two periods queued ahead of the capture: the render and capture clocks then never meet
// within a period in an order that would show as a gap.
constexpr ULONG kLoopbackLeadPeriods = 2;
// What the buffer holds when nobody reads, in seconds.
constexpr ULONG kBufferedSeconds = 2;

} // namespace

CCapturePin::CCapturePin(CCardRecord* record, ULONG pinId, const CardFormat& format)
    : record_(record), pinId_(pinId), format_(format)
{
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, PeriodDpc, this);
}

CCapturePin::~CCapturePin() { Close(); }

KSSTATE CCapturePin::State() const
{
    std::lock_guard guard(lock_);
    return state_;
}

CardFormat CCapturePin::Format() const
{
    std::lock_guard guard(lock_);
    return format_;
}

ULONG CCapturePin::PeriodFrames() const
{
    std::lock_guard guard(lock_);
    return CardPeriodFrames(record_->Config().PeriodFrames, format_.SampleRate);
}

bool CCapturePin::Closed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

ULONGLONG CCapturePin::FramesDropped() const
{
    std::lock_guard guard(lock_);
    return framesDropped_;
}

KSAUDIO_POSITION CCapturePin::Position() const
{
    std::lock_guard guard(lock_);
    // The captured count includes bytes that were dropped for lack of room, so the two can differ
    // by more than the buffer holds. A stop sets both to zero.
    return {bytesRead_, bytesCaptured_};
}

NTSTATUS CCapturePin::Read(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* headers = static_cast<BYTE*>(irp->UserBuffer);
    // A capture is read by user-mode clients, whose headers name their own buffers.
    if (irp->MdlAddress) return CStreamHeaderChain::kRefused;
    const CStreamHeaderChain chain(headers, length);
    if (!chain.Whole()) return CStreamHeaderChain::kRefused;
    PendingRead read{irp, {}};
    NTSTATUS refused = STATUS_SUCCESS;
    // The callback returns nothing and so cannot end the walk; after a refusal the remaining
    // headers are just passed over.
    chain.ForEach([&](size_t at, const KSSTREAM_HEADER& header) {
        // Plain headers only, each frame with a buffer.
        if (header.Size != sizeof(KSSTREAM_HEADER) || (header.FrameExtent && !header.Data)) refused = CStreamHeaderChain::kRefused;
        if (!NT_SUCCESS(refused)) return;
        const ULONG none = 0;
        // DataUsed starts at zero so that a read given back early reports nothing for the headers
        // that got no data.
        std::memcpy(headers + at + offsetof(KSSTREAM_HEADER, DataUsed), &none, sizeof(none));
        // A header without an extent adds no segment, so a read can end up with none; Deliver
        // completes such a read without data.
        if (header.FrameExtent) read.Segments.push_back({static_cast<BYTE*>(header.Data), header.FrameExtent, headers + at});
    });
    if (!NT_SUCCESS(refused)) return refused;

    std::vector<PIRP> done;
    {
        std::lock_guard guard(lock_);
        if (closed_ || resetting_) return STATUS_DEVICE_NOT_READY;
        if (state_ == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
        reads_.push_back(std::move(read));
        // The cancel routine receives only the device and the IRP, so the pin has to be stored
        // before that routine is set.
        irp->Tail.Overlay.DriverContext[0] = this;
        // Every path from here returns STATUS_PENDING, even the one that completes the IRP as
        // cancelled, so the mark is needed for both.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, CancelRead);
        // A cancel that came before the routine was set would call nobody. Getting the routine
        // back means it has not run, so the IRP is completed here. Getting null means CancelRead
        // is already waiting for the lock and will complete it.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            reads_.pop_back();
            irp->IoStatus.Status = STATUS_CANCELLED;
            irp->IoStatus.Information = 0;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return STATUS_PENDING;
        }
        // What the buffer holds goes at once; a read it fills completes now.
        Deliver(done);
    }
    Complete(done, STATUS_SUCCESS);
    return STATUS_PENDING;
}

void CCapturePin::CancelRead(PDEVICE_OBJECT, PIRP irp)
{
    // The system enters a cancel routine with the cancel spin lock held; it is released before
    // waiting for the pin's own lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* pin = static_cast<CCapturePin*>(irp->Tail.Overlay.DriverContext[0]);
    {
        std::lock_guard guard(pin->lock_);
        // The read may already be gone, since Deliver unlinks a full read even when it loses the
        // IRP to this routine. The IRP is completed below either way.
        for (auto it = pin->reads_.begin(); it != pin->reads_.end(); ++it)
            if (it->Irp == irp) {
                pin->reads_.erase(it);
                break;
            }
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Fills segments in order and keeps the place in Current and Offset between calls. With extents of
// 100 and 50 and 120 bytes buffered, the first segment gets 100, the second gets 20, and the read
// stays at the front until 30 more bytes arrive.
void CCapturePin::Deliver(std::vector<PIRP>& done)
{
    while (!reads_.empty() && !buffer_.empty()) {
        PendingRead& read = reads_.front();
        while (read.Current < read.Segments.size() && !buffer_.empty()) {
            Segment& segment = read.Segments[read.Current];
            const ULONG take = static_cast<ULONG>(std::min<size_t>(segment.Extent - read.Offset, buffer_.size()));
            std::copy_n(buffer_.begin(), take, segment.Data + read.Offset);
            buffer_.erase(buffer_.begin(), buffer_.begin() + take);
            read.Offset += take;
            bytesRead_ += take;
            // The count is written after each copy, not at the end, so a stop can return a partly
            // filled read with the right DataUsed.
            std::memcpy(segment.Header + offsetof(KSSTREAM_HEADER, DataUsed), &read.Offset, sizeof(ULONG));
            if (read.Offset == segment.Extent) {
                ++read.Current;
                read.Offset = 0;
            }
        }
        // The buffer ran dry inside this read; it keeps its place so that later reads cannot
        // overtake it.
        if (read.Current < read.Segments.size()) break;
        // A read whose cancel routine already runs belongs to that routine.
        if (IoSetCancelRoutine(read.Irp, nullptr)) done.push_back(read.Irp);
        reads_.pop_front();
    }
    // A read of no data at all is full at once.
    while (!reads_.empty() && reads_.front().Segments.empty()) {
        if (IoSetCancelRoutine(reads_.front().Irp, nullptr)) done.push_back(reads_.front().Irp);
        reads_.pop_front();
    }
}

// Needs the lock held. A read whose cancel routine has already been claimed stays in the list for
// CancelRead to erase and complete; taking it here would complete the IRP twice.
void CCapturePin::TakeAll(std::vector<PIRP>& out)
{
    for (auto it = reads_.begin(); it != reads_.end();) {
        if (IoSetCancelRoutine(it->Irp, nullptr)) {
            out.push_back(it->Irp);
            it = reads_.erase(it);
        } else {
            ++it;
        }
    }
}

void CCapturePin::Complete(std::vector<PIRP>& irps, NTSTATUS status)
{
    for (PIRP irp : irps) {
        irp->IoStatus.Status = status;
        // This is the length of the header array, not of the audio, which each header's DataUsed
        // gives.
        irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
        IoCompleteRequest(irp, IO_SOUND_INCREMENT);
    }
    irps.clear();
}

NTSTATUS CCapturePin::SetState(KSSTATE state)
{
    if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    std::vector<PIRP> given;
    {
        std::lock_guard guard(lock_);
        if (closed_) return STATUS_DEVICE_NOT_READY;
        // From STOP to RUN this passes ACQUIRE and PAUSE and records three steps. Asking for the
        // current state records nothing and succeeds.
        while (state_ != state) {
            const KSSTATE from = state_;
            const KSSTATE to = static_cast<KSSTATE>(state > state_ ? state_ + 1 : state_ - 1);
            record_->AddStateStep({pinId_, from, to, static_cast<ULONG>(reads_.size()), STATUS_SUCCESS});
            state_ = to;
            if (to == KSSTATE_RUN) {
                // The start time and the period count are set together before arming, because
                // ArmTimer derives the due time from both.
                runStart_ = kernel_host::VirtualClock::Now();
                periodsRun_ = 0;
                ArmTimer();
            } else if (from == KSSTATE_RUN) {
                KeCancelTimer(&timer_);
            }
            if (to == KSSTATE_STOP) {
                TakeAll(given);
                buffer_.clear();
                bytesCaptured_ = bytesRead_ = 0;
                // Dropping the source makes the next run start its tone or file from the
                // beginning, whereas a pause keeps the source and continues it.
                source_.reset();
                sourceInput_ = ~0u;
            }
        }
    }
    // A stop gives the reads back with what they hold (DataUsed says how much).
    Complete(given, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS CCapturePin::SetFormat(const KSDATAFORMAT* format, ULONG length)
{
    CardFormat parsed;
    // The match goes into a local, so a refused format leaves the current one untouched.
    NTSTATUS status = record_->CaptureTopology().MatchFormat(pinId_, format, length, &parsed);
    if (!NT_SUCCESS(status)) return status;
    std::lock_guard guard(lock_);
    // The buffered bytes and the source depend on the format, and both are cleared on the way to
    // STOP, so the format changes only there.
    if (state_ != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    format_ = parsed;
    return STATUS_SUCCESS;
}

NTSTATUS CCapturePin::Reset(ULONG value)
{
    if (value != KSRESET_BEGIN && value != KSRESET_END) return STATUS_INVALID_PARAMETER;
    std::vector<PIRP> cancelled;
    {
        std::lock_guard guard(lock_);
        // Between BEGIN and END, Read turns new IRPs away. END only lifts that; the pin's state is
        // not changed by either.
        resetting_ = value == KSRESET_BEGIN;
        if (resetting_) {
            TakeAll(cancelled);
            buffer_.clear();
        }
    }
    for (PIRP irp : cancelled) {
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    return STATUS_SUCCESS;
}

void CCapturePin::Close()
{
    std::vector<PIRP> cancelled;
    {
        std::lock_guard guard(lock_);
        // A second call does nothing, so the destructor can follow an explicit Close.
        if (closed_) return;
        closed_ = true;
        KeCancelTimer(&timer_);
        state_ = KSSTATE_STOP;
        TakeAll(cancelled);
        source_.reset();
        buffer_.clear();
    }
    for (PIRP irp : cancelled) {
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

// Needs the lock held. Due times count from runStart_ and not from the present moment, so a late
// firing does not push back the ones after it.
void CCapturePin::ArmTimer()
{
    // Absolute due times from the start of the run, on the card's period grid.
    CPeriodGrid grid;
    grid.Reset(CardPeriodFrames(record_->Config().PeriodFrames, format_.SampleRate), format_.SampleRate);
    LARGE_INTEGER due;
    due.QuadPart = runStart_ + grid.At(periodsRun_ + 1);
    KeSetTimer(&timer_, due, &dpc_);
}

void CCapturePin::PeriodDpc(PKDPC, PVOID context, PVOID, PVOID) { static_cast<CCapturePin*>(context)->OnPeriod(); }

ULONG CCapturePin::InputNow() const
{
    // The jack pins have the same numbers as their inputs. The wave-in pin's id equals the number
    // of Stereo Mix, so it has to be translated through the selector.
    return pinId_ == kWaveInCapturePin ? record_->Mixer().Selection() : pinId_;
}

void CCapturePin::OnPeriod()
{
    std::vector<PIRP> done;
    {
        std::lock_guard guard(lock_);
        // A DPC already queued when the timer was cancelled can still arrive, so the state is
        // checked again under the lock.
        if (closed_ || state_ != KSSTATE_RUN) return;
        const ULONG frames = CardPeriodFrames(record_->Config().PeriodFrames, format_.SampleRate);
        const ULONG input = InputNow();
        // The input is looked up each period, so a change of the selector takes effect at the next
        // period with a newly built source.
        if (!source_ || input != sourceInput_) {
            const CardConfig& config = record_->Config();
            // The configuration lists three inputs, so Stereo Mix, number 3, falls past the end
            // and becomes the loopback.
            const CardInput heard = input < config.Inputs.size() ? config.Inputs[input]
                                                                 : CardInput{CardInputKind::Loopback, 0, 0, {}};
            source_ = std::make_unique<CCaptureSource>(heard, record_->Loopback(), format_.SampleRate, kLoopbackLeadPeriods * frames);
            sourceInput_ = input;
        }
        // Next appends, so each channel has to start the period empty.
        period_.assign(format_.Channels, {});
        source_->Next(frames, period_);
        record_->Mixer().Apply(input, period_, 0);
        const ULONG block = format_.BlockAlign();
        encoded_.resize(static_cast<size_t>(frames) * block);
        EncodeFrames(format_, period_, 0, frames, encoded_.data());
        bytesCaptured_ += encoded_.size();
        const size_t room = static_cast<size_t>(kBufferedSeconds) * format_.SampleRate * block;
        // The newest bytes are the ones lost. With 4-byte frames at 48000 Hz the room is 384000
        // bytes; if 383800 are buffered, a 512-byte period keeps 200 bytes and drops 312, or 78
        // frames. The inner min keeps the unsigned subtraction from wrapping.
        const size_t kept = std::min(encoded_.size(), room - std::min(room, buffer_.size()));
        buffer_.insert(buffer_.end(), encoded_.begin(), encoded_.begin() + static_cast<std::ptrdiff_t>(kept));
        if (block) framesDropped_ += (encoded_.size() - kept) / block;
        Deliver(done);
        // The count goes up before arming, so the timer is set for the next boundary and not the
        // one just handled.
        ++periodsRun_;
        ArmTimer();
    }
    Complete(done, STATUS_SUCCESS);
}

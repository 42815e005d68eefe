/*
 * Plays write-stream IRPs against a periodic timer, as a sound card would consume its buffers.
 * Write turns an IRP's stream headers into data segments and queues them; while the pin is in RUN,
 * OnPeriod takes one period of bytes from the front of the queue, passes it to the sink and arms
 * the timer for the next period. State, queue and counters share lock_, and the record's lock may
 * be taken inside it but not the other way round. An IRP belongs to whichever side takes its
 * cancel routine, which decides between a period, a stop and a cancel. Batches of IRPs are
 * gathered under the lock and completed after it is released.
 */
#include "outside/card/card_pin.h"

#include <cstring>
#include <iterator>

#include "outside/card/card_record.h"
#include "outside/card/paced_clock.h"
#include "platform/ks/stream_header_chain.h"

ULONG CardPeriodFrames(ULONG configured, DWORD rate)
{
    // A configured count is used as it is, without rounding to blocks.
    if (configured) return configured;
    // 3 ms rounded down to whole blocks of 128 frames, as the card's DMA engine moves them.
    const ULONG frames = static_cast<ULONG>(static_cast<ULONGLONG>(rate) * 3 / 1000) / 128 * 128;
    // At 96000 Hz 3 ms are 288 frames, which gives 256. At 8000 Hz they are 24 frames, which round
    // down to 0, so one block is the least a period can have.
    return frames ? frames : 128;
}

CCardPin::CCardPin(CCardRecord* record, ULONG pinId, PFILE_OBJECT file, const CardFormat& format)
    : record_(record), pinId_(pinId), file_(file), format_(format)
{
    KeInitializeTimer(&timer_);
    KeInitializeDpc(&dpc_, PeriodDpc, this);
    // The sink learns the format before any data can reach it; a pin id without a sink gives null
    // here.
    if (CCardSink* sink = record_->Sink(pinId_)) sink->Begin(format_);
}

CCardPin::~CCardPin()
{
    // Closing comes before the flush: once closed_ is set a period returns without arming the
    // timer again, so after the flush no further one can start.
    Shutdown();
    // The period routine may be running on the clock thread; it holds this pin.
    KeFlushQueuedDpcs();
}

KSSTATE CCardPin::State() const
{
    std::lock_guard guard(lock_);
    return state_;
}

CardFormat CCardPin::Format() const
{
    std::lock_guard guard(lock_);
    return format_;
}

ULONG CCardPin::QueuedWrites() const
{
    std::lock_guard guard(lock_);
    return static_cast<ULONG>(writes_.size());
}

ULONG CCardPin::PeriodFrames() const
{
    std::lock_guard guard(lock_);
    return CardPeriodFrames(record_->Config().PeriodFrames, format_.SampleRate);
}

ULONGLONG CCardPin::BytesPlayed() const
{
    std::lock_guard guard(lock_);
    return bytesPlayed_;
}

bool CCardPin::Closed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

// Both counters are read under one lock, so the pair belongs to a single moment. They return to
// zero on a step into STOP; Close leaves them as they were.
KSAUDIO_POSITION CCardPin::Position() const
{
    std::lock_guard guard(lock_);
    return {bytesPlayed_, bytesQueued_};
}

// Checks and unpacks the headers before the queue is touched, then decides under the lock whether
// the pin's state accepts the write. Any status but STATUS_PENDING means the IRP was not queued
// and the caller still has to complete it.
NTSTATUS CCardPin::Write(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const BYTE* headers = static_cast<const BYTE*>(irp->UserBuffer ? irp->UserBuffer : irp->AssociatedIrp.SystemBuffer);
    const CStreamHeaderChain chain(headers, length);
    if (!chain.Whole()) return CStreamHeaderChain::kRefused;
    const size_t count = chain.Count();

    // The entry comes from the pin's spares when there is one: in steady state a write allocates nothing
    // on the thread that sends it (the driver's render pump).
    WriteList entry;
    {
        // The lock covers only the move out of spares_; the entry is then private to this call and
        // is filled without holding up the clock thread.
        std::lock_guard guard(lock_);
        if (!spares_.empty()) entry.splice(entry.begin(), spares_, spares_.begin());
    }
    if (entry.empty()) entry.emplace_back();
    PendingWrite& write = entry.front();
    write.Irp = irp;
    // Clearing keeps the vector's capacity, which is what makes a spare entry worth reusing.
    write.Segments.clear();
    write.Current = 0;
    write.Offset = 0;
    write.Played = false;
    write.CompleteAfter = 0;
    ULONGLONG total = 0;
    NTSTATUS refused = STATUS_SUCCESS;
    // The lambda cannot end the walk, so after a refusal it returns at once for the remaining
    // headers and the first status stands.
    chain.ForEach([&](size_t, const KSSTREAM_HEADER& header) {
        if (!NT_SUCCESS(refused)) return;
        // The card takes plain headers only, and reads DataUsed bytes, which must lie inside the frame the
        // client described.
        if (header.Size != sizeof(KSSTREAM_HEADER) || header.DataUsed > header.FrameExtent) {
            refused = STATUS_INVALID_PARAMETER;
            return;
        }
        const BYTE* data = static_cast<const BYTE*>(header.Data);
        // With an MDL the mapped address replaces the header's own Data pointer. One MDL describes
        // one buffer, hence the limit to a single header.
        if (irp->MdlAddress) {
            // A kernel client describes the data with the IRP's MDL, one header to it.
            if (count != 1 || MmGetMdlByteCount(irp->MdlAddress) < header.DataUsed) {
                refused = STATUS_INVALID_PARAMETER;
                return;
            }
            data = static_cast<const BYTE*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, 0));
            if (!data) {
                refused = STATUS_INSUFFICIENT_RESOURCES;
                return;
            }
        }
        if (header.DataUsed && !data) {
            refused = STATUS_INVALID_PARAMETER;
            return;
        }
        // An empty header adds no segment. A write made only of such headers has nothing to play
        // and counts as played when a period reaches it.
        if (header.DataUsed) write.Segments.push_back({data, header.DataUsed});
        total += header.DataUsed;
    });
    // Returns before `counted` exists, so a malformed write is not counted as received.
    if (!NT_SUCCESS(refused)) return refused;

    // Counted once the write is queued or refused, so a test that waits for it finds it in the queue.
    struct Counted {
        CCardRecord* Record;
        ULONG PinId;
        ~Counted() { Record->AddWrite(PinId); }
    } counted{record_, pinId_};
    const CardConfig& config = record_->Config();
    // Declared after `counted` and therefore destroyed before it: the pin's lock is already free
    // when AddWrite takes the record's lock and wakes the waiting threads.
    std::lock_guard guard(lock_);
    if (closed_) return STATUS_DEVICE_NOT_READY;
    if (resetting_) return STATUS_DEVICE_NOT_READY;
    // ACQUIRE and PAUSE accept writes, so a client can fill the queue before RUN starts to consume
    // it.
    if (state_ == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    if (config.WriteMode == CardWriteMode::FailAtOnce) return config.WriteFailStatus;

    // Splicing relinks the list node without allocating or moving the entry.
    writes_.splice(writes_.end(), entry);
    bytesQueued_ += total;
    // CancelWrite finds the pin through this slot, so it has to be set before the cancel routine
    // is. The IRP is likewise marked pending before anyone else can complete it.
    irp->Tail.Overlay.DriverContext[0] = this;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, CancelWrite);
    // A cancel that came before the routine was set found nothing to call, so the flag is checked
    // again here. If the exchange returns null, CancelWrite is already on its way and completes
    // the IRP itself once it gets the lock.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        // Cancelled before it was queued: give it back at once.
        spares_.splice(spares_.end(), writes_, std::prev(writes_.end()));
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // This holds for the write cancelled just above as well: an IRP marked pending must be
    // answered with STATUS_PENDING even when it has already been completed.
    return STATUS_PENDING;
}

// Runs when the I/O manager cancels a queued write, and owns the IRP from then on. TakeAll and
// OnPeriod leave such a write in the queue, because their own exchange of the cancel routine
// returns null, so its entry is unlinked here.
void CCardPin::CancelWrite(PDEVICE_OBJECT, PIRP irp)
{
    // The I/O manager calls with the system-wide cancel spin lock held; it is released before
    // waiting for the pin's lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* pin = static_cast<CCardPin*>(irp->Tail.Overlay.DriverContext[0]);
    {
        std::lock_guard guard(pin->lock_);
        for (auto it = pin->writes_.begin(); it != pin->writes_.end(); ++it)
            if (it->Irp == irp) {
                pin->spares_.splice(pin->spares_.end(), pin->writes_, it);
                break;
            }
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void CCardPin::TakeAll(std::vector<PIRP>& out)
{
    for (auto it = writes_.begin(); it != writes_.end();) {
        // A write whose cancel routine is already running belongs to that routine.
        if (IoSetCancelRoutine(it->Irp, nullptr)) {
            out.push_back(it->Irp);
            // The iterator moves on before its node changes lists; otherwise the loop would
            // continue through spares_.
            spares_.splice(spares_.end(), writes_, it++);
        } else {
            ++it;
        }
    }
}

// Called with the pin's lock released, since completing an IRP can run the sender's code, which
// may call straight back into the pin. On success Information is the length of the header list,
// not of the audio data. The vector ends empty but keeps its capacity.
void CCardPin::CompleteAll(std::vector<PIRP>& irps, NTSTATUS status)
{
    for (PIRP irp : irps) {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = NT_SUCCESS(status)
                                        ? IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength
                                        : 0;
        IoCompleteRequest(irp, IO_SOUND_INCREMENT);
    }
    irps.clear();
}

// Makes one move between neighbouring states, with the lock held. A refused step is recorded with
// its status too, and leaves the state, the timer and the queue alone.
NTSTATUS CCardPin::Step(KSSTATE from, KSSTATE to, std::vector<PIRP>& completions)
{
    const CardConfig& config = record_->Config();
    NTSTATUS status = STATUS_SUCCESS;
    for (const auto& refused : config.RefusedStateSteps)
        if (refused.first == from && refused.second == to) status = config.RefusedStateStatus;
    // Recorded before a stop empties the queue, so the count shows the writes that were waiting
    // when the step was asked for.
    record_->AddStateStep({pinId_, from, to, static_cast<ULONG>(writes_.size()), status});
    if (!NT_SUCCESS(status)) return status;
    state_ = to;
    if (to == KSSTATE_RUN) {
        // ArmTimer works from the start time and the period count, so both are set before it is
        // called.
        runStart_ = kernel_host::VirtualClock::Now();
        periodsRun_ = 0;
        ArmTimer();
    } else if (from == KSSTATE_RUN) {
        KeCancelTimer(&timer_);
    }
    // Only STOP gives the writes back and restarts the position. A pause keeps the queue with its
    // place inside a segment, and the next RUN goes on from that byte.
    if (to == KSSTATE_STOP) {
        TakeAll(completions);
        bytesPlayed_ = 0;
        bytesQueued_ = 0;
    }
    return STATUS_SUCCESS;
}

// Going from STOP to RUN takes three steps, through ACQUIRE and PAUSE; if the last is refused the
// pin stays in PAUSE. Asking for the current state takes no step and succeeds.
NTSTATUS CCardPin::SetState(KSSTATE state)
{
    if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    std::vector<PIRP> completions;
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(lock_);
        if (closed_) return STATUS_DEVICE_NOT_READY;
        while (state_ != state && NT_SUCCESS(status)) {
            const KSSTATE next = static_cast<KSSTATE>(state > state_ ? state_ + 1 : state_ - 1);
            status = Step(state_, next, completions);
        }
    }
    // Done whatever the walk's result, because a step into STOP has already unlinked these IRPs.
    CompleteAll(completions, STATUS_CANCELLED);
    return status;
}

NTSTATUS CCardPin::SetFormat(const KSDATAFORMAT* format, ULONG length)
{
    CardFormat parsed;
    NTSTATUS status = record_->Topology().MatchFormat(pinId_, format, length, &parsed);
    if (!NT_SUCCESS(status)) return status;
    // The state check, the new format and the sink's restart share one hold of the lock, so no
    // period can play between them.
    std::lock_guard guard(lock_);
    if (state_ == KSSTATE_RUN) return STATUS_INVALID_DEVICE_STATE;
    format_ = parsed;
    if (CCardSink* sink = record_->Sink(pinId_)) sink->Begin(format_);
    return STATUS_SUCCESS;
}

// Between BEGIN and END the pin refuses writes. Its KS state does not change, so a pin in RUN
// keeps its clock going and its periods find the queue empty.
NTSTATUS CCardPin::Reset(ULONG value)
{
    if (value != KSRESET_BEGIN && value != KSRESET_END) return STATUS_INVALID_PARAMETER;
    record_->AddReset({pinId_, value});
    std::vector<PIRP> completions;
    {
        std::lock_guard guard(lock_);
        resetting_ = value == KSRESET_BEGIN;
        if (resetting_) TakeAll(completions);
    }
    CompleteAll(completions, STATUS_CANCELLED);
    return STATUS_SUCCESS;
}

// Safe to repeat: the destructor calls it again through Shutdown, and the second call finds
// closed_ set. The state goes to STOP directly, so no steps are recorded and the configuration
// cannot refuse them.
void CCardPin::Close()
{
    std::vector<PIRP> completions;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        KeCancelTimer(&timer_);
        // A period already due waits in the DPC queue, which must not keep this pin.
        KeRemoveQueueDpc(&dpc_);
        state_ = KSSTATE_STOP;
        TakeAll(completions);
    }
    CompleteAll(completions, STATUS_CANCELLED);
}

void CCardPin::Shutdown() { Close(); }

void CCardPin::ArmTimer()
{
    // Absolute due times from the start of the run, so periods of a fractional length do not drift.
    const ULONG frames = CardPeriodFrames(record_->Config().PeriodFrames, format_.SampleRate);
    // 128 frames at 44100 Hz last about 29024.94 units of 100 ns. Rounding each period by itself
    // would add that error up, while counting from the start of the run keeps it within one
    // rounding.
    CPeriodGrid grid;
    grid.Reset(frames, format_.SampleRate);
    LARGE_INTEGER due;
    due.QuadPart = runStart_ + grid.At(periodsRun_ + 1);
    KeSetTimer(&timer_, due, &dpc_);
}

void CCardPin::PeriodDpc(PKDPC, PVOID context, PVOID, PVOID) { static_cast<CCardPin*>(context)->OnPeriod(); }

// One tick of the card's clock. Under the lock it plays or fails queued data as the write mode
// says, collects the IRPs that are finished and arms the next tick; the IRPs are completed
// afterwards.
void CCardPin::OnPeriod()
{
    // The lists and buffers of a period are the pin's, kept with their room: the card's clock thread
    // allocates nothing in steady state.
    std::vector<PIRP> played;
    std::vector<PIRP> failed;
    const CardConfig& config = record_->Config();
    NTSTATUS failStatus = config.WriteFailStatus;
    {
        std::lock_guard guard(lock_);
        // A tick may have been queued just before the pin left RUN or was closed; it must neither
        // play nor arm the timer.
        if (closed_ || state_ != KSSTATE_RUN) return;
        played.swap(played_);
        failed.swap(failed_);
        const LONGLONG now = kernel_host::VirtualClock::Now();
        const ULONG frames = CardPeriodFrames(config.PeriodFrames, format_.SampleRate);
        const ULONG block = format_.BlockAlign();
        CCardSink* sink = record_->Sink(pinId_);
        switch (config.WriteMode) {
        case CardWriteMode::FailAtPeriod:
            // This mode fails at most one write a period and plays no data.
            if (!writes_.empty() && IoSetCancelRoutine(writes_.front().Irp, nullptr)) {
                failed.push_back(writes_.front().Irp);
                spares_.splice(spares_.end(), writes_, writes_.begin());
            }
            break;
        case CardWriteMode::NeverComplete:
            break;
        default: {
            // The bytes still to find for this period: 128 frames of 16-bit stereo make 512.
            ULONG need = frames * block;
            // With levels to apply the period is gathered, levelled and played at once; at unity every
            // segment plays as it came.
            const bool levelled = pinId_ == kRenderPin && !record_->Playback().IsUnity();
            std::vector<BYTE>& period = period_;
            period.clear();
            for (PendingWrite& write : writes_) {
                // Checked before each write, so the one that supplied the period's last byte has
                // still been marked as played below.
                if (!need) break;
                while (need && write.Current < write.Segments.size()) {
                    const Segment& segment = write.Segments[write.Current];
                    // With 512 bytes needed and segments of 300 and 400, the first gives 300 and
                    // the second 212; Offset stays at 212 for the next period.
                    const ULONG take = std::min(need, segment.Bytes - write.Offset);
                    if (levelled) {
                        period.insert(period.end(), segment.Data + write.Offset, segment.Data + write.Offset + take);
                    } else {
                        if (sink) sink->Play(segment.Data + write.Offset, take);
                        if (pinId_ == kRenderPin) record_->Loopback().Played(format_, segment.Data + write.Offset, take);
                    }
                    bytesPlayed_ += take;
                    need -= take;
                    write.Offset += take;
                    if (write.Offset == segment.Bytes) {
                        ++write.Current;
                        write.Offset = 0;
                    }
                }
                // Marked once only. A write waiting out its delay is met again each period, and
                // setting the time anew would keep pushing its completion back.
                if (write.Current == write.Segments.size() && !write.Played) {
                    write.Played = true;
                    write.CompleteAfter = now + config.CompletionDelay;
                }
            }
            if (levelled && !period.empty()) {
                std::vector<BYTE>& out = levelled_;
                // When Apply returns false the gathered bytes are played unchanged. The length is
                // taken from `period` either way, so the levelled data must be just as long.
                const BYTE* played = record_->Playback().Apply(format_, period.data(), static_cast<ULONG>(period.size()), out)
                                         ? out.data()
                                         : period.data();
                if (sink) sink->Play(played, static_cast<ULONG>(period.size()));
                record_->Loopback().Played(format_, played, static_cast<ULONG>(period.size()));
            }
            // What the queue could not supply is reported in whole frames, after the data that was
            // played: 212 missing bytes at 4 bytes a frame are 53 frames.
            if (need && sink) sink->Underrun(block ? need / block : 0);
            if (need && pinId_ == kRenderPin) record_->Loopback().Silence(format_, block ? need / block : 0);
            // Writes complete in order once played and their delay has passed.
            while (!writes_.empty() && writes_.front().Played && writes_.front().CompleteAfter <= now &&
                   IoSetCancelRoutine(writes_.front().Irp, nullptr)) {
                // Only the front write is considered, so one still waiting for its delay, or being
                // cancelled, holds back those behind it until a later period.
                played.push_back(writes_.front().Irp);
                spares_.splice(spares_.end(), writes_, writes_.begin());
            }
            break;
        }
        }
        // Still under the lock, so Close cannot slip in between the check of closed_ and the
        // arming of the timer.
        ++periodsRun_;
        ArmTimer();
    }
    CompleteAll(played, STATUS_SUCCESS);
    CompleteAll(failed, failStatus);
    std::lock_guard guard(lock_);
    // CompleteAll has emptied both lists; swapping them back returns their room to the pin for the
    // next period.
    played_.swap(played);
    failed_.swap(failed);
}

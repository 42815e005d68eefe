#pragma once
// One pin instance of the simulated card: its KS state, the queue of write-stream IRPs and the period clock
// that consumes them. In RUN a kernel timer on the virtual clock fires once per period; each firing plays one
// period of queued data into the pin's sink and completes the writes whose data has all been played.
#include <list>
#include <mutex>
#include <vector>

#include "outside/card/card_format.h"
#include "platform/wdm/wdm.h"

class CCardRecord;

// The frames a pin plays per period of its clock: the configured count, else about 3 ms at the rate.
ULONG CardPeriodFrames(ULONG configured, DWORD rate);

class CCardPin {
public:
    CCardPin(CCardRecord* record, ULONG pinId, PFILE_OBJECT file, const CardFormat& format);
    ~CCardPin();
    CCardPin(const CCardPin&) = delete;
    CCardPin& operator=(const CCardPin&) = delete;

    ULONG PinId() const { return pinId_; }
    PFILE_OBJECT File() const { return file_; }
    KSSTATE State() const;
    CardFormat Format() const;
    ULONG QueuedWrites() const;
    ULONG PeriodFrames() const;
    ULONGLONG BytesPlayed() const;
    bool Closed() const;

    // IOCTL_KS_WRITE_STREAM: STATUS_PENDING when the IRP was queued, else the status to complete it with.
    NTSTATUS Write(PIRP irp);
    // Walks one step at a time to the state; a refused step stops the walk there with its status.
    NTSTATUS SetState(KSSTATE state);
    // KSPROPERTY_CONNECTION_DATAFORMAT set.
    NTSTATUS SetFormat(const KSDATAFORMAT* format, ULONG length);
    NTSTATUS Reset(ULONG value);
    KSAUDIO_POSITION Position() const;
    // Cleanup or close of the pin's handle: every write is given back, the clock stops.
    void Close();
    // The card is going away: as Close, without touching the device.
    void Shutdown();

private:
    struct Segment {
        const BYTE* Data;
        ULONG Bytes;
    };
    struct PendingWrite {
        PIRP Irp;
        std::vector<Segment> Segments;
        size_t Current = 0;
        ULONG Offset = 0;
        bool Played = false;
        LONGLONG CompleteAfter = 0;
    };
    using WriteList = std::list<PendingWrite>;

    static void PeriodDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void CancelWrite(PDEVICE_OBJECT device, PIRP irp);
    void OnPeriod();
    void ArmTimer();
    // Unlinks every write whose cancel routine could still be taken into `out` (lock held).
    void TakeAll(std::vector<PIRP>& out);
    NTSTATUS Step(KSSTATE from, KSSTATE to, std::vector<PIRP>& completions);
    static void CompleteAll(std::vector<PIRP>& irps, NTSTATUS status);

    CCardRecord* record_;
    const ULONG pinId_;
    PFILE_OBJECT file_;
    mutable std::mutex lock_;
    CardFormat format_;
    KSSTATE state_ = KSSTATE_STOP;
    bool resetting_ = false;
    bool closed_ = false;
    WriteList writes_;
    WriteList spares_;  // finished entries, kept with their segment room for the next writes
    std::vector<PIRP> played_, failed_;
    std::vector<BYTE> period_, levelled_;
    KTIMER timer_;
    KDPC dpc_;
    LONGLONG runStart_ = 0;
    ULONGLONG periodsRun_ = 0;
    ULONGLONG bytesPlayed_ = 0;
    ULONGLONG bytesQueued_ = 0;
};

#pragma once
// One pin instance of the card's capture filter: in RUN a kernel timer on the virtual clock fires once per
// period; each firing takes a period of what the pin's input hears (the recording selector's choice for the
// wave-in pin), applies the input's volume and mute, and fills the read-stream IRPs in the order they came.
// What no read is waiting for stays in the pin's buffer (up to two seconds) for the reads that follow, as a
// card's DMA buffer holds it.
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "outside/card/capture_source.h"
#include "outside/card/card_format.h"
#include "platform/wdm/wdm.h"

class CCardRecord;

class CCapturePin {
public:
    CCapturePin(CCardRecord* record, ULONG pinId, const CardFormat& format);
    ~CCapturePin();
    CCapturePin(const CCapturePin&) = delete;
    CCapturePin& operator=(const CCapturePin&) = delete;

    ULONG PinId() const { return pinId_; }
    KSSTATE State() const;
    CardFormat Format() const;
    ULONG PeriodFrames() const;
    bool Closed() const;
    // Frames lost because the buffer was full.
    ULONGLONG FramesDropped() const;

    // IOCTL_KS_READ_STREAM: STATUS_PENDING when the IRP was queued, else the status to complete it with.
    NTSTATUS Read(PIRP irp);
    // Walks one step at a time to the state. Leaving RUN keeps the buffer; STOP gives every read back with
    // what it holds and empties the buffer.
    NTSTATUS SetState(KSSTATE state);
    NTSTATUS SetFormat(const KSDATAFORMAT* format, ULONG length);
    NTSTATUS Reset(ULONG value);
    // Bytes captured, and bytes handed to reads.
    KSAUDIO_POSITION Position() const;
    void Close();

private:
    struct Segment {
        BYTE* Data;
        ULONG Extent;
        BYTE* Header;  // the header whose DataUsed counts what the segment got
    };
    struct PendingRead {
        PIRP Irp;
        std::vector<Segment> Segments;
        size_t Current = 0;
        ULONG Offset = 0;
    };

    static void PeriodDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void CancelRead(PDEVICE_OBJECT device, PIRP irp);
    void OnPeriod();
    void ArmTimer();
    // Moves buffered bytes into the reads; the reads that are full are unlinked into `done` (lock held).
    void Deliver(std::vector<PIRP>& done);
    void TakeAll(std::vector<PIRP>& out);
    static void Complete(std::vector<PIRP>& irps, NTSTATUS status);
    ULONG InputNow() const;

    CCardRecord* record_;
    const ULONG pinId_;
    mutable std::mutex lock_;
    CardFormat format_;
    KSSTATE state_ = KSSTATE_STOP;
    bool resetting_ = false;
    bool closed_ = false;
    std::list<PendingRead> reads_;
    std::deque<BYTE> buffer_;
    KTIMER timer_;
    KDPC dpc_;
    LONGLONG runStart_ = 0;
    ULONGLONG periodsRun_ = 0;
    ULONGLONG bytesCaptured_ = 0;
    ULONGLONG bytesRead_ = 0;
    ULONGLONG framesDropped_ = 0;
    ULONG sourceInput_ = ~0u;
    std::unique_ptr<CCaptureSource> source_;
    std::vector<std::vector<double>> period_;
    std::vector<BYTE> encoded_;
};

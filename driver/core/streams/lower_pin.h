#pragma once
// A pin the driver itself opens on the card's filter, kept fed from a ring of stream-header slots by its
// own real-time system thread (the render pump). There is no period timer: every completed write frees a
// slot, wakes the pump and is refilled at once, so the card paces the pump.
#include <atomic>

#include "driver/core/ks/ks_object.h"
#include "driver/core/base/pool.h"
#include "platform/ks/ks_types.h"

struct StreamHeaderSlot {
    KSSTREAM_HEADER Header;  // what the card's driver sees; DataUsed written by FillBuffer
    PIRP Irp;                // allocated once for the lower device's stack, reused for every write
    PMDL Mdl;                // describes the slot's buffer (non-paged, nothing to lock)
    volatile LONG InUse;     // 0 free, 1 in flight: claimed 0 -> 1 by the pump, released by the completion
    volatile LONG RetryPending;  // the last write of this slot failed: not sent again before a retry tick
};

class CLowerPin : public PoolAllocated {
public:
    // A write that fails this many times in a row stops the refills until the next state step, so a card
    // that refuses every write cannot keep the priority-31 pump busy.
    static constexpr LONG kMaxConsecutiveFailures = 8;

    CLowerPin(NTSTATUS* status, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle, ULONG pinId,
              const KSDATAFORMAT* dataFormat, ULONG slotCount, ULONG bufferSize);
    CLowerPin(const CLowerPin&) = delete;
    CLowerPin& operator=(const CLowerPin&) = delete;
    virtual ~CLowerPin();

    // Run once in the pump thread each time the pin enters RUN.
    virtual void PreparePeriod();
    // Fills one slot buffer in the pump thread and writes the valid byte count to *bytesUsed.
    virtual void FillBuffer(ULONG slotIndex, PVOID buffer, ULONG bufferSize, PULONG bytesUsed) = 0;

    // Steps the card pin one state at a time; a refused step walks back to the state on entry.
    NTSTATUS SetState(KSSTATE target);
    NTSTATUS SetDataFormat(const KSDATAFORMAT* dataFormat);
    // The DRM functions may be null (none passed on).
    NTSTATUS SetDrmContentId(ULONG contentId, const DRMRIGHTS& rights, const DrmServiceTable* functions);
    // KSRESET_BEGIN then KSRESET_END: the card completes every queued write. Returns the second status.
    NTSTATUS CancelOutstanding();

    // Pump wake-ups so far (each return from its wait); lets a test see that the pump sleeps.
    ULONG PumpWakeups() const { return m_PumpWakeups.load(std::memory_order_relaxed); }
    KSSTATE CurrentState() const { return static_cast<KSSTATE>(State.load()); }

    PFILE_OBJECT PinFileObject = nullptr;
    PDEVICE_OBJECT LowerDevice = nullptr;
    // Written only by SetState, read by the pump.
    std::atomic<ULONG> State{KSSTATE_STOP};
    ULONG SlotCount = 0;
    StreamHeaderSlot* Slots = nullptr;
    volatile LONG OutstandingCount = 0;
    PKTHREAD Thread = nullptr;
    KEVENT RenderEvent;
    KEVENT DoneEvent;
    KEVENT ContinueEvent;
    KEVENT ResubmitEvent;
    KEVENT StopEvent;
    KEVENT ExitedEvent;
    KTIMER WatchdogTimer;

protected:
    // Steps to STOP, ends the pump and closes the card pin; a subclass calls it before freeing what its
    // fill uses. Later calls do nothing.
    void Close();

    // How long a failed slot waits before it is sent again (100 ns units); 0 leaves it to the watchdog.
    LONGLONG RetryInterval = 0;

private:
    static void RenderThread(PVOID context);
    static NTSTATUS OnWriteComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
    void SubmitBuffers();
    // Clears every slot's retry mark; true when any was set.
    bool ClearRetries();
    NTSTATUS BuildRing(ULONG slotCount, ULONG bufferSize);
    void FreeRing();
    // Returns once no completion routine of this pin is left running (the pump is gone by then).
    void WaitForCompletions();
    NTSTATUS SendProperty(const GUID& set, ULONG id, PVOID property, ULONG propertyLength, PVOID value,
                          ULONG valueLength);
    NTSTATUS SendReset(ULONG value);

    KTIMER m_RetryTimer;
    volatile LONG m_ConsecutiveFailures = 0;
    std::atomic<ULONG> m_PumpWakeups{0};
    // One per write sent plus the pin's own, dropped as the completion routine's very last step, so the
    // ring is freed only after every routine has let go of its IRP and of the pin. OutstandingCount
    // cannot say this: it drops before the routine signals ResubmitEvent.
    volatile LONG m_CompletionRefs = 1;
    KEVENT m_IdleEvent;
    // Five objects are more than a thread's own wait blocks.
    KWAIT_BLOCK m_WaitBlocks[5];
};

#pragma once
// Base of the pins clients play through: write-stream IRPs are queued, their data handed to the render
// thread in runs (GetData, Consume), and each IRP completed only once the period slot that read its last
// byte is committed (CommitPeriod), which is also where position events fire.
#include "driver/core/ks/ks_pin.h"
#include "driver/core/base/mutex.h"
#include "driver/core/ks/runtime_automation_table.h"
#include "platform/ks/ks_types.h"

class CKsObject;

// IRP flags of a write this stream prepared: its data pages were locked here, its data MDL was made here.
constexpr ULONG kIrpDataLockedHere = 0x400000;
constexpr ULONG kIrpDataMdlMadeHere = 0x800000;

class CClientStream : public CKsPin {
public:
    // *status is STATUS_SUCCESS only when the format was taken and the slots allocated.
    CClientStream(NTSTATUS* status, CKsObject* filter, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format,
                  ULONG slotCount);
    ~CClientStream() override;

    NTSTATUS ReadStream(PIRP irp, CKsObject* filter) override;
    NTSTATUS WriteStream(PIRP irp, CKsObject* filter) override { return PrepareStreamIrp(irp, filter); }
    NTSTATUS CancelIrp(PIRP irp) override;
    NTSTATUS ResetState(ULONG value, CKsObject* filter) override;
    NTSTATUS RouteRequest(PIRP irp) override;
    virtual NTSTATUS OnStateChange(KSSTATE state);
    virtual NTSTATUS SetDataFormat(const WAVEFORMATEX* format);

    NTSTATUS PrepareStreamIrp(PIRP irp, CKsObject* filter);
    // Render thread, with Lock held.
    NTSTATUS GetData(const BYTE** data, ULONG* length);
    void Consume(ULONG bytes);
    void CommitPeriod(ULONG slotIndex);
    void CompleteQueuedIrp(PIRP irp, NTSTATUS status, ULONG_PTR information);

    // Finds the format's WAVEFORMATEX when it is audio with a whole WAVEFORMATEX (and its declared extension)
    // inside `length` bytes.
    static bool TakeFormat(const KSDATAFORMAT* format, ULONG length, const WAVEFORMATEX** wave);

    CMutex& Lock() { return m_Mutex; }
    KSSTATE State() const { return static_cast<KSSTATE>(m_State); }
    ULONGLONG PlayOffset() const { return m_PlayOffset; }
    ULONGLONG ReadOffset() const { return m_ReadOffset; }
    const WAVEFORMATEX& WaveFormat() const { return *reinterpret_cast<const WAVEFORMATEX*>(m_WaveFormat); }
    const GUID& SubFormat() const { return m_SubFormat; }
    // Set by the pin's content-id property; 0 = none.
    ULONG DrmContentId() const { return m_DrmContentId; }
    // The DirectSound buffer description of a DSOUND format (0 otherwise); bit 0 of the control is 3D.
    ULONG DsoundControl() const { return m_DsoundControl; }

    // The client pin table's handlers.
    static NTSTATUS ConnectionPropertyHandler(PropertyRequest* request);
    static NTSTATUS StreamPositionHandler(PropertyRequest* request);
    static NTSTATUS DrmContentIdHandler(PropertyRequest* request);
    static NTSTATUS StreamHeaderSizeHandler(PropertyRequest* request);
    static NTSTATUS EndOfStreamEventHandler(PropertyRequest* request);
    static NTSTATUS PositionEventHandler(PropertyRequest* request);

private:
    struct PositionEventNode;

    void StoreFormat(const KSDATAFORMAT* format, const WAVEFORMATEX* wave);
    NTSTATUS SetState(KSSTATE target);
    // With the mutex held: every queued IRP out of the queue with STATUS_CANCELLED, slots and offsets zeroed.
    void FlushQueue();
    ULONG_PTR BytesReadOf(PIRP irp, bool beforeCurrent);
    void FireEventsUpTo(ULONGLONG offset);
    void RearmEvents();
    NTSTATUS Seek(ULONGLONG offset);

    ULONG m_SlotCount;
    volatile ULONG m_State = KSSTATE_STOP;
    ULONG m_ResetState = KSRESET_END;
    ULONGLONG m_PlayOffset = 0;
    ULONGLONG m_ReadOffset = 0;
    ULONG m_DsoundFlags = 0;
    ULONG m_DsoundControl = 0;
    ULONG m_DrmContentId = 0;
    DRMRIGHTS m_DrmRights{};
    ULONG m_SlotIndex = 0;
    ULONG* m_Slots = nullptr;
    CMutex m_Mutex;
    LIST_ENTRY m_Queue;
    PLIST_ENTRY m_Current;
    const BYTE* m_Data = nullptr;
    ULONG m_BytesLeft = 0;
    ULONG m_LoopLength = 0;
    ULONG m_Skip = 0;
    GUID m_SubFormat{};
    alignas(8) BYTE m_WaveFormat[sizeof(WAVEFORMATEXTENSIBLE)]{};
    LIST_ENTRY m_Events;
    PLIST_ENTRY m_Cursor;
};

/*
 * Queues the write IRPs a client sends to a pin, lends their bytes to a reader and completes them
 * once they count as played. PrepareStreamIrp checks and queues an IRP; GetData lends the next
 * run, Consume records how much was read, and CommitPeriod advances the play offset, fires
 * position events and completes the IRPs behind it. m_Current is the IRP being read, with the list
 * head standing for none. State changes, resets, seeks and cancels alter the same queue and
 * offsets under m_Mutex, while GetData, Consume and CommitPeriod take no lock themselves.
 */
#include "driver/core/streams/client_stream.h"

#include <cstring>

#include "driver/core/device/device_base.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/ks/ks_object.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/stream_header_chain.h"

namespace {

constexpr ULONG kWaveFormatexFormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82
constexpr ULONG kDsoundFormatSize = sizeof(KSDATAFORMAT) + sizeof(KSDSOUND_BUFFERDESC);   // 90
constexpr ULONG kDsoundWaveOffset = sizeof(KSDATAFORMAT) + 8;                               // flags, control
constexpr USHORT kMaxExtension = 22;

// Per queued IRP: links in DriverContext[0..1], its data's end offset in [2], its captured data length and
// looped flag in [3] (the client's header is read once, when the IRP is queued).
PLIST_ENTRY LinksOf(PIRP irp) { return reinterpret_cast<PLIST_ENTRY>(&irp->Tail.Overlay.DriverContext[0]); }
// Reverses LinksOf: the list entry lies over DriverContext[0], so the IRP is found from that
// field's offset.
PIRP IrpOf(PLIST_ENTRY links)
{
    return CONTAINING_RECORD(reinterpret_cast<PVOID*>(links), IRP, Tail.Overlay.DriverContext[0]);
}
ULONGLONG EndOf(PIRP irp) { return reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[2]); }
void SetEnd(PIRP irp, ULONGLONG end) { irp->Tail.Overlay.DriverContext[2] = reinterpret_cast<PVOID>(end); }
ULONG DataLengthOf(PIRP irp)
{
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[3]));
}
bool LoopedOf(PIRP irp) { return (reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[3]) >> 32) != 0; }

CClientStream* StreamOf(PropertyRequest* request) { return static_cast<CClientStream*>(request->Pin); }

// Unlocks and frees the MDLs this stream made or locked for a write, and gives the IRP its buffers back.
void ReleaseIrpMdls(PIRP irp)
{
    // PrepareStreamIrp builds MDLs only for an IRP with a UserBuffer, so other IRPs have nothing
    // to undo. An MDL that came with the IRP stays and loses just the chain behind it; the data
    // MDL is freed when kIrpDataMdlMadeHere marks it as built here.
    if (!irp->UserBuffer || !irp->MdlAddress) return;
    PMDL chained = irp->MdlAddress->Next;
    irp->MdlAddress->Next = nullptr;
    while (chained) {
        PMDL next = chained->Next;
        IoFreeMdl(chained);
        chained = next;
    }
    irp->Flags &= ~kIrpDataLockedHere;  // the host locks nothing: ordinary memory stays put
    if (irp->Flags & kIrpDataMdlMadeHere) {
        IoFreeMdl(irp->MdlAddress);
        irp->MdlAddress = nullptr;
        irp->Flags &= ~kIrpDataMdlMadeHere;
        irp->AssociatedIrp.SystemBuffer = irp->UserBuffer;
    }
}

} // namespace

// One enabled position event, linked in order of position. The node keeps the client's pointer and
// reads Position through it each time, so that data must stay readable while the node is linked.
// Fired stops a second signal until RearmEvents or a backward Seek clears it.
struct CClientStream::PositionEventNode : PoolAllocated {
    LIST_ENTRY Links;
    LOOPEDSTREAMING_POSITION_EVENT_DATA* Data;
    ULONG Fired;

    ULONGLONG Position() const { return Data->Position; }
    static PositionEventNode* Of(PLIST_ENTRY links) { return CONTAINING_RECORD(links, PositionEventNode, Links); }
};

CClientStream::CClientStream(NTSTATUS* status, CKsObject* filter, ULONG pinId, bool dataFlowOut,
                             const KSDATAFORMAT* format, ULONG slotCount)
    : CKsPin(filter, pinId, dataFlowOut), m_SlotCount(slotCount)
{
    InitializeListHead(&m_Queue);
    // The list head stands for "no IRP current"; its Flink is then the first IRP, so GetData
    // starts and advances with the same step.
    m_Current = &m_Queue;
    InitializeListHead(&m_Events);
    m_Cursor = &m_Events;
    *status = STATUS_UNSUCCESSFUL;
    const WAVEFORMATEX* wave = nullptr;
    if (!format || !TakeFormat(format, format->FormatSize, &wave)) return;
    StoreFormat(format, wave);
    *status = STATUS_SUCCESS;
    m_Slots = slotCount ? static_cast<ULONG*>(DriverAllocate(sizeof(ULONG) * slotCount, NonPagedPool)) : nullptr;
    if (!m_Slots) *status = STATUS_INSUFFICIENT_RESOURCES;
}

CClientStream::~CClientStream()
{
    // Entering the reset state flushes the queue, so the IRPs still held are completed as
    // cancelled while m_Slots exists. If the stream is in that state already, the call changes
    // nothing.
    ResetState(KSRESET_BEGIN, m_Filter);
    while (!IsListEmpty(&m_Events)) delete PositionEventNode::Of(RemoveHeadList(&m_Events));
    if (m_DrmContentId) {
        m_DrmContentId = 0;
        m_DrmRights = DRMRIGHTS{};
        if (m_Filter) m_Filter->SetDrmContent(nullptr);
    }
    DriverFree(m_Slots);
}

// Checks a client format and finds the WAVEFORMATEX inside it. The pointer given back lies in the
// caller's buffer, so it is good only as long as that buffer; StoreFormat makes the lasting copy.
bool CClientStream::TakeFormat(const KSDATAFORMAT* format, ULONG length, const WAVEFORMATEX** wave)
{
    if (length < sizeof(KSDATAFORMAT) || format->FormatSize > length) return false;
    if (format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO) return false;
    ULONG offset;
    if (format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX && format->FormatSize >= kWaveFormatexFormatSize)
        offset = sizeof(KSDATAFORMAT);
    else if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND && format->FormatSize >= kDsoundFormatSize)
        offset = kDsoundWaveOffset;
    else
        return false;
    // With cbSize 22, for example, a plain wave format needs a FormatSize of at least 64 + 18 + 22
    // = 104, and a DirectSound one 72 + 18 + 22 = 112.
    const auto* candidate = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<const BYTE*>(format) + offset);
    // The extension the client declares must lie inside the format it declared.
    if (offset + sizeof(WAVEFORMATEX) + candidate->cbSize > format->FormatSize) return false;
    *wave = candidate;
    return true;
}

void CClientStream::StoreFormat(const KSDATAFORMAT* format, const WAVEFORMATEX* wave)
{
    m_SubFormat = format->SubFormat;
    if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND) {
        std::memcpy(&m_DsoundFlags, reinterpret_cast<const BYTE*>(format) + sizeof(KSDATAFORMAT), sizeof(ULONG));
        std::memcpy(&m_DsoundControl, reinterpret_cast<const BYTE*>(format) + sizeof(KSDATAFORMAT) + 4, sizeof(ULONG));
    }
    // Copies 18 + cbSize bytes for an extension of up to 22 and 40 bytes for a longer one. A
    // cbSize of 30 thus copies 40 bytes and is then stored as 22, so the stored size never claims
    // more than was copied.
    const ULONG bytes = wave->cbSize < 23 ? sizeof(WAVEFORMATEX) + wave->cbSize : sizeof(WAVEFORMATEXTENSIBLE);
    // Clearing first keeps the tail of a longer earlier format from showing behind a shorter new
    // one.
    std::memset(m_WaveFormat, 0, sizeof(m_WaveFormat));
    std::memcpy(m_WaveFormat, wave, bytes);
    auto* stored = reinterpret_cast<WAVEFORMATEX*>(m_WaveFormat);
    if (stored->cbSize > kMaxExtension) stored->cbSize = kMaxExtension;
}

NTSTATUS CClientStream::ReadStream(PIRP, CKsObject*) { return STATUS_UNSUCCESSFUL; }

NTSTATUS CClientStream::RouteRequest(PIRP) { return STATUS_UNSUCCESSFUL; }

// SetState calls this after m_State has changed and before it flushes or zeroes anything; a
// failure here would turn its walk back.
NTSTATUS CClientStream::OnStateChange(KSSTATE) { return STATUS_SUCCESS; }

NTSTATUS CClientStream::SetDataFormat(const WAVEFORMATEX*) { return STATUS_SUCCESS; }

// Validates the one stream header, builds the MDLs a UserBuffer request needs, packs what is
// needed later into DriverContext and appends the IRP. Failures return before the IRP is marked
// pending or queued, with any MDLs built here released again.
NTSTATUS CClientStream::PrepareStreamIrp(PIRP irp, CKsObject*)
{
    irp->IoStatus.Information = 0;
    // IRPs are taken only outside a reset, so a flushed queue is not refilled while the reset
    // lasts.
    if (m_ResetState != KSRESET_END) return STATUS_DEVICE_NOT_READY;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (length < sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_PARAMETER;
    const void* source = irp->UserBuffer ? irp->UserBuffer : irp->AssociatedIrp.SystemBuffer;
    if (!source) return STATUS_INVALID_PARAMETER;
    // A write carries one header: a longer chain is refused whole rather than played as its first header.
    const CStreamHeaderChain chain(source, length);
    if (chain.Count() != 1) return CStreamHeaderChain::kRefused;
    // The client's header is read once, here; later changes to it are not seen.
    const KSSTREAM_HEADER header = chain.First();
    // The stream reads DataUsed bytes: they must lie inside the frame the client described.
    if (header.DataUsed > header.FrameExtent) return STATUS_INVALID_PARAMETER;
    // A header with no bytes to play may have a null Data pointer, and data already described by
    // an MDL does not need one.
    if (header.DataUsed && !header.Data && !irp->MdlAddress) return STATUS_INVALID_PARAMETER;
    if (irp->MdlAddress && MmGetMdlByteCount(irp->MdlAddress) < header.DataUsed) return STATUS_INVALID_PARAMETER;

    if (irp->UserBuffer) {
        if (!irp->MdlAddress) {
            // Given the IRP, IoAllocateMdl stores the new MDL in irp->MdlAddress. The flag set
            // next tells ReleaseIrpMdls that this MDL is ours to free.
            if (!IoAllocateMdl(header.Data, header.FrameExtent, FALSE, FALSE, irp)) return STATUS_INSUFFICIENT_RESOURCES;
            irp->Flags |= kIrpDataMdlMadeHere;
        }
        // No IRP is passed, because MdlAddress already holds the data MDL. The header MDL is
        // chained behind it by hand, and from then on ReleaseIrpMdls frees it with the chain.
        PMDL headerMdl = IoAllocateMdl(irp->UserBuffer, sizeof(KSSTREAM_HEADER), FALSE, FALSE, nullptr);
        if (!headerMdl) {
            ReleaseIrpMdls(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        irp->MdlAddress->Next = headerMdl;
        // Seam: the host's user memory is ordinary memory; probing and locking it change nothing.
        PVOID mapped = MmGetSystemAddressForMdlSafe(headerMdl, 0);
        if (!mapped) {
            ReleaseIrpMdls(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        irp->AssociatedIrp.SystemBuffer = mapped;
    }
    // The low 32 bits hold the length and bit 32 the looped flag: 480 looped bytes are stored as
    // 0x1000001E0.
    irp->Tail.Overlay.DriverContext[3] = reinterpret_cast<PVOID>(
        static_cast<ULONG_PTR>(header.DataUsed) |
        ((header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA) ? (1ull << 32) : 0));

    // Marked before the insert, since another thread may complete the IRP as soon as it is queued
    // and the mutex is free.
    IoMarkIrpPending(irp);
    CMutexLock hold(m_Mutex);
    // End offsets run on from one IRP to the next: from read offset 0, three writes of 480 bytes
    // end at 480, 960 and 1440. CommitPeriod compares these ends with the play offset.
    const ULONGLONG start = IsListEmpty(&m_Queue) ? m_ReadOffset : EndOf(IrpOf(m_Queue.Blink));
    SetEnd(irp, start + header.DataUsed);
    InsertTailList(&m_Queue, LinksOf(irp));
    return STATUS_PENDING;
}

void CClientStream::CompleteQueuedIrp(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    // The MDLs must go and the device must be looked up before completion, because the IRP no
    // longer belongs to the stream afterwards.
    ReleaseIrpMdls(irp);
    PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    CDeviceBase* owner = device ? ExtensionOf(device)->Device : nullptr;
    if (owner) CompleteDeviceIrp(owner, irp, IO_SOUND_INCREMENT);
}

// Bytes read from a queued IRP, reported when it is cancelled. With three IRPs of 100 bytes and 30
// left in the second, the results are 100, 70 and 0. The caller walks in queue order and clears
// beforeCurrent on passing m_Current.
ULONG_PTR CClientStream::BytesReadOf(PIRP irp, bool beforeCurrent)
{
    if (LinksOf(irp) == m_Current) return DataLengthOf(irp) - m_BytesLeft;
    return beforeCurrent ? DataLengthOf(irp) : 0;
}

// Completes the whole queue as cancelled and returns the read state and both offsets to zero. Both
// callers, ResetState and SetState, hold m_Mutex.
void CClientStream::FlushQueue()
{
    // With no current IRP nothing counts as read, so all of them report zero bytes.
    bool beforeCurrent = m_Current != &m_Queue;
    while (!IsListEmpty(&m_Queue)) {
        PLIST_ENTRY links = RemoveHeadList(&m_Queue);
        PIRP irp = IrpOf(links);
        const ULONG_PTR read = BytesReadOf(irp, beforeCurrent);
        if (links == m_Current) beforeCurrent = false;
        CompleteQueuedIrp(irp, STATUS_CANCELLED, read);
    }
    m_Current = &m_Queue;
    m_Data = nullptr;
    m_BytesLeft = 0;
    m_LoopLength = 0;
    if (m_Slots) std::memset(m_Slots, 0, sizeof(ULONG) * m_SlotCount);
    m_PlayOffset = 0;
    m_ReadOffset = 0;
    m_Skip = 0;
}

// Searches the queue for the IRP instead of unlinking it blindly, since it may have left the list
// already. When it is not found, nothing changes and the result is still success.
NTSTATUS CClientStream::CancelIrp(PIRP irp)
{
    CMutexLock hold(m_Mutex);
    bool beforeCurrent = m_Current != &m_Queue;
    for (PLIST_ENTRY links = m_Queue.Flink; links != &m_Queue; links = links->Flink) {
        if (links != LinksOf(irp)) {
            if (links == m_Current) beforeCurrent = false;
            continue;
        }
        const ULONG_PTR read = BytesReadOf(irp, beforeCurrent);
        if (links == m_Current) {
            // The run being read goes with its IRP; the next GetData moves on to what follows.
            m_Current = links->Blink;
            m_Data = nullptr;
            m_BytesLeft = 0;
            m_LoopLength = 0;
        }
        RemoveEntryList(links);
        CompleteQueuedIrp(irp, STATUS_CANCELLED, read);  // its cancel routine is taken: the cancel path completes it
        break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CClientStream::ResetState(ULONG value, CKsObject*)
{
    CMutexLock hold(m_Mutex);
    // Repeating the present value is refused without a flush; a change in either direction
    // flushes.
    if (value == m_ResetState) return STATUS_UNSUCCESSFUL;
    FlushQueue();
    m_ResetState = value;
    return STATUS_SUCCESS;
}

// Lends the next unread run without advancing; Consume does that. When the run is used up, it
// rewinds a looped buffer or steps to the next queued IRP, at most one step a call, and then
// applies any skip left by Seek.
NTSTATUS CClientStream::GetData(const BYTE** data, ULONG* length)
{
    if (m_BytesLeft == 0) {
        if (m_LoopLength) {
            // With no bytes left, m_Data stands at the end of the looped buffer, so going back by
            // its length reaches the start.
            m_Data -= m_LoopLength;
            m_BytesLeft = m_LoopLength;
            m_ReadOffset = 0;
        } else {
            PLIST_ENTRY next = m_Current->Flink;
            if (next != &m_Queue) {
                PIRP irp = IrpOf(next);
                const BYTE* mapped =
                    irp->MdlAddress ? static_cast<const BYTE*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, 0)) : nullptr;
                // If mapping fails, m_Current stays put and a later call tries the same IRP again.
                // An empty IRP needs no mapping: it becomes current, this call reports no data,
                // and the next call moves past it.
                if (mapped || DataLengthOf(irp) == 0) {
                    m_Current = next;
                    m_Data = mapped;
                    m_BytesLeft = DataLengthOf(irp);
                    if (LoopedOf(irp)) m_LoopLength = m_BytesLeft;
                }
            }
        }
    }
    // A skip can span several runs. With m_Skip 500 and a run of 300, the run is dropped, 200
    // remain and the call fails; the next call takes them from the following run. m_ReadOffset is
    // not moved, because Seek has already set it to the target.
    const ULONG skip = m_Skip < m_BytesLeft ? m_Skip : m_BytesLeft;
    m_Data += skip;
    m_BytesLeft -= skip;
    m_Skip -= skip;
    if (m_BytesLeft == 0) return STATUS_UNSUCCESSFUL;
    *data = m_Data;
    *length = m_BytesLeft;
    return STATUS_SUCCESS;
}

void CClientStream::Consume(ULONG bytes)
{
    if (bytes > m_BytesLeft) bytes = m_BytesLeft;
    m_Data += bytes;
    m_BytesLeft -= bytes;
    // Bytes read are booked to the current slot and count as played only when CommitPeriod returns
    // to that slot.
    if (m_Slots && m_SlotIndex < m_SlotCount) m_Slots[m_SlotIndex] += bytes;
    m_ReadOffset += bytes;
    if (m_LoopLength && m_ReadOffset >= m_LoopLength) m_ReadOffset -= m_LoopLength;
}

// Called when a looped buffer wraps, so that the events can fire again in the next pass, beginning
// with the lowest position.
void CClientStream::RearmEvents()
{
    for (PLIST_ENTRY link = m_Events.Flink; link != &m_Events; link = link->Flink) PositionEventNode::Of(link)->Fired = 0;
    m_Cursor = IsListEmpty(&m_Events) ? &m_Events : m_Events.Flink;
}

// Signals the unfired events at or below the offset. The list is sorted, so the walk starts at
// m_Cursor and stops at the first event beyond the offset.
void CClientStream::FireEventsUpTo(ULONGLONG offset)
{
    while (m_Cursor != &m_Events) {
        PositionEventNode* node = PositionEventNode::Of(m_Cursor);
        if (node->Position() > offset) break;
        if (!node->Fired) {
            node->Fired = 1;
            // Signalling may remove and free the node, so afterwards only this saved address is
            // compared and the node is not read.
            PLIST_ENTRY at = m_Cursor;
            // A one-shot event removes itself as it fires, stepping the cursor back.
            m_Filter->SignalEvent(&node->Data->KsEventData);
            if (m_Cursor != at) {
                // The cursor is now on the removed event's predecessor, or on the list head if it
                // was the first. Its Flink is the event that followed the removed one.
                m_Cursor = m_Cursor == &m_Events ? m_Events.Flink : m_Cursor->Flink;
                continue;
            }
        }
        // From the last event Seek can still walk backwards, and a later event added behind it is
        // reached by the next call. Fired keeps it from signalling twice.
        if (m_Cursor->Flink == &m_Events) break;  // the cursor stays on the last event
        m_Cursor = m_Cursor->Flink;
    }
}

// Moves to a new slot and counts as played the bytes booked there on its previous turn. With two
// slots, 480 bytes consumed in slot 0 are added to m_PlayOffset when slot 0 comes round again
// after slot 1. Repeating the current index does nothing, so a period is not counted twice.
void CClientStream::CommitPeriod(ULONG slotIndex)
{
    if (slotIndex == m_SlotIndex || slotIndex >= m_SlotCount || !m_Slots) return;
    m_SlotIndex = slotIndex;
    while (m_Slots[slotIndex]) {
        ULONG step = m_Slots[slotIndex];
        // Steps stop at the loop end so that events near it fire before the wrap. With loop length
        // 1000, play offset 900 and 300 bytes booked, the first step of 100 reaches 1000, fires,
        // wraps to 0 and rearms; the second leaves the offset at 200.
        if (m_LoopLength) {
            // Seek can set an offset beyond the loop; without this, the unsigned room would wrap
            // to a huge value.
            if (m_PlayOffset >= m_LoopLength) m_PlayOffset = 0;
            const ULONGLONG room = m_LoopLength - m_PlayOffset;
            if (step > room) step = static_cast<ULONG>(room);
        }
        m_PlayOffset += step;
        m_Slots[slotIndex] -= step;
        FireEventsUpTo(m_PlayOffset);
        if (m_LoopLength && m_PlayOffset >= m_LoopLength) {
            m_PlayOffset = 0;
            RearmEvents();
        }
    }
    if (m_LoopLength) return;  // a looped buffer is never done
    // Completes from the front while an IRP's end has been played: with ends at 480 and 960 and a
    // play offset of 700, the first goes and the second stays.
    while (!IsListEmpty(&m_Queue)) {
        PIRP irp = IrpOf(m_Queue.Flink);
        if (EndOf(irp) > m_PlayOffset) break;
        // The head may still be the current IRP. Pointing m_Current back at the list head keeps it
        // off a completed IRP and lets GetData take the new first one.
        if (m_Queue.Flink == m_Current) {
            m_Current = &m_Queue;
            m_Data = nullptr;
            m_BytesLeft = 0;
        }
        RemoveHeadList(&m_Queue);
        CompleteQueuedIrp(irp, STATUS_SUCCESS, DataLengthOf(irp));
    }
}

// Walks one state at a time, so OnStateChange sees every state between. From STOP (0) to RUN (3)
// it gets 1, 2, 3. If 2 fails, the goal becomes 0 and it gets 1, 0; the first error is returned
// and later ones are ignored.
NTSTATUS CClientStream::SetState(KSSTATE target)
{
    const KSSTATE start = State();
    NTSTATUS first = STATUS_SUCCESS;
    KSSTATE goal = target;
    while (State() != goal) {
        const KSSTATE next = static_cast<KSSTATE>(goal > State() ? State() + 1 : State() - 1);
        m_State = next;
        NTSTATUS status = OnStateChange(next);
        {
            CMutexLock hold(m_Mutex);
            // Stopping cancels what is queued. Passing through PAUSE, upwards or downwards, with
            // nothing queued restarts the positions at zero; queued data keeps its offsets.
            if (next == KSSTATE_STOP) FlushQueue();
            else if (next == KSSTATE_PAUSE && IsListEmpty(&m_Queue)) m_PlayOffset = m_ReadOffset = m_Skip = 0;
        }
        if (!NT_SUCCESS(status) && NT_SUCCESS(first)) {
            // The first failure turns the walk back to where it started.
            first = status;
            goal = start;
        }
    }
    return first;
}

NTSTATUS CClientStream::ConnectionPropertyHandler(PropertyRequest* request)
{
    CClientStream* stream = StreamOf(request);
    if (!stream) return STATUS_UNSUCCESSFUL;
    const ULONG id = static_cast<const KSPROPERTY*>(request->Property)->Id;
    const bool get = request->Flags & KSPROPERTY_TYPE_GET;
    const bool set = request->Flags & KSPROPERTY_TYPE_SET;
    auto* value = static_cast<BYTE*>(request->Value);
    switch (id) {
    case KSPROPERTY_CONNECTION_STATE:
        if (!value || request->ValueLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        if (get) {
            const ULONG state = stream->State();
            std::memcpy(value, &state, sizeof(state));
            request->ValueLength = sizeof(ULONG);
            return STATUS_SUCCESS;
        }
        if (set) {
            ULONG state = 0;
            std::memcpy(&state, value, sizeof(state));
            if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
            return stream->SetState(static_cast<KSSTATE>(state));
        }
        return STATUS_UNSUCCESSFUL;
    case KSPROPERTY_CONNECTION_DATAFORMAT: {
        const WAVEFORMATEX& wave = stream->WaveFormat();
        // The 82 bytes of the plain format plus the stored extension, for instance 104 with cbSize
        // 22.
        const ULONG full = kWaveFormatexFormatSize + wave.cbSize;
        if (get) {
            // An empty buffer is a size query: the needed length goes back with
            // STATUS_BUFFER_OVERFLOW.
            if (!value || request->ValueLength == 0) {
                request->ValueLength = full;
                return STATUS_BUFFER_OVERFLOW;
            }
            if (request->ValueLength < sizeof(KSDATAFORMAT)) return STATUS_UNSUCCESSFUL;
            ULONG size;
            ULONG waveBytes;
            // The answer shrinks with the buffer. From 104 bytes up the whole format is returned;
            // from 80 (64 + 16) up, the header and the first 16 wave bytes; from 64 up, the header
            // alone.
            if (request->ValueLength >= sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)) {
                size = full;
                waveBytes = sizeof(WAVEFORMATEX) + wave.cbSize;
            } else if (request->ValueLength >= 80) {
                size = request->ValueLength < kWaveFormatexFormatSize ? request->ValueLength : kWaveFormatexFormatSize;
                waveBytes = 16;  // format tag to block align
            } else {
                size = sizeof(KSDATAFORMAT);
                waveBytes = 0;
            }
            // The sample size is that of one channel's sample, 2 for 16 bits. The specifier is
            // WAVEFORMATEX even if the client set a DirectSound format.
            KSDATAFORMAT header{size, 0, static_cast<ULONG>(wave.wBitsPerSample / 8), 0, KSDATAFORMAT_TYPE_AUDIO,
                                stream->SubFormat(), KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
            std::memcpy(value, &header, sizeof(header));
            std::memcpy(value + sizeof(header), stream->m_WaveFormat, waveBytes);
            request->ValueLength = size;
            return STATUS_SUCCESS;
        }
        if (set) {
            if (!value || request->ValueLength < sizeof(KSDATAFORMAT)) return STATUS_UNSUCCESSFUL;
            const auto* format = reinterpret_cast<const KSDATAFORMAT*>(value);
            const WAVEFORMATEX* newWave = nullptr;
            if (!stream->TakeFormat(format, request->ValueLength, &newWave)) return STATUS_UNSUCCESSFUL;
            // The format is stored only after SetDataFormat accepts it, so a refusal leaves the
            // old one in force.
            NTSTATUS status = stream->SetDataFormat(newWave);
            if (NT_SUCCESS(status)) stream->StoreFormat(format, newWave);
            return status;
        }
        return STATUS_UNSUCCESSFUL;
    }
    case KSPROPERTY_CONNECTION_ALLOCATORFRAMING:
        return STATUS_NOT_FOUND;
    case KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX: {
        if (!get || !value || request->ValueLength < sizeof(KSALLOCATOR_FRAMING_EX)) return STATUS_UNSUCCESSFUL;
        // A fixed answer with one framing item; it does not depend on the stream's format or
        // state.
        KSALLOCATOR_FRAMING_EX framing{};
        framing.CountItems = 1;
        framing.OutputCompression = {1, 1, 0};
        KS_FRAMING_ITEM& item = framing.FramingItem[0];
        item.MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
        item.Flags = 0x80000002;
        item.FileAlignment = 7;
        item.PhysicalRange = {8, 0xFFFFFFFF, 8};
        item.FramingRange.Range = {8, 0xFFFFFFFF, 8};
        std::memcpy(value, &framing, sizeof(framing));
        request->ValueLength = sizeof(framing);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Moves both offsets to a new position. A target behind the play offset first rewinds to the start
// of the current IRP, or of the first one if none is current, and then goes forward. The bytes
// between are left in m_Skip for GetData to drop.
NTSTATUS CClientStream::Seek(ULONGLONG offset)
{
    CMutexLock hold(m_Mutex);
    if (offset < m_PlayOffset && !IsListEmpty(&m_Queue)) {
        PLIST_ENTRY links = m_Current != &m_Queue ? m_Current : m_Queue.Flink;
        PIRP irp = IrpOf(links);
        // End less length is the IRP's first byte. If it covers 960 to 1440 and play is at 1200, a
        // seek to 1000 rewinds to 960 and adds 40 to the skip.
        m_PlayOffset = m_ReadOffset = EndOf(irp) - DataLengthOf(irp);
        if (m_LoopLength) {
            // Length less bytes left is what was read in this pass: with 1500 of 4000 left, the
            // pointer goes back 2500.
            m_Data -= m_LoopLength - m_BytesLeft;
            m_BytesLeft = m_LoopLength;
        } else {
            // Stepping m_Current back with no bytes left makes the next GetData load this same IRP
            // from its start.
            m_Data = nullptr;
            m_BytesLeft = 0;
            m_Current = links->Blink;
        }
        // Walks back from the cursor and rearms the events at or after the rewound position,
        // leaving the cursor on the earliest of them.
        for (PLIST_ENTRY link = m_Cursor; link != &m_Events; link = link->Blink) {
            PositionEventNode* node = PositionEventNode::Of(link);
            if (node->Position() < m_PlayOffset) break;
            node->Fired = 0;
            m_Cursor = link;
        }
    }
    // Still behind after the rewind: the target lies before the data that can be read again, or
    // nothing is queued.
    if (offset < m_PlayOffset) return STATUS_INVALID_PARAMETER;
    const ULONGLONG skip = m_Skip + (offset - m_PlayOffset);
    m_Skip = skip < 0xFFFFFFFFull ? static_cast<ULONG>(skip) : 0xFFFFFFFFu;  // the count is 32 bits wide
    // Bytes booked before the seek would otherwise be added to the new play offset by later
    // CommitPeriod calls.
    if (m_Slots) std::memset(m_Slots, 0, sizeof(ULONG) * m_SlotCount);
    m_PlayOffset = m_ReadOffset = offset;
    // Events before the target are marked as fired without a signal. One exactly at the target is
    // left to fire.
    while (m_Cursor != &m_Events) {
        PositionEventNode* node = PositionEventNode::Of(m_Cursor);
        if (node->Position() >= offset) break;
        node->Fired = 1;
        if (m_Cursor->Flink == &m_Events) break;
        m_Cursor = m_Cursor->Flink;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CClientStream::StreamPositionHandler(PropertyRequest* request)
{
    CClientStream* stream = StreamOf(request);
    if (!stream) return STATUS_UNSUCCESSFUL;
    const ULONG id = static_cast<const KSPROPERTY*>(request->Property)->Id;
    // Both properties use a 16-byte value, so one length check serves for them.
    if (!request->Value || request->ValueLength < 16) return STATUS_BUFFER_TOO_SMALL;
    if (id == KSPROPERTY_AUDIO_LATENCY && (request->Flags & KSPROPERTY_TYPE_GET)) {
        KSTIME latency{0, 1, 1};
        std::memcpy(request->Value, &latency, sizeof(latency));
        request->ValueLength = sizeof(latency);
        return STATUS_SUCCESS;
    }
    if (id != KSPROPERTY_AUDIO_POSITION) return STATUS_UNSUCCESSFUL;
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        KSAUDIO_POSITION position;
        {
            // Both offsets are read under one lock so that they belong together; the copy to the
            // client's buffer waits until it is released.
            CMutexLock hold(stream->m_Mutex);
            position = {stream->m_PlayOffset, stream->m_ReadOffset};
        }
        std::memcpy(request->Value, &position, sizeof(position));
        request->ValueLength = sizeof(position);
        return STATUS_SUCCESS;
    }
    if (request->Flags & KSPROPERTY_TYPE_SET) {
        KSAUDIO_POSITION position;
        std::memcpy(&position, request->Value, sizeof(position));
        return stream->Seek(position.PlayOffset);
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CClientStream::DrmContentIdHandler(PropertyRequest* request)
{
    // The property can carry routine addresses for kernel use, so a user-mode requestor is
    // refused. A request without an IRP passes this test.
    if (request->Irp && request->Irp->RequestorMode == UserMode) return STATUS_INVALID_DEVICE_REQUEST;
    CClientStream* stream = StreamOf(request);
    if (!stream || !(request->Flags & KSPROPERTY_TYPE_SET) || !request->Value ||
        request->ValueLength < sizeof(KSDRMAUDIOSTREAM_CONTENTID))
        return STATUS_INVALID_DEVICE_REQUEST;
    KSDRMAUDIOSTREAM_CONTENTID id;
    std::memcpy(&id, request->Value, sizeof(id));
    stream->m_DrmContentId = id.ContentId;
    stream->m_DrmRights = id.DrmRights;
    // The longer property form brings its own DRM routines, and the shorter one passes null to the
    // filter instead. The table is a local, so the pointer is valid only during the call.
    if (request->PropertyLength >= sizeof(KSP_DRMAUDIOSTREAM_CONTENTID)) {
        const auto* property = static_cast<const KSP_DRMAUDIOSTREAM_CONTENTID*>(request->Property);
        DrmServiceTable routines{property->DrmAddContentHandlers,           property->DrmCreateContentMixed,
                                 property->DrmDestroyContent,               property->DrmForwardContentToDeviceObject,
                                 property->DrmForwardContentToFileObject,   property->DrmForwardContentToInterface,
                                 property->DrmGetContentRights};
        return stream->m_Filter->SetDrmContent(&routines);
    }
    return stream->m_Filter->SetDrmContent(nullptr);
}

NTSTATUS CClientStream::StreamHeaderSizeHandler(PropertyRequest* request)
{
    if (!request->Pin || !request->Value || request->ValueLength < sizeof(ULONG) ||
        !(request->Flags & KSPROPERTY_TYPE_GET))
        return STATUS_UNSUCCESSFUL;
    // No extra bytes follow the stream header.
    const ULONG extension = 0;
    std::memcpy(request->Value, &extension, sizeof(extension));
    request->ValueLength = sizeof(extension);
    return STATUS_SUCCESS;
}

NTSTATUS CClientStream::EndOfStreamEventHandler(PropertyRequest* request)
{
    if (!request->Pin) return STATUS_UNSUCCESSFUL;
    if (request->Flags & KSEVENT_TYPE_BASICSUPPORT) {
        if (!request->Value || request->ValueLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        const ULONG access = KSPROPERTY_TYPE_GET;
        std::memcpy(request->Value, &access, sizeof(access));
        request->ValueLength = sizeof(access);
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;  // no end-of-stream event is ever kept
}

NTSTATUS CClientStream::PositionEventHandler(PropertyRequest* request)
{
    CClientStream* stream = StreamOf(request);
    if (!stream) return STATUS_UNSUCCESSFUL;
    if (request->Flags & KSEVENT_TYPE_BASICSUPPORT) {
        if (!request->Value || request->ValueLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        const ULONG access = KSEVENT_TYPE_ENABLE;
        std::memcpy(request->Value, &access, sizeof(access));
        request->ValueLength = sizeof(access);
        return STATUS_SUCCESS;
    }
    if (!request->Value || request->ValueLength < sizeof(LOOPEDSTREAMING_POSITION_EVENT_DATA))
        return STATUS_UNSUCCESSFUL;
    // The client's pointer is stored as it is and also identifies the event: disabling must pass
    // the same address, not an equal copy.
    auto* data = static_cast<LOOPEDSTREAMING_POSITION_EVENT_DATA*>(request->Value);
    if (request->Flags & KSEVENT_TYPE_ENABLE) {
        auto* node = new PositionEventNode{};
        if (!node) return STATUS_INSUFFICIENT_RESOURCES;
        node->Data = data;
        CMutexLock hold(stream->m_Mutex);
        // Starting from the list head makes an event with no later neighbour go to the tail. Equal
        // positions keep the order in which they were enabled, since only a greater one stops the
        // search.
        PLIST_ENTRY before = &stream->m_Events;
        for (PLIST_ENTRY link = stream->m_Events.Flink; link != &stream->m_Events; link = link->Flink)
            if (PositionEventNode::Of(link)->Position() > data->Position) {
                before = link;
                break;
            }
        InsertTailList(before, &node->Links);  // in front of `before`
        // The cursor is the next event to fire: an event enabled ahead of it becomes the next one, or it
        // would be stepped over (enabled at 3000, 1000 and 2000, they must still fire 1000 first).
        if (stream->m_Cursor == &stream->m_Events ||
            PositionEventNode::Of(stream->m_Cursor)->Position() > data->Position)
            stream->m_Cursor = &node->Links;
        return STATUS_SUCCESS;
    }
    PositionEventNode* found = nullptr;
    {
        CMutexLock hold(stream->m_Mutex);
        // The walk does not stop at a match, so if the same data was enabled twice, the later node
        // in the list is removed.
        for (PLIST_ENTRY link = stream->m_Events.Flink; link != &stream->m_Events; link = link->Flink)
            if (PositionEventNode::Of(link)->Data == data) found = PositionEventNode::Of(link);
        if (found) {
            // Stepping back keeps the cursor off the freed node, and FireEventsUpTo detects by
            // this move that the event removed itself.
            if (stream->m_Cursor == &found->Links) stream->m_Cursor = found->Links.Blink;
            RemoveEntryList(&found->Links);
        }
    }
    const bool removed = found != nullptr;
    delete found;
    return removed ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

#include "driver/core/streams/lower_pin.h"

#include <algorithm>
#include <cstring>

#include "driver/core/streams/lower_request.h"
#include "driver/core/device/startup.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

// The format behind the connect record: a KSDATAFORMAT with a WAVEFORMATEXTENSIBLE at most.
constexpr ULONG kMaxPinFormat = 104;
constexpr LONGLONG kWatchdogDue = -20000000;  // 2 s, relative
constexpr LONGLONG kDrainTimeout = -static_cast<LONGLONG>(kHundredNsPerSecond);  // 1 s, relative
constexpr KPRIORITY kPumpPriority = 31;

struct PinCreateRequest {
    KSPIN_CONNECT Connect;
    BYTE Format[kMaxPinFormat];
};

LARGE_INTEGER Relative(LONGLONG ticks)
{
    LARGE_INTEGER due;
    due.QuadPart = ticks;
    return due;
}

}  // namespace

CLowerPin::CLowerPin(NTSTATUS* status, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle, ULONG pinId,
                     const KSDATAFORMAT* dataFormat, ULONG slotCount, ULONG bufferSize)
    : LowerDevice(lowerDevice)
{
    // Set up before anything can fail, so the destructor never meets an uninitialised event or timer.
    for (PKEVENT event :
         {&RenderEvent, &DoneEvent, &ContinueEvent, &ResubmitEvent, &StopEvent, &ExitedEvent, &m_IdleEvent})
        KeInitializeEvent(event, NotificationEvent, FALSE);
    // Synchronisation timers: the pump's wait takes the tick, so a timer another thread sets again in the
    // meantime is never reinitialised while it is queued.
    KeInitializeTimerEx(&WatchdogTimer, SynchronizationTimer);
    KeInitializeTimerEx(&m_RetryTimer, SynchronizationTimer);

    PFILE_OBJECT filter = nullptr;
    *status = ReferenceFileObject(filterHandle, &filter);
    if (!NT_SUCCESS(*status)) return;

    PinCreateRequest request{};
    request.Connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    request.Connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    request.Connect.PinId = pinId;
    request.Connect.PinToHandle = nullptr;
    request.Connect.Priority = {KSPRIORITY_NORMAL, 1};
    const ULONG copied = std::min(dataFormat->FormatSize, kMaxPinFormat);
    std::memcpy(request.Format, dataFormat, copied);
    reinterpret_cast<KSDATAFORMAT*>(request.Format)->FormatSize = copied;

    HANDLE pin = nullptr;
    *status = KsCreatePin(filterHandle, &request.Connect, GENERIC_WRITE, &pin);
    if (NT_SUCCESS(*status)) {
        *status = ReferenceFileObject(pin, &PinFileObject);
        CloseKernelHandle(pin);
    }
    if (NT_SUCCESS(*status)) *status = BuildRing(slotCount, bufferSize);
    ObDereferenceObject(filter);
    if (!NT_SUCCESS(*status)) return;

    HANDLE thread = nullptr;
    *status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, RenderThread, this);
    if (!NT_SUCCESS(*status)) return;
    PVOID object = nullptr;
    *status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr);
    ObCloseHandle(thread, KernelMode);
    if (!NT_SUCCESS(*status)) {
        // The thread runs but cannot be waited for: stop it through its own event.
        KeSetEvent(&StopEvent, IO_NO_INCREMENT, FALSE);
        KeWaitForSingleObject(&ExitedEvent, Executive, KernelMode, FALSE, nullptr);
        return;
    }
    Thread = static_cast<PKTHREAD>(object);
    KeSetPriorityThread(Thread, kPumpPriority);
}

CLowerPin::~CLowerPin() { Close(); }

void CLowerPin::Close()
{
    if (!Slots && !PinFileObject && !Thread) return;
    SetState(KSSTATE_STOP);
    if (Thread) {
        KeSetEvent(&StopEvent, IO_NO_INCREMENT, FALSE);
        PVOID ended = g_WdmLevel <= 1 ? static_cast<PVOID>(&ExitedEvent) : static_cast<PVOID>(Thread);
        KeWaitForSingleObject(ended, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(Thread);
        Thread = nullptr;
    }
    // The pump alone sets the watchdog, and one already past its state check sets it after any cancel made
    // while it runs: only a cancel after it has ended leaves no timer queued in a freed pin.
    KeCancelTimer(&WatchdogTimer);
    // Closing the card pin makes the card complete every write it still queues.
    if (PinFileObject) ObDereferenceObject(PinFileObject);
    PinFileObject = nullptr;
    // A write the card took out of its queue before the reset or the close may still be on its way back
    // (the card completes outside its lock): its IRP is freed only once it has returned.
    WaitForCompletions();
    // Completions set the retry timer (a write the close failed among them): none is left now, and a timer
    // still queued would fire into a freed pin.
    KeCancelTimer(&m_RetryTimer);
    FreeRing();
}

void CLowerPin::WaitForCompletions()
{
    if (InterlockedDecrement(&m_CompletionRefs) != 0)
        KeWaitForSingleObject(&m_IdleEvent, Executive, KernelMode, FALSE, nullptr);
    // Nothing can send a write any more; the pin's own reference is back for a later call.
    KeClearEvent(&m_IdleEvent);
    InterlockedExchange(&m_CompletionRefs, 1);
}

void CLowerPin::PreparePeriod() {}

NTSTATUS CLowerPin::BuildRing(ULONG slotCount, ULONG bufferSize)
{
    if (slotCount == 0 || bufferSize == 0) return STATUS_INVALID_PARAMETER;
    Slots = static_cast<StreamHeaderSlot*>(DriverAllocate(SIZE_T{slotCount} * sizeof(StreamHeaderSlot), NonPagedPool));
    if (!Slots) return STATUS_INSUFFICIENT_RESOURCES;
    SlotCount = slotCount;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < slotCount; ++i) {
        StreamHeaderSlot& slot = Slots[i];
        slot.Header.Size = sizeof(KSSTREAM_HEADER);
        slot.Header.PresentationTime.Numerator = 1;
        slot.Header.PresentationTime.Denominator = 1;
        slot.Header.FrameExtent = bufferSize;
        slot.Header.Data = AllocateZeroedPool(NonPagedPool, bufferSize, kQueryPoolTag);
        slot.Irp = IoAllocateIrp(LowerDevice->StackSize, FALSE);
        if (slot.Header.Data) {
            slot.Mdl = IoAllocateMdl(slot.Header.Data, bufferSize, FALSE, FALSE, nullptr);
            if (slot.Mdl) MmBuildMdlForNonPagedPool(slot.Mdl);
        }
        // The other slots are still built; the failure is reported and no thread starts.
        if (!slot.Header.Data || !slot.Irp || !slot.Mdl) status = STATUS_INSUFFICIENT_RESOURCES;
    }
    return status;
}

void CLowerPin::FreeRing()
{
    for (ULONG i = 0; i < SlotCount; ++i) {
        if (Slots[i].Mdl) IoFreeMdl(Slots[i].Mdl);
        if (Slots[i].Irp) IoFreeIrp(Slots[i].Irp);
        if (Slots[i].Header.Data) ExFreePoolWithTag(Slots[i].Header.Data, kQueryPoolTag);
    }
    DriverFree(Slots);
    Slots = nullptr;
    SlotCount = 0;
}

void CLowerPin::RenderThread(PVOID context)
{
    auto* pin = static_cast<CLowerPin*>(context);
    // Lowest index wins: a stop is seen before anything else that is pending.
    PVOID objects[] = {&pin->StopEvent, &pin->RenderEvent, &pin->ResubmitEvent, &pin->WatchdogTimer,
                       &pin->m_RetryTimer};
    for (;;) {
        const NTSTATUS wait = KeWaitForMultipleObjects(static_cast<ULONG>(std::size(objects)), objects, WaitAny,
                                                       Executive, KernelMode, FALSE, nullptr, pin->m_WaitBlocks);
        pin->m_PumpWakeups.fetch_add(1, std::memory_order_relaxed);
        switch (wait - STATUS_WAIT_0) {
            case 0:
                KeSetEvent(&pin->ExitedEvent, IO_NO_INCREMENT, FALSE);
                PsTerminateSystemThread(STATUS_SUCCESS);
            case 1:
                KeClearEvent(&pin->RenderEvent);
                pin->ClearRetries();  // a new run starts with every slot sendable
                pin->PreparePeriod();
                pin->SubmitBuffers();
                KeSetEvent(&pin->DoneEvent, IO_SOUND_INCREMENT, TRUE);
                KeWaitForSingleObject(&pin->ContinueEvent, Executive, KernelMode, FALSE, nullptr);
                break;
            case 2:
                KeClearEvent(&pin->ResubmitEvent);
                pin->SubmitBuffers();
                break;
            case 3:
                // Without a retry interval of its own, a failed slot is retried at the watchdog's tick.
                if (pin->RetryInterval == 0 && pin->ClearRetries()) pin->SubmitBuffers();
                break;
            case 4:
                if (pin->ClearRetries()) pin->SubmitBuffers();
                break;
            default:
                break;
        }
    }
}

bool CLowerPin::ClearRetries()
{
    bool any = false;
    for (ULONG i = 0; i < SlotCount; ++i) any |= InterlockedExchange(&Slots[i].RetryPending, 0) != 0;
    return any;
}

void CLowerPin::SubmitBuffers()
{
    if (State.load() != KSSTATE_RUN) return;
    if (ReadInterlocked(&m_ConsecutiveFailures) >= kMaxConsecutiveFailures) return;
    KeSetTimer(&WatchdogTimer, Relative(kWatchdogDue), nullptr);
    for (ULONG i = 0; i < SlotCount && State.load() == KSSTATE_RUN; ++i) {
        StreamHeaderSlot& slot = Slots[i];
        if (ReadInterlocked(&slot.RetryPending)) continue;
        if (InterlockedCompareExchange(&slot.InUse, 1, 0) != 0) continue;
        FillBuffer(i, slot.Header.Data, slot.Header.FrameExtent, &slot.Header.DataUsed);

        PIRP irp = slot.Irp;
        IoReuseIrp(irp, STATUS_SUCCESS);
        irp->RequestorMode = KernelMode;
        irp->UserBuffer = &slot.Header;
        irp->MdlAddress = slot.Mdl;
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_KS_WRITE_STREAM;
        stack->Parameters.DeviceIoControl.OutputBufferLength = slot.Header.Size;
        stack->Parameters.DeviceIoControl.InputBufferLength = 0;
        stack->FileObject = PinFileObject;
        IoSetCompletionRoutine(irp, OnWriteComplete, this, TRUE, TRUE, TRUE);
        InterlockedIncrement(&m_CompletionRefs);
        InterlockedIncrement(&OutstandingCount);
        IoCallDriver(LowerDevice, irp);  // the completion routine alone releases the slot
        if (ReadInterlocked(&m_ConsecutiveFailures) >= kMaxConsecutiveFailures) break;
    }
}

NTSTATUS CLowerPin::OnWriteComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* pin = static_cast<CLowerPin*>(context);
    auto* slot = reinterpret_cast<StreamHeaderSlot*>(irp->UserBuffer);
    if (NT_SUCCESS(irp->IoStatus.Status)) {
        InterlockedExchange(&pin->m_ConsecutiveFailures, 0);
    } else {
        // A refused write waits for a retry tick instead of being sent straight back.
        InterlockedExchange(&slot->RetryPending, 1);
        InterlockedIncrement(&pin->m_ConsecutiveFailures);
        if (pin->RetryInterval != 0) KeSetTimer(&pin->m_RetryTimer, Relative(-pin->RetryInterval), nullptr);
    }
    InterlockedExchange(&slot->InUse, 0);
    InterlockedDecrement(&pin->OutstandingCount);
    KeSetEvent(&pin->ResubmitEvent, IO_NO_INCREMENT, FALSE);
    // Last touch of the pin: once the count is down, its destructor may free the IRP and the pin.
    if (InterlockedDecrement(&pin->m_CompletionRefs) == 0) KeSetEvent(&pin->m_IdleEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CLowerPin::SetState(KSSTATE target)
{
    const ULONG entry = State.load();
    if (entry == static_cast<ULONG>(target)) return STATUS_SUCCESS;
    ULONG goal = target;
    NTSTATUS result = STATUS_SUCCESS;
    while (State.load() != goal) {
        KeClearEvent(&ContinueEvent);
        const ULONG from = State.load();
        // Every step is a state change: a card that failed writes gets another chance.
        InterlockedExchange(&m_ConsecutiveFailures, 0);
        if (goal > from) {
            State.store(from + 1);
            if (from + 1 == KSSTATE_RUN) {
                // The pump fills and sends every free slot while the card pin is still in PAUSE.
                KeSetEvent(&RenderEvent, IO_SOUND_INCREMENT, FALSE);
                KeWaitForSingleObject(&DoneEvent, Executive, KernelMode, FALSE, nullptr);
                KeClearEvent(&DoneEvent);
            }
        } else {
            State.store(from - 1);
            if (from - 1 == KSSTATE_PAUSE) {
                if (KeCancelTimer(&WatchdogTimer)) {
                    for (;;) {
                        // Cleared before the count is read, so a completion in between is not missed.
                        KeClearEvent(&ResubmitEvent);
                        if (ReadInterlocked(&OutstandingCount) == 0) break;
                        LARGE_INTEGER timeout = Relative(kDrainTimeout);
                        if (KeWaitForSingleObject(&ResubmitEvent, Executive, KernelMode, FALSE, &timeout) ==
                            STATUS_TIMEOUT)
                            break;
                    }
                }
                if (ReadInterlocked(&OutstandingCount) != 0) CancelOutstanding();
            }
        }
        ULONG value = State.load();
        KSPROPERTY property{};
        const NTSTATUS status = SendProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &property,
                                             sizeof(property), &value, sizeof(value));
        if (NT_SUCCESS(status)) {
            KeSetEvent(&ContinueEvent, IO_SOUND_INCREMENT, FALSE);
        } else if (NT_SUCCESS(result)) {
            result = status;
            goal = entry;
        } else {
            // The walk back was refused as well: release the pump and stop here rather than loop.
            KeSetEvent(&ContinueEvent, IO_SOUND_INCREMENT, FALSE);
            break;
        }
    }
    return result;
}

NTSTATUS CLowerPin::SendProperty(const GUID& set, ULONG id, PVOID property, ULONG propertyLength, PVOID value,
                                 ULONG valueLength)
{
    auto* header = static_cast<KSPROPERTY*>(property);
    header->Set = set;
    header->Id = id;
    header->Flags = KSPROPERTY_TYPE_SET;
    return SendSynchronousControl(LowerDevice, PinFileObject, IOCTL_KS_PROPERTY, property, propertyLength, value,
                                  valueLength, nullptr);
}

NTSTATUS CLowerPin::SetDataFormat(const KSDATAFORMAT* dataFormat)
{
    KSPROPERTY property{};
    return SendProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, &property, sizeof(property),
                        const_cast<KSDATAFORMAT*>(dataFormat), dataFormat->FormatSize);
}

NTSTATUS CLowerPin::SetDrmContentId(ULONG contentId, const DRMRIGHTS& rights, const DrmServiceTable* functions)
{
    KSP_DRMAUDIOSTREAM_CONTENTID property{};
    property.Context = nullptr;  // the driver has no context of its own to pass
    if (functions) {
        property.DrmAddContentHandlers = functions->AddContentHandlers;
        property.DrmCreateContentMixed = functions->CreateContentMixed;
        property.DrmDestroyContent = functions->DestroyContent;
        property.DrmForwardContentToDeviceObject = functions->ForwardContentToDeviceObject;
        property.DrmForwardContentToFileObject = functions->ForwardContentToFileObject;
        property.DrmForwardContentToInterface = functions->ForwardContentToInterface;
        property.DrmGetContentRights = functions->GetContentRights;
    }
    KSDRMAUDIOSTREAM_CONTENTID value{contentId, rights};
    return SendProperty(KSPROPSETID_DrmAudioStream, KSPROPERTY_DRMAUDIOSTREAM_CONTENTID, &property, sizeof(property),
                        &value, sizeof(value));
}

NTSTATUS CLowerPin::SendReset(ULONG value)
{
    return SendSynchronousControl(LowerDevice, PinFileObject, IOCTL_KS_RESET_STATE, &value, sizeof(value), nullptr, 0,
                                  nullptr);
}

NTSTATUS CLowerPin::CancelOutstanding()
{
    SendReset(KSRESET_BEGIN);
    return SendReset(KSRESET_END);
}

/*
 * Runs a simulated sound card as a WDM kernel-streaming driver. DriverEntry sends every IRP major
 * to Dispatch, and AddDevice builds a CSimCard for a physical device from the record Prepare left
 * for it. A create opens a filter by its reference name or a pin relative to a filter handle; the
 * maps keyed by file object then tell later requests what they concern. Device controls go through
 * OnDeviceControl to the pins or to OnProperty, which picks a handler by flags and set. lock_
 * guards the maps, instance counts and volume levels, while the shared CCardRecord holds the
 * configuration and logs requests.
 */
#include "outside/card/sim_card.h"

#include <cstring>
#include <string_view>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_ids.h"

namespace {

// Bounds the copy of the caller's input that OnDeviceControl makes for a property request.
constexpr ULONG kMaxPropertyBytes = 0x10000;
// These go into FsContext2 to tell what FsContext points at: the CSimCard for a filter handle, a
// pin object for a pin handle.
constexpr ULONG kMarkerFilter = 1;
constexpr ULONG kMarkerPin = 2;

// The node-channel property of the volume node: a KSP_NODE, the channel and a reserved word.
struct NodeChannelProperty {
    KSP_NODE NodeProperty;
    LONG Channel;
    ULONG Reserved;
};

// Guards the map of prepared records, which Prepare fills and AddDevice empties.
std::mutex g_prepareLock;
// The map is made on first use and not destroyed, so no exit-time destructor can take it from a
// late caller.
std::map<PDEVICE_OBJECT, std::shared_ptr<CCardRecord>>& Prepared()
{
    static auto* prepared = new std::map<PDEVICE_OBJECT, std::shared_ptr<CCardRecord>>;
    return *prepared;
}

// The device extension holds just a pointer, since the card is an ordinary heap object with a
// constructor and destructor. It is valid once AddDevice has stored it.
CSimCard* CardOf(PDEVICE_OBJECT device) { return *static_cast<CSimCard**>(device->DeviceExtension); }

// A card is freed by its own remove request in OnPnp, not when the driver unloads.
void Unload(PDRIVER_OBJECT) {}

bool IsStreamTransfer(const IO_STACK_LOCATION* stack)
{
    // Parameters is a union, so the control code means something only after the major function is
    // known to be a device control.
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) return false;
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    return code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM;
}

// Fixed and variable answers alike: a zero-length buffer learns the size, a short one is refused.
NTSTATUS Answer(const void* data, ULONG size, BYTE* out, ULONG outLength, ULONG_PTR* information)
{
    *information = size;
    // For a 4-byte answer, a buffer of 0 bytes gets STATUS_BUFFER_OVERFLOW and the size 4, one of
    // 2 bytes is too small, and one of 8 succeeds with 4 bytes written. An answer of no bytes
    // succeeds with any buffer.
    if (outLength == 0 && size) return STATUS_BUFFER_OVERFLOW;
    if (outLength < size) return STATUS_BUFFER_TOO_SMALL;
    if (size) std::memcpy(out, data, size);
    return STATUS_SUCCESS;
}

// The size the client has to offer follows from T, so callers must pass exactly the property's
// type; that is why a plain zero is written ULONG{0}.
template <typename T>
NTSTATUS AnswerValue(const T& value, BYTE* out, ULONG outLength, ULONG_PTR* information)
{
    return Answer(&value, sizeof(T), out, outLength, information);
}

// Builds a KSMULTIPLE_ITEM list: the header's Size counts the header too, and the items follow
// without padding. Three GUIDs make 8 + 48 = 56 bytes.
NTSTATUS AnswerList(const void* items, ULONG itemSize, ULONG count, BYTE* out, ULONG outLength, ULONG_PTR* information)
{
    std::vector<BYTE> list(sizeof(KSMULTIPLE_ITEM) + itemSize * count);
    KSMULTIPLE_ITEM header{static_cast<ULONG>(list.size()), count};
    std::memcpy(list.data(), &header, sizeof(header));
    if (count) std::memcpy(list.data() + sizeof(header), items, itemSize * count);
    return Answer(list.data(), static_cast<ULONG>(list.size()), out, outLength, information);
}

// The terminating null is part of the answer, so a name of 4 characters takes 10 bytes.
NTSTATUS AnswerString(const char16_t* text, BYTE* out, ULONG outLength, ULONG_PTR* information)
{
    std::u16string_view view(text);
    return Answer(text, static_cast<ULONG>((view.size() + 1) * sizeof(char16_t)), out, outLength, information);
}

// Copies with memcpy because a client's buffer need not be aligned. Extra bytes are ignored; a
// null or short buffer leaves *value untouched, which the volume setter in NodeProperty relies on.
template <typename T>
bool ReadValue(const BYTE* buffer, ULONG length, T* value)
{
    if (!buffer || length < sizeof(T)) return false;
    std::memcpy(value, buffer, sizeof(T));
    return true;
}

// The status is returned from the argument because the IRP may be gone once IoCompleteRequest has
// been called.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

namespace sim_card {

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    // Majors the card does not handle itself are routed as well, since Dispatch has to pass them
    // to the driver below.
    for (auto& entry : driver->MajorFunction) entry = CSimCard::Dispatch;
    driver->DriverExtension->AddDevice = CSimCard::AddDevice;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}

// Has to run before the device is added, as AddDevice looks the record up by pdo. A second call
// for the same pdo replaces the first record.
void Prepare(PDEVICE_OBJECT pdo, std::shared_ptr<CCardRecord> record)
{
    std::lock_guard guard(g_prepareLock);
    Prepared()[pdo] = std::move(record);
}

} // namespace sim_card

// The instance counts have one entry per pin and volume_ one per channel, so a pin id or channel
// within range indexes them directly. Volumes start at 0, which is 0 dB.
CSimCard::CSimCard(PDEVICE_OBJECT device, PDEVICE_OBJECT lower, PDEVICE_OBJECT pdo, std::shared_ptr<CCardRecord> record)
    : device_(device), lower_(lower), pdo_(pdo), record_(std::move(record))
{
    instances_.assign(record_->Topology().PinCount(), 0);
    captureInstances_.assign(record_->CaptureTopology().PinCount(), 0);
    volume_.assign(record_->Config().MaxChannels, 0);
}

CSimCard::~CSimCard()
{
    // A pin may have other holders than the map, such as a request in progress, so it is stopped
    // explicitly instead of waiting for its last reference to go.
    for (auto& entry : pins_) entry.second->Shutdown();
    for (auto& entry : capturePins_) entry.second->Close();
    // The strings were allocated by IoRegisterDeviceInterface, which leaves freeing them to the
    // caller.
    for (UNICODE_STRING& link : links_) RtlFreeUnicodeString(&link);
}

// Creates the device object, attaches it above pdo, builds the card and registers its interfaces.
// Each failure undoes the steps before it.
NTSTATUS CSimCard::AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    std::shared_ptr<CCardRecord> record;
    {
        std::lock_guard guard(g_prepareLock);
        auto it = Prepared().find(pdo);
        // The record is taken out of the map, so it serves one add; adding the same pdo again
        // without a new Prepare gets the default configuration.
        if (it != Prepared().end()) {
            record = std::move(it->second);
            Prepared().erase(it);
        }
    }
    if (!record) record = std::make_shared<CCardRecord>(CardConfig{});

    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(CSimCard*), nullptr, FILE_DEVICE_KS, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    // The returned device is the one that was on top of the stack, and PassDown sends IRPs there.
    // Null means the attach failed.
    PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (!lower) {
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    auto* card = new CSimCard(device, lower, pdo, std::move(record));
    *static_cast<CSimCard**>(device->DeviceExtension) = card;
    status = card->RegisterInterfaces();
    if (!NT_SUCCESS(status)) {
        // The card is separate from the device object's memory and has to be deleted by hand; its
        // destructor frees the links registered before the failure.
        IoDetachDevice(lower);
        IoDeleteDevice(device);
        delete card;
        return status;
    }
    device->Flags |= DO_POWER_PAGABLE;
    // Cleared last, when the extension points to a finished card, because Dispatch follows that
    // pointer without a check.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Registers one render interface per configured reference name and one capture interface, all on
// the same device. They stay disabled until OnPnp sees the start request.
NTSTATUS CSimCard::RegisterInterfaces()
{
    for (const std::u16string& reference : record_->Config().RenderInterfaces) {
        // UNICODE_STRING lengths are in bytes: a reference of 4 characters has a length of 8.
        UNICODE_STRING name{static_cast<USHORT>(reference.size() * sizeof(char16_t)),
                            static_cast<USHORT>(reference.size() * sizeof(char16_t)),
                            const_cast<PWSTR>(reference.data())};
        UNICODE_STRING link{};
        NTSTATUS status = IoRegisterDeviceInterface(pdo_, &KSCATEGORY_RENDER, &name, &link);
        if (!NT_SUCCESS(status)) return status;
        // Stored one at a time, so that after a later failure the destructor still frees the
        // earlier links.
        links_.push_back(link);
    }
    const std::u16string_view capture = kSimCardCaptureReference;
    UNICODE_STRING name{static_cast<USHORT>(capture.size() * sizeof(char16_t)),
                        static_cast<USHORT>(capture.size() * sizeof(char16_t)), const_cast<PWSTR>(capture.data())};
    UNICODE_STRING link{};
    NTSTATUS status = IoRegisterDeviceInterface(pdo_, &KSCATEGORY_CAPTURE, &name, &link);
    if (!NT_SUCCESS(status)) return status;
    links_.push_back(link);
    return STATUS_SUCCESS;
}

// Entry point of all the card's IRPs. Apart from device controls, which are completed here, the
// handler called completes the IRP or passes it down.
NTSTATUS CSimCard::Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    CSimCard* card = CardOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // A stream write or read comes every period for as long as anything plays or records: it is not
    // logged, so a card that runs for days keeps no growing record.
    if (!IsStreamTransfer(stack)) card->record_->AddIrp({stack->MajorFunction, stack->MinorFunction, stack->FileObject});
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        return card->OnCreate(irp);
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
        return card->OnClose(irp, stack->MajorFunction == IRP_MJ_CLEANUP);
    case IRP_MJ_DEVICE_CONTROL: {
        ULONG_PTR information = 0;
        NTSTATUS status = card->OnDeviceControl(irp, &information);
        // A pending IRP now belongs to the pin that queued it and may already be completed, so it
        // must not be touched here. For any other status the handlers leave completion to this
        // function.
        if (status == STATUS_PENDING) return status;
        return Complete(irp, status, information);
    }
    case IRP_MJ_PNP:
        return card->OnPnp(irp);
    case IRP_MJ_POWER:
        // PoStartNextPowerIrp has to be called while this driver's stack location is still
        // current, so it comes before the skip.
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(card->lower_, irp);
    default:
        return card->PassDown(irp);
    }
}

// Skipping the stack location lets the driver below use the same one. The IRP must not be touched
// after the call, as that driver may have completed it.
NTSTATUS CSimCard::PassDown(PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower_, irp);
}

// Start makes the interfaces visible to clients, and both kinds of removal hide them. Only the
// remove request frees the card.
NTSTATUS CSimCard::OnPnp(PIRP irp)
{
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    switch (minor) {
    case IRP_MN_START_DEVICE:
        for (UNICODE_STRING& link : links_) IoSetDeviceInterfaceState(&link, TRUE);
        break;
    // The card stays alive here, because handles can still be open after the hardware is gone; the
    // remove request comes later.
    case IRP_MN_SURPRISE_REMOVAL:
        for (UNICODE_STRING& link : links_) IoSetDeviceInterfaceState(&link, FALSE);
        break;
    case IRP_MN_REMOVE_DEVICE: {
        // Repeated here because an orderly removal arrives without a surprise removal before it.
        for (UNICODE_STRING& link : links_) IoSetDeviceInterfaceState(&link, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // Copied to locals because the members are gone after delete this, while the device object
        // still has to be deleted.
        PDEVICE_OBJECT lower = lower_;
        PDEVICE_OBJECT device = device_;
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(lower, irp);
        // The drivers below have seen the remove before the detach, and the device object goes
        // last, since its extension is what leads to the card.
        IoDetachDevice(lower);
        delete this;
        IoDeleteDevice(device);
        return status;
    }
    default:
        break;
    }
    // The status is set before the IRP goes down, because it may be completed there. Higher minor
    // codes keep the status they arrived with.
    if (minor <= IRP_MN_SURPRISE_REMOVAL) irp->IoStatus.Status = STATUS_SUCCESS;
    return PassDown(irp);
}

// Gives the topology of the filter behind a handle, or null for a null file or a handle that is no
// filter of this card. The topology belongs to the record, so the pointer remains usable after
// lock_ is released.
const CCardTopology* CSimCard::FilterOf(PFILE_OBJECT file)
{
    std::lock_guard guard(lock_);
    auto it = file ? filters_.find(file) : filters_.end();
    if (it == filters_.end()) return nullptr;
    return it->second == CardFilter::Capture ? &record_->CaptureTopology() : &record_->Topology();
}

// Like PinOf, returns a shared pointer so that the pin outlives a close that erases it from the
// map during the request.
std::shared_ptr<CCapturePin> CSimCard::CapturePinOf(PFILE_OBJECT file)
{
    std::lock_guard guard(lock_);
    auto it = capturePins_.find(file);
    return it == capturePins_.end() ? nullptr : it->second;
}

std::shared_ptr<CCardPin> CSimCard::PinOf(PFILE_OBJECT file)
{
    std::lock_guard guard(lock_);
    auto it = pins_.find(file);
    return it == pins_.end() ? nullptr : it->second;
}

// A related file object marks a pin create; without one the name has to be a filter's reference.
// Failed creates are logged too, with their status.
NTSTATUS CSimCard::OnCreate(PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // The name is handled as bytes, since a pin's name carries a binary KSPIN_CONNECT and format
    // after its text, zeros included.
    const auto* name = reinterpret_cast<const BYTE*>(file ? file->FileName.Buffer : nullptr);
    const ULONG length = file ? file->FileName.Length : 0;
    CardCreateRecord seen{file, file && file->RelatedFileObject != nullptr,
                          name ? std::vector<BYTE>(name, name + length) : std::vector<BYTE>{}, STATUS_SUCCESS};
    NTSTATUS status = STATUS_SUCCESS;
    if (!file) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (file->RelatedFileObject) {
        // A pin: relative to one of the card's own filter handles, named KSNAME_Pin\KSPIN_CONNECT+format.
        const CCardTopology* parent = FilterOf(file->RelatedFileObject);
        // The reference needs some topology even without a parent; the check for a null parent
        // then fails the create before this one matters.
        const CCardTopology& topology = parent ? *parent : record_->Topology();
        const bool capture = topology.Filter() == CardFilter::Capture;
        KsPinCreateRequest request{};
        const KSPIN_CONNECT& connect = request.Connect;
        CardFormat format;
        if (!parent) {
            status = STATUS_INVALID_DEVICE_REQUEST;
        } else if (status = KsParsePinCreateName(name, length, &request); NT_SUCCESS(status)) {
            // The range check has to come before topology.Pin is asked about the id.
            if (connect.PinId >= topology.PinCount()) {
                status = STATUS_INVALID_PARAMETER;
            } else if (topology.Pin(connect.PinId).InstancesPossible == 0) {
                status = STATUS_INVALID_DEVICE_REQUEST;
            } else {
                // On success this also fills in format, which the new pin starts with.
                status = topology.MatchFormat(connect.PinId, request.Format, request.FormatLength, &format);
            }
        }
        if (NT_SUCCESS(status) && capture) {
            std::lock_guard guard(lock_);
            // Test and increment happen under one hold of lock_, so two creates at once cannot
            // both take the last instance. With one instance possible, a second create fails until
            // the first pin is closed.
            if (captureInstances_[connect.PinId] >= topology.Pin(connect.PinId).InstancesPossible) {
                status = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                ++captureInstances_[connect.PinId];
                auto pin = std::make_shared<CCapturePin>(record_.get(), connect.PinId, format);
                capturePins_[file] = pin;
                // The record gets the pin as well as the map.
                record_->AddCapturePin(pin);
                file->FsContext = pin.get();
                file->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(kMarkerPin));
            }
        } else if (NT_SUCCESS(status)) {
            // The render side follows the same steps with its own counts and map; its pin is also
            // given the file object.
            std::lock_guard guard(lock_);
            if (instances_[connect.PinId] >= topology.Pin(connect.PinId).InstancesPossible) {
                status = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                ++instances_[connect.PinId];
                auto pin = std::make_shared<CCardPin>(record_.get(), connect.PinId, file, format);
                pins_[file] = pin;
                record_->AddPin(pin);
                file->FsContext = pin.get();
                file->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(kMarkerPin));
            }
        }
    } else {
        // A filter's name is plain text, so the byte length is halved to characters.
        std::u16string_view text(reinterpret_cast<const char16_t*>(name), length / sizeof(char16_t));
        status = STATUS_OBJECT_NAME_NOT_FOUND;
        const auto names = [&](std::u16string_view reference) {
            // The size is compared first, so text[0] is read only when there is a character: a
            // reference of 4 characters needs a name of 5, with the leading backslash.
            return text.size() == reference.size() + 1 && text[0] == u'\\' && WideEqualNoCase(text.substr(1), reference);
        };
        // The kind stays Render unless the capture reference matches; a name that matches neither
        // leaves the status at not found.
        CardFilter kind = CardFilter::Render;
        for (const std::u16string& reference : record_->Config().RenderInterfaces)
            if (names(reference)) status = STATUS_SUCCESS;
        if (names(kSimCardCaptureReference)) {
            status = STATUS_SUCCESS;
            kind = CardFilter::Capture;
        }
        if (NT_SUCCESS(status)) {
            std::lock_guard guard(lock_);
            filters_[file] = kind;
            file->FsContext = this;
            file->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(kMarkerFilter));
        }
    }
    // Logged before the IRP is completed, so a client that returns from its create finds it in the
    // record.
    seen.Status = status;
    record_->AddCreate(std::move(seen));
    return Complete(irp, status, 0);
}

NTSTATUS CSimCard::OnClose(PIRP irp, bool cleanup)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // A kernel client may close its handle at once and keep the file object: the pin lives until the close.
    if (cleanup) return Complete(irp, STATUS_SUCCESS, 0);
    if (std::shared_ptr<CCardPin> pin = PinOf(file)) {
        // Closed before lock_ is taken, so the pin's closing work does not run under the card's
        // lock.
        pin->Close();
        std::lock_guard guard(lock_);
        pins_.erase(file);
        // The instance is given back after the pin has closed, so a new create cannot take its
        // place too early. The local shared pointer keeps PinId readable after the erase.
        --instances_[pin->PinId()];
    } else if (std::shared_ptr<CCapturePin> capture = CapturePinOf(file)) {
        capture->Close();
        std::lock_guard guard(lock_);
        capturePins_.erase(file);
        --captureInstances_[capture->PinId()];
    } else {
        std::lock_guard guard(lock_);
        // Erasing a file object that is not in the map, such as one whose create failed, does
        // nothing.
        filters_.erase(file);
    }
    return Complete(irp, STATUS_SUCCESS, 0);
}

// Finds out what the handle stands for, serves the control code and logs the outcome. It returns
// the status without completing the IRP, which Dispatch does.
NTSTATUS CSimCard::OnDeviceControl(PIRP irp, ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // These KS requests use neither buffered nor direct I/O, so the input and UserBuffer are the
    // caller's own pointers.
    const auto* input = static_cast<const BYTE*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    std::shared_ptr<CCardPin> pin = PinOf(stack->FileObject);
    std::shared_ptr<CCapturePin> capture = pin ? nullptr : CapturePinOf(stack->FileObject);
    // Pins are tried before filters. The topology is null when the handle is neither, and the
    // request is then refused whatever its code.
    const CCardTopology* topology = pin ? &record_->Topology() : capture ? &record_->CaptureTopology() : FilterOf(stack->FileObject);
    const bool onPin = pin || capture;
    // Taken from the IRP up front, as a stream request may be completed before Write or Read
    // returns. The property fields stay empty for other codes, and 0xFFFFFFFF means no node.
    CardRequestRecord seen{stack->FileObject, onPin, pin ? pin->PinId() : capture ? capture->PinId() : 0, code, GUID_NULL, 0, 0,
                           0xFFFFFFFFu, inputLength, outputLength, irp->RequestorMode, STATUS_SUCCESS};
    NTSTATUS status;
    if (!topology) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (code == IOCTL_KS_PROPERTY) {
        // The property is captured before it is looked at; the caller may change its buffer meanwhile.
        std::vector<BYTE> captured;
        // At least a whole KSPROPERTY must be there, and an output length without a buffer is
        // refused, so handlers can write to Output within OutputLength.
        if (!input || inputLength < sizeof(KSPROPERTY) || inputLength > kMaxPropertyBytes ||
            (outputLength && !irp->UserBuffer)) {
            status = STATUS_INVALID_PARAMETER;
        } else {
            captured.assign(input, input + inputLength);
            Request request{onPin, pin.get(), capture.get(), topology, {}, captured.data(), inputLength,
                            static_cast<BYTE*>(irp->UserBuffer), outputLength, information, 0xFFFFFFFFu};
            std::memcpy(&request.Property, captured.data(), sizeof(KSPROPERTY));
            // The node id is read only when the flag says there is one and the input is long
            // enough. Otherwise it stays 0xFFFFFFFF, which fails the handlers' range checks.
            if (inputLength >= sizeof(KSP_NODE) && (request.Property.Flags & KSPROPERTY_TYPE_TOPOLOGY))
                std::memcpy(&request.NodeId, captured.data() + offsetof(KSP_NODE, NodeId), sizeof(ULONG));
            seen.Set = request.Property.Set;
            seen.Id = request.Property.Id;
            seen.Flags = request.Property.Flags;
            seen.NodeId = request.NodeId;
            status = OnProperty(request);
        }
    } else if (code == IOCTL_KS_WRITE_STREAM) {
        // Only render pins take writes, and only capture pins take reads.
        status = pin ? pin->Write(irp) : STATUS_INVALID_DEVICE_REQUEST;
    } else if (code == IOCTL_KS_READ_STREAM) {
        status = capture ? capture->Read(irp) : STATUS_INVALID_DEVICE_REQUEST;
    } else if (code == IOCTL_KS_RESET_STATE) {
        ULONG value = 0;
        if (!onPin)
            status = STATUS_INVALID_DEVICE_REQUEST;
        else if (!ReadValue(input, inputLength, &value))
            status = STATUS_INVALID_PARAMETER;
        else
            status = pin ? pin->Reset(value) : capture->Reset(value);
    } else if (code == IOCTL_KS_ENABLE_EVENT || code == IOCTL_KS_DISABLE_EVENT || code == IOCTL_KS_METHOD) {
        status = STATUS_NOT_FOUND;  // the card has no events or methods
    } else {
        status = STATUS_INVALID_DEVICE_REQUEST;
    }
    seen.Status = status;
    if (code != IOCTL_KS_WRITE_STREAM && code != IOCTL_KS_READ_STREAM) record_->AddRequest(seen);
    return status;
}

// The order of the tests matters: set support concerns the set itself and not an id, and the
// topology flag turns a request into a node's whatever its set. What remains is sorted by handle,
// first pins, then filters.
NTSTATUS CSimCard::OnProperty(Request& request)
{
    const ULONG flags = request.Property.Flags;
    if (flags & KSPROPERTY_TYPE_SETSUPPORT) return SetSupport(request);
    const bool capture = request.Topology->Filter() == CardFilter::Capture;
    if (flags & KSPROPERTY_TYPE_TOPOLOGY) return capture ? CaptureNodeProperty(request) : NodeProperty(request);
    const GUID& set = request.Property.Set;
    // Served on the render filter and on its pins alike, so it is tested before the two are told
    // apart.
    if (set == kSimCardControlSet && !capture) return ControlProperty(request);
    // OnPin is true for capture pins too, but their Pin is null, so they have to leave before the
    // render pin branch.
    if (request.CapturePin) return CapturePinProperty(request);
    if (request.OnPin) {
        if (set == KSPROPSETID_Connection) return ConnectionProperty(request);
        if (set == KSPROPSETID_Audio && request.Property.Id == KSPROPERTY_AUDIO_POSITION && (flags & KSPROPERTY_TYPE_GET))
            return AnswerValue(request.Pin->Position(), request.Output, request.OutputLength, request.Information);
        if (set == KSPROPSETID_DrmAudioStream && request.Property.Id == KSPROPERTY_DRMAUDIOSTREAM_CONTENTID &&
            (flags & KSPROPERTY_TYPE_SET)) {
            KSDRMAUDIOSTREAM_CONTENTID id;
            // The value of a set arrives in the output buffer, here and in the other handlers.
            if (!ReadValue(request.Output, request.OutputLength, &id)) return STATUS_BUFFER_TOO_SMALL;
            record_->AddDrmContentId(id);
            return STATUS_SUCCESS;
        }
        return STATUS_NOT_FOUND;
    }
    // From here on the handle is a filter's. The Pin and Topology handlers serve both filters by
    // reading request.Topology.
    if (set == KSPROPSETID_Pin) return PinSetProperty(request);
    if (set == KSPROPSETID_Topology) return TopologyProperty(request);
    if (set == KSPROPSETID_General && request.Property.Id == KSPROPERTY_GENERAL_COMPONENTID &&
        (flags & KSPROPERTY_TYPE_GET)) {
        const CardConfig& config = record_->Config();
        // A configured failure is returned before the buffer is looked at, so even a size query
        // gets it.
        if (!NT_SUCCESS(config.ComponentIdStatus)) return config.ComponentIdStatus;
        return AnswerValue(config.ComponentId, request.Output, request.OutputLength, request.Information);
    }
    return STATUS_NOT_FOUND;
}

// The lists below are written out separately from the dispatch in OnProperty, so a set added there
// has to be added here too.
NTSTATUS CSimCard::SetSupport(Request& request)
{
    std::vector<GUID> sets;
    if (request.Property.Flags & KSPROPERTY_TYPE_TOPOLOGY) {
        // A short input would leave NodeId at 0xFFFFFFFF; checking the length first reports it as
        // a bad parameter instead of an unknown node.
        if (request.InputLength < sizeof(KSP_NODE)) return STATUS_INVALID_PARAMETER;
        if (request.NodeId >= request.Topology->NodeTypes().size()) return STATUS_NOT_FOUND;
        sets = {KSPROPSETID_Audio};
    } else if (request.CapturePin) {
        sets = {KSPROPSETID_Connection, KSPROPSETID_Audio};
    } else if (request.Topology->Filter() == CardFilter::Capture) {
        sets = {KSPROPSETID_Pin, KSPROPSETID_Topology};
    } else if (request.OnPin) {
        sets = {KSPROPSETID_Connection, KSPROPSETID_Audio, KSPROPSETID_DrmAudioStream, kSimCardControlSet};
    } else {
        sets = {KSPROPSETID_Pin, KSPROPSETID_Topology, KSPROPSETID_General, kSimCardControlSet};
    }
    // A named set asks whether it is supported; GUID_NULL asks for the list.
    if (request.Property.Set != GUID_NULL) {
        *request.Information = 0;
        for (const GUID& set : sets)
            if (set == request.Property.Set) return STATUS_SUCCESS;
        return STATUS_NOT_FOUND;
    }
    // The sets go out as bare GUIDs without a KSMULTIPLE_ITEM header, so four sets take 64 bytes.
    return Answer(sets.data(), static_cast<ULONG>(sets.size() * sizeof(GUID)), request.Output, request.OutputLength,
                  request.Information);
}

// Serves the render filter's nodes: the volume per channel, the speaker properties of the DAC and
// the sampling rate. Other combinations of node and property are reported as not found.
NTSTATUS CSimCard::NodeProperty(Request& request)
{
    if (request.InputLength < sizeof(KSP_NODE)) return STATUS_INVALID_PARAMETER;
    const ULONG flags = request.Property.Flags;
    if (request.NodeId >= record_->Topology().NodeTypes().size()) return STATUS_NOT_FOUND;
    if (request.Property.Set != KSPROPSETID_Audio) return STATUS_NOT_FOUND;
    if (request.Property.Id == KSPROPERTY_AUDIO_VOLUMELEVEL && request.NodeId == kVolumeNode) {
        NodeChannelProperty property;
        if (!ReadValue(request.Input, request.InputLength, &property)) return STATUS_INVALID_PARAMETER;
        // The sign is tested before the cast; channel -1 is refused, so a client has to set the
        // channels one by one.
        if (property.Channel < 0 || static_cast<ULONG>(property.Channel) >= volume_.size()) return STATUS_INVALID_PARAMETER;
        std::lock_guard guard(lock_);
        // A reference, so the set below writes into volume_ itself while lock_ is held; a short
        // buffer leaves the old level in place.
        LONG& level = volume_[property.Channel];
        if (flags & KSPROPERTY_TYPE_GET) return AnswerValue(level, request.Output, request.OutputLength, request.Information);
        if (flags & KSPROPERTY_TYPE_SET) {
            if (!ReadValue(request.Output, request.OutputLength, &level)) return STATUS_BUFFER_TOO_SMALL;
            return STATUS_SUCCESS;
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    const bool speakerProperty = request.Property.Id == KSPROPERTY_AUDIO_CHANNEL_CONFIG ||
                                 request.Property.Id == KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY;
    // With SpeakerProperties off, the request falls through to not found, as on a card that lacks
    // these properties.
    if (speakerProperty && request.NodeId == kRenderDacNode && record_->Config().SpeakerProperties) {
        if (flags & KSPROPERTY_TYPE_BASICSUPPORT) {
            const ULONG access = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
            return AnswerValue(access, request.Output, request.OutputLength, request.Information);
        }
        if (flags & KSPROPERTY_TYPE_GET)
            return AnswerValue(record_->SpeakerValue(request.Property.Id), request.Output, request.OutputLength,
                               request.Information);
        if (flags & KSPROPERTY_TYPE_SET) {
            LONG value = 0;
            if (!ReadValue(request.Output, request.OutputLength, &value)) return STATUS_BUFFER_TOO_SMALL;
            record_->AddSpeakerSetting({request.Property.Id, value});
            return STATUS_SUCCESS;
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The S/PDIF DAC reports on its own pin, the other nodes on the render pin. LatestPin may give
    // a pin that has closed, in which case the preferred rate is answered.
    if (request.Property.Id == KSPROPERTY_AUDIO_SAMPLING_RATE && request.NodeId != kVolumeNode &&
        (flags & KSPROPERTY_TYPE_GET)) {
        const ULONG pinId = request.NodeId == kSpdifDacNode ? kSpdifPin : kRenderPin;
        std::shared_ptr<CCardPin> pin = record_->LatestPin(pinId);
        ULONG rate = pin && !pin->Closed() ? pin->Format().SampleRate : record_->Config().Preferred.SampleRate;
        return AnswerValue(rate, request.Output, request.OutputLength, request.Information);
    }
    return STATUS_NOT_FOUND;
}

NTSTATUS CSimCard::PinSetProperty(Request& request)
{
    if (!(request.Property.Flags & KSPROPERTY_TYPE_GET)) return STATUS_INVALID_DEVICE_REQUEST;
    const CCardTopology& topology = *request.Topology;
    // Each filter numbers its pins from 0, so the counts have to come from the same filter as the
    // topology.
    const std::vector<ULONG>& instances = topology.Filter() == CardFilter::Capture ? captureInstances_ : instances_;
    BYTE* out = request.Output;
    const ULONG outLength = request.OutputLength;
    ULONG_PTR* information = request.Information;
    // The pin count is asked with a bare KSPROPERTY, so it is answered before a KSP_PIN is
    // demanded of the input.
    if (request.Property.Id == KSPROPERTY_PIN_CTYPES) return AnswerValue(topology.PinCount(), out, outLength, information);
    KSP_PIN property;
    if (!ReadValue(request.Input, request.InputLength, &property)) return STATUS_INVALID_PARAMETER;
    if (property.PinId >= topology.PinCount()) return STATUS_INVALID_PARAMETER;
    const CardPinDescription& pin = topology.Pin(property.PinId);
    switch (request.Property.Id) {
    // Instances are counted per card, not per filter handle, so both properties give the same
    // numbers.
    case KSPROPERTY_PIN_CINSTANCES:
    case KSPROPERTY_PIN_GLOBALCINSTANCES: {
        std::lock_guard guard(lock_);
        KSPIN_CINSTANCES counts{pin.InstancesPossible, instances[property.PinId]};
        return AnswerValue(counts, out, outLength, information);
    }
    case KSPROPERTY_PIN_NECESSARYINSTANCES:
        // Zero: the filter works without a pin of this kind being open.
        return AnswerValue(ULONG{0}, out, outLength, information);
    case KSPROPERTY_PIN_DATAFLOW:
        return AnswerValue(pin.DataFlow, out, outLength, information);
    case KSPROPERTY_PIN_COMMUNICATION:
        return AnswerValue(pin.Communication, out, outLength, information);
    case KSPROPERTY_PIN_CATEGORY:
        return AnswerValue(pin.Category, out, outLength, information);
    case KSPROPERTY_PIN_NAME:
        if (record_->Config().FailPinNames) return STATUS_NOT_FOUND;
        return AnswerString(pin.Name, out, outLength, information);
    case KSPROPERTY_PIN_PHYSICALCONNECTION:
        return STATUS_NOT_FOUND;  // one filter: no pin connects to another filter
    case KSPROPERTY_PIN_INTERFACES: {
        KSIDENTIFIER item{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
        return AnswerList(&item, sizeof(item), 1, out, outLength, information);
    }
    case KSPROPERTY_PIN_MEDIUMS: {
        KSIDENTIFIER item{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
        return AnswerList(&item, sizeof(item), 1, out, outLength, information);
    }
    case KSPROPERTY_PIN_DATARANGES: {
        // Sent as it is, unlike the lists above, so DataRangeList has to supply the
        // KSMULTIPLE_ITEM header itself.
        std::vector<BYTE> list = topology.DataRangeList(property.PinId);
        return Answer(list.data(), static_cast<ULONG>(list.size()), out, outLength, information);
    }
    case KSPROPERTY_PIN_DATAINTERSECTION: {
        KSMULTIPLE_ITEM header;
        // The input holds a KSP_PIN, a KSMULTIPLE_ITEM and then the ranges. The KSP_PIN was read
        // above, so this subtraction cannot wrap.
        if (!ReadValue(request.Input + sizeof(KSP_PIN), request.InputLength - sizeof(KSP_PIN), &header))
            return STATUS_INVALID_PARAMETER;
        // The list's own size bounds the walk as much as the property's length does.
        ULONG available = request.InputLength - sizeof(KSP_PIN) - sizeof(KSMULTIPLE_ITEM);
        // A Size smaller than its own header would wrap in the next subtraction. For an input of
        // 200 bytes, 160 are left after the 32 of KSP_PIN and the 8 of the header; a Size of 72
        // lowers that to 64.
        if (header.Size < sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
        if (header.Size - sizeof(KSMULTIPLE_ITEM) < available) available = header.Size - sizeof(KSMULTIPLE_ITEM);
        CardFormat chosen;
        NTSTATUS status = topology.Intersect(property.PinId, request.Input + sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM),
                                             header.Count, available, &chosen);
        if (!NT_SUCCESS(status)) return status;
        // Large enough for the longest form, a KSDATAFORMAT followed by a WAVEFORMATEXTENSIBLE;
        // size says how much of it the chosen format uses.
        BYTE format[sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)];
        ULONG size = BuildWaveDataFormat(chosen, format, sizeof(format));
        return Answer(format, size, out, outLength, information);
    }
    default:
        return STATUS_NOT_FOUND;
    }
}

NTSTATUS CSimCard::TopologyProperty(Request& request)
{
    if (!(request.Property.Flags & KSPROPERTY_TYPE_GET)) return STATUS_INVALID_DEVICE_REQUEST;
    const CCardTopology& topology = *request.Topology;
    switch (request.Property.Id) {
    case KSPROPERTY_TOPOLOGY_CATEGORIES:
        return AnswerList(topology.Categories().data(), sizeof(GUID), static_cast<ULONG>(topology.Categories().size()),
                          request.Output, request.OutputLength, request.Information);
    case KSPROPERTY_TOPOLOGY_NODES:
        return AnswerList(topology.NodeTypes().data(), sizeof(GUID), static_cast<ULONG>(topology.NodeTypes().size()),
                          request.Output, request.OutputLength, request.Information);
    case KSPROPERTY_TOPOLOGY_CONNECTIONS:
        return AnswerList(topology.Connections().data(), sizeof(KSTOPOLOGY_CONNECTION),
                          static_cast<ULONG>(topology.Connections().size()), request.Output, request.OutputLength,
                          request.Information);
    case KSPROPERTY_TOPOLOGY_NAME: {
        // The node is read from the input here because request.NodeId is filled only with the
        // topology flag, and OnProperty sends such requests to the node handlers.
        KSP_NODE property;
        if (!ReadValue(request.Input, request.InputLength, &property)) return STATUS_INVALID_PARAMETER;
        if (property.NodeId >= topology.NodeNames().size()) return STATUS_INVALID_PARAMETER;
        return AnswerString(topology.NodeNames()[property.NodeId], request.Output, request.OutputLength,
                            request.Information);
    }
    default:
        return STATUS_NOT_FOUND;
    }
}

// Reached for render pins only, so pin is not null; OnProperty sends capture pins to
// CapturePinProperty.
NTSTATUS CSimCard::ConnectionProperty(Request& request)
{
    const ULONG flags = request.Property.Flags;
    CCardPin* pin = request.Pin;
    switch (request.Property.Id) {
    case KSPROPERTY_CONNECTION_STATE:
        if (flags & KSPROPERTY_TYPE_GET) return AnswerValue(pin->State(), request.Output, request.OutputLength, request.Information);
        if (flags & KSPROPERTY_TYPE_SET) {
            ULONG state;
            if (!ReadValue(request.Output, request.OutputLength, &state)) return STATUS_BUFFER_TOO_SMALL;
            return pin->SetState(static_cast<KSSTATE>(state));
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    case KSPROPERTY_CONNECTION_DATAFORMAT:
        if (flags & KSPROPERTY_TYPE_GET) {
            BYTE format[sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)];
            ULONG size = BuildWaveDataFormat(pin->Format(), format, sizeof(format));
            return Answer(format, size, request.Output, request.OutputLength, request.Information);
        }
        if (flags & KSPROPERTY_TYPE_SET) {
            // SetFormat is handed a KSDATAFORMAT pointer, so at least that much has to be there.
            if (!request.Output || request.OutputLength < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
            // Copied first, so that the client cannot change the format while SetFormat examines
            // it.
            std::vector<BYTE> captured(request.Output, request.Output + request.OutputLength);
            return pin->SetFormat(reinterpret_cast<const KSDATAFORMAT*>(captured.data()), request.OutputLength);
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    default:
        return STATUS_NOT_FOUND;
    }
}

// The set has one property, id 0, whose value lives in the record and is therefore shared by all
// handles of the card.
NTSTATUS CSimCard::ControlProperty(Request& request)
{
    if (request.Property.Id != 0) return STATUS_NOT_FOUND;
    if (request.Property.Flags & KSPROPERTY_TYPE_GET)
        return AnswerValue(record_->ControlValue(), request.Output, request.OutputLength, request.Information);
    if (request.Property.Flags & KSPROPERTY_TYPE_SET) {
        ULONG value;
        if (!ReadValue(request.Output, request.OutputLength, &value)) return STATUS_BUFFER_TOO_SMALL;
        record_->SetControlValue(value);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS CSimCard::CaptureNodeProperty(Request& request)
{
    if (request.InputLength < sizeof(KSP_NODE)) return STATUS_INVALID_PARAMETER;
    const ULONG flags = request.Property.Flags;
    const ULONG node = request.NodeId;
    if (node >= kCaptureNodeCount || request.Property.Set != KSPROPSETID_Audio) return STATUS_NOT_FOUND;
    CCaptureMixer& mixer = record_->Mixer();
    // Volume and mute nodes come in pairs, one pair per input: nodes 4 and 5 both give input 2.
    // The comparisons below then tell which of the pair is meant.
    const ULONG input = node / 2;
    const bool get = flags & KSPROPERTY_TYPE_GET;
    // One of the two directions is required; when both flags are set, the get is served.
    if (!get && !(flags & KSPROPERTY_TYPE_SET)) return STATUS_INVALID_DEVICE_REQUEST;
    if (node == kCaptureSelectorNode && request.Property.Id == KSPROPERTY_AUDIO_MUX_SOURCE) {
        if (get) return AnswerValue(mixer.Selection(), request.Output, request.OutputLength, request.Information);
        ULONG selection;
        if (!ReadValue(request.Output, request.OutputLength, &selection)) return STATUS_BUFFER_TOO_SMALL;
        return mixer.Select(selection) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    }
    if (node == CaptureVolumeNode(input) && request.Property.Id == KSPROPERTY_AUDIO_VOLUMELEVEL) {
        NodeChannelProperty property;
        if (!ReadValue(request.Input, request.InputLength, &property)) return STATUS_INVALID_PARAMETER;
        LONG level = 0;
        // Reading the level first checks the channel for both directions; a set then overwrites
        // the value just read.
        if (property.Channel < 0 || !mixer.Level(input, static_cast<ULONG>(property.Channel), &level))
            return STATUS_INVALID_PARAMETER;
        if (get) return AnswerValue(level, request.Output, request.OutputLength, request.Information);
        if (!ReadValue(request.Output, request.OutputLength, &level)) return STATUS_BUFFER_TOO_SMALL;
        return mixer.SetLevel(input, static_cast<ULONG>(property.Channel), level) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    }
    if (node == CaptureMuteNode(input) && request.Property.Id == KSPROPERTY_AUDIO_MUTE) {
        if (get) {
            // The answer's size follows from its type, so the flag is widened to a BOOL first.
            const BOOL muted = mixer.Muted(input) ? TRUE : FALSE;
            return AnswerValue(muted, request.Output, request.OutputLength, request.Information);
        }
        BOOL muted;
        if (!ReadValue(request.Output, request.OutputLength, &muted)) return STATUS_BUFFER_TOO_SMALL;
        mixer.SetMuted(input, muted != FALSE);
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

// The capture pin's counterpart of ConnectionProperty, with the position included. Sets other than
// Connection are not found, even those SetSupport lists for other handles.
NTSTATUS CSimCard::CapturePinProperty(Request& request)
{
    const ULONG flags = request.Property.Flags;
    CCapturePin* pin = request.CapturePin;
    if (request.Property.Set == KSPROPSETID_Audio && request.Property.Id == KSPROPERTY_AUDIO_POSITION &&
        (flags & KSPROPERTY_TYPE_GET))
        return AnswerValue(pin->Position(), request.Output, request.OutputLength, request.Information);
    if (request.Property.Set != KSPROPSETID_Connection) return STATUS_NOT_FOUND;
    switch (request.Property.Id) {
    case KSPROPERTY_CONNECTION_STATE:
        if (flags & KSPROPERTY_TYPE_GET) return AnswerValue(pin->State(), request.Output, request.OutputLength, request.Information);
        if (flags & KSPROPERTY_TYPE_SET) {
            ULONG state;
            if (!ReadValue(request.Output, request.OutputLength, &state)) return STATUS_BUFFER_TOO_SMALL;
            return pin->SetState(static_cast<KSSTATE>(state));
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    case KSPROPERTY_CONNECTION_DATAFORMAT:
        if (flags & KSPROPERTY_TYPE_GET) {
            BYTE format[sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)];
            ULONG size = BuildWaveDataFormat(pin->Format(), format, sizeof(format));
            return Answer(format, size, request.Output, request.OutputLength, request.Information);
        }
        if (flags & KSPROPERTY_TYPE_SET) {
            if (!request.Output || request.OutputLength < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
            // Copied for the same reason as on the render side: the buffer remains the client's
            // while SetFormat reads the format.
            std::vector<BYTE> captured(request.Output, request.Output + request.OutputLength);
            return pin->SetFormat(reinterpret_cast<const KSDATAFORMAT*>(captured.data()), request.OutputLength);
        }
        return STATUS_INVALID_DEVICE_REQUEST;
    default:
        return STATUS_NOT_FOUND;
    }
}

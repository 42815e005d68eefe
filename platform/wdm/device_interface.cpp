/*
 * Keeps one process-wide table of device interfaces, each tying a class GUID and a physical device
 * to a symbolic link. Registration adds a disabled entry, IoSetDeviceInterfaceState switches it on
 * or off, and listing or path lookup then finds it until RemoveDeviceInterfaces drops the device's
 * entries. One mutex guards the table, and the helpers that return pointers into it need that lock
 * held by their caller. Strings handed to callers are copies, so they outlive the entries.
 */
#include "platform/wdm/device_interface.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/wdm/pnp_manager.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG kInterfaceTag = kernel_host::PoolTag("DevI");

// The device pointer is only borrowed: the entries must be removed before the device object is
// freed.
struct Interface {
    GUID ClassGuid;
    PDEVICE_OBJECT Pdo;
    std::u16string Base;      // "\??\<instance>#{class}"
    std::u16string Reference; // without the leading backslash
    bool Enabled;
    std::u16string Link() const { return Reference.empty() ? Base : Base + u"\\" + Reference; }
};

struct InterfaceTable {
    std::mutex Lock;
    std::vector<Interface> Entries;
};

InterfaceTable& Table()
{
    // Created on first use and never deleted, so the table stays usable while other static objects
    // are destroyed.
    static auto* table = new InterfaceTable;
    return *table;
}

std::u16string_view View(PCUNICODE_STRING text)
{
    if (!text || !text->Buffer) return {};
    // Length counts bytes and the text need not end in a terminator, so the view is built from the
    // length alone.
    return {text->Buffer, static_cast<size_t>(text->Length / sizeof(WCHAR))};
}

NTSTATUS CopyToUnicodeString(const std::u16string& text, PUNICODE_STRING out)
{
    SIZE_T bytes = text.size() * sizeof(WCHAR);
    // Both lengths are 16-bit byte counts and the maximum includes the terminator. 32766
    // characters need 65534 bytes and fit; 32767 need 65536 and are refused.
    if (bytes + sizeof(WCHAR) > 0xFFFF) return STATUS_INVALID_PARAMETER;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), kInterfaceTag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, text.data(), bytes);
    buffer[text.size()] = 0;
    *out = {static_cast<USHORT>(bytes), static_cast<USHORT>(bytes + sizeof(WCHAR)), buffer};
    return STATUS_SUCCESS;
}

std::u16string LowerGuid(const GUID& guid) { return WideLowerAscii(GuidToWideString(guid)); }

} // namespace

// Registering the same device, class and reference again, ignoring case, returns the existing link
// and leaves its enabled state alone. On success the caller owns the returned string.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject, const GUID* interfaceClassGuid,
                                   PUNICODE_STRING referenceString, PUNICODE_STRING symbolicLinkName)
{
    kernel_host::DeviceNode* node = physicalDeviceObject ? physicalDeviceObject->DeviceObjectExtension->Node : nullptr;
    if (!node || !interfaceClassGuid || !symbolicLinkName) return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string_view reference = View(referenceString);
    // A reference string is one path element.
    if (reference.find(u'\\') != std::u16string_view::npos || reference.find(u'/') != std::u16string_view::npos)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string instance = node->Properties.InstancePath;
    // Turns the instance path into a single path element: "A\B\1" becomes "A#B#1". FindInterface
    // depends on this, as it takes the first backslash after the base as the start of the
    // reference string.
    for (auto& c : instance)
        if (c == u'\\') c = u'#';
    Interface entry{*interfaceClassGuid, physicalDeviceObject, u"\\??\\" + instance + u"#" + LowerGuid(*interfaceClassGuid),
                    std::u16string(reference), false};
    InterfaceTable& table = Table();
    std::lock_guard lock(table.Lock);
    for (const Interface& existing : table.Entries)
        if (existing.Pdo == physicalDeviceObject && existing.ClassGuid == *interfaceClassGuid &&
            WideEqualNoCase(existing.Reference, entry.Reference))
            return CopyToUnicodeString(existing.Link(), symbolicLinkName);
    // The link is copied out before the entry is stored, so a failed allocation leaves no entry
    // the caller has no name for.
    NTSTATUS status = CopyToUnicodeString(entry.Link(), symbolicLinkName);
    if (NT_SUCCESS(status)) table.Entries.push_back(std::move(entry));
    return status;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable)
{
    std::u16string_view link = View(symbolicLinkName);
    InterfaceTable& table = Table();
    std::lock_guard lock(table.Lock);
    for (Interface& entry : table.Entries) {
        if (!WideEqualNoCase(entry.Link(), link)) continue;
        entry.Enabled = enable != FALSE;
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

// A null device matches the interfaces of any device. Disabled entries are skipped unless the
// flags ask for them.
NTSTATUS IoGetDeviceInterfaces(const GUID* interfaceClassGuid, PDEVICE_OBJECT physicalDeviceObject, ULONG flags,
                               PWSTR* symbolicLinkList)
{
    *symbolicLinkList = nullptr;
    std::u16string list;
    {
        // The lock covers only the gathering of links and is released before the pool allocation.
        InterfaceTable& table = Table();
        std::lock_guard lock(table.Lock);
        for (const Interface& entry : table.Entries) {
            if (!(entry.ClassGuid == *interfaceClassGuid)) continue;
            if (physicalDeviceObject && entry.Pdo != physicalDeviceObject) continue;
            if (!entry.Enabled && !(flags & DEVICE_INTERFACE_INCLUDE_NONACTIVE)) continue;
            list += entry.Link();
            list += u'\0';
        }
    }
    // Each link already ends in a terminator, and this one closes the list: links A and B give A,
    // 0, B, 0, 0.
    list += u'\0';
    if (list.size() == 1) list += u'\0'; // an empty MULTI_SZ is two terminators
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, list.size() * sizeof(WCHAR), kInterfaceTag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
    *symbolicLinkList = buffer;
    return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(PUNICODE_STRING unicodeString)
{
    // Buffer must come from the pool. Clearing the string afterwards makes a second call on it do
    // nothing.
    if (unicodeString->Buffer) ExFreePool(unicodeString->Buffer);
    *unicodeString = {0, 0, nullptr};
}

namespace {

// What follows "\\?\" or "\??\"; none for any other form.
std::optional<std::u16string_view> LinkBody(std::u16string_view path)
{
    // Both prefixes are four characters long, so one cut serves either. The result points into the
    // caller's path and lives no longer than that.
    if (WideStartsWithNoCase(path, u"\\\\?\\") || WideStartsWithNoCase(path, u"\\??\\")) return path.substr(4);
    return std::nullopt;
}

// The interface whose link the body begins with (the table locked), by its reference string too when
// asked; the tail is what follows the link's base.
const Interface* FindInterface(std::u16string_view body, bool byReference, std::u16string_view* tail)
{
    for (const Interface& entry : Table().Entries) {
        const std::u16string_view base = std::u16string_view(entry.Base).substr(4);
        if (!WideStartsWithNoCase(body, base)) continue;
        const std::u16string_view after = body.substr(base.size());
        // The base must end at the end of the body or at a backslash; otherwise a longer name that
        // merely starts the same would match.
        if (!after.empty() && after.front() != u'\\') continue;
        if (byReference) {
            // The reference string picks the interface; what follows it stays in the name.
            const std::u16string_view reference = after.empty() ? after : after.substr(1);
            // Only the first element after the base is compared. For a tail of "\wave\pin" that is
            // "wave"; with no tail it is empty and matches just an entry registered without a
            // reference string.
            if (!WideEqualNoCase(reference.substr(0, reference.find(u'\\')), entry.Reference)) continue;
        }
        *tail = after;
        // The pointer leads into the vector, so it holds only while the caller keeps the lock.
        return &entry;
    }
    return nullptr;
}

// Calls read with the physical device behind an interface link (enabled or not), under the table's lock: a
// device's interfaces go before the device does.
template <class Read>
NTSTATUS WithInterfaceDevice(std::u16string_view path, Read&& read)
{
    const std::optional<std::u16string_view> body = LinkBody(path);
    if (!body) return STATUS_OBJECT_PATH_NOT_FOUND;
    std::lock_guard lock(Table().Lock);
    std::u16string_view tail;
    // The reference string is ignored here: entries that share a base come from the same instance
    // path and class.
    const Interface* entry = FindInterface(*body, false, &tail);
    if (!entry) return STATUS_OBJECT_NAME_NOT_FOUND;
    return read(entry->Pdo);
}

} // namespace

namespace kernel_host {

NTSTATUS ResolveDeviceInterfacePath(std::u16string_view path, PDEVICE_OBJECT* physicalDevice, std::u16string* remainder)
{
    *physicalDevice = nullptr;
    remainder->clear();
    const std::optional<std::u16string_view> body = LinkBody(path);
    if (!body) return STATUS_OBJECT_PATH_NOT_FOUND;
    std::lock_guard lock(Table().Lock);
    std::u16string_view tail;
    const Interface* entry = FindInterface(*body, true, &tail);
    // A disabled interface gives the same status as an unknown one, so callers cannot tell them
    // apart.
    if (!entry || !entry->Enabled) return STATUS_OBJECT_NAME_NOT_FOUND;
    *physicalDevice = entry->Pdo;
    *remainder = std::u16string(tail);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceInterfaceInstance(std::u16string_view path, std::u16string* instance)
{
    instance->clear();
    return WithInterfaceDevice(path, [&](PDEVICE_OBJECT pdo) {
        *instance = pdo->DeviceObjectExtension->Node->Properties.InstancePath;
        return STATUS_SUCCESS;
    });
}

// Asks twice: first with no buffer to learn the size, then with a buffer of that size. A property
// that succeeds at once with no data leaves the vector empty.
NTSTATUS DeviceInterfaceProperty(std::u16string_view path, ULONG property, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    return WithInterfaceDevice(path, [&](PDEVICE_OBJECT pdo) {
        const auto which = static_cast<DEVICE_REGISTRY_PROPERTY>(property);
        ULONG needed = 0;
        NTSTATUS status = IoGetDeviceProperty(pdo, which, 0, nullptr, &needed);
        if (status == STATUS_BUFFER_TOO_SMALL) {
            bytes->resize(needed);
            status = IoGetDeviceProperty(pdo, which, needed, bytes->data(), &needed);
        }
        // STATUS_OBJECT_NAME_NOT_FOUND is kept for a missing interface, so a missing property of
        // an existing device is given a status of its own.
        if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_INVALID_PARAMETER_2) status = STATUS_NOT_FOUND;
        // The vector may already have been resized for the second call, so a failure empties it
        // again.
        if (!NT_SUCCESS(status)) bytes->clear();
        return status;
    });
}

// Waits for the lock, so a property or instance query in progress finishes with the device before
// its entries go. A device with no entries is no error.
void RemoveDeviceInterfaces(PDEVICE_OBJECT physicalDeviceObject)
{
    InterfaceTable& table = Table();
    std::lock_guard lock(table.Lock);
    std::erase_if(table.Entries, [&](const Interface& entry) { return entry.Pdo == physicalDeviceObject; });
}

} // namespace kernel_host

/*
 * Opens a pin by packing its connect record and data format into a file name, and takes such a
 * name apart again. KsCreatePin checks the caller's record, has KsPinCreateName build the name and
 * creates a file object relative to the filter's. KsParsePinCreateName reads the same layout on
 * the receiving side, so writer and reader must change together.
 */
#include "platform/ks/ks_create_pin.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/wdm/file_object.h"

std::u16string KsPinCreateName(const KSPIN_CONNECT& connect, const KSDATAFORMAT& format)
{
    const size_t prefix = sizeof(KSSTRING_Pin) - sizeof(char16_t); // 76 bytes, no terminator
    // The total is 150 bytes plus FormatSize, so the caller must have that many format bytes
    // readable behind the reference.
    std::vector<BYTE> bytes(prefix + sizeof(char16_t) + sizeof(KSPIN_CONNECT) + format.FormatSize);
    std::memcpy(bytes.data(), KSSTRING_Pin, prefix);
    const char16_t separator = u'\\';
    std::memcpy(bytes.data() + prefix, &separator, sizeof(separator));
    std::memcpy(bytes.data() + prefix + sizeof(separator), &connect, sizeof(connect));
    std::memcpy(bytes.data() + prefix + sizeof(separator) + sizeof(connect), &format, format.FormatSize);
    // An odd FormatSize needs one pad byte: 65 gives 215 bytes, rounded to 216, or 108 characters.
    if (bytes.size() % 2) bytes.push_back(0);
    std::u16string name(bytes.size() / 2, u'\0');
    std::memcpy(name.data(), bytes.data(), bytes.size());
    return name;
}

NTSTATUS KsParsePinCreateName(const BYTE* name, ULONG length, KsPinCreateRequest* request)
{
    const std::u16string_view prefix(KSSTRING_Pin);
    if (!name || length < prefix.size() * sizeof(char16_t)) return STATUS_OBJECT_NAME_NOT_FOUND;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c;
        std::memcpy(&c, name + i * sizeof(char16_t), sizeof(c));
        // Only the incoming character is folded, so KSSTRING_Pin itself must hold no lower-case
        // letters.
        if (WideToUpperAscii(c) != prefix[i]) return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // A pin's name from here on: what is missing or malformed is a bad request.
    if (length < kKsPinNameFormatOffset + sizeof(KSDATAFORMAT)) return STATUS_INVALID_PARAMETER;
    char16_t separator;
    std::memcpy(&separator, name + prefix.size() * sizeof(char16_t), sizeof(separator));
    if (separator != u'\\') return STATUS_OBJECT_NAME_NOT_FOUND;
    // Copied because offset 78 is not aligned for the record's 8-byte handle.
    std::memcpy(&request->Connect, name + kKsPinNameConnectOffset, sizeof(KSPIN_CONNECT));
    request->Format = name + kKsPinNameFormatOffset;
    // Counts to the end of the name, pad byte included, so it can be one more than FormatSize.
    request->FormatLength = length - kKsPinNameFormatOffset;
    return STATUS_SUCCESS;
}

NTSTATUS KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess,
                     PHANDLE connectionHandle)
{
    if (!connect || !connectionHandle) return STATUS_INVALID_PARAMETER;
    *connectionHandle = nullptr;
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    if (format->FormatSize < sizeof(KSDATAFORMAT)) return STATUS_INVALID_PARAMETER;

    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(filterHandle, 0, *IoFileObjectType, KernelMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    auto* filter = static_cast<PFILE_OBJECT>(object);
    PFILE_OBJECT pin = nullptr;
    status = kernel_host::CreateFileObject(filter->DeviceObject, filter, KsPinCreateName(*connect, *format),
                                           desiredAccess, 0, KernelMode, &pin);
    // The reference was needed only while the create used the filter, and is dropped whether or
    // not that succeeded.
    ObDereferenceObject(filter);
    if (!NT_SUCCESS(status)) return status;
    status = kernel_host::CreateHandle(pin, desiredAccess, KernelMode, connectionHandle);
    ObDereferenceObject(pin); // the handle holds the pin now, or its close goes out
    return status;
}

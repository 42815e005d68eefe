#include "outside/card/testing/card_client.h"

#include <algorithm>
#include <cstring>

#include "platform/wdm/file_object.h"

namespace card_test {

Reply Ioctl(HANDLE handle, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength)
{
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(handle, code, const_cast<void*>(in), inLength, out, outLength, &bytes, nullptr);
    return {ok, ok ? 0 : GetLastError(), bytes};
}

Reply Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* out, ULONG outLength)
{
    KSPROPERTY property{set, id, flags};
    return Ioctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), out, outLength);
}

Reply PinProperty(HANDLE handle, ULONG pinId, ULONG id, void* out, ULONG outLength)
{
    KSP_PIN property{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0};
    return Ioctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), out, outLength);
}

std::vector<BYTE> Fetch(HANDLE handle, const void* property, ULONG length)
{
    Reply probe = Ioctl(handle, IOCTL_KS_PROPERTY, property, length, nullptr, 0);
    if (probe.Ok || probe.Error != ERROR_MORE_DATA) return {};
    std::vector<BYTE> reply(probe.Bytes);
    Reply fetched = Ioctl(handle, IOCTL_KS_PROPERTY, property, length, reply.data(), probe.Bytes);
    if (!fetched.Ok) return {};
    reply.resize(fetched.Bytes);
    return reply;
}

KSDATAFORMAT_WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    KSDATAFORMAT_WAVEFORMATEX format{};
    const WORD block = static_cast<WORD>(channels * bits / 8);
    format.DataFormat = {
        KSDATAFORMAT_WAVEFORMATEX_SIZE,     0, block, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
        KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    format.WaveFormatEx = {WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
    return format;
}

HANDLE CreatePin(HANDLE filter, ULONG pinId, const void* format, ULONG formatSize, DWORD* error)
{
    // Room for the size the format declares, though only formatSize bytes of it are passed.
    KSDATAFORMAT declared{};
    std::memcpy(&declared, format, formatSize < sizeof(declared) ? formatSize : sizeof(declared));
    std::vector<BYTE> request(sizeof(KSPIN_CONNECT) + std::max<ULONG>(formatSize, declared.FormatSize), 0);
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(request.data(), &connect, sizeof(connect));
    std::memcpy(request.data() + sizeof(connect), format, formatSize);
    const auto* dataFormat = reinterpret_cast<const KSDATAFORMAT*>(request.data() + sizeof(connect));
    std::u16string name = KsPinCreateName(connect, *dataFormat);
    // The name carries the size the format declares; a test may declare less than it passes.
    name.resize((150 + formatSize + 1) / 2, u'\0');
    PVOID object = nullptr;
    *error = ERROR_INVALID_HANDLE;
    if (!NT_SUCCESS(ObReferenceObjectByHandle(filter, 0, *IoFileObjectType, UserMode, &object, nullptr)))
        return nullptr;
    PFILE_OBJECT pin = nullptr;
    NTSTATUS status = kernel_host::CreateFileObject(nullptr, static_cast<PFILE_OBJECT>(object), name,
                                                    GENERIC_WRITE | GENERIC_READ, 0, UserMode, &pin);
    ObDereferenceObject(object);
    *error = RtlNtStatusToDosError(status);
    if (!NT_SUCCESS(status)) return nullptr;
    HANDLE handle = nullptr;
    status = kernel_host::CreateHandle(pin, GENERIC_WRITE | GENERIC_READ | SYNCHRONIZE, UserMode, &handle);
    ObDereferenceObject(pin);
    *error = RtlNtStatusToDosError(status);
    return NT_SUCCESS(status) ? handle : nullptr;
}

Reply SetState(HANDLE pin, KSSTATE state)
{
    ULONG value = state;
    return Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &value,
                    sizeof(value));
}

std::vector<BYTE> Ramp16(ULONG frames, ULONG channels, int16_t base)
{
    std::vector<BYTE> data(frames * channels * 2);
    for (ULONG i = 0; i < frames * channels; ++i) {
        int16_t value = static_cast<int16_t>(base + static_cast<int16_t>(i));
        std::memcpy(data.data() + i * 2, &value, 2);
    }
    return data;
}

} // namespace card_test

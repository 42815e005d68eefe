#pragma once
// A user-mode KS client of the simulated card: opens the render filter by its interface path, asks
// properties, creates pins and streams with DeviceIoControl, as an application does.
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "outside/card/card_rig.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_ids.h"
#include "platform/wdm/file_object.h"
#include "platform/win32/device_io.h"

namespace card_test {

struct Reply {
    BOOL Ok;
    DWORD Error;
    DWORD Bytes;
};

inline Reply Ioctl(HANDLE handle, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength)
{
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(handle, code, const_cast<void*>(in), inLength, out, outLength, &bytes, nullptr);
    return {ok, ok ? 0 : GetLastError(), bytes};
}

inline Reply Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* out, ULONG outLength)
{
    KSPROPERTY property{set, id, flags};
    return Ioctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), out, outLength);
}

inline Reply PinProperty(HANDLE handle, ULONG pinId, ULONG id, void* out, ULONG outLength)
{
    KSP_PIN property{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0};
    return Ioctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), out, outLength);
}

// A reply of unknown size: probe with no buffer, then fetch.
inline std::vector<BYTE> Fetch(HANDLE handle, const void* property, ULONG length)
{
    Reply probe = Ioctl(handle, IOCTL_KS_PROPERTY, property, length, nullptr, 0);
    if (probe.Ok || probe.Error != ERROR_MORE_DATA) return {};
    std::vector<BYTE> reply(probe.Bytes);
    Reply fetched = Ioctl(handle, IOCTL_KS_PROPERTY, property, length, reply.data(), probe.Bytes);
    if (!fetched.Ok) return {};
    reply.resize(fetched.Bytes);
    return reply;
}

inline KSDATAFORMAT_WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    KSDATAFORMAT_WAVEFORMATEX format{};
    const WORD block = static_cast<WORD>(channels * bits / 8);
    format.DataFormat = {KSDATAFORMAT_WAVEFORMATEX_SIZE, 0, block, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                         KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    format.WaveFormatEx = {WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
    return format;
}

// The pin-create request a user-mode client makes on its filter handle: a user-mode handle back.
inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const void* format, ULONG formatSize, DWORD* error)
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
    if (!NT_SUCCESS(ObReferenceObjectByHandle(filter, 0, *IoFileObjectType, UserMode, &object, nullptr))) return nullptr;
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

inline Reply SetState(HANDLE pin, KSSTATE state)
{
    ULONG value = state;
    return Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &value, sizeof(value));
}

// One write-stream request on its own thread (DeviceIoControl waits for the card to complete it).
class Writer {
public:
    Writer(HANDLE pin, std::vector<BYTE> data) : data_(std::move(data))
    {
        header_.Size = sizeof(header_);
        header_.FrameExtent = static_cast<ULONG>(data_.size());
        header_.DataUsed = static_cast<ULONG>(data_.size());
        header_.Data = data_.data();
        thread_ = std::thread([this, pin] { reply_ = Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_, sizeof(header_)); });
    }
    ~Writer() { Join(); }
    Reply Join()
    {
        if (thread_.joinable()) thread_.join();
        return reply_;
    }

private:
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_{};
    Reply reply_{};
    std::thread thread_;
};

// Interleaved 16-bit frames whose sample (frame f, channel c) is base + f * channels + c.
inline std::vector<BYTE> Ramp16(ULONG frames, ULONG channels, int16_t base)
{
    std::vector<BYTE> data(frames * channels * 2);
    for (ULONG i = 0; i < frames * channels; ++i) {
        int16_t value = static_cast<int16_t>(base + static_cast<int16_t>(i));
        std::memcpy(data.data() + i * 2, &value, 2);
    }
    return data;
}

} // namespace card_test

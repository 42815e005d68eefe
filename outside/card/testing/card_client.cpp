/*
 * Sends kernel-streaming requests to the card's handles and builds the formats and sample data
 * that tests feed it. Property gets and state changes all end in Ioctl, which returns the outcome
 * as a Reply instead of asserting, so a test can check a refusal as easily as a success. Pins are
 * created apart from that, through KsCreatePin, and then take the same requests on their own
 * handle.
 */
#include "outside/card/testing/card_client.h"

#include <algorithm>
#include <cstring>

#include "platform/ks/user/ks_user.h"

namespace card_test {

Reply Ioctl(HANDLE handle, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength)
{
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(handle, code, const_cast<void*>(in), inLength, out, outLength, &bytes, nullptr);
    // Bytes is passed on even when the call fails, because Fetch reads the needed size from a
    // failed probe.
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
    // Only ERROR_MORE_DATA carries a size worth allocating; another error, or a success with no
    // buffer, has already given an empty vector.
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
    // For 2 channels of 16 bits the block is 4 bytes, so 48000 Hz gives 192000 bytes a second.
    format.WaveFormatEx = {WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
    return format;
}

HANDLE CreatePin(HANDLE filter, ULONG pinId, const void* format, ULONG formatSize, DWORD* error)
{
    // The create carries the bytes passed: a test that passes less than the format holds declares less.
    std::vector<BYTE> request = KsStreamingConnect(pinId, format, formatSize);
    HANDLE pin = nullptr;
    *error = KsCreatePin(filter, reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_WRITE | GENERIC_READ, &pin);
    return *error == ERROR_SUCCESS ? pin : nullptr;
}

Reply SetState(HANDLE pin, KSSTATE state)
{
    // A KS property set carries its value in the output buffer, so the state goes where a get
    // would receive one.
    ULONG value = state;
    return Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &value,
                    sizeof(value));
}

std::vector<BYTE> Ramp16(ULONG frames, ULONG channels, int16_t base)
{
    std::vector<BYTE> data(frames * channels * 2);
    for (ULONG i = 0; i < frames * channels; ++i) {
        // The index is cut to 16 bits, so a long ramp wraps round instead of stopping at full
        // scale.
        int16_t value = static_cast<int16_t>(base + static_cast<int16_t>(i));
        std::memcpy(data.data() + i * 2, &value, 2);
    }
    return data;
}

} // namespace card_test

// libFuzzer target: any bytes as a user-mode client's run of device controls on the driver's filter and on
// the pins it opens there: properties, methods, event enables and disables and other codes with buffers of
// any size and content, pin creates with any name after the pin prefix, state changes with the virtual clock
// stepped while the driver waits for the card, and pins closed in any state. Every pin the input opened is
// closed at its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/ks/driver_automation_tables.h"
#include "fuzz/driver_rig.h"
#include "fuzz/field_reader.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/user/ks_user.h"
#include "platform/ks/wave_format.h"

namespace {

using fuzz_driver::CDriverRig;
using fuzz_input::CFieldReader;

constexpr size_t kMostPins = 4;
constexpr size_t kMostOperations = 48;
constexpr uint32_t kMostOutput = 4096;

struct ItemIds {
    GUID Set;
    ULONG First, Last;
};

// The driver's own vocabulary (every set and id its tables answer) and the KS sets its generic handlers
// answer: a property or event that starts with one of these reaches a handler rather than the not-found path.
template <size_t N> void Add(std::vector<ItemIds>& items, const std::array<automation_items::ItemRun, N>& runs)
{
    for (const automation_items::ItemRun& run : runs) items.push_back({*run.Set, run.First, run.Last});
}

const std::vector<ItemIds>& Vocabulary()
{
    static const std::vector<ItemIds> items = [] {
        std::vector<ItemIds> all = {{KSPROPSETID_Pin, 0, 20},        {KSPROPSETID_Topology, 0, 3},
                                    {KSPROPSETID_General, 0, 1},     {KSPROPSETID_Connection, 0, 10},
                                    {KSEVENTSETID_Connection, 0, 6}, {KSEVENTSETID_LoopedStreaming, 0, 1}};
        using namespace automation_items;
        Add(all, kFilter);
        Add(all, kClientPin);
        Add(all, kClientPinEvents);
        Add(all, kVoiceVolume);
        Add(all, kThreeD);
        Add(all, kNodeVolume);
        Add(all, kSampleRate);
        Add(all, kSpeakers);
        Add(all, kEqualiserVolume);
        Add(all, kEqualiserAgc);
        Add(all, kTopologyName);
        return all;
    }();
    return items;
}

constexpr ULONG kCodes[] = {IOCTL_KS_PROPERTY,    IOCTL_KS_METHOD,      IOCTL_KS_ENABLE_EVENT,
                            IOCTL_KS_DISABLE_EVENT, IOCTL_KS_RESET_STATE, IOCTL_KS_HANDSHAKE};

// A control's input: a set and id of the vocabulary with flags of the input's, or the input's own bytes,
// then what follows (a node id, a pin id, an item) as the input gives it.
std::vector<uint8_t> ControlInput(CFieldReader& in)
{
    std::vector<uint8_t> bytes;
    const uint8_t form = in.Byte();
    if (form & 1) {
        const std::vector<ItemIds>& items = Vocabulary();
        const ItemIds& item = items[in.Byte() % items.size()];
        KSIDENTIFIER identifier{item.Set, item.First + in.Byte() % (item.Last - item.First + 1), in.U32()};
        bytes.resize(sizeof identifier);
        std::memcpy(bytes.data(), &identifier, sizeof identifier);
    }
    const std::vector<uint8_t> rest = in.Bytes(in.Byte());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

void Control(CFieldReader& in, HANDLE target)
{
    const uint8_t which = in.Byte();
    const ULONG code = which < 0xF0 ? kCodes[which % std::size(kCodes)] : in.U32();
    std::vector<uint8_t> input = ControlInput(in);
    // The output buffer comes in with what a set or an event's data puts there.
    std::vector<uint8_t> output(in.U16() % (kMostOutput + 1));
    const std::vector<uint8_t> fill = in.Bytes(std::min<size_t>(output.size(), in.Byte()));
    std::copy(fill.begin(), fill.end(), output.begin());
    CDriverRig::StepWhile([&] {
        ULONG_PTR information = 0;
        const NTSTATUS status =
            in_process::Control(target, code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                                output.empty() ? nullptr : output.data(), static_cast<DWORD>(output.size()), &information);
        // A driver never reports more than the caller's buffer holds.
        if (NT_SUCCESS(status) && information > output.size() && code != IOCTL_KS_WRITE_STREAM &&
            code != IOCTL_KS_READ_STREAM)
            __builtin_trap();
        return status;
    });
}

// The pin create's connect and format: one a client would send for a pin of the filter, with some bytes of
// it changed; or bytes of the input's own.
std::vector<uint8_t> PinName(CFieldReader& in)
{
    std::vector<uint8_t> connect;
    const uint8_t form = in.Byte();
    if (form & 1) {
        KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(1 + (form >> 1) % 8, 48000, (form & 0x10) ? 24 : 16);
        if (form & 0x20) {
            format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
            format.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
        }
        connect = KsStreamingConnect(in.Byte() % 4, &format, sizeof format);
        for (uint8_t changes = in.Byte() % 8; changes; --changes) {
            const size_t at = in.U16() % connect.size();
            connect[at] ^= in.Byte();
        }
    } else {
        connect = in.Bytes(in.U16() % 512);
    }
    std::vector<uint8_t> name(sizeof(KSSTRING_Pin) - sizeof(char16_t));
    std::memcpy(name.data(), KSSTRING_Pin, name.size());
    const char16_t separator = u'\\';
    name.insert(name.end(), reinterpret_cast<const uint8_t*>(&separator), reinterpret_cast<const uint8_t*>(&separator) + 2);
    name.insert(name.end(), connect.begin(), connect.end());
    return name;
}

void CreatePin(CFieldReader& in, HANDLE filter, std::vector<HANDLE>& pins)
{
    std::vector<uint8_t> bytes = PinName(in);
    if (bytes.size() % 2) bytes.push_back(0);
    std::u16string name(bytes.size() / 2, u'\0');
    std::memcpy(name.data(), bytes.data(), bytes.size());
    HANDLE pin = nullptr;
    if (NT_SUCCESS(in_process::OpenRelative(filter, name, GENERIC_READ | GENERIC_WRITE, &pin))) pins.push_back(pin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDriverRig& rig = CDriverRig::Get();
    CFieldReader in(data, size);
    std::vector<HANDLE> pins;
    for (size_t n = 0; n < kMostOperations && !in.Empty(); ++n) {
        const uint8_t op = in.Byte();
        const uint8_t pick = in.Byte();
        HANDLE pin = pins.empty() ? nullptr : pins[pick % pins.size()];
        switch (op % 5) {
        case 0: Control(in, pick & 0x80 || !pin ? rig.Filter() : pin); break;
        case 1:
            if (pins.size() < kMostPins) CreatePin(in, rig.Filter(), pins);
            break;
        case 2:
            if (pin) CDriverRig::SetState(pin, static_cast<KSSTATE>(in.Byte() % 4));
            break;
        case 3:
            if (pin) {
                CDriverRig::ClosePin(pin);
                std::erase(pins, pin);
            }
            break;
        case 4:
            // Time passes while the pumps wait for the card.
            if (kernel_host::AreOtherThreadsWaiting()) kernel_host::VirtualClock::Advance((1 + in.Byte()) * 10000);
            break;
        }
    }
    for (HANDLE pin : pins) CDriverRig::ClosePin(pin);
    CDriverRig::ForgetPast();
    return 0;
}

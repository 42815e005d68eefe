#pragma once
// For the whole-driver tests: the driver image loaded above the simulated card, with a supported-device
// table a test chooses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/control/filter_context.h"
#include "driver/core/device/device_base.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/device/startup.h"
#include "driver/spatifex.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/thread_waits.h"
#include "platform/win32/device_io.h"
#include "rig/host/driver_machine.h"

namespace {

constexpr CapabilityRecord AllOn() { return {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; }

// A supported-device table of one row for the simulated card, with the capabilities a test gives it.
class CapabilityTable {
public:
    explicit CapabilityTable(const CapabilityRecord& record) : record_(record) { SetSupportedDevicesForTest(&list_); }
    ~CapabilityTable() { SetSupportedDevicesForTest(nullptr); }

private:
    CapabilityRecord record_;
    const DeviceCapabilityEntry entry_{&kSimCardProduct, u"", &record_};
    const DeviceCapabilityTable table_{&kSimCardManufacturer, 1, &entry_};
    const DeviceCapabilityTable* tables_[1] = {&table_};
    const DeviceCapabilityTableList list_{1, tables_};
};

// Runs a request that may wait for the card on its own thread, stepping the virtual clock while it waits.
// Time is stepped only while every other kernel thread waits too (the request, the pumps, the writers):
// a request waiting for a pump still at work waits for the pump, not for time. A thread that has ended
// counts as waiting, so the request itself must still be in its wait once all were seen waiting: a
// request that ended in between would otherwise cost a second of the card's time for nothing.
inline NTSTATUS StepWhile(std::function<NTSTATUS()> body)
{
    wdm_testing::Waiter waiter(std::move(body));
    while (!waiter.Done()) {
        if (kernel_host::AreOtherThreadsWaiting() && kernel_host::IsThreadWaiting(waiter.Thread()))
            kernel_host::VirtualClock::Advance(10000000);
        else
            std::this_thread::yield();
    }
    return waiter.Join();
}

// One write-stream request, queued on the pin before the constructor returns (its thread then waits for the
// request's completion).
class QueuedWrite {
public:
    QueuedWrite(HANDLE pin, std::vector<BYTE> data)
        : data_(std::move(data)), header_{sizeof(KSSTREAM_HEADER),
                                          0,
                                          {0, 1, 1},
                                          0,
                                          static_cast<ULONG>(data_.size()),
                                          static_cast<ULONG>(data_.size()),
                                          data_.data(),
                                          0,
                                          0},
          waiter_([this, pin] {
              const card_test::Reply reply =
                  card_test::Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_, sizeof(header_));
              return reply.Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
          })
    {
        EXPECT_TRUE(waiter_.Blocked());
    }
    NTSTATUS Join() { return waiter_.Join(); }

private:
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_;
    wdm_testing::Waiter waiter_;
};

// A card that plays 48 kHz 16-bit 5.1 (mask 0x3F).
inline CardConfig SurroundCard()
{
    CardConfig config;
    config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true};
    return config;
}

// Interleaved 16-bit frames from a per-channel signal.
inline std::vector<BYTE> Frames16(ULONG frames, ULONG channels, const std::function<int16_t(ULONG, ULONG)>& value)
{
    std::vector<BYTE> data(frames * channels * 2);
    for (ULONG i = 0; i < frames; ++i)
        for (ULONG c = 0; c < channels; ++c) {
            const int16_t v = value(c, i);
            std::memcpy(data.data() + (i * channels + c) * 2, &v, 2);
        }
    return data;
}

// The driver image loaded above the simulated card, in a registry that outlives it: Restart unloads the
// whole machine and brings it up again on the same registry.
class DriverImage {
public:
    // ownRegistry false: in the registry already in use (a second card beside a first).
    explicit DriverImage(CardConfig config = {}, bool ownRegistry = true) : machine_(std::move(config), ownRegistry) {}
    ~DriverImage() { Stop(); }

    std::u16string DriverKey() const { return machine_.DriverKey(); }
    std::u16string StateKey(std::u16string_view filter = u"Wave") const { return machine_.StateKey(filter); }
    void SetConfiguration(const char16_t* name, const void* data, size_t size, DWORD type = REG_DWORD)
    {
        const std::u16string key = DriverKey() + u"\\Orvinta\\Configuration";
        ASSERT_EQ(RegistryStore::Default().CreateKey(key, true), STATUS_SUCCESS);
        ASSERT_EQ(RegistryStore::Default().SetValue(key, name, type, data, size), STATUS_SUCCESS);
    }
    void SetConfiguration(const char16_t* name, ULONG value) { SetConfiguration(name, &value, 4); }
    void SetState(const char16_t* name, const void* data, size_t size, DWORD type = REG_DWORD,
                  std::u16string_view filter = u"Wave")
    {
        ASSERT_EQ(RegistryStore::Default().CreateKey(StateKey(filter), true), STATUS_SUCCESS);
        ASSERT_EQ(RegistryStore::Default().SetValue(StateKey(filter), name, type, data, size), STATUS_SUCCESS);
    }

    // Loads the driver, starts the card and opens the render interface, which builds the filter.
    void Start(std::u16string_view reference = u"Wave")
    {
        ASSERT_EQ(machine_.Start(reference), STATUS_SUCCESS);
        ASSERT_NE(Filter(), nullptr);
    }
    void Stop() { machine_.Stop(); }
    void Restart(std::u16string_view reference = u"Wave")
    {
        Stop();
        Start(reference);
    }

    CFilterDevice* Device() { return machine_.Device(); }
    // The device's filter (the device keeps the reference).
    CFilterContext* Filter() { return machine_.FilterContext(); }
    HANDLE Handle() const { return machine_.Filter(); }
    CCardRig& Rig() { return machine_.Rig(); }

    // The pin count a client is told (0 when the request fails).
    ULONG PinCount()
    {
        ULONG pins = 0;
        DWORD returned = 0;
        const KSP_PIN types{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
        EXPECT_TRUE(DeviceIoControl(Handle(), IOCTL_KS_PROPERTY, const_cast<KSP_PIN*>(&types), sizeof(types), &pins,
                                    sizeof(pins), &returned, nullptr))
            << GetLastError();
        return pins;
    }
    // The possible count of a pin's CINSTANCES or GLOBALCINSTANCES answer.
    ULONG PinProperty(ULONG id, ULONG pinId)
    {
        const KSP_PIN property{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0};
        KSPIN_CINSTANCES answer{};
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(Handle(), IOCTL_KS_PROPERTY, const_cast<KSP_PIN*>(&property), sizeof(property),
                                    &answer, sizeof(answer), &returned, nullptr));
        return answer.PossibleCount;
    }
    ULONG Count(const GUID& set, ULONG id)
    {
        const KSPROPERTY property{set, id, KSPROPERTY_TYPE_GET};
        std::vector<BYTE> reply = card_test::Fetch(Handle(), &property, sizeof(property));
        if (reply.size() < sizeof(KSMULTIPLE_ITEM)) return 0;
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, reply.data(), sizeof(header));
        return header.Count;
    }

private:
    CDriverMachine machine_;
};

} // namespace

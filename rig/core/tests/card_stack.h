#pragma once
// For tests: the driver as an upper filter above the simulated card, with a registry of its own, opened by
// a user-mode client the way an application opens the card's render interface.
#include <memory>

#include "driver/core/base/reg_key.h"
#include "driver/core/device/device_base.h"
#include "driver/core/device/driver_entry.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/streams/ks_filter.h"
#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/registry/temp_registry.h"

class CardStack {
public:
    explicit CardStack(CardConfig config = {}) : rig(std::move(config)) {}
    ~CardStack()
    {
        for (HANDLE handle : handles_) CloseHandle(handle);
    }
    CardStack(const CardStack&) = delete;
    CardStack& operator=(const CardStack&) = delete;

    NTSTATUS Start()
    {
        PDRIVER_OBJECT driver = nullptr;
        NTSTATUS status = rig.LoadDriver(u"Spatifex", DriverEntry, &driver);
        return NT_SUCCESS(status) ? rig.Start({driver}) : status;
    }
    // "\Orvinta\Configuration" "RenderFactory" under the card's driver key, as raw bytes of a type.
    void SetRenderFactory(const void* data, ULONG size, ULONG type = REG_SZ)
    {
        CUnicodeString path(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\", CUnicodeString::kMeasure);
        path.Append(CUnicodeString(rig.Card().Config().DriverKeyName.c_str(), CUnicodeString::kMeasure));
        path.Append(CUnicodeString(u"\\Orvinta\\Configuration", CUnicodeString::kMeasure));
        CRegKey key;
        ASSERT_EQ(key.Create(path, KEY_ALL_ACCESS), STATUS_SUCCESS);
        ASSERT_EQ(key.SetValue(CUnicodeString(u"RenderFactory", CUnicodeString::kMeasure), data, size, type),
                  STATUS_SUCCESS);
    }
    // A user-mode handle on the render interface with this reference string (null on failure).
    HANDLE Open(std::u16string_view reference, DWORD* error = nullptr)
    {
        std::u16string path = rig.InterfacePath(reference);
        HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (error) *error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        handles_.push_back(handle);
        return handle;
    }
    void Keep(HANDLE handle) { handles_.push_back(handle); }

    CFilterDevice* Device()
    {
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(rig.Pdo());
        InterlockedDecrement(&top->ReferenceCount);
        return ExtensionOf(top)->Device;
    }
    // The device's filter, or null while it has none (the reference is dropped: the device keeps it).
    CKsFilter* Filter()
    {
        CKsObject* objects[4];
        ULONG count = Device()->Objects().Snapshot(objects, 4);
        CKsFilter* filter = count ? static_cast<CKsFilter*>(objects[0]) : nullptr;
        for (ULONG i = 0; i < count; ++i) objects[i]->Release();
        return filter;
    }

    TempRegistry registry;
    CCardRig rig;

private:
    std::vector<HANDLE> handles_;
};

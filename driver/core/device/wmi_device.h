#pragma once
// The WMI layer of the device objects: per-device instances of WMI data blocks, the registration answer,
// the data queries and the collection controls. Everything else of system control goes to the card.
#include "driver/core/device/device_base.h"
#include "driver/core/base/mutex.h"
#include "driver/core/base/unicode_string.h"
#include "platform/base/guid.h"

struct WmiRegistration;

// Handed to a block handler: BufferSize comes back as the bytes written or needed.
struct WmiRequest {
    PVOID Context;
    const WmiRegistration* Registration;
    ULONG Verb;
    ULONG BufferSize;
    PVOID Buffer;
    PIRP Irp;
};

constexpr ULONG kWmiVerbQuery = 1;
constexpr ULONG kWmiVerbEnableCollection = 16;
constexpr ULONG kWmiVerbDisableCollection = 32;

// One per WMI GUID. Flags: bit 0 the block may be queried; bits 4 and 5 both set, it is expensive to collect.
struct WmiRegistration {
    GUID Guid;
    ULONG Flags;
    NTSTATUS (*Handler)(WmiRequest* request);
};

struct WmiInstance : PoolAllocated {
    LIST_ENTRY Links;
    const WmiRegistration* Registration;
    CUnicodeString Name;
    PVOID Context;
};

// The binary-MOF data the MOF-data block serves. Empty in the driver, which keeps the layer inert; a
// non-empty one gives every device the MOF-data instance and switches the layer on.
struct WmiMofData {
    const BYTE* Data;
    ULONG Size;
};
extern WmiMofData g_WmiMofData;

extern WmiRegistration g_WmiMofRegistration;
extern WmiRegistration g_WmiDataBlockRegistration;
void InitWmiMofRegistration();
void InitWmiDataBlockRegistration();
NTSTATUS WmiMofHandler(WmiRequest* request);

class CWmiDevice : public CDeviceBase {
public:
    CWmiDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    ~CWmiDevice() override;

    // STATUS_UNSUCCESSFUL while the device has no instance at all.
    NTSTATUS AddWmiInstance(const WmiRegistration* registration, const CUnicodeString& name, PVOID context);
    NTSTATUS RemoveWmiInstance(const WmiRegistration* registration, const CUnicodeString& name);

    NTSTATUS DispatchSystemControl(PIRP irp) override;
    NTSTATUS DispatchPnp(PIRP irp) override;

    const CUnicodeString& Description() const { return m_Description; }
    ULONG WmiInstanceCount() const { return m_WmiInstanceCount; }

private:
    NTSTATUS AnswerRegInfo(PIO_STACK_LOCATION stack, ULONG_PTR* information);
    NTSTATUS AnswerQueryAllData(PIO_STACK_LOCATION stack, PIRP irp, ULONG_PTR* information);
    NTSTATUS AnswerQuerySingleInstance(PIO_STACK_LOCATION stack, PIRP irp, ULONG_PTR* information);
    NTSTATUS AnswerCollection(PIO_STACK_LOCATION stack, PIRP irp, ULONG verb);
    // The first instance of the GUID whose block may be queried (caller holds the mutex).
    WmiInstance* FindQueryable(const GUID& guid);
    static void FreeInstance(WmiInstance* instance);

    CUnicodeString m_Description;
    CMutex m_WmiMutex;
    LIST_ENTRY m_WmiInstances;
    ULONG m_WmiInstanceCount = 0;
};

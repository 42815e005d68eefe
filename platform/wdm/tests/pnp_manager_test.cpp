/*
 * Tests device setup and teardown through PnpManager, device properties and registry keys, device
 * interfaces, file and handle lifetimes, and system threads. The Pnp tests that need a driver load
 * Recorder, which logs each request it receives into a static list that the tests then compare by
 * order and content. Loading the driver, adding its device and starting it must happen in that
 * order, and the interface can be opened only after the start. The object manager and thread tests
 * stand apart and use neither the fixture nor the recorder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/temp_registry.h"
#include "platform/wdm/wdm.h"

namespace {

constexpr GUID kAudioInterface{0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// One logged request. File and Related are bare pointers that hold no reference, so after a close
// they serve only for comparing identity and must not be followed.
struct Request {
    UCHAR Major;
    UCHAR Minor;
    KPROCESSOR_MODE Mode;
    std::u16string FileName;
    ULONG Code;
    std::vector<UCHAR> Input;
    PVOID OutputBuffer;
    PFILE_OBJECT File = nullptr;
    PFILE_OBJECT Related = nullptr;
};

// A function driver that records every request and completes it.
struct Recorder {
    // Driver callbacks receive no test object, so the state is static. Device and Link describe
    // the device added last, and the fixture clears only Requests.
    static inline std::vector<Request> Requests;
    static inline PDEVICE_OBJECT Device = nullptr;
    static inline UNICODE_STRING Link{};

    static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING)
    {
        for (auto& entry : driver->MajorFunction) entry = Dispatch;
        driver->DriverExtension->AddDevice = AddDevice;
        // Unloading sends no IRP, so an entry with major 0xFF and the name "unload" stands for it
        // in the same ordered list.
        driver->DriverUnload = [](PDRIVER_OBJECT) { Requests.push_back({0xFF, 0, 0, u"unload", 0, {}, nullptr}); };
        return STATUS_SUCCESS;
    }
    static NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
    {
        // The extension has room for a single pointer: the device below, which Dispatch needs for
        // forwarding.
        NTSTATUS status = IoCreateDevice(driver, sizeof(PVOID), nullptr, FILE_DEVICE_KS, 0, FALSE, &Device);
        if (!NT_SUCCESS(status)) return status;
        *static_cast<PDEVICE_OBJECT*>(Device->DeviceExtension) = IoAttachDeviceToDeviceStack(Device, pdo);
        UNICODE_STRING reference;
        // The reference string becomes the last part of the link, "\Wave". Registering allocates
        // the buffer of Link, which is freed on removal, and leaves the interface disabled.
        RtlInitUnicodeString(&reference, u"Wave");
        IoRegisterDeviceInterface(pdo, &kAudioInterface, &reference, &Link);
        // IoCreateDevice sets this flag, and a device created in AddDevice must have it cleared by
        // the driver itself.
        Device->Flags &= ~DO_DEVICE_INITIALIZING;
        return STATUS_SUCCESS;
    }
    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // Everything wanted is copied out first, since the IRP and its stack location may be gone
        // once it is completed or passed down.
        Request request{stack->MajorFunction, stack->MinorFunction, irp->RequestorMode, {}, 0, {}, nullptr};
        if (stack->FileObject) {
            // Length counts bytes, so it is halved to get UTF-16 units.
            request.FileName.assign(stack->FileObject->FileName.Buffer, stack->FileObject->FileName.Length / 2);
            request.File = stack->FileObject;
            request.Related = stack->FileObject->RelatedFileObject;
        }
        if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
            request.Code = stack->Parameters.DeviceIoControl.IoControlCode;
            // These are the raw caller addresses of a METHOD_NEITHER request. The input bytes are
            // copied so that the record outlasts the caller's buffer.
            auto* input = static_cast<UCHAR*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
            request.Input.assign(input, input + stack->Parameters.DeviceIoControl.InputBufferLength);
            request.OutputBuffer = irp->UserBuffer;
            irp->IoStatus.Information = 3;
        }
        Requests.push_back(request);
        // Read before the remove branch deletes the device, and the extension holding this pointer
        // with it.
        PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
        if (stack->MajorFunction == IRP_MJ_PNP) {
            if (stack->MinorFunction == IRP_MN_START_DEVICE) IoSetDeviceInterfaceState(&Link, TRUE);
            if (stack->MinorFunction == IRP_MN_REMOVE_DEVICE) {
                // Removal goes in a fixed order: withdraw the interface while Link is still valid,
                // free the string, send the IRP down, and only then detach and delete. The status
                // is kept in a local because the IRP may no longer exist by then.
                IoSetDeviceInterfaceState(&Link, FALSE);
                RtlFreeUnicodeString(&Link);
                IoSkipCurrentIrpStackLocation(irp);
                NTSTATUS status = IoCallDriver(lower, irp);
                IoDetachDevice(lower);
                IoDeleteDevice(device);
                return status;
            }
            // Other PnP requests are not completed here. They go to the device below, whose status
            // is returned as it is.
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(lower, irp);
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
};

kernel_host::DeviceProperties CardProperties()
{
    return {u"ROOT\\MEDIA\\0000", u"Simulated Card", {u"ROOT\\SIMCARD", u"SIMCARD"},
            u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000", u"Test maker"};
}

// The temporary registry is a fixture member, so it outlives any PnpManager that a test body
// creates as a local.
class Pnp : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Requests.clear(); }
    // The card's device with the recording driver on it, not started.
    static void BuildCard(kernel_host::PnpManager& pnp, PDEVICE_OBJECT* pdo)
    {
        *pdo = pnp.CreatePhysicalDevice(CardProperties());
        PDRIVER_OBJECT driver = nullptr;
        // ASSERT needs a function returning void, which is why the device comes back through a
        // pointer. A failure leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(pnp.LoadDriver(u"simcard", Recorder::Entry, &driver), STATUS_SUCCESS);
        ASSERT_EQ(pnp.AddDevices(*pdo, driver, {}), STATUS_SUCCESS);
    }
    TempRegistry registry;
};

} // namespace

TEST_F(Pnp, BuildsTheStackStartsAndRemovesIt)
{
    PDRIVER_OBJECT driver = nullptr;
    {
        // The inner scope destroys the manager before the checks below, and that is what makes the
        // driver's unload show up as the last entry.
        kernel_host::PnpManager pnp;
        PDEVICE_OBJECT pdo = pnp.CreatePhysicalDevice(CardProperties());
        ASSERT_EQ(pnp.LoadDriver(u"simcard", Recorder::Entry, &driver), STATUS_SUCCESS);
        ASSERT_EQ(pnp.AddDevices(pdo, driver, {}), STATUS_SUCCESS);
        EXPECT_EQ(pdo->AttachedDevice, Recorder::Device);
        EXPECT_EQ(pnp.StartDevice(pdo), STATUS_SUCCESS);
        EXPECT_EQ(pnp.QueryRemoveDevice(pdo), STATUS_SUCCESS);
        EXPECT_EQ(pnp.SurpriseRemoveDevice(pdo), STATUS_SUCCESS);
        EXPECT_EQ(pnp.RemoveDevice(pdo), STATUS_SUCCESS);
        // The recorder detached itself while handling the remove request. The physical device is
        // still there to be inspected.
        EXPECT_EQ(pdo->AttachedDevice, nullptr);
    }
    // Filtering on the major function leaves out the unload entry, whose major is 0xFF.
    std::vector<UCHAR> minors;
    for (const Request& request : Recorder::Requests)
        if (request.Major == IRP_MJ_PNP) minors.push_back(request.Minor);
    EXPECT_EQ(minors, (std::vector<UCHAR>{IRP_MN_START_DEVICE, IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_SURPRISE_REMOVAL,
                                          IRP_MN_REMOVE_DEVICE}));
    EXPECT_EQ(Recorder::Requests.back().FileName, u"unload");
}

TEST_F(Pnp, DevicePropertiesAnswerTheSizeNeeded)
{
    kernel_host::PnpManager pnp;
    PDEVICE_OBJECT pdo = pnp.CreatePhysicalDevice(CardProperties());
    ULONG needed = 0;
    // A zero-length query is the way to learn the size. It counts bytes with the terminator: 15
    // units of 2 bytes make 30 here, and so 15 elements in the vector.
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyDeviceDescription, 0, nullptr, &needed), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, sizeof(u"Simulated Card"));
    std::vector<WCHAR> text(needed / 2);
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyDeviceDescription, needed, text.data(), &needed), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text.data()), u"Simulated Card");
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &needed), STATUS_BUFFER_TOO_SMALL);
    // 26 bytes for the first string and 16 for the second, each with its terminator, plus 2 for
    // the one that ends the list: 44.
    EXPECT_EQ(needed, sizeof(u"ROOT\\SIMCARD") + sizeof(u"SIMCARD") + 2); // a MULTI_SZ
    WCHAR key[64];
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyDriverKeyName, sizeof key, key, &needed), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(key), u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000");
    // Only physical devices have properties.
    PDEVICE_OBJECT functional = nullptr;
    PDRIVER_OBJECT driver = kernel_host::CreateDriverObject(u"\\Driver\\Other");
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &functional);
    EXPECT_EQ(IoGetDeviceProperty(functional, DevicePropertyDeviceDescription, sizeof key, key, &needed),
              STATUS_INVALID_DEVICE_REQUEST);
    IoDeleteDevice(functional);
    kernel_host::DeleteDriverObject(driver);
}

TEST_F(Pnp, DeviceRegistryKeysLieInTheStore)
{
    kernel_host::PnpManager pnp;
    PDEVICE_OBJECT pdo = pnp.CreatePhysicalDevice(CardProperties());
    HANDLE key = nullptr;
    // The value is written through the device's driver key and read back through a full path,
    // which proves both names lead to the same key. The last part of that path is the driver key
    // name from CardProperties.
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Probe");
    ULONG value = 42;
    EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
    ZwClose(key);

    UNICODE_STRING path;
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\"
                                u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
    UCHAR buffer[32];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
    ULONG read;
    // Data lies inside a byte buffer, so the value is copied out and not read through a ULONG
    // pointer.
    std::memcpy(&read, reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data, sizeof read);
    EXPECT_EQ(read, 42u);
    ZwClose(key);
    EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key), STATUS_SUCCESS);
    ZwClose(key);
}

TEST_F(Pnp, InterfacesAreListedWhenEnabledAndOpenedByPath)
{
    kernel_host::PnpManager pnp;
    PDEVICE_OBJECT pdo = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildCard(pnp, &pdo));
    // The link is the instance path with each backslash turned into #, then the interface GUID in
    // lower case, then the reference string.
    const std::u16string link = u"\\??\\ROOT#MEDIA#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\Wave";
    EXPECT_EQ(std::u16string(Recorder::Link.Buffer, Recorder::Link.Length / 2), link);

    PWSTR list = nullptr;
    // With nothing enabled the call still succeeds and returns an allocated empty list, which the
    // caller has to free like a full one.
    ASSERT_EQ(IoGetDeviceInterfaces(&kAudioInterface, nullptr, 0, &list), STATUS_SUCCESS);
    EXPECT_EQ(list[0], 0); // not enabled before start
    ExFreePool(list);
    PFILE_OBJECT file = nullptr;
    EXPECT_EQ(kernel_host::OpenDevicePath(u"\\\\?\\root#media#0000#{6994AD04-93EF-11D0-A3CC-00A0C9223196}\\wave",
                                          GENERIC_READ, 0, UserMode, &file),
              STATUS_OBJECT_NAME_NOT_FOUND);

    ASSERT_EQ(pnp.StartDevice(pdo), STATUS_SUCCESS);
    ASSERT_EQ(IoGetDeviceInterfaces(&kAudioInterface, pdo, 0, &list), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(list), link);
    // The first string ends at index link.size(), so a zero right after it ends the list and shows
    // there is just one entry.
    EXPECT_EQ(list[link.size() + 1], 0);
    ExFreePool(list);

    // The same path failed before the start. Its prefix and letter case differ from the registered
    // link, yet it matches, and the driver sees the name as the caller spelled it, "\wave".
    ASSERT_EQ(kernel_host::OpenDevicePath(u"\\\\?\\root#media#0000#{6994AD04-93EF-11D0-A3CC-00A0C9223196}\\wave",
                                          GENERIC_READ, 0, UserMode, &file),
              STATUS_SUCCESS);
    EXPECT_EQ(Recorder::Requests.back().Major, IRP_MJ_CREATE);
    EXPECT_EQ(Recorder::Requests.back().FileName, u"\\wave");
    EXPECT_EQ(Recorder::Requests.back().Mode, UserMode);
    PFILE_OBJECT other = nullptr;
    // The device is started, but only "Wave" was registered as a reference string, so another name
    // under the same device is not found.
    EXPECT_EQ(kernel_host::OpenDevicePath(u"\\\\?\\root#media#0000#{6994AD04-93EF-11D0-A3CC-00A0C9223196}\\Topology",
                                          GENERIC_READ, 0, UserMode, &other),
              STATUS_OBJECT_NAME_NOT_FOUND);

    // Closing the only handle sends cleanup, then close as the last reference goes.
    HANDLE handle = nullptr;
    // The handle is made before the reference from the open is dropped. In the reverse order the
    // file would lose its last reference and be closed too early.
    ASSERT_EQ(kernel_host::CreateHandle(file, GENERIC_READ, UserMode, &handle), STATUS_SUCCESS);
    ObDereferenceObject(file);
    size_t before = Recorder::Requests.size();
    EXPECT_EQ(ObCloseHandle(handle, UserMode), STATUS_SUCCESS);
    ASSERT_EQ(Recorder::Requests.size(), before + 2);
    EXPECT_EQ(Recorder::Requests[before].Major, IRP_MJ_CLEANUP);
    EXPECT_EQ(Recorder::Requests[before + 1].Major, IRP_MJ_CLOSE);
}

TEST_F(Pnp, ZwCreateFileOpensInterfacesAndNamesRelativeToAFile)
{
    kernel_host::PnpManager pnp;
    PDEVICE_OBJECT pdo = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildCard(pnp, &pdo));
    ASSERT_EQ(pnp.StartDevice(pdo), STATUS_SUCCESS);

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\??\\ROOT#MEDIA#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\Wave");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE filter = nullptr;
    ASSERT_EQ(ZwCreateFile(&filter, FILE_WRITE_DATA, &attributes, &status, nullptr, 0x80, 0, FILE_OPEN, 0, nullptr, 0),
              STATUS_SUCCESS);
    EXPECT_TRUE(kernel_host::IsKernelHandle(filter));
    EXPECT_EQ(status.Information, FILE_OPENED);
    // A Zw call from kernel code carries KernelMode, unlike the UserMode open made through
    // OpenDevicePath in the previous test.
    EXPECT_EQ(Recorder::Requests.back().Mode, KernelMode);
    PFILE_OBJECT filterFile = Recorder::Requests.back().File;

    RtlInitUnicodeString(&name, u"\\pin");
    // With the filter handle as root, the name is taken relative to that open file, and the new
    // file object points back to it through RelatedFileObject.
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, filter, nullptr);
    HANDLE pin = nullptr;
    ASSERT_EQ(ZwCreateFile(&pin, GENERIC_WRITE, &attributes, &status, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(Recorder::Requests.back().Major, IRP_MJ_CREATE);
    EXPECT_EQ(Recorder::Requests.back().FileName, u"\\pin");
    EXPECT_EQ(Recorder::Requests.back().Related, filterFile);

    // The pin's file holds its filter's: the filter's close comes after the pin's.
    EXPECT_EQ(ZwClose(filter), STATUS_SUCCESS);
    // The handle is gone but the pin's file still refers to the filter's, so only cleanup has
    // arrived.
    EXPECT_EQ(Recorder::Requests.back().Major, IRP_MJ_CLEANUP);
    EXPECT_EQ(ZwClose(pin), STATUS_SUCCESS);
    std::vector<std::pair<UCHAR, PFILE_OBJECT>> tail;
    // Closing the pin adds three entries: its cleanup, its close and, once its reference is
    // dropped, the filter's close.
    for (size_t i = Recorder::Requests.size() - 3; i < Recorder::Requests.size(); ++i)
        tail.emplace_back(Recorder::Requests[i].Major, Recorder::Requests[i].File);
    EXPECT_EQ(tail[0].first, IRP_MJ_CLEANUP);
    EXPECT_EQ(tail[1].first, IRP_MJ_CLOSE);
    EXPECT_NE(tail[1].second, filterFile);
    EXPECT_EQ(tail[2].first, IRP_MJ_CLOSE);
    EXPECT_EQ(tail[2].second, filterFile);

    // The attributes still name the closed filter handle as their root.
    EXPECT_EQ(ZwCreateFile(&pin, GENERIC_WRITE, &attributes, &status, nullptr, 0, 0, FILE_OPEN, 0, nullptr, 0),
              STATUS_INVALID_HANDLE); // the root handle is gone
}

TEST(ObjectManager, HandlesCheckModeTypeAndAccess)
{
    HANDLE user = nullptr, kernel = nullptr;
    ASSERT_EQ(kernel_host::CreateEventHandle(NotificationEvent, FALSE, UserMode, &user), STATUS_SUCCESS);
    ASSERT_EQ(kernel_host::CreateEventHandle(NotificationEvent, FALSE, KernelMode, &kernel), STATUS_SUCCESS);
    EXPECT_FALSE(kernel_host::IsKernelHandle(user));
    EXPECT_TRUE(kernel_host::IsKernelHandle(kernel));
    PVOID object = nullptr;
    // A caller in user mode cannot use a kernel handle, even with the right type and access.
    EXPECT_EQ(ObReferenceObjectByHandle(kernel, SYNCHRONIZE, *ExEventObjectType, UserMode, &object, nullptr),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(ObReferenceObjectByHandle(user, SYNCHRONIZE, *IoFileObjectType, UserMode, &object, nullptr),
              STATUS_OBJECT_TYPE_MISMATCH);
    ASSERT_EQ(ObReferenceObjectByHandle(user, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
              STATUS_SUCCESS);
    KeSetEvent(static_cast<PKEVENT>(object), IO_NO_INCREMENT, FALSE);
    // The reference taken above keeps the event alive after its last handle is closed, so its
    // state can still be read. The handle value itself is dead, as the second close shows.
    EXPECT_EQ(ZwClose(user), STATUS_SUCCESS); // the object lives on while referenced
    EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1);
    ObDereferenceObject(object);
    EXPECT_EQ(ObCloseHandle(user, UserMode), STATUS_INVALID_HANDLE);
    // The user-mode close fails and leaves the kernel handle open, so the ZwClose after it still
    // succeeds.
    EXPECT_EQ(ObCloseHandle(kernel, UserMode), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwClose(kernel), STATUS_SUCCESS);

    HANDLE semaphore = nullptr;
    ASSERT_EQ(kernel_host::CreateSemaphoreHandle(0, 2, UserMode, &semaphore), STATUS_SUCCESS);
    ASSERT_EQ(ObReferenceObjectByHandle(semaphore, SEMAPHORE_MODIFY_STATE, *ExSemaphoreObjectType, UserMode, &object,
                                        nullptr),
              STATUS_SUCCESS);
    // The result is the count before the release, 0, and one more stays within the limit of 2.
    EXPECT_EQ(KeReleaseSemaphore(static_cast<PKSEMAPHORE>(object), IO_NO_INCREMENT, 1, FALSE), 0);
    ObDereferenceObject(object);
    ZwClose(semaphore);
}

namespace {

struct ThreadStart {
    KEVENT Go;
    LONG Seen = 0;
    bool Terminate = false;
};

// Seen tells which way the thread ended. PsTerminateSystemThread does not return, so Seen keeps
// the priority read back; otherwise the last line overwrites it with -1 and the thread ends by
// returning.
void ThreadBody(PVOID context)
{
    auto* start = static_cast<ThreadStart*>(context);
    KeWaitForSingleObject(&start->Go, Executive, KernelMode, FALSE, nullptr);
    // 16 + 15 = 31, which is HIGH_PRIORITY, the value the test expects after a terminate.
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY + 15);
    start->Seen = KeQueryPriorityThread(KeGetCurrentThread());
    if (start->Terminate) PsTerminateSystemThread(STATUS_SUCCESS);
    start->Seen = -1;
}

} // namespace

TEST(SystemThread, RunsOnItsOwnThreadAndItsObjectSignalsTheEnd)
{
    for (bool terminate : {false, true}) {
        ThreadStart start;
        start.Terminate = terminate;
        KeInitializeEvent(&start.Go, NotificationEvent, FALSE);
        HANDLE handle = nullptr;
        ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ThreadBody, &start),
                  STATUS_SUCCESS);
        PVOID thread = nullptr;
        // The reference is taken before the handle is closed, and the waits below use the object.
        // Closing the handle does not end the thread.
        ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &thread, nullptr),
                  STATUS_SUCCESS);
        ZwClose(handle);
        // A zero timeout polls without blocking. The thread is still held at Go, so its object
        // cannot be signalled yet.
        LARGE_INTEGER poll{};
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
        KeSetEvent(&start.Go, IO_NO_INCREMENT, FALSE);
        // This wait also keeps start alive: it is a local of the loop body, and the thread writes
        // to it until it ends.
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
        EXPECT_EQ(start.Seen, terminate ? HIGH_PRIORITY : -1);
        ObDereferenceObject(thread);
    }
}

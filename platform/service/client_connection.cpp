#include "platform/service/client_connection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/stream_header_chain.h"
#include "platform/service/request_check.h"
#include "platform/service/service_limits.h"
#include "platform/wdm/device_interface.h"
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/file_object.h"
#include "platform/wdm/object_manager.h"
#include "platform/wdm/probe.h"
#include "platform/win32/device_io_in_process.h"

using device_channel::Op;
using service_limits::kMostEvents;
using service_limits::kMostHandles;
using service_limits::kMostPins;
using service_limits::kMostSharedBytes;
using service_limits::kMostWrites;

// An event a client enabled with a handle of its own process. The driver is given a semaphore of the
// service instead (each signal counts one, whatever the client's object); the watcher takes each count and
// tells the client, whose device layer signals its own object.
struct CClientConnection::Relay {
    Relay(uint64_t handle, uint64_t key, bool oneShot, std::vector<uint8_t> data)
        : Handle(handle), Key(key), OneShot(oneShot), Data(std::move(data))
    {
    }
    ~Relay()
    {
        if (Semaphore) ObDereferenceObject(Semaphore);
        if (SemaphoreHandle) ObCloseHandle(SemaphoreHandle, UserMode);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    const uint64_t Handle, Key;
    const bool OneShot;
    // The event data the driver was given: its address names the entry to a disable, so it never moves.
    std::vector<uint8_t> Data;
    HANDLE SemaphoreHandle = nullptr;
    PVOID Semaphore = nullptr;
};

// A stream write the driver holds: the headers it reads and writes, the data's mapping and the file. The
// data's memory goes as the write is done; the file's reference when the client's connection next reads
// (the file's last reference may send a close request, which the thread that completed the write must not).
struct CClientConnection::Write {
    ~Write()
    {
        if (File) ObDereferenceObject(File);
        ReleaseData();
    }
    void ReleaseData()
    {
        if (OwnMapping) {
            munmap(Shared, SharedSize);
            Owner->mappedBytes_ -= SharedSize;
        }
        OwnMapping = false;
        Shared = nullptr;
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }

    CClientConnection* Owner = nullptr;
    uint32_t Id = 0;
    ULONG Code = IOCTL_KS_WRITE_STREAM;  // or IOCTL_KS_READ_STREAM: the driver fills the shared memory
    std::vector<uint8_t> Headers;
    std::vector<size_t> DataFields;  // where each header's Data lies in Headers
    int Fd = -1;                     // a write's own shared memory, outside the arena
    void* Shared = nullptr;
    uint64_t SharedSize = 0;
    bool OwnMapping = false;
    PVOID File = nullptr;
    PDEVICE_OBJECT Device = nullptr;  // the one the file's requests go to
    // Until the driver completes it: what a cancel names. A cancel under way keeps it from being freed.
    PIRP Irp = nullptr;
    bool Cancelled = false;
    std::thread::id Canceller;
    // Set as the write is handed to the finisher.
    IO_STATUS_BLOCK Status{};
    Write* NextAnswer = nullptr;
};

CClientConnection::CClientConnection(int fd, int peer, const AudioValuesServer& audio, std::function<void()> ended,
                                     const std::atomic<NTSTATUS>& writesRefused)
    : fd_(fd), peer_(peer), audio_(audio), ended_(std::move(ended)), writesRefused_(writesRefused), outbox_(fd)
{
    KeInitializeEvent(&rescan_, SynchronizationEvent, FALSE);
    sem_init(&handed_, 0, 0);
}

CClientConnection::~CClientConnection()
{
    if (reader_.joinable()) reader_.join();
    // The reader's end waited for every write to be answered, but a completing thread may still be between
    // its hand-off and its post: the semaphore stays until it has posted.
    while (handing_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    // The finisher has nothing left but to stop.
    finishing_ = true;
    sem_post(&handed_);
    if (finisher_.joinable()) finisher_.join();
    sem_destroy(&handed_);
}

void CClientConnection::Stop() { shutdown(fd_, SHUT_RDWR); }

size_t CClientConnection::Handles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.size();
}

size_t CClientConnection::Events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return relays_.size();
}

void CClientConnection::TellAudio(const std::vector<uint8_t>& message)
{
    if (hearsAudio_ && !finished_) outbox_.Post(message);
}

// Heard from now on, before the values are read: a change meanwhile comes after them or is in them.
NTSTATUS CClientConnection::AudioValues(Reply& reply)
{
    if (!audio_.Values) return STATUS_NOT_SUPPORTED;
    hearsAudio_ = true;
    reply.out = device_channel::AudioValuesBytes(audio_.Values());
    return STATUS_SUCCESS;
}

// The change is the client's process's, whatever it says: the process is the connection's peer.
NTSTATUS CClientConnection::AudioSet(const Request& request, Reply& reply)
{
    if (!audio_.Set) return STATUS_NOT_SUPPORTED;
    std::optional<device_channel::AudioChange> change = device_channel::ParseAudioChangeBytes(request.payload);
    if (!change) return STATUS_INVALID_PARAMETER;
    change->process = static_cast<uint32_t>(peer_);
    device_channel::AudioValue now;
    const NTSTATUS status = audio_.Set(*change, &now);
    if (NT_SUCCESS(status)) reply.out = device_channel::AudioValuesBytes({now});
    return status;
}

void CClientConnection::Read()
{
    std::vector<uint8_t> body;
    device_channel::CMessageReader reader(fd_);
    while (reader.Next(body)) {
        std::optional<Request> request = device_channel::ParseRequest(body.data(), body.size());
        // A stream write outside the arena, and the arena, take the descriptor that came with them; only
        // they carry one.
        const bool stream = request && (request->op == Op::StreamWrite || request->op == Op::StreamRead);
        const bool carries = request && ((stream && !request->inArena) || request->op == Op::Arena);
        const int passed = carries ? reader.TakeDescriptor() : -1;
        if (!request || (carries && passed < 0)) {
            malformed_ = true;
            break;
        }
        ReleaseFinished();
        // A stream write is sent to the driver from here and answered by whoever completes it; anything
        // else runs and is answered here. Either way the driver sees the client's requests in its order.
        if (stream) {
            StartWrite(*request, passed);
        } else {
            outbox_.Post(device_channel::Encode(Run(*request, passed)));
            if (passed >= 0) close(passed);
        }
        outbox_.WaitForRoom();
    }
    TearDown();
    finished_ = true;
    ended_();
}

// The client's handle as a referenced file object of the service, checked for the access.
NTSTATUS CClientConnection::Reference(uint64_t id, ACCESS_MASK access, PVOID* object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return STATUS_INVALID_HANDLE;
    return ObReferenceObjectByHandle(it->second, access, *IoFileObjectType, UserMode, object, nullptr);
}

CClientConnection::Reply CClientConnection::Run(Request& request, int fd)
{
    Reply reply;
    reply.id = request.id;
    switch (request.op) {
    case Op::Create: reply.status = Create(request, reply.value); break;
    case Op::Control: reply.status = Control(request, reply); break;
    case Op::Close: reply.status = Close(request.handle); break;
    case Op::Interfaces: reply.status = Interfaces(request, reply); break;
    case Op::InterfaceProperty: reply.status = InterfaceProperty(request, reply); break;
    case Op::EventEnable: reply.status = EnableEvent(request, reply); break;
    case Op::EventDisable: reply.status = DisableEvent(request); break;
    case Op::Arena: reply.status = TakeArena(request.sharedSize, fd); break;
    case Op::AudioValues: reply.status = AudioValues(reply); break;
    case Op::AudioSet: reply.status = AudioSet(request, reply); break;
    case Op::StreamWrite:  // started by the reader, answered when done
    case Op::StreamRead:
    case Op::Reply:
    case Op::Signal:
    case Op::AudioChange: reply.status = STATUS_INVALID_PARAMETER; break;
    }
    return reply;
}

NTSTATUS CClientConnection::Create(const Request& request, uint64_t& id)
{
    std::u16string name(request.payload.size() / 2, u'\0');
    std::memcpy(name.data(), request.payload.data(), request.payload.size());
    HANDLE handle = nullptr;
    NTSTATUS status;
    {
        // Checked before the open: a pin the driver made is a pin another program cannot have.
        std::lock_guard<std::mutex> lock(mutex_);
        if (handles_.size() >= kMostHandles || (request.handle && pins_.size() >= kMostPins))
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!request.handle) {
        status = in_process::OpenDevice(name, request.access, request.share, &handle);
    } else {
        PVOID root = nullptr;
        status = Reference(request.handle, 0, &root);
        if (!NT_SUCCESS(status)) return status;
        status = in_process::OpenRelativeTo(root, name, request.access, &handle);
        ObDereferenceObject(root);
    }
    if (!NT_SUCCESS(status)) return status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closing_) {
            id = ++lastHandle_;
            handles_[id] = handle;
            if (request.handle) pins_.insert(id);
            return status;
        }
    }
    ObCloseHandle(handle, UserMode);  // the client went while it opened
    return STATUS_DEVICE_REMOVED;
}

NTSTATUS CClientConnection::Control(Request& request, Reply& reply)
{
    const request_check::ControlRoute route = request_check::RouteOfControl(request.code, IsEnable(request.payload));
    if (route != request_check::ControlRoute::Plain) return request_check::RefusalOf(route);
    PVOID file = nullptr;
    NTSTATUS status = Reference(request.handle, in_process::RequiredAccess(request.code), &file);
    if (!NT_SUCCESS(status)) return status;
    // Copies on both sides: the driver sees buffers of the service, whatever the method.
    std::vector<uint8_t> out = request.outData.empty() ? std::vector<uint8_t>(request.outSize) : std::move(request.outData);
    ULONG_PTR information = 0;
    status = in_process::ControlFile(file, request.code, request.payload.empty() ? nullptr : request.payload.data(),
                                     static_cast<DWORD>(request.payload.size()), out.empty() ? nullptr : out.data(),
                                     request.outSize, &information);
    ObDereferenceObject(file);
    reply.value = information;
    if (!NT_ERROR(status)) {
        // Buffered: the bytes the driver reported, as the I/O manager copies them back. Otherwise the
        // driver wrote into the caller's memory itself, whatever it reported.
        constexpr ULONG kMethodBuffered = 0;
        if ((request.code & 3) == kMethodBuffered) out.resize(std::min<size_t>(information, out.size()));
        reply.out = std::move(out);
    }
    return status;
}

// A shared memory file of the client's, sealed so that it never shrinks under the driver.
bool CClientConnection::SharedFileHolds(int fd, uint64_t size)
{
    // Only a memfd can hold seals; any other file answers with an error, which is a refusal.
    struct stat info {};
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK) && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<uint64_t>(info.st_size) >= size;
}

// The connection's arena, mapped until the connection ends; one per connection.
NTSTATUS CClientConnection::TakeArena(uint64_t size, int fd)
{
    if (arena_ || !SharedFileHolds(fd, size)) return STATUS_INVALID_PARAMETER;
    if (size > kMostSharedBytes - mappedBytes_) return STATUS_INSUFFICIENT_RESOURCES;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return STATUS_INSUFFICIENT_RESOURCES;
    arena_ = mapped;
    arenaSize_ = size;
    mappedBytes_ += size;
    return STATUS_SUCCESS;
}

// The headers point into the client's shared memory (the write's own file, or the arena), each span
// checked to lie inside it. The driver gets the request as a process's overlapped write: this thread
// does not wait for it.
void CClientConnection::StartWrite(Request& request, int fd)
{
    auto write = std::make_unique<Write>();
    write->Owner = this;
    write->Id = request.id;
    write->Fd = fd;
    write->Code = request.op == Op::StreamRead ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM;
    bool room;
    {
        // Only this thread adds to the list, so the room seen here stays.
        std::lock_guard<std::mutex> lock(flightMutex_);
        room = writes_.size() < kMostWrites;
    }
    // Past the limit the write is refused rather than waited for: the writes held may be on a pin that
    // never plays, and this thread must go on reading for the client's end.
    // A card whose output failed takes no more writes; what it records can still be read.
    NTSTATUS status = write->Code == IOCTL_KS_WRITE_STREAM ? writesRefused_.load() : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) status = room ? PrepareWrite(request, *write) : STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        Reply reply;
        reply.id = request.id;
        reply.status = status;
        outbox_.Post(device_channel::Encode(reply));
        return;
    }
    Write* const sent = write.get();
    {
        std::lock_guard<std::mutex> lock(flightMutex_);
        writes_.push_back(std::move(write));
    }
    // Done (and listed as finished) perhaps before IoCallDriver returns; only this thread frees it.
    kernel_host::UserBufferScope headers(sent->Headers.data(), sent->Headers.size(), true);
    kernel_host::UserBufferScope data(sent->Shared, sent->SharedSize, sent->Code == IOCTL_KS_READ_STREAM);
    IoCallDriver(sent->Device, sent->Irp);
}

NTSTATUS CClientConnection::PrepareWrite(Request& request, Write& write)
{
    const uint64_t size = request.inArena ? arenaSize_ : request.sharedSize;
    if (request.inArena ? !arena_ : !SharedFileHolds(write.Fd, size)) return STATUS_INVALID_PARAMETER;
    std::vector<uint8_t>& headers = request.payload;
    // Data arrives as an offset into the shared memory: each header's whole extent must lie there.
    if (!request_check::HeadersInside(headers, size)) return CStreamHeaderChain::kRefused;
    CStreamHeaderChain(headers.data(), headers.size()).ForEach([&](size_t at, const KSSTREAM_HEADER&) {
        write.DataFields.push_back(at + offsetof(KSSTREAM_HEADER, Data));
    });
    write.SharedSize = size;
    write.Shared = request.inArena ? arena_ : nullptr;
    if (!request.inArena && size) {
        // Only this thread maps, so the room seen here stays.
        if (size > kMostSharedBytes - mappedBytes_) return STATUS_INSUFFICIENT_RESOURCES;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, write.Fd, 0);
        if (mapped == MAP_FAILED) return STATUS_INSUFFICIENT_RESOURCES;
        write.Shared = mapped;
        write.OwnMapping = true;
        mappedBytes_ += size;
    }
    for (size_t field : write.DataFields) {
        uint64_t offset;
        std::memcpy(&offset, headers.data() + field, sizeof offset);
        void* data = offset == ~uint64_t{0} ? nullptr : static_cast<uint8_t*>(write.Shared) + offset;
        std::memcpy(headers.data() + field, &data, sizeof data);
    }
    write.Headers = std::move(headers);
    const NTSTATUS status = Reference(request.handle, in_process::RequiredAccess(write.Code), &write.File);
    if (!NT_SUCCESS(status)) return status;
    auto* file = static_cast<PFILE_OBJECT>(write.File);
    write.Device = kernel_host::RelatedDeviceObject(file);
    write.Irp = kernel_host::BuildDeviceControlIrp(write.Device, file, write.Code, nullptr, 0,
                                                   write.Headers.data(), static_cast<ULONG>(write.Headers.size()),
                                                   UserMode, nullptr, nullptr);
    if (!write.Irp) return STATUS_INSUFFICIENT_RESOURCES;
    IoSetCompletionRoutine(write.Irp, WriteCompleting, &write, TRUE, TRUE, TRUE);
    write.Irp->Overlay.AsynchronousParameters.UserApcRoutine = reinterpret_cast<PVOID>(&WriteDone);
    write.Irp->Overlay.AsynchronousParameters.UserApcContext = &write;
    return STATUS_SUCCESS;
}

// The driver completes the write, its IRP still there: no cancel may name it from now on.
NTSTATUS CClientConnection::WriteCompleting(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto& write = *static_cast<Write*>(context);
    CClientConnection& client = *write.Owner;
    std::unique_lock<std::mutex> lock(client.flightMutex_);
    // A cancel on another thread names this IRP now: it must not be freed under it. (A cancel on this
    // thread is what completes it.)
    client.flight_.wait(lock, [&] {
        return write.Canceller == std::thread::id() || write.Canceller == std::this_thread::get_id();
    });
    write.Irp = nullptr;
    return STATUS_SUCCESS;
}

// Its IRP gone: the write is pushed on the finisher's list (no lock, no allocation) and the finisher woken.
void CClientConnection::WriteDone(PVOID context, PIO_STATUS_BLOCK status, ULONG)
{
    auto& write = *static_cast<Write*>(context);
    CClientConnection& client = *write.Owner;
    client.handing_.fetch_add(1, std::memory_order_relaxed);
    write.Status = *status;
    write.NextAnswer = client.answering_.load(std::memory_order_relaxed);
    while (!client.answering_.compare_exchange_weak(write.NextAnswer, &write, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
    }
    sem_post(&client.handed_);
    client.handing_.fetch_sub(1, std::memory_order_release);
}

void CClientConnection::Finish()
{
    for (;;) {
        while (sem_wait(&handed_) != 0) {
        }
        Write* taken = answering_.exchange(nullptr, std::memory_order_acquire);
        // Newest first as pushed: turned round, so the client hears its writes in the order they were done.
        Write* ordered = nullptr;
        while (taken) {
            Write* next = taken->NextAnswer;
            taken->NextAnswer = ordered;
            ordered = taken;
            taken = next;
        }
        while (ordered) {
            Write* next = ordered->NextAnswer;  // read first: once answered, the write may be freed
            Answer(*ordered);
            ordered = next;
        }
        if (finishing_ && !answering_.load()) return;
    }
}

void CClientConnection::Answer(Write& write)
{
    Reply reply;
    reply.id = write.Id;
    reply.status = write.Status.Status;
    reply.value = write.Status.Information;
    reply.out = std::move(write.Headers);
    for (size_t field : write.DataFields) std::memset(reply.out.data() + field, 0, sizeof(void*));
    // Nothing reads the data now: its mapping and file go before the client hears, however long it is
    // until its next request.
    write.ReleaseData();
    outbox_.Post(device_channel::Encode(reply));
    // Last: once no write is in flight, a client that has gone may be torn down.
    std::lock_guard<std::mutex> lock(flightMutex_);
    const auto it = std::find_if(writes_.begin(), writes_.end(),
                                 [&](const std::unique_ptr<Write>& w) { return w.get() == &write; });
    done_.splice(done_.end(), writes_, it);
    flight_.notify_all();
}

// The finished writes' files and mappings let go, on the connection's thread.
void CClientConnection::ReleaseFinished()
{
    std::list<std::unique_ptr<Write>> finished;
    {
        std::lock_guard<std::mutex> lock(flightMutex_);
        finished.swap(done_);
    }
}

// As the end of a thread cancels the requests it has in flight: each write the driver holds is
// cancelled (its cancel routine gives it back), then all are waited for.
void CClientConnection::CancelWrites()
{
    std::unique_lock<std::mutex> lock(flightMutex_);
    for (;;) {
        const auto it = std::find_if(writes_.begin(), writes_.end(),
                                     [](const std::unique_ptr<Write>& w) { return w->Irp && !w->Cancelled; });
        if (it == writes_.end()) break;
        Write& write = **it;  // stays until this thread releases it, done or not
        write.Cancelled = true;
        write.Canceller = std::this_thread::get_id();
        PIRP irp = write.Irp;
        lock.unlock();
        IoCancelIrp(irp);
        lock.lock();
        write.Canceller = std::thread::id();
        flight_.notify_all();
    }
    flight_.wait(lock, [&] { return writes_.empty(); });
}

NTSTATUS CClientConnection::Interfaces(const Request& request, Reply& reply)
{
    GUID category;
    std::memcpy(&category, request.payload.data(), sizeof category);
    std::u16string list;
    const NTSTATUS status = in_process::InterfaceList(category, &list);
    if (!NT_SUCCESS(status)) return status;
    if (list.size() * 2 > device_channel::kMaxOut) return STATUS_BUFFER_OVERFLOW;
    reply.out.resize(list.size() * 2);
    if (!list.empty()) std::memcpy(reply.out.data(), list.data(), reply.out.size());  // no interface: no bytes
    return status;
}

NTSTATUS CClientConnection::InterfaceProperty(const Request& request, Reply& reply)
{
    std::u16string link(request.payload.size() / 2, u'\0');
    std::memcpy(link.data(), request.payload.data(), request.payload.size());
    std::vector<uint8_t> bytes;
    const NTSTATUS status = kernel_host::DeviceInterfaceProperty(link, request.code, &bytes);
    if (!NT_SUCCESS(status)) return status;
    if (bytes.size() > device_channel::kMaxOut) return STATUS_BUFFER_OVERFLOW;
    reply.out = std::move(bytes);
    return status;
}

bool CClientConnection::IsEnable(const std::vector<uint8_t>& event)
{
    KSEVENT header;
    if (event.size() < sizeof header) return false;
    std::memcpy(&header, event.data(), sizeof header);
    return header.Flags & KSEVENT_TYPE_ENABLE;
}

// An event data that names an object by a handle of the client gets a semaphore of the service in its
// place; any other kind goes to the driver as it came (a user-mode request may not name kernel objects).
NTSTATUS CClientConnection::EnableEvent(const Request& request, Reply& reply)
{
    if (request.outData.size() < sizeof(KSEVENTDATA) || !IsEnable(request.payload)) return STATUS_INVALID_PARAMETER;
    KSEVENTDATA data;
    std::memcpy(&data, request.outData.data(), sizeof data);
    KSEVENT header;
    std::memcpy(&header, request.payload.data(), sizeof header);
    auto relay = std::make_shared<Relay>(request.handle, request.key, header.Flags & KSEVENT_TYPE_ONESHOT,
                                         request.outData);
    const bool relayed = data.NotificationType == KSEVENTF_EVENT_HANDLE || data.NotificationType == KSEVENTF_SEMAPHORE_HANDLE;
    if (relayed) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (FindRelay(request.handle, request.key) != relays_.end()) return STATUS_INVALID_PARAMETER;
            if (relays_.size() >= kMostEvents) return STATUS_INSUFFICIENT_RESOURCES;
        }
        NTSTATUS status = kernel_host::CreateSemaphoreHandle(0, 0x7FFFFFFF, UserMode, &relay->SemaphoreHandle);
        if (NT_SUCCESS(status))
            status = ObReferenceObjectByHandle(relay->SemaphoreHandle, SYNCHRONIZE, *ExSemaphoreObjectType, UserMode,
                                               &relay->Semaphore, nullptr);
        if (!NT_SUCCESS(status)) return status;
        KSEVENTDATA own{};
        own.NotificationType = KSEVENTF_SEMAPHORE_HANDLE;
        own.SemaphoreHandle.Semaphore = relay->SemaphoreHandle;
        own.SemaphoreHandle.Adjustment = 1;
        std::memcpy(relay->Data.data(), &own, sizeof own);
    }
    PVOID file = nullptr;
    NTSTATUS status = Reference(request.handle, in_process::RequiredAccess(IOCTL_KS_ENABLE_EVENT), &file);
    if (!NT_SUCCESS(status)) return status;
    ULONG_PTR information = 0;
    std::vector<uint8_t> event = request.payload;
    status = in_process::ControlFile(file, IOCTL_KS_ENABLE_EVENT, event.data(), static_cast<DWORD>(event.size()),
                                     relay->Data.data(), static_cast<DWORD>(relay->Data.size()), &information);
    ObDereferenceObject(file);
    reply.value = information;
    if (!NT_SUCCESS(status) || !relayed) return status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A close of the handle may have come between: the driver has let the entry go with the file.
        if (closing_ || !handles_.count(request.handle)) return status;
        relays_.push_back(std::move(relay));
        if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
    }
    KeSetEvent(&rescan_, IO_NO_INCREMENT, FALSE);
    return status;
}

// The registration the key names, given the data it was enabled with; an unknown key goes to the driver
// on data of the service's, which the driver answers as it answers any event it does not know.
NTSTATUS CClientConnection::DisableEvent(const Request& request)
{
    std::shared_ptr<Relay> relay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = FindRelay(request.handle, request.key);
        if (it != relays_.end()) {
            relay = *it;
            relays_.erase(it);
        }
    }
    if (relay) KeSetEvent(&rescan_, IO_NO_INCREMENT, FALSE);
    std::vector<uint8_t> unknown = request.payload;
    PVOID data = relay ? relay->Data.data() : (unknown.empty() ? nullptr : unknown.data());
    const size_t size = relay ? std::min(request.payload.size(), relay->Data.size()) : unknown.size();
    PVOID file = nullptr;
    NTSTATUS status = Reference(request.handle, in_process::RequiredAccess(IOCTL_KS_DISABLE_EVENT), &file);
    if (!NT_SUCCESS(status)) return status;
    ULONG_PTR information = 0;
    status = in_process::ControlFile(file, IOCTL_KS_DISABLE_EVENT, size ? data : nullptr, static_cast<DWORD>(size),
                                     nullptr, 0, &information);
    ObDereferenceObject(file);
    return status;
}

std::vector<std::shared_ptr<CClientConnection::Relay>>::iterator CClientConnection::FindRelay(uint64_t handle, uint64_t key)
{
    return std::find_if(relays_.begin(), relays_.end(),
                        [&](const std::shared_ptr<Relay>& r) { return r->Handle == handle && r->Key == key; });
}

// The relays of a handle that is closed (or of every handle), taken out of the watch.
void CClientConnection::DropRelays(std::optional<uint64_t> handle)
{
    std::vector<std::shared_ptr<Relay>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto keep = std::stable_partition(relays_.begin(), relays_.end(), [&](const std::shared_ptr<Relay>& r) {
            return handle && r->Handle != *handle;
        });
        dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(relays_.end()));
        relays_.erase(keep, relays_.end());
    }
    if (!dropped.empty()) KeSetEvent(&rescan_, IO_NO_INCREMENT, FALSE);
}

// Waits on every relay at once, in the order they were enabled (so signals the driver gives in one go
// reach the client in its order); each count taken becomes one Signal message.
void CClientConnection::Watch()
{
    PVOID objects[MAXIMUM_WAIT_OBJECTS];
    KWAIT_BLOCK blocks[MAXIMUM_WAIT_OBJECTS];
    for (;;) {
        std::vector<std::shared_ptr<Relay>> watched;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            watched = relays_;
        }
        objects[0] = &rescan_;
        for (size_t i = 0; i < watched.size(); ++i) objects[i + 1] = watched[i]->Semaphore;
        const NTSTATUS status = KeWaitForMultipleObjects(static_cast<ULONG>(watched.size() + 1), objects, WaitAny,
                                                         Executive, KernelMode, FALSE, nullptr, blocks);
        const size_t index = static_cast<size_t>(status - STATUS_WAIT_0);
        if (index == 0 || index > watched.size()) continue;
        const std::shared_ptr<Relay>& relay = watched[index - 1];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = FindRelay(relay->Handle, relay->Key);
            // Disabled or closed meanwhile: the client no longer waits for it.
            if (it == relays_.end() || *it != relay) continue;
            if (relay->OneShot) relays_.erase(it);
        }
        outbox_.Post(device_channel::Encode(device_channel::Signal{relay->Handle, relay->Key}));
    }
}

NTSTATUS CClientConnection::Close(uint64_t id)
{
    HANDLE handle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handles_.find(id);
        if (it == handles_.end()) return STATUS_INVALID_HANDLE;
        handle = it->second;
        handles_.erase(it);
        pins_.erase(id);
    }
    const NTSTATUS status = ObCloseHandle(handle, UserMode);
    DropRelays(id);
    return status;
}

// As a process ends: its threads' requests in flight are cancelled and come back, then each last close
// of a handle sends the cleanup request and the close.
void CClientConnection::TearDown()
{
    // Whatever it sent last, a client that has gone (or broke the channel) is answered no more.
    shutdown(fd_, SHUT_RDWR);
    std::map<uint64_t, HANDLE> handles;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        handles.swap(handles_);
    }
    CancelWrites();
    ReleaseFinished();
    for (const auto& [id, handle] : handles) ObCloseHandle(handle, UserMode);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // No request runs now, so no enable can start the watcher after this.
    KeSetEvent(&rescan_, IO_NO_INCREMENT, FALSE);
    if (watcher_.joinable()) watcher_.join();
    DropRelays(std::nullopt);
    outbox_.Stop();
    if (arena_) munmap(arena_, arenaSize_);
    close(fd_);
}

#include "platform/win32/device_route.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ks/ks_types.h"
#include "platform/ks/stream_header_chain.h"
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/kernel_types.h"
#include "platform/wdm/object_manager.h"
#include "platform/win32/device_channel.h"

namespace device_route {

namespace {

using device_channel::Op;
using device_channel::Reply;
using device_channel::Request;

// An event this process enabled through the service: its own event or semaphore, referenced as the driver
// references it in process, signalled when the service says the driver signalled.
struct LocalEvent {
    PVOID Object = nullptr;
    bool Semaphore = false;
    bool OneShot = false;
};

void SignalLocal(const LocalEvent& event)
{
    if (!event.Semaphore) {
        KeSetEvent(static_cast<PRKEVENT>(event.Object), IO_NO_INCREMENT, FALSE);
        return;
    }
    // Past its limit the kernel would stop the machine; a count the client cannot hold is dropped.
    auto* semaphore = static_cast<PRKSEMAPHORE>(event.Object);
    if (KeReadStateSemaphore(semaphore) < semaphore->Limit) KeReleaseSemaphore(semaphore, IO_NO_INCREMENT, 1, FALSE);
}

// The connection to the service. Requests go out under one lock. Whichever waiting thread finds nobody
// reading reads the socket itself and hands out what comes (a reply of its own costs no hand-over between
// threads); a reply for another wakes that thread only, and a reader whose reply came hands the reading on
// to one thread that still waits. Once an event is enabled, a listener thread takes its turn too (when no
// request waits), so that signals that come while no request waits are passed on to the events.
class CServiceClient {
public:
    explicit CServiceClient(int fd) : fd_(fd), reader_(fd) {}
    ~CServiceClient()
    {
        shutdown(fd_, SHUT_RDWR);  // a read in progress ends, and with it the listener
        std::thread listener;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener.swap(listener_);
        }
        if (listener.joinable()) listener.join();
        close(fd_);
        Lose();
        if (arena_) munmap(arena_, kArenaBytes);
    }
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    NTSTATUS Call(Request request, Reply& reply, int passFd = -1)
    {
        Waiter waiter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lost_) return STATUS_DEVICE_REMOVED;
            request.id = ++lastId_;
            waiting_[request.id] = &waiter;
        }
        bool sent;
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            const bool own = request.op == Op::Arena;
            sent = device_channel::SendMessage(fd_, device_channel::Encode(request), passFd);
            // The arena goes out inside a caller's first write, ahead of it: counted, it would tell the
            // caller its write had gone while it had not.
            if (!own) ++sentCount_;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!sent) {
            waiting_.erase(request.id);
            return STATUS_DEVICE_REMOVED;
        }
        while (!waiter.done) {
            if (reading_)
                waiter.wake.wait(lock);
            else
                ReadOne(lock, &waiter);
        }
        if (!waiter.reply) return STATUS_DEVICE_REMOVED;
        reply = std::move(*waiter.reply);
        return reply.status;
    }

    uint64_t Sent() const { return sentCount_; }

    // A block of the connection's arena for one write's data (its offset; the arena's start in *base), or
    // nullopt when there is no arena or no room: the write then goes with a file of its own.
    std::optional<uint64_t> TakeArenaBlock(uint64_t size, uint8_t** base)
    {
        std::call_once(arenaMade_, [this] { MakeArena(); });
        if (!arena_ || size == 0 || size > kArenaBytes) return std::nullopt;
        std::lock_guard<std::mutex> lock(arenaMutex_);
        uint64_t at = 0;
        for (const auto& [offset, length] : arenaBlocks_) {
            if (offset - at >= size) break;
            at = (offset + length + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
        }
        if (at > kArenaBytes || kArenaBytes - at < size) return std::nullopt;
        arenaBlocks_.emplace(at, size);
        *base = arena_;
        return at;
    }
    void GiveArenaBlock(uint64_t offset)
    {
        std::lock_guard<std::mutex> lock(arenaMutex_);
        arenaBlocks_.erase(offset);
    }

    using EventKey = std::pair<uint64_t, uint64_t>;  // the handle, the address of the event data

    // Listed before the enable goes out, so a signal that comes before its reply finds it. False when the
    // key is listed already (the object is then not taken).
    bool AddEvent(EventKey key, LocalEvent event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!events_.emplace(key, event).second) return false;
        if (!listener_.joinable() && !lost_) listener_ = std::thread([this] { Listen(); });
        return true;
    }
    // A handle's events (every event without one), no longer signalled from here on.
    void DropEvents(std::optional<uint64_t> handle, std::optional<uint64_t> key = std::nullopt)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = events_.begin(); it != events_.end();) {
            if ((handle && it->first.first != *handle) || (key && it->first.second != *key)) {
                ++it;
                continue;
            }
            ObDereferenceObject(it->second.Object);
            it = events_.erase(it);
        }
    }

    // Changes of the audio values from now on; the listener reads them while no request waits.
    void HearAudio(std::function<void(const device_channel::AudioChange&)> changed)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        audioChanged_ = std::move(changed);
        if (!listener_.joinable() && !lost_) listener_ = std::thread([this] { Listen(); });
    }

private:
    struct Waiter {
        bool done = false;
        std::optional<Reply> reply;
        std::condition_variable wake;  // its reply came, or it is to read
    };

    // Writes in flight of about 0.7 s of 8 channels of 32-bit samples at 48 kHz; past that a write brings a file
    // of its own.
    static constexpr uint64_t kArenaBytes = 1 << 20;
    static constexpr uint64_t kArenaAlign = 64;

    // One shared memory file for the connection's stream data, sealed at its size and handed over once.
    void MakeArena()
    {
        const int fd = memfd_create("spatifex-stream-arena", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return;
        void* mapped = MAP_FAILED;
        if (ftruncate(fd, kArenaBytes) == 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
            mapped = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        Request request;
        request.op = Op::Arena;
        request.sharedSize = kArenaBytes;
        Reply reply;
        if (mapped != MAP_FAILED && NT_SUCCESS(Call(std::move(request), reply, fd)))
            arena_ = static_cast<uint8_t*>(mapped);
        else if (mapped != MAP_FAILED)
            munmap(mapped, kArenaBytes);
        close(fd);
    }

    // Called and left with the lock held; the read itself runs without it, by one thread at a time (self:
    // the request thread that reads, null for the listener).
    void ReadOne(std::unique_lock<std::mutex>& lock, Waiter* self)
    {
        reading_ = true;
        lock.unlock();
        const bool got = reader_.Next(body_);
        lock.lock();
        reading_ = false;
        if (!got || !HandOut(self)) LoseLocked();
        // A reader that still waits, or the listener, reads on; one whose reply came hands over.
        if (self && self->done) {
            if (!waiting_.empty())
                waiting_.begin()->second->wake.notify_one();
            else
                listenerWake_.notify_one();
        }
    }

    // False for a message that is neither a reply somebody waits for nor a signal: the channel is then not
    // to be trusted.
    bool HandOut(Waiter* self)
    {
        std::optional<Reply> reply = device_channel::ParseReply(body_.data(), body_.size());
        if (!reply) {
            if (const auto change = device_channel::ParseAudioChange(body_.data(), body_.size())) {
                if (!audioChanged_) return false;  // never asked for
                audioChanged_(*change);
                return true;
            }
            const std::optional<device_channel::Signal> signal = device_channel::ParseSignal(body_.data(), body_.size());
            if (!signal) return false;
            Signalled(*signal);
            return true;
        }
        const auto it = waiting_.find(reply->id);
        if (it == waiting_.end()) return false;
        Waiter* waiter = it->second;
        waiter->reply = std::move(*reply);
        waiter->done = true;
        waiting_.erase(it);
        if (waiter != self) waiter->wake.notify_one();
        return true;
    }

    void Listen()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!lost_) {
            if (reading_)
                listenerWake_.wait(lock);
            else
                ReadOne(lock, nullptr);
        }
    }

    void Lose()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LoseLocked();
    }

    void LoseLocked()
    {
        lost_ = true;
        for (auto& [id, waiter] : waiting_) {
            waiter->done = true;
            waiter->wake.notify_one();
        }
        waiting_.clear();
        listenerWake_.notify_one();
        for (auto& [key, event] : events_) ObDereferenceObject(event.Object);
        events_.clear();
    }

    // A signal for an event disabled meanwhile finds nothing: it was the driver's before the disable.
    void Signalled(const device_channel::Signal& signal)
    {
        const auto it = events_.find({signal.handle, signal.key});
        if (it == events_.end()) return;
        SignalLocal(it->second);
        if (!it->second.OneShot) return;
        ObDereferenceObject(it->second.Object);
        events_.erase(it);
    }

    int fd_;
    std::mutex sendMutex_;
    std::atomic<uint64_t> sentCount_{0};
    std::mutex mutex_;
    std::condition_variable listenerWake_;
    std::map<uint32_t, Waiter*> waiting_;
    std::map<EventKey, LocalEvent> events_;
    std::function<void(const device_channel::AudioChange&)> audioChanged_;
    uint32_t lastId_ = 0;
    bool lost_ = false;
    bool reading_ = false;
    // Used by the thread that reads, one at a time (handed on under the lock).
    device_channel::CMessageReader reader_;
    std::vector<uint8_t> body_;
    std::thread listener_;
    std::once_flag arenaMade_;
    uint8_t* arena_ = nullptr;  // set once, by the first stream write
    std::mutex arenaMutex_;
    std::map<uint64_t, uint64_t> arenaBlocks_;  // offset, size: the blocks of writes in flight
};

bool InProcessAsked()
{
    const char* value = std::getenv(kInProcessVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

CServiceClient* Client()
{
    static std::once_flag decided;
    static std::unique_ptr<CServiceClient> client;
    std::call_once(decided, [] {
        if (InProcessAsked()) return;
        const int fd = device_channel::Connect();
        if (fd >= 0) client = std::make_unique<CServiceClient>(fd);
    });
    return client.get();
}

uint64_t RemoteHandle(HANDLE handle) { return reinterpret_cast<uint64_t>(handle) & ~device_channel::kServiceHandleBit; }

// IOCTL_KS_WRITE_STREAM and IOCTL_KS_READ_STREAM: the headers go in the message with each Data turned into
// an offset in one shared memory file that holds the data (a write's, copied in; a read's, filled by the
// driver and copied out once the reply comes); the reply brings the headers back as the driver left them.
NTSTATUS StreamTransfer(CServiceClient& client, HANDLE handle, void* out, DWORD outSize, ULONG_PTR* information, bool read)
{
    if (!out) return CStreamHeaderChain::kRefused;
    std::vector<uint8_t> headers(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
    const CStreamHeaderChain chain(headers.data(), headers.size());
    if (!chain.Whole()) return CStreamHeaderChain::kRefused;
    struct Span {
        size_t at;
        const void* data;
        uint64_t used, extent;
    };
    std::vector<Span> spans;
    uint64_t total = 0;
    chain.ForEach([&](size_t at, const KSSTREAM_HEADER& header) {
        const uint64_t extent = std::max(header.FrameExtent, header.DataUsed);
        spans.push_back({at, header.Data, header.DataUsed, extent});
        if (header.Data) total += (extent + 15) / 16 * 16;
    });
    if (total > device_channel::kMaxStreamBytes) return STATUS_INSUFFICIENT_RESOURCES;
    // The connection's arena when the data fits, else a file of the write's own (sealed at its size: the
    // service maps it and must never see it shrink under the driver).
    uint8_t* arena = nullptr;
    const std::optional<uint64_t> block = client.TakeArenaBlock(total, &arena);
    int fd = -1;
    uint8_t* shared = block ? arena + *block : nullptr;
    if (!block) {
        fd = memfd_create("spatifex-stream", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return STATUS_INSUFFICIENT_RESOURCES;
        void* mapped = MAP_FAILED;
        if (total && (ftruncate(fd, static_cast<off_t>(total)) != 0 ||
                      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
                      (mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED)) {
            close(fd);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (total) shared = static_cast<uint8_t*>(mapped);
    }
    uint64_t offset = 0;
    for (const Span& span : spans) {
        uint64_t where = ~uint64_t{0};  // no data
        if (span.data) {
            if (!read) std::memcpy(shared + offset, span.data, span.used);
            where = (block ? *block : 0) + offset;
            offset += (span.extent + 15) / 16 * 16;
        }
        std::memcpy(headers.data() + span.at + offsetof(KSSTREAM_HEADER, Data), &where, sizeof where);
    }
    if (!block && total && !read) munmap(shared, total);
    Request request;
    request.op = read ? Op::StreamRead : Op::StreamWrite;
    request.handle = RemoteHandle(handle);
    request.sharedSize = block ? 0 : total;
    request.inArena = block.has_value();
    request.payload = std::move(headers);
    Reply reply;
    const NTSTATUS status = client.Call(std::move(request), reply, fd);
    // Answered: the driver is done with the data. A read's comes back into the caller's buffers, as much of
    // each as the driver says it filled.
    if (read && reply.out.size() == outSize) {
        offset = 0;
        for (const Span& span : spans) {
            if (!span.data) continue;
            KSSTREAM_HEADER header;
            std::memcpy(&header, reply.out.data() + span.at, sizeof header);
            std::memcpy(const_cast<void*>(span.data), shared + offset, std::min<uint64_t>(header.DataUsed, span.extent));
            offset += (span.extent + 15) / 16 * 16;
        }
    }
    if (!block && total && read) munmap(shared, total);
    if (block) client.GiveArenaBlock(*block);
    if (fd >= 0) close(fd);
    if (reply.out.size() == outSize) {
        // The driver's changes to the headers, each keeping the caller's own data pointer.
        for (const Span& span : spans) {
            const void* data = span.data;
            std::memcpy(reply.out.data() + span.at + offsetof(KSSTREAM_HEADER, Data), &data, sizeof data);
        }
        std::memcpy(out, reply.out.data(), outSize);
    }
    *information = static_cast<ULONG_PTR>(reply.value);
    return status;
}

// IOCTL_KS_ENABLE_EVENT: an event data that names an event or semaphore of this process keeps it here
// (referenced, as the driver would); the service signals one of its own in its place and says so. The
// event data's address is the registration's name, as it is to a disable in the kernel.
NTSTATUS EnableEvent(CServiceClient& client, HANDLE handle, const void* in, DWORD inSize, void* out, DWORD outSize,
                     ULONG_PTR* information)
{
    if (!out || outSize < sizeof(KSEVENTDATA) || outSize > device_channel::kMaxEventData || inSize > device_channel::kMaxIn)
        return STATUS_INVALID_PARAMETER;
    KSEVENT event;
    std::memcpy(&event, in, sizeof event);
    KSEVENTDATA data;
    std::memcpy(&data, out, sizeof data);
    LocalEvent local;
    local.OneShot = event.Flags & KSEVENT_TYPE_ONESHOT;
    NTSTATUS status = STATUS_SUCCESS;
    if (data.NotificationType == KSEVENTF_EVENT_HANDLE) {
        status = ObReferenceObjectByHandle(data.EventHandle.Event, SYNCHRONIZE, *ExEventObjectType, UserMode,
                                           &local.Object, nullptr);
    } else if (data.NotificationType == KSEVENTF_SEMAPHORE_HANDLE) {
        local.Semaphore = true;
        status = ObReferenceObjectByHandle(data.SemaphoreHandle.Semaphore, SYNCHRONIZE, *ExSemaphoreObjectType,
                                           UserMode, &local.Object, nullptr);
    }
    if (!NT_SUCCESS(status)) return status;
    const CServiceClient::EventKey key{RemoteHandle(handle), reinterpret_cast<uint64_t>(out)};
    if (local.Object && !client.AddEvent(key, local)) {
        ObDereferenceObject(local.Object);
        return STATUS_INVALID_PARAMETER;  // this event data is enabled already
    }
    Request request;
    request.op = Op::EventEnable;
    request.handle = key.first;
    request.key = key.second;
    request.payload.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
    request.outData.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outSize);
    Reply reply;
    status = client.Call(std::move(request), reply);
    if (!NT_SUCCESS(status) && local.Object) client.DropEvents(key.first, key.second);
    *information = static_cast<ULONG_PTR>(reply.value);
    return status;
}

// IOCTL_KS_DISABLE_EVENT: the registration the event data's address names. It is signalled no more from
// the moment the request goes.
NTSTATUS DisableEvent(CServiceClient& client, HANDLE handle, const void* in, DWORD inSize)
{
    if (inSize > device_channel::kMaxEventData) return STATUS_INVALID_PARAMETER;
    Request request;
    request.op = Op::EventDisable;
    request.handle = RemoteHandle(handle);
    request.key = reinterpret_cast<uint64_t>(in);
    client.DropEvents(request.handle, request.key);
    if (inSize) request.payload.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
    Reply reply;
    return client.Call(std::move(request), reply);
}

}  // namespace

bool UseService() { return Client() != nullptr; }

uint64_t SentRequests()
{
    CServiceClient* client = Client();
    return client ? client->Sent() : 0;
}

bool IsServiceHandle(HANDLE handle)
{
    const uint64_t value = reinterpret_cast<uint64_t>(handle);
    // The kernel bit (63) is never one of ours.
    return (value >> 62) == 1;
}

NTSTATUS ServiceCreate(HANDLE root, std::u16string_view name, DWORD access, DWORD share, HANDLE* handle)
{
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    if (root && !IsServiceHandle(root)) return STATUS_INVALID_HANDLE;
    if (name.empty() || name.size() * 2 > device_channel::kMaxName) return STATUS_OBJECT_NAME_INVALID;
    Request request;
    request.op = Op::Create;
    request.handle = root ? RemoteHandle(root) : 0;
    request.access = access;
    request.share = share;
    request.payload.resize(name.size() * 2);
    std::memcpy(request.payload.data(), name.data(), request.payload.size());
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (NT_SUCCESS(status)) *handle = reinterpret_cast<HANDLE>(reply.value | device_channel::kServiceHandleBit);
    return status;
}

NTSTATUS ServiceControl(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        ULONG_PTR* information)
{
    *information = 0;
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM)
        return StreamTransfer(*client, handle, out, outSize, information, code == IOCTL_KS_READ_STREAM);
    if (code == IOCTL_KS_DISABLE_EVENT) return DisableEvent(*client, handle, in, inSize);
    if (code == IOCTL_KS_ENABLE_EVENT && inSize >= sizeof(KSEVENT)) {
        KSEVENT event;
        std::memcpy(&event, in, sizeof event);
        // Support queries carry plain data and go as any request.
        if (event.Flags & KSEVENT_TYPE_ENABLE) return EnableEvent(*client, handle, in, inSize, out, outSize, information);
    }
    if (inSize > device_channel::kMaxIn || outSize > device_channel::kMaxOut) return STATUS_INSUFFICIENT_RESOURCES;
    Request request;
    request.op = Op::Control;
    request.handle = RemoteHandle(handle);
    request.code = code;
    request.outSize = outSize;
    if (inSize) request.payload.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
    // Only a buffered request's output starts empty: any other reads what the caller put there.
    constexpr DWORD kMethodBuffered = 0;
    if (outSize && (code & 3) != kMethodBuffered)
        request.outData.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outSize);
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (reply.out.size() <= outSize && !reply.out.empty()) std::memcpy(out, reply.out.data(), reply.out.size());
    *information = static_cast<ULONG_PTR>(reply.value);
    return status;
}

NTSTATUS ServiceClose(HANDLE handle)
{
    CServiceClient* client = Client();
    if (!client) return STATUS_INVALID_HANDLE;
    Request request;
    request.op = Op::Close;
    request.handle = RemoteHandle(handle);
    Reply reply;
    const NTSTATUS status = client->Call(request, reply);
    // The driver let the handle's events go with its file.
    client->DropEvents(request.handle);
    return status;
}

}  // namespace device_route

namespace device_route {

NTSTATUS ServiceInterfaces(const GUID& category, std::u16string* list)
{
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    Request request;
    request.op = Op::Interfaces;
    request.payload.resize(sizeof category);
    std::memcpy(request.payload.data(), &category, sizeof category);
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (NT_SUCCESS(status)) {
        list->assign(reply.out.size() / 2, u'\0');
        if (!list->empty()) std::memcpy(list->data(), reply.out.data(), list->size() * 2);  // no category: no bytes
    }
    return status;
}

NTSTATUS ServiceInterfaceProperty(std::u16string_view link, ULONG property, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    if (link.empty() || link.size() * 2 > device_channel::kMaxName) return STATUS_OBJECT_NAME_INVALID;
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    Request request;
    request.op = Op::InterfaceProperty;
    request.code = property;
    request.payload.resize(link.size() * 2);
    std::memcpy(request.payload.data(), link.data(), request.payload.size());
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (NT_SUCCESS(status)) *bytes = std::move(reply.out);
    return status;
}

}  // namespace device_route

namespace device_route {

NTSTATUS ServiceAudioValues(std::function<void(const device_channel::AudioChange&)> changed,
                            std::vector<device_channel::AudioValue>* values)
{
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    // Heard before asked: a change that comes ahead of the reply finds its taker.
    client->HearAudio(std::move(changed));
    Request request;
    request.op = Op::AudioValues;
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (!NT_SUCCESS(status)) return status;
    std::optional<std::vector<device_channel::AudioValue>> got = device_channel::ParseAudioValuesBytes(reply.out);
    if (!got) return STATUS_INVALID_PARAMETER;
    *values = std::move(*got);
    return status;
}

NTSTATUS ServiceAudioSet(const device_channel::AudioChange& change, device_channel::AudioValue* now)
{
    CServiceClient* client = Client();
    if (!client) return STATUS_DEVICE_REMOVED;
    Request request;
    request.op = Op::AudioSet;
    request.payload = device_channel::AudioChangeBytes(change);
    Reply reply;
    const NTSTATUS status = client->Call(std::move(request), reply);
    if (!NT_SUCCESS(status)) return status;
    const std::optional<std::vector<device_channel::AudioValue>> got = device_channel::ParseAudioValuesBytes(reply.out);
    if (!got || got->size() != 1) return STATUS_INVALID_PARAMETER;
    *now = got->front();
    return status;
}

}  // namespace device_route

/*
 * Runs the listening side of a per-user service: a lock file admits one instance, a Unix stream
 * socket takes connections, and one thread accepts them. Start stores the callbacks, then opens
 * the socket and starts that thread, which checks each peer's user and number of connections
 * before giving it a CClientConnection. Connections that end stay listed until Reap removes and
 * joins them, on the next accept or a call of Malformed. The list is shared between the listener,
 * the connections' end callbacks and the public methods, under one mutex that must not be held
 * while a connection is joined.
 */
#include "platform/service/kernel_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/service/client_connection.h"
#include "platform/service/service_limits.h"
#include "platform/win32/device_channel.h"

class CKernelService::Impl {
public:
    // Also runs after an Open that failed halfway, so each step checks what exists. The listener
    // is joined first, so that no client can be added once the list is taken.
    ~Impl()
    {
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            // The listener never reads this count back, so the descriptor stays readable and the
            // wake cannot be lost, even if it comes before the poll.
            [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
        }
        if (listener_.joinable()) listener_.join();
        // An instance that lost the race for the lock has no listening socket, so it leaves the
        // running service's socket file in place.
        if (listenFd_ >= 0) {
            close(listenFd_);
            unlink(socketPath_.c_str());
        }
        // Taken out of the shared list because a connection's end callback locks the mutex:
        // joining its thread with the lock held could deadlock.
        std::list<std::unique_ptr<CClientConnection>> clients;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients.swap(clients_);
        }
        for (auto& client : clients) client->Stop();
        clients.clear();  // joins each once its handles are closed
        if (wakeFd_ >= 0) close(wakeFd_);
        if (lockFd_ >= 0) close(lockFd_);  // drops the one-per-user lock last
    }

    bool Open(std::string& error)
    {
        const std::optional<std::string> lockPath = device_channel::LockPath();
        const std::optional<std::string> socketPath = device_channel::SocketPath();
        if (!lockPath || !socketPath) {
            error = "the runtime folder is refused: it must be a folder of this user that nobody else can write";
            return false;
        }
        socketPath_ = *socketPath;
        lockFd_ = open(lockPath->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) {
            error = "cannot open " + *lockPath;
            return false;
        }
        // Without waiting: a held lock means another instance runs, and the file then gives its
        // process number for the message. The last byte of the buffer stays zero to end the
        // string; an empty file shows as "?".
        if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            char pid[32] = {};
            [[maybe_unused]] const ssize_t got = pread(lockFd_, pid, sizeof pid - 1, 0);
            error = "already running (process " + std::string(pid[0] ? pid : "?") + ", socket " + socketPath_ + ")";
            return false;
        }
        const std::string self = std::to_string(getpid());
        // Emptied first, as a shorter number would keep the old tail: 678 written over 12345 would
        // read 67845.
        if (ftruncate(lockFd_, 0) != 0 || pwrite(lockFd_, self.data(), self.size(), 0) != ssize_t(self.size())) {
            error = "cannot write " + *lockPath;
            return false;
        }
        sockaddr_un address{};
        // Equal length is refused too, which leaves room for the terminating zero.
        if (socketPath_.size() >= sizeof address.sun_path) {
            error = "the socket's path is too long: " + socketPath_;
            return false;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size());
        unlink(socketPath_.c_str());  // left by a service that died: the lock says none runs
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The socket file is created by bind with mode 0777 less 0177, that is 0600. The mask
        // belongs to the whole process, so it is put back at once.
        const mode_t mask = umask(0177);
        const bool bound = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        umask(mask);
        if (!bound || listen(listenFd_, 64) != 0) {
            error = "cannot listen on " + socketPath_ + ": " + std::strerror(errno);
            return false;
        }
        wakeFd_ = eventfd(0, EFD_CLOEXEC);
        if (wakeFd_ < 0) {
            error = "no event descriptor";
            return false;
        }
        // Last, since the thread uses both descriptors as soon as it runs.
        listener_ = std::thread([this] { Listen(); });
        return true;
    }

    void Listen()
    {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so a stop wins over a connection that is waiting.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Reap();
            // Peers whose process is unknown count as process 0 and share one allowance.
            const int peer = device_channel::PeerPid(fd).value_or(0);
            if (device_channel::PeerUid(fd) != geteuid() || !RoomFor(peer)) {
                // Counted before the close: the peer sees the refusal only once it is on record.
                ++refused_;
                close(fd);
                continue;
            }
            auto client = std::make_unique<CClientConnection>(fd, peer, audio_, [this] {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    changed_.notify_all();
                }
                // Called with the mutex released, so the callback may ask for counts such as
                // Clients, which lock it.
                if (clientEnded_) clientEnded_();
            }, writesRefused_);
            // Started and published under one lock: whoever joins it sees its thread, and no request is
            // served before the client is listed (the counts would miss its handles).
            {
                std::lock_guard<std::mutex> lock(mutex_);
                client->Start();
                clients_.push_back(std::move(client));
                changed_.notify_all();
            }
        }
    }

    // Joins the clients whose connections have ended.
    void Reap()
    {
        // Declared outside the locked block, so the connections are destroyed, and their threads
        // joined, after the mutex is released.
        std::list<std::unique_ptr<CClientConnection>> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = clients_.begin(); it != clients_.end();) {
                if ((*it)->Finished()) {
                    // Counted as the client leaves the list, hence once per connection.
                    if ((*it)->Malformed()) ++malformed_;
                    ended.push_back(std::move(*it));
                    it = clients_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    // Whether the process may open another connection.
    bool RoomFor(int peer) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t count = 0;
        for (const auto& client : clients_) count += !client->Finished() && client->Peer() == peer ? 1 : 0;
        // The new connection is not listed yet, so "less than" allows exactly the limit. Only the
        // listener adds clients, so the answer holds until it does.
        return count < service_limits::kMostConnections;
    }

    // The caller holds the mutex; locking it again here would deadlock.
    size_t LiveClients() const
    {
        size_t count = 0;
        for (const auto& client : clients_) count += client->Finished() ? 0 : 1;
        return count;
    }

    std::function<void()> clientEnded_;
    // Connections keep references to this and to writesRefused_, so both must outlive them.
    AudioValuesServer audio_;
    std::string socketPath_;
    int lockFd_ = -1, listenFd_ = -1, wakeFd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::list<std::unique_ptr<CClientConnection>> clients_;
    std::atomic<size_t> refused_{0}, malformed_{0};
    std::atomic<NTSTATUS> writesRefused_{STATUS_SUCCESS};
    std::thread listener_;
};

std::unique_ptr<CKernelService> CKernelService::Start(std::string& error, std::function<void()> clientEnded,
                                                      AudioValuesServer audio)
{
    auto impl = std::make_unique<Impl>();
    impl->clientEnded_ = std::move(clientEnded);
    impl->audio_ = std::move(audio);
    // On failure the Impl is destroyed here and gives back whatever Open had acquired.
    if (!impl->Open(error)) return nullptr;
    return std::unique_ptr<CKernelService>(new CKernelService(std::move(impl)));
}

CKernelService::CKernelService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CKernelService::~CKernelService() = default;

const std::string& CKernelService::SocketPath() const { return impl_->socketPath_; }

size_t CKernelService::Clients() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->LiveClients();
}

size_t CKernelService::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    size_t count = 0;
    // Unlike Clients, this includes connections that have ended but are not reaped yet.
    for (const auto& client : impl_->clients_) count += client->Handles();
    return count;
}

size_t CKernelService::EnabledEvents() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    size_t count = 0;
    for (const auto& client : impl_->clients_) count += client->Events();
    return count;
}

void CKernelService::AudioChanged(const device_channel::AudioChange& change)
{
    // Encoded once, before the lock, and the same bytes are offered to each client.
    const std::vector<uint8_t> message = device_channel::Encode(change);
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    for (const auto& client : impl_->clients_) client->TellAudio(message);
}

size_t CKernelService::Refused() const { return impl_->refused_; }

// Connections read this value through their reference, so it reaches those already open;
// STATUS_SUCCESS lets writes through again.
void CKernelService::RefuseWrites(NTSTATUS status) { impl_->writesRefused_ = status; }

size_t CKernelService::Malformed() const
{
    // A malformed connection is counted only when reaped, so the ended ones are reaped first; this
    // may wait for their threads.
    impl_->Reap();
    return impl_->malformed_;
}

bool CKernelService::WaitForClients(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    // Waits for exactly this count and returns false on timeout. A count that is passed through
    // briefly can be missed, as it is tested only on waking.
    return impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return impl_->LiveClients() == count; });
}

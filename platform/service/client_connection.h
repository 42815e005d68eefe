#pragma once
// One client connection of the service: its own table of handles (the values it names are indexes into it,
// so it never reaches another client's objects), its stream writes in flight, its enabled events and the
// thread that reads its requests. However the connection ends, it is ended as a process is: the writes the
// driver still holds are cancelled, then its handles are closed (cleanup and close requests).
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/service/kernel_service.h"
#include "platform/service/outbox.h"
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/io_manager.h"
#include "platform/wdm/kernel_types.h"
#include "platform/win32/device_channel.h"

class CClientConnection {
    using Reply = device_channel::Reply;
    using Request = device_channel::Request;

public:
    // peer: the client's process. writesRefused: STATUS_SUCCESS while the card plays; else the status every
    // later stream write gets.
    // audio: the service's answers to the audio values' requests; it outlives the connection.
    CClientConnection(int fd, int peer, const AudioValuesServer& audio, std::function<void()> ended,
                      const std::atomic<NTSTATUS>& writesRefused);
    ~CClientConnection();
    CClientConnection(const CClientConnection&) = delete;
    CClientConnection& operator=(const CClientConnection&) = delete;

    void Start()
    {
        finisher_ = std::thread([this] { Finish(); });
        reader_ = std::thread([this] { Read(); });
    }
    // Ends the connection as if the client had gone.
    void Stop();
    bool Finished() const { return finished_; }
    int Peer() const { return peer_; }
    bool Malformed() const { return malformed_; }
    size_t Handles() const;
    size_t Events() const;
    // A change of the audio values, sent once the client has asked for them.
    void TellAudio(const std::vector<uint8_t>& message);

private:
    struct Relay;
    struct Write;

    void Read();

    // The client's handle as a referenced file object of the service, checked for the access.
    NTSTATUS Reference(uint64_t id, ACCESS_MASK access, PVOID* object);
    Reply Run(Request& request, int fd);
    NTSTATUS Create(const Request& request, uint64_t& id);
    NTSTATUS Control(Request& request, Reply& reply);

    // A shared memory file of the client's, sealed so that it never shrinks under the driver.
    static bool SharedFileHolds(int fd, uint64_t size);

    // The connection's arena, mapped until the connection ends; one per connection.
    NTSTATUS TakeArena(uint64_t size, int fd);

    // The headers point into the client's shared memory (the write's own file, or the arena), each span
    // checked to lie inside it. The driver gets the request as a process's overlapped write: this thread
    // does not wait for it.
    void StartWrite(Request& request, int fd);
    NTSTATUS PrepareWrite(Request& request, Write& write);

    // The driver completes the write, its IRP still there: no cancel may name it from now on.
    static NTSTATUS WriteCompleting(PDEVICE_OBJECT, PIRP, PVOID context);

    // Its IRP gone: handed to the finisher, allocating nothing and waiting on nothing, since the thread that
    // completes a write is the driver's render pump or the card's clock, which every client shares.
    static void WriteDone(PVOID context, PIO_STATUS_BLOCK status, ULONG);
    // The finisher's thread: each write handed to it is answered in the order the writes were done.
    void Finish();
    // The reply, with the headers as the driver left them (no address of ours in them).
    void Answer(Write& write);

    // The finished writes' files and mappings let go, on the connection's thread.
    void ReleaseFinished();

    // As the end of a thread cancels the requests it has in flight: each write the driver holds is
    // cancelled (its cancel routine gives it back), then all are waited for.
    void CancelWrites();
    static NTSTATUS Interfaces(const Request& request, Reply& reply);
    static NTSTATUS InterfaceProperty(const Request& request, Reply& reply);
    NTSTATUS AudioValues(Reply& reply);
    NTSTATUS AudioSet(const Request& request, Reply& reply);
    static bool IsEnable(const std::vector<uint8_t>& event);

    // An event data that names an object by a handle of the client gets a semaphore of the service in its
    // place; any other kind goes to the driver as it came (a user-mode request may not name kernel objects).
    NTSTATUS EnableEvent(const Request& request, Reply& reply);

    // The registration the key names, given the data it was enabled with; an unknown key goes to the driver
    // on data of the service's, which the driver answers as it answers any event it does not know.
    NTSTATUS DisableEvent(const Request& request);
    std::vector<std::shared_ptr<Relay>>::iterator FindRelay(uint64_t handle, uint64_t key);

    // The relays of a handle that is closed (or of every handle), taken out of the watch.
    void DropRelays(std::optional<uint64_t> handle);

    // Waits on every relay at once, in the order they were enabled (so signals the driver gives in one go
    // reach the client in its order); each count taken becomes one Signal message.
    void Watch();
    NTSTATUS Close(uint64_t id);

    // As a process ends: its threads' requests in flight are cancelled and come back, then each last close
    // of a handle sends the cleanup request and the close.
    void TearDown();

    const int fd_;
    const int peer_;
    const AudioValuesServer& audio_;
    std::atomic<bool> hearsAudio_{false};
    std::function<void()> ended_;
    const std::atomic<NTSTATUS>& writesRefused_;
    COutbox outbox_;
    mutable std::mutex mutex_;
    std::map<uint64_t, HANDLE> handles_;
    std::set<uint64_t> pins_;  // the handles opened on another
    uint64_t lastHandle_ = 0;
    bool closing_ = false;
    bool stopping_ = false;
    // The writes the driver holds (in the order sent), and those done but not yet let go.
    std::mutex flightMutex_;
    std::condition_variable flight_;
    std::list<std::unique_ptr<Write>> writes_, done_;
    // The writes done and not yet answered, newest first, and a count of hand-offs that wakes the finisher.
    std::atomic<Write*> answering_{nullptr};
    sem_t handed_;
    std::atomic<bool> finishing_{false};
    // Completing threads between their hand-off and their post, which the connection outlives.
    std::atomic<int> handing_{0};
    std::thread finisher_;
    // Set by the connection's thread before any write that names it; unmapped once no write is in flight.
    void* arena_ = nullptr;
    uint64_t arenaSize_ = 0;
    std::atomic<uint64_t> mappedBytes_{0};  // the arena and the writes' own mappings
    std::vector<std::shared_ptr<Relay>> relays_;  // in the order they were enabled
    KEVENT rescan_;
    std::thread watcher_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> malformed_{false};
    std::thread reader_;
};

#pragma once
// The kernel host as a service: the drivers loaded in this process answer the device requests of every
// program of the user, over the channel of device_channel.h. One per user (a lock in the runtime folder).
//
// Each client connection has its own table of handles: the handle values a client names are indexes into
// its own table, so it can never reach another client's objects. Its stream writes go to the driver from the
// connection's thread without waiting (the driver holds them until played) and are answered by the thread
// that completes them; anything else runs and is answered on the connection's thread. A malformed message
// ends that connection only. A connection that ends, however it ends, is ended as a process is: the writes
// the driver still holds are cancelled, then its handles are closed (cleanup and close requests).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/win32/device_channel.h"

// The audio service's values, when the service's process keeps them: every control's, and a change a
// client asks for (its process named by the service) answered with the control's values as they then are.
struct AudioValuesServer {
    std::function<std::vector<device_channel::AudioValue>()> Values;
    std::function<NTSTATUS(const device_channel::AudioChange& change, device_channel::AudioValue* now)> Set;
};

class CKernelService {
public:
    // Takes the lock and listens. Null with a message when the runtime folder is refused, or when a service
    // runs already (the message names its process and socket).
    // clientEnded runs on the ended connection's thread once its handles are closed.
    // audio: what the clients' AudioValues and AudioSet are answered with (refused when not given).
    static std::unique_ptr<CKernelService> Start(std::string& error, std::function<void()> clientEnded = {},
                                                 AudioValuesServer audio = {});
    ~CKernelService();  // stops listening; every client's handles are closed
    CKernelService(const CKernelService&) = delete;
    CKernelService& operator=(const CKernelService&) = delete;

    const std::string& SocketPath() const;
    // Connections not yet ended, and the handles they hold.
    size_t Clients() const;
    size_t OpenHandles() const;
    // The events clients have enabled through the service and not yet disabled or closed.
    size_t EnabledEvents() const;
    // Connections refused (another user's, or past the connections a process may hold), and connections
    // ended for a malformed message.
    size_t Refused() const;
    size_t Malformed() const;
    // The card's output failed: from now on every client's stream write is answered with `status` (reads
    // go on). STATUS_SUCCESS takes writes again.
    void RefuseWrites(NTSTATUS status);
    // Tells every client that asked for the audio values of a change (whoever made it).
    void AudioChanged(const device_channel::AudioChange& change);
    // Waits until exactly this many clients are connected (false after the time-out, in ms).
    bool WaitForClients(size_t count, int timeoutMs) const;

private:
    class Impl;
    explicit CKernelService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

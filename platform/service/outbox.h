#pragma once
// The replies and signals of one connection. A message goes out at once when the socket takes it whole
// without waiting; otherwise it waits, with every one after it, for the connection's sender thread. So the
// thread that completes a write (the card's, which every client shares) never waits for a client that does
// not read.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class COutbox {
public:
    explicit COutbox(int fd) : fd_(fd) {}
    ~COutbox() { Stop(); }
    COutbox(const COutbox&) = delete;
    COutbox& operator=(const COutbox&) = delete;

    void Post(const std::vector<uint8_t>& body);
    // For the connection's reader: waits while the client leaves too much unread.
    void WaitForRoom();
    // After the last message: what waits still goes (unless the peer is gone), then the sender ends.
    void Stop();

private:
    void Send();

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_, room_;
    std::deque<std::vector<uint8_t>> queue_;  // whole frames; the first may have gone in part
    size_t sentOfFirst_ = 0, backlog_ = 0;
    bool broken_ = false, stopping_ = false;
    std::thread sender_;
};

/*
 * Sends one connection's messages in the order they were posted, from the posting thread while
 * nothing is queued and otherwise from a thread started on first need. Both sides share the queue,
 * the byte count and the two flags under one mutex, but the sender lets go of it during a blocking
 * send. A failed send marks the connection broken, after which posts are dropped and nobody waits
 * for room.
 */
#include "platform/service/outbox.h"

#include "platform/service/service_limits.h"
#include "platform/win32/device_channel.h"

using service_limits::kMostBacklog;

void COutbox::Post(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame = device_channel::Frame(body);
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_ || stopping_) return;
    // A frame stays queued while the sender is writing it, so an empty queue means no send is
    // under way and this one cannot land inside another frame.
    if (queue_.empty()) {
        const long sent = device_channel::SendBytes(fd_, frame.data(), frame.size(), false);
        if (sent == static_cast<long>(frame.size())) return;
        if (sent < 0) {
            broken_ = true;
            return;
        }
        sentOfFirst_ = static_cast<size_t>(sent);
    }
    backlog_ += frame.size();
    queue_.push_back(std::move(frame));
    if (!sender_.joinable())
        sender_ = std::thread([this] { Send(); });
    else
        wake_.notify_one();
}

void COutbox::WaitForRoom()
{
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return backlog_ <= kMostBacklog || broken_ || stopping_; });
}

void COutbox::Stop()
{
    std::thread sender;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        sender.swap(sender_);
    }
    wake_.notify_one();
    room_.notify_all();
    // The join comes after the mutex is released, because the sender needs it to finish the queue.
    // The swap leaves sender_ empty, so a second Stop, as from the destructor, joins nothing.
    if (sender.joinable()) sender.join();
}

void COutbox::Send()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        // Only this thread takes from the queue; others add at its end, which leaves the first in place.
        const std::vector<uint8_t>& first = queue_.front();
        const uint8_t* at = first.data() + sentOfFirst_;
        const size_t left = first.size() - sentOfFirst_;
        lock.unlock();
        const bool sent = device_channel::SendBytes(fd_, at, left, true) >= 0;
        lock.lock();
        backlog_ -= first.size();
        queue_.pop_front();
        sentOfFirst_ = 0;
        if (!sent) {
            broken_ = true;
            queue_.clear();
            backlog_ = 0;
        }
        room_.notify_all();
    }
}

/*
 * Creates, copies and closes the queue's event and passes locking to the queue's own recursive
 * mutex, which callers hold around their use of the list.
 */
#include "outside/weft/message_queue.h"

#include "platform/win32/sync_objects.h"

namespace tavrin {

// The event is manual-reset and starts unsignalled; a failed creation leaves no ownership, so the
// destructor closes nothing.
MessageQueue::MessageQueue() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), ownsEvent_(event_ != nullptr) {}

MessageQueue::~MessageQueue()
{
    if (ownsEvent_) CloseHandle(event_);
}

// ownsEvent_ keeps its default false, so destroying a copy leaves the shared handle open.
MessageQueue::MessageQueue(const MessageQueue& other)
    : word_(other.word_), messages_(other.messages_.begin(), other.messages_.end()), event_(other.event_)
{
}

MessageQueue& MessageQueue::operator=(const MessageQueue& other)
{
    if (this == &other) return *this;
    if (ownsEvent_) CloseHandle(event_);
    word_ = other.word_;
    messages_.assign(other.messages_.begin(), other.messages_.end());
    event_ = other.event_;
    ownsEvent_ = false;  // the event stays the original queue's to close
    return *this;
}

void MessageQueue::LockQueue() { lock_.lock(); }

void MessageQueue::UnlockQueue() { lock_.unlock(); }

} // namespace tavrin

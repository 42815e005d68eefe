#pragma once
// The framework's message queue: a word, a list of messages, the handle of the queue's "active" event and
// a lock.
#include <list>
#include <mutex>

#include "outside/weft/message.h"
#include "platform/win32/win32_types.h"

namespace tavrin {

class MessageQueue {
public:
    MessageQueue();
    ~MessageQueue();
    // A copy has the word, the list (built anew, element by element) and the event handle; the lock is its own.
    MessageQueue(const MessageQueue& other);
    MessageQueue& operator=(const MessageQueue& other);

    HANDLE GetQueueActiveEvent() const { return event_; }
    void LockQueue();
    void UnlockQueue();

    unsigned long Word() const { return word_; }
    void SetWord(unsigned long word) { word_ = word; }
    std::list<CMessage*>& Messages() { return messages_; }
    const std::list<CMessage*>& Messages() const { return messages_; }

private:
    unsigned long word_ = 0;
    std::list<CMessage*> messages_;
    HANDLE event_ = nullptr;
    bool ownsEvent_ = false;
    std::recursive_mutex lock_;
};

} // namespace tavrin

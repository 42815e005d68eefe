#pragma once
// The recording framework's root object: reference counted (the creator holds the first reference,
// ReleaseObject at zero deletes), initialised by the factory that made it, and able to receive messages.
#include <atomic>

namespace tavrin {

class CMessage;
class CObjectFactory;

class CBaseObject {
public:
    CBaseObject() = default;
    // A copy is an object of its own: one reference, no factory.
    CBaseObject(const CBaseObject&) {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject();
    virtual void BaseInitialize(CObjectFactory* factory);
    virtual void Initialize();
    // A message delivered to the object; the reply (the caller releases it) or null.
    virtual CMessage* MessageReceiver(CMessage* message);

    void AddReference();
    void ReleaseObject();
    CObjectFactory* Factory() const { return factory_; }

private:
    std::atomic<long> references_{1};
    CObjectFactory* factory_ = nullptr;
};

} // namespace tavrin

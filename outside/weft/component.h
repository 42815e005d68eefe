#pragma once
// A framework component: an object with a name that other components find by its class name and send
// messages to. Components are made by their class's factory; while one lives it is listed under that name.
#include <string>

#include "outside/weft/base_object.h"
#include "outside/weft/message.h"

namespace tavrin {

class CComponent : public CBaseObject {
public:
    explicit CComponent(std::string name);
    ~CComponent() override;

    // Lists the component under its factory's class name.
    void BaseInitialize(CObjectFactory* factory) override;
    // The default receiver: no reply.
    CMessage* MessageReceiver(CMessage* message) override;

    const std::string& GetComponentName() const { return name_; }

    // A living component made under the class name; no reference is added for the caller. Raises
    // ObjectNotFound when there is none.
    static CComponent* FindComponent(const std::string& className);
    // A new component of the class, made by its factory for nobody in particular (one reference, the
    // caller's). Raises FactoryNotFound, or NotAComponent for a class that is no component.
    static CComponent* CreateComponentExternal(const std::string& className);
    // The same, made for this component.
    CComponent* CreateComponent(const std::string& className);
    // A new message of the class (one reference, the caller's), to be cast to it. Raises FactoryNotFound, or
    // BadCastException for a class that is no message.
    CMessage* CreateObject(const std::string& className);
    // Delivers the message to the target on this thread and returns its reply (the caller releases it) or
    // null. The framework takes the message: it is released once delivered. A null target raises
    // ObjectNotFound (the message is released all the same).
    CMessage* CallMessage(CComponent* target, CMessage* message);

private:
    std::string name_;
    std::string listedAs_;  // the class name it is listed under, empty while not listed
};

} // namespace tavrin

/*
 * Keeps one list of living components by class name and carries messages between them. A component
 * enters the list when BaseInitialize is given a factory and leaves it in its destructor. Creation
 * goes through the class's factory, after which a dynamic cast decides whether the object is of
 * the kind asked for. Delivery is a plain virtual call on the caller's thread.
 */
#include "outside/weft/component.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "outside/weft/except.h"
#include "outside/weft/object_factory.h"

namespace tavrin {

namespace {

// The pointers hold no reference: an entry lasts only until the component's destructor takes it
// out. The lock guards the map and the vectors in it.
struct ComponentList {
    std::mutex lock;
    std::map<std::string, std::vector<CComponent*>> byClass;
};

ComponentList& Components()
{
    // Built on first use, so code run during static initialization can reach it in whatever order
    // that happens.
    static ComponentList list;
    return list;
}

CComponent* Make(const std::string& className, CComponent* requester)
{
    CObjectFactory* factory = CObjectFactory::Find(className);
    if (!factory) throw FactoryNotFound("no factory makes " + className, requester);
    CBaseObject* object = factory->Create(requester);
    auto* component = dynamic_cast<CComponent*>(object);
    if (!component) {
        // Nobody else has this new object yet, so its reference is given up here before the throw.
        object->ReleaseObject();
        throw NotAComponent(className + " is no component", requester);
    }
    return component;
}

} // namespace

CComponent::CComponent(std::string name) : name_(std::move(name)) {}

CComponent::~CComponent()
{
    if (listedAs_.empty()) return;
    ComponentList& list = Components();
    std::lock_guard guard(list.lock);
    auto it = list.byClass.find(listedAs_);
    if (it == list.byClass.end()) return;
    auto& components = it->second;
    // Only this pointer goes; others of the same class stay listed in their order.
    components.erase(std::remove(components.begin(), components.end(), this), components.end());
    if (components.empty()) list.byClass.erase(it);
}

void CComponent::BaseInitialize(CObjectFactory* factory)
{
    CBaseObject::BaseInitialize(factory);
    // A second call changes nothing, so a component is listed at most once and one removal undoes
    // it.
    if (!factory || !listedAs_.empty()) return;
    listedAs_ = factory->ClassName();
    ComponentList& list = Components();
    std::lock_guard guard(list.lock);
    // Appended, while FindComponent takes the front: with A then B listed, A is found until it is
    // destroyed, then B.
    list.byClass[listedAs_].push_back(this);
}

CMessage* CComponent::MessageReceiver(CMessage*) { return nullptr; }

CComponent* CComponent::FindComponent(const std::string& className)
{
    ComponentList& list = Components();
    std::lock_guard guard(list.lock);
    auto it = list.byClass.find(className);
    if (it == list.byClass.end() || it->second.empty()) throw ObjectNotFound("no component " + className, nullptr);
    return it->second.front();
}

CComponent* CComponent::CreateComponentExternal(const std::string& className) { return Make(className, nullptr); }

CComponent* CComponent::CreateComponent(const std::string& className) { return Make(className, this); }

CMessage* CComponent::CreateObject(const std::string& className)
{
    CObjectFactory* factory = CObjectFactory::Find(className);
    if (!factory) throw FactoryNotFound("no factory makes " + className, this);
    CBaseObject* object = factory->Create(this);
    auto* message = dynamic_cast<CMessage*>(object);
    if (!message) {
        object->ReleaseObject();
        throw BadCastException(className + " is no message", this);
    }
    return message;
}

CMessage* CComponent::CallMessage(CComponent* target, CMessage* message)
{
    // Nothing of this component is touched once the message is delivered: a receiver may let it go.
    if (!target) {
        if (message) message->ReleaseObject();
        throw ObjectNotFound("a message to no component", nullptr);
    }
    CMessage* reply = nullptr;
    try {
        // The reply is fetched before the release below, because the receiver still reads the
        // message.
        reply = target->MessageReceiver(message);
    } catch (...) {
        if (message) message->ReleaseObject();
        throw;
    }
    if (message) message->ReleaseObject();
    return reply;
}

} // namespace tavrin

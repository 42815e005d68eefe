/*
 * Keeps one registry from class name to factories, guarded by a mutex. A factory's constructor
 * adds it and its destructor takes it out, so Find answers only for factories that exist at that
 * moment. Objects made by a factory pass through InitializeObject before the caller gets them.
 */
#include "outside/weft/object_factory.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "outside/weft/weft_log.h"

namespace tavrin {

namespace {

struct FactoryList {
    std::mutex lock;
    // Each name's factories, the latest last: the latest serves while it exists.
    std::map<std::string, std::vector<CObjectFactory*>> byName;
};

FactoryList& Factories()
{
    // Gone when the library is: the libraries whose static factories list themselves need it, so they go first.
    static FactoryList list;
    return list;
}

} // namespace

CObjectFactory::CObjectFactory(std::string className, std::string category, bool flag, unsigned short first,
                               unsigned short second, std::string description, std::string usage)
    : className_(std::move(className)), category_(std::move(category)), flag_(flag), first_(first), second_(second),
      description_(std::move(description)), usage_(std::move(usage))
{
    FactoryList& list = Factories();
    std::lock_guard guard(list.lock);
    list.byName[className_].push_back(this);
}

CObjectFactory::~CObjectFactory()
{
    FactoryList& list = Factories();
    std::lock_guard guard(list.lock);
    // With factories A then B under one name, Find gives B; once B is destroyed it gives A again.
    // The entry goes with its last factory, because Find calls back() on the list and that needs
    // at least one element.
    auto it = list.byName.find(className_);
    if (it == list.byName.end()) return;
    auto& factories = it->second;
    factories.erase(std::remove(factories.begin(), factories.end(), this), factories.end());
    if (factories.empty()) list.byName.erase(it);
}

void CObjectFactory::Initialize() {}

void CObjectFactory::InitializeObject(CBaseObject* object, CComponent*)
{
    // BaseInitialize comes first, so the object has its factory by the time its own Initialize
    // runs.
    object->BaseInitialize(this);
    try {
        object->Initialize();
    } catch (...) {
        object->ReleaseObject();
        throw;
    }
}

CObjectFactory* CObjectFactory::Find(const std::string& className)
{
    FactoryList& list = Factories();
    std::lock_guard guard(list.lock);
    auto it = list.byName.find(className);
    return it == list.byName.end() ? nullptr : it->second.back();
}

} // namespace tavrin

/*
 * Gives framework objects their default behaviour and the atomic reference count that ends their
 * life.
 */
#include "outside/weft/base_object.h"

namespace tavrin {

CBaseObject::~CBaseObject() = default;

void CBaseObject::BaseInitialize(CObjectFactory* factory) { factory_ = factory; }

void CBaseObject::Initialize() {}

CMessage* CBaseObject::MessageReceiver(CMessage*) { return nullptr; }

void CBaseObject::AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }

void CBaseObject::ReleaseObject()
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference is gone.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

} // namespace tavrin

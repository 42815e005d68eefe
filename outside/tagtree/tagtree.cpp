// Tagtree's five entries.
#include "outside/tagtree/tagtree_api.h"
#include "outside/tagtree/tagtree_objects.h"

extern "C" {

IKVXMLElement* CreateKVXMLElement(DWORD) { return new tagtree::Element; }

IKVXMLList* CreateKVXMLListElement() { return new tagtree::List; }

IKVXMLTag* CreateKVXMLTag() { return new tagtree::Tag; }

void DeleteKVXMLElement(IKVXMLElement* element)
{
    auto* e = static_cast<tagtree::Element*>(element);
    if (!e) return;
    // A child leaves its parent first, so the parent never holds a freed element.
    e->Detach();
    delete e;
}

void DeleteKVXMLListElement(IKVXMLList* list) { delete static_cast<tagtree::List*>(list); }

}  // extern "C"

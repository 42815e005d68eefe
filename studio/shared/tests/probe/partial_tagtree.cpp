// A Tagtree that lacks "DeleteKVXMLListElement": the binding must refuse it whole.
#include "outside/tagtree/tagtree_api.h"

extern "C" {
IKVXMLElement* CreateKVXMLElement(DWORD) { return nullptr; }
IKVXMLList* CreateKVXMLListElement() { return nullptr; }
IKVXMLTag* CreateKVXMLTag() { return nullptr; }
void DeleteKVXMLElement(IKVXMLElement*) {}
}

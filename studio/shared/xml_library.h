#pragma once
// The binding of the XML library Tagtree: loaded from the component's own folder for one operation
// (building or reading one document), its five entries called directly by the users.
#include "outside/tagtree/tagtree_api.h"
#include "platform/mfc/string.h"

class CXmlLibrary {
public:
    CXmlLibrary() = default;
    virtual ~CXmlLibrary() { Unload(); }
    CXmlLibrary(const CXmlLibrary&) = delete;
    CXmlLibrary& operator=(const CXmlLibrary&) = delete;

    // TRUE at once when loaded. Loads "Tagtree.dll" beside the component's module file; FALSE (and
    // nothing kept loaded) when it cannot be loaded or lacks any of the five entries.
    BOOL Load(HMODULE component);
    // Frees the library when loaded; 1.
    int Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    CreateKVXMLElementProc CreateElement = nullptr;
    CreateKVXMLListElementProc CreateList = nullptr;
    CreateKVXMLTagProc CreateTag = nullptr;
    DeleteKVXMLElementProc DeleteElement = nullptr;
    DeleteKVXMLListElementProc DeleteList = nullptr;

private:
    HMODULE module_ = nullptr;
};

// The element's document text, empty when it cannot be written.
CString XmlElementText(IKVXMLElement* element);

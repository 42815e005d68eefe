#pragma once
// Tagtree's objects: a tag (name and attributes in the order they were added), an element (its tag and
// the children it owns) and a list of found elements.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outside/tagtree/tagtree_api.h"

namespace tagtree {

class Tag final : public IKVXMLTag {
public:
    BOOL SetName(const WCHAR* name) override;
    BOOL AddAttribute(const WCHAR* name, const WCHAR* value) override;

    const std::u16string& Name() const { return name_; }
    const std::vector<std::pair<std::u16string, std::u16string>>& Attributes() const { return attributes_; }
    const std::u16string* Find(std::u16string_view name) const;

private:
    std::u16string name_;
    std::vector<std::pair<std::u16string, std::u16string>> attributes_;
};

class Element final : public IKVXMLElement {
public:
    Element() = default;
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    BOOL AppendChild(IKVXMLElement* child) override;
    const WCHAR* GetAttributeValue(const WCHAR* name) override;
    IKVXMLElement* GetChild(int index) override;
    const WCHAR* GetName() override;
    int GetChildCount() override { return static_cast<int>(children_.size()); }
    BOOL Parse(const WCHAR* text, int* error, int length) override;
    int GetTextLength() override;
    BOOL GetText(WCHAR* buffer) override;

    // The tag as this library made it (null when none is set).
    const Tag* OwnTag() const { return static_cast<const Tag*>(tag); }
    const std::vector<Element*>& Children() const { return children_; }
    // Replaces tag and children by those of the other element, which is left empty.
    void TakeContents(Element& other);
    // Takes the element out of its parent's children (nothing when it has none).
    void Detach();
    void Adopt(Element* child);

private:
    bool IsSelfOrAncestor(const Element* element) const;
    void Clear();

    Element* parent_ = nullptr;
    std::vector<Element*> children_;  // owned
};

class List final : public IKVXMLList {
public:
    void Clear() override { found_.clear(); }
    IKVXMLElement* GetItem(int index) override;
    BOOL Find(const WCHAR* name, IKVXMLElement* element, BOOL recursive, const WCHAR* query, DWORD reserved) override;

private:
    std::vector<Element*> found_;
};

// The attribute test of a find query "attrib.<name>.value='<value>'": false when the query is not of
// that form.
bool ParseQuery(std::u16string_view query, std::u16string* attribute, std::u16string* value);

}  // namespace tagtree

/*
 * Holds an XML tree in memory and searches it; reading and writing text is left to ParseElement
 * and WriteElement. An element owns its tag and children, and a child points back to its parent,
 * so Adopt, Detach, TakeContents and Clear change both sides of that link together. A list only
 * borrows the elements it found: once one of them is freed its pointer is stale, and the list must
 * be cleared or filled again before use.
 */
#include "outside/tagtree/tagtree_objects.h"

#include <algorithm>
#include <cstring>

#include "outside/tagtree/tagtree_text.h"

namespace tagtree {

namespace {

constexpr std::u16string_view kQueryPrefix = u"attrib.";
constexpr std::u16string_view kQueryValue = u".value='";

void Collect(Element* element, std::u16string_view name, bool recursive, const std::u16string* attribute,
             const std::u16string* value, std::vector<Element*>* found)
{
    // Starting from the children keeps the searched element itself out of the result, and adding a
    // match before descending gives document order. A child without a tag cannot match, but its
    // descendants are still searched when recursive is set.
    for (Element* child : element->Children()) {
        const Tag* tag = child->OwnTag();
        if (tag && tag->Name() == name) {
            const std::u16string* actual = attribute ? tag->Find(*attribute) : nullptr;
            if (!attribute || (actual && *actual == *value)) found->push_back(child);
        }
        if (recursive) Collect(child, name, recursive, attribute, value, found);
    }
}

}  // namespace

bool ParseQuery(std::u16string_view query, std::u16string* attribute, std::u16string* value)
{
    if (query.substr(0, kQueryPrefix.size()) != kQueryPrefix) return false;
    query.remove_prefix(kQueryPrefix.size());
    // For attrib.id.value='it's' the marker is found at 2 once the prefix is gone, giving
    // attribute id and value it's. The first marker counts, so a value may contain the marker's
    // text.
    const size_t marker = query.find(kQueryValue);
    if (marker == std::u16string_view::npos || marker == 0) return false;
    const std::u16string_view rest = query.substr(marker + kQueryValue.size());
    // The value runs to the last quote, which ends the query: quotes inside it are its own.
    if (rest.empty() || rest.back() != u'\'') return false;
    attribute->assign(query.substr(0, marker));
    value->assign(rest.substr(0, rest.size() - 1));
    return true;
}

// --- tag

BOOL Tag::SetName(const WCHAR* name)
{
    if (!name || !IsXmlName(name)) return FALSE;
    name_ = name;
    return TRUE;
}

BOOL Tag::AddAttribute(const WCHAR* name, const WCHAR* value)
{
    if (!name || !value || !IsXmlName(name) || !IsXmlText(value)) return FALSE;
    for (auto& [existing, old] : attributes_)
        if (existing == name) {
            // Replacing in place keeps the attribute's position, but ends the life of a pointer
            // GetAttributeValue returned for the old value.
            old = value;
            return TRUE;
        }
    attributes_.emplace_back(name, value);
    return TRUE;
}

const std::u16string* Tag::Find(std::u16string_view name) const
{
    for (const auto& [existing, value] : attributes_)
        if (existing == name) return &value;
    return nullptr;
}

// --- element

Element::~Element() { Clear(); }

void Element::Clear()
{
    for (Element* child : children_) {
        child->parent_ = nullptr;
        delete child;
    }
    children_.clear();
    // IKVXMLTag has a protected, non-virtual destructor, so the tag must be freed as the concrete
    // Tag.
    delete static_cast<Tag*>(tag);
    tag = nullptr;
}

bool Element::IsSelfOrAncestor(const Element* element) const
{
    for (const Element* e = this; e; e = e->parent_)
        if (e == element) return true;
    return false;
}

void Element::Adopt(Element* child)
{
    child->parent_ = this;
    children_.push_back(child);
}

void Element::Detach()
{
    if (!parent_) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
}

void Element::TakeContents(Element& other)
{
    // Clear frees this element's old tree first, so other must not lie inside it. other ends up
    // empty, and its destructor then frees nothing that was moved here.
    Clear();
    tag = other.tag;
    other.tag = nullptr;
    children_ = std::move(other.children_);
    other.children_.clear();
    for (Element* child : children_) child->parent_ = this;
}

BOOL Element::AppendChild(IKVXMLElement* child)
{
    auto* element = static_cast<Element*>(child);
    // Refusing an ancestor keeps the tree free of cycles, which Clear and Collect would follow
    // without end; refusing a child that has a parent keeps it from being freed twice.
    if (!element || element->parent_ || IsSelfOrAncestor(element)) return FALSE;
    Adopt(element);
    return TRUE;
}

const WCHAR* Element::GetAttributeValue(const WCHAR* name)
{
    const Tag* own = OwnTag();
    if (!own || !name) return nullptr;
    const std::u16string* value = own->Find(name);
    return value ? value->c_str() : nullptr;
}

IKVXMLElement* Element::GetChild(int index)
{
    return index >= 0 && static_cast<size_t>(index) < children_.size() ? children_[index] : nullptr;
}

const WCHAR* Element::GetName()
{
    const Tag* own = OwnTag();
    return own && !own->Name().empty() ? own->Name().c_str() : nullptr;
}

BOOL Element::Parse(const WCHAR* text, int* error, int length)
{
    int result = TAGTREE_BAD_ARGUMENT;
    if (text && length >= -1) {
        // A terminator inside the given length ends the text there.
        const size_t limit = length < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(length);
        size_t n = 0;
        while (n < limit && text[n]) ++n;
        result = ParseElement(std::u16string_view(text, n), this);
    }
    if (error) *error = result;
    return result == TAGTREE_OK;
}

int Element::GetTextLength()
{
    const auto text = WriteElement(*this);
    return text ? static_cast<int>(text->size()) : 0;
}

BOOL Element::GetText(WCHAR* buffer)
{
    if (!buffer) return FALSE;
    const auto text = WriteElement(*this);
    const std::u16string written = text.value_or(std::u16string());
    // For a tree that cannot be written this still stores a lone terminator, so the buffer needs
    // room for one character even when the result is FALSE.
    std::memcpy(buffer, written.c_str(), (written.size() + 1) * sizeof(WCHAR));
    return text.has_value();
}

// --- list

IKVXMLElement* List::GetItem(int index)
{
    return index >= 0 && static_cast<size_t>(index) < found_.size() ? found_[index] : nullptr;
}

BOOL List::Find(const WCHAR* name, IKVXMLElement* element, BOOL recursive, const WCHAR* query, DWORD)
{
    // Cleared before the checks, so a failed search leaves no earlier results behind.
    found_.clear();
    if (!name || !element) return FALSE;
    std::u16string attribute, value;
    if (query && !ParseQuery(query, &attribute, &value)) return FALSE;
    Collect(static_cast<Element*>(element), name, recursive != FALSE, query ? &attribute : nullptr, query ? &value : nullptr,
            &found_);
    return found_.empty() ? FALSE : TRUE;
}

}  // namespace tagtree

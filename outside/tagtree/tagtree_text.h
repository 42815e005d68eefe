#pragma once
// XML text to Tagtree's objects and back, over the tinyxml2 parser and printer: one element object per
// element, attributes in document order; comments, declarations and white space between elements are
// not kept.
#include <optional>
#include <string>
#include <string_view>

namespace tagtree {

class Element;

// An XML name as the documents use them: a letter or '_' first, then letters, digits, '_', '-', '.';
// non-ASCII letters as XML allows them. No ':' (no namespaces here).
bool IsXmlName(std::u16string_view name);
// Text every XML document may hold: no control characters but tab and line ends, no lone surrogates,
// no U+FFFE or U+FFFF.
bool IsXmlText(std::u16string_view text);

// The element's compact text; nullopt when an element of its tree has no name.
std::optional<std::u16string> WriteElement(const Element& element);
// Parses a document with one root element into the element (replacing its tag and children): a
// TAGTREE_* code, the element untouched unless TAGTREE_OK.
int ParseElement(std::u16string_view text, Element* element);

}  // namespace tagtree

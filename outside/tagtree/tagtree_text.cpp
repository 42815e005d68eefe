/*
 * Turns XML text into the element tree and back, with tinyxml2 working on UTF-8 in between.
 * Writing walks the tree recursively into a printer and converts the printed bytes to UTF-16.
 * Parsing lets tinyxml2 build its own document, checks what stands beside the root, converts the
 * root recursively into a new tree and hands that over only when it is complete. The name and text
 * checks see whole code points, since surrogate pairs are joined first.
 */
#include "outside/tagtree/tagtree_text.h"

#include <tinyxml2.h>

#include <cstring>
#include <memory>

#include "outside/tagtree/tagtree_objects.h"
#include "platform/base/wide_string.h"

namespace tagtree {

namespace {

// Both ends belong to the range.
struct CodeRange {
    char32_t First, Last;
};
// XML's name characters (fifth edition), without ':'.
constexpr CodeRange kNameStart[] = {
    {U'A', U'Z'},         {U'_', U'_'},         {U'a', U'z'},         {0xC0, 0xD6},       {0xD8, 0xF6},
    {0xF8, 0x2FF},        {0x370, 0x37D},       {0x37F, 0x1FFF},      {0x200C, 0x200D},   {0x2070, 0x218F},
    {0x2C00, 0x2FEF},     {0x3001, 0xD7FF},     {0xF900, 0xFDCF},     {0xFDF0, 0xFFFD},   {0x10000, 0xEFFFF},
};
constexpr CodeRange kNameMore[] = {
    {U'-', U'-'}, {U'.', U'.'}, {U'0', U'9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], char32_t c)
{
    for (const CodeRange& r : ranges)
        if (c >= r.First && c <= r.Last) return true;
    return false;
}

// Calls visit for each code point; false at a lone surrogate.
template <class F>
bool ForEachCodePoint(std::u16string_view text, F&& visit)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high half must be followed by a low half; the size test comes first, so the text
            // is not read past its end.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // The ++i consumes the low half, so the loop does not meet it again as a lone one. For
            // D83C DFA4: 0x10000 + (0x3C << 10) + 0x3A4 = 0x1F3A4.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (!visit(c)) return false;
    }
    return true;
}

bool IsBlank(const char* text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

// A compact printer that also writes tabs and line ends as character references: a reader turns them
// into spaces in an attribute value otherwise. In compact mode the markup itself has none.
class ReferencePrinter final : public tinyxml2::XMLPrinter {
public:
    ReferencePrinter() : XMLPrinter(nullptr, true) {}

protected:
    // The replacement sits below tinyxml2's own escaping, so the ampersand of a reference is not
    // escaped a second time. run marks the first byte not yet written: "a<tab>b" goes out as "a",
    // "&#x9;", "b".
    void Write(const char* data, size_t size) override
    {
        size_t run = 0;
        for (size_t i = 0; i < size; ++i) {
            const char* reference = Reference(data[i]);
            if (!reference) continue;
            XMLPrinter::Write(data + run, i - run);
            XMLPrinter::Write(reference, std::strlen(reference));
            run = i + 1;
        }
        XMLPrinter::Write(data + run, size - run);
    }
    void Putc(char ch) override
    {
        if (const char* reference = Reference(ch))
            XMLPrinter::Write(reference, std::strlen(reference));
        else
            XMLPrinter::Putc(ch);
    }

private:
    static const char* Reference(char ch)
    {
        switch (ch) {
        case '\t': return "&#x9;";
        case '\n': return "&#xA;";
        case '\r': return "&#xD;";
        default: return nullptr;
        }
    }
};

bool Print(const Element& element, tinyxml2::XMLPrinter& printer)
{
    const Tag* tag = element.OwnTag();
    // One element without a name fails the whole tree, because the recursion passes the false up
    // to WriteElement, which drops what was printed so far.
    if (!tag || tag->Name().empty()) return false;
    // The printer keeps the name until the element closes: it lives in this frame.
    const std::optional<std::string> name = Utf16ToUtf8(tag->Name());
    if (!name) return false;
    printer.OpenElement(name->c_str(), true);
    for (const auto& [attribute, value] : tag->Attributes()) {
        const auto a = Utf16ToUtf8(attribute);
        const auto v = Utf16ToUtf8(value);
        if (!a || !v) return false;
        printer.PushAttribute(a->c_str(), v->c_str());
    }
    for (const Element* child : element.Children())
        if (!Print(*child, printer)) return false;
    printer.CloseElement(true);
    return true;
}

// The tinyxml2 element as a new element of ours, or a TAGTREE_* code.
int Convert(const tinyxml2::XMLElement& from, std::unique_ptr<Element>* out)
{
    // The half-built element stays in this pointer, so an error return destroys it and leaves *out
    // unset.
    auto element = std::make_unique<Element>();
    auto* tag = new Tag;
    element->tag = tag;
    const auto name = Utf8ToUtf16(from.Name());
    if (!name) return TAGTREE_BAD_CHARACTERS;
    if (!tag->SetName(name->c_str())) return TAGTREE_NOT_WELL_FORMED;
    for (const tinyxml2::XMLAttribute* a = from.FirstAttribute(); a; a = a->Next()) {
        const auto attribute = Utf8ToUtf16(a->Name());
        const auto value = Utf8ToUtf16(a->Value());
        // The value is tested after tinyxml2 has expanded its references: "&#1;" arrives here as
        // the control character itself and is refused.
        if (!attribute || !value || !IsXmlText(*value)) return TAGTREE_BAD_CHARACTERS;
        // A repeated attribute is no XML; taking either value would lose the other.
        if (!IsXmlName(*attribute) || tag->Find(*attribute)) return TAGTREE_NOT_WELL_FORMED;
        tag->AddAttribute(attribute->c_str(), value->c_str());
    }
    for (const tinyxml2::XMLNode* node = from.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLElement* child = node->ToElement()) {
            std::unique_ptr<Element> converted;
            if (int error = Convert(*child, &converted); error != TAGTREE_OK) return error;
            // The parent owns the child from here on, hence the release.
            element->Adopt(converted.release());
        } else if (const tinyxml2::XMLText* text = node->ToText()) {
            // CDATA is refused even when blank; ordinary text passes only when blank, and is then
            // dropped.
            if (text->CData() || !IsBlank(text->Value())) return TAGTREE_TEXT_CONTENT;
        } else if (!node->ToComment()) {
            return TAGTREE_NOT_WELL_FORMED;
        }
    }
    *out = std::move(element);
    return TAGTREE_OK;
}

}  // namespace

bool IsXmlName(std::u16string_view name)
{
    // Tested apart, because ForEachCodePoint returns true for a text without code points.
    if (name.empty()) return false;
    bool first = true;
    return ForEachCodePoint(name, [&](char32_t c) {
        // The additional characters count only after the first one: "a-1" is a name, "-a" is not.
        const bool ok = InRanges(kNameStart, c) || (!first && InRanges(kNameMore, c));
        first = false;
        return ok;
    });
}

bool IsXmlText(std::u16string_view text)
{
    return ForEachCodePoint(text, [](char32_t c) {
        // Below 0x20 only tab, line feed and carriage return are allowed.
        if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
        return c != 0xFFFE && c != 0xFFFF;
    });
}

std::optional<std::u16string> WriteElement(const Element& element)
{
    ReferencePrinter printer;
    if (!Print(element, printer)) return std::nullopt;
    return Utf8ToUtf16(printer.CStr());
}

int ParseElement(std::u16string_view text, Element* element)
{
    const std::optional<std::string> utf8 = Utf16ToUtf8(text);
    if (!utf8) return TAGTREE_BAD_CHARACTERS;
    // Entity processing is on, so character references and the predefined entities reach Convert
    // already expanded.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(utf8->data(), utf8->size()) != tinyxml2::XML_SUCCESS) return TAGTREE_NOT_WELL_FORMED;
    // One root element; beside it only the declaration, comments and white space. A document type
    // could declare entities this parser does not expand.
    const tinyxml2::XMLElement* root = nullptr;
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLElement* e = node->ToElement()) {
            // A second root, as in "<a/><b/>", passes tinyxml2's parser and has to be caught here.
            if (root) return TAGTREE_NOT_WELL_FORMED;
            root = e;
        } else if (const tinyxml2::XMLText* t = node->ToText()) {
            if (!IsBlank(t->Value())) return TAGTREE_NOT_WELL_FORMED;
        } else if (!node->ToComment() && !node->ToDeclaration()) {
            return TAGTREE_NOT_WELL_FORMED;
        }
    }
    if (!root) return TAGTREE_NOT_WELL_FORMED;
    std::unique_ptr<Element> parsed;
    if (int error = Convert(*root, &parsed); error != TAGTREE_OK) return error;
    // The caller's element is first touched here, after the last step that can fail; this keeps it
    // whole on each error return above.
    element->TakeContents(*parsed);
    return TAGTREE_OK;
}

}  // namespace tagtree

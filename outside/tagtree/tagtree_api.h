#pragma once
// Tagtree, the XML library the Studio components keep their state documents with: element, tag and list
// objects whose methods sit at fixed positions of their tables, made and freed by five entries. Text is
// UTF-16 at the entries; a written document is compact XML without a declaration, every attribute value
// escaped.
//
// An element owns its tag (the creator stores one from CreateKVXMLTag in `tag`, then names it) and the
// children appended to it. A list holds elements found in a tree it does not own.
#include "platform/win32/win32_types.h"

// Parse results in the error word.
constexpr int TAGTREE_OK = 0;
constexpr int TAGTREE_BAD_ARGUMENT = 1;
constexpr int TAGTREE_NOT_WELL_FORMED = 2;   // not XML, or not one root element
constexpr int TAGTREE_TEXT_CONTENT = 3;      // character data besides white space: it has no place here
constexpr int TAGTREE_BAD_CHARACTERS = 4;    // not UTF-16, or a character no document may hold

struct IKVXMLTag;

struct IKVXMLElement {
    virtual void Slot0() {}  // slots the Studio components do not call
    // Takes the child over; FALSE for null, an element that already has a parent, or this element or one
    // of its ancestors.
    virtual BOOL AppendChild(IKVXMLElement* child) = 0;
    virtual void Slot2() {}
    virtual void Slot3() {}
    virtual void Slot4() {}
    // The attribute's value, null when the element has no such attribute.
    virtual const WCHAR* GetAttributeValue(const WCHAR* name) = 0;
    // The child at the index, null outside 0..count-1.
    virtual IKVXMLElement* GetChild(int index) = 0;
    virtual void Slot7() {}
    // The element's name, null while it has no named tag.
    virtual const WCHAR* GetName() = 0;
    virtual int GetChildCount() = 0;
    virtual void Slot10() {}
    virtual void Slot11() {}
    virtual void Slot12() {}
    // Makes this element the document's root: its tag and children are replaced by the text's. length -1
    // reads up to the terminator. On failure the element is left as it was and *error says why.
    virtual BOOL Parse(const WCHAR* text, int* error, int length) = 0;
    virtual void Slot14() {}
    virtual void Slot15() {}
    virtual void Slot16() {}
    // Characters of the element's text (without the terminator); 0 while an element of the tree has no
    // name, as such a tree cannot be written.
    virtual int GetTextLength() = 0;
    virtual void Slot18() {}
    // Writes the text and its terminator: the buffer holds GetTextLength() + 1 characters.
    virtual BOOL GetText(WCHAR* buffer) = 0;

    IKVXMLTag* tag = nullptr;

protected:
    ~IKVXMLElement() = default;
};

struct IKVXMLTag {
    virtual void Slot0() {}
    virtual void Slot1() {}
    virtual void Slot2() {}
    virtual void Slot3() {}
    virtual void Slot4() {}
    virtual void Slot5() {}
    virtual void Slot6() {}
    virtual void Slot7() {}
    virtual void Slot8() {}
    virtual void Slot9() {}
    virtual void Slot10() {}
    virtual void Slot11() {}
    virtual void Slot12() {}
    // FALSE for a name that is no XML name (letters, digits, '_', '-', '.'; no namespace prefix).
    virtual BOOL SetName(const WCHAR* name) = 0;
    virtual void Slot14() {}
    // Adds the attribute, or gives an existing one the new value. FALSE for a bad name or a value with a
    // character no document may hold.
    virtual BOOL AddAttribute(const WCHAR* name, const WCHAR* value) = 0;

protected:
    ~IKVXMLTag() = default;
};

struct IKVXMLList {
    virtual void Slot0() {}
    virtual void Slot1() {}
    virtual void Slot2() {}
    virtual void Clear() = 0;
    // The found element at the index, null past the last.
    virtual IKVXMLElement* GetItem(int index) = 0;
    // The elements of that name below the element (its children, or with recursive every descendant, in
    // document order), those whose attribute matches when a query "attrib.<name>.value='<value>'" is
    // given: the value runs to the query's last quote and is compared as text, never evaluated. The list
    // then holds them (and nothing else); FALSE when none was found or the query is malformed.
    virtual BOOL Find(const WCHAR* name, IKVXMLElement* element, BOOL recursive, const WCHAR* query, DWORD reserved) = 0;

protected:
    ~IKVXMLList() = default;
};

using CreateKVXMLElementProc = IKVXMLElement* (*)(DWORD reserved);
using CreateKVXMLListElementProc = IKVXMLList* (*)();
using CreateKVXMLTagProc = IKVXMLTag* (*)();
// Frees the element with its tag and children (taking it out of its parent first).
using DeleteKVXMLElementProc = void (*)(IKVXMLElement* element);
using DeleteKVXMLListElementProc = void (*)(IKVXMLList* list);

/*
 * Keeps the pairs in a vector in order of insertion and finds keys by a linear search, which keeps
 * them unique because operator[] adds a pair only when Find fails.
 */
#include "platform/mfc/map_string_to_string.h"

CMapStringToString::Entry* CMapStringToString::Find(LPCWSTR key)
{
    for (auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

const CMapStringToString::Entry* CMapStringToString::Find(LPCWSTR key) const
{
    return const_cast<CMapStringToString*>(this)->Find(key);
}

BOOL CMapStringToString::Lookup(LPCWSTR key, CString& value) const
{
    const Entry* e = Find(key);
    if (!e) return FALSE;
    value = e->value;
    return TRUE;
}

void CMapStringToString::SetAt(LPCWSTR key, LPCWSTR value) { (*this)[key] = value; }

CString& CMapStringToString::operator[](LPCWSTR key)
{
    if (Entry* e = Find(key)) return e->value;
    // A missing key is added with an empty value. The returned reference holds until a later
    // insertion or removal moves the entries.
    entries_.push_back(Entry{CString(key), CString()});
    return entries_.back().value;
}

BOOL CMapStringToString::RemoveKey(LPCWSTR key)
{
    return std::erase_if(entries_, [key](const Entry& e) { return e.key == key; }) ? TRUE : FALSE;
}

POSITION CMapStringToString::GetStartPosition() const
{
    // A position is the index plus one, so entry 0 is not mistaken for null.
    return entries_.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<UINT_PTR>(1));
}

void CMapStringToString::GetNextAssoc(POSITION& position, CString& key, CString& value) const
{
    // A null position wraps to the largest value and fails the range test.
    const auto index = reinterpret_cast<UINT_PTR>(position) - 1;
    if (index >= entries_.size()) {
        position = nullptr;
        return;
    }
    key = entries_[index].key;
    value = entries_[index].value;
    // With two entries, position 1 leads to 2, and 2 leads to null.
    position = index + 1 < entries_.size() ? reinterpret_cast<POSITION>(index + 2) : nullptr;
}

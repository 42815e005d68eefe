/*
 * Offers a map's interface over a plain vector of pairs, so lookups take time in proportion to the
 * count. A walk starts with GetStartPosition and calls GetNextAssoc until the position is null;
 * adding or removing keys moves entries and upsets a walk in progress.
 */
#pragma once
// CMapStringToString: text keys (compared exactly) to text values.
#include <vector>

#include "platform/mfc/cmd_target.h"
#include "platform/mfc/string.h"

using POSITION = void*;

class CMapStringToString : public CObject {
public:
    // The block size is just stored for BlockSize; it does not affect how the vector grows.
    explicit CMapStringToString(int blockSize = 10) : blockSize_(blockSize) {}

    int GetCount() const { return static_cast<int>(entries_.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return entries_.empty(); }
    BOOL Lookup(LPCWSTR key, CString& value) const;
    void SetAt(LPCWSTR key, LPCWSTR value);
    CString& operator[](LPCWSTR key);
    BOOL RemoveKey(LPCWSTR key);
    void RemoveAll() { entries_.clear(); }
    void InitHashTable(UINT, BOOL = TRUE) {}
    POSITION GetStartPosition() const;
    void GetNextAssoc(POSITION& position, CString& key, CString& value) const;
    int BlockSize() const { return blockSize_; }

private:
    struct Entry {
        CString key;
        CString value;
    };
    Entry* Find(LPCWSTR key);
    const Entry* Find(LPCWSTR key) const;

    int blockSize_;
    std::vector<Entry> entries_;
};

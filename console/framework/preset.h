#pragma once
// One entry of a preset list as the server names it: the server's key kept as it came (8-bit or wide, with
// its buffer size), the name shown to the user and a value of the caller's.
#include "platform/win32/win32_types.h"

// Key buffer sizes: 320 bytes for wide keys, 128 for 8-bit ones.
UINT PresetKeyBufferSize(BOOL wide);

// lstrcpynA with 128 when both are given.
void CopyNarrowKey(LPSTR dest, LPCSTR source);
// At most the smaller of 160 and size / 2 characters, the terminator counted; nothing when size < 2.
void CopyWideKey(LPWSTR dest, LPCWSTR source, UINT size);
BOOL NarrowKeyEquals(LPCSTR a, LPCSTR b);
BOOL WideKeyEquals(LPCWSTR a, LPCWSTR b);
// The wide form when wide is 1, else the 8-bit one; size bounds the copy in bytes.
void CopyPresetKey(void* dest, const void* source, UINT size, UINT wide);
BOOL PresetKeyEquals(const void* a, const void* b, UINT size, UINT wide);
// A new block of size bytes when pointer is NULL, else pointer.
void* AllocIfEmpty(void* pointer, UINT size);
void FreeIfSet(void* pointer);

class CPreset {
public:
    CPreset() = default;
    virtual ~CPreset();
    CPreset(const CPreset&) = delete;
    CPreset& operator=(const CPreset&) = delete;

    // The first Set allocates the key buffer with its size; later ones reuse it, so a longer key is cut to
    // that buffer. The name keeps at most limit characters of the source and at most 127.
    void Set(const void* key, UINT keySize, UINT wide, LPCWSTR name, UINT nameLimit, UINT extra);
    void Clear();

    const void* GetKey() const { return m_key; }
    UINT GetKeySize() const { return m_keySize; }
    UINT IsWide() const { return m_wide; }
    LPCWSTR GetDisplayName() const { return m_name; }
    UINT GetExtra() const { return m_extra; }

    // Same key size, same wide flag and the same key text (case-sensitive).
    BOOL Matches(const void* key, UINT keySize, UINT wide) const;

private:
    void* m_key = nullptr;
    UINT m_allocated = 0;  // the key buffer's size, fixed by the first Set
    UINT m_keySize = 0;
    WCHAR m_name[128] = {};
    UINT m_extra = 0;
    UINT m_wide = 0;
};

/*
 * Copies and compares preset keys that are either 8-bit or wide text, and keeps one such key with
 * its display name. The free functions bound each copy and choose the text form by the wide flag,
 * where exactly 1 means wide. CPreset owns its key buffer: Set allocates and fills it, Matches
 * compares against it, and Clear or the destructor frees it.
 */
#include "console/framework/preset.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win32/text.h"

namespace {

constexpr UINT kNarrowKeyChars = 128;
constexpr UINT kWideKeyChars = 160;
constexpr UINT kNameChars = 128;

}  // namespace

UINT PresetKeyBufferSize(BOOL wide) { return wide ? kWideKeyChars * 2 : kNarrowKeyChars; }

void CopyNarrowKey(LPSTR dest, LPCSTR source)
{
    if (dest && source) lstrcpynA(dest, source, kNarrowKeyChars);
}

void CopyWideKey(LPWSTR dest, LPCWSTR source, UINT size)
{
    // Size is in bytes: 320 gives 160 characters, 7 gives 3, the last of them the terminator.
    const UINT chars = std::min(kWideKeyChars, size / 2);
    if (dest && source && chars > 0) lstrcpynW(dest, source, static_cast<int>(chars));
}

// A null on either side gives FALSE, even when both are null.
BOOL NarrowKeyEquals(LPCSTR a, LPCSTR b) { return a && b && lstrcmpA(a, b) == 0; }
BOOL WideKeyEquals(LPCWSTR a, LPCWSTR b) { return a && b && lstrcmpW(a, b) == 0; }

void CopyPresetKey(void* dest, const void* source, UINT size, UINT wide)
{
    if (!dest || !source) return;
    if (wide == 1) {
        CopyWideKey(static_cast<LPWSTR>(dest), static_cast<LPCWSTR>(source), size);
        return;
    }
    // An 8-bit key never goes past the destination's size either.
    const UINT chars = std::min(kNarrowKeyChars, size);
    if (chars > 0) lstrcpynA(static_cast<LPSTR>(dest), static_cast<LPCSTR>(source), static_cast<int>(chars));
}

BOOL PresetKeyEquals(const void* a, const void* b, UINT, UINT wide)
{
    if (wide == 1) return WideKeyEquals(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b));
    return NarrowKeyEquals(static_cast<LPCSTR>(a), static_cast<LPCSTR>(b));
}

void* AllocIfEmpty(void* pointer, UINT size)
{
    if (pointer) return pointer;
    // Never a block of 0 bytes: the key buffer always holds at least its terminator.
    return std::calloc(std::max(size, 2u), 1);
}

void FreeIfSet(void* pointer)
{
    if (pointer) std::free(pointer);
}

CPreset::~CPreset() { Clear(); }

void CPreset::Clear()
{
    // Only the key goes; the name and the other values stay. Matches then answers FALSE, and the
    // next Set fixes a new buffer size.
    FreeIfSet(m_key);
    m_key = nullptr;
    m_allocated = 0;
}

void CPreset::Set(const void* key, UINT keySize, UINT wide, LPCWSTR name, UINT nameLimit, UINT extra)
{
    if (!m_key) {
        m_key = AllocIfEmpty(nullptr, keySize);
        // Without memory the entry keeps its former name and values.
        if (!m_key) return;
        m_allocated = std::max(keySize, 2u);
    }
    // The copy is bounded by the buffer the entry owns, whatever size this call names, and always ends
    // with a terminator inside it.
    if (wide == 1) {
        // The first character is cleared because the copy below does nothing for a null key; the
        // entry then holds an empty key instead of the previous one.
        static_cast<WCHAR*>(m_key)[0] = 0;
        static_cast<WCHAR*>(m_key)[m_allocated / 2 - 1] = 0;
    } else {
        static_cast<char*>(m_key)[0] = 0;
        static_cast<char*>(m_key)[m_allocated - 1] = 0;
    }
    CopyPresetKey(m_key, key, std::min(keySize, m_allocated), wide);

    // One place is kept for the terminator: a limit of 200 gives 127.
    const UINT chars = std::min(nameLimit, kNameChars - 1);
    UINT length = 0;
    while (name && length < chars && name[length]) ++length;
    std::fill(m_name, m_name + kNameChars, WCHAR(0));
    std::copy(name, name + length, m_name);

    m_wide = wide;
    // This is the size the call named, not the buffer's. After a first Set with 128 and a second
    // with 320, the buffer has 128 bytes but Matches expects 320.
    m_keySize = keySize;
    m_extra = extra;
}

BOOL CPreset::Matches(const void* key, UINT keySize, UINT wide) const
{
    if (!m_key || !key || keySize != m_keySize || wide != m_wide) return FALSE;
    return PresetKeyEquals(m_key, key, keySize, wide);
}

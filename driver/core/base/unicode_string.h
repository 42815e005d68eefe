#pragma once
// A counted wide string laid out exactly as the kernel's UNICODE_STRING, so it is handed to the registry and
// object services as one. The buffer comes from the driver's pool; when there is one, MaximumLength is
// Length + 2 and the string is zero-terminated. A null buffer is the empty string.
#include "platform/base/windows_types.h"
#include "platform/wdm/ntdef.h"

class CUnicodeString : public UNICODE_STRING {
public:
    // A byte length of 0xFFFF (-1 in 16 bits) measures the source up to its terminator.
    static constexpr int kMeasure = 0xFFFF;

    CUnicodeString();
    // From a wide string and a byte length; a null source gives the empty string, a failed allocation
    // leaves length and capacity 0.
    CUnicodeString(PCWSTR source, int byteLength);
    CUnicodeString(CUnicodeString&& other) noexcept;
    CUnicodeString& operator=(CUnicodeString&& other) noexcept;
    CUnicodeString(const CUnicodeString&) = delete;
    CUnicodeString& operator=(const CUnicodeString&) = delete;
    ~CUnicodeString();

    // Becomes a copy of other (empty when other is empty or the allocation fails).
    void Assign(const CUnicodeString& other);
    // Appends other; on failure this string is left unchanged and false is returned.
    bool Append(const CUnicodeString& other);
    // first + second; empty when both are empty or the allocation fails.
    static CUnicodeString Concat(const CUnicodeString& first, const CUnicodeString& second);
    // Same byte length and the same characters, folding only the letters A to Z.
    static bool EqualsNoCase(const CUnicodeString& a, const CUnicodeString& b);

private:
    void Free();
    // Replaces the contents with a fresh buffer holding first then second; false (nothing changed) on failure.
    bool Build(PCWSTR first, USHORT firstBytes, PCWSTR second, USHORT secondBytes);
};

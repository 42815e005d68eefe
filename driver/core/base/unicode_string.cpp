/*
 * Builds and owns counted wide strings in the driver's pool. The constructor from a wide string,
 * Assign, Append and Concat all get their contents from Build, after rounding byte lengths down to
 * whole characters. Build fills a new buffer before it frees the old one, while moves hand the
 * buffer over and leave the source empty.
 */
#include "driver/core/base/unicode_string.h"

#include <cstring>

#include "driver/core/base/pool.h"
#include "platform/base/wide_string.h"

namespace {

// Largest even byte length whose buffer (length + terminator) still fits the 16-bit capacity.
constexpr ULONG kMaxBytes = 0xFFFC;

} // namespace

CUnicodeString::CUnicodeString() : UNICODE_STRING{0, 0, nullptr} {}

CUnicodeString::CUnicodeString(PCWSTR source, int byteLength) : UNICODE_STRING{0, 0, nullptr}
{
    if (!source) return;
    // Cut to 16 bits, so -1 and 0xFFFF both ask for the source to be measured.
    ULONG bytes = static_cast<USHORT>(byteLength);
    // The limit is 0xFFFC / 2 = 32766 characters, the most a string can hold here.
    if (bytes == 0xFFFF) bytes = static_cast<ULONG>(WideLength(source, kMaxBytes / sizeof(WCHAR)) * sizeof(WCHAR));
    if (bytes > kMaxBytes) bytes = kMaxBytes;  // keeps the capacity from wrapping in 16 bits
    Build(source, static_cast<USHORT>(bytes & ~1u), nullptr, 0);
}

CUnicodeString::CUnicodeString(CUnicodeString&& other) noexcept : UNICODE_STRING(other)
{
    // The source must give up the buffer, or both destructors would free it.
    other.Length = other.MaximumLength = 0;
    other.Buffer = nullptr;
}

CUnicodeString& CUnicodeString::operator=(CUnicodeString&& other) noexcept
{
    if (this != &other) {
        // The old buffer is freed first because the assignment below overwrites the only pointer
        // to it.
        Free();
        static_cast<UNICODE_STRING&>(*this) = other;
        other.Length = other.MaximumLength = 0;
        other.Buffer = nullptr;
    }
    return *this;
}

CUnicodeString::~CUnicodeString() { Free(); }

void CUnicodeString::Free()
{
    DriverFree(Buffer);
    Buffer = nullptr;
    Length = MaximumLength = 0;
}

bool CUnicodeString::Build(PCWSTR first, USHORT firstBytes, PCWSTR second, USHORT secondBytes)
{
    const ULONG total = static_cast<ULONG>(firstBytes) + secondBytes;
    if (total > kMaxBytes) return false;  // the 16-bit length cannot hold the result
    // One more character for the terminator: at the limit, 0xFFFC + 2 = 0xFFFE still fits
    // MaximumLength.
    auto* buffer = static_cast<PWSTR>(DriverAllocate(total + sizeof(WCHAR)));
    if (!buffer) return false;
    if (firstBytes) std::memcpy(buffer, first, firstBytes);
    if (secondBytes) std::memcpy(reinterpret_cast<BYTE*>(buffer) + firstBytes, second, secondBytes);
    buffer[total / sizeof(WCHAR)] = 0;
    // Freed only after both copies, because Append passes this string's own buffer as the first
    // part, and as the second too when a string is appended to itself.
    DriverFree(Buffer);
    Buffer = buffer;
    Length = static_cast<USHORT>(total);
    MaximumLength = static_cast<USHORT>(total + sizeof(WCHAR));
    return true;
}

void CUnicodeString::Assign(const CUnicodeString& other)
{
    if (&other == this) return;  // freeing first would copy from the freed buffer
    Free();
    if (!other.Buffer || !other.MaximumLength) return;
    // A source of length 0 that has a buffer still yields a buffer here, holding just the
    // terminator.
    Build(other.Buffer, static_cast<USHORT>(other.Length & ~1u), nullptr, 0);
}

bool CUnicodeString::Append(const CUnicodeString& other)
{
    if (other.Length == 0 || !other.Buffer) return true;
    return Build(Buffer, static_cast<USHORT>(Buffer ? Length & ~1u : 0), other.Buffer,
                 static_cast<USHORT>(other.Length & ~1u));
}

CUnicodeString CUnicodeString::Concat(const CUnicodeString& first, const CUnicodeString& second)
{
    CUnicodeString result;
    const USHORT firstBytes = static_cast<USHORT>(first.Buffer ? first.Length & ~1u : 0);
    const USHORT secondBytes = static_cast<USHORT>(second.Buffer ? second.Length & ~1u : 0);
    // The return value can be ignored: a failed Build leaves the result as the empty string it
    // started as.
    if (firstBytes + secondBytes > 0) result.Build(first.Buffer, firstBytes, second.Buffer, secondBytes);
    return result;
}

bool CUnicodeString::EqualsNoCase(const CUnicodeString& a, const CUnicodeString& b)
{
    if (a.Length != b.Length) return false;
    // Equal lengths of less than one character leave nothing to compare, so the buffers may be
    // null.
    if (a.Length <= 1) return true;
    if (!a.Buffer || !b.Buffer) return false;
    for (size_t i = 0; i < a.Length / sizeof(WCHAR); ++i)
        if (WideToUpperAscii(a.Buffer[i]) != WideToUpperAscii(b.Buffer[i])) return false;
    return true;
}

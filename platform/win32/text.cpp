/*
 * Converts between UTF-8 and UTF-16 and offers length, comparison, copy and step functions for
 * terminated strings. Both conversions take the same path: check the arguments, measure the
 * source, convert strictly or lossily, then let Store apply the size rules. They return 0 on
 * failure and leave the reason with SetLastError. The narrow and wide string functions share
 * templates, so a change to Compare or CopyN alters both forms.
 */
#include "platform/win32/text.h"

#include <string>
#include <string_view>

#include "platform/base/wide_string.h"

namespace {

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// An explicit length is taken as it is: "abc" with 3 gives 3, with -1 it gives 4.
template <typename Char>
size_t SourceLength(const Char* source, int length)
{
    if (length >= 0) return static_cast<size_t>(length);
    size_t n = 0;
    while (source[n]) ++n;
    return n + 1;  // the terminator is converted too
}

template <typename Char>
int Store(const std::basic_string<Char>& out, Char* dest, int destSize)
{
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The size question comes before the fit test, which would otherwise refuse a size of 0. It
    // leaves dest untouched, so dest may be null.
    if (destSize == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(destSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(dest, out.size());
    return static_cast<int>(out.size());
}

template <typename Char>
int Compare(const Char* a, const Char* b, bool fold)
{
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // Only A to Z move, by 32 ('A' 65 becomes 'a' 97); Ü and ü stay different.
    auto lower = [fold](Char c) { return (fold && c >= 'A' && c <= 'Z') ? static_cast<Char>(c + 32) : c; };
    for (;; ++a, ++b) {
        using U = std::make_unsigned_t<Char>;
        // Unsigned values keep bytes from 0x80 up after ASCII where char is signed. A shorter text
        // meets its 0 first, so "ab" sorts before "abc".
        const U x = static_cast<U>(lower(*a)), y = static_cast<U>(lower(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

template <typename Char>
Char* CopyN(Char* dest, const Char* source, int max)
{
    if (!dest || max <= 0) return nullptr;
    int i = 0;
    // Leaves room for the terminator: max 4 copies "abc" of "abcdef" and puts 0 at index 3. A null
    // source gives an empty text.
    for (; source && i < max - 1 && source[i]; ++i) dest[i] = source[i];
    dest[i] = 0;
    return dest;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR dest, int destSize)
{
    if (!KnownCodePage(codePage) || !source || sourceLength == 0 || sourceLength < -1 || destSize < 0 ||
        (destSize > 0 && !dest)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string_view text(source, SourceLength(source, sourceLength));
    std::u16string out;
    if (flags & MB_ERR_INVALID_CHARS) {
        auto strict = Utf8ToUtf16(text);
        if (!strict) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        out = std::move(*strict);
    } else {
        out = Utf8ToUtf16Lossy(text);
    }
    return Store(out, dest, destSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest, int destSize,
                        LPCSTR, LPBOOL usedDefault)
{
    if (!KnownCodePage(codePage) || !source || sourceLength == 0 || sourceLength < -1 || destSize < 0 ||
        (destSize > 0 && !dest)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view text(source, SourceLength(source, sourceLength));
    auto strict = Utf16ToUtf8(text);
    // A failed strict conversion is reported here even when the lossy result is then used.
    if (usedDefault) *usedDefault = strict ? FALSE : TRUE;
    if (!strict && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return Store(strict ? *strict : Utf16ToUtf8Lossy(text), dest, destSize);
}

int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(WideLength(text)) : 0; }
int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::string_view(text).size()) : 0; }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, false); }
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, true); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b, false); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return Compare(a, b, true); }
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR source, int max) { return CopyN(dest, source, max); }
LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int max) { return CopyN(dest, source, max); }

LPWSTR CharNextW(LPCWSTR text)
{
    if (!text || !*text) return const_cast<LPWSTR>(text);
    // text[1] can be read because text[0] is not the terminator. A surrogate without its partner
    // counts as one step.
    if (text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        return const_cast<LPWSTR>(text + 2);
    return const_cast<LPWSTR>(text + 1);
}

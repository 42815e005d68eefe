#pragma once
// UTF-16 text helpers. Windows text here is char16_t; wchar_t (32-bit on Linux) is never used for it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

// Characters before the terminator, looking at no more than max characters.
size_t WideLength(const WCHAR* text, size_t max = static_cast<size_t>(-1));

// Copies at most capacity-1 characters and always terminates (when capacity > 0).
// Returns false when the source did not fit and was cut.
bool WideCopyBounded(WCHAR* dest, size_t capacity, const WCHAR* source);

// ASCII-only case folding: only A-Z and a-z change, as the kernel's and registry's
// case-insensitive comparisons of names do here.
constexpr WCHAR WideToUpperAscii(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; }
constexpr WCHAR WideToLowerAscii(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }
std::u16string WideUpperAscii(std::u16string_view text);
std::u16string WideLowerAscii(std::u16string_view text);

// <0, 0, >0 like wcsicmp, folding ASCII letters only.
int WideCompareNoCase(std::u16string_view a, std::u16string_view b);
bool WideEqualNoCase(std::u16string_view a, std::u16string_view b);
bool WideStartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool WideEndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

// Strict conversions: invalid input (a lone surrogate, malformed UTF-8) gives nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Lenient forms for logs and messages: invalid units become U+FFFD.
std::u16string Utf8ToUtf16Lossy(std::string_view text);
std::string Utf16ToUtf8Lossy(std::u16string_view text);

#include "platform/base/wide_string.h"

size_t WideLength(const WCHAR* text, size_t max)
{
    size_t n = 0;
    if (!text) return 0;
    while (n < max && text[n] != 0) ++n;
    return n;
}

bool WideCopyBounded(WCHAR* dest, size_t capacity, const WCHAR* source)
{
    if (capacity == 0) return false;
    size_t i = 0;
    for (; source && source[i] != 0; ++i) {
        if (i + 1 == capacity) {
            dest[i] = 0;
            return false;
        }
        dest[i] = source[i];
    }
    dest[i] = 0;
    return true;
}

std::u16string WideUpperAscii(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out) c = WideToUpperAscii(c);
    return out;
}

std::u16string WideLowerAscii(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out) c = WideToLowerAscii(c);
    return out;
}

int WideCompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const WCHAR x = WideToLowerAscii(a[i]);
        const WCHAR y = WideToLowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool WideEqualNoCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && WideCompareNoCase(a, b) == 0;
}

bool WideStartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && WideCompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool WideEndsWithNoCase(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && WideCompareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point; returns false on malformed input (overlong, surrogate, out of range, cut short).
bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& cp)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t extra;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return false;
    }
    if (pos + extra >= text.size()) {  // cut short
        pos = text.size();
        return false;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) {
            pos += i;
            return false;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += extra + 1;
    return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point from UTF-16; returns false for a lone surrogate.
bool DecodeUtf16(std::u16string_view text, size_t& pos, char32_t& cp)
{
    const char16_t unit = text[pos++];
    if (unit < 0xD800 || unit > 0xDFFF) {
        cp = unit;
        return true;
    }
    if (unit <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[pos++] - 0xDC00);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        if (!DecodeUtf8(text, pos, cp)) return std::nullopt;
        AppendUtf16(out, cp);
    }
    return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        AppendUtf16(out, DecodeUtf8(text, pos, cp) ? cp : kReplacement);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        if (!DecodeUtf16(text, pos, cp)) return std::nullopt;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        AppendUtf8(out, DecodeUtf16(text, pos, cp) ? cp : kReplacement);
    }
    return out;
}

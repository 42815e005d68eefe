/*
 * Implements the string class over a UTF-16 standard string: printf-style formatting, string-table
 * loading, searching, slicing, trimming and raw buffer access. The Format methods all end in one
 * wide formatter, which parses each conversion itself, lets snprintf render numbers and lays out
 * text on its own. String resources are read through the resource module of the current module
 * state, so which state is current decides which strings are found. Positions and counts are in
 * UTF-16 units.
 */
#include "platform/mfc/string.h"

#include <cstdio>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

namespace {

std::u16string Widen(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string LoadResourceText(UINT id, bool* found)
{
    LPCWSTR text = nullptr;
    // With a buffer length of 0, LoadStringW stores a pointer to the read-only resource text
    // instead of copying it. That text need not end in a null, so the returned length must bound
    // it.
    int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    *found = length > 0 && text;
    return *found ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

}  // namespace

std::u16string AfxFormatWide(LPCWSTR format, va_list args)
{
    std::u16string out;
    if (!format) return out;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        // Rebuilt as a narrow format for snprintf: flags and width go in here, precision and
        // length modifier later. "%-8.3f" becomes "%-8", then "%-8.3", then "%-8.3f".
        std::string conversion = "%";
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') conversion += static_cast<char>(*p++);
        int width = -1;
        if (*p == u'*') {
            width = va_arg(args, int);
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') conversion += static_cast<char>(*p++);
        }
        if (width >= 0) conversion += std::to_string(width);
        int precision = -1;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                precision = 0;
                while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
            }
        }
        int longs = 0;
        bool shortArg = false;
        bool sizeArg = false;
        for (;; ++p) {
            if (*p == u'l') ++longs;
            else if (*p == u'h') shortArg = true;
            else if (*p == u'z' || *p == u'I') sizeArg = true;
            else if (*p == u'6' || *p == u'4') longs = 2;  // I64
            else break;
        }
        const WCHAR conv = *p;
        // A format that ends inside a conversion drops the unfinished part and stops.
        if (!conv) break;
        char buffer[512];
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            if (precision >= 0) conversion += "." + std::to_string(precision);
            const bool isSigned = conv == u'd' || conv == u'i';
            // Every integer is widened to long long, so one length modifier serves them all.
            conversion += "ll";
            conversion += static_cast<char>(conv);
            long long value;
            if (longs >= 2 || sizeArg) value = isSigned ? va_arg(args, long long) : static_cast<long long>(va_arg(args, unsigned long long));
            else if (isSigned) value = va_arg(args, int);  // long is 32-bit on the platform
            else value = static_cast<long long>(va_arg(args, unsigned int));
            // The h modifier narrows after fetching, since variadic shorts arrive as int: 65535
            // with %hd prints -1.
            if (shortArg) value = isSigned ? static_cast<short>(value) : static_cast<unsigned short>(value);
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
            out += Widen(buffer);
            break;
        }
        case u'f':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            if (precision >= 0) conversion += "." + std::to_string(precision);
            conversion += static_cast<char>(conv);
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, double));
            out += Widen(buffer);
            break;
        }
        case u'c': {
            WCHAR c = static_cast<WCHAR>(va_arg(args, int));
            std::u16string piece(1, c);
            // Padding an empty string yields the field width in spaces, and the character takes
            // one of them: width 5 leaves 4.
            std::snprintf(buffer, sizeof buffer, (conversion + "s").c_str(), "");
            size_t pad = std::string(buffer).size() > 1 ? std::string(buffer).size() - 1 : 0;
            out += conversion.find('-') != std::string::npos ? piece + std::u16string(pad, u' ') : std::u16string(pad, u' ') + piece;
            break;
        }
        case u's':
        case u'S': {
            // Both %s and %S take wide text here. Precision cuts before width pads: "%5.2s" with
            // "abc" gives three spaces and "ab".
            auto text = va_arg(args, LPCWSTR);
            std::u16string piece = text ? std::u16string(text) : std::u16string(u"(null)");
            if (precision >= 0 && piece.size() > static_cast<size_t>(precision)) piece.resize(static_cast<size_t>(precision));
            // The only digits in conversion here are the zero flag and the width, so reading them
            // together gives the width: 05 gives 5.
            int w = 0;
            for (char c : conversion)
                if (c >= '0' && c <= '9') w = w * 10 + (c - '0');
            if (piece.size() < static_cast<size_t>(w)) {
                std::u16string pad(static_cast<size_t>(w) - piece.size(), u' ');
                piece = conversion.find('-') != std::string::npos ? piece + pad : pad + piece;
            }
            out += piece;
            break;
        }
        case u'p': {
            std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
            out += Widen(buffer);
            break;
        }
        default:
            // An unknown conversion is written without its flags and width and takes no argument
            // of its own: "%5y" gives "%y".
            out += u'%';
            out += conv;
            break;
        }
    }
    return out;
}

BOOL CString::LoadString(UINT id)
{
    bool found = false;
    text_ = LoadResourceText(id, &found);
    return found ? TRUE : FALSE;
}

// The result is complete before it replaces text_, so an argument may point into this same string.
void CString::FormatV(LPCWSTR format, va_list args) { text_ = AfxFormatWide(format, args); }

void CString::Format(LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::Format(UINT formatId, ...)
{
    CString format;
    // If the string is missing the format is empty, and so is the result.
    format.LoadString(formatId);
    va_list args;
    va_start(args, formatId);
    FormatV(format, args);
    va_end(args);
}

CString& CString::MakeUpper()
{
    text_ = WideUpperAscii(text_);
    return *this;
}

CString& CString::MakeLower()
{
    text_ = WideLowerAscii(text_);
    return *this;
}

CString CString::Left(int count) const { return CString(text_.substr(0, static_cast<size_t>(count < 0 ? 0 : count))); }

CString CString::Mid(int first) const
{
    if (first < 0) first = 0;
    return static_cast<size_t>(first) >= text_.size() ? CString() : CString(text_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // substr throws for a start past the end, so that is tested first; a count that is too long is
    // cut: "hello" from 3 for 10 gives "lo".
    return static_cast<size_t>(first) >= text_.size() ? CString()
                                                      : CString(text_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0) return CString();
    size_t n = std::min(text_.size(), static_cast<size_t>(count));
    return CString(text_.substr(text_.size() - n));
}

int CString::Find(WCHAR c, int start) const
{
    if (start < 0) start = 0;
    size_t at = text_.find(c, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const
{
    // A negative start finds nothing here, while the character search above counts it as 0.
    if (!sub || start < 0) return -1;
    size_t at = text_.find(sub, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR c) const
{
    size_t at = text_.rfind(c);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(LPCWSTR oldText, LPCWSTR newText)
{
    if (!oldText || !*oldText) return 0;
    std::u16string from(oldText);
    std::u16string to(newText ? newText : u"");
    int count = 0;
    // The search resumes after the inserted text, so a replacement that contains the old text
    // cannot loop: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
    for (size_t at = text_.find(from); at != std::u16string::npos; at = text_.find(from, at + to.size())) {
        text_.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

int CString::Compare(LPCWSTR other) const { return text_.compare(other ? other : u""); }

int CString::CompareNoCase(LPCWSTR other) const { return WideCompareNoCase(text_, other ? other : u""); }

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    text_.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    while (!text_.empty() && IsSpace(text_.back())) text_.pop_back();
    return *this;
}

LPWSTR CString::GetBuffer(int minLength)
{
    // Only ever grows the string, with nulls as filler. Writing past the larger of the old length
    // and minLength overruns the buffer, and ReleaseBuffer must then cut the filler off.
    if (minLength > 0 && text_.size() < static_cast<size_t>(minLength)) text_.resize(static_cast<size_t>(minLength), 0);
    return text_.data();
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0) newLength = static_cast<int>(WideLength(text_.c_str(), text_.size()));
    text_.resize(std::min(text_.size(), static_cast<size_t>(newLength)));
}

namespace {
void FormatStrings(CString& result, UINT id, LPCWSTR text1, LPCWSTR text2, int count)
{
    bool found = false;
    std::u16string format = LoadResourceText(id, &found);
    std::u16string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // One pass over the format, so a "%1" inside an inserted text stays as it is. With count
        // 1, "%2" is copied as plain text; a null piece inserts nothing.
        if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u'1' || (count > 1 && format[i + 1] == u'2'))) {
            LPCWSTR piece = format[i + 1] == u'1' ? text1 : text2;
            if (piece) out += piece;
            ++i;
        } else {
            out += format[i];
        }
    }
    // Assigned last, so the inserted texts may point into result.
    result = CString(out);
}

}  // namespace

void AfxFormatString1(CString& result, UINT id, LPCWSTR text) { FormatStrings(result, id, text, nullptr, 1); }
void AfxFormatString2(CString& result, UINT id, LPCWSTR text1, LPCWSTR text2)
{
    FormatStrings(result, id, text1, text2, 2);
}

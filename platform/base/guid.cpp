/*
 * Converts GUIDs to and from their braced text form and orders them for containers. Both
 * GuidFromString overloads share one template, which checks the fixed layout before reading any
 * digits; the wide formatter widens the narrow one's result.
 */
#include "platform/base/guid.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes char32_t so that narrow and wide characters share one test; -1 marks anything that is not
// a hex digit.
int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename Char>
std::optional<GUID> Parse(std::basic_string_view<Char> text)
{
    // {01234567-89AB-CDEF-0123-456789ABCDEF}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return std::nullopt;
    for (size_t dash : {9u, 14u, 19u, 24u})
        if (text[dash] != '-') return std::nullopt;
    // Reads count digits starting at from, most significant first: "1F" gives 1, then 1 * 16 + 15
    // = 31.
    auto hex = [&](size_t from, size_t count, unsigned long long& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            int v = HexValue(static_cast<char32_t>(text[i]));
            if (v < 0) return false;
            out = out * 16 + static_cast<unsigned>(v);
        }
        return true;
    };
    GUID g{};
    unsigned long long v = 0;
    if (!hex(1, 8, v)) return std::nullopt;
    g.Data1 = static_cast<DWORD>(v);
    if (!hex(10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<WORD>(v);
    if (!hex(15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<WORD>(v);
    // Start of each byte's two digits; the step from 22 to 25 passes over the dash at 24.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(bytePos[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    return g;
}

}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) { return Parse(text); }
std::optional<GUID> GuidFromString(std::u16string_view text) { return Parse(text); }

std::string GuidToString(const GUID& g)
{
    // 38 characters and the terminating null.
    char buffer[39];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

std::u16string GuidToWideString(const GUID& g)
{
    std::string narrow = GuidToString(g);
    return std::u16string(narrow.begin(), narrow.end());
}

// Compares bytes in memory order, not field values: on a little-endian machine a Data1 of 0x100
// sorts before 1. GUID has no padding, so equal values compare equal.
bool GuidLess::operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

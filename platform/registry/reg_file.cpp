/*
 * Converts registry keys and values to and from the text form of a registry export file.
 * FormatRegText writes a header, then a bracketed section per key with one entry per value, and
 * encodes the result as UTF-16LE with a byte-order mark. ParseRegText goes the other way: Decode
 * yields UTF-16 text, which is cut into lines, continued lines are joined, and each value is added
 * to the key most recently read. Parsing stops at the first error, and the keys read up to then
 * stay in the output. AppendValue and ParseData are counterparts, so a change to a value form in
 * one needs the same change in the other.
 */
#include "platform/registry/reg_file.h"

#include <cstdio>

#include "platform/base/wide_string.h"

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

struct RootName {
    std::u16string_view name;
    RegistryRoot root;
};
// Both long and short names are accepted on reading, while ToRegName writes only
// HKEY_LOCAL_MACHINE and HKEY_USERS.
constexpr RootName kRootNames[] = {
    {u"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine}, {u"HKLM", RegistryRoot::LocalMachine},
    {u"HKEY_USERS", RegistryRoot::Users},                {u"HKU", RegistryRoot::Users},
    {u"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},   {u"HKCU", RegistryRoot::CurrentUser},
    {u"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},   {u"HKCR", RegistryRoot::ClassesRoot},
};

std::u16string ToRegName(const std::u16string& path)
{
    const std::u16string machine(kRegistryMachinePath), user(kRegistryUserPath);
    if (WideStartsWithNoCase(path, machine)) return u"HKEY_LOCAL_MACHINE" + path.substr(machine.size());
    if (WideStartsWithNoCase(path, user)) return u"HKEY_USERS" + path.substr(user.size());
    // A path under neither root is written as it stands, and FromRegName will reject it unless it
    // begins with a known root name.
    return path;
}

bool FromRegName(std::u16string_view name, std::u16string* path)
{
    size_t slash = name.find(u'\\');
    // Without a backslash the whole name is the root. For HKLM\Software the root is HKLM, and
    // \Software, with its backslash, is appended to that root's path. The whole first element must
    // match, so the order of the table doesn't matter.
    std::u16string_view root = name.substr(0, slash);
    for (const auto& r : kRootNames) {
        if (WideEqualNoCase(root, r.name)) {
            *path = RegistryRootPath(r.root);
            if (slash != std::u16string_view::npos) *path += name.substr(slash);
            return true;
        }
    }
    return false;
}

// Escapes just the two characters that ParseQuoted unescapes: a\b becomes "a\\b". Line breaks are
// not escaped, which is why IsPlainString turns away data containing them.
std::u16string Quote(std::u16string_view text)
{
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out + u"\"";
}

// True when the data is one terminated UTF-16 string that a quoted form gives back byte for byte.
bool IsPlainString(const std::vector<BYTE>& data, std::u16string* text)
{
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // The terminator is required because ParseData adds one to each quoted string; data without it
    // would come back two bytes longer.
    if (s.back() != 0) return false;
    s.pop_back();
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // A null inside the text, or a line break that would split the entry, sends the value to
        // the hex form.
        if (c == 0 || c == u'\r' || c == u'\n') return false;
        // A high surrogate must be followed by a low one, and the pair is skipped together; a lone
        // half of either kind makes the string unfit for quoting.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    *text = std::move(s);
    return true;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// Tries the readable forms first and falls back to hex bytes, which can carry data of any shape. A
// REG_SZ that isn't plain becomes hex(1): and a REG_DWORD that isn't four bytes long becomes
// hex(4):, so type and bytes both survive. An empty name is written as @.
void AppendValue(std::u16string& out, const RegistryValue& v)
{
    std::u16string line = v.name.empty() ? u"@" : Quote(v.name);
    line += u'=';
    std::u16string text;
    char buffer[32];
    if (v.type == REG_SZ && IsPlainString(v.data, &text)) {
        out += line + Quote(text) + u"\r\n";
        return;
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        // The lowest byte comes first: 78 56 34 12 is written as dword:12345678. The last byte is
        // widened to unsigned before the shift so that a value of 0x80 or more doesn't run into an
        // int's sign bit.
        uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", d);
        out += line + Ascii(buffer) + u"\r\n";
        return;
    }
    if (v.type == REG_BINARY) {
        line += u"hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", v.type);
        line += Ascii(buffer);
    }
    for (size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", v.data[i]);
        line += Ascii(buffer);
        if (i + 1 < v.data.size()) {
            line += u',';
            // Breaks only after a comma, so no byte is split. With the start "a"=hex: (8
            // characters) and 3 per byte, the line reaches 77 after 23 bytes and is ended with a
            // backslash. ParseRegText trims the two-space indent when it joins the lines.
            if (line.size() > 76) {  // wrapped as the editor wraps long data
                out += line + u"\\\r\n";
                line = u"  ";
            }
        }
    }
    out += line + u"\r\n";
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool ParseHexNumber(std::u16string_view text, uint32_t* value)
{
    // Eight digits fill 32 bits exactly, so the shifts below can't lose any. Shorter numbers are
    // fine: 1f gives 31. On a bad digit the output may already be partly written.
    if (text.empty() || text.size() > 8) return false;
    *value = 0;
    for (char16_t c : text) {
        int d = HexDigit(c);
        if (d < 0) return false;
        *value = (*value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// Reads a quoted string at the start of text; returns the characters consumed or 0 on a syntax error.
size_t ParseQuoted(std::u16string_view text, std::u16string* out)
{
    // The count returned includes both quotes, so even an empty string "" gives 2 and 0 is free to
    // mean failure.
    if (text.empty() || text[0] != u'"') return 0;
    out->clear();
    for (size_t i = 1; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'"') return i + 1;
        if (c == u'\\') {
            // Only an escaped backslash or quote is accepted; a sequence such as \n is an error
            // and not a line break.
            if (i + 1 >= text.size() || (text[i + 1] != u'\\' && text[i + 1] != u'"')) return 0;
            c = text[++i];
        }
        *out += c;
    }
    return 0;
}

bool ParseHexBytes(std::u16string_view list, std::vector<BYTE>* data)
{
    data->clear();
    list = Trim(list);
    // An empty list is valid and gives no bytes, which matches what AppendValue writes for empty
    // data. An empty item between commas fails, since ParseHexNumber needs at least one digit.
    while (!list.empty()) {
        size_t comma = list.find(u',');
        std::u16string_view token = Trim(list.substr(0, comma));
        uint32_t byte;
        if (token.size() > 2 || !ParseHexNumber(token, &byte)) return false;
        data->push_back(static_cast<BYTE>(byte));
        if (comma == std::u16string_view::npos) break;
        list = Trim(list.substr(comma + 1));  // a trailing comma ends the list
    }
    return true;
}

// Chooses the form by its prefix, ignoring case. The error returns use the comma operator: the
// message is stored in why and the result is false. On failure v may be partly filled, and
// ParseRegText then discards it.
bool ParseData(std::u16string_view field, RegistryValue* v, std::string* why)
{
    field = Trim(field);
    if (!field.empty() && field[0] == u'"') {
        std::u16string text;
        size_t used = ParseQuoted(field, &text);
        // Apart from blanks, nothing may follow the closing quote, so "a" b is malformed.
        if (!used || !Trim(field.substr(used)).empty()) return *why = "malformed string", false;
        v->type = REG_SZ;
        v->data.clear();
        // Stored low byte first, followed by a two-byte terminator: A becomes 41 00 00 00.
        for (char16_t c : text) {
            v->data.push_back(static_cast<BYTE>(c));
            v->data.push_back(static_cast<BYTE>(c >> 8));
        }
        v->data.push_back(0);
        v->data.push_back(0);
        return true;
    }
    if (WideStartsWithNoCase(field, u"dword:")) {
        uint32_t d;
        if (!ParseHexNumber(field.substr(6), &d)) return *why = "malformed dword", false;
        v->type = REG_DWORD;
        v->data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
                   static_cast<BYTE>(d >> 24)};
        return true;
    }
    if (WideStartsWithNoCase(field, u"hex:")) {
        v->type = REG_BINARY;
        if (!ParseHexBytes(field.substr(4), &v->data)) return *why = "malformed hex data", false;
        return true;
    }
    if (WideStartsWithNoCase(field, u"hex(")) {
        size_t close = field.find(u"):");
        // The type is the hex number between the brackets, 7 for hex(7):, and is kept without
        // checking that it is a known type. The bytes are stored as given, with no terminator
        // added even for string types.
        if (close == std::u16string_view::npos || !ParseHexNumber(field.substr(4, close - 4), &v->type))
            return *why = "malformed hex(type)", false;
        if (!ParseHexBytes(field.substr(close + 2), &v->data)) return *why = "malformed hex data", false;
        return true;
    }
    if (field == u"-") return *why = "deleting values is not supported", false;
    return *why = "unknown value form", false;
}

bool Decode(const std::vector<BYTE>& bytes, std::u16string* text, std::string* error)
{
    // The mark FF FE selects UTF-16LE. It takes two bytes itself, so 6 bytes of input give 2
    // characters.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        if (bytes.size() % 2 != 0) return *error = "UTF-16 text with an odd number of bytes", false;
        text->resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text->size(); ++i)
            (*text)[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        return true;
    }
    // Anything else is read as UTF-8, with an optional three-byte mark skipped so that it doesn't
    // end up in front of the header.
    size_t skip = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
    auto utf16 = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip));
    if (!utf16) return *error = "the text is neither UTF-16LE with a byte-order mark nor valid UTF-8", false;
    *text = std::move(*utf16);
    return true;
}

}  // namespace

std::vector<BYTE> FormatRegText(const std::vector<RegFileKey>& keys)
{
    std::u16string out(kHeader);
    out += u"\r\n\r\n";
    for (const auto& key : keys) {
        out += u"[" + ToRegName(key.path) + u"]\r\n";
        for (const auto& v : key.values) AppendValue(out, v);
        out += u"\r\n";
    }
    // Starts with the byte-order mark by which Decode recognises UTF-16LE.
    std::vector<BYTE> bytes = {0xFF, 0xFE};
    for (char16_t c : out) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

NTSTATUS ParseRegText(const std::vector<BYTE>& bytes, std::vector<RegFileKey>* keys, std::string* error)
{
    keys->clear();
    std::u16string text;
    if (!Decode(bytes, &text, error)) return STATUS_DATA_ERROR;

    // The views point into text, which must stay unchanged while they are in use.
    std::vector<std::u16string_view> lines;
    for (std::u16string_view rest = text; !rest.empty();) {
        size_t end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        // Dropping the carriage return lets files with either CRLF or bare LF endings parse alike.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::u16string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    bool sawHeader = false;
    auto fail = [&](size_t line, const std::string& why) {
        *error = "line " + std::to_string(line + 1) + ": " + why;
        return STATUS_DATA_ERROR;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // Joining continued lines advances i, so the starting index is kept and errors name the
        // line where the entry begins.
        const size_t first = i;
        std::u16string line(Trim(lines[i]));
        // Long hex data continues on the next line after a trailing backslash.
        while (!line.empty() && line.back() == u'\\' && line.front() != u'[' && i + 1 < lines.size()) {
            line.pop_back();
            line += Trim(lines[++i]);
        }
        if (line.empty() || line[0] == u';') continue;
        if (!sawHeader) {
            // The first line that is neither blank nor a comment must be the header, matched
            // exactly, including case.
            if (line != kHeader) return fail(first, "not a \"Windows Registry Editor Version 5.00\" file");
            sawHeader = true;
            continue;
        }
        if (line[0] == u'[') {
            // A lone [ also fails here, so the line has at least two characters when the brackets
            // are cut off.
            if (line.back() != u']') return fail(first, "key name without a closing bracket");
            std::u16string_view name = std::u16string_view(line).substr(1, line.size() - 2);
            if (!name.empty() && name[0] == u'-') return fail(first, "deleting keys is not supported");
            RegFileKey key;
            std::vector<std::u16string_view> elements;
            // The split is done just to validate the path; its elements are not used.
            if (!FromRegName(name, &key.path) || !NT_SUCCESS(RegistrySplitPath(key.path, &elements)))
                return fail(first, "bad key name");
            // A key name that appears twice gives two entries, which are not merged.
            keys->push_back(std::move(key));
            continue;
        }
        if (keys->empty()) return fail(first, "value outside a key");
        RegistryValue v;
        size_t used;
        if (line[0] == u'@') {
            // @ stands for the unnamed value, so v.name stays empty, as AppendValue expects.
            used = 1;
        } else {
            used = ParseQuoted(line, &v.name);
            if (!used) return fail(first, "malformed value name");
        }
        std::u16string_view rest = Trim(std::u16string_view(line).substr(used));
        if (rest.empty() || rest[0] != u'=') return fail(first, "missing '='");
        std::string why;
        if (!ParseData(rest.substr(1), &v, &why)) return fail(first, why);
        // Values keep their file order, and a repeated name is stored again without replacing the
        // earlier one.
        keys->back().values.push_back(std::move(v));
    }
    if (!sawHeader) return fail(0, "empty file");
    return STATUS_SUCCESS;
}

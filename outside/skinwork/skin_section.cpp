/*
 * Turns the text of a skin section into control descriptors, all or nothing: the first bad line
 * ends the parse with an error and no list. ParseSkinSection cuts the text into lines, Split
 * breaks each into words, and ParseInt and KindOf convert these into the fields of a descriptor.
 * Descriptors come out in the order of their lines. IsWindowKind stands apart and sorts kinds into
 * child windows and the rest.
 */
#include "outside/skinwork/skin_section.h"

#include <charconv>
#include <set>

#include "platform/base/wide_string.h"

namespace {

// The whole word must be a number within min and max, so "12x" fails, as does "+5", since
// from_chars takes no plus sign. *out is written only on success.
bool ParseInt(std::string_view word, long min, long max, long* out)
{
    long value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max) return false;
    *out = value;
    return true;
}

// Splits a line into words; a quoted word keeps its spaces and knows \" and \\.
bool Split(std::string_view line, std::vector<std::string>* words, bool* lastQuoted)
{
    size_t i = 0;
    *lastQuoted = false;
    while (i < line.size()) {
        // Treating '\r' as a blank lets lines ending in CRLF parse like those ending in LF.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // Reached only where a word would start, so a '#' inside a quoted text or in the middle of
        // a word is kept as an ordinary character.
        if (line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // A backslash before any other character stays in the word as it is: "a\n" yields
                // a, backslash, n.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            // The line has run out inside the quotes; quoted text cannot continue on the next
            // line.
            if (!closed) return false;
            *lastQuoted = true;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
            *lastQuoted = false;
        }
        words->push_back(word);
    }
    return true;
}

// Matching is exact and case-sensitive, and *kind is left alone when nothing matches. A new kind
// needs an entry here, and one in IsWindowKind if it is a child window.
bool KindOf(const std::string& word, SkinControlKind* kind)
{
    static const std::pair<const char*, SkinControlKind> kinds[] = {
        {"area", SkinControlKind::Area},       {"button", SkinControlKind::Button}, {"checkbox", SkinControlKind::CheckBox},
        {"label", SkinControlKind::Label},
        {"slider", SkinControlKind::Slider},   {"dial", SkinControlKind::Dial},     {"picture", SkinControlKind::Picture},
        {"toolbar", SkinControlKind::ToolBar}, {"transition", SkinControlKind::Transition},
        {"tab", SkinControlKind::Tab},         {"meter", SkinControlKind::Meter}};
    for (const auto& [name, k] : kinds)
        if (word == name) {
            *kind = k;
            return true;
        }
    return false;
}

}  // namespace

bool IsWindowKind(SkinControlKind kind)
{
    return kind == SkinControlKind::Dial || kind == SkinControlKind::Picture || kind == SkinControlKind::ToolBar ||
           kind == SkinControlKind::Transition || kind == SkinControlKind::Tab || kind == SkinControlKind::Meter;
}

std::optional<std::vector<SkinControlDesc>> ParseSkinSection(std::string_view text, std::string* error)
{
    std::vector<SkinControlDesc> controls;
    std::set<UINT> ids;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message names the line being read at the time of
    // the failure.
    auto fail = [&](const std::string& why) -> std::optional<std::vector<SkinControlDesc>> {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so reported numbers match the text,
        // starting at 1.
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::vector<std::string> words;
        bool lastQuoted = false;
        if (!Split(line, &words, &lastQuoted)) return fail("unclosed quote");
        if (words.empty()) continue;
        if (words[0] != "control") return fail("unknown entry \"" + words[0] + "\"");
        // Seven words are "control", the id, the kind and four edges. An eighth must be quoted: a
        // line ending in "OK" passes, one ending in a bare OK does not.
        if (words.size() != 7 && !(words.size() == 8 && lastQuoted)) return fail("control needs id, kind, rectangle and an optional quoted text");
        SkinControlDesc desc;
        long id = 0;
        long r[4];
        if (!ParseInt(words[1], 0, 0xFFFF, &id)) return fail("bad id");
        if (!KindOf(words[2], &desc.kind)) return fail("unknown kind \"" + words[2] + "\"");
        for (int k = 0; k < 4; ++k)
            if (!ParseInt(words[3 + k], -32768, 32767, &r[k])) return fail("bad rectangle");
        // Equal edges are accepted, so a control may have zero width or height.
        if (r[2] < r[0] || r[3] < r[1]) return fail("rectangle ends before it starts");
        desc.id = static_cast<UINT>(id);
        // insert reports false in second when the id is already in the set, which keeps ids unique
        // across the section whatever the kind.
        if (!ids.insert(desc.id).second) return fail("duplicate id");
        desc.rect = RECT{static_cast<LONG>(r[0]), static_cast<LONG>(r[1]), static_cast<LONG>(r[2]), static_cast<LONG>(r[3])};
        if (words.size() == 8) {
            auto wide = Utf8ToUtf16(words[7]);
            if (!wide) return fail("text is not UTF-8");
            desc.text = *wide;
        }
        controls.push_back(desc);
    }
    return controls;
}

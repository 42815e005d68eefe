/*
 * Turns the text of a snapshot script into the list of actions the runner carries out, or into one
 * error with its line number. A first pass cuts the text into lines, drops comments and blanks,
 * and lets ParseLine look up the verb and check its arguments against that verb's ranges. A second
 * pass matches each dialog with its close and stores the close's index in the dialog's action,
 * which the runner uses to find the lines between them. The caller's list is replaced only when
 * both passes succeed, so a bad script leaves it as it was.
 */
#include "tools/uishot/uishot_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "platform/win32/user32/window_constants.h"

namespace {

// An advance longer than a day is a typing slip, not a test.
constexpr long kMaxAdvanceMs = 24L * 60 * 60 * 1000;

// The result is a view into the same characters, not a copy, which the pointer arithmetic in
// ParseLine relies on. The casts matter because std::isspace is undefined for a negative char.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits at white space only and knows nothing of quotes: snap "a b.png" gives three words. Verbs
// that take free text or a file name therefore go through Rest instead.
std::vector<std::string_view> Words(std::string_view s)
{
    std::vector<std::string_view> words;
    while (!(s = Trim(s)).empty()) {
        size_t end = 0;
        while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
        words.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
    return words;
}

// The whole word must be a decimal number within [min, max]: "12x", "+5" and a value too large for
// long all fail. On failure *out keeps its value, so callers can go on to try another reading.
bool Number(std::string_view word, long min, long max, long* out)
{
    long value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max) return false;
    *out = value;
    return true;
}

// The rest of a line, with one pair of surrounding quotes taken off.
bool Rest(std::string_view rest, std::string* out)
{
    rest = Trim(rest);
    // Only the outermost pair goes; quotes further in stay. A lone quote is too short for this
    // branch and fails in the next, as does text quoted at one end only.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    else if (!rest.empty() && (rest.front() == '"' || rest.back() == '"')) return false;
    // Catches both a missing argument and an empty pair of quotes.
    if (rest.empty()) return false;
    *out = std::string(rest);
    return true;
}

std::string Lower(std::string_view word);

// Case does not matter here, unlike for verbs and variants, which are compared as written. *id is
// set only on a match.
bool Button(std::string_view word, int* id)
{
    static const std::pair<const char*, int> buttons[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                          {"retry", IDRETRY},   {"ignore", IDIGNORE}, {"yes", IDYES},
                                                          {"no", IDNO}};
    const std::string lower = Lower(word);
    for (const auto& [name, value] : buttons)
        if (lower == name) {
            *id = value;
            return true;
        }
    return false;
}

struct Verb {
    const char* name;
    UiShotVerb verb;
    const char* usage;
};
// A verb can be written in a script only if it has a row here; the usage text is what a bad line
// reports after "expected".
constexpr Verb kVerbs[] = {
    {"open", UiShotVerb::Open, "open <target> [classic|onemode|noshow]"}, {"click", UiShotVerb::Click, "click <id>"},
    {"drag", UiShotVerb::Drag, "drag <id> <pos>"},                 {"turn", UiShotVerb::Turn, "turn <id> <pos>"},
    {"menu", UiShotVerb::Menu, "menu <command id or text>"},       {"answer", UiShotVerb::Answer, "answer <button>"},
    {"advance", UiShotVerb::Advance, "advance <ms>"},              {"snap", UiShotVerb::Snap, "snap <file.png>"},
    {"goto", UiShotVerb::GoTo, "goto <screen id>"},                {"key", UiShotVerb::Key, "key <key>"},
    {"type", UiShotVerb::Type, "type <text>"},                     {"clickat", UiShotVerb::ClickAt, "clickat <x> <y>"},
    {"dialog", UiShotVerb::Dialog, "dialog"},                      {"close", UiShotVerb::Close, "close <button>"},
    {"select", UiShotVerb::Select, "select <id> <item>"},             {"tab", UiShotVerb::Tab, "tab <id> <index>"},
    {"record", UiShotVerb::Record, "record <file.wav>"},           {"mode", UiShotVerb::Mode, "mode <mode>"},
    {"snapwhole", UiShotVerb::SnapWhole, "snapwhole <file.png>"}, {"speakers", UiShotVerb::Speakers, "speakers <number>"},
    {"capture", UiShotVerb::Capture, "capture"},                  {"snapowned", UiShotVerb::SnapOwned, "snapowned <file.png>"},
};

struct Variant {
    const char* name;
    UiShotVariant variant;
};
constexpr Variant kVariants[] = {{"classic", UiShotVariant::Classic}, {"onemode", UiShotVariant::OneMode}, {"noshow", UiShotVariant::NoShow}};

struct NamedKey {
    const char* name;
    UINT code;
};
// Names must be in lower case, since UiShotKeyCode lowers the word before comparing.
constexpr NamedKey kKeys[] = {
    {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},   {"enter", VK_RETURN},   {"return", VK_RETURN}, {"tab", VK_TAB},
    {"backspace", VK_BACK}, {"space", VK_SPACE}, {"up", VK_UP},          {"down", VK_DOWN},     {"left", VK_LEFT},
    {"right", VK_RIGHT},   {"home", VK_HOME},    {"end", VK_END},        {"pageup", VK_PRIOR},  {"pagedown", VK_NEXT},
    {"insert", VK_INSERT}, {"delete", VK_DELETE},
};

std::string Lower(std::string_view word)
{
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// One line (without comment), or the reason it is bad.
bool ParseLine(std::string_view line, UiShotAction* action, std::string* why)
{
    // The line must hold at least one word, because words[0] is read unchecked; ParseUiShotScript
    // skips blank lines first.
    const auto words = Words(line);
    const Verb* verb = nullptr;
    for (const auto& v : kVerbs)
        if (words[0] == v.name) verb = &v;
    if (!verb) {
        *why = "unknown action \"" + std::string(words[0]) + "\"";
        return false;
    }
    action->verb = verb->verb;
    // Cut from the line itself rather than joined from the words, so spacing inside the text
    // survives: "type a  b" keeps both spaces between a and b.
    const std::string_view rest = line.substr(static_cast<size_t>(words[0].data() + words[0].size() - line.data()));
    long id = 0;
    long value = 0;
    bool ok = true;
    switch (verb->verb) {
    case UiShotVerb::Open:
        ok = words.size() == 2 || words.size() == 3;
        if (ok) action->text = std::string(words[1]);
        if (ok && words.size() == 3) {
            // A third word has to match a variant; an unknown one leaves this false and the line
            // is refused.
            ok = false;
            for (const auto& v : kVariants)
                if (words[2] == v.name) {
                    action->variant = v.variant;
                    ok = true;
                }
        }
        break;
    case UiShotVerb::GoTo:
        ok = words.size() == 2 && Number(words[1], 0, 0xFFFF, &id);
        break;
    case UiShotVerb::Mode:
        ok = words.size() == 2 && Number(words[1], 1, 0xFF, &id);
        break;
    case UiShotVerb::Key:
        // UiShotKeyCode returns 0 for an unknown name, so the assignment doubles as the check.
        ok = words.size() == 2 && (id = UiShotKeyCode(words[1])) != 0;
        break;
    case UiShotVerb::Type:
        // "type <id> <text>": into a dialog's box; else the text as it stands.
        if (words.size() >= 3 && Number(words[1], 1, 0xFFFF, &id)) {
            const std::string_view after = line.substr(static_cast<size_t>(words[1].data() + words[1].size() - line.data()));
            ok = Rest(after, &action->text);
        } else {
            // Id 0 tells the runner to type into the window rather than a numbered box, which is
            // why a box id starts at 1. "type 12" has only two words and types the text 12.
            id = 0;
            ok = Rest(rest, &action->text);
        }
        break;
    case UiShotVerb::Select:
    case UiShotVerb::Tab:
        ok = words.size() == 3 && Number(words[1], 0, 0xFFFF, &id) && Number(words[2], 0, 0xFFFF, &value);
        break;
    case UiShotVerb::ClickAt: {
        long x = 0;
        long y = 0;
        // Negative coordinates pass here; whether the point lies on the window is found out only
        // when the click is made.
        ok = words.size() == 3 && Number(words[1], -0x7FFF, 0x7FFF, &x) && Number(words[2], -0x7FFF, 0x7FFF, &y);
        action->point = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
        break;
    }
    case UiShotVerb::Snap:
    case UiShotVerb::SnapWhole:
    case UiShotVerb::SnapOwned:
    case UiShotVerb::Record:
        ok = Rest(rest, &action->text);
        break;
    case UiShotVerb::Click:
        ok = words.size() == 2 && Number(words[1], 0, 0xFFFF, &id);
        break;
    case UiShotVerb::Drag:
    case UiShotVerb::Turn:
        // The limits keep the value within an int for the cast at the end.
        ok = words.size() == 3 && Number(words[1], 0, 0xFFFF, &id) && Number(words[2], -0x7FFFFFFFL, 0x7FFFFFFFL, &value);
        break;
    case UiShotVerb::Menu:
        // A single number from 1 to 0xFFFF is a command id; anything else is the item's text.
        // Quotes force the text reading: menu "120" looks for an item called 120, as the quoted
        // word is no number.
        if (words.size() == 2 && Number(words[1], 1, 0xFFFF, &id)) break;
        id = 0;
        ok = Rest(rest, &action->text);
        break;
    case UiShotVerb::Dialog:
    case UiShotVerb::Capture:
        ok = words.size() == 1;
        break;
    case UiShotVerb::Close:
    case UiShotVerb::Answer: {
        int button = 0;
        ok = words.size() == 2 && Button(words[1], &button);
        value = button;
        break;
    }
    case UiShotVerb::Advance:
        ok = words.size() == 2 && Number(words[1], 0, kMaxAdvanceMs, &value);
        break;
    case UiShotVerb::Speakers:
        ok = words.size() == 2 && Number(words[1], 0, 0xFF, &value);
        break;
    }
    if (!ok) {
        *why = std::string("expected ") + verb->usage;
        if (verb->verb == UiShotVerb::Answer || verb->verb == UiShotVerb::Close) *why += " (ok, cancel, abort, retry, ignore, yes or no)";
        if (verb->verb == UiShotVerb::Key) *why += " (Escape, Enter, Tab, Backspace, Space, an arrow, Home, End, PageUp, PageDown, Insert, Delete, F1 to F12, a letter or a digit)";
        return false;
    }
    action->id = static_cast<UINT>(id);
    action->value = static_cast<int>(value);
    return true;
}

}  // namespace

// Tries the named keys, then a single letter or digit, then F1 to F12; 0 means no such key.
UINT UiShotKeyCode(std::string_view name)
{
    const std::string lower = Lower(name);
    for (const auto& key : kKeys)
        if (lower == key.name) return key.code;
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes. A lone "f" is
    // taken here as the letter.
    if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0])))
        return static_cast<UINT>(std::toupper(static_cast<unsigned char>(lower[0])));
    long f = 0;
    // "f5" gives f = 5 and so VK_F1 + 4, which is VK_F5; "f13" is out of range and falls through
    // to 0.
    if (lower.size() >= 2 && lower[0] == 'f' && Number(std::string_view(lower).substr(1), 1, 12, &f)) return VK_F1 + static_cast<UINT>(f - 1);
    return 0;
}

bool ParseUiShotScript(std::string_view script, std::vector<UiShotAction>* actions, UiShotScriptError* error)
{
    std::vector<UiShotAction> parsed;
    int number = 0;
    while (!script.empty()) {
        // Blank and comment lines count too, so messages give the line as an editor shows it.
        ++number;
        const size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        // The last line may lack a newline. Without the npos case, end + 1 would wrap to 0 and the
        // same text would be read forever.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        // A '#' starts a comment unless it is inside quotes.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                line = line.substr(0, i);
                break;
            }
        }
        if (Trim(line).empty()) continue;
        UiShotAction action;
        action.line = number;
        std::string why;
        if (!ParseLine(Trim(line), &action, &why)) {
            if (error) *error = UiShotScriptError{number, why};
            return false;
        }
        parsed.push_back(std::move(action));
    }
    // Each dialog is paired with the close that ends it, innermost first.
    std::vector<size_t> open;
    bool opened = false;
    const auto fail = [&](int line, std::string why) {
        if (error) *error = UiShotScriptError{line, std::move(why)};
        return false;
    };
    for (size_t i = 0; i < parsed.size(); ++i) {
        // The runner takes the action at the dialog's index + 1 without checking, so this pass
        // must guarantee that it exists and can open a dialog.
        if (parsed[i].verb == UiShotVerb::Dialog) {
            // The first "open" may be what opens it: the target asks in a dialog while it opens.
            const bool opening = i + 1 < parsed.size() && parsed[i + 1].verb == UiShotVerb::Open && !opened && open.empty();
            const bool acts = i + 1 < parsed.size() && parsed[i + 1].verb != UiShotVerb::Dialog && parsed[i + 1].verb != UiShotVerb::Close &&
                              (parsed[i + 1].verb != UiShotVerb::Open || opening);
            if (!acts) return fail(parsed[i].line, "a dialog needs the action that opens it on the next line");
            open.push_back(i);
        } else if (parsed[i].verb == UiShotVerb::Close) {
            if (open.empty()) return fail(parsed[i].line, "close without a dialog open");
            // For dialog, click, dialog, click, close, close at indices 0 to 5, the close at 4
            // ends the dialog at 2 and the close at 5 ends the one at 0.
            parsed[open.back()].end = i;
            open.pop_back();
        } else if (parsed[i].verb == UiShotVerb::Open) {
            // Inside a dialog, an open is accepted only directly after the one outermost dialog
            // line it belongs to. A second open outside any dialog passes here and is refused when
            // the script runs.
            const bool opensTheDialog = open.size() == 1 && open.back() + 1 == i;
            if (!open.empty() && !opensTheDialog) return fail(parsed[i].line, "open inside a dialog");
            opened = true;
        }
    }
    // With several left open, the innermost one is reported.
    if (!open.empty()) return fail(parsed[open.back()].line, "the dialog is never closed");
    *actions = std::move(parsed);
    return true;
}

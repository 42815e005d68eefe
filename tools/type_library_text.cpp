/*
 * Parses a line-based description of a COM type library into a TypeLibDescription. Run splits the
 * text into lines and Tokens splits each line into words; Line then handles a header itself or,
 * inside a block, passes the words to Member or Impl. Interfaces named in a coclass are only noted
 * on the way and resolved after the last line. Errors are collected so that parsing can go on
 * after one, and the library is handed out only if there are none.
 */
#include "tools/type_library_text.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/base/wide_string.h"
#include "platform/com/guid_string.h"

namespace {

struct TypeName {
    const char* name;
    VARTYPE type;
};
// "void" is in the table for results only; Type refuses it for parameters.
constexpr TypeName kTypes[] = {{"void", VT_EMPTY}, {"short", VT_I2}, {"long", VT_I4},
                               {"float", VT_R4},   {"double", VT_R8}, {"BSTR", VT_BSTR}};

// Good for a single Run: the line count, the open block and the collected types carry over between
// lines, and Run moves its result out at the end.
class Parser {
public:
    explicit Parser(const std::string& name) : name_(name) {}

    TypeLibraryTextResult Run(const std::string& text)
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++line_;
            auto tokens = Tokens(text.substr(start, end - start));
            // Blank and comment lines are counted but not parsed, so reported numbers match the
            // text.
            if (!tokens.empty()) Line(tokens);
            start = end + 1;
        }
        if (current_) Error("block not closed with \"end\"");
        // Resolved only now, so a coclass may name an interface that is declared further down.
        // Each entry brings its own line number, since line_ already stands at the end of the
        // text.
        for (const auto& [type, refs] : pendingImpls_)
            for (const auto& [name, flags, line] : refs) {
                auto found = index_.find(name);
                if (found == index_.end()) {
                    result_.errors.push_back(name_ + ":" + std::to_string(line) + ": unknown interface " + name);
                    continue;
                }
                lib_.types[type].implTypes.push_back({found->second, flags});
            }
        if (!haveLibrary_) Error("no \"library\" line");
        if (result_.errors.empty()) result_.library = std::move(lib_);
        return std::move(result_);
    }

private:
    // Returns void so that the void parsing methods can report and leave in one statement, `return
    // Error(...)`.
    void Error(const std::string& message) { result_.errors.push_back(name_ + ":" + std::to_string(line_) + ": " + message); }

    // Words, quoted texts (kept with their leading quote) and the marks ( ) ,.
    std::vector<std::string> Tokens(const std::string& line)
    {
        std::vector<std::string> out;
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '#') break;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '(' || c == ')' || c == ',') {
                out.emplace_back(1, c);
                ++i;
            } else if (c == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) {
                    Error("text not closed with a quote");
                    // An empty list makes Run skip the line, so one open quote does not cause a
                    // second error about the line's form.
                    return {};
                }
                // The closing quote is dropped and the opening one kept as a marker: "Probe
                // module" is stored with its first quote, which Quoted tests and substr(1)
                // removes. An empty text is still a token, a lone quote.
                out.push_back(line.substr(i, close - i));
                i = close + 1;
            } else {
                // The first character is none of the stop characters, as the branches above took
                // those, so j moves at least one on and the loop cannot stall.
                size_t j = i;
                while (j < line.size() && std::string(" \t\r(),\"#").find(line[j]) == std::string::npos) ++j;
                out.push_back(line.substr(i, j - i));
                i = j;
            }
        }
        return out;
    }

    static bool Quoted(const std::string& t) { return !t.empty() && t[0] == '"'; }

    std::optional<GUID> Guid(const std::string& t)
    {
        GUID g{};
        auto wide = Utf8ToUtf16(t);
        if (!wide || CLSIDFromString(wide->c_str(), &g) != S_OK) {
            Error("bad GUID " + t);
            return std::nullopt;
        }
        return g;
    }

    std::optional<VARTYPE> Type(const std::string& t, bool result)
    {
        for (const auto& k : kTypes)
            if (t == k.name && (result || k.type != VT_EMPTY)) return k.type;
        Error("unknown type " + t);
        return std::nullopt;
    }

    bool Name(const std::string& t)
    {
        // Only the length and first character are tested. The cast is needed because std::isalpha
        // is undefined for negative char values, which bytes of UTF-8 text can be.
        if (t.empty() || Quoted(t) || t.size() > 255 || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) {
            Error("bad name \"" + t + "\"");
            return false;
        }
        return true;
    }

    void Line(const std::vector<std::string>& t)
    {
        // Inside a block every line belongs to it until a lone "end", so a header word there is
        // read as a member or interface line.
        if (current_) {
            if (t[0] == "end" && t.size() == 1) {
                current_ = nullptr;
                return;
            }
            return current_->kind == TKIND_DISPATCH ? Member(t) : Impl(t);
        }
        if (t[0] == "library") {
            if (t.size() != 5 || !Quoted(t[4])) return Error("library NAME {LIBID} MAJOR.MINOR \"help\"");
            if (haveLibrary_) return Error("second library line");
            auto g = Guid(t[2]);
            const size_t dot = t[3].find('.');
            char* end1 = nullptr;
            char* end2 = nullptr;
            // Without a dot, minor is empty and the version is refused: "1" fails where "1.0"
            // passes. In "1.0.2" minor is "0.2", where strtoul stops at the dot, and *end2 refuses
            // it.
            const std::string major = t[3].substr(0, dot), minor = dot == std::string::npos ? "" : t[3].substr(dot + 1);
            const unsigned long ma = std::strtoul(major.c_str(), &end1, 10), mi = std::strtoul(minor.c_str(), &end2, 10);
            if (major.empty() || minor.empty() || *end1 || *end2 || ma > 0xFFFF || mi > 0xFFFF) return Error("bad version " + t[3]);
            if (!Name(t[1]) || !g) return;
            // Set only after every check has passed, so a faulty library line also leads to the
            // "no library line" error at the end.
            haveLibrary_ = true;
            lib_.name = t[1];
            lib_.libid = *g;
            lib_.major = static_cast<WORD>(ma);
            lib_.minor = static_cast<WORD>(mi);
            lib_.doc = t[4].substr(1);
        } else if (t[0] == "dispinterface" || t[0] == "coclass") {
            if (t.size() != 4 || !Quoted(t[3])) return Error(t[0] + " NAME {GUID} \"doc\"");
            auto g = Guid(t[2]);
            if (!Name(t[1]) || !g) return;
            // The stored index is the position push_back takes on the next line, so the two must
            // stay together.
            if (!index_.emplace(t[1], static_cast<int>(lib_.types.size())).second) return Error(t[1] + " given twice");
            lib_.types.push_back({t[0] == "coclass" ? TKIND_COCLASS : TKIND_DISPATCH, *g, t[1], t[3].substr(1), {}, {}});
            // This pointer into the vector stays valid while the block is open, because types are
            // added only by header lines and those are reached only when current_ is null.
            current_ = &lib_.types.back();
            // DISPIDs must be unique within one interface, not across the library.
            ids_.clear();
        } else {
            Error("unknown keyword \"" + t[0] + "\"");
        }
    }

    // DISPID TYPE NAME ( [TYPE NAME {, TYPE NAME}] )
    void Member(const std::vector<std::string>& t)
    {
        // The shortest member, such as 1 long InitDriver(), has five tokens: id, type, name and
        // the two brackets.
        if (t.size() < 5 || t[3] != "(" || t.back() != ")") return Error("member is DISPID TYPE NAME(PARAMETERS)");
        char* end = nullptr;
        const long id = std::strtol(t[0].c_str(), &end, 10);
        if (t[0].empty() || *end) return Error("bad DISPID " + t[0]);
        auto result = Type(t[1], true);
        if (!result || !Name(t[2])) return;
        if (!ids_.insert(id).second) return Error("DISPID " + t[0] + " given twice");
        TypeLibFunction fn{static_cast<LONG>(id), t[2], *result, {}};
        // Each parameter takes three tokens: type, name, and a comma or the closing bracket.
        // SetEQBandVal(long lBandIdx, float fVal) gives 10 tokens, read at i = 4 and 7. With no
        // parameters there are 5 tokens and the loop does not run.
        for (size_t i = 4; i + 1 < t.size();) {
            if (i + 2 >= t.size() || (t[i + 2] != "," && t[i + 2] != ")")) return Error("parameter is TYPE NAME");
            auto type = Type(t[i], false);
            if (!type || !Name(t[i + 1])) return;
            fn.params.push_back({t[i + 1], *type});
            i += 3;
        }
        current_->functions.push_back(std::move(fn));
    }

    // [default] [source] INTERFACE
    void Impl(const std::vector<std::string>& t)
    {
        int flags = 0;
        // All words but the last are flags, in any order; the last is the interface name. "default
        // source _DProbeEvents" sets both flags.
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] == "default") flags |= IMPLTYPEFLAG_FDEFAULT;
            else if (t[i] == "source") flags |= IMPLTYPEFLAG_FSOURCE;
            else return Error("unknown flag " + t[i]);
        }
        if (!Name(t.back())) return;
        // Keyed by the type's index and not its address, because later headers may make the vector
        // move its elements.
        pendingImpls_[static_cast<int>(current_ - lib_.types.data())].push_back({t.back(), flags, line_});
    }

    std::string name_;
    size_t line_ = 0;
    bool haveLibrary_ = false;
    TypeLibDescription lib_;
    TypeLibType* current_ = nullptr;
    std::set<long> ids_;
    std::map<std::string, int> index_;
    struct PendingImpl {
        std::string name;
        int flags;
        size_t line;
    };
    // Ordered by type index, so unresolved names are reported in the order in which the coclasses
    // appear.
    std::map<int, std::vector<PendingImpl>> pendingImpls_;
    TypeLibraryTextResult result_;
};

}  // namespace

TypeLibraryTextResult ParseTypeLibraryText(const std::string& text, const std::string& sourceName)
{
    // A new Parser for each call, so nothing carries over from one text to the next.
    return Parser(sourceName).Run(text);
}

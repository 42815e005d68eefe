/*
 * Turns resource text into the bytes of a .crl library, and a finished library into C++ source
 * that embeds it. Each line is split into tokens and handed to the handler of the open block, or
 * to the top-level keywords when none is open. Resources gather in one entry list, while strings,
 * the version and the dialog are kept aside until they are complete. An error is recorded and
 * reading goes on, so one run can report several mistakes. The library is written last, and only
 * when no error was recorded.
 */
#include "tools/resource_compiler.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <optional>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/icon.h"
#include "tools/type_library_text.h"

namespace {

// The quoted flag stays with the text because the two kinds are not interchangeable: "12" in
// quotes is refused as a number, and a bare word is refused as text. It also lets an empty pair of
// quotes count as a value.
struct Token {
    bool quoted = false;
    std::string text;
};

// One instance compiles one text: block state, used ids and results stay in its fields, and Run
// moves the result out at the end. The converters (Number, Coordinate, Text, ReadFile,
// FourPartVersion) record their own error and return empty, so a caller that gets nothing just
// stops.
class Compiler {
public:
    Compiler(const std::string& sourceName, const std::filesystem::path& base) : name_(sourceName), base_(base) {}

    ResourceCompileResult Run(const std::string& text)
    {
        size_t start = 0;
        // The test is <= so that a last line without a newline is still read. After that line,
        // start becomes size + 1 and ends the loop; a text that ends in a newline gives one more,
        // empty line, which yields no tokens.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            // Counted before the line is read, so messages number lines from 1. Errors found after
            // the loop carry the number of the last line.
            ++line_;
            std::vector<Token> tokens;
            // A line that fails to split is dropped whole, as its error is already recorded; blank
            // and comment lines give no tokens and are passed over.
            if (Tokenize(text.substr(start, end - start), tokens) && !tokens.empty()) Line(tokens);
            start = end + 1;
        }
        if (block_ != Block::None) Error("block not closed with \"end\"");
        Finish();
        // Set after Finish, which can still add an error of its own.
        result_.ok = result_.errors.empty();
        return std::move(result_);
    }

private:
    // Blocks do not nest. Inside one, a top-level keyword has no special meaning: a bitmap line in
    // a strings block is read as a string entry and fails its value count.
    enum class Block { None, Strings, Version, Dialog };

    void Error(const std::string& message)
    {
        result_.errors.push_back(name_ + ":" + std::to_string(line_) + ": " + message);
    }

    // Splits one line into bare words and quoted texts, and returns false once an error is
    // recorded. Text stays UTF-8 here; Text checks and widens it later.
    bool Tokenize(const std::string& line, std::vector<Token>& out)
    {
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            // Skipping \r lets files with CRLF line ends read the same as those with LF.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                Token t{true, {}};
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    char d = line[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d != '\\') {
                        t.text += d;
                        continue;
                    }
                    // A backslash as the last character leaves closed false, so the line is
                    // reported as an unclosed text.
                    if (i == line.size()) break;
                    d = line[i++];
                    switch (d) {
                    case '"': t.text += '"'; break;
                    case '\\': t.text += '\\'; break;
                    case 'n': t.text += '\n'; break;
                    case 't': t.text += '\t'; break;
                    case 'r': t.text += '\r'; break;
                    case 'u': {
                        if (i + 4 > line.size()) {
                            Error("\\u needs four hex digits");
                            return false;
                        }
                        char* endp = nullptr;
                        const std::string hex = line.substr(i, 4);
                        const unsigned long cp = std::strtoul(hex.c_str(), &endp, 16);
                        // Surrogate halves are refused because one alone has no UTF-8 form. A
                        // character above U+FFFF is written directly in the text instead of as an
                        // escape.
                        if (*endp || (cp >= 0xD800 && cp <= 0xDFFF)) {
                            Error("bad \\u escape");
                            return false;
                        }
                        i += 4;
                        t.text += Utf16ToUtf8Lossy(std::u16string(1, static_cast<char16_t>(cp)));
                        break;
                    }
                    default: Error(std::string("unknown escape \\") + d); return false;
                    }
                }
                if (!closed) {
                    Error("text not closed with a quote");
                    return false;
                }
                out.push_back(std::move(t));
            } else {
                Token t;
                // A bare word also ends at #, which the outer loop then takes as the start of a
                // comment. A quote inside a bare word is an ordinary character.
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                    t.text += line[i++];
                out.push_back(std::move(t));
            }
        }
        return true;
    }

    // Reads an unsigned number up to max, which callers set to 0xFFFF for values stored in a WORD.
    // Signs are refused first because strtoull accepts "-1" and wraps it to a huge value.
    std::optional<DWORD> Number(const Token& t, DWORD max = 0xFFFFFFFF)
    {
        if (t.quoted || t.text.empty() || t.text[0] == '-' || t.text[0] == '+') {
            Error("number expected, found \"" + t.text + "\"");
            return std::nullopt;
        }
        char* end = nullptr;
        // Only 0x selects base 16, so 010 is ten and not octal eight. A bare "0x" is read in base
        // 10, stops at the x and is refused.
        const bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
        // strtoull sets errno on overflow but does not clear it, so an older value would make a
        // good number fail.
        errno = 0;
        const unsigned long long v = std::strtoull(t.text.c_str(), &end, hex ? 16 : 10);
        if (*end || errno || v > max) {
            Error("bad number \"" + t.text + "\"");
            return std::nullopt;
        }
        return static_cast<DWORD>(v);
    }

    // Unlike Number it accepts a sign, since positions may be negative, but it reads decimal only:
    // 0x10 stops at the x and is refused.
    std::optional<SHORT> Coordinate(const Token& t)
    {
        if (t.quoted) return Error("coordinate expected"), std::nullopt;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(t.text.c_str(), &end, 10);
        if (t.text.empty() || *end || errno || v < -32768 || v > 32767) {
            Error("bad coordinate \"" + t.text + "\"");
            return std::nullopt;
        }
        return static_cast<SHORT>(v);
    }

    std::optional<std::u16string> Text(const Token& t)
    {
        if (!t.quoted) return Error("quoted text expected, found " + t.text), std::nullopt;
        auto wide = Utf8ToUtf16(t.text);
        if (!wide) Error("text is not valid UTF-8");
        return wide;
    }

    // Here n includes the keyword itself, so the message shows n - 1: a rect line needs 5 tokens
    // and is said to take 4 values.
    bool Count(const std::vector<Token>& tokens, size_t n)
    {
        if (tokens.size() == n) return true;
        Error("\"" + tokens[0].text + "\" takes " + std::to_string(n - 1) + " values");
        return false;
    }

    std::optional<std::vector<BYTE>> ReadFile(const Token& t)
    {
        // The wide form is used only as a check that the name is quoted and valid UTF-8; the path
        // is built from the token's bytes.
        auto name = Text(t);
        if (!name) return std::nullopt;
        const std::filesystem::path path = base_ / std::filesystem::path(t.text);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            Error("cannot read " + path.string());
            return std::nullopt;
        }
        // Recorded as soon as the file opens, so a file whose contents are refused later is still
        // listed among the inputs.
        result_.inputs.push_back(path);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::optional<std::pair<DWORD, DWORD>> FourPartVersion(const Token& t)
    {
        DWORD parts[4];
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t dot = t.text.find('.', start);
            // The first three parts must be followed by a dot and the fourth must not, so 1.2.3
            // and 1.2.3.4.5 both fail. An empty part, as in 1..2.3, fails in Number.
            if ((dot == std::string::npos) != (i == 3)) return Error("version is a.b.c.d"), std::nullopt;
            auto part = Number(Token{false, t.text.substr(start, dot - start)}, 0xFFFF);
            if (!part) return std::nullopt;
            parts[i] = *part;
            start = dot + 1;
        }
        return std::pair{(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
    }

    // Type and id together must be unique. The id has to fit a WORD, as it is narrowed here; the
    // language stays 0 until Finish sets it.
    void Add(WORD type, DWORD id, std::vector<BYTE> data)
    {
        if (!seen_.emplace(type, id).second) {
            Error("resource " + std::to_string(id) + " of type " + std::to_string(type) + " given twice");
            return;
        }
        entries_.push_back({type, static_cast<WORD>(id), 0, std::move(data)});
    }

    void Line(const std::vector<Token>& t)
    {
        const std::string& word = t[0].text;
        if (t[0].quoted) return Error("keyword expected");
        // Tested before the switch, so it closes whichever block is open. Dialogs and versions
        // become entries only here, when their lines have all been read.
        if (word == "end") {
            if (block_ == Block::None) return Error("\"end\" without a block");
            if (block_ == Block::Dialog) Add(5, dialogId_, SerializeDialogTemplate(dialog_));
            if (block_ == Block::Version) {
                // The block is closed even on this error; otherwise the lines after it would be
                // read as version entries.
                if (versionSeen_) return Error("second version block"), void(block_ = Block::None);
                versionSeen_ = true;
                Add(16, 1, BuildVersionBlock(version_));
            }
            block_ = Block::None;
            return;
        }
        switch (block_) {
        case Block::Strings: return StringLine(t);
        case Block::Version: return VersionLine(t);
        case Block::Dialog: return DialogLine(t);
        case Block::None: break;
        }
        if (word == "language") {
            if (Count(t, 2))
                if (auto v = Number(t[1], 0xFFFF)) language_ = static_cast<WORD>(*v);
        } else if (word == "strings") {
            if (Count(t, 1)) block_ = Block::Strings;
        } else if (word == "version") {
            if (Count(t, 1)) block_ = Block::Version, version_ = {};
        } else if (word == "dialog") {
            if (!Count(t, 2)) return;
            // If the id is bad the block does not open, so the lines of its body are then reported
            // as unknown keywords.
            if (auto id = Number(t[1], 0xFFFF)) {
                dialogId_ = *id;
                dialog_ = {};
                block_ = Block::Dialog;
            }
        } else if (word == "bitmap") {
            if (!Count(t, 3)) return;
            // The id and the file are both tried before either is tested, so one run reports
            // mistakes in both.
            auto id = Number(t[1], 0xFFFF);
            auto file = ReadFile(t[2]);
            if (!id || !file) return;
            // A .bmp starts with "BM" and a 14-byte file header that the resource does not keep.
            if (file->size() < 14 + 40 || (*file)[0] != 'B' || (*file)[1] != 'M') return Error("not a .bmp file");
            Add(2, *id, std::vector<BYTE>(file->begin() + 14, file->end()));
        } else if (word == "icon") {
            if (!Count(t, 3)) return;
            auto id = Number(t[1], 0xFFFF);
            auto file = ReadFile(t[2]);
            if (!id || !file) return;
            auto images = ReadIcoFile(*file);
            if (!images) return Error("not an .ico file of 24- or 32-bit pictures");
            // The pictures take the next free image ids of the library, as the group names them.
            const WORD first = nextIconImage_;
            // Keeps nextIconImage_ from wrapping past 65535 back to ids already used.
            if (images->size() > 0xFFFFu - first) return Error("too many icon pictures");
            // The group has to be built before the loop moves the picture data out of images. With
            // first at 1, three pictures take ids 1 to 3 and the next icon starts at 4.
            Add(14, *id, BuildIconGroup(*images, first));
            for (auto& image : *images) Add(3, nextIconImage_++, std::move(image.data));
        } else if (word == "typelib") {
            if (!Count(t, 3)) return;
            auto id = Number(t[1], 0xFFFF);
            auto file = ReadFile(t[2]);
            if (!id || !file) return;
            auto parsed = ParseTypeLibraryText(std::string(file->begin(), file->end()), t[2].text);
            // Added as the parser worded them, without this text's name and line in front.
            for (auto& e : parsed.errors) result_.errors.push_back(e);
            if (!parsed.library) return;
            auto bytes = WriteMsftTypeLibrary(*parsed.library);
            if (!bytes) return Error("type library does not fit its file format");
            Add(kCrlTypeTypeLib, *id, std::move(*bytes));
        } else if (word == "data") {
            if (!Count(t, 4)) return;
            auto type = Number(t[1], 0xFFFF);
            auto id = Number(t[2], 0xFFFF);
            auto file = ReadFile(t[3]);
            if (type && id && file) Add(static_cast<WORD>(*type), *id, std::move(*file));
        } else {
            Error("unknown keyword \"" + word + "\"");
        }
    }

    // Strings from several blocks gather in one list, and their ids are checked across all of
    // them. They are kept apart from seen_ because they number strings, not resources.
    void StringLine(const std::vector<Token>& t)
    {
        if (!Count(t, 2)) return;
        auto id = Number(t[0], 0xFFFF);
        auto text = Text(t[1]);
        if (!id || !text) return;
        if (text->empty()) return Error("string " + std::to_string(*id) + " is empty (an empty string does not exist)");
        // The length is counted in UTF-16 units, not in the bytes of the source text.
        if (text->size() > 0xFFFF) return Error("string too long");
        if (!stringIds_.insert(*id).second) return Error("string " + std::to_string(*id) + " given twice");
        strings_.push_back({static_cast<WORD>(*id), std::move(*text)});
    }

    void VersionLine(const std::vector<Token>& t)
    {
        const std::string& word = t[0].text;
        if (word == "fileversion" || word == "productversion") {
            if (!Count(t, 2)) return;
            auto v = FourPartVersion(t[1]);
            if (!v) return;
            (word == "fileversion" ? version_.fileVersionMS : version_.productVersionMS) = v->first;
            (word == "fileversion" ? version_.fileVersionLS : version_.productVersionLS) = v->second;
        } else if (word == "translation") {
            if (!Count(t, 3)) return;
            auto language = Number(t[1], 0xFFFF);
            auto codePage = Number(t[2], 0xFFFF);
            if (language && codePage)
                version_.translations.push_back({static_cast<WORD>(*language), static_cast<WORD>(*codePage)});
        } else if (word == "value") {
            if (!Count(t, 4)) return;
            auto table = Text(t[1]), name = Text(t[2]), text = Text(t[3]);
            if (table && name && text) version_.strings.emplace_back(*table, *name, *text);
        } else {
            Error("unknown version entry \"" + word + "\"");
        }
    }

    // Fills dialog_ one line at a time; a repeated entry replaces the earlier one, except for
    // control, which appends.
    void DialogLine(const std::vector<Token>& t)
    {
        const std::string& word = t[0].text;
        if (word == "class" || word == "caption") {
            if (!Count(t, 2)) return;
            if (auto text = Text(t[1])) (word == "class" ? dialog_.windowClass : dialog_.caption) = *text;
        } else if (word == "style" || word == "exstyle") {
            if (!Count(t, 2)) return;
            if (auto v = Number(t[1])) (word == "style" ? dialog_.style : dialog_.exStyle) = *v;
        } else if (word == "rect") {
            if (!Count(t, 5)) return;
            auto x = Coordinate(t[1]), y = Coordinate(t[2]), cx = Coordinate(t[3]), cy = Coordinate(t[4]);
            // The rectangle is set as a whole or not at all, though each bad coordinate gets its
            // own message.
            if (x && y && cx && cy) dialog_.x = *x, dialog_.y = *y, dialog_.cx = *cx, dialog_.cy = *cy;
        } else if (word == "font") {
            if (!Count(t, 3)) return;
            auto size = Number(t[1], 0xFFFF);
            auto name = Text(t[2]);
            if (size && name) dialog_.fontSize = static_cast<WORD>(*size), dialog_.fontName = *name;
        } else if (word == "control") {
            if (!Count(t, 9)) return;
            // Control ids use the full 32 bits, unlike resource ids. As Number refuses signs, -1
            // has to be written 0xFFFFFFFF.
            auto id = Number(t[1]);
            auto cls = Text(t[2]), text = Text(t[3]);
            auto style = Number(t[4]);
            auto x = Coordinate(t[5]), y = Coordinate(t[6]), cx = Coordinate(t[7]), cy = Coordinate(t[8]);
            if (id && cls && text && style && x && y && cx && cy)
                dialog_.controls.push_back({*id, *cls, *text, *style, *x, *y, *cx, *cy});
        } else {
            Error("unknown dialog entry \"" + word + "\"");
        }
    }

    void Finish()
    {
        // The string blocks do not go through Add, so seen_ does not know them. A data line with
        // the same type and id is left for WriteCrl to refuse.
        for (auto& block : BuildStringBlocks(strings_, language_)) entries_.push_back(std::move(block));
        // Stamped at the end so that a language line applies to resources above it too; when there
        // are several, the last one counts.
        for (auto& e : entries_) e.language = language_;
        if (!result_.errors.empty()) return;
        auto bytes = WriteCrl(entries_);
        if (!bytes) return Error("duplicate resources");
        result_.library = std::move(*bytes);
    }

    std::string name_;
    std::filesystem::path base_;
    size_t line_ = 0;
    Block block_ = Block::None;
    WORD language_ = 0x0409;
    std::vector<CrlEntry> entries_;
    std::set<std::pair<WORD, DWORD>> seen_;
    std::set<DWORD> stringIds_;
    std::vector<std::pair<WORD, std::u16string>> strings_;
    VersionInfo version_;
    bool versionSeen_ = false;
    DWORD dialogId_ = 0;
    // Shared by all icons of the text, so that their pictures never get the same id.
    WORD nextIconImage_ = 1;
    DialogTemplate dialog_;
    ResourceCompileResult result_;
};

}  // namespace

ResourceCompileResult CompileResourceText(const std::string& text, const std::string& sourceName,
                                          const std::filesystem::path& baseFolder)
{
    return Compiler(sourceName, baseFolder).Run(text);
}

// The array is static and nothing in the generated source refers to it; the used attribute is what
// keeps the compiler from dropping it.
std::string ModuleResourceSource(std::span<const BYTE> library)
{
    const std::vector<BYTE> note = BuildModuleResourceNote(library);
    std::string out =
        "// Made by crlc: this module's resources, carried in its image as a note.\n"
        "// Clang's address checker would pad the note and align it to 32 bytes, and the loader's note segment\n"
        "// with it, where notes are read at 4: it is left out (GCC's leaves a variable of its own section).\n"
        "#ifdef __clang__\n"
        "__attribute__((no_sanitize(\"address\")))\n"
        "#endif\n"
        "__attribute__((section(\".note.spx.resources\"), used, aligned(4)))\n"
        "static const unsigned char kModuleResources[] = {";
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < note.size(); ++i) {
        // Sixteen bytes to a row. The first byte also starts a new row, which ends the line with
        // the opening brace.
        out += i % 16 ? " " : "\n    ";
        out += "0x";
        // High half first: the byte 0x5a is written as 5, then a.
        out += kHex[note[i] >> 4];
        out += kHex[note[i] & 15];
        out += ',';
    }
    out += "\n};\n";
    return out;
}

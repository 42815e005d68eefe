/*
 * Builds and reads the byte layouts of resources: the indexed library file, the note that embeds
 * such a library in a module, string blocks, version blocks and dialog templates. Writer appends
 * little-endian fields to a growing buffer, and Reader or the ReadU16 and ReadU32 helpers take
 * them back with bounds checks around them. The library functions share one index layout, an
 * 8-byte header followed by 16-byte records. Readers return views or pointers into the caller's
 * bytes for library entries, notes and version values, so those bytes must outlive the result; a
 * parsed dialog template owns its strings.
 */
#include "platform/win32/resource_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "platform/base/wide_string.h"

namespace {

class Writer {
public:
    std::vector<BYTE> bytes;
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    void U16(WORD v) { bytes.push_back(static_cast<BYTE>(v)), bytes.push_back(static_cast<BYTE>(v >> 8)); }
    void U32(DWORD v)
    {
        U16(static_cast<WORD>(v));
        U16(static_cast<WORD>(v >> 16));
    }
    void I16(SHORT v) { U16(static_cast<WORD>(v)); }
    void Text(std::u16string_view text)
    {
        for (char16_t c : text) U16(c);
    }
    // The length prefix counts UTF-16 units, not bytes, and there is no terminator. It has 16
    // bits, so longer text must be cut beforehand.
    void Counted(std::u16string_view text)
    {
        U16(static_cast<WORD>(text.size()));
        Text(text);
    }
    // Pads relative to the start of this buffer, so the buffer itself must be placed on a 4-byte
    // boundary for the alignment to hold.
    void Align4()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Overwrites two bytes already written; used for a length known only after the content.
    void PatchU16(size_t at, WORD v)
    {
        bytes[at] = static_cast<BYTE>(v);
        bytes[at + 1] = static_cast<BYTE>(v >> 8);
    }
};

class Reader {
public:
    explicit Reader(std::span<const BYTE> data) : data_(data) {}
    bool U16(WORD& v)
    {
        // The position never passes the end, so this subtraction cannot wrap around.
        if (data_.size() - pos_ < 2) return false;
        v = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(DWORD& v)
    {
        WORD lo, hi;
        if (!U16(lo) || !U16(hi)) return false;
        v = lo | (static_cast<DWORD>(hi) << 16);
        return true;
    }
    bool I16(SHORT& v)
    {
        WORD w;
        if (!U16(w)) return false;
        v = static_cast<SHORT>(w);
        return true;
    }
    bool Counted(std::u16string& text)
    {
        WORD n;
        // The count is checked against the bytes left before the string is resized, so a false
        // length cannot cause a large allocation or a read past the end. The reads in the loop
        // below therefore cannot fail.
        if (!U16(n) || (data_.size() - pos_) / 2 < n) return false;
        text.resize(n);
        for (auto& c : text) U16(reinterpret_cast<WORD&>(c));
        return true;
    }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    std::span<const BYTE> data_;
    size_t pos_ = 0;
};

WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD ReadU32(const BYTE* p) { return ReadU16(p) | (static_cast<DWORD>(ReadU16(p + 2)) << 16); }

// One node of the version block: header, key, value, children, each part on a 32-bit boundary.
struct VersionNode {
    std::u16string key;
    WORD type = 0;  // 1 text, 0 binary
    std::vector<BYTE> value;
    WORD valueLength = 0;  // characters for text, bytes for binary
    std::vector<VersionNode> children;
};

void WriteNode(Writer& w, const VersionNode& node)
{
    // Padding comes before the start is noted, so it counts towards the parent's length but not
    // this node's.
    w.Align4();
    const size_t start = w.bytes.size();
    // Placeholder for the node's length, patched once the value and the children have been
    // written.
    w.U16(0);
    w.U16(node.valueLength);
    w.U16(node.type);
    w.Text(node.key);
    w.U16(0);
    w.Align4();
    w.bytes.insert(w.bytes.end(), node.value.begin(), node.value.end());
    for (const auto& child : node.children) WriteNode(w, child);
    // The length covers header, key, inner padding, value and children. Key "A" with text "x"
    // takes 6 + 4 bytes, 2 of padding and 4 of value, 16 in all.
    w.PatchU16(start, static_cast<WORD>(w.bytes.size() - start));
}

VersionNode TextNode(std::u16string key, std::u16string_view text)
{
    // The length of a text value counts characters with the terminator: "1.0" gives 4, though its
    // value takes 8 bytes.
    VersionNode node{std::move(key), 1, {}, static_cast<WORD>(text.size() + 1), {}};
    Writer w;
    w.Text(text);
    w.U16(0);
    node.value = std::move(w.bytes);
    return node;
}

// A node header seen inside a bounded span: the span it covers, its key and where its value starts.
struct NodeView {
    size_t length;
    WORD valueLength;
    WORD type;
    std::u16string key;
    // Counted from the start of the whole block, not of the node; without a value it can lie just
    // past the node's end.
    size_t valueOffset;
};

std::optional<NodeView> ViewNode(std::span<const BYTE> block, size_t at)
{
    if (at + 6 > block.size()) return std::nullopt;
    NodeView node{ReadU16(&block[at]), ReadU16(&block[at + 2]), ReadU16(&block[at + 4]), {}, 0};
    // A length below the header size is refused, which also guarantees that a walk over siblings
    // moves forward.
    if (node.length < 6 || at + node.length > block.size()) return std::nullopt;
    size_t pos = at + 6;
    for (;;) {
        // The key's terminator must lie inside the node itself, not merely inside the block.
        if (pos + 2 > at + node.length) return std::nullopt;
        const WORD c = ReadU16(&block[pos]);
        pos += 2;
        if (c == 0) break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    // Rounds up to the next multiple of 4: a one-letter key at offset 0 ends at 10, so its value
    // starts at 12.
    node.valueOffset = (pos + 3) & ~size_t{3};
    return node;
}

}  // namespace

std::optional<std::vector<BYTE>> WriteCrl(const std::vector<CrlEntry>& entries)
{
    // Type and id alone must be unique, even across languages, because FindCrlEntry looks up by
    // these two.
    std::set<std::pair<WORD, WORD>> seen;
    for (const auto& e : entries)
        if (!seen.insert({e.type, e.id}).second) return std::nullopt;
    Writer w;
    w.bytes.insert(w.bytes.end(), kCrlMagic, kCrlMagic + 4);
    w.U32(static_cast<DWORD>(entries.size()));
    // Offsets count from the start of the file. With two entries the first data starts at 8 + 2 *
    // 16 = 40.
    size_t offset = 8 + entries.size() * 16;
    for (const auto& e : entries) {
        w.U16(e.type);
        w.U16(e.id);
        w.U16(e.language);
        w.U16(0);
        w.U32(static_cast<DWORD>(offset));
        w.U32(static_cast<DWORD>(e.data.size()));
        // Must advance exactly as the padding in the second loop does: 5 bytes of data move the
        // next offset by 8, while the record keeps the size 5.
        offset += (e.data.size() + 3) & ~size_t{3};
    }
    for (const auto& e : entries) {
        w.bytes.insert(w.bytes.end(), e.data.begin(), e.data.end());
        w.Align4();
    }
    return w.bytes;
}

namespace {

// Returns 0 for a damaged header as well as for an empty library. A non-zero result guarantees
// that all records lie inside the file, which the indexing in the callers relies on.
size_t CrlCount(std::span<const BYTE> file)
{
    if (file.size() < 8 || std::memcmp(file.data(), kCrlMagic, 4) != 0) return 0;
    const DWORD count = ReadU32(&file[4]);
    return count <= (file.size() - 8) / 16 ? count : 0;
}

// The index i must be below CrlCount; only the data range the record points to is checked here.
std::optional<CrlIndexEntry> CrlEntryOfRecord(std::span<const BYTE> file, size_t i)
{
    const BYTE* p = &file[8 + i * 16];
    const DWORD offset = ReadU32(p + 8);
    const DWORD size = ReadU32(p + 12);
    // Comparing the size with what is left after the offset avoids a sum that could overflow.
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return CrlIndexEntry{ReadU16(p), ReadU16(p + 2), ReadU16(p + 4), file.subspan(offset, size)};
}

size_t Align(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

std::optional<std::vector<CrlIndexEntry>> ReadCrlIndex(std::span<const BYTE> file)
{
    // Repeats the checks of CrlCount because its 0 cannot tell a malformed file from a valid empty
    // one, which must give an empty index.
    if (file.size() < 8 || std::memcmp(file.data(), kCrlMagic, 4) != 0 || ReadU32(&file[4]) > (file.size() - 8) / 16)
        return std::nullopt;
    const size_t count = CrlCount(file);
    std::vector<CrlIndexEntry> index;
    index.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto entry = CrlEntryOfRecord(file, i);
        // One record with a bad range rejects the whole index, whereas FindCrlEntry fails only
        // when that record is the one asked for.
        if (!entry) return std::nullopt;
        index.push_back(*entry);
    }
    return index;
}

std::optional<CrlRecord> FindCrlEntry(std::span<const BYTE> file, WORD type, WORD id)
{
    const size_t count = CrlCount(file);
    for (size_t i = 0; i < count; ++i) {
        const BYTE* p = &file[8 + i * 16];
        if (ReadU16(p) != type || ReadU16(p + 2) != id) continue;
        auto entry = CrlEntryOfRecord(file, i);
        if (!entry) return std::nullopt;
        // The record's address goes out with the entry; CrlEntryAt turns it back into the entry,
        // given the same bytes at the same address.
        return CrlRecord{*entry, p};
    }
    return std::nullopt;
}

bool CrlHasType(std::span<const BYTE> file, WORD type)
{
    const size_t count = CrlCount(file);
    // Looks at the index only, so it can be true although the entry's data range is invalid.
    for (size_t i = 0; i < count; ++i)
        if (ReadU16(&file[8 + i * 16]) == type) return true;
    return false;
}

std::optional<CrlIndexEntry> CrlEntryAt(std::span<const BYTE> file, const void* record)
{
    const size_t count = CrlCount(file);
    const auto* p = static_cast<const BYTE*>(record);
    if (count == 0 || p < file.data() + 8) return std::nullopt;
    const size_t at = static_cast<size_t>(p - (file.data() + 8));
    // The pointer must hit the start of an existing record: 32 bytes after the header is record 2,
    // valid only with at least three entries.
    if (at % 16 || at / 16 >= count) return std::nullopt;
    return CrlEntryOfRecord(file, at / 16);
}

std::vector<BYTE> BuildModuleResourceNote(std::span<const BYTE> library)
{
    Writer w;
    w.U32(sizeof kModuleResourceNoteName);
    // The size is stored without the padding added at the end, so the reader gets back exactly the
    // library's bytes.
    w.U32(static_cast<DWORD>(library.size()));
    w.U32(kModuleResourceNoteType);
    w.bytes.insert(w.bytes.end(), kModuleResourceNoteName, kModuleResourceNoteName + sizeof kModuleResourceNoteName);
    w.Align4();
    w.bytes.insert(w.bytes.end(), library.begin(), library.end());
    w.Align4();
    return w.bytes;
}

std::span<const BYTE> FindModuleResourceNote(std::span<const BYTE> notes, size_t alignment)
{
    // The caller's value may be 0 or 1; the notes written here need at least 4.
    if (alignment < 4) alignment = 4;
    size_t at = 0;
    while (at + 12 <= notes.size()) {
        const size_t nameSize = ReadU32(&notes[at]), descriptionSize = ReadU32(&notes[at + 4]);
        const DWORD type = ReadU32(&notes[at + 8]);
        const size_t nameAt = at + 12;
        // Sizes come from the data, so each is compared with the bytes left before it is added to
        // an offset. A note that overruns ends the search with an empty span.
        if (nameSize > notes.size() - nameAt) return {};
        const size_t descriptionAt = Align(nameAt + nameSize, alignment);
        if (descriptionAt > notes.size() || descriptionSize > notes.size() - descriptionAt) return {};
        if (type == kModuleResourceNoteType && nameSize == sizeof kModuleResourceNoteName &&
            std::memcmp(&notes[nameAt], kModuleResourceNoteName, nameSize) == 0)
            return notes.subspan(descriptionAt, descriptionSize);
        // Skips a foreign note with its padding; the result may pass the end, which the loop
        // condition catches.
        at = Align(descriptionAt + descriptionSize, alignment);
    }
    return {};
}

std::vector<CrlEntry> BuildStringBlocks(const std::vector<std::pair<WORD, std::u16string>>& strings, WORD language)
{
    std::map<WORD, std::array<std::u16string, 16>> blocks;
    // Sixteen ids share a block and block numbers start at 1: id 100 goes to block 7, slot 4. Text
    // is cut to what a 16-bit count can hold, and a repeated id keeps the last text.
    for (const auto& [id, text] : strings) blocks[static_cast<WORD>(id / 16 + 1)][id % 16] = text.substr(0, 0xFFFF);
    std::vector<CrlEntry> out;
    for (const auto& [block, texts] : blocks) {
        Writer w;
        // All sixteen slots are written, unused ones as a zero count, because a string is found by
        // its position.
        for (const auto& text : texts) w.Counted(text);
        out.push_back({6, block, language, std::move(w.bytes)});
    }
    return out;
}

std::vector<BYTE> BuildVersionBlock(const VersionInfo& info)
{
    VersionNode root{u"VS_VERSION_INFO", 0, {}, sizeof(VS_FIXEDFILEINFO), {}};
    Writer fixed;
    // Thirteen fields in the order of VS_FIXEDFILEINFO, 52 bytes; the order must not change.
    for (DWORD v : {VS_FFI_SIGNATURE, 0x00010000u, info.fileVersionMS, info.fileVersionLS, info.productVersionMS,
                    info.productVersionLS, 0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u})
        fixed.U32(v);
    root.value = std::move(fixed.bytes);

    if (!info.strings.empty()) {
        VersionNode stringInfo{u"StringFileInfo", 1, {}, 0, {}};
        std::map<std::u16string, VersionNode> tables;
        // The map sorts by key, so this list keeps the tables in the order they first appear.
        std::vector<std::u16string> order;
        for (const auto& [table, name, text] : info.strings) {
            auto [it, added] = tables.try_emplace(table, VersionNode{table, 1, {}, 0, {}});
            if (added) order.push_back(table);
            it->second.children.push_back(TextNode(name, text));
        }
        for (const auto& key : order) stringInfo.children.push_back(tables[key]);
        root.children.push_back(std::move(stringInfo));
    }
    if (!info.translations.empty()) {
        // Each pair takes 4 bytes, language first, and a binary node states its length in bytes.
        VersionNode translation{u"Translation", 0, {}, static_cast<WORD>(info.translations.size() * 4), {}};
        Writer w;
        for (const auto& [language, codePage] : info.translations) {
            w.U16(language);
            w.U16(codePage);
        }
        translation.value = std::move(w.bytes);
        root.children.push_back(VersionNode{u"VarFileInfo", 1, {}, 0, {std::move(translation)}});
    }
    Writer w;
    WriteNode(w, root);
    return w.bytes;
}

bool FindVersionValue(std::span<const BYTE> block, std::u16string_view path, const BYTE** value, UINT* length)
{
    auto node = ViewNode(block, 0);
    if (!node) return false;
    // Offset of the current node. It moves together with node, as a node's end is at plus its
    // length.
    size_t at = 0;
    std::u16string_view rest = path;
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    // Each round descends one level by a case-insensitive key. An empty path or a lone backslash
    // skips the loop and yields the root's value.
    while (!rest.empty()) {
        const size_t cut = rest.find(u'\\');
        const std::u16string_view key = rest.substr(0, cut);
        rest = cut == std::u16string_view::npos ? std::u16string_view{} : rest.substr(cut + 1);
        // Children start after the value, each on a 32-bit boundary, and stay inside the parent.
        const size_t valueBytes = node->type == 1 ? node->valueLength * 2u : node->valueLength;
        size_t child = (node->valueOffset + valueBytes + 3) & ~size_t{3};
        const size_t end = at + node->length;
        std::optional<NodeView> found;
        while (child + 6 <= end) {
            // Cutting the span at the parent's end confines the child to its parent, and keeping
            // the front leaves offsets counted from the block's start.
            auto view = ViewNode(block.first(end), child);
            if (!view) return false;
            if (WideEqualNoCase(view->key, key)) {
                found = view;
                at = child;
                break;
            }
            child = (child + view->length + 3) & ~size_t{3};
        }
        if (!found) return false;
        node = found;
    }
    const size_t valueBytes = node->type == 1 ? node->valueLength * 2u : node->valueLength;
    // The value's declared length is checked last, against the node found, before a pointer to it
    // is handed out.
    if (node->valueOffset + valueBytes > at + node->length) return false;
    if (value) *value = block.data() + node->valueOffset;
    // In the units of the node: characters for text, bytes for binary.
    if (length) *length = node->valueLength;
    return true;
}

// Fields are packed without padding, and ParseDialogTemplate reads them in this same order, so
// change both together.
std::vector<BYTE> SerializeDialogTemplate(const DialogTemplate& d)
{
    Writer w;
    w.U32(d.style);
    w.U32(d.exStyle);
    for (SHORT v : {d.x, d.y, d.cx, d.cy}) w.I16(v);
    w.Counted(d.windowClass);
    w.Counted(d.caption);
    w.U16(d.fontSize);
    w.Counted(d.fontName);
    w.U16(static_cast<WORD>(d.controls.size()));
    for (const auto& c : d.controls) {
        w.U32(c.id);
        w.Counted(c.windowClass);
        w.Counted(c.text);
        w.U32(c.style);
        for (SHORT v : {c.x, c.y, c.cx, c.cy}) w.I16(v);
    }
    return w.bytes;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> data)
{
    Reader r(data);
    DialogTemplate d;
    WORD count = 0;
    // Evaluation from left to right is what reads the fields in order; the first one cut short
    // ends the parse.
    if (!r.U32(d.style) || !r.U32(d.exStyle) || !r.I16(d.x) || !r.I16(d.y) || !r.I16(d.cx) || !r.I16(d.cy) ||
        !r.Counted(d.windowClass) || !r.Counted(d.caption) || !r.U16(d.fontSize) || !r.Counted(d.fontName) ||
        !r.U16(count))
        return std::nullopt;
    for (WORD i = 0; i < count; ++i) {
        DialogControl c;
        if (!r.U32(c.id) || !r.Counted(c.windowClass) || !r.Counted(c.text) || !r.U32(c.style) || !r.I16(c.x) ||
            !r.I16(c.y) || !r.I16(c.cx) || !r.I16(c.cy))
            return std::nullopt;
        d.controls.push_back(std::move(c));
    }
    // Left-over bytes mean the count or a length was wrong, so the template is refused rather than
    // partly accepted.
    if (!r.AtEnd()) return std::nullopt;
    return d;
}

/*
 * Turns a type library description into the bytes of an MSFT type library and back. The writer
 * collects names, strings, GUIDs and references in separate buffers, so links between them are
 * offsets within a segment. It then lays out header, type offsets, segment directory, segments and
 * function blocks, and patches in the values known only late. Function blocks lie outside the
 * segments and are found by file offset. The reader checks offsets against their segment or the
 * whole input before following them, and the first misfit rejects the entire library.
 */
#include "platform/com/type_library_format.h"

#include <cstring>

namespace {

constexpr DWORD kMsftVersion = 0x00010002;
constexpr int kHeaderWords = 21;
constexpr int kSegments = 15;
constexpr int kTypeInfoWords = 25;  // 0x64 bytes
constexpr int kRefEntryWords = 4;
constexpr int kGuidEntryBytes = 24;
enum Segment { kTypeInfoTab = 0, kRefTab = 3, kGuidTab = 5, kNameTab = 7, kStringTab = 8 };

constexpr VARTYPE VT_VOID_TYPE = 24;
constexpr DWORD kFuncDispatch = 4, kInvokeFunc = 1, kCallStdcall = 4;
constexpr DWORD kTypeFlagControl = 0x20, kTypeFlagCanCreate = 0x2, kTypeFlagDispatchable = 0x1000;

// Packs a simple type into one word: the top bit marks it as a type held in place, and the code
// stands in both halves. Type 3 gives 0x80030003, which baseType in the reader takes apart again.
DWORD BaseTypeWord(VARTYPE vt) { return 0x80000000u | (static_cast<DWORD>(vt) << 16) | vt; }

class Writer {
public:
    std::vector<BYTE> bytes;

    size_t Size() const { return bytes.size(); }
    void Word(DWORD v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    // Overwrites four bytes that were already written and does not grow the buffer, so a
    // placeholder must have been put at this position first.
    void Put(size_t at, DWORD v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
    void Raw(const void* p, size_t n)
    {
        auto* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Brings the buffer to a multiple of four, so the next entry starts aligned. The filler is not
    // part of the length stored in an entry.
    void Pad()
    {
        while (bytes.size() % 4) bytes.push_back(0x57);
    }
};

// Name table entry: hreftype, next hash, length (low byte) with a hash above it, the characters padded.
DWORD AddName(Writer& names, const std::string& name)
{
    const DWORD at = static_cast<DWORD>(names.Size());
    DWORD hash = 0;
    for (unsigned char c : name) hash = hash * 31 + c;
    names.Word(0xFFFFFFFFu);
    names.Word(0xFFFFFFFFu);
    // For "ab" the hash is 97 * 31 + 98 = 3105, or 0x0C21, and this word becomes 0x0C210002. With
    // two characters and two filler bytes the entry takes 16 bytes. Equal names are not merged;
    // each call adds its own entry.
    names.Word(static_cast<DWORD>(name.size()) | ((hash & 0xFFFF) << 16));
    names.Raw(name.data(), name.size());
    names.Pad();
    return at;
}

DWORD AddString(Writer& strings, const std::string& text)
{
    // An empty text takes no room in the table. The reader turns this marker back into an empty
    // string.
    if (text.empty()) return 0xFFFFFFFFu;
    const DWORD at = static_cast<DWORD>(strings.Size());
    strings.bytes.push_back(static_cast<BYTE>(text.size()));
    strings.bytes.push_back(static_cast<BYTE>(text.size() >> 8));
    strings.Raw(text.data(), text.size());
    strings.Pad();
    return at;
}

// Appends a 24-byte entry: 16 bytes of GUID, the owner's reference and an end marker. The size
// must agree with kGuidEntryBytes, which the reader uses for its bounds check.
DWORD AddGuid(Writer& guids, const GUID& guid, DWORD hreftype)
{
    const DWORD at = static_cast<DWORD>(guids.Size());
    guids.Raw(&guid, sizeof(GUID));
    guids.Word(hreftype);
    guids.Word(0xFFFFFFFFu);
    return at;
}

class Reader {
public:
    explicit Reader(std::span<const BYTE> b) : b_(b) {}
    // Compares by subtraction after checking the start, so a huge offset or length cannot wrap
    // around and appear to fit.
    bool Fits(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    std::optional<DWORD> Word(size_t at) const
    {
        if (!Fits(at, 4)) return std::nullopt;
        // The top byte is widened to DWORD before the shift, because as a promoted int it could
        // reach the sign bit.
        return b_[at] | (b_[at + 1] << 8) | (b_[at + 2] << 16) | (static_cast<DWORD>(b_[at + 3]) << 24);
    }
    const BYTE* At(size_t at) const { return b_.data() + at; }

private:
    std::span<const BYTE> b_;
};

struct SegmentPlace {
    DWORD offset = 0xFFFFFFFFu;
    DWORD length = 0;
};

}  // namespace

std::optional<std::vector<BYTE>> WriteMsftTypeLibrary(const TypeLibDescription& library)
{
    const size_t count = library.types.size();
    Writer names, strings, guids, refs, functions;
    // A name's length is stored in a single byte, so 256 characters would read back as 0. Longer
    // names therefore fail the whole write.
    auto tooLong = [](const std::string& s) { return s.size() > 255; };
    if (tooLong(library.name)) return std::nullopt;

    // Added before the type GUIDs, so the library's entry is at offset 0 and type t has its GUID
    // at 24 * (t + 1).
    const DWORD libGuid = AddGuid(guids, library.libid, 0xFFFFFFFFu);
    const DWORD libName = AddName(names, library.name);
    const DWORD libDoc = AddString(strings, library.doc);

    // Type infos first (their memoffsets point into the function blocks, placed after the segments).
    struct Pending {
        std::vector<DWORD> words;
        std::vector<BYTE> block;  // function block, empty for none
    };
    std::vector<Pending> infos(count);
    for (size_t t = 0; t < count; ++t) {
        const TypeLibType& type = library.types[t];
        if (tooLong(type.name)) return std::nullopt;
        auto& w = infos[t].words;
        w.assign(kTypeInfoWords, 0);
        const DWORD nameAt = AddName(names, type.name);
        w[0] = static_cast<DWORD>(type.kind) | (4u << 11);
        w[1] = 0xFFFFFFFFu;
        w[3] = 0xFFFFFFFFu;
        w[4] = 3;
        w[6] = static_cast<DWORD>(type.functions.size());
        // Types are referred to by their byte offset in the type-info table, 100 bytes apiece:
        // index 2 becomes 200.
        w[11] = AddGuid(guids, type.guid, static_cast<DWORD>(t * kTypeInfoWords * 4));
        w[12] = type.kind == TKIND_COCLASS ? (kTypeFlagCanCreate | kTypeFlagControl) : kTypeFlagDispatchable;
        w[13] = nameAt;
        w[15] = AddString(strings, type.doc);
        w[18] = 0xFFFFFFFFu;
        w[19] = static_cast<DWORD>(type.implTypes.size()) | ((type.kind == TKIND_DISPATCH ? 28u : 0u) << 16);
        w[20] = 4;
        w[21] = 0xFFFFFFFFu;
        w[22] = 0xFFFFFFFFu;
        w[24] = 0xFFFFFFFFu;
        // Implemented types: a chain of reference entries.
        for (size_t i = 0; i < type.implTypes.size(); ++i) {
            const TypeLibImplType& impl = type.implTypes[i];
            // Only the index range is checked, so a type may name one that comes later in the
            // list. The offset can be computed before that type has been handled.
            if (impl.type < 0 || static_cast<size_t>(impl.type) >= count) return std::nullopt;
            const DWORD at = static_cast<DWORD>(refs.Size());
            if (i == 0) w[21] = at;
            refs.Word(static_cast<DWORD>(impl.type * kTypeInfoWords * 4));
            refs.Word(static_cast<DWORD>(impl.flags));
            refs.Word(0xFFFFFFFFu);
            // Links each entry to the one after it. If three entries start at 0, their links are
            // 16, 32 and the end marker.
            refs.Word(i + 1 < type.implTypes.size() ? at + kRefEntryWords * 4 : 0xFFFFFFFFu);
        }
        // Without functions the block stays empty, and word 1 keeps the marker set above instead
        // of a file offset.
        if (type.functions.empty()) continue;
        Writer records;
        std::vector<DWORD> ids, nameOffsets, recordOffsets;
        for (size_t f = 0; f < type.functions.size(); ++f) {
            const TypeLibFunction& fn = type.functions[f];
            if (tooLong(fn.name) || fn.params.size() > 0x7FFF) return std::nullopt;
            recordOffsets.push_back(static_cast<DWORD>(records.Size()));
            // Six fixed words plus three for each parameter: two parameters give 24 + 24 = 48
            // bytes. The reader relies on the same 24 and 12.
            const DWORD size = static_cast<DWORD>(6 * 4 + fn.params.size() * 12);
            records.Word(size | (static_cast<DWORD>(f) << 16));
            // A function without a result is described by VT_EMPTY but stored as the void type;
            // the reader maps it back.
            records.Word(BaseTypeWord(fn.result == VT_EMPTY ? VT_VOID_TYPE : fn.result));
            records.Word(0);
            records.Word(static_cast<DWORD>(f * 4) | (0x34u << 16));
            records.Word(kFuncDispatch | (kInvokeFunc << 3) | (kCallStdcall << 8));
            records.Word(static_cast<DWORD>(fn.params.size()));
            for (const TypeLibParam& p : fn.params) {
                if (tooLong(p.name)) return std::nullopt;
                records.Word(BaseTypeWord(p.type));
                records.Word(AddName(names, p.name));
                records.Word(1);  // in
            }
            ids.push_back(static_cast<DWORD>(fn.id));
            // The name goes in after those of the parameters. Table order does not matter, because
            // each user keeps the returned offset.
            nameOffsets.push_back(AddName(names, fn.name));
        }
        // The block is the byte length of the records, the records, then three parallel arrays of
        // ids, name offsets and record offsets. One function with two parameters takes 4 + 48 + 12
        // = 64 bytes.
        Writer block;
        block.Word(static_cast<DWORD>(records.Size()));
        block.Raw(records.bytes.data(), records.Size());
        for (DWORD v : ids) block.Word(v);
        for (DWORD v : nameOffsets) block.Word(v);
        for (DWORD v : recordOffsets) block.Word(v);
        infos[t].block = std::move(block.bytes);
    }

    Writer out;
    out.Word(kMsftMagic);
    out.Word(kMsftVersion);
    out.Word(libGuid);
    out.Word(library.lcid);
    out.Word(library.lcid);
    out.Word(0x41);  // 32-bit system, help string present
    // Major goes in the low half and minor in the high half, so version 1.2 is stored as
    // 0x00020001.
    out.Word(static_cast<DWORD>(library.major) | (static_cast<DWORD>(library.minor) << 16));
    out.Word(0);
    out.Word(static_cast<DWORD>(count));
    out.Word(libDoc);
    out.Word(0);
    out.Word(0);
    out.Word(0);  // name count, patched below
    out.Word(static_cast<DWORD>(names.Size()));
    out.Word(libName);
    out.Word(0xFFFFFFFFu);
    out.Word(0xFFFFFFFFu);
    out.Word(0x20);
    out.Word(0x80);
    out.Word(0xFFFFFFFFu);
    out.Word(0);
    for (size_t t = 0; t < count; ++t) out.Word(static_cast<DWORD>(t * kTypeInfoWords * 4));

    // The header takes 84 bytes and each type adds an offset of 4, so with one type the directory
    // starts at 88. The reader computes the same position from the type count.
    const size_t directory = out.Size();
    for (int s = 0; s < kSegments; ++s) {
        out.Word(0xFFFFFFFFu);
        out.Word(0);
        out.Word(0xFFFFFFFFu);
        out.Word(0x0F);
    }
    // Records where the segment will start before appending it, since the current end of the
    // output is that start. An empty segment keeps its absent marker in the directory.
    auto place = [&](int segment, const std::vector<BYTE>& data) {
        if (data.empty()) return;
        out.Put(directory + segment * 16, static_cast<DWORD>(out.Size()));
        out.Put(directory + segment * 16 + 4, static_cast<DWORD>(data.size()));
        out.Raw(data.data(), data.size());
    };
    // The type-info table, with memoffsets filled once the blocks' places are known.
    const size_t infoTable = out.Size() + 0;
    // The zeros only reserve room. This must be the first segment placed, because infoTable was
    // taken as the end of the output just before it.
    std::vector<BYTE> infoBytes(count * kTypeInfoWords * 4);
    place(kTypeInfoTab, infoBytes);
    place(kRefTab, refs.bytes);
    place(kGuidTab, guids.bytes);
    place(kNameTab, names.bytes);
    place(kStringTab, strings.bytes);
    for (size_t t = 0; t < count; ++t) {
        if (!infos[t].block.empty()) {
            // Word 1 is a position in the file, not in a segment, so it must be taken before the
            // block is appended.
            infos[t].words[1] = static_cast<DWORD>(out.Size());
            out.Raw(infos[t].block.data(), infos[t].block.size());
        }
        for (int i = 0; i < kTypeInfoWords; ++i) out.Put(infoTable + (t * kTypeInfoWords + i) * 4, infos[t].words[i]);
    }
    // Names: the library, the types, the functions and their parameters.
    DWORD nameCount = 1 + static_cast<DWORD>(count);
    for (const auto& type : library.types)
        for (const auto& fn : type.functions) nameCount += 1 + static_cast<DWORD>(fn.params.size());
    // Word 12 of the header was written as 0. Two types and one function with two parameters give
    // 1 + 2 + 1 + 2 = 6 names.
    out.Put(12 * 4, nameCount);
    return std::move(out.bytes);
}

std::optional<TypeLibDescription> ReadMsftTypeLibrary(std::span<const BYTE> bytes)
{
    const Reader r(bytes);
    // A read past the end yields nullopt, which differs from both constants, so input that is too
    // short is turned away here as well.
    if (r.Word(0) != kMsftMagic || r.Word(4) != kMsftVersion) return std::nullopt;
    auto header = [&](int i) { return *r.Word(i * 4); };
    // The header lambda dereferences without checking, so it must not be called before this test
    // has passed.
    if (!r.Fits(0, kHeaderWords * 4)) return std::nullopt;
    const DWORD count = header(8);
    if (count > 0xFFFF) return std::nullopt;
    const size_t directory = kHeaderWords * 4 + static_cast<size_t>(count) * 4;
    if (!r.Fits(directory, kSegments * 16)) return std::nullopt;
    SegmentPlace seg[kSegments];
    for (int s = 0; s < kSegments; ++s) {
        seg[s].offset = *r.Word(directory + s * 16);
        seg[s].length = *r.Word(directory + s * 16 + 4);
        // An absent segment is accepted here whatever its length says. The lookups refuse it
        // later, and only if something refers to it.
        if (seg[s].offset != 0xFFFFFFFFu && !r.Fits(seg[s].offset, seg[s].length)) return std::nullopt;
    }
    // Both the start and the length are held to the segment, not merely to the file, so an entry
    // cannot run on into the neighbouring segment.
    auto inSegment = [&](int s, DWORD at, size_t n) {
        return seg[s].offset != 0xFFFFFFFFu && at <= seg[s].length && n <= seg[s].length - at;
    };
    auto name = [&](DWORD at) -> std::optional<std::string> {
        if (!inSegment(kNameTab, at, 12)) return std::nullopt;
        const size_t base = seg[kNameTab].offset + at;
        const DWORD length = *r.Word(base + 8) & 0xFF;
        if (!inSegment(kNameTab, at + 12, length)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(r.At(base + 12)), length);
    };
    auto text = [&](DWORD at) -> std::optional<std::string> {
        if (at == 0xFFFFFFFFu) return std::string();
        if (!inSegment(kStringTab, at, 2)) return std::nullopt;
        const size_t base = seg[kStringTab].offset + at;
        const size_t length = r.At(base)[0] | (r.At(base)[1] << 8);
        if (!inSegment(kStringTab, at + 2, length)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(r.At(base + 2)), length);
    };
    auto guid = [&](DWORD at) -> std::optional<GUID> {
        if (!inSegment(kGuidTab, at, kGuidEntryBytes)) return std::nullopt;
        GUID g;
        std::memcpy(&g, r.At(seg[kGuidTab].offset + at), sizeof g);
        return g;
    };
    auto baseType = [](DWORD word) -> std::optional<VARTYPE> {
        // Rejects references to described types and any word whose halves disagree, so only the
        // form made by BaseTypeWord gets through.
        if (!(word & 0x80000000u) || ((word >> 16) & 0x7FFF) != (word & 0xFFFF)) return std::nullopt;
        return static_cast<VARTYPE>(word & 0xFFFF);
    };

    TypeLibDescription lib;
    auto libid = guid(header(2));
    auto libName = name(header(14));
    auto libDoc = text(header(9));
    if (!libid || !libName || !libDoc) return std::nullopt;
    lib.libid = *libid;
    lib.name = *libName;
    lib.doc = *libDoc;
    lib.lcid = header(3);
    lib.major = static_cast<WORD>(header(6));
    lib.minor = static_cast<WORD>(header(6) >> 16);
    for (DWORD t = 0; t < count; ++t) {
        // The type's place comes from the offset list after the header, so the order in that list
        // decides the index of each type.
        const DWORD at = *r.Word(kHeaderWords * 4 + t * 4);
        if (!inSegment(kTypeInfoTab, at, kTypeInfoWords * 4)) return std::nullopt;
        const size_t base = seg[kTypeInfoTab].offset + at;
        auto w = [&](int i) { return *r.Word(base + i * 4); };
        TypeLibType type;
        type.kind = static_cast<TYPEKIND>(w(0) & 0xF);
        auto g = guid(w(11));
        auto n = name(w(13));
        auto d = text(w(15));
        if (!g || !n || !d) return std::nullopt;
        type.guid = *g;
        type.name = *n;
        type.doc = *d;
        // Implemented types.
        const DWORD impls = w(19) & 0xFFFF;
        DWORD ref = w(21);
        // The stored count ends the walk, not the end marker, so a chain that loops back on itself
        // still stops.
        for (DWORD i = 0; i < impls; ++i) {
            if (!inSegment(kRefTab, ref, kRefEntryWords * 4)) return std::nullopt;
            const size_t e = seg[kRefTab].offset + ref;
            const DWORD target = *r.Word(e);
            // The target must hit the start of a record: 200 is type 2, while 150 is refused. This
            // checks the range against the count only, as the target may not have been read yet.
            if (target % (kTypeInfoWords * 4) || target / (kTypeInfoWords * 4) >= count) return std::nullopt;
            type.implTypes.push_back({static_cast<int>(target / (kTypeInfoWords * 4)), static_cast<int>(*r.Word(e + 4))});
            ref = *r.Word(e + 12);
        }
        const DWORD functions = w(6) & 0xFFFF;
        if (functions) {
            const DWORD block = w(1);
            auto recordBytes = r.Word(block);
            // Covers the records and the three arrays, 4 bytes each per function, at once. The
            // unchecked array reads in the loop depend on it.
            if (!recordBytes || !r.Fits(block + 4, static_cast<size_t>(*recordBytes) + functions * 12ull)) return std::nullopt;
            const size_t records = block + 4;
            const size_t arrays = records + *recordBytes;
            for (DWORD f = 0; f < functions; ++f) {
                const DWORD offset = *r.Word(arrays + (2 * functions + f) * 4);
                // The 24 fixed bytes must lie within the records before the argument count can be
                // read from them.
                if (offset > *recordBytes || *recordBytes - offset < 24) return std::nullopt;
                const size_t rec = records + offset;
                const DWORD nargs = *r.Word(rec + 20) & 0xFFFF;
                // Dividing the room that is left avoids multiplying an untested count. With 48
                // bytes of records and offset 0, two parameters fit and three are refused.
                if ((*recordBytes - offset - 24) / 12 < nargs) return std::nullopt;
                TypeLibFunction fn;
                fn.id = static_cast<LONG>(*r.Word(arrays + f * 4));
                auto fname = name(*r.Word(arrays + (functions + f) * 4));
                auto result = baseType(*r.Word(rec + 4));
                if (!fname || !result) return std::nullopt;
                fn.name = *fname;
                fn.result = *result == VT_VOID_TYPE ? static_cast<VARTYPE>(VT_EMPTY) : *result;
                for (DWORD p = 0; p < nargs; ++p) {
                    auto ptype = baseType(*r.Word(rec + 24 + p * 12));
                    auto pname = name(*r.Word(rec + 24 + p * 12 + 4));
                    if (!ptype || !pname) return std::nullopt;
                    fn.params.push_back({*pname, *ptype});
                }
                type.functions.push_back(std::move(fn));
            }
        }
        lib.types.push_back(std::move(type));
    }
    return lib;
}

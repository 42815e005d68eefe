#include "driver/decoders/dts_bit_reader.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using Slot = DtsHuffmanCode::Slot;
using Quad = DtsHuffmanCode::Quad;

// A book's lookup: a first level of `firstBits` and, after it, the second tables of the longer codes; for a
// book of codes of at most two bits every pattern of which decodes, also what 8 bits hold as four codes.
struct BookLookup {
    int firstBits = 0;
    std::vector<Slot> slots;
    bool quads = false;
    Quad quad[256] = {};
};

void BuildQuads(BookLookup& lookup, int maxLength)
{
    if (maxLength > 2)
        return;  // a book of longer codes reads one code at a time
    for (int bits = 0; bits < 256; ++bits) {
        Quad& q = lookup.quad[bits];
        q.length = 0;
        for (int j = 0; j < 4; ++j) {
            // Within the first level: firstBits is maxLength here.
            const Slot s = lookup.slots[(bits >> (8 - q.length - lookup.firstBits)) & ((1 << lookup.firstBits) - 1)];
            if (s.length == 0 || s.symbol < -128 || s.symbol > 127)
                return;  // a pattern without a code, or a value wider than a quad keeps
            q.symbols[j] = static_cast<int8_t>(s.symbol);
            q.length = static_cast<uint8_t>(q.length + s.length);
        }
    }
    lookup.quads = true;
}

void Build(const dts::DtsCodeBook& book, BookLookup& lookup)
{
    const int maxLength = book.maxLength;
    lookup.firstBits = maxLength < 10 ? maxLength : 10;
    const int firstBits = lookup.firstBits;
    const int subBits = maxLength - firstBits;
    const int first = 1 << firstBits;
    // Second tables: one per first-level prefix that starts a longer code.
    std::vector<bool> seen(static_cast<size_t>(first));
    int prefixes = 0;
    for (int i = 0; i < book.count; ++i) {
        if (book.lengths[i] > firstBits) {
            const int prefix = book.codes[i] >> (book.lengths[i] - firstBits);
            if (!seen[prefix]) {
                seen[prefix] = true;
                ++prefixes;
            }
        }
    }
    lookup.slots.assign(static_cast<size_t>(first) + static_cast<size_t>(prefixes) * (size_t(1) << subBits), Slot{});
    Slot* slots = lookup.slots.data();
    int next = first;
    // Entries are taken in index order and the first one that fits a slot keeps it, as a search would.
    for (int i = 0; i < book.count; ++i) {
        const int len = book.lengths[i];
        const int code = book.codes[i];
        const int16_t symbol = static_cast<int16_t>(book.symbols[i]);
        if (len <= firstBits) {
            const int lo = code << (firstBits - len), hi = (code + 1) << (firstBits - len);
            for (int k = lo; k < hi; ++k)
                if (slots[k].length == 0 && slots[k].sub == 0)
                    slots[k] = {symbol, static_cast<uint8_t>(len), 0};
            continue;
        }
        Slot& head = slots[code >> (len - firstBits)];
        if (head.length != 0)
            continue;  // a shorter code owns these bits
        if (head.sub == 0) {
            head = {static_cast<int16_t>(next), 0, static_cast<uint8_t>(subBits)};
            next += 1 << subBits;
        }
        const int rest = code & ((1 << (len - firstBits)) - 1);
        const int lo = rest << (maxLength - len), hi = (rest + 1) << (maxLength - len);
        for (int k = lo; k < hi; ++k) {
            Slot& s = slots[head.symbol + k];
            if (s.length == 0)
                s = {symbol, static_cast<uint8_t>(len), 0};
        }
    }
    BuildQuads(lookup, maxLength);
}

const BookLookup& Lookup(int id)
{
    // Built on first use by one thread (static initialisation), read-only afterwards, as the books are: a
    // decoder per pin built its own copies, some 200 KB and most of a pin's creation.
    static const struct All {
        BookLookup books[dts::kBookCount];
        All()
        {
            for (int b = 0; b < dts::kBookCount; ++b)
                Build(dts::CodeBook(b), books[b]);
        }
    } all;
    return all.books[id];
}

}  // namespace

void DtsHuffmanCode::Init(int id)
{
    const BookLookup& lookup = Lookup(id);
    maxLength = dts::CodeBook(id).maxLength;
    m_firstBits = lookup.firstBits;
    m_lookup = lookup.slots.data();
    m_quads = lookup.quads ? lookup.quad : nullptr;
}

bool BuildCodeReaders(DtsReaderSet& set, int total, int huffmanCount, const int* list)
{
    set.readers = static_cast<DtsLinearCode**>(DriverAllocate(sizeof(DtsLinearCode*) * static_cast<size_t>(total)));
    if (!set.readers)
        return false;
    set.count = total;
    for (int i = 0; i < total; ++i) {
        if (i < huffmanCount) {
            auto* code = new DtsHuffmanCode();
            if (!code)
                return false;
            set.readers[i] = code;
            code->Init(list[i]);
        } else if (list[i] != 0) {
            set.readers[i] = new DtsLinearCode(list[i]);
            if (!set.readers[i])
                return false;
        }
    }
    return true;
}

void DestroyCodeReaders(DtsReaderSet& set)
{
    for (int i = 0; set.readers && i < set.count; ++i)
        delete set.readers[i];
    DriverFree(set.readers);
    set.readers = nullptr;
    set.count = 0;
}

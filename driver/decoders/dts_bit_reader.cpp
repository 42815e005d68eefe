#include "driver/decoders/dts_bit_reader.h"

#include <cstring>
#include <new>

DtsHuffmanCode::~DtsHuffmanCode()
{
    DriverFree(symbols);
    DriverFree(lengths);
    DriverFree(codes);
    DriverFree(m_lookup);
    DriverFree(m_quads);
}

bool DtsHuffmanCode::Init(const dts::DtsCodeBook& book)
{
    count = book.count;
    maxLength = book.maxLength;
    size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
    symbols = static_cast<int32_t*>(DriverAllocate(bytes));
    lengths = static_cast<int32_t*>(DriverAllocate(bytes));
    codes = static_cast<int32_t*>(DriverAllocate(bytes));
    if (!symbols || !lengths || !codes)
        return false;
    for (int i = 0; i < count; ++i) {
        symbols[i] = book.symbols[i];
        lengths[i] = book.lengths[i];
        codes[i] = book.codes[i];
    }

    m_firstBits = maxLength < 10 ? maxLength : 10;
    const int subBits = maxLength - m_firstBits;
    const int first = 1 << m_firstBits;
    // Second tables: one per first-level prefix that starts a longer code.
    int prefixes = 0;
    bool* seen = static_cast<bool*>(DriverAllocate(static_cast<size_t>(first)));
    if (!seen)
        return false;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > m_firstBits) {
            int prefix = codes[i] >> (lengths[i] - m_firstBits);
            if (!seen[prefix]) {
                seen[prefix] = true;
                ++prefixes;
            }
        }
    }
    DriverFree(seen);
    size_t slots = static_cast<size_t>(first) + static_cast<size_t>(prefixes) * (size_t(1) << subBits);
    m_lookup = static_cast<Slot*>(DriverAllocate(sizeof(Slot) * slots));
    if (!m_lookup)
        return false;
    int next = first;
    // Entries are taken in index order and the first one that fits a slot keeps it, as a search would.
    for (int i = 0; i < count; ++i) {
        int len = lengths[i];
        if (len <= m_firstBits) {
            int lo = codes[i] << (m_firstBits - len), hi = (codes[i] + 1) << (m_firstBits - len);
            for (int k = lo; k < hi; ++k)
                if (m_lookup[k].length == 0 && m_lookup[k].sub == 0)
                    m_lookup[k] = {static_cast<int16_t>(symbols[i]), static_cast<uint8_t>(len), 0};
            continue;
        }
        int prefix = codes[i] >> (len - m_firstBits);
        Slot& head = m_lookup[prefix];
        if (head.length != 0)
            continue;  // a shorter code owns these bits
        if (head.sub == 0) {
            head = {static_cast<int16_t>(next), 0, static_cast<uint8_t>(subBits)};
            next += 1 << subBits;
        }
        int rest = codes[i] & ((1 << (len - m_firstBits)) - 1);
        int lo = rest << (maxLength - len), hi = (rest + 1) << (maxLength - len);
        for (int k = lo; k < hi; ++k) {
            Slot& s = m_lookup[head.symbol + k];
            if (s.length == 0)
                s = {static_cast<int16_t>(symbols[i]), static_cast<uint8_t>(len), 0};
        }
    }
    return BuildQuads();
}

bool DtsHuffmanCode::BuildQuads()
{
    if (maxLength > 2)
        return true;  // a book of longer codes reads one code at a time
    Quad quads[256];
    for (int bits = 0; bits < 256; ++bits) {
        Quad& q = quads[bits];
        q.length = 0;
        for (int j = 0; j < 4; ++j) {
            // Within the first level: m_firstBits is maxLength here.
            const Slot s = m_lookup[(bits >> (8 - q.length - m_firstBits)) & ((1 << m_firstBits) - 1)];
            if (s.length == 0 || s.symbol < -128 || s.symbol > 127)
                return true;  // a pattern without a code, or a value wider than a quad keeps
            q.symbols[j] = static_cast<int8_t>(s.symbol);
            q.length = static_cast<uint8_t>(q.length + s.length);
        }
    }
    m_quads = static_cast<Quad*>(DriverAllocate(sizeof quads));
    if (!m_quads)
        return false;
    std::memcpy(m_quads, quads, sizeof quads);
    return true;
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
            if (!code->Init(dts::CodeBook(list[i])))
                return false;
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

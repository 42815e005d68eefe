#pragma once
// Reading the normalised DTS frame: MSB-first bits from 32-bit words, fixed-width and Huffman codes.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "driver/core/base/pool.h"
#include "driver/decoders/dts_tables.h"

// The reader never leaves the frame: past its last word it reads zeros and marks the overrun, which the
// decoder turns into a refused frame. The word buffer must hold two zero words after the frame.
struct DtsBitReader {
    const uint32_t* cursor = nullptr;
    int bitPos = 1;  // 1 is the most significant bit of the word at cursor
    int wordCount = 0;
    const uint32_t* end = nullptr;
    bool overrun = false;

    void Start(const uint32_t* words, int count)
    {
        cursor = words;
        bitPos = 1;
        wordCount = count;
        end = words + count;
        overrun = false;
    }

    uint32_t PeekBits(int n) const
    {
        if (cursor >= end)
            return 0;
        uint64_t v = (uint64_t(cursor[0]) << 32) | cursor[1];
        return static_cast<uint32_t>((v << (bitPos - 1)) >> (64 - n));
    }

    void SkipBits(int n)
    {
        if (cursor >= end) {
            overrun = true;
            return;
        }
        bitPos += n;
        if (bitPos > 32) {
            ++cursor;
            bitPos -= 32;
        }
        if (cursor > end || (cursor == end && bitPos > 1)) {
            overrun = true;
            cursor = end;
        }
    }

    // n from 1 to 32.
    uint32_t ReadBits(int n)
    {
        uint32_t v = PeekBits(n);
        SkipBits(n);
        return v;
    }

    // Bits read since `words`.
    int64_t Position(const uint32_t* words) const { return (cursor - words) * 32 + bitPos - 1; }
};

// A reader's position held in registers over a run of codes: the next bits wait left-aligned in a 64-bit
// cache refilled a word at a time, so a code costs a shift and a table lookup. It makes no end checks, so
// it only reads while the run stays inside the frame (Fits), where both readers give the same bits.
class DtsRunReader {
public:
    explicit DtsRunReader(const DtsBitReader& r) : m_next(r.cursor)
    {
        Refill();
        SkipBits(r.bitPos - 1);
    }
    void StoreTo(DtsBitReader& r) const
    {
        r.cursor = m_next - (m_available + 31) / 32;
        r.bitPos = (32 - m_available % 32) % 32 + 1;
    }
    // True when `bits` more bits, and the words the cache loads past them, lie inside the frame.
    bool Fits(const DtsBitReader& r, int bits) const
    {
        return (r.end - m_next) * 32 + m_available >= int64_t(bits) + 32;
    }

    // n from 1 to 32.
    uint32_t PeekBits(int n)
    {
        if (m_available < 32)
            Refill();
        return static_cast<uint32_t>(m_cache >> (64 - n));
    }
    void SkipBits(int n)
    {
        m_cache <<= n;
        m_available -= n;
    }
    uint32_t ReadBits(int n)
    {
        uint32_t v = PeekBits(n);
        SkipBits(n);
        return v;
    }

    // `Count` signed fields of `width` bits (1 to 32) in a row, the top bit each one's sign: each field is
    // found from its own position, so their reads do not wait on one another.
    template <int Count>
    void ReadSignedFields(int width, int32_t* values)
    {
        const int at = -m_available;  // the next bit, counted from m_next's first bit
        for (int k = 0; k < Count; ++k) {
            const int bit = at + k * width;
            const uint64_t v = Load(m_next + (bit >> 5)) << (bit & 31);
            values[k] = static_cast<int32_t>(static_cast<int64_t>(v) >> (64 - width));
        }
        const int after = at + Count * width;
        const uint32_t* word = m_next + (after >> 5);
        m_cache = Load(word) << (after & 31);
        m_next = word + 2;
        m_available = 64 - (after & 31);
    }

private:
    // Two words as one 64-bit value, the first word on top: one load and a rotation on a little-endian host.
    static uint64_t Load(const uint32_t* at)
    {
        if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            uint64_t v;
            std::memcpy(&v, at, sizeof v);
            return (v << 32) | (v >> 32);
        } else {
            return (uint64_t(at[0]) << 32) | at[1];
        }
    }
    void Refill()
    {
        m_cache |= uint64_t(*m_next++) << (32 - m_available);
        m_available += 32;
    }

    const uint32_t* m_next;
    uint64_t m_cache = 0;
    int m_available = 0;  // bits of the cache still to read
};

// A fixed-width code.
class DtsLinearCode : public PoolAllocated {
public:
    explicit DtsLinearCode(int32_t bits)
        : entryLimit(int32_t(1) << bits), width(bits), differential(0), total(0)
    {
    }
    virtual ~DtsLinearCode() = default;
    virtual bool Read(DtsBitReader& reader, int32_t& value) { return ReadLinear(reader, value); }
    // One code through either reader, without the virtual call: what Read does.
    template <class Reader>
    bool ReadAny(Reader& reader, int32_t& value);
    // A field of the code's width, refused at or past the entry limit, summed when differential.
    template <class Reader>
    bool ReadLinear(Reader& reader, int32_t& value)
    {
        int32_t v = static_cast<int32_t>(reader.ReadBits(width));
        if (v >= entryLimit) {
            value = 0;
            return false;
        }
        if (differential > 0) {
            total += v;
            v = total;
        }
        value = v;
        return true;
    }
    // A plain field of the code's width, for readers known to be linear and not differential.
    template <class Reader>
    int32_t ReadField(Reader& reader)
    {
        return static_cast<int32_t>(reader.ReadBits(width));
    }

    int32_t entryLimit;
    int32_t width;
    int32_t differential;
    int32_t total;
    bool huffman = false;  // lets the sample decoder read a Huffman book's codes without a virtual call
};

// A Huffman book. Codes are found through a lookup of the first bits and, for long codes, a second table:
// the same code, value and bit count as a search of the entries one bit at a time.
class DtsHuffmanCode final : public DtsLinearCode {
public:
    DtsHuffmanCode() : DtsLinearCode(1) { huffman = true; }
    // Takes book `id`'s lookup, built once for every decoder (the books never change).
    void Init(int id);
    bool Read(DtsBitReader& reader, int32_t& value) override { return ReadCode(reader, value); }
    template <class Reader>
    bool ReadCode(Reader& reader, int32_t& value)
    {
        return ReadCodes(reader, &value, 1);
    }
    // `count` codes into values; false at the first that fails (its value 0). The book's fields are
    // copied to locals, as the values written could otherwise alias them.
    template <class Reader>
    bool ReadCodes(Reader& reader, int32_t* values, int count)
    {
        if constexpr (std::is_same_v<Reader, DtsRunReader>) {
            if (m_quads && differential <= 0 && count % 4 == 0) {
                for (int k = 0; k < count; k += 4) {
                    const Quad q = m_quads[reader.PeekBits(8)];
                    reader.SkipBits(q.length);
                    for (int j = 0; j < 4; ++j)
                        values[k + j] = q.symbols[j];
                }
                return true;
            }
        }
        const Slot* lookup = m_lookup;
        const int longest = maxLength;
        const int firstBits = m_firstBits;
        const bool summed = differential > 0;
        int32_t sum = total;
        for (int k = 0; k < count; ++k) {
            // The first level reads only its own bits; the longest look is made for a second table alone.
            Slot s = lookup[reader.PeekBits(firstBits)];
            // A first-level slot either holds a code (a length) or leads to a second table (no length):
            // one test on the common path.
            if (s.length == 0) {
                if (s.sub)
                    s = lookup[s.symbol + (reader.PeekBits(longest) & ((1u << s.sub) - 1))];
                if (s.length == 0) {
                    // No code within the longest length: those bits are spent.
                    reader.SkipBits(longest);
                    values[k] = 0;
                    total = sum;
                    return false;
                }
            }
            reader.SkipBits(s.length);
            int32_t v = s.symbol;
            if (summed) {
                sum += v;
                v = sum;
            }
            values[k] = v;
        }
        total = sum;
        return true;
    }

    int32_t maxLength = 0;

    struct Slot {
        int16_t symbol;  // or, in a first-level slot with sub > 0, where its second table starts
        uint8_t length;  // 0: no code starts with these bits
        uint8_t sub;     // bits of the second table
    };
    // A book of codes of at most two bits every pattern of which decodes (the most used book) also reads
    // four codes at a time in the run reader: what the first 8 bits hold as four codes one after another.
    struct Quad {
        int8_t symbols[4];
        uint8_t length;
    };

private:
    const Slot* m_lookup = nullptr;
    int m_firstBits = 0;
    const Quad* m_quads = nullptr;
};

// Inlined, so a run's reader stays in registers across the side information's codes.
template <class Reader>
[[gnu::always_inline]] inline bool DtsLinearCode::ReadAny(Reader& reader, int32_t& value)
{
    return huffman ? static_cast<DtsHuffmanCode*>(this)->ReadCode(reader, value) : ReadLinear(reader, value);
}

// A count and that many readers, some of them null; the joint-scale set borrows the scale-factor readers.
struct DtsReaderSet {
    int32_t count = 0;
    DtsLinearCode** readers = nullptr;
};

// list[i] is a book id for i below huffmanCount, else a width (0 leaves the entry null). False when memory is
// exhausted; what was built is released by DestroyCodeReaders.
bool BuildCodeReaders(DtsReaderSet& set, int total, int huffmanCount, const int* list);
void DestroyCodeReaders(DtsReaderSet& set);

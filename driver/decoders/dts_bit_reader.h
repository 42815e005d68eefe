#pragma once
// Reading the normalised DTS frame: MSB-first bits from 32-bit words, fixed-width and Huffman codes.
#include <cstdint>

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

// A fixed-width code; the sign masks serve linear sample codes.
class DtsLinearCode : public PoolAllocated {
public:
    explicit DtsLinearCode(int32_t bits)
        : entryLimit(int32_t(1) << bits), width(bits), differential(0), total(0),
          signMask(int32_t(1) << (bits - 1)), extensionMask(-(int32_t(1) << bits))
    {
    }
    virtual ~DtsLinearCode() = default;
    virtual bool Read(DtsBitReader& reader, int32_t& value);
    // A plain field of the code's width, for readers known to be linear and not differential.
    int32_t ReadField(DtsBitReader& reader) { return static_cast<int32_t>(reader.ReadBits(width)); }

    int32_t entryLimit;
    int32_t width;
    int32_t differential;
    int32_t total;
    int32_t signMask;
    int32_t extensionMask;
    bool huffman = false;  // lets the sample decoder read a Huffman book's codes without a virtual call
};

// A Huffman book. Codes are found through a lookup of the first bits and, for long codes, a second table:
// the same code, value and bit count as a search of the entries one bit at a time.
class DtsHuffmanCode final : public DtsLinearCode {
public:
    DtsHuffmanCode() : DtsLinearCode(1) { huffman = true; }
    ~DtsHuffmanCode() override;
    // Copies the book and builds the lookup; false when memory is exhausted.
    bool Init(const dts::DtsCodeBook& book);
    bool Read(DtsBitReader& reader, int32_t& value) override { return ReadCode(reader, value); }
    bool ReadCode(DtsBitReader& reader, int32_t& value)
    {
        uint32_t bits = reader.PeekBits(maxLength);
        const Slot* s = &m_lookup[bits >> (maxLength - m_firstBits)];
        if (s->sub)
            s = &m_lookup[s->symbol + (bits & ((1u << s->sub) - 1))];
        if (s->length == 0) {
            // No code within the longest length: those bits are spent.
            reader.SkipBits(maxLength);
            value = 0;
            return false;
        }
        reader.SkipBits(s->length);
        int32_t v = s->symbol;
        if (differential > 0) {
            total += v;
            v = total;
        }
        value = v;
        return true;
    }

    int32_t count = 0;
    int32_t* symbols = nullptr;
    int32_t* lengths = nullptr;
    int32_t* codes = nullptr;
    int32_t maxLength = 0;

private:
    struct Slot {
        int16_t symbol;  // or, in a first-level slot with sub > 0, where its second table starts
        uint8_t length;  // 0: no code starts with these bits
        uint8_t sub;     // bits of the second table
    };
    Slot* m_lookup = nullptr;
    int m_firstBits = 0;
};

// A count and that many readers, some of them null; the joint-scale set borrows the scale-factor readers.
struct DtsReaderSet {
    int32_t count = 0;
    DtsLinearCode** readers = nullptr;
};

// list[i] is a book id for i below huffmanCount, else a width (0 leaves the entry null). False when memory is
// exhausted; what was built is released by DestroyCodeReaders.
bool BuildCodeReaders(DtsReaderSet& set, int total, int huffmanCount, const int* list);
void DestroyCodeReaders(DtsReaderSet& set);

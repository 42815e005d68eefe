/*
 * Builds frames with a channel or frequency extension by writing the extension bit by bit and
 * appending it to an encoded core frame. ShapeOf decodes the core first, because the extension has
 * to follow the core's subframe and subsubframe counts and its check-word and sync options.
 * WriteXch and WriteX96 turn content structs into a block with a blank size field, and Assemble
 * fills that in once the whole frame's length is known. Sample codes come from per-band seeds, so
 * equal content gives equal bytes. WithXch and WithX96 run this chain for each frame of a stream.
 */
#include "driver/decoders/testing/dts_frame_writer.h"

#include <cstring>

namespace dtstest {

namespace {

// Levels and block-code widths of allocation indices 1 to 7; plain fields after that.
constexpr int kBlockLevels[7] = {3, 5, 7, 9, 13, 17, 25};
// Each width holds four digits in base `levels`: 3^4 = 81 fits 7 bits, 25^4 = 390625 fits 19.
constexpr int kBlockWidths[7] = {7, 10, 12, 13, 15, 17, 19};

uint32_t Next(uint32_t& seed)
{
    // The low bits of a generator that wraps at 2^32 repeat after few steps, so the top 24 bits
    // are returned. The seed advances in place, which lets a band's sequence run on from call to
    // call.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// 8 codes of one subsubframe at allocation index `abits` with the selector at its last value (block codes
// for 1 to 7, plain signed fields from 8).
void PutCodes(BitWriter& w, int abits, uint32_t& seed)
{
    if (abits <= 7) {
        const int levels = kBlockLevels[abits - 1];
        for (int half = 0; half < 2; ++half) {
            // Four samples make one number in base `levels`, the first sample being the lowest
            // digit. With 3 levels the digits 2, 0, 1, 1 give 2 + 0 + 9 + 27 = 38.
            uint32_t v = 0, place = 1;
            for (int k = 0; k < 4; ++k) {
                v += (Next(seed) % static_cast<uint32_t>(levels)) * place;
                place *= static_cast<uint32_t>(levels);
            }
            w.Put(v, kBlockWidths[abits - 1]);
        }
        return;
    }
    // Index 8 gives 5-bit fields with codes -15 to 15; the pattern for -16 is left out, so the
    // range is symmetric.
    const int width = abits - 3;
    const int32_t limit = (1 << (width - 1)) - 1;
    for (int k = 0; k < 8; ++k) {
        const int32_t code = static_cast<int32_t>(Next(seed) % static_cast<uint32_t>(2 * limit + 1)) - limit;
        // The mask cuts the two's complement pattern to the field width: -3 in 5 bits becomes 29.
        w.Put(static_cast<uint32_t>(code) & ((1u << width) - 1), width);
    }
}

// The Huffman code of `symbol` in a book of the decoder's tables.
void PutHuffman(BitWriter& w, int book, int symbol)
{
    const dts::DtsCodeBook& b = dts::CodeBook(book);
    // The symbol is searched by value because a book's position and its symbol are separate
    // things; a symbol the book lacks writes nothing.
    for (int i = 0; i < b.count; ++i)
        if (b.symbols[i] == symbol) {
            w.Put(static_cast<uint32_t>(b.codes[i]), b.lengths[i]);
            return;
        }
}

// Null stands for an unlisted band, which the writers code as allocation 0. If a band is listed
// twice, the first entry counts.
const BandContent* Find(const std::vector<BandContent>& bands, int band)
{
    for (const BandContent& b : bands)
        if (b.band == band)
            return &b;
    return nullptr;
}

// Each channel's code generators by band, seeded from its content.
template <typename Channel>
std::vector<std::vector<uint32_t>> Seeds(const std::vector<Channel>& channels, int bands)
{
    // Indexed by channel, then by absolute band number, so a listed band must lie below `bands`.
    // Unlisted bands keep seed 0, which is not drawn on, as codes are written for listed bands
    // only.
    std::vector<std::vector<uint32_t>> seeds(channels.size(), std::vector<uint32_t>(static_cast<size_t>(bands)));
    for (size_t ch = 0; ch < channels.size(); ++ch)
        for (const BandContent& b : channels[ch].bands)
            seeds[ch][static_cast<size_t>(b.band)] = b.seed;
    return seeds;
}

// Prediction modes of every band from `start`, then the coefficient rows of the predicted ones.
template <typename Channel>
void PutPredictors(BitWriter& w, const std::vector<Channel>& channels, int start)
{
    // The flags of all channels come before the first coefficient row, hence two passes over the
    // same bands. Both must apply the same test, or the rows no longer match the flags.
    for (const Channel& c : channels)
        for (int band = start; band < c.subs; ++band) {
            const BandContent* b = Find(c.bands, band);
            w.Put(b && b->predictor >= 0 ? 1 : 0, 1);
        }
    for (const Channel& c : channels)
        for (int band = start; band < c.subs; ++band)
            if (const BandContent* b = Find(c.bands, band); b && b->predictor >= 0)
                w.Put(static_cast<uint32_t>(b->predictor), 12);
}

}  // namespace

void SetBits(Bytes& bytes, size_t at, uint32_t value, int bits)
{
    for (int i = 0; i < bits; ++i) {
        const size_t bit = at + static_cast<size_t>(i);
        // Bit 0 is the top bit of byte 0, so bit 10 is mask 0x20 in byte 1. The bytes must exist
        // already; nothing is appended here.
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if ((value >> (bits - 1 - i)) & 1u)
            bytes[bit >> 3] |= mask;
        else
            bytes[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

namespace {

// Pads a block to whole words and at least `minimumBytes`.
void Finish(BitWriter& w, int minimumBytes = 96)
{
    // Aligning first lets the loop add whole zero words, so the block's size remains a multiple of
    // 4. A minimum of 98 would therefore end at 100 bytes.
    w.Align(4);
    while (w.Bits() < static_cast<size_t>(minimumBytes) * 8)
        w.Put(0, 32);
}

}  // namespace

void BitWriter::Put(uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        // A new byte starts out as zero, so a 0 bit needs no write, only the count. Bits of
        // `value` above `bits` are ignored.
        if ((m_bits & 7) == 0)
            m_bytes.push_back(0);
        if ((value >> i) & 1u)
            m_bytes.back() |= static_cast<uint8_t>(0x80u >> (m_bits & 7));
        ++m_bits;
    }
}

void BitWriter::Align(int bytes)
{
    while (m_bits % (8 * static_cast<size_t>(bytes)) != 0)
        Put(0, 1);
}

CoreShape ShapeOf(const Bytes& frame)
{
    // A new decoder for each call keeps the previous frame's state out of the result.
    auto decoder = OpenDecoder();
    std::vector<BYTE> out(4096 * 8 * 4);
    ULONG produced = 0;
    // If the decode fails this goes back with zero subframes, and the writers then emit header
    // fields and padding but no audio data.
    CoreShape shape;
    if (decoder->DecodeFrame(frame.data(), static_cast<ULONG>(frame.size()), out.data(),
                             static_cast<ULONG>(out.size()), &produced) != 0)
        return shape;
    // The state belongs to the decoder and ends with it, so the fields are copied out. One `nssc`
    // value stands for all subframes, so the core's subframes must share it.
    const dts::DtsDecoderState& s = *decoder->State();
    shape.subframes = s.coding.subframes;
    shape.nssc = s.side.nssc;
    shape.primary = s.coding.channels;
    shape.cpf = s.header.cpf == 1;
    shape.aspf = s.header.aspf == 1;
    return shape;
}

Bytes WriteXch(const XchContent& content, const CoreShape& shape, int minimumBytes)
{
    BitWriter w;
    w.Put(0x5A5A5A5Au, 32);
    // The size sits right after the 32-bit sync word; Assemble relies on that when it writes to
    // bit 32 of the block.
    w.Put(0, 10);  // size, set by Assemble
    const int n = static_cast<int>(content.channels.size());
    w.Put(content.arrangement, 4);
    // The field stores the count less one. A `declaredCount` other than 0 changes this field
    // alone, so a test can announce a number that differs from the channels written.
    w.Put(static_cast<uint32_t>((content.declaredCount ? content.declaredCount : n) - 1), 3);
    for (const XchChannel& c : content.channels)
        w.Put(static_cast<uint32_t>(c.subs - 2), 5);
    for (const XchChannel& c : content.channels)
        w.Put(static_cast<uint32_t>(c.subs - 1), 5);  // no high-frequency vectors
    for (int ch = 0; ch < n; ++ch)
        w.Put(0, 3);  // no joint intensity
    for (int ch = 0; ch < n; ++ch)
        w.Put(0, 2);  // transient modes: the first book
    for (int ch = 0; ch < n; ++ch)
        w.Put(6, 3);  // 7-bit scale factors
    for (int ch = 0; ch < n; ++ch)
        w.Put(6, 3);  // 5-bit allocation fields
    // Every selector at its last value: block codes and plain fields, so no adjustment indices follow.
    for (int ch = 0; ch < n; ++ch)
        w.Put(1, 1);
    // The selector is 1 bit wide for index 1, 2 bits for 2 to 5 and 3 bits for 6 to 10, and its
    // last value is all ones. The index is the outer loop: all channels of one index come before
    // the next index.
    for (int a = 2; a <= 10; ++a)
        for (int ch = 0; ch < n; ++ch)
            w.Put(a <= 5 ? 3 : 7, a <= 5 ? 2 : 3);
    // The check word is written as zero, but its 16 bits must be there or every later field would
    // shift.
    if (shape.cpf)
        w.Put(0, 16);

    // Made once, outside the subframe loop, so that each subframe continues the code sequences
    // instead of repeating them.
    auto seeds = Seeds(content.channels, 32);
    for (int sf = 0; sf < shape.subframes; ++sf) {
        PutPredictors(w, content.channels, 0);
        for (const XchChannel& c : content.channels)
            for (int band = 0; band < c.subs; ++band) {
                const BandContent* b = Find(c.bands, band);
                w.Put(b ? static_cast<uint32_t>(b->abits) : 0u, 5);
            }
        // A transient position is sent only when a subframe has several subsubframes. Symbol 0
        // means no transient, which is why one scale factor per band follows and not two.
        if (shape.nssc > 1)
            for (const XchChannel& c : content.channels)
                for (int band = 0; band < c.subs; ++band)
                    if (const BandContent* b = Find(c.bands, band); b && b->abits > 0)
                        PutHuffman(w, dts::kA4, 0);
        for (const XchChannel& c : content.channels)
            for (int band = 0; band < c.subs; ++band)
                if (const BandContent* b = Find(c.bands, band); b && b->abits > 0)
                    w.Put(static_cast<uint32_t>(b->scale), 7);
        if (shape.cpf)
            w.Put(0, 16);
        // The codes go by subsubframe, then channel, then band, 8 per coded band each time.
        for (int ssf = 0; ssf < shape.nssc; ++ssf) {
            for (int ch = 0; ch < n; ++ch) {
                const XchChannel& c = content.channels[static_cast<size_t>(ch)];
                for (int band = 0; band < c.subs; ++band)
                    if (const BandContent* b = Find(c.bands, band); b && b->abits > 0)
                        PutCodes(w, b->abits, seeds[static_cast<size_t>(ch)][static_cast<size_t>(band)]);
            }
            // The sync word closes the last subsubframe, or each one when `aspf` is set.
            if (ssf == shape.nssc - 1 || shape.aspf)
                w.Put(0xFFFF, 16);
        }
    }
    Finish(w, minimumBytes);
    return w.Data();
}

Bytes WriteX96(const X96Content& content, const CoreShape& shape)
{
    BitWriter w;
    w.Put(0x1D95F262u, 32);
    w.Put(0, 12);  // size, set by Assemble
    const int n = static_cast<int>(content.channels.size());
    const int start = content.startBand;
    const bool high = content.highResolution != 0;
    // An explicit width wins; otherwise 3 bits reach allocation 7 and 4 bits reach 15.
    const int allocationBits = content.allocationBits ? content.allocationBits : high ? 4 : 3;
    w.Put(static_cast<uint32_t>(content.revision), 4);
    w.Put(high ? 1 : 0, 1);
    w.Put(static_cast<uint32_t>(start), 5);
    for (const X96Channel& c : content.channels)
        w.Put(static_cast<uint32_t>(c.subs - 1), 6);
    for (const X96Channel& c : content.channels)
        w.Put(static_cast<uint32_t>(c.joinx), 3);
    for (const X96Channel& c : content.channels)
        w.Put(static_cast<uint32_t>(c.shuff), 3);
    for (int ch = 0; ch < n; ++ch)
        w.Put(7, 3);  // plain allocation fields
    static constexpr int kWidths[11] = {0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    // High resolution has 10 selectors per channel, otherwise 6; each is written as all ones in
    // its own width.
    for (int q = 1; q <= (high ? 10 : 6); ++q)
        for (int ch = 0; ch < n; ++ch)
            w.Put((1u << kWidths[q]) - 1, kWidths[q]);
    if (shape.cpf)
        w.Put(0, 16);

    auto seeds = Seeds(content.channels, 64);
    for (int sf = 0; sf < shape.subframes; ++sf) {
        PutPredictors(w, content.channels, start);
        // Bands not listed are written with allocation 0 and the smallest scale factor: near-silent noise.
        for (const X96Channel& c : content.channels)
            for (int band = start; band < c.subs; ++band) {
                const BandContent* b = Find(c.bands, band);
                w.Put(b ? static_cast<uint32_t>(b->abits) : 0u, allocationBits);
            }
        for (const X96Channel& c : content.channels)
            for (int band = start; band < c.subs; ++band) {
                // Unlike the channel extension, each band from `start` sends a scale factor, even
                // at allocation 0, since such bands are filled with noise at that level.
                const BandContent* b = Find(c.bands, band);
                w.Put(b ? static_cast<uint32_t>(b->scale) : 0u, c.shuff == 6 ? 7 : 6);
            }
        // Joint scales as plain 6-bit indices (JOIN_SHUFF 5), one per band the source codes beyond this channel.
        for (const X96Channel& c : content.channels)
            if (c.joinx > 0)
                w.Put(5, 3);
        // `joinx` is one-based, hence the minus 1. A channel with 40 subbands joined to one with
        // 56 writes 16 indices; if the source is no wider, none are written.
        for (const X96Channel& c : content.channels)
            if (c.joinx > 0)
                for (int band = c.subs; band < content.channels[static_cast<size_t>(c.joinx - 1)].subs; ++band)
                    w.Put(static_cast<uint32_t>(c.jointScale), 6);
        if (shape.cpf)
            w.Put(0, 16);
        // Allocation 1 sends 10-bit vector indices, one for each two subsubframes, rounded up: 3
        // subsubframes need 2. All of them come before the first sample code.
        for (int ch = 0; ch < n; ++ch) {
            const X96Channel& c = content.channels[static_cast<size_t>(ch)];
            for (int band = start; band < c.subs; ++band)
                if (const BandContent* b = Find(c.bands, band); b && b->abits == 1)
                    for (int i = 0; i < (shape.nssc + 1) / 2; ++i)
                        w.Put(Next(seeds[static_cast<size_t>(ch)][static_cast<size_t>(band)]) % 1024, 10);
        }
        // The coded allocation is one above the quantiser index PutCodes takes: 2 selects the
        // 3-level block code, 15 becomes index 14 with 11-bit fields.
        for (int ssf = 0; ssf < shape.nssc; ++ssf) {
            for (int ch = 0; ch < n; ++ch) {
                const X96Channel& c = content.channels[static_cast<size_t>(ch)];
                for (int band = start; band < c.subs; ++band)
                    if (const BandContent* b = Find(c.bands, band); b && b->abits >= 2)
                        PutCodes(w, b->abits - 1, seeds[static_cast<size_t>(ch)][static_cast<size_t>(band)]);
            }
            if (ssf == shape.nssc - 1 || shape.aspf)
                w.Put(0xFFFF, 16);
        }
    }
    Finish(w);
    return w.Data();
}

Bytes Assemble(const Bytes& core, const Bytes& xch, const Bytes& x96, int extAudioId, int pcmr)
{
    Bytes out = core;
    // Padding the core puts the extension's sync word on a 4-byte boundary.
    while (out.size() % 4)
        out.push_back(0);
    const size_t xchAt = out.size();
    out.insert(out.end(), xch.begin(), xch.end());
    const size_t x96At = out.size();
    out.insert(out.end(), x96.begin(), x96.end());
    // Each size field is its block's distance to the frame end, less one.
    if (!xch.empty())
        SetBits(out, xchAt * 8 + 32, static_cast<uint32_t>(out.size() - xchAt - 1), 10);
    // Sizes can be set only now that both blocks are in place. With two blocks of 96 bytes the
    // first field holds 191, since it spans both, and this one 95.
    if (!x96.empty())
        SetBits(out, x96At * 8 + 32, static_cast<uint32_t>(out.size() - x96At - 1), 12);
    // The frame size field also stores the size less one, and it counts the padding and the
    // extensions.
    SetBits(out, 46, static_cast<uint32_t>(out.size() - 1), 14);
    SetBits(out, 80, static_cast<uint32_t>(extAudioId), 3);
    SetBits(out, 83, 1, 1);
    if (pcmr >= 0) {
        // With `cpf` set a 16-bit check word comes before the field and moves it from bit 95 to
        // 111.
        const bool cpf = (out[4] >> 1) & 1;  // bit 38
        SetBits(out, cpf ? 111 : 95, static_cast<uint32_t>(pcmr), 3);
    }
    return out;
}

// A back channel with allocations across the quantisers: block codes, plain fields, and two predicted bands.
XchChannel BackChannel(uint32_t seed)
{
    XchChannel c;
    c.subs = 24;
    // Indices 1 to 14 each occur once: 1 to 7 test the block codes, 8 to 14 plain fields of 5 to
    // 11 bits. Bands 14 to 23 stay empty.
    const int abits[] = {1, 3, 5, 7, 8, 9, 10, 12, 14, 6, 4, 2, 11, 13};
    for (int band = 0; band < 14; ++band) {
        BandContent b;
        b.band = band;
        b.abits = abits[band];
        // The scale falls by one per band and by two more per index above 8: band 7 with index 12
        // gets 92 - 7 - 8 = 77.
        b.scale = 92 - band - (abits[band] > 8 ? 2 * (abits[band] - 8) : 0);
        b.seed = seed + static_cast<uint32_t>(band) * 7919u;
        b.predictor = band == 3 || band == 9 ? 100 + band : -1;
        c.bands.push_back(b);
    }
    return c;
}

XchContent OneBack(uint32_t seed)
{
    XchContent x;
    x.arrangement = 1;
    x.channels.push_back(BackChannel(seed));
    return x;
}

// Every frame with the extension written for it; the codes differ from frame to frame.
std::vector<Bytes> WithXch(const std::vector<Bytes>& core, int pcmr, const std::function<XchContent(size_t)>& make)
{
    // The shape is read anew for each core frame, so it may differ between frames.
    std::vector<Bytes> out;
    for (size_t i = 0; i < core.size(); ++i)
        out.push_back(Assemble(core[i], WriteXch(make(i), ShapeOf(core[i])), {}, 0, pcmr));
    return out;
}

// Residual content for one channel: coded bands above the start band, predicted and vector bands among them.
X96Channel Residual(uint32_t seed, int start, bool high)
{
    X96Channel c;
    c.subs = 56;
    // `low` must fit 3-bit allocation fields and `wide` 4-bit ones. Both have 1, the vector case,
    // at position 6.
    const int low[] = {2, 3, 4, 5, 6, 7, 1, 2, 3, 4};
    const int wide[] = {2, 5, 8, 11, 15, 12, 1, 9, 3, 14};
    for (int i = 0; i < 10; ++i) {
        BandContent b;
        // The offsets run 0, 4, 6, 10 and so on up to 28, leaving noise bands in between. With
        // `start` above 27 the last band would reach `subs` and not be written.
        b.band = start + 3 * i + (i & 1);
        b.abits = high ? wide[i] : low[i];
        b.scale = 46 - i;
        b.seed = seed + static_cast<uint32_t>(i) * 104729u;
        // Rows 202 and 205 go to two bands with sample codes, not to the vector band.
        b.predictor = i == 2 || i == 5 ? 200 + i : -1;
        c.bands.push_back(b);
    }
    return c;
}

X96Content Extension(uint32_t seed, int channels, int start, bool high)
{
    X96Content x;
    x.revision = 1;
    x.highResolution = high ? 1 : 0;
    x.startBand = start;
    for (int ch = 0; ch < channels; ++ch)
        x.channels.push_back(Residual(seed + static_cast<uint32_t>(ch) * 77u, start, high));
    return x;
}

std::vector<Bytes> WithX96(const std::vector<Bytes>& core, const std::function<X96Content(size_t)>& make)
{
    std::vector<Bytes> out;
    // `pcmr` is left at its default of -1, so the core's own field stays.
    for (size_t i = 0; i < core.size(); ++i)
        out.push_back(Assemble(core[i], {}, WriteX96(make(i), ShapeOf(core[i])), 2));
    return out;
}

}  // namespace dtstest

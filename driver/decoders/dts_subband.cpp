// Frame header, primary audio coding header, subframe side information and subband reconstruction.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

// Stores the reason for stopping and hands back the caller's return value, so a failed check can
// record its status and leave in one statement.
int Refuse(DtsDecoderState& s, int status, int result)
{
    s.status = status;
    return result;
}

// Swaps the two bytes inside each 16-bit half and leaves the halves where they are: 0x0180FE7F
// becomes 0x80017FFE.
void ByteSwap16(uint32_t* w, int count)
{
    for (int i = 0; i < count; ++i)
        w[i] = ((w[i] & 0x00FF00FFu) << 8) | ((w[i] >> 8) & 0x00FF00FFu);
}

// Swaps the two 16-bit halves of each word, the step that turns 0x80017FFE into 0x7FFE8001.
void HalfExchange(uint32_t* w, int count)
{
    for (int i = 0; i < count; ++i)
        w[i] = (w[i] << 16) | (w[i] >> 16);
}

// Each 16-bit unit of a 14-bit stream carries 14 bits in its low bits: 28 bits of stream per word, written
// back into the same buffer behind the words still to be read. Returns the words of the plain stream.
int Repack14(uint32_t* w, int count)
{
    // After each word fewer than 32 bits stay pending, so adding 28 more fits easily in 64 bits.
    // Eight input words make exactly seven output words.
    uint64_t pending = 0;
    int pendingBits = 0;
    int out = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t v = w[i];
        // The word is saved in v and cleared before anything is written back. Output runs behind
        // input, so the words past the shortened stream end up zero.
        w[i] = 0;
        pending = (pending << 28) | (uint64_t((v >> 16) & 0x3FFF) << 14) | (v & 0x3FFF);
        pendingBits += 28;
        if (pendingBits >= 32) {
            pendingBits -= 32;
            w[out++] = static_cast<uint32_t>(pending >> pendingBits);
            pending &= (uint64_t(1) << pendingBits) - 1;
        }
    }
    // The last bits are moved to the top of a final word and padded with zeros. Fourteen input
    // words hold 392 bits, which gives 12 full words and a 13th with 8 bits.
    if (pendingBits > 0)
        w[out++] = static_cast<uint32_t>(pending << (32 - pendingBits));
    return out;
}

// Brings the frame buffer to plain MSB-first 32-bit words; false when it starts with no sync form.
bool Normalise(uint32_t* w, int& count)
{
    const uint32_t first = w[0];
    bool swap = false, fourteen = false;
    switch (first) {
    case 0x0180FE7Fu:  // 7F FE 80 01: 16-bit big-endian
    case 0xFE7F0180u:  // 80 01 7F FE
        swap = true;
        break;
    case 0x80017FFEu:  // FE 7F 01 80: 16-bit little-endian
    case 0x7FFE8001u:  // 01 80 FE 7F: 32-bit little-endian words
        break;
    case 0x00E8FF1Fu:  // 1F FF E8 00: 14-bit big-endian
    case 0xFF1F00E8u:  // E8 00 1F FF
        swap = fourteen = true;
        break;
    case 0xE8001FFFu:  // FF 1F 00 E8: 14-bit little-endian
    case 0x1FFFE800u:  // 00 E8 FF 1F
        fourteen = true;
        break;
    default:
        return false;
    }
    // The whole copied payload is swapped, not only its first 8192 bytes.
    if (swap)
        ByteSwap16(w, count);
    // This test reads the word after the byte swap, so it must follow it. By now the sync is
    // either in reading order or has its halves exchanged; 0x0180FE7F needed both steps,
    // 0xFE7F0180 needed the swap alone.
    if (w[0] == 0x80017FFEu || w[0] == 0xE8001FFFu)
        HalfExchange(w, count);
    // Repacking takes the high half of a word as the earlier one, so it has to wait until the
    // halves are in order. It also shortens count, which the caller must use from here on.
    if (fourteen)
        count = Repack14(w, count);
    return true;
}

// Reads one code from the reader the selector names. A selector outside the set, or one with no
// reader, gives false before any bit is consumed, and callers turn that into a refusal.
template <class Reader>
[[gnu::always_inline]] inline bool ReadCode(DtsReaderSet& set, int selector, Reader& r, int32_t& value)
{
    if (selector < 0 || selector >= set.count || !set.readers[selector])
        return false;
    return set.readers[selector]->ReadAny(r, value);
}

// Runs `read` (which takes either reader) through a run of the frame's reader held in registers when
// `bits` more bits cannot reach the frame's end, else through the frame's reader itself.
template <class Read>
bool InRun(DtsBitReader& r, int bits, Read&& read)
{
    // `bits` must be an upper bound on what `read` can consume, because the fit is checked once
    // here and not again for each code.
    DtsRunReader run(r);
    if (!run.Fits(r, bits))
        return read(r);
    const bool ok = read(run);
    // The position goes back to the frame's reader whether or not the read succeeded; without this
    // the next field would be read from the old place.
    run.StoreTo(r);
    return ok;
}

// The 8 codes of one subband and subsubframe, through either reader: the frame's, or a run of it held in
// registers.
template <class Reader>
int ReadCodes(DtsDecoderState& s, Reader& r, int abits, int sel, int32_t* codes)
{
    // Groups are indexed from abits 1, so abits must be 1 to 27 here. ReadChannelSubframe deals
    // with 0 and refuses larger values before calling.
    DtsReaderSet& group = s.sampleGroups[abits - 1];
    if (sel < 0 || sel >= group.count)
        return 0;
    DtsLinearCode* book = group.readers[sel];
    // The last reader of a group is not used as a code book: up to abits 7 its field packs four
    // samples, above that it holds one signed sample.
    if (sel == group.count - 1) {
        if (abits <= 7) {
            // Four digits base `levels` per field; the quotient by multiplication is exact for fields
            // below 2^24.
            const int32_t levels = s.blockLevels[abits - 1];
            const uint64_t reciprocal = s.blockReciprocals[abits - 1];
            // Digits run from 0 to levels - 1 and are shifted to lie around zero. With three
            // levels the offset is 1, and a field of 5 splits into digits 2, 1, 0, 0, lowest
            // first, giving the codes 1, 0, -1, -1.
            const int32_t offset = (levels - 1) / 2;
            for (int half = 0; half < 2; ++half) {
                uint32_t v = static_cast<uint32_t>(book->ReadField(r));
                for (int k = 0; k < 4; ++k) {
                    const uint32_t q = static_cast<uint32_t>((v * reciprocal) >> 40);
                    codes[4 * half + k] = static_cast<int32_t>(v - q * static_cast<uint32_t>(levels)) - offset;
                    v = q;
                }
                // Four digits must use up the field. With three levels the largest valid field is
                // 80; 81 leaves a quotient of 1 here and is refused.
                if (v != 0)
                    return 0;
            }
        } else {
            // The field's top bit is its sign: the top bits of a 32-bit look, shifted down arithmetically.
            const int width = book->width;
            if constexpr (std::is_same_v<Reader, DtsRunReader>) {
                r.template ReadSignedFields<8>(width, codes);
            } else {
                for (int k = 0; k < 8; ++k) {
                    // For a width of 4, the bits 1010 at the top of the look come down as -6. The
                    // look consumes nothing, so the skip below moves on by the field's real width.
                    codes[k] = static_cast<int32_t>(r.PeekBits(32)) >> (32 - width);
                    r.SkipBits(width);
                }
            }
        }
    } else if (book->huffman) {
        // The huffman flag is what makes this cast valid. All 8 codes are read in one call.
        if (!static_cast<DtsHuffmanCode*>(book)->ReadCodes(r, codes, 8))
            return 0;
    } else if constexpr (std::is_same_v<Reader, DtsBitReader>) {
        for (int k = 0; k < 8; ++k)
            if (!book->Read(r, codes[k]))
                return 0;
    } else {
        // Nothing has been consumed when this is returned, so the caller can repeat the whole read
        // through the frame's reader. That reader takes the branch above instead and never yields
        // -1.
        return -1;  // a linear book that is not its group's last: left to the frame's reader
    }
    return 1;
}

}  // namespace

// Expects the raw frame in s.frame and its length in s.reader.wordCount. Returns -1 when no sync
// form is found, 0 with a status when a field is refused, and 1 when both headers were read. The
// fields are consecutive bits, so no read may be moved, dropped or made conditional on its value
// being wanted.
int CDtsDecoder::ReadFrameHeaders(DtsDecoderState& s)
{
    int words = s.reader.wordCount;
    if (!Normalise(s.frame, words))
        return -1;
    // The frame buffer needs room for two words past the stream. `words` is the count after any
    // 14-bit repacking, so these zeros follow the plain stream directly.
    s.frame[words] = s.frame[words + 1] = 0;
    DtsBitReader& r = s.reader;
    r.Start(s.frame, words);
    // Steps over the sync word, which Normalise has already checked.
    r.ReadBits(32);

    FrameHeader& h = s.header;
    h.ftype = r.ReadBits(1);
    h.shortCount = r.ReadBits(5);
    h.cpf = r.ReadBits(1);
    h.nblks = r.ReadBits(7);
    // The field holds one less than the number of sample blocks, so 5 stands for 6 blocks;
    // ReadSubframe counts against nblks + 1.
    if (h.nblks < 5)
        return Refuse(s, 5, 0);
    // The field stores the size less one: 95 means 96 bytes. Its 14 bits can announce up to 16384,
    // hence the upper limit as well as the lower.
    h.fsize = static_cast<int>(r.ReadBits(14)) + 1;
    if (h.fsize < 96 || h.fsize > 8192)
        return Refuse(s, 5, 0);
    h.amode = r.ReadBits(6);
    // RolesFor has a row for modes 0 to 9, so larger values stop here.
    if (h.amode > 9)
        return Refuse(s, 5, 0);
    h.sfreq = r.ReadBits(4);
    // sfreq can be anything from 0 to 15, so the table must have 16 entries.
    h.sampleRate = static_cast<const int32_t*>(s.sampleRates.data)[h.sfreq];
    h.rate = r.ReadBits(5);
    h.downmix = r.ReadBits(1);
    h.dynf = r.ReadBits(1);
    h.timef = r.ReadBits(1);
    h.auxf = r.ReadBits(1);
    h.hdcd = r.ReadBits(1);
    h.extAudioId = r.ReadBits(3);
    h.extAudio = r.ReadBits(1);
    h.aspf = r.ReadBits(1);
    h.lff = r.ReadBits(2);
    if (h.lff == 3)
        return Refuse(s, 5, 0);
    h.hflag = r.ReadBits(1);
    // The 16 bits are in the stream only when cpf is 1. They have to be consumed then, or every
    // later field would be read 16 bits early.
    h.hcrc = h.cpf == 1 ? static_cast<int>(r.ReadBits(16)) : 0;
    h.filts = r.ReadBits(1);
    h.vernum = r.ReadBits(4);
    h.chist = r.ReadBits(2);
    h.pcmr = r.ReadBits(3);
    // The two zeros belong to codes 4 and 7, which are refused before the table is used.
    static constexpr int kSourceBits[8] = {16, 16, 20, 20, 0, 24, 24, 0};
    if (h.pcmr == 4 || h.pcmr == 7)
        return Refuse(s, 5, 0);
    h.sourceBits = kSourceBits[h.pcmr];
    h.esFlag = (h.pcmr == 1 || h.pcmr == 3 || h.pcmr == 5) ? 1 : 0;
    h.esFlagAside = 0;
    // Layouts below 8 have no back speaker in ShapeOf. The flag is therefore moved to esFlagAside,
    // extension id 0 is switched off and id 3 is handled as id 2. From here on the header
    // describes what will be decoded, not exactly what was sent.
    if (s.options.outputLayout < 8) {
        h.esFlagAside = h.esFlag;
        h.esFlag = 0;
        if (h.extAudio == 1 && h.extAudioId == 0)
            h.extAudio = 0;
        else if (h.extAudio == 1 && h.extAudioId == 3)
            h.extAudioId = 2;
    }
    h.sumf = r.ReadBits(1);
    h.sums = r.ReadBits(1);
    h.dialnorm = r.ReadBits(4);

    CodingHeader& c = s.coding;
    c.subframes = static_cast<int>(r.ReadBits(4)) + 1;
    c.channels = static_cast<int>(r.ReadBits(3)) + 1;
    if (c.channels > 5)
        return Refuse(s, 5, 0);
    const int nch = c.channels;
    // With hflag at 0 the prediction must not lean on the previous frame, so the history is zeroed
    // before any subframe is rebuilt. It waits until here because the channel count has just
    // become known.
    if (h.hflag == 0)
        for (int ch = 0; ch < nch; ++ch)
            ClearPredictorHistory(s, ch);
    return ReadCodingFields(s, 0, nch);
}

// Reads the per-channel fields for channels first to end - 1. The stream sends one field for every
// channel before the next field starts, so these loops cannot be merged into one loop over
// channels. Returns 1, or 0 with a status.
int CDtsDecoder::ReadCodingFields(DtsDecoderState& s, int first, int end)
{
    DtsBitReader& r = s.reader;
    CodingHeader& c = s.coding;
    for (int ch = first; ch < end; ++ch) {
        // Five bits plus 2 give 2 to 33, and 33 is one more than the 32 subbands there are.
        c.subs[ch] = static_cast<int>(r.ReadBits(5)) + 2;
        if (c.subs[ch] > 32)
            return Refuse(s, 5, 0);
    }
    for (int ch = first; ch < end; ++ch) {
        c.vqsub[ch] = static_cast<int>(r.ReadBits(5)) + 1;
        if (c.vqsub[ch] < 2 || c.vqsub[ch] > 32)
            return Refuse(s, 5, 0);
    }
    for (int ch = first; ch < end; ++ch)
        c.joinx[ch] = r.ReadBits(3);
    // A joint source must be a channel of this frame: other slots hold another frame's SUBS, or none.
    for (int ch = first; ch < end; ++ch)
        if ((first == 0 && c.joinx[ch] > 4) || c.joinx[ch] > end)
            return Refuse(s, 5, 0);
    for (int ch = first; ch < end; ++ch)
        c.thuff[ch] = r.ReadBits(2);
    for (int ch = first; ch < end; ++ch)
        c.shuff[ch] = r.ReadBits(3);
    for (int ch = first; ch < end; ++ch)
        c.bhuff[ch] = r.ReadBits(3);
    for (int ch = first; ch < end; ++ch)
        c.sel[ch][1] = r.ReadBits(1);
    // Selector widths grow with the allocation: 1 bit for 1, 2 bits for 2 to 5 and 3 bits for 6 to
    // 10.
    for (int a = 2; a <= 10; ++a)
        for (int ch = first; ch < end; ++ch)
            c.sel[ch][a] = r.ReadBits(a <= 5 ? 2 : 3);
    // No selector is sent for allocations 11 to 27; they use the first reader of their group.
    for (int ch = first; ch < end; ++ch)
        for (int a = 11; a <= 27; ++a)
            c.sel[ch][a] = 0;
    // Adjustments are sent for some selectors only, so the neutral factor goes in first. Otherwise
    // the rest would keep values from an earlier frame.
    for (int ch = first; ch < end; ++ch)
        for (float& v : c.adj[ch])
            v = 1.0f;
    for (int a = 1; a <= 10; ++a) {
        // The limit is the highest value the selector field can hold, and that choice carries no
        // adjustment. For allocation 3, selector 2 is followed by a 2-bit index and selector 3 by
        // nothing.
        const int limit = a == 1 ? 1 : a <= 5 ? 3 : 7;
        for (int ch = first; ch < end; ++ch)
            if (c.sel[ch][a] < limit)
                c.adj[ch][a] = kAdjustments[r.ReadBits(2)];
    }
    c.ahcrc = s.header.cpf == 1 ? static_cast<int>(r.ReadBits(16)) : 0;
    // Running past the end is checked once for the whole block, after the last read, so nothing
    // read above may be relied on until this has passed.
    if (r.overrun)
        return Refuse(s, 5, 0);
    return 1;
}

// Zeroes the four samples at each band's cursor, the ones ReconstructSubbands leaves there as
// history for the next subframe's prediction.
void CDtsDecoder::ClearPredictorHistory(DtsDecoderState& s, int slot)
{
    for (int band = 0; band < s.subbandCount; ++band)
        std::memset(s.channel[slot].bands[band].cursor, 0, 4 * sizeof(float));
}

int CDtsDecoder::ReadSubframe(DtsDecoderState& s, int subframe)
{
    (void)subframe;
    DtsBitReader& r = s.reader;
    const FrameHeader& h = s.header;
    SideInfo& si = s.side;

    // nssc is 1 to 4 and psc 0 to 7, so n could reach 39. With 2 and 3, n is 19: two full groups
    // of 8 samples and a partial one of 3.
    si.nssc = static_cast<int>(r.ReadBits(2)) + 1;
    si.psc = r.ReadBits(3);
    si.n = 8 * si.nssc + si.psc;
    // The subband buffers hold 32 samples, and the frame's subframes may not add up past its announced
    // sample blocks: the caller's buffer was checked against those.
    if (si.n == 0 || si.n > kMaxSamples || s.blocksDone + si.n > h.nblks + 1)
        return Refuse(s, 5, 0);
    // Counted only once the subframe is accepted, so the next one is checked against the blocks
    // still left.
    s.blocksDone += si.n;
    s.samplesPerBand = si.n;
    // Each of the 32 subbands gives n samples, so n = 16 makes 512 output samples per channel.
    s.samplesPerChannel = 32 * si.n;
    return ReadChannelSubframe(s, 0, s.coding.channels, true);
}

// Reads one subframe's side information and sample codes for channels first to end - 1, in stream
// order, into s.side. With `core` false the downmix, gain and low-frequency fields are not read,
// and the values already held for them stay as they are. Returns 1, or 0 with a status; after a
// refusal s.side is partly filled.
int CDtsDecoder::ReadChannelSubframe(DtsDecoderState& s, int first, int end, bool core)
{
    DtsBitReader& r = s.reader;
    const FrameHeader& h = s.header;
    const CodingHeader& c = s.coding;
    SideInfo& si = s.side;
    const int nch = end;

    // The flags of every channel come before the first coefficient index, hence two separate
    // passes.
    for (int ch = first; ch < nch; ++ch)
        for (int band = 0; band < c.subs[ch]; ++band)
            si.pmode[ch][band] = r.ReadBits(1);
    const float* adpcm = static_cast<const float*>(s.adpcm.data);
    for (int ch = first; ch < nch; ++ch)
        for (int band = 0; band < c.subs[ch]; ++band) {
            if (!si.pmode[ch][band])
                continue;
            si.pvq[ch][band] = r.ReadBits(12);
            // The table holds four coefficients per entry, so its count divided by 4 is the number
            // of valid indices.
            if (si.pvq[ch][band] >= s.adpcm.count / 4)
                return Refuse(s, 1, 0);
            std::memcpy(s.channel[ch].bands[band].coefficients, adpcm + 4 * si.pvq[ch][band], 4 * sizeof(float));
        }
    // The coded side information of each channel is read through a run of the reader held in registers;
    // every code is at most 32 bits.
    for (int ch = first; ch < nch; ++ch) {
        const bool read = InRun(r, 32 * c.vqsub[ch], [&](auto& reader) {
            for (int band = 0; band < c.vqsub[ch]; ++band) {
                int32_t v;
                if (c.bhuff[ch] >= s.bitAllocation.count || !ReadCode(s.bitAllocation, c.bhuff[ch], reader, v))
                    return false;
                si.abits[ch][band] = v;
            }
            return true;
        });
        if (!read)
            return Refuse(s, 1, 0);
    }
    // Nothing is sent when there is a single subsubframe or a band has no bits. Zero, meaning one
    // scale factor for the whole subframe, has to be in place beforehand.
    for (int ch = first; ch < nch; ++ch)
        std::memset(si.tmode[ch], 0, sizeof si.tmode[ch]);
    if (si.nssc > 1)
        for (int ch = first; ch < nch; ++ch) {
            const bool read = InRun(r, 32 * c.vqsub[ch], [&](auto& reader) {
                for (int band = 0; band < c.vqsub[ch]; ++band) {
                    if (si.abits[ch][band] <= 0)
                        continue;
                    int32_t v;
                    if (!ReadCode(s.transientMode, c.thuff[ch], reader, v))
                        return false;
                    si.tmode[ch][band] = v;
                }
                return true;
            });
            if (!read)
                return Refuse(s, 1, 0);
        }
    for (int ch = first; ch < nch; ++ch) {
        std::memset(si.scales[ch], 0, sizeof si.scales[ch]);
        ScaleFactorReader scale;
        if (!scale.Start(s, c.shuff[ch]))
            return Refuse(s, 1, 0);
        // A band below vqsub can take two scale factors and a band from there to subs takes one,
        // so the bound is vqsub + subs codes. With 20 and 28 that is 40 + 8 = 48.
        const bool read = InRun(r, 32 * (c.vqsub[ch] + c.subs[ch]), [&](auto& reader) {
            for (int band = 0; band < c.vqsub[ch]; ++band) {
                if (si.abits[ch][band] <= 0)
                    continue;
                if (!scale.Read(reader, si.scales[ch][band][0]))
                    return false;
                // The second scale factor follows its band's first directly and is sent only where
                // the level changes inside the subframe.
                if (si.tmode[ch][band] > 0 && !scale.Read(reader, si.scales[ch][band][1]))
                    return false;
            }
            for (int band = c.vqsub[ch]; band < c.subs[ch]; ++band)
                if (!scale.Read(reader, si.scales[ch][band][0]))
                    return false;
            return true;
        });
        if (!read)
            return Refuse(s, 1, 0);
    }
    // The joint fields sit between the scale factors and the downmix codes in the stream. The
    // status is already set when this fails.
    if (!ReadJointFields(s, first, nch, c.joinx, c.subs))
        return 0;
    if (core && h.downmix && nch > 2)
        for (int ch = first; ch < nch; ++ch) {
            si.downmixCodes[ch][0] = r.ReadBits(7);
            si.downmixCodes[ch][1] = r.ReadBits(7);
        }
    if (core && h.dynf) {
        int index = r.ReadBits(8);
        if (index >= s.drcGains.count)
            return Refuse(s, 1, 0);
        si.drcGain = static_cast<const float*>(s.drcGains.data)[index];
    }
    si.sicrc = h.cpf == 1 ? static_cast<int>(r.ReadBits(16)) : 0;
    const float* vq = static_cast<const float*>(s.highFreqVq.data);
    for (int ch = first; ch < nch; ++ch)
        for (int band = c.vqsub[ch]; band < c.subs[ch]; ++band) {
            si.hfreq[ch][band] = r.ReadBits(10);
            // Each vector takes 32 floats in the table, so count / 32 is the number of vectors.
            if (si.hfreq[ch][band] >= s.highFreqVq.count / 32)
                return Refuse(s, 1, 0);
            float* staged = si.vq[ch][band];
            // Only the full subsubframes take samples from the vector; the zeros after them keep a
            // partial one silent. With nssc = 3, 24 samples are copied.
            std::memcpy(staged, vq + 32 * si.hfreq[ch][band], sizeof(float) * 8 * si.nssc);
            std::memset(staged + 8 * si.nssc, 0, sizeof(float) * (kMaxSamples - 8 * si.nssc));
        }
    // Reset before the lff test, so a frame without this channel, or one refused below, does not
    // replay the previous subframe's values.
    if (core)
        s.lfe.valueCount = 0;
    if (core && h.lff > 0) {
        // With nssc = 4, lff 1 gives 8 values and lff 2 gives 16. MixToOutput counts 128 or 64
        // samples for each, which makes 1024 either way, the length of a 32-sample subframe.
        const int count = 2 * h.lff * si.nssc;
        // The cast to int8_t makes the byte signed: 0xFF becomes -1.
        for (int i = 0; i < count; ++i)
            si.lfeCodes[i] = static_cast<int8_t>(r.ReadBits(8));
        si.lfeScale = r.ReadBits(8);
        if (si.lfeScale >= s.scale7.count)
            return Refuse(s, 1, 0);
        const float step = static_cast<float>(static_cast<const int32_t*>(s.scale7.data)[si.lfeScale]) * 0.035f;
        for (int i = 0; i < count; ++i)
            s.lfe.values[i] = static_cast<float>(si.lfeCodes[i]) * step;
        s.lfe.valueCount = count;
    }

    // Codes are sent by subsubframe, then channel, then band, so the subsubframe must stay the
    // outer loop. Each step fills 8 codes at offset 8 * ssf.
    for (int ssf = 0; ssf < si.nssc; ++ssf) {
        // The codes are read through a copy of the reader held in registers, while 8 codes of at most 32
        // bits each stay inside the frame; the frame's reader takes over near its end.
        DtsRunReader run(r);
        for (int ch = first; ch < nch; ++ch)
            for (int band = 0; band < c.vqsub[ch]; ++band) {
                int32_t* codes = si.codes[ch][band] + 8 * ssf;
                const int abits = si.abits[ch][band];
                if (abits == 0) {
                    // The array still holds the previous subframe's codes, so a band without bits
                    // must be written with zeros.
                    std::memset(codes, 0, 8 * sizeof(int32_t));
                    continue;
                }
                if (abits > 27)
                    return Refuse(s, 1, 0);
                // -1 covers two cases: too few bits left for a run, and a book that ReadCodes
                // leaves to the frame's reader.
                int read = run.Fits(r, 8 * 32) ? ReadCodes(s, run, abits, c.sel[ch][abits], codes) : -1;
                if (read < 0) {
                    // The run and the frame's reader each hold a position. It is stored before the
                    // slower read and the run is made afresh after it; leaving out either would
                    // read bits twice or skip some.
                    run.StoreTo(r);
                    read = ReadSampleCodes(s, abits, c.sel[ch][abits], codes);
                    run = DtsRunReader(r);
                }
                if (!read) {
                    run.StoreTo(r);
                    return Refuse(s, 1, 0);
                }
            }
        // The marker below is read through the frame's reader, which must first catch up with the
        // run.
        run.StoreTo(r);
        // With aspf at 1 a 0xFFFF marker follows every subsubframe, otherwise only the last: four
        // markers against one when nssc is 4. A mismatch means the codes were read out of step.
        if (ssf == si.nssc - 1 || h.aspf == 1) {
            if (r.ReadBits(16) != 0xFFFF)
                return Refuse(s, 5, 0);
        }
    }
    // No codes are sent for a partial subsubframe: its samples are silent. Codes past the subframe's n
    // samples are never read.
    if (si.psc > 0)
        for (int ch = first; ch < nch; ++ch)
            for (int band = 0; band < c.vqsub[ch]; ++band)
                std::memset(si.codes[ch][band] + 8 * si.nssc, 0, sizeof(int32_t) * static_cast<size_t>(si.psc));
    if (r.overrun)
        return Refuse(s, 5, 0);
    return 1;
}

bool ScaleFactorReader::Start(DtsDecoderState& s, int shuff)
{
    // SHUFF is a 3-bit field over seven readers: 7 names none.
    if (shuff < 0 || shuff >= s.scaleFactors.count)
        return false;
    m_book = s.scaleFactors.readers[shuff];
    // Selector 6 uses the larger of the two index ranges' own table, scale7; 0 to 5 use scale6.
    m_table = shuff == 6 ? &s.scale7 : &s.scale6;
    // The running total lives in the book, which channels share, so Start must be called for each
    // channel or its scale factors would continue from the previous one.
    m_book->total = 0;
    return true;
}

// Fills joinScales for the bands a channel borrows. All the selectors are sent before the first
// scale, so the two loops stay apart. Channels with joinx 0 take no bits.
int CDtsDecoder::ReadJointFields(DtsDecoderState& s, int first, int end, const int* joinx, const int* subs)
{
    DtsBitReader& r = s.reader;
    SideInfo& si = s.side;
    for (int ch = first; ch < end; ++ch)
        if (joinx[ch] > 0)
            si.joinShuff[ch] = r.ReadBits(3);
    const float* joint = static_cast<const float*>(s.jointScaleTable.data);
    for (int ch = first; ch < end; ++ch) {
        if (joinx[ch] == 0)
            continue;
        if (si.joinShuff[ch] >= s.jointScales.count)
            return Refuse(s, 1, 0);
        DtsLinearCode* book = s.jointScales.readers[si.joinShuff[ch]];
        // joinx counts channels from 1, with 0 for none. The borrowed bands run from this
        // channel's own limit up to the source's.
        const int source = joinx[ch] - 1;
        for (int band = subs[ch]; band < subs[source]; ++band) {
            // Clearing the total before every code makes each one stand alone instead of adding to
            // the band before.
            book->total = 0;
            int32_t v;
            // Codes are centred on zero and the table on entry 64: -64 picks the first entry and 0
            // picks entry 64.
            if (!book->Read(r, v) || v + 64 < 0 || v + 64 >= s.jointScaleTable.count)
                return Refuse(s, 1, 0);
            si.joinScales[ch][band] = joint[v + 64];
        }
    }
    return 1;
}

// The same decoding through the frame's own reader, used near the frame's end and for books a run
// does not take. It returns 1 or 0, never -1.
int CDtsDecoder::ReadSampleCodes(DtsDecoderState& s, int abits, int sel, int32_t* codes)
{
    return ReadCodes(s, s.reader, abits, sel, codes);
}

// Turns the side information of ReadChannelSubframe into subband samples: scaling and prediction
// below vqsub, scaled vectors from there to subs, then the history for the next subframe, then the
// joined bands. Returns 1, or 0 with a status.
int CDtsDecoder::ReconstructSubbands(DtsDecoderState& s)
{
    const CodingHeader& c = s.coding;
    const SideInfo& si = s.side;
    const int n = si.n;
    const DtsTable& stepTable = s.header.rate == 31 ? s.losslessSteps : s.lossySteps;
    const float* steps = static_cast<const float*>(stepTable.data);
    // Extension channels read their side information into the same arrays.
    const int nch = s.channelCount;

    for (int ch = 0; ch < nch; ++ch) {
        ChannelBlock& block = s.channel[ch];
        for (int band = 0; band < c.vqsub[ch]; ++band) {
            const int abits = si.abits[ch][band];
            if (abits >= stepTable.count)
                return Refuse(s, 1, 0);
            const float q = steps[abits] * c.adj[ch][abits];
            // The first t samples use the first scale factor and the rest the second. tmode 2
            // switches at sample 16. With tmode 0 the switch lies past the full subsubframes,
            // where the codes are zero anyway.
            const int t = si.tmode[ch][band] ? 8 * si.tmode[ch][band] : 8 * si.nssc;
            const float q0 = static_cast<float>(si.scales[ch][band][0]) * q;
            const float q1 = static_cast<float>(si.scales[ch][band][1]) * q;
            // New samples start four places after the cursor; the four before them are the
            // previous subframe's last, which the predictor needs.
            float* x = block.bands[band].cursor + 4;
            const int32_t* codes = si.codes[ch][band];
            for (int i = 0; i < n; ++i)
                x[i] = static_cast<float>(codes[i]) * (i < t ? q0 : q1);
            if (si.pmode[ch][band] == 1)
                PredictAdpcm(x, block.bands[band].coefficients, n);
        }
        for (int band = c.vqsub[ch]; band < c.subs[ch]; ++band) {
            float* x = block.bands[band].cursor + 4;
            const float scale = static_cast<float>(si.scales[ch][band][0]);
            for (int i = 0; i < n; ++i)
                x[i] = scale * si.vq[ch][band][i];
        }
    }
    for (int ch = 0; ch < nch; ++ch)
        for (int band = 0; band < 32; ++band) {
            // Positions n to n + 3 hold the newest four samples and become the next history. n is
            // at least 8, so the new samples themselves, from position 4 on, are not touched.
            float* x = s.channel[ch].bands[band].cursor;
            std::memmove(x, x + n, 4 * sizeof(float));
        }
    // Runs after the history is moved and covers n + 4 positions, so a joined band gets matching
    // history too. Channel order does not matter: a source is read only below its own subs, and
    // its own call writes nothing there.
    for (int ch = 0; ch < nch; ++ch)
        JoinIntensity(s, ch, c.joinx, c.subs, n + 4, 32);
    return 1;
}

// Fills the bands a channel did not code itself. With subs 20 and a source of 28, bands 20 to 27
// become scaled copies of the source and 28 to 31 are zeroed.
void CDtsDecoder::JoinIntensity(DtsDecoderState& s, int ch, const int* joinx, const int* subs, int positions, int bands)
{
    int from = subs[ch];
    if (joinx[ch] > 0) {
        const int source = joinx[ch] - 1;
        from = subs[source];
        for (int band = subs[ch]; band < subs[source]; ++band) {
            const float* src = s.channel[source].bands[band].cursor;
            float* dst = s.channel[ch].bands[band].cursor;
            const float g = s.side.joinScales[ch][band];
            for (int i = 0; i < positions; ++i)
                dst[i] = g * src[i];
        }
    }
    // The buffers still hold the previous subframe's samples, so the remaining bands must be
    // cleared or they would sound again.
    for (int band = from; band < bands; ++band)
        std::memset(s.channel[ch].bands[band].cursor, 0, sizeof(float) * static_cast<size_t>(positions));
}

// Reads the optional fields, each present only when its header flag is set. Returns 1, or 0 with a
// status.
int CDtsDecoder::ReadOptionalInfo(DtsDecoderState& s)
{
    DtsBitReader& r = s.reader;
    const FrameHeader& h = s.header;
    SideInfo& si = s.side;
    if (h.timef)
        si.timeStamp = static_cast<int>(r.ReadBits(32));
    // Set to 0 first, so a frame without auxiliary data does not show an earlier frame's count.
    si.auxCount = 0;
    if (h.auxf) {
        si.auxCount = r.ReadBits(6);
        if (si.auxCount == 0)
            return Refuse(s, 1, 0);
        for (int i = 0; i < si.auxCount; ++i)
            si.auxBytes[i] = r.ReadBits(8);
    }
    // This word is sent only when cpf is 1 and the frame also has downmix or dynf set.
    si.checkWord = h.cpf == 1 && (h.downmix || h.dynf) ? static_cast<int>(r.ReadBits(16)) : 0;
    if (r.overrun)
        return Refuse(s, 5, 0);
    return 1;
}

// Reads the few fields needed to describe a frame without a decoder state, and leaves the caller's
// data untouched. The range checks come last, so info can be partly written on false and is
// meaningful only on true.
bool dts::ReadSyncInfo(const uint8_t* data, size_t size, DtsSyncInfo& info)
{
    // The header fits the first 14 words in any form; normalise a copy of them.
    uint32_t words[18] = {};
    const size_t bytes = size < 56 ? size : 56;
    // The fields read here end at bit 87. Sixteen bytes hold 128 bits of plain stream, or 112 in a
    // 14-bit form.
    if (bytes < 16)
        return false;
    std::memcpy(words, data, bytes);
    // Noted before Normalise rewrites the first word. The flag decides the size in transport: a
    // 1024-byte frame is 8192 bits, which takes 586 units of 14 bits, or 1172 bytes.
    const bool fourteen = words[0] == 0x00E8FF1Fu || words[0] == 0xFF1F00E8u || words[0] == 0xE8001FFFu ||
                          words[0] == 0x1FFFE800u;
    // A partial last word is counted as a whole one, its missing bytes being zeros from the
    // initialiser.
    int count = static_cast<int>((bytes + 3) / 4);
    if (!Normalise(words, count))
        return false;
    DtsBitReader r;
    r.Start(words, count);
    r.ReadBits(32);
    // Skips ftype, shortCount and cpf, 1 + 5 + 1 bits, to reach nblks.
    r.ReadBits(7);
    info.nblks = static_cast<int>(r.ReadBits(7));
    const int fsize = static_cast<int>(r.ReadBits(14)) + 1;
    info.amode = static_cast<int>(r.ReadBits(6));
    info.sampleRate = kSampleRates[r.ReadBits(4)];
    // Skips the fields from rate to aspf, with the same widths and order as in ReadFrameHeaders;
    // the two must be changed together.
    r.ReadBits(5 + 1 + 1 + 1 + 1 + 1 + 3 + 1 + 1);
    info.lff = static_cast<int>(r.ReadBits(2));
    if (info.nblks < 5 || fsize < 96 || fsize > 8192 || info.amode > 9 || info.lff == 3 || r.overrun)
        return false;
    // A 14-bit form carries 14 bits of the frame in every 16.
    info.transportBytes = fourteen ? (static_cast<size_t>(fsize) * 8 + 13) / 14 * 2 : static_cast<size_t>(fsize);
    return true;
}

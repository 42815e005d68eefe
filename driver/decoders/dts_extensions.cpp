// The channel extension (one or two back channels in slots 5 and 6) and the frequency extension (a 64-band
// residual that doubles the sampling rate), each read from its own place at the end of the frame.
#include <cstring>

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

// Close to 1/√2, about 3 dB down: the part of a back channel that RemoveBackChannels takes out of
// slots 3 and 4.
constexpr double kBackShare = 0.7071068286895752;
// Bits per code book selector, indexed by quantizer number q from 1 on; entry 0 is a placeholder.
// The normal header reads q = 1 to 6, which is 1+2+2+2+2+3 = 12 bits per channel; the high
// resolution one reads up to q = 10, which is 24 bits.
constexpr int kX96SelWidths[11] = {0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3};

int Refuse(DtsDecoderState& s, int status, int result)
{
    s.status = status;
    return result;
}

// Searches the frame's 32-bit words from the last complete one back to word 1 for `sync` followed by a
// size field of `sizeBits` that matches the word's distance to the frame end. On success the reader stands
// after the size field (the core position is kept in corePosition) and the distance is returned.
int FindExtension(DtsDecoderState& s, int frameBytes, uint32_t sync, int sizeBits, bool offByOne)
{
    DtsBitReader& r = s.reader;
    // Only words of this frame's payload are looked at: the buffer beyond holds earlier frames.
    int last = frameBytes / 4 - 1;
    if (last > r.wordCount - 1)
        last = r.wordCount - 1;
    // The search runs backwards, so the match nearest the frame end wins. Payload can contain the
    // sync pattern by chance, which is why a hit counts only if its size field agrees as well.
    for (int word = last; word >= 1; --word) {
        if (s.frame[word] != sync)
            continue;
        const int size = static_cast<int>(s.frame[word + 1] >> (32 - sizeBits));
        const int distance = frameBytes - 4 * word;
        // The field holds the size minus one. With a 1024-byte frame and the sync in word 200, the
        // distance is 1024 - 800 = 224, so 223 is accepted, and 224 too when offByOne is set.
        // Fields below 95 are taken for chance matches.
        if (size >= 95 && (size + 1 == distance || (offByOne && size == distance))) {
            s.corePosition = r;
            r.cursor = s.frame + word + 1;
            // Bit positions count from 1 within a word, so this is the first bit behind the size
            // field.
            r.bitPos = 1 + sizeBits;
            return distance;
        }
    }
    return 0;
}

}  // namespace

int CDtsDecoder::FindXchSync(DtsDecoderState& s, int frameBytes)
{
    const int distance = FindExtension(s, frameBytes, 0x5A5A5A5Au, 10, true);
    s.xchPresent = distance > 0;
    return distance;
}

// Reads the extension's coding fields into the slots from 5 up, then parks the extension's
// position in xchPosition and puts the reader back on the core. It expects FindXchSync to have
// succeeded just before, as that is what fills corePosition. A declined extension still returns 1,
// so the core goes on.
int CDtsDecoder::ReadXchHeader(DtsDecoderState& s)
{
    DtsBitReader& r = s.reader;
    const int arrangement = static_cast<int>(r.ReadBits(4));
    const int count = static_cast<int>(r.ReadBits(3)) + 1;
    // Two slots hold extension channels: a frame declaring more plays its core alone, as without extension.
    if (count > kSlots - 5) {
        s.xchPresent = false;
        s.xchChannels = 0;
        s.xchArrangement = 0;
        // With esFlag cleared, RemoveBackChannels leaves slots 3 and 4 alone; there is no decoded
        // back channel to subtract.
        s.header.esFlag = 0;
        r = s.corePosition;
        return 1;
    }
    s.xchArrangement = arrangement;
    s.xchChannels = count;
    const int end = 5 + count;
    // Without hflag, prediction in this frame must not reach back into samples of the previous
    // one.
    if (s.header.hflag == 0)
        for (int slot = 5; slot < end; ++slot)
            ClearPredictorHistory(s, slot);
    const int result = ReadCodingFields(s, 5, end);
    s.xchPosition = r;
    r = s.corePosition;
    return result;
}

// Core and extension share one reader, so the two positions are swapped around the read.
// xchPosition moves on with each call, so subframes have to be read in stream order. The channel
// count grows to take in the back slots only when the read succeeds.
int CDtsDecoder::ReadXchSubframe(DtsDecoderState& s, int subframe)
{
    (void)subframe;
    DtsBitReader& r = s.reader;
    s.corePosition = r;
    r = s.xchPosition;
    const int end = 5 + s.xchChannels;
    const int result = ReadChannelSubframe(s, 5, end, false);
    s.xchPosition = r;
    r = s.corePosition;
    if (result)
        s.channelCount = end;
    return result;
}

// Works in place on finished PCM, so it must run once per block and after slots 3, 4 and 5 (and 6
// if used) are synthesized. Arrangement 1 subtracts one back channel from both sides, arrangement
// 2 one from each. A left sample of 1500 with a back sample of 1000 becomes about 792.9.
void CDtsDecoder::RemoveBackChannels(DtsDecoderState& s)
{
    if (s.header.esFlag != 1 || !s.xchPresent)
        return;
    const int g = s.samplesPerChannel;
    double* left = s.channel[3].pcm;
    double* right = s.channel[4].pcm;
    const double* backLeft = s.channel[5].pcm;
    const double* backRight = nullptr;
    if (s.xchArrangement == 1)
        backRight = s.channel[5].pcm;
    else if (s.xchArrangement == 2)
        backRight = s.channel[6].pcm;
    else
        return;
    for (int k = 0; k < g; ++k) {
        left[k] -= kBackShare * backLeft[k];
        right[k] -= kBackShare * backRight[k];
    }
}

int CDtsDecoder::FindX96Sync(DtsDecoderState& s, int frameBytes)
{
    const int distance = FindExtension(s, frameBytes, 0x1D95F262u, 12, false);
    s.x96Present = distance > 0;
    return distance;
}

int CDtsDecoder::ReadX96Header(DtsDecoderState& s)
{
    DtsBitReader& r = s.reader;
    X96Header& x = s.x96;
    x.revision = static_cast<int>(r.ReadBits(4));
    // Revisions from 8 up are not decoded: the extension is dropped and the core plays alone,
    // hence the result 1.
    if (x.revision >= 8) {
        s.x96Present = false;
        r = s.corePosition;
        return 1;
    }
    // The back channels are counted in, so the XCH header has to be read before this one.
    x.channels = s.coding.channels + s.xchChannels;
    const int nch = x.channels;
    x.highResolution = static_cast<int>(r.ReadBits(1));
    x.startBand = static_cast<int>(r.ReadBits(5));
    for (int ch = 0; ch < nch; ++ch)
        x.subs[ch] = static_cast<int>(r.ReadBits(6)) + 1;
    for (int ch = 0; ch < nch; ++ch)
        x.joinx[ch] = static_cast<int>(r.ReadBits(3));
    // As in the core, a joint source must be one of this frame's channels.
    for (int ch = 0; ch < nch; ++ch)
        if (x.joinx[ch] > 4 || x.joinx[ch] > nch)
            return Refuse(s, 5, 0);
    for (int ch = 0; ch < nch; ++ch)
        x.shuff[ch] = static_cast<int>(r.ReadBits(3));
    for (int ch = 0; ch < nch; ++ch)
        x.bhuff[ch] = static_cast<int>(r.ReadBits(3));
    // Selectors the normal header does not carry, q = 7 to 10, must read as 0, because
    // ReadX96Subframe looks them up whichever header was sent.
    for (int ch = 0; ch < nch; ++ch)
        for (int q = 0; q <= 10; ++q)
            x.sel[ch][q] = 0;
    const int coded = x.highResolution ? 10 : 6;
    for (int q = 1; q <= coded; ++q)
        for (int ch = 0; ch < nch; ++ch)
            x.sel[ch][q] = static_cast<int>(r.ReadBits(kX96SelWidths[q]));
    x.crc = s.header.cpf == 1 ? static_cast<int>(r.ReadBits(16)) : 0;
    if (r.overrun)
        return Refuse(s, 5, 0);
    s.x96Position = r;
    r = s.corePosition;
    return 1;
}

// Decodes one subframe of the residual and runs the 64-band synthesis on it. While it works, the
// bands' cursors point at the residual buffers and channelCount covers the extension's channels;
// both are put back on success and failure alike, since the core's decoding relies on them.
int CDtsDecoder::DecodeX96Subframe(DtsDecoderState& s, int subframe)
{
    (void)subframe;
    const int nch = s.x96.channels;
    const int n = s.side.n;
    const int saved = s.channelCount;
    s.channelCount = nch;
    for (int ch = 0; ch < nch; ++ch)
        for (SubbandHistory& band : s.channel[ch].bands) {
            // Positions 0 to 3 of the residual hold the last four samples of the previous
            // subframe, for the predictor; new samples start at position 4.
            band.cursor = band.residual;
            if (s.header.hflag == 1)
                std::memcpy(band.residual, band.residualHistory, sizeof band.residualHistory);
            else
                std::memset(band.residual, 0, sizeof band.residualHistory);
            // Every sample position starts silent: what the stream does not code stays zero.
            std::memset(band.residual + 4, 0, sizeof(float) * kMaxSamples);
        }
    // If reading fails, reconstruction is skipped, and a failure of either one also skips the
    // synthesis and leaves residualHistory as it was.
    int result = ReadX96Subframe(s) && ReconstructX96Subbands(s);
    if (result) {
        const DtsWindows& w = Windows();
        for (int ch = 0; ch < nch; ++ch) {
            // The n new samples occupy positions 4 to n + 3, so the four from position n on are
            // the newest and become the next subframe's history.
            for (SubbandHistory& band : s.channel[ch].bands)
                std::memcpy(band.residualHistory, band.residual + n, sizeof band.residualHistory);
            Synthesize64(s.channel[ch], 4, n + 4, w.window64, s.synthesisScale64);
        }
    }
    for (int ch = 0; ch < nch; ++ch)
        for (SubbandHistory& band : s.channel[ch].bands)
            band.cursor = band.samples;
    s.channelCount = saved;
    return result;
}

int CDtsDecoder::ReadX96Subframe(DtsDecoderState& s)
{
    DtsBitReader& r = s.reader;
    const X96Header& x = s.x96;
    SideInfo& si = s.side;
    const int nch = x.channels;
    const int start = x.startBand;
    const int nssc = si.nssc;
    s.corePosition = r;
    r = s.x96Position;

    // The side info arrays are shared with the core, whose values here are overwritten. Clearing
    // whole rows makes bands outside the coded range count as unpredicted and unallocated.
    for (int ch = 0; ch < nch; ++ch) {
        std::memset(si.pmode[ch], 0, sizeof si.pmode[ch]);
        std::memset(si.abits[ch], 0, sizeof si.abits[ch]);
    }
    for (int ch = 0; ch < nch; ++ch)
        for (int band = start; band < x.subs[ch]; ++band)
            si.pmode[ch][band] = static_cast<int>(r.ReadBits(1));
    const float* adpcm = static_cast<const float*>(s.adpcm.data);
    for (int ch = 0; ch < nch; ++ch)
        for (int band = start; band < x.subs[ch]; ++band) {
            if (!si.pmode[ch][band])
                continue;
            si.pvq[ch][band] = static_cast<int>(r.ReadBits(12));
            // The table has four coefficients per entry, and a 12-bit index can reach 4095, so it
            // is checked against the entry count before the copy.
            if (si.pvq[ch][band] >= s.adpcm.count / 4)
                return Refuse(s, 1, 0);
            std::memcpy(s.channel[ch].bands[band].residualCoefficients, adpcm + 4 * si.pvq[ch][band],
                        4 * sizeof(float));
        }
    DtsReaderSet& books = s.highResolution ? s.x96Set2 : s.x96Set1;
    for (int ch = 0; ch < nch; ++ch) {
        if (x.bhuff[ch] >= books.count || !books.readers[x.bhuff[ch]])
            return Refuse(s, 1, 0);
        DtsLinearCode* book = books.readers[x.bhuff[ch]];
        // Channels may select the same book object, so the total left by the previous channel must
        // not carry over.
        book->total = 0;
        for (int band = start; band < x.subs[ch]; ++band) {
            int32_t v;
            // A negative allocation has no meaning: refused like a code outside the book.
            if (!book->Read(r, v) || v < 0)
                return Refuse(s, 1, 0);
            si.abits[ch][band] = v;
        }
    }
    for (int ch = 0; ch < nch; ++ch) {
        std::memset(si.scales[ch], 0, sizeof si.scales[ch]);
        ScaleFactorReader scale;
        if (!scale.Start(s, x.shuff[ch]))
            return Refuse(s, 1, 0);
        for (int band = start; band < x.subs[ch]; ++band)
            if (!scale.Read(r, si.scales[ch][band][0]))
                return Refuse(s, 1, 0);
    }
    if (!ReadJointFields(s, 0, nch, x.joinx, x.subs))
        return 0;
    // The checksum is read only to move past it; its value is not compared.
    if (s.header.cpf == 1)
        r.ReadBits(16);

    const int samples = 8 * nssc;
    const float* vq = static_cast<const float*>(s.highFreqVq.data);
    for (int ch = 0; ch < nch; ++ch)
        for (int band = start; band < x.subs[ch]; ++band) {
            float* out = s.channel[ch].bands[band].cursor + 4;
            const float scale = static_cast<float>(si.scales[ch][band][0]);
            // Allocation 0 means the band is filled with noise, 1 means vector-quantized samples,
            // and 2 or more means the codes read further down.
            if (si.abits[ch][band] == 0) {
                // The factor is about 2√3. Uniform noise one unit wide has an RMS of 1/√12, so
                // this width gives an RMS equal to the scale factor: a scale of 100 spreads
                // samples from about -173 to 173.
                const float width = 3.4641013f * scale;
                for (int i = 0; i < samples; ++i) {
                    s.noiseSeed = s.noiseSeed * 1103515245u + 12345u;
                    const float u = static_cast<float>(s.noiseSeed & 0x7FFFFFFFu) * (1.0f / 2147483648.0f);
                    out[i] = (u - 0.5f) * width;
                }
            } else if (si.abits[ch][band] == 1) {
                // One 10-bit index covers 16 samples, the first half of a 32-value row. With three
                // sub-subframes there are 24 samples: two indices are read, and the second
                // supplies 8.
                for (int done = 0; done < samples; done += 16) {
                    const int index = static_cast<int>(r.ReadBits(10));
                    if (index >= s.highFreqVq.count / 32)
                        return Refuse(s, 1, 0);
                    const float* row = vq + 32 * index;
                    const int take = samples - done < 16 ? samples - done : 16;
                    for (int k = 0; k < take; ++k)
                        out[done + k] = row[k] * scale;
                }
            }
        }

    for (int ssf = 0; ssf < nssc; ++ssf) {
        for (int ch = 0; ch < nch; ++ch)
            for (int band = start; band < x.subs[ch]; ++band) {
                const int abits = si.abits[ch][band];
                if (abits < 2)
                    continue;
                const int q = abits - 1;
                if (q >= 28)
                    return Refuse(s, 1, 0);
                const int sel = q <= 10 ? x.sel[ch][q] : 0;
                if (!ReadSampleCodes(s, q, sel, si.codes[ch][band] + 8 * ssf))
                    return Refuse(s, 1, 0);
            }
        // A 16-bit marker of ones closes the last sub-subframe, or every one when aspf is 1.
        // Anything else means the reader has lost its place in the stream.
        if (ssf == nssc - 1 || s.header.aspf == 1) {
            if (r.ReadBits(16) != 0xFFFF)
                return Refuse(s, 5, 0);
        }
    }
    if (r.overrun)
        return Refuse(s, 5, 0);
    // Saved only after a complete read; the next subframe continues from here.
    s.x96Position = r;
    r = s.corePosition;
    return 1;
}

// Turns the codes into samples in a fixed order: scaling, then prediction, then joint intensity.
// Noise and vector-quantized bands were already written by ReadX96Subframe and are skipped by the
// scaling.
int CDtsDecoder::ReconstructX96Subbands(DtsDecoderState& s)
{
    const X96Header& x = s.x96;
    const SideInfo& si = s.side;
    const int nch = x.channels;
    const int start = x.startBand;
    const int n = si.n;
    const int samples = 8 * si.nssc;
    const DtsTable& stepTable = s.header.rate == 31 ? s.losslessSteps : s.lossySteps;
    const float* steps = static_cast<const float*>(stepTable.data);
    int result = 1;

    for (int ch = 0; ch < nch; ++ch) {
        ChannelBlock& block = s.channel[ch];
        for (int band = start; band < x.subs[ch]; ++band) {
            const int abits = si.abits[ch][band];
            if (abits < 2)
                continue;
            if (abits - 1 >= stepTable.count) {
                // The failure is remembered and the remaining bands still run; the 0 returned at
                // the end keeps DecodeX96Subframe from synthesizing.
                result = Refuse(s, 1, 0);
                continue;
            }
            const float factor = static_cast<float>(si.scales[ch][band][0]) * steps[abits - 1];
            float* out = block.bands[band].cursor + 4;
            const int32_t* codes = si.codes[ch][band];
            for (int i = 0; i < samples; ++i)
                out[i] = static_cast<float>(codes[i]) * factor;
        }
        // Prediction needs the scaled residual in place and reads the four history positions in
        // front of it.
        for (int band = start; band < x.subs[ch]; ++band)
            if (si.pmode[ch][band] == 1)
                PredictAdpcm(block.bands[band].cursor + 4, block.bands[band].residualCoefficients, n);
    }
    const size_t positions = sizeof(float) * static_cast<size_t>(samples + 4);
    // A separate loop, because a joint source may be a later channel and must be fully
    // reconstructed before it is used. The span of samples + 4 includes the history positions.
    for (int ch = 0; ch < nch; ++ch) {
        JoinIntensity(s, ch, x.joinx, x.subs, samples + 4, 64);
        // Bands below the start band carry no residual, so they are silenced, history included,
        // before the synthesis.
        for (int band = 0; band < start && band < 64; ++band)
            std::memset(s.channel[ch].bands[band].cursor, 0, positions);
    }
    return result;
}

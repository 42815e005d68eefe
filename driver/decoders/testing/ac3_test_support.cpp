/*
 * Makes AC-3 test streams with ffmpeg, edits their frames bit by bit, and decodes them with
 * libavcodec, liba52 and CAc3Decoder for comparison. SplitFrames cuts a stream into the frames
 * that the other functions take. The editing functions keep the frame size, apart from GrowFrame,
 * and rely on RepairCrcs to make the result valid again. The three decode functions sort their
 * output into the same six positions of a Pcm (left, centre, right, left surround, right surround,
 * LFE), so Compare can be given matching channels.
 */
#include "driver/decoders/testing/ac3_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

extern "C" {
#include <a52dec/a52.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"
#include "platform/base/testing/build_files.h"

namespace ac3test {

// Takes the length of the first channel that has samples, so it describes the others only if they
// are equally long.
size_t Pcm::Frames() const
{
    for (const auto& c : channel)
        if (!c.empty())
            return c.size();
    return 0;
}


// Streams are kept in the build folder, named after the whole command.
Bytes RunCached(const std::string& name, const std::string& arguments, const char* format)
{
    return base_testing::CachedCommandFile(
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " -f " + format, name);
}

Bytes Encode(const std::string& name, const std::string& input, const std::string& encode)
{
    return RunCached(name, input + " -c:a ac3 " + encode, "ac3");
}

std::vector<Bytes> SplitFrames(const Bytes& stream)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 6 <= stream.size()) {
        // Out of step with the stream, it searches one byte at a time for the next sync word 0B
        // 77.
        if (stream[pos] != 0x0B || stream[pos + 1] != 0x77) {
            ++pos;
            continue;
        }
        int words = ac3::FrameWords(stream[pos + 4] >> 6, stream[pos + 4] & 0x3F);
        // A zero size would never advance pos, so it ends the loop, as does a last frame that is
        // cut short. Frames found before that are still returned.
        if (words == 0 || pos + words * 2 > stream.size())
            break;
        frames.emplace_back(stream.begin() + pos, stream.begin() + pos + words * 2);
        pos += words * 2;
    }
    return frames;
}

// Rewrites both checksums after an edit. crc2 is simply computed and stored at the end, but crc1
// stands in front of the data it covers, so its value has to be solved for. The two ranges do not
// overlap, so the order does not matter.
void RepairCrcs(Bytes& frame)
{
    const size_t words = frame.size() / 2;
    const size_t crc1Words = static_cast<size_t>(ac3::Crc1Words(static_cast<int>(words)));
    // crc2 closes the words after the crc1 range.
    size_t first = (crc1Words + 1) * 2;
    uint16_t crc2 = ac3::Crc16(frame.data() + first, frame.size() - 2 - first);
    frame[frame.size() - 2] = static_cast<uint8_t>(crc2 >> 8);
    frame[frame.size() - 1] = static_cast<uint8_t>(crc2);
    // crc1 leads its range: find the word that makes the range's CRC zero. The CRC is linear, so the
    // contribution of each crc1 bit is found once and the 16-bit system is solved by elimination.
    frame[2] = frame[3] = 0;
    // With crc1 set to zero this is what the rest of the range contributes; the solved word has to
    // cancel it.
    uint16_t rest = ac3::Crc16(frame.data() + 2, crc1Words * 2);
    uint16_t column[16];
    Bytes probe(crc1Words * 2, 0);
    for (int b = 0; b < 16; ++b) {
        // Puts a single crc1 bit at the head of an otherwise zero range, high byte first: b = 9
        // gives the bytes 02 00.
        probe[0] = static_cast<uint8_t>((1u << b) >> 8);
        probe[1] = static_cast<uint8_t>(1u << b);
        column[b] = ac3::Crc16(probe.data(), probe.size());
    }
    // Gauss-Jordan elimination over GF(2): row r holds output bit r of every column, plus the target bit.
    uint32_t rows[16];
    for (int r = 0; r < 16; ++r) {
        rows[r] = ((rest >> r) & 1u) << 16;
        for (int b = 0; b < 16; ++b)
            rows[r] |= ((column[b] >> r) & 1u) << b;
    }
    int pivotRow[16];
    int rank = 0;
    for (int b = 0; b < 16; ++b) {
        pivotRow[b] = -1;
        int found = -1;
        for (int r = rank; r < 16; ++r)
            if (rows[r] & (1u << b)) {
                found = r;
                break;
            }
        // No remaining row contains this bit, so it has no pivot and stays 0 in the solution.
        if (found < 0)
            continue;
        std::swap(rows[rank], rows[found]);
        // Clearing the bit from all other rows, not just the lower ones, leaves each solved bit
        // readable straight from bit 16 of its pivot row.
        for (int r = 0; r < 16; ++r)
            if (r != rank && (rows[r] & (1u << b)))
                rows[r] ^= rows[rank];
        pivotRow[b] = rank++;
    }
    uint16_t solution = 0;
    for (int b = 0; b < 16; ++b)
        if (pivotRow[b] >= 0 && (rows[pivotRow[b]] >> 16))
            solution |= static_cast<uint16_t>(1u << b);
    frame[2] = static_cast<uint8_t>(solution >> 8);
    frame[3] = static_cast<uint8_t>(solution);
}

namespace {

std::vector<bool> ToBits(const Bytes& frame)
{
    std::vector<bool> bits;
    for (uint8_t byte : frame)
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    return bits;
}

// Back to bytes, with the CRCs repaired.
Bytes FromBits(const std::vector<bool>& bits, size_t bytes)
{
    Bytes out(bytes, 0);
    for (size_t i = 0; i < bytes * 8; ++i)
        if (bits[i])
            out[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
    RepairCrcs(out);
    return out;
}

}  // namespace

// Later bits move back by count, and as many are dropped just before the last 18 bits (auxdatae,
// crcrsv and crc2), so the size stays the same. The dropped bits should be unused, or audio data
// is lost. Inserting 101 at bit 40 sets bits 40 to 42 and moves the old bit 40 to 43.
Bytes InsertBits(const Bytes& frame, size_t at, uint32_t value, int count)
{
    std::vector<bool> bits = ToBits(frame);
    for (int k = 0; k < count; ++k)
        bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(at + k), (value >> (count - 1 - k)) & 1);
    bits.erase(bits.end() - 18 - count, bits.end() - 18);
    return FromBits(bits, frame.size());
}

// Overwrites bits in place, highest first, and leaves the checksums stale, so the caller has to
// run RepairCrcs afterwards. Bit 35 is mask 0x10 of byte 4.
void WriteBits(Bytes& frame, size_t at, uint32_t value, int count)
{
    for (int k = 0; k < count; ++k) {
        size_t bit = at + static_cast<size_t>(k);
        auto mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if ((value >> (count - 1 - k)) & 1)
            frame[bit >> 3] |= mask;
        else
            frame[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// The reverse of InsertBits: later bits move forward, and zeros fill the gap before the last 18
// bits.
Bytes RemoveBits(const Bytes& frame, size_t at, int count)
{
    std::vector<bool> bits = ToBits(frame);
    bits.erase(bits.begin() + static_cast<std::ptrdiff_t>(at), bits.begin() + static_cast<std::ptrdiff_t>(at + count));
    bits.insert(bits.end() - 18, static_cast<size_t>(count), false);
    return FromBits(bits, frame.size());
}

// Decodes each frame before handing it to edit, so the probe describes the frame as it was, and
// the decoder's state follows the unedited stream. Checksums are not repaired here; that is left
// to edit.
void RewriteFrames(std::vector<Bytes>& frames, const std::function<void(Bytes&, const Ac3FieldProbe&)>& edit)
{
    auto decoder = OpenPlainDecoder();
    Ac3FieldProbe probe{};
    decoder->SetFieldProbe(&probe);
    std::vector<double> pcm(CAc3Decoder::kFrames * 6);
    for (Bytes& f : frames) {
        decoder->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), pcm.data());
        edit(f, probe);
    }
}

Bytes GrowFrame(const Bytes& frame)
{
    // Size codes come in pairs for each bit rate, so adding 2 selects the next rate and keeps the
    // low bit. If that gives no larger frame, the input is returned unchanged.
    int fscod = frame[4] >> 6, code = (frame[4] & 0x3F) + 2;
    size_t grown = static_cast<size_t>(ac3::FrameWords(fscod, code)) * 2;
    if (grown <= frame.size())
        return frame;
    Bytes out(frame.begin(), frame.end() - 4);  // the last 18 bits stay inside the last 4 bytes
    size_t tail = frame.size() - 4;
    // Zero bits up to the last 18: shift the final 32 bits' top 14 aux bits into place.
    out.resize(grown - 4, 0);
    uint32_t last = (uint32_t(frame[tail]) << 24) | (uint32_t(frame[tail + 1]) << 16) | (uint32_t(frame[tail + 2]) << 8) |
                    frame[tail + 3];
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    // Aux bits before auxdatae sit in the old position; copy the 14 aux bits to where they were and the
    // 18 final bits to the new end.
    uint32_t aux = last >> 18, fin = last & 0x3FFFF;
    for (int k = 0; k < 14; ++k)
        if ((aux >> (13 - k)) & 1) {
            size_t bit = tail * 8 + k;
            out[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
        }
    for (int k = 0; k < 18; ++k)
        if ((fin >> (17 - k)) & 1) {
            size_t bit = grown * 8 - 18 + k;
            out[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
        }
    // The size code lies inside the crc1 range, so it must be in place before the checksums are
    // repaired.
    out[4] = static_cast<uint8_t>((fscod << 6) | code);
    RepairCrcs(out);
    return out;
}

// Decoders make up their own random values for dithered mantissas, so their outputs can match
// closely only with the dither flags off. The flag positions come from decoding the original
// frame; bit 13, for example, is mask 0x04 of byte 1.
std::vector<Bytes> ClearDither(const std::vector<Bytes>& frames)
{
    std::vector<Bytes> out;
    auto decoder = OpenPlainDecoder();
    std::vector<double> pcm(CAc3Decoder::kFrames * 8);
    Ac3FieldProbe probe{};
    decoder->SetFieldProbe(&probe);
    for (const Bytes& frame : frames) {
        decoder->DecodeFrame(reinterpret_cast<const USHORT*>(frame.data()), static_cast<ULONG>(frame.size()), pcm.data());
        Bytes copy = frame;
        for (ULONG i = 0; i < probe.Count; ++i) {
            ULONG bit = probe.DitherFlagBits[i];
            copy[bit >> 3] &= static_cast<uint8_t>(~(0x80u >> (bit & 7)));
        }
        RepairCrcs(copy);
        out.push_back(std::move(copy));
    }
    return out;
}

void RunLibavcodec(int codecId, const std::vector<Bytes>& frames, const std::function<void(const AVFrame&)>& take)
{
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
    // If the decoder cannot be opened, take is never called and the caller ends up with an empty
    // result.
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const Bytes& f : frames) {
        // av_new_packet adds the padding libavcodec needs behind the data, which the frame's own
        // vector does not have.
        av_new_packet(packet, static_cast<int>(f.size()));
        std::memcpy(packet->data, f.data(), f.size());
        int sent = avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        if (sent < 0)
            continue;
        // One packet may yield no frame or several, so the decoder is drained each time. The next
        // receive reuses the frame, so take must copy what it wants to keep.
        while (avcodec_receive_frame(ctx, frame) == 0)
            take(*frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}

Pcm DecodeWithFfmpeg(const std::vector<Bytes>& frames)
{
    Pcm pcm;
    static const AVChannel kChannels[6][2] = {
        {AV_CHAN_FRONT_LEFT, AV_CHAN_NONE},  {AV_CHAN_FRONT_CENTER, AV_CHAN_NONE},
        {AV_CHAN_FRONT_RIGHT, AV_CHAN_NONE}, {AV_CHAN_SIDE_LEFT, AV_CHAN_BACK_CENTER},
        {AV_CHAN_SIDE_RIGHT, AV_CHAN_NONE},  {AV_CHAN_LOW_FREQUENCY, AV_CHAN_NONE}};
    RunLibavcodec(AV_CODEC_ID_AC3, frames, [&](const AVFrame& frame) {
        pcm.rate = frame.sample_rate;
        for (int p = 0; p < 6; ++p) {
            int index = -1;
            // The first layout channel that is present wins. This puts a single back centre
            // surround at the left surround position.
            for (AVChannel c : kChannels[p])
                if (c != AV_CHAN_NONE && index < 0)
                    index = av_channel_layout_index_from_channel(&frame.ch_layout, c);
            if (index < 0)
                continue;
            pcm.positions |= 1 << p;
            const float* data = reinterpret_cast<const float*>(frame.extended_data[index]);
            pcm.channel[p].insert(pcm.channel[p].end(), data, data + frame.nb_samples);
        }
    });
    return pcm;
}

Pcm DecodeWithLiba52(const std::vector<Bytes>& frames, bool dynamicRange)
{
    Pcm pcm;
    a52_state_t* state = a52_init(0);
    if (!dynamicRange)
        a52_dynrng(state, nullptr, nullptr);
    // Positions of liba52's channels per channel configuration (LFE, when present, comes first).
    static const int kOrder[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
    static const int kCount[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    for (const Bytes& f : frames) {
        Bytes copy = f;
        // liba52 gets a pointer without a length, so a short frame is padded with zeros to 3840
        // bytes, the largest AC-3 frame.
        copy.resize(std::max<size_t>(copy.size(), 3840), 0);
        int flags = 0, rate = 0, bitrate = 0;
        if (a52_syncinfo(copy.data(), &flags, &rate, &bitrate) <= 0)
            continue;
        pcm.rate = rate;
        // Asking for the stream's own layout, at level 1 and bias 0, avoids a downmix and any
        // rescaling.
        int request = flags & (A52_CHANNEL_MASK | A52_LFE);
        sample_t level = 1.0f;
        if (a52_frame(state, copy.data(), &request, &level, 0.0f) != 0)
            continue;
        int mode = request & A52_CHANNEL_MASK;
        if (mode == A52_CHANNEL)
            mode = 0;
        if (mode > 7)
            continue;
        bool lfe = (request & A52_LFE) != 0;
        // A frame is six blocks of 256 samples. If one fails, the blocks before it are kept and
        // the rest of the frame is skipped.
        for (int b = 0; b < 6; ++b) {
            if (a52_block(state) != 0)
                break;
            const sample_t* s = a52_samples(state);
            int index = 0;
            // Each channel is a run of 256 samples, and LFE shifts the others by one. In mode 7
            // with LFE, left starts at s + 256 and right surround at s + 1280.
            if (lfe) {
                pcm.channel[5].insert(pcm.channel[5].end(), s, s + 256);
                pcm.positions |= 1 << 5;
                ++index;
            }
            for (int c = 0; c < kCount[mode]; ++c, ++index) {
                int p = kOrder[mode][c];
                pcm.positions |= 1 << p;
                pcm.channel[p].insert(pcm.channel[p].end(), s + 256 * index, s + 256 * (index + 1));
            }
        }
    }
    a52_free(state);
    return pcm;
}

// Delays and Pro Logic are switched off so that the output can be lined up with other decoders.
// The tweak runs after these settings and may override them. Returns null if SetOptions refuses
// the result.
std::unique_ptr<CAc3Decoder> OpenPlainDecoder(const OptionTweak& tweak, bool sse2, bool avx)
{
    auto decoder = std::make_unique<CAc3Decoder>(sse2, avx);
    Ac3Options options;
    decoder->Open(&options);
    options.OutputChannels = 6;
    options.OutputMode = 7;
    options.OutputFormat = 1;
    options.SurroundDelay = 0.0f;
    options.BackSurroundDelay = 0.0f;
    options.ProLogicMode = 0;
    if (tweak)
        tweak(options);
    if (decoder->SetOptions(&options) < 0)
        return nullptr;
    return decoder;
}

Pcm DecodeWithOurs(const std::vector<Bytes>& frames, int mode, const OptionTweak& tweak)
{
    Pcm pcm;
    auto decoder = OpenPlainDecoder([&](Ac3Options& o) {
        o.OutputMode = mode;
        if (tweak)
            tweak(o);
    });
    if (!decoder)
        return pcm;
    Ac3Options options;
    decoder->GetOptions(&options);
    // Modes above 7 are given the channel layout of mode 7, which also keeps the table index in
    // range.
    int effective = std::min(mode, 7);
    for (int c = 0; c < ac3::kModeChannels[effective]; ++c)
        pcm.positions |= 1 << ac3::kModePositions[effective][c];
    if (options.LfeOutput)
        pcm.positions |= 1 << 5;
    std::vector<double> out(CAc3Decoder::kFrames * 6);
    for (const Bytes& f : frames) {
        decoder->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), out.data());
        for (int p = 0; p < 6; ++p) {
            if (!(pcm.positions & (1 << p)))
                continue;
            // The output is interleaved in six slots, and OutputMap tells which slot holds
            // position p.
            int slot = options.OutputMap[p];
            for (int n = 0; n < CAc3Decoder::kFrames; ++n)
                pcm.channel[p].push_back(out[n * 6 + slot]);
        }
    }
    pcm.rate = decoder->SampleRate();
    return pcm;
}

// Treats b as the reference and ignores the first skip samples and any excess length. A signal sum
// of 100 and a noise sum of 0.01 give 40 dB. The value 300 stands for no difference, and it is
// also returned when no samples were left to compare.
Difference Compare(const std::vector<double>& a, const std::vector<double>& b, size_t skip)
{
    Difference d;
    size_t n = std::min(a.size(), b.size());
    double signal = 0.0, noise = 0.0;
    for (size_t i = skip; i < n; ++i) {
        double e = a[i] - b[i];
        d.maxAbs = std::max(d.maxAbs, std::fabs(e));
        signal += b[i] * b[i];
        noise += e * e;
    }
    d.snrDb = noise > 0.0 ? 10.0 * std::log10(signal / noise) : 300.0;
    return d;
}

}  // namespace ac3test

/*
 * Makes short DTS streams with ffmpeg, cuts them into frames and decodes them with libavcodec,
 * libdca and our decoder for comparison. Both reference decodes fill a Pcm by speaker: 0 left, 1
 * right, 2 centre, 3 LFE, 4 and 5 surrounds, 6 back centre, with a bit mask of the speakers found.
 * Our decoder returns interleaved integers instead, and Speaker picks one channel out of them and
 * scales it for the comparison. ToForm repacks a frame into the other word sizes and byte orders.
 */
#include "driver/decoders/testing/dts_test_support.h"

#include <cstring>
#include <ostream>

extern "C" {
#include <dca.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace dtstest {

Bytes Encode(const std::string& name, const std::string& input, const std::string& encode)
{
    // ffmpeg marks its DTS encoder as experimental and refuses to use it without `-strict -2`.
    return ac3test::RunCached(name, input + " -c:a dca -strict -2 " + encode, "dts");
}

std::vector<Bytes> SplitFrames(const Bytes& stream)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    // Ten bytes are the least that hold the sync word and the 48 bits read below.
    while (pos + 10 <= stream.size()) {
        if (!(stream[pos] == 0x7F && stream[pos + 1] == 0xFE && stream[pos + 2] == 0x80 && stream[pos + 3] == 0x01)) {
            // Without a sync word the search moves on by one byte, so leading junk is skipped.
            ++pos;
            continue;
        }
        // FSIZE: 14 bits after 32 + 1 + 5 + 1 + 7 bits.
        uint64_t bits = 0;
        for (int i = 4; i < 10; ++i)
            bits = (bits << 8) | stream[pos + i];
        // `bits` holds stream bits 32 to 79. The field starts 14 bits in, which leaves 20 bits
        // below it to shift out. It stores the size less one: 1023 means 1024 bytes.
        size_t size = ((bits >> (48 - 14 - 14)) & 0x3FFF) + 1;
        // A last frame that is cut short is dropped.
        if (pos + size > stream.size())
            break;
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                            stream.begin() + static_cast<std::ptrdiff_t>(pos + size));
        // Stepping over the whole frame keeps a sync pattern inside its data from being taken for
        // a new frame.
        pos += size;
    }
    return frames;
}

Bytes ToForm(const Bytes& frame, int form)
{
    std::vector<uint16_t> units;  // 16-bit units, most significant byte first in the stream
    // Forms 0 to 3 carry 16 bits per unit, higher ones 14; `form % 4` picks the byte order in both
    // cases.
    if (form < 4) {
        for (size_t i = 0; i < frame.size(); i += 2)
            units.push_back(static_cast<uint16_t>((frame[i] << 8) | (i + 1 < frame.size() ? frame[i + 1] : 0)));
    } else {
        // 14 bits per unit, sign-extended into the top two bits as the 14-bit forms carry them.
        size_t totalBits = frame.size() * 8;
        // Units cross byte borders, and missing bits at the end read as zero. A frame of 1024
        // bytes has 8192 bits and gives 586 units.
        for (size_t bit = 0; bit < totalBits; bit += 14) {
            uint32_t v = 0;
            for (int k = 0; k < 14; ++k) {
                size_t b = bit + static_cast<size_t>(k);
                v = (v << 1) | (b < totalBits ? (frame[b >> 3] >> (7 - (b & 7))) & 1u : 0u);
            }
            // The sync word 7FFE8001 shows the effect: its first 14 bits are 1FFF and stay, the
            // next are 2800 and become E800.
            if (v & 0x2000)
                v |= 0xC000;
            units.push_back(static_cast<uint16_t>(v));
        }
    }
    // The byte orders below work on pairs of units, so an odd count gets a zero unit.
    if (units.size() % 2)
        units.push_back(0);
    Bytes out;
    const int order = form % 4;
    for (size_t i = 0; i < units.size(); i += 2) {
        uint16_t a = units[i], b = units[i + 1];
        uint8_t be[4] = {uint8_t(a >> 8), uint8_t(a), uint8_t(b >> 8), uint8_t(b)};
        // 0: as is; 1: each unit little-endian; 2: 32-bit little-endian word; 3: word with swapped units.
        static const int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};
        for (int k = 0; k < 4; ++k)
            out.push_back(be[kOrder[order][k]]);
    }
    return out;
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

namespace {

std::string Input(const StreamCase& c)
{
    static const char* kMix[6] = {"c0", "0.5*c0+0.5*c2", "3*c1+0.3*c2", "4*c3", "c2", "c1+c2"};
    static const char* kMix4[4] = {"c0", "0.5*c0+0.5*c2", "c2", "c1+c2"};
    static const char* kMix5[5] = {"c0", "0.5*c0+0.5*c2", "3*c1+0.3*c2", "c2", "c1+c2"};
    // Layouts of 4 channels have no centre or LFE in their mix and those of 5 no LFE; other counts
    // take the first entries of the full table, which has 6.
    const char* const* mix = c.channels == 4 ? kMix4 : c.channels == 5 ? kMix5 : kMix;
    std::string pan = std::string("pan=") + c.layout;
    // Here c0 to c3 on the right are the merged inputs: pink noise, a 441 Hz tone, white noise and
    // a 30 Hz tone. Different mixes per channel make swapped channels show up in a comparison.
    for (int i = 0; i < c.channels; ++i)
        pan += "|c" + std::to_string(i) + "=" + mix[i];
    std::string rate = std::to_string(c.rate);
    // The noise seeds are fixed, so the source signal is the same on each run.
    return "-f lavfi -i \"anoisesrc=c=pink:r=" + rate + ":a=0.5:d=0.5:s=7\" -f lavfi -i \"sine=f=441:r=" + rate +
           ":d=0.5\" -f lavfi -i \"anoisesrc=c=white:r=" + rate + ":a=0.3:d=0.5:s=3\" -f lavfi -i \"sine=f=30:r=" +
           rate + ":d=0.5\" -filter_complex \"[0][1][2][3]amerge=inputs=4," + pan + "\"";
}

}  // namespace

std::vector<Bytes> Frames(const StreamCase& c)
{
    std::string encode = std::string("-ar ") + std::to_string(c.rate) + " -b:a " + c.bitrate + " " + c.extra;
    return SplitFrames(Encode(std::string(c.name) + ".dts", Input(c), encode));
}

Pcm DecodeWithFfmpeg(const std::vector<Bytes>& frames)
{
    Pcm pcm;
    static const AVChannel kSpeakers[7][2] = {
        {AV_CHAN_FRONT_LEFT, AV_CHAN_NONE},   {AV_CHAN_FRONT_RIGHT, AV_CHAN_NONE},
        {AV_CHAN_FRONT_CENTER, AV_CHAN_NONE}, {AV_CHAN_LOW_FREQUENCY, AV_CHAN_NONE},
        {AV_CHAN_SIDE_LEFT, AV_CHAN_BACK_LEFT}, {AV_CHAN_SIDE_RIGHT, AV_CHAN_BACK_RIGHT},
        {AV_CHAN_BACK_CENTER, AV_CHAN_NONE}};
    ac3test::RunLibavcodec(AV_CODEC_ID_DTS, frames, [&](const AVFrame& frame) {
        pcm.rate = frame.sample_rate;
        for (int sp = 0; sp < 7; ++sp) {
            int index = -1;
            // The surrounds may be labelled side or back depending on the layout; the first label
            // that is present is used, and a negative index means it is absent.
            for (AVChannel c : kSpeakers[sp])
                if (c != AV_CHAN_NONE && index < 0)
                    index = av_channel_layout_index_from_channel(&frame.ch_layout, c);
            if (index < 0)
                continue;
            pcm.speakers |= 1 << sp;
            // The samples are planar float, so each channel has a plane of its own.
            const float* data = reinterpret_cast<const float*>(frame.extended_data[index]);
            pcm.channel[sp].insert(pcm.channel[sp].end(), data, data + frame.nb_samples);
        }
    });
    return pcm;
}

Pcm DecodeWithLibdca(const std::vector<Bytes>& frames)
{
    Pcm pcm;
    dca_state_t* state = dca_init(0);
    // Null arguments switch off libdca's dynamic range compression, which would change the levels.
    dca_dynrng(state, nullptr, nullptr);
    // libdca's channel order per arrangement: centre first where there is one, the LFE last.
    static const int kOrder[10][5] = {{2}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {2, 0, 1}, {0, 1, 4}, {2, 0, 1, 4}, {0, 1, 4, 5}, {2, 0, 1, 4, 5}};
    static const int kCount[10] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5};
    for (const Bytes& f : frames) {
        // The zero bytes after the copy give libdca's bit reader room to read past the frame's
        // end.
        Bytes copy = f;
        copy.resize(copy.size() + 64, 0);
        int flags = 0, rate = 0, bitrate = 0, length = 0;
        if (dca_syncinfo(state, copy.data(), &flags, &rate, &bitrate, &length) <= 0)
            continue;
        pcm.rate = rate;
        // Asking for the stream's own arrangement and LFE avoids a downmix. dca_frame writes back
        // what it will deliver, so the mode is read from `request` afterwards.
        int request = flags & (DCA_CHANNEL_MASK | DCA_LFE);
        sample_t level = 1.0f;
        if (dca_frame(state, copy.data(), &request, &level, 0.0f) != 0)
            continue;
        int mode = request & DCA_CHANNEL_MASK;
        // The order and count tables cover arrangements 0 to 9 only.
        if (mode > 9)
            continue;
        bool lfe = (request & DCA_LFE) != 0;
        for (int b = 0; b < dca_blocks_num(state); ++b) {
            // A failed block ends this frame, but the blocks already taken from it are kept.
            if (dca_block(state) != 0)
                break;
            const sample_t* s = dca_samples(state);
            // Each block holds 256 samples per channel, one channel after another, with the LFE
            // behind the last: for arrangement 9 it starts at 5 * 256 = 1280.
            for (int c = 0; c < kCount[mode]; ++c) {
                int sp = kOrder[mode][c];
                pcm.speakers |= 1 << sp;
                pcm.channel[sp].insert(pcm.channel[sp].end(), s + 256 * c, s + 256 * (c + 1));
            }
            if (lfe) {
                pcm.speakers |= 1 << 3;
                pcm.channel[3].insert(pcm.channel[3].end(), s + 256 * kCount[mode], s + 256 * (kCount[mode] + 1));
            }
        }
    }
    dca_free(state);
    return pcm;
}

// Speaker s of interleaved output with `channels` channels, at full scale 1.0.
std::vector<double> Speaker(const std::vector<int32_t>& pcm, int channels, int s, double fullScale)
{
    std::vector<double> out;
    // With 6 channels, speaker 2 takes samples 2, 8, 14 and so on.
    for (size_t i = static_cast<size_t>(s); i < pcm.size(); i += static_cast<size_t>(channels))
        out.push_back(pcm[i] / fullScale);
    return out;
}

std::unique_ptr<CDtsDecoder> OpenDecoder(const OptionTweak& tweak)
{
    auto decoder = std::make_unique<CDtsDecoder>();
    DtsOptions o{};
    decoder->Open(&o);
    o.sampleBits = 24;
    o.outputLayout = 8;
    o.outputChannels = 6;
    o.esMatrixMode = 2;
    o.stereoMatrixUpmix = 0;
    // The tweak runs after the fixed values and before SetOptions, so it can override each of
    // them.
    if (tweak)
        tweak(o);
    decoder->SetOptions(&o);
    return decoder;
}

std::vector<int32_t> DecodeWithOurs(CDtsDecoder& decoder, const std::vector<Bytes>& frames, int* failures)
{
    std::vector<int32_t> out;
    // The sample width comes from the decoder's own options, so a tweaked width is followed.
    const DtsOptions& o = decoder.State()->options;
    const int bytes = o.sampleBits / 8;
    std::vector<BYTE> buffer(4096 * 8 * 4);
    int failed = 0;
    for (const Bytes& f : frames) {
        ULONG produced = 0;
        LONG status = decoder.DecodeFrame(f.data(), static_cast<ULONG>(f.size()), buffer.data(),
                                          static_cast<ULONG>(buffer.size()), &produced);
        // A failed frame adds no samples, so the output gets shorter and later frames move up.
        if (status != 0) {
            ++failed;
            continue;
        }
        for (ULONG i = 0; i + bytes <= produced; i += bytes) {
            uint32_t v = 0;
            for (int b = 0; b < bytes; ++b)
                v |= uint32_t(buffer[i + b]) << (8 * b);
            // Shifting up and back extends the sign: for 24 bits the shift is 8, and FFFFFF
            // becomes -1.
            int shift = 32 - 8 * bytes;
            out.push_back(static_cast<int32_t>(v << shift) >> shift);
        }
    }
    if (failures)
        *failures = failed;
    return out;
}

}  // namespace dtstest

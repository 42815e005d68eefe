/*
 * Checks the exact bytes the output stream puts in a card slot, and how it settles formats and
 * channels between the graph and the card. A typical test builds the chain with OutputRig, takes
 * the stream to ACQUIRE and calls FillBuffer itself through Filler, so neither the pump nor the
 * clock decides when a slot is filled. Because the test signal gives each speaker position its own
 * level, a decoded value tells which graph channel landed in which card channel. Other tests
 * change the format or the mask on a built stream, or hand its constructor input it must refuse,
 * and check the status and the state left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/engine/testing/test_formats.h"
#include "rig/driver/tests/output_rig.h"

namespace {

// Silence is written as zero bytes, so a byte still at this value was not written by the fill.
constexpr BYTE kPoison = 0x55;

// Each speaker position carries its own level: (position + 1) / 16.
float Level(ULONG p, ULONGLONG) { return static_cast<float>(p + 1) / 16.0f; }

// Fills slot buffers directly, as the pump would, so the exact bytes can be read.
struct Filler {
    // The buffer takes its size from PeriodBytes here and is never resized. Build the stream
    // first, and make a new Filler after a change that alters the size of a period.
    explicit Filler(OutputRig& rig) : out(rig), buffer(rig.stream->PeriodBytes, kPoison) {}
    // Returns the bytes FillBuffer reports as used. Poisoning before each fill keeps samples of an
    // earlier fill from passing as the output of this one.
    ULONG Fill(ULONG slot, bool poison = true)
    {
        if (poison) std::fill(buffer.begin(), buffer.end(), kPoison);
        ULONG used = 0;
        out.stream->FillBuffer(slot, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
        return used;
    }
    // The card's channel values (full scale 1.0).
    std::vector<std::vector<double>> Channels(ULONG used)
    {
        std::vector<std::vector<double>> channels;
        // Decodes with the format the card's pin holds now, not with the stream's own copy, so a
        // disagreement between the two shows up as wrong values. The result is indexed by channel,
        // then frame.
        DecodeFrames(out.rig.Card().LatestPin(kRenderPin)->Format(), buffer.data(), used, channels);
        return channels;
    }
    // True only if no byte of the channel was written in these frames; `width` is the bytes per
    // sample. On a six channel 16 bit card the block align is 12, so channel 2 of frame 1 starts
    // at byte 1 * 12 + 2 * 2 = 16.
    bool Untouched(ULONG channel, ULONG width, ULONG frames) const
    {
        const ULONG align = out.stream->HardwareFormat.Format.nBlockAlign;
        for (ULONG f = 0; f < frames; ++f)
            for (ULONG b = 0; b < width; ++b)
                if (buffer[f * align + channel * width + b] != kPoison) return false;
        return true;
    }
    template <class T>
    T Raw(ULONG frame, ULONG channel, ULONG width = sizeof(T)) const
    {
        // With a width smaller than T, as for 24 bit samples read into a LONG, only the low bytes
        // are copied and the top one stays zero. The caller has to extend the sign.
        T value{};
        std::memcpy(&value, buffer.data() + frame * out.stream->HardwareFormat.Format.nBlockAlign + channel * width, width);
        return value;
    }
    OutputRig& out;
    std::vector<BYTE> buffer;
};

TEST(OutputStream, StereoOnASixChannelCardSilencesTheOtherChannelsOncePerSlot)
{
    OutputRig out;
    // The levels are multiples of 1/16, which 16 bit samples hold exactly (1/16 is 2048 of 32768),
    // so the checks below can compare without a tolerance.
    ASSERT_EQ(out.Build(PcmCard(6, 0x3F), Stereo48k, 0x3, Level), STATUS_SUCCESS);
    ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    Filler fill(out);
    // Four is the default buffer count of Build, so this goes through every slot of the stream
    // once.
    for (ULONG slot = 0; slot < 4; ++slot) {
        const ULONG used = fill.Fill(slot);
        // 128 frames of six 16 bit channels, 12 bytes a frame. The used size counts the silent
        // channels too.
        ASSERT_EQ(used, 128u * 12);
        auto channels = fill.Channels(used);
        for (ULONG c = 0; c < 6; ++c) {
            const double expected = c < 2 ? (c + 1) / 16.0 : 0.0;
            for (double v : channels[c]) ASSERT_EQ(v, expected) << slot << " " << c;
        }
        // One bit for each card channel that got audio; the four silenced ones are not in it.
        EXPECT_EQ(out.stream->ChannelWritten[slot], 0x3u);
    }
    // The second fill of a slot leaves the silent channels alone.
    const ULONG used = fill.Fill(0);
    EXPECT_EQ(fill.Channels(used)[1][127], 2 / 16.0);
    // The poison survives in these channels: their zeros were written by the first fill, and in a
    // real slot they would still be there.
    for (ULONG c = 2; c < 6; ++c) EXPECT_TRUE(fill.Untouched(c, 2, 128)) << c;
    // A new run marks them again.
    ASSERT_EQ(out.stream->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    // With all bits set, every channel of the slot counts as possibly holding old audio, so the
    // next fill has to silence those it does not feed.
    EXPECT_EQ(out.stream->ChannelWritten[0], 0xFFFFFFFFu);
    fill.Fill(0);
    for (ULONG c = 2; c < 6; ++c) EXPECT_FALSE(fill.Untouched(c, 2, 128)) << c;
}

TEST(OutputStream, CardSlotsTakeTheGraphChannelOfTheirSpeakerPosition)
{
    struct Case {
        WORD cardChannels;
        DWORD cardMask;
        ULONG graphMask;
        std::vector<int> slots;  // graph position per card slot, -1 for silence
    } cases[] = {
        {8, 0, 0x3F, {0, 1, 2, 3, 4, 5, -1, -1}},   // no card mask: laid out as 0x63F
        {6, 0, 0x3F, {0, 1, 2, 3, 4, 5}},           // the side positions fall past the card
        {8, 0, 0x63F, {0, 1, 2, 3, 4, 5, 9, 10}},   // both pairs: in order
        {8, 0, 0x70F, {0, 1, 2, 3, 8, -1, 9, 10}},  // back centre with sides goes to back left
        {8, 0, 0x13F, {0, 1, 2, 3, 4, 5, 8, -1}},   // back centre without sides goes to side left
        {6, 0x3F, 0x3, {0, 1, -1, -1, -1, -1}},
        {8, 0x63F, 0x60F, {0, 1, 2, 3, -1, -1, 9, 10}},
        {4, 0, 0, {0, 1, 2, 3}},                     // neither side names positions
    };
    for (const Case& c : cases) {
        OutputRig out;
        // The graph has one channel for each bit of its mask: 0x70F has seven. A zero mask names
        // no positions, so the count comes from the card.
        const ULONG channels = c.graphMask ? static_cast<ULONG>(__builtin_popcount(c.graphMask)) : c.cardChannels;
        ASSERT_EQ(out.Build(PcmCard(c.cardChannels, c.cardMask), {48000, SampleTypeFloat, channels, c.graphMask},
                            c.graphMask, Level),
                  STATUS_SUCCESS)
            << c.graphMask;
        ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
        Filler fill(out);
        auto decoded = fill.Channels(fill.Fill(1));
        ASSERT_EQ(decoded.size(), c.cardChannels);
        for (ULONG s = 0; s < c.cardChannels; ++s) {
            // Graph position 9 is expected as 10/16, wherever the card puts it. In the 0x70F case
            // slot 4 must read 9/16, the level of position 8.
            const double expected = c.slots[s] < 0 ? 0.0 : (c.slots[s] + 1) / 16.0;
            EXPECT_EQ(decoded[s][0], expected) << std::hex << c.graphMask << " slot " << s;
            // The last frame of the 128 is checked as well as the first, so a mapping that holds
            // only at the start of the period fails.
            EXPECT_EQ(decoded[s][127], expected) << std::hex << c.graphMask << " slot " << s;
        }
    }
}

TEST(OutputStream, EverySampleTypeOfTheCardIsFilled)
{
    const float signal[] = {1.0f, -1.0f, 0.5f};
    // The signal depends on the frame alone, so both channels carry the same repeating full scale,
    // negative full scale and half.
    auto source = [&](ULONG, ULONGLONG f) { return signal[f % 3]; };
    struct Case {
        GUID subFormat;
        WORD bits;
        LONGLONG full, negative, half;
    } cases[] = {
        {KSDATAFORMAT_SUBTYPE_PCM, 16, 32767, -32768, 16384},
        {KSDATAFORMAT_SUBTYPE_PCM, 24, 8388607, -8388608, 4194304},
        {KSDATAFORMAT_SUBTYPE_PCM, 32, 0x7FFFFFFF, -0x80000000LL, 0x40000000},
        {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool extensible : {true, false}) {
            OutputRig out;
            // A plain wave format has no field for a channel mask, so the card names positions
            // only in the extensible case.
            CardFormat card{c.subFormat, 2, extensible ? 0x3u : 0u, c.bits, c.bits, 48000, extensible};
            ASSERT_EQ(out.Build(card, Stereo48k, 0x3, source), STATUS_SUCCESS) << c.bits;
            ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
            Filler fill(out);
            ASSERT_EQ(fill.Fill(0), 128u * 2 * c.bits / 8);
            const ULONG width = c.bits / 8;
            for (ULONG ch = 0; ch < 2; ++ch) {
                // Float samples carry 1.0 unchanged, so they are compared directly and the integer
                // columns of the case are not used. In PCM, 1.0 has to stop at the largest value,
                // 32767 for 16 bits, while -1.0 reaches -32768.
                if (c.subFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
                    EXPECT_EQ(fill.Raw<float>(0, ch), 1.0f);
                    EXPECT_EQ(fill.Raw<float>(1, ch), -1.0f);
                    EXPECT_EQ(fill.Raw<float>(2, ch), 0.5f);
                    continue;
                }
                auto sample = [&](ULONG frame) {
                    LONG v = fill.Raw<LONG>(frame, ch, width);
                    // Shifts the sample's sign bit up to bit 31 and back down. For 24 bits,
                    // 0x800000 becomes 0x80000000 and then -8388608; without this it would read as
                    // +8388608.
                    return static_cast<LONGLONG>(static_cast<LONG>(static_cast<ULONG>(v) << (32 - c.bits)) >> (32 - c.bits));
                };
                EXPECT_EQ(sample(0), c.full) << c.bits;
                EXPECT_EQ(sample(1), c.negative) << c.bits;
                EXPECT_EQ(sample(2), c.half) << c.bits;
                // 126 is a multiple of 3, so this frame near the end of the period carries 1.0
                // again.
                EXPECT_EQ(sample(126), c.full) << c.bits;
            }
        }
    }
}

TEST(OutputStream, TheRequestedMaskIsNegotiatedAgainstTheCard)
{
    struct Case {
        WORD cardChannels;
        DWORD cardMask;
        ULONG requested;
        ULONG channels, mask;
    } cases[] = {
        {2, 0x3, 0x3F, 2, 0x3},      // the card covers only the front pair
        {6, 0x3F, 0x3, 2, 0x3},
        {6, 0x3F, 0x60F, 4, 0xF},
        {4, 0, 0x3F, 4, 0x3F},       // no card mask: counted up to the card's channels
        {6, 0x3F, 0, 6, 0},          // nothing requested: the card's channels
        {6, 0x3F, 0x1003, 2, 0x3},   // positions without a block are dropped
    };
    for (const Case& c : cases) {
        OutputRig out;
        // The source starts with six channels and mask 0x3F in each case, so a narrower format
        // found on it below must have come from the stream's request.
        ASSERT_EQ(out.Build(PcmCard(c.cardChannels, c.cardMask), {48000, SampleTypeFloat, 6, 0x3F}, c.requested, Level),
                  STATUS_SUCCESS);
        EXPECT_EQ(out.stream->Node.InputFormat, (SampleFormat{48000, 2, c.channels, c.mask})) << std::hex << c.requested;
        // The source gets the negotiated channels and mask but stays float; the change to the
        // card's sample type happens in the converter.
        EXPECT_EQ(out.source->OutputFormat, (SampleFormat{48000, SampleTypeFloat, c.channels, c.mask}));
        EXPECT_EQ(out.converter->OutputFormat.SampleType, 2u);
    }
}

TEST(OutputStream, AnUpstreamThatRefusesTheChannelsFailsConstruction)
{
    OutputRig out;
    out.source = std::make_unique<CTestSourceNode>(SampleFormat{48000, SampleTypeFloat, 6, 0x3F}, Level);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    out.converter.reset(new CFormatConverterNode(&status, out.source.get(), 30000));
    // Set only once the converter exists, so the refusal meets what the stream's constructor asks
    // for. The source has six channels and the stream wants two, so it has to ask.
    out.source->RefuseRequests = true;
    BYTE data[104];
    BuildWaveDataFormat(PcmCard(6, 0x3F), data, sizeof(data));
    EXPECT_EQ(out.BuildOn(reinterpret_cast<KSDATAFORMAT*>(data), 0x3), STATUS_NOT_SUPPORTED);
}

TEST(OutputStream, MalformedCardFormatsAreRefused)
{
    CardFormat card = PcmCard(2, 0x3);
    BYTE data[104];
    // 104 bytes hold a KSDATAFORMAT (64) followed by an extensible wave format (40). The damaged
    // size of 80 leaves 16 bytes after the header, less than the 18 of a WAVEFORMATEX; the damaged
    // block align of 2 is half of what two 16 bit samples need.
    BuildWaveDataFormat(card, data, sizeof(data));
    struct Case {
        const char* what;
        void (*damage)(KSDATAFORMAT*, WAVEFORMATEX*);
    } cases[] = {
        {"too short for a wave format", [](KSDATAFORMAT* f, WAVEFORMATEX*) { f->FormatSize = 80; }},
        {"block align below the samples", [](KSDATAFORMAT*, WAVEFORMATEX* w) { w->nBlockAlign = 2; }},
    };
    for (const Case& c : cases) {
        BYTE copy[104];
        // Each case damages a fresh copy, so one fault cannot hide behind another.
        std::memcpy(copy, data, sizeof(copy));
        c.damage(reinterpret_cast<KSDATAFORMAT*>(copy), reinterpret_cast<WAVEFORMATEX*>(copy + sizeof(KSDATAFORMAT)));
        OutputRig out;
        out.source = std::make_unique<CTestSourceNode>(Stereo48k, Level);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        out.converter.reset(new CFormatConverterNode(&status, out.source.get(), 30000));
        EXPECT_FALSE(NT_SUCCESS(out.BuildOn(reinterpret_cast<KSDATAFORMAT*>(copy), 0x3))) << c.what;
        // A constructor that fails still leaves an object behind, which the rig deletes. It must
        // hold no channel memory.
        if (out.stream) {
            EXPECT_EQ(out.stream->ChannelMemory, nullptr) << c.what;
        }
    }
}

// The slots keep the size they were built with, so a new format must fit a period into them. At 48
// kHz, 128 stereo frames take 512 bytes in 16 bits but 1024 in 32 bits, which is refused. Going
// from 96 kHz 16 bit to 48 kHz 32 bit passes, since both take 384000 bytes a second.
TEST(OutputStream, RateAndTypeChangesFitTheSlotsOrAreRefused)
{
    struct Case {
        const char* what;
        CardFormat card;
        SampleFormat change;
        NTSTATUS status;
        ULONG frames;  // the period after the change
    } cases[] = {
        {"same format", PcmCard(2, 0x3, 48000, 32), {48000, 4, 2, 0x3}, STATUS_SUCCESS, 128},
        {"narrower type", PcmCard(2, 0x3, 48000, 32), {48000, 2, 2, 0x3}, STATUS_SUCCESS, 128},
        {"wider type", PcmCard(2, 0x3, 48000, 16), {48000, 4, 2, 0x3}, STATUS_INSUFFICIENT_RESOURCES, 0},
        {"other channels", PcmCard(2, 0x3, 48000, 16), {48000, 2, 1, 0x4}, STATUS_UNSUCCESSFUL, 0},
        {"no frames per period", PcmCard(2, 0x3, 192000, 16), {32000, 2, 2, 0x3}, STATUS_INVALID_PARAMETER, 0},
        {"lower rate, wider type", PcmCard(2, 0x3, 96000, 16), {48000, 4, 2, 0x3}, STATUS_SUCCESS, 128},
        {"higher rate", PcmCard(2, 0x3, 48000, 16), {96000, 2, 2, 0x3}, STATUS_INSUFFICIENT_RESOURCES, 0},
    };
    for (const Case& c : cases) {
        OutputRig out;
        ASSERT_EQ(out.Build(c.card, {c.card.SampleRate, SampleTypeFloat, 2, 0x3}, 0x3, Level), STATUS_SUCCESS) << c.what;
        ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
        const SampleFormat before = out.stream->Node.InputFormat;
        EXPECT_EQ(out.stream->OnInputFormat(c.change), c.status) << c.what;
        if (!NT_SUCCESS(c.status)) {
            // A refused change must leave the stream on its old format, not halfway to the new
            // one.
            EXPECT_EQ(out.stream->Node.InputFormat, before) << c.what;
            continue;
        }
        EXPECT_EQ(out.stream->Node.InputFormat, c.change) << c.what;
        const CardFormat now = out.rig.Card().LatestPin(kRenderPin)->Format();
        EXPECT_EQ(now.SampleRate, c.change.SampleRate) << c.what;
        EXPECT_EQ(now.ContainerBits, c.change.SampleType == 2 ? 16 : 32) << c.what;
        EXPECT_EQ(out.stream->HardwareFormat.Format.nBlockAlign, now.BlockAlign());
        EXPECT_EQ(out.stream->Buffer.Frames, c.frames) << c.what;
        // The converter follows and a fill stays inside the slot.
        SampleFormat request = c.change;
        ASSERT_EQ(out.converter->RequestFormat(request), STATUS_SUCCESS);
        // Made after the change, so the buffer has the size of the new period.
        Filler fill(out);
        EXPECT_EQ(fill.Fill(0), c.frames * now.BlockAlign()) << c.what;
        EXPECT_EQ(fill.Channels(c.frames * now.BlockAlign())[1][0], 2 / 16.0) << c.what;
    }
}

// A plain format has no subformat GUID, so the tag alone tells float from PCM. Both types here are
// 32 bits wide, and a stale tag would make the card read float samples as integers.
TEST(OutputStream, APlainCardFormatGetsTheTagOfTheNewType)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(2, 0, 48000, 32, false), Stereo48k, 0x3, Level), STATUS_SUCCESS);
    EXPECT_EQ(out.stream->OnInputFormat({48000, SampleTypeFloat, 2, 0x3}), STATUS_SUCCESS);
    EXPECT_TRUE(out.rig.Card().LatestPin(kRenderPin)->Format().IsFloat());
    EXPECT_EQ(out.stream->HardwareFormat.Format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
}

TEST(OutputStream, AChannelMaskChangeRemapsTheBlocksAndSilencesWhatIsLeft)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(6, 0x3F), {48000, SampleTypeFloat, 6, 0x3F}, 0x3F, Level), STATUS_SUCCESS);
    ASSERT_EQ(out.stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    Filler fill(out);
    auto all = fill.Channels(fill.Fill(0));
    EXPECT_EQ(all[5][0], 6 / 16.0);
    EXPECT_EQ(out.stream->ChannelWritten[0], 0x3Fu);

    // The mask changes without leaving ACQUIRE, so slot 0 still counts all six channels as
    // written. The next fill must therefore silence the four that lost their source.
    ASSERT_EQ(out.stream->SetChannelMask(0x3), STATUS_SUCCESS);
    EXPECT_EQ(out.stream->Node.InputFormat, (SampleFormat{48000, 2, 2, 0x3}));
    EXPECT_EQ(out.source->OutputFormat.Channels, 2u);
    auto stereo = fill.Channels(fill.Fill(0));
    EXPECT_EQ(stereo[1][0], 2 / 16.0);
    // The buffer was poisoned before this fill, so a zero here was really written.
    for (ULONG c = 2; c < 6; ++c) EXPECT_EQ(stereo[c][0], 0.0) << c;
    EXPECT_EQ(out.stream->ChannelWritten[0], 0x3u);

    // Back to 5.1: the blocks follow the positions again.
    ASSERT_EQ(out.stream->SetChannelMask(0x3F), STATUS_SUCCESS);
    EXPECT_EQ(fill.Channels(fill.Fill(0))[4][0], 5 / 16.0);
    // A mask the card does not cover keeps what it covers.
    ASSERT_EQ(out.stream->SetChannelMask(0x60F), STATUS_SUCCESS);
    // 0x60F names positions 0 to 3, 9 and 10. The card's 0x3F covers only the first four, which
    // leaves mask 0xF and four channels.
    EXPECT_EQ(out.stream->Node.InputFormat, (SampleFormat{48000, 2, 4, 0xF}));
}

}  // namespace

// The card's playback levels on the data its render pin plays.
#include "outside/card/playback_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ks/ks_guids.h"

namespace {

// Container and valid bits are equal here, so a sample fills its two bytes and a stereo frame is 4
// bytes.
CardFormat Pcm16(WORD channels)
{
    CardFormat format;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Channels = channels;
    format.ContainerBits = format.ValidBits = 16;
    format.SampleRate = 48000;
    return format;
}

std::vector<BYTE> Samples16(const std::vector<int16_t>& samples)
{
    std::vector<BYTE> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<int16_t> Read16(const std::vector<BYTE>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(PlaybackMixerTest, AtUnityNothingIsTouched)
{
    CPlaybackMixer mixer;
    EXPECT_TRUE(mixer.IsUnity());
    const std::vector<BYTE> data = Samples16({1, -2, 32767, -32768});
    // The marker byte shows that an Apply answering false leaves the output buffer as it was.
    std::vector<BYTE> out{7};
    EXPECT_FALSE(mixer.Apply(Pcm16(2), data.data(), static_cast<ULONG>(data.size()), out));
    EXPECT_EQ(out, std::vector<BYTE>{7});
    // Levels that add up to 0 dB on every channel are no change either.
    const float up[] = {6.0f}, down[] = {-6.0f};
    // One level is enough for both channels. +6 dB and -6 dB cancel, so Apply has nothing to do,
    // while IsUnity, asked after the same calls, is false.
    ASSERT_TRUE(mixer.SetLevels(CPlaybackMixer::kSource, up, 1));
    ASSERT_TRUE(mixer.SetLevels(CPlaybackMixer::kOutput, down, 1));
    EXPECT_FALSE(mixer.IsUnity());
    EXPECT_FALSE(mixer.Apply(Pcm16(2), data.data(), static_cast<ULONG>(data.size()), out));
}

TEST(PlaybackMixerTest, StagesAddPerChannelAndAMuteOfEitherSilences)
{
    CPlaybackMixer mixer;
    // Source -6.0206 dB on both channels; the output halves channel 1 once more.
    const float source[] = {-6.0206f};
    // -6.0206 dB is a factor of one half. Channel 0 gets one half, 16000 to 8000; channel 1 gets
    // both stages, -12.0412 dB or one quarter, 16000 to 4000 and -8000 to -2000.
    const float output[] = {0.0f, -6.0206f};
    ASSERT_TRUE(mixer.SetLevels(CPlaybackMixer::kSource, source, 1));
    ASSERT_TRUE(mixer.SetLevels(CPlaybackMixer::kOutput, output, 2));
    EXPECT_FLOAT_EQ(mixer.Level(CPlaybackMixer::kOutput, 7), -6.0206f);  // past the given ones: the last
    const std::vector<BYTE> data = Samples16({16000, 16000, -8000, -8000});
    std::vector<BYTE> out;
    ASSERT_TRUE(mixer.Apply(Pcm16(2), data.data(), static_cast<ULONG>(data.size()), out));
    EXPECT_EQ(Read16(out), (std::vector<int16_t>{8000, 4000, -4000, -2000}));

    for (ULONG stage : {CPlaybackMixer::kSource, CPlaybackMixer::kOutput}) {
        // A new mixer for each stage leaves that stage's mute as the sole reason for silence.
        // Apply still answers true, since the zeros in out must be played in place of the data.
        CPlaybackMixer muting;
        ASSERT_TRUE(muting.SetMuted(stage, true));
        ASSERT_TRUE(muting.Apply(Pcm16(2), data.data(), static_cast<ULONG>(data.size()), out));
        EXPECT_EQ(Read16(out), (std::vector<int16_t>{0, 0, 0, 0})) << stage;
    }
}

TEST(PlaybackMixerTest, FloatIsScaledAndACompressedStreamOrAPartFrameIsLeftAlone)
{
    CPlaybackMixer mixer;
    // -20 dB is a factor of 0.1.
    const float level[] = {-20.0f};
    ASSERT_TRUE(mixer.SetLevels(CPlaybackMixer::kOutput, level, 1));
    CardFormat floats = Pcm16(1);
    floats.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    floats.ContainerBits = floats.ValidBits = 32;
    const float in[] = {0.5f, -1.0f};
    std::vector<BYTE> out;
    ASSERT_TRUE(mixer.Apply(floats, reinterpret_cast<const BYTE*>(in), sizeof in, out));
    float scaled[2];
    std::memcpy(scaled, out.data(), sizeof scaled);
    EXPECT_NEAR(scaled[0], 0.05f, 1e-7);
    EXPECT_NEAR(scaled[1], -0.1f, 1e-7);

    CardFormat compressed = Pcm16(2);
    compressed.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    const std::vector<BYTE> burst = Samples16({0x72F8, 0x1F4E, 1, 2});
    // The -20 dB level is still set, so the refusal comes from the format: scaling would change
    // the bytes of an encoded burst.
    EXPECT_FALSE(mixer.Apply(compressed, burst.data(), static_cast<ULONG>(burst.size()), out));

    // A byte after a whole mono frame: the frame is scaled, the part frame kept as it came.
    const std::vector<BYTE> odd = {0x00, 0x40, 0x33};
    ASSERT_TRUE(mixer.Apply(Pcm16(1), odd.data(), static_cast<ULONG>(odd.size()), out));
    ASSERT_EQ(out.size(), odd.size());
    EXPECT_EQ(Read16({out[0], out[1]})[0], static_cast<int16_t>(std::lround(16384 * 0.1)));
    EXPECT_EQ(out[2], 0x33);
}

TEST(PlaybackMixerTest, RefusesWhatIsNoLevel)
{
    CPlaybackMixer mixer;
    const float bad[] = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    // A NaN behind a good first value refuses the call.
    EXPECT_FALSE(mixer.SetLevels(CPlaybackMixer::kOutput, bad, 2));
    // With a count of 1 just the valid 0.0 is given, so the stage index is what gets refused.
    EXPECT_FALSE(mixer.SetLevels(CPlaybackMixer::kStageCount, bad, 1));
    EXPECT_FALSE(mixer.SetLevels(CPlaybackMixer::kOutput, bad, 0));
    EXPECT_FALSE(mixer.SetMuted(CPlaybackMixer::kStageCount, true));
    // No refused call left a level or a mute behind.
    EXPECT_TRUE(mixer.IsUnity());
}

} // namespace

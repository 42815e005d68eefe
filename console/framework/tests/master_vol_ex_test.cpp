#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/framework/master_vol_ex.h"
#include "console/framework/testing/server/core_audio_fixture.h"
#include "outside/card/card_identity.h"

namespace {

// The master volume over the card's winmm mixer; the values are also read and written behind its back,
// as another program would.
class MasterVolExTest : public CoreAudioFixture {
protected:
    void SetUp() override
    {
        CoreAudioFixture::SetUp();
        ASSERT_EQ(volume_.Open(0, mixerWindow_.Window()), MMSYSERR_NOERROR);
        ASSERT_EQ(volume_.GetControlId(&controlId_), 0u);
        ASSERT_EQ(mixerOpen(&mixer_, 0, 0, 0, 0), MMSYSERR_NOERROR);
    }
    void TearDown() override
    {
        volume_.Close();
        mixerClose(mixer_);
        CoreAudioFixture::TearDown();
    }

    MMRESULT Access(std::vector<DWORD>& values, bool set)
    {
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = controlId_;
        details.cChannels = static_cast<DWORD>(values.size());
        details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        details.paDetails = values.data();
        HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer_);
        return set ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER)
                   : mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER);
    }
    void SetRaw(std::vector<DWORD> values) { ASSERT_EQ(Access(values, true), MMSYSERR_NOERROR); }
    std::vector<DWORD> Raw()
    {
        std::vector<DWORD> values(2);
        EXPECT_EQ(Access(values, false), MMSYSERR_NOERROR);
        return values;
    }

    // What the mixer posts to the window the volume was opened with.
    std::vector<MSG> MixerMessages()
    {
        CoreAudioSim_Flush();
        return mixerWindow_.Take();
    }

    MessageRecorder mixerWindow_{MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE};
    CMasterVolEx volume_;
    UINT controlId_ = 0;
    HMIXER mixer_ = nullptr;
};

UINT Steps(CMasterVolEx& volume)
{
    MasterChannelVolumes record{};
    if (volume.GetChannelVolumes(&record) != 0) return 0;
    delete[] record.values;
    return record.steps;
}

// The level moves the loudest channel and keeps the others in proportion. Half the steps is 32768 raw
// (65535 / 2, halves away from zero).
TEST_F(MasterVolExTest, SettingTheLevelKeepsTheBalance)
{
    const UINT half = Steps(volume_) / 2;
    ASSERT_GT(half, 0u);
    struct Case {
        std::vector<DWORD> before;
        std::vector<DWORD> after;
    } cases[] = {
        {{40, 20}, {32768, 16384}},
        {{20, 40}, {16384, 32768}},
        {{0, 0}, {32768, 32768}},  // nothing to keep: both get the level
        {{65535, 65535}, {32768, 32768}},
    };
    for (const Case& c : cases) {
        SetRaw(c.before);
        EXPECT_EQ(volume_.SetVolume(half), MMSYSERR_NOERROR);
        EXPECT_EQ(Raw(), c.after) << c.before[0] << "/" << c.before[1];
    }
}

TEST_F(MasterVolExTest, TheBalanceSurvivesTheLevelAtZero)
{
    const UINT steps = Steps(volume_);
    SetRaw({40000, 10000});
    ASSERT_EQ(volume_.SetVolume(0), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{0, 0}));
    UINT level = 99;
    ASSERT_EQ(volume_.GetVolume(&level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, 0u);
    ASSERT_EQ(volume_.SetVolume(steps / 2), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{32768, 8192}));

    // Once restored, the balance is no longer remembered: the next level follows the current values.
    SetRaw({1000, 1000});
    ASSERT_EQ(volume_.SetVolume(steps / 2), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{32768, 32768}));

    // Muting every channel through the per-channel record remembers the balance as the knob does.
    SetRaw({20000, 40000});
    MasterChannelVolumes silent{kMasterChannelVolumesSize, 2, steps, nullptr};
    DWORD zeros[2] = {0, 0};
    silent.values = zeros;
    ASSERT_EQ(volume_.SetChannelVolumes(silent), 0u);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{0, 0}));
    ASSERT_EQ(volume_.SetVolume(steps / 2), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{16384, 32768}));
}

// Raw to steps rounds halves away from zero: 255 and 256 lie either side of half a step at 128 steps.
TEST_F(MasterVolExTest, TheLevelIsTheLoudestChannelInSteps)
{
    const UINT steps = Steps(volume_);
    struct Case {
        std::vector<DWORD> raw;
        double exact;
    } cases[] = {{{32768, 16384}, 32768.0}, {{255, 0}, 255.0}, {{0, 256}, 256.0}, {{65535, 3}, 65535.0}};
    for (const Case& c : cases) {
        SetRaw(c.raw);
        UINT level = 999;
        ASSERT_EQ(volume_.GetVolume(&level), MMSYSERR_NOERROR);
        EXPECT_EQ(level, static_cast<UINT>(c.exact * steps / 65535.0 + 0.5)) << c.exact;
    }
}

TEST_F(MasterVolExTest, ChannelRecordsAreInStepsAndMustFitTheControl)
{
    const UINT steps = Steps(volume_);
    SetRaw({65535, 32768});
    MasterChannelVolumes record{};
    ASSERT_EQ(volume_.GetChannelVolumes(&record), 0u);
    EXPECT_EQ(record.cbSize, kMasterChannelVolumesSize);
    ASSERT_EQ(record.channels, 2u);
    EXPECT_EQ(record.values[0], steps);
    EXPECT_EQ(record.values[1], static_cast<UINT>(32768.0 * steps / 65535.0 + 0.5));
    std::unique_ptr<DWORD[]> owned(record.values);

    record.values[0] = steps / 4;
    record.values[1] = steps / 2;
    record.steps = 7;  // the control's step count is used, not the record's
    ASSERT_EQ(volume_.SetChannelVolumes(record), 0u);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{16384, 32768}));

    MasterChannelVolumes wrongCount = record;
    wrongCount.channels = 1;
    MasterChannelVolumes wrongSize = record;
    wrongSize.cbSize = sizeof(MasterChannelVolumes);
    record.values[0] = 0;
    EXPECT_EQ(volume_.SetChannelVolumes(wrongCount), 1u);
    EXPECT_EQ(volume_.SetChannelVolumes(wrongSize), 1u);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{16384, 32768}));
    EXPECT_EQ(volume_.GetChannelVolumes(nullptr), 1u);
}

TEST_F(MasterVolExTest, AClosedVolumeDoesNothing)
{
    volume_.Close();
    SetRaw({1000, 2000});
    UINT value = 77;
    EXPECT_EQ(volume_.GetControlId(&value), 1u);
    EXPECT_EQ(volume_.GetVolume(&value), 1u);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(volume_.SetVolume(10), 1u);
    MasterChannelVolumes record{};
    EXPECT_EQ(volume_.GetChannelVolumes(&record), 1u);
    EXPECT_EQ(volume_.SetChannelVolumes(record), 1u);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{1000, 2000}));
    EXPECT_TRUE(volume_.Close());
}

// The knob and the speaker endpoint's volume are one control: each sees the other's changes, and the
// window the volume was opened with hears of them.
TEST_F(MasterVolExTest, ItAndTheSpeakerEndpointVolumeSeeEachOther)
{
    const UINT steps = Steps(volume_);
    IMMDevice* speakers = Endpoint(cardaudio::kSpeakers);
    ASSERT_NE(speakers, nullptr);
    IAudioEndpointVolume* endpoint = nullptr;
    ASSERT_EQ(speakers->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&endpoint)),
              S_OK);
    speakers->Release();
    MixerMessages();

    ASSERT_EQ(volume_.SetVolume(steps), MMSYSERR_NOERROR);
    float scalar = 0.0f;
    ASSERT_EQ(endpoint->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_FLOAT_EQ(scalar, 1.0f);
    bool heard = false;
    for (const MSG& msg : MixerMessages())
        heard = heard || (msg.message == MM_MIXM_CONTROL_CHANGE && static_cast<UINT>(msg.lParam) == controlId_);
    EXPECT_TRUE(heard);

    ASSERT_EQ(endpoint->SetMasterVolumeLevelScalar(0.0f, nullptr), S_OK);
    UINT level = 99;
    ASSERT_EQ(volume_.GetVolume(&level), MMSYSERR_NOERROR);
    EXPECT_EQ(level, 0u);
    heard = false;
    for (const MSG& msg : MixerMessages())
        heard = heard || (msg.message == MM_MIXM_CONTROL_CHANGE && static_cast<UINT>(msg.lParam) == controlId_);
    EXPECT_TRUE(heard);
    endpoint->Release();
}

// The Studio's build computes in unsigned integers and truncates where the console's rounds: the same
// raw values give different levels and channel values (128 steps over 0..65535).
TEST_F(MasterVolExTest, TheStudiosArithmeticTruncates)
{
    CMasterVolEx studio(CMasterVolEx::Arithmetic::kTruncated);
    ASSERT_EQ(studio.Open(0, nullptr), MMSYSERR_NOERROR);
    ASSERT_EQ(Steps(volume_), 128u);
    using A = CMasterVolEx::Arithmetic;
    struct Level {
        std::vector<DWORD> raw;
        UINT rounded, truncated;
    } levels[] = {{{256, 0}, 1, 0}, {{0, 32767}, 64, 63}, {{65535, 1}, 128, 128}, {{255, 255}, 0, 0}};
    for (const Level& c : levels) {
        SetRaw(c.raw);
        UINT rounded = 999, truncated = 999;
        ASSERT_EQ(volume_.GetVolume(&rounded), MMSYSERR_NOERROR);
        ASSERT_EQ(studio.GetVolume(&truncated), MMSYSERR_NOERROR);
        EXPECT_EQ(rounded, c.rounded) << c.raw[0] << "/" << c.raw[1];
        EXPECT_EQ(truncated, c.truncated) << c.raw[0] << "/" << c.raw[1];
    }

    // 64 steps: 32767.5 raw; a channel at half the loudest 16383.75.
    struct Set {
        A arithmetic;
        std::vector<DWORD> before;
        UINT steps;
        std::vector<DWORD> after;
    } sets[] = {
        {A::kRounded, {40000, 20000}, 64, {32768, 16384}},
        {A::kTruncated, {40000, 20000}, 64, {32767, 16383}},
        {A::kTruncated, {0, 0}, 64, {32767, 32767}},
        {A::kTruncated, {65535, 65535}, 128, {65535, 65535}},
    };
    for (const Set& c : sets) {
        SetRaw(c.before);
        CMasterVolEx& volume = c.arithmetic == A::kRounded ? volume_ : studio;
        ASSERT_EQ(volume.SetVolume(c.steps), MMSYSERR_NOERROR);
        EXPECT_EQ(Raw(), c.after) << c.before[0] << "/" << c.before[1] << " -> " << c.steps;
    }

    // The balance remembered at zero comes back in the same arithmetic: 32767 x 10000 / 40000.
    SetRaw({40000, 10000});
    ASSERT_EQ(studio.SetVolume(0), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{0, 0}));
    ASSERT_EQ(studio.SetVolume(64), MMSYSERR_NOERROR);
    EXPECT_EQ(Raw(), (std::vector<DWORD>{32767, 8191}));
    studio.Close();
}

TEST(ScaleMixerValue, RoundsOrTruncatesAndNeverDividesByZero)
{
    using A = CMasterVolEx::Arithmetic;
    struct Case {
        DWORD a, b, c;
        DWORD rounded, truncated;
    } cases[] = {
        {256, 128, 65535, 1, 0},
        {64, 65535, 128, 32768, 32767},
        {65536, 65536, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},  // beyond 32 bits: saturates
        {65535, 65535, 65535, 65535, 65535},
        {1000, 7, 0, 0, 0},  // a control whose maximum is its minimum reads 0
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleMixerValue(A::kRounded, c.a, c.b, c.c), c.rounded) << c.a << "*" << c.b << "/" << c.c;
        EXPECT_EQ(ScaleMixerValue(A::kTruncated, c.a, c.b, c.c), c.truncated) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(MatchMixerName, AnEqualNameFirstThenTheBracketTag)
{
    const std::vector<std::u16string> names = {u"Tavrin Sim Audio [0D10]", u"Other Card [0D11]", u"tagless"};
    struct Case {
        const char16_t* wanted;
        int index;
    } cases[] = {
        {u"tavrin sim audio [0d10]", 0},  // the whole name, any case
        {u"Other Card [0D11]", 1},
        {u"Tavrin Sim Au [0D11]", 1},  // a shortened name keeps its tag
        {u"Some name [0D10]", 0},
        {u"[0D11]", 1},
        {u"Some name [0d10]", -1},  // tags compare exactly
        {u"Tavrin Sim Audio", -1},  // no tag, no equal name
        {u"TAGLESS", 2},
        {u"", -1},
        {u"x [", -1},
        {u"x [0D10] [", -1},  // the tag is what follows the last '['
    };
    for (const Case& c : cases) EXPECT_EQ(MatchMixerName(c.wanted, names), c.index) << std::string(c.wanted, c.wanted + std::char_traits<char16_t>::length(c.wanted));
    // An equal name wins over an earlier equal tag.
    EXPECT_EQ(MatchMixerName(u"B [X]", {u"a [X]", u"b [x]"}), 1);
    EXPECT_EQ(BracketTail(u"Card [1] [2]"), u"[2]");
    EXPECT_EQ(BracketTail(u"Card"), u"Card");
}

TEST_F(MasterVolExTest, OpensTheMixerOfADeviceName)
{
    EXPECT_EQ(CMasterVolEx::FindMixerId(kSimCardName), 0u);
    EXPECT_EQ(CMasterVolEx::FindMixerId(u"Renamed [0D10]"), 0u);
    EXPECT_EQ(CMasterVolEx::FindMixerId(nullptr), 0u);
    CMasterVolEx byName;
    ASSERT_EQ(byName.OpenByName(u"Renamed [0D10]", nullptr), MMSYSERR_NOERROR);
    UINT id = 0;
    ASSERT_EQ(byName.GetControlId(&id), 0u);
    EXPECT_EQ(id, controlId_);
}

}  // namespace

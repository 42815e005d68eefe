// The Leisure speaker channel levels on the simulated card: a slider per speaker of the layout, each
// moving its channel of the speakers' endpoint volume as a second core-audio client reads it; others'
// changes come back, the screen's own do not.
#include <cmath>

#include "console/leisure/speaker_endpoint_channel_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "outside/card/levels/card_audio_levels.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/endpointvolume.h"

namespace {

using namespace leisure_test;

constexpr UINT WM_CEPVOLUME_NOTIFY = WM_APP + 901;
constexpr UINT kFirstSlider = 30009;
constexpr UINT kFirstName = 30001;

// The volume notifications that reach the screen's window.
int g_volumeNotes = 0;
WNDPROC g_screenProc = nullptr;
LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CEPVOLUME_NOTIFY) ++g_volumeNotes;
    return CallWindowProcW(g_screenProc, hwnd, message, wParam, lParam);
}

class SpeakerChannelScreenTest : public LeisureScreenTest {
protected:
    void TearDown() override
    {
        if (volume_) volume_->Release();
        LeisureScreenTest::TearDown();
        CoreAudioSim_Reset();
    }
    // The speakers' endpoint volume as another client of the audio service holds it.
    IAudioEndpointVolume* Speakers()
    {
        if (volume_) return volume_;
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                       reinterpret_cast<void**>(&enumerator))) &&
            SUCCEEDED(enumerator->GetDevice(SpeakersId().c_str(), &device)))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume_));
        if (device) device->Release();
        if (enumerator) enumerator->Release();
        return volume_;
    }
    float ChannelDb(UINT channel)
    {
        float db = 1000.0f;
        EXPECT_EQ(Speakers()->GetChannelVolumeLevel(channel, &db), S_OK);
        return db;
    }
    // The screen with its layout, counting the volume notifications its window gets.
    HWND OpenAt(int layout)
    {
        StartServer();
        SetSpeakerConfig(layout);
        Open(true);
        const HWND screen = GoTo(295, kFirstSlider);
        if (screen) {
            g_volumeNotes = 0;
            g_screenProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(screen, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
        }
        return screen;
    }
    bool Shown(HWND screen, UINT id) { return (driver_.Control(screen, id)->state & ZON_STATE_VISIBLE) != 0; }
    bool Enabled(HWND screen, UINT id) { return (driver_.Control(screen, id)->state & ZON_STATE_ENABLED) != 0; }
    // The slider position of a level: linear in amplitude over the endpoint's range.
    int Position(float db)
    {
        float minDb = 0, maxDb = 0, step = 0;
        EXPECT_EQ(Speakers()->GetVolumeRange(&minDb, &maxDb, &step), S_OK);
        const double amin = std::pow(10.0, minDb / 20.0), amax = std::pow(10.0, maxDb / 20.0);
        return static_cast<int>((std::pow(10.0, db * 0.05) - amin) * 100.0 / (amax - amin) + 0.5);
    }
    void ExpectNames(HWND screen, std::vector<std::u16string> names)
    {
        for (UINT i = 0; i < 8; ++i) {
            const bool shown = i < names.size();
            EXPECT_EQ(Shown(screen, kFirstName + i), shown) << i;
            EXPECT_EQ(Shown(screen, kFirstSlider + i), shown) << i;
            if (shown) {
                EXPECT_EQ(driver_.Control(screen, kFirstName + i)->text, names[i]) << i;
            }
        }
    }

    IAudioEndpointVolume* volume_ = nullptr;
};

TEST_F(SpeakerChannelScreenTest, EachLayoutNamesItsSpeakersAndShowsTheirLevels)
{
    const HWND screen = OpenAt(4);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver_.Control(screen, 24000)->secondaryText, u"S170(S109)");
    for (auto [id, text] : {std::pair{24001u, u"S186"}, std::pair{30030u, u"S163"}, std::pair{24002u, u"S194"}})
        EXPECT_EQ(driver_.Control(screen, id)->text, text) << id;
    ExpectNames(screen, {u"S197", u"S198", u"S199", u"S204", u"S202", u"S203", u"S200", u"S201"});
    // Each slider at its channel's level, with the percentage as both its texts.
    const float levels[] = {-3.0f, -6.0f, -10.0f, -20.0f, -30.0f, 0.0f, -40.0f, -12.5f};
    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (UINT c = 0; c < 8; ++c) ASSERT_EQ(Speakers()->SetChannelVolumeLevel(c, levels[c], &other), S_OK);
    Pump();
    EXPECT_GT(g_volumeNotes, 0);
    for (UINT c = 0; c < 8; ++c) {
        const SkinControlData* slider = driver_.Control(screen, kFirstSlider + c);
        const int position = Position(ChannelDb(c));
        EXPECT_EQ(slider->position, position) << c;
        EXPECT_EQ(slider->minimum, 0);
        EXPECT_EQ(slider->maximum, 100);
        EXPECT_EQ(slider->step, 5);
        const std::u16string text = Utf8ToUtf16Lossy(std::to_string(position) + "%");
        EXPECT_EQ(slider->valueText, text) << c;
        EXPECT_EQ(slider->secondaryText, text) << c;
    }

    // The card's layout changes: the window tells the screen, which names the new speakers.
    SetSpeakerConfig(8);
    Pump();
    ExpectNames(screen, {u"S197", u"S198", u"S199", u"S204", u"S200", u"S201"});
    SetSpeakerConfig(0);
    Pump();
    ExpectNames(screen, {u"S195", u"S196"});
}

// 0, 50 and 100 per cent: the range's minimum, the amplitude half way, its maximum; the screen's own
// writes come back as no notification.
TEST_F(SpeakerChannelScreenTest, ASliderSetsItsChannelLinearInAmplitude)
{
    const HWND screen = OpenAt(4);
    ASSERT_NE(screen, nullptr);
    float minDb = 0, maxDb = 0, step = 0;
    ASSERT_EQ(Speakers()->GetVolumeRange(&minDb, &maxDb, &step), S_OK);
    ASSERT_LT(minDb, maxDb);
    const double amin = std::pow(10.0, minDb / 20.0), amax = std::pow(10.0, maxDb / 20.0);
    const float second = ChannelDb(1);
    const struct {
        int position;
        double db;
    } cases[] = {{0, minDb}, {50, 20.0 * std::log10(amin + (amax - amin) / 2)}, {100, maxDb}};
    for (const auto& c : cases) {
        ASSERT_TRUE(driver_.DragSlider(screen, kFirstSlider, c.position));
        Pump();
        EXPECT_NEAR(ChannelDb(0), c.db, 0.01) << c.position;
        EXPECT_EQ(driver_.Control(screen, kFirstSlider)->valueText, Utf8ToUtf16Lossy(std::to_string(c.position) + "%"));
        EXPECT_EQ(driver_.Control(screen, kFirstSlider)->secondaryText, Utf8ToUtf16Lossy(std::to_string(c.position) + "%"));
    }
    EXPECT_FLOAT_EQ(ChannelDb(1), second);
    EXPECT_EQ(g_volumeNotes, 0);
}

// On four speakers of an eight-channel endpoint the back pair's sliders are channels 4 and 5.
TEST_F(SpeakerChannelScreenTest, OnQuadTheThirdAndFourthSlidersAreChannelsFourAndFive)
{
    const HWND screen = OpenAt(1);
    ASSERT_NE(screen, nullptr);
    ExpectNames(screen, {u"S197", u"S198", u"S202", u"S203"});
    const float before2 = ChannelDb(2), before3 = ChannelDb(3);
    ASSERT_TRUE(driver_.DragSlider(screen, kFirstSlider + 2, 100));
    ASSERT_TRUE(driver_.DragSlider(screen, kFirstSlider + 3, 0));
    Pump();
    float minDb = 0, maxDb = 0, step = 0;
    ASSERT_EQ(Speakers()->GetVolumeRange(&minDb, &maxDb, &step), S_OK);
    EXPECT_NEAR(ChannelDb(4), maxDb, 0.01);
    EXPECT_NEAR(ChannelDb(5), minDb, 0.01);
    EXPECT_FLOAT_EQ(ChannelDb(2), before2);
    EXPECT_FLOAT_EQ(ChannelDb(3), before3);
    // Another client's channel 4 moves the third slider.
    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(Speakers()->SetChannelVolumeLevel(4, -6.0f, &other), S_OK);
    Pump();
    EXPECT_EQ(driver_.Control(screen, kFirstSlider + 2)->position, Position(ChannelDb(4)));
}

TEST_F(SpeakerChannelScreenTest, TheBackButtonAndItsLabelLeadToTheSpeakerScreen)
{
    const HWND screen = OpenAt(2);
    ASSERT_NE(screen, nullptr);
    for (UINT id : {24000u, 24001u}) {
        g_requests.clear();
        const HWND shown = GoTo(295, kFirstSlider);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(Enabled(shown, kFirstSlider));
        ASSERT_TRUE(driver_.Click(shown, id));
        Pump();
        EXPECT_EQ(g_requests, (std::vector<WPARAM>{295, 200})) << id;
    }
}

// A range whose two ends are one amplitude maps no position either way.
TEST(SpeakerChannelLevels, PositionsAreLinearInAmplitudeAndAFlatRangeMapsNothing)
{
    const float amin = static_cast<float>(std::pow(10.0, -64.0 / 20)), amax = 1.0f;
    struct Case {
        float db;
        int position;
    } cases[] = {{-64.0f, 0}, {0.0f, 100}, {-6.0206f, 50}, {-20.0f, 10}, {-12.0f, 25}};
    for (const Case& c : cases) {
        int position = -1;
        ASSERT_TRUE(ChannelLevelToPosition(c.db, amin, amax, &position));
        EXPECT_EQ(position, c.position) << c.db;
    }
    float db = 1.0f;
    ASSERT_TRUE(ChannelPositionToLevel(50, amin, amax, -64.0f, 0.0f, &db));
    EXPECT_NEAR(db, 20 * std::log10(amin + (amax - amin) / 2), 1e-4);
    ASSERT_TRUE(ChannelPositionToLevel(0, amin, amax, -64.0f, 0.0f, &db));
    EXPECT_FLOAT_EQ(db, -64.0f);
    // Past the ends, the level stays inside the range.
    ASSERT_TRUE(ChannelPositionToLevel(120, amin, amax, -64.0f, 0.0f, &db));
    EXPECT_FLOAT_EQ(db, 0.0f);
    int position = -1;
    db = 7.0f;
    EXPECT_FALSE(ChannelLevelToPosition(-10.0f, 0.5f, 0.5f, &position));
    EXPECT_FALSE(ChannelPositionToLevel(50, 0.5f, 0.5f, -6.0f, -6.0f, &db));
    EXPECT_EQ(position, -1);
    EXPECT_FLOAT_EQ(db, 7.0f);
}

TEST(SpeakerChannelLayout, SliderCountsAndChannels)
{
    const UINT counts[] = {2, 4, 6, 7, 8, 2, 8, 4, 6, 7, 8, 8};
    for (UINT layout = 0; layout < std::size(counts); ++layout) EXPECT_EQ(SpeakerLayoutSliderCount(layout), counts[layout]) << layout;
    EXPECT_EQ(SpeakerLayoutSliderCount(65535), 8u);
    for (UINT layout : {1u, 7u}) {
        EXPECT_EQ(SpeakerSliderChannel(2, layout, 8), 4u);
        EXPECT_EQ(SpeakerSliderChannel(3, layout, 8), 5u);
        EXPECT_EQ(SpeakerSliderChannel(2, layout, 6), 2u);
        EXPECT_EQ(SpeakerSliderChannel(1, layout, 8), 1u);
    }
    EXPECT_EQ(SpeakerSliderChannel(2, 2, 8), 2u);
}

}  // namespace

namespace {

// The levels heard at the card: a tone through the effects driver, the card at the audio service's levels.
class SpeakerChannelHeardTest : public SpeakerChannelScreenTest {
protected:
    void SetUp() override
    {
        SpeakerChannelScreenTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        heard_.Stop();
        SpeakerChannelScreenTest::TearDown();
    }

    HeardCard heard_;
};

// The front left slider of the eight-channel endpoint at 100, 50, 20 and 0 per cent (the range's floor): the
// card's channel 0 plays the tone at that channel's level, the right channel at its own.
TEST_F(SpeakerChannelHeardTest, TheCardsFirstChannelFollowsTheFrontLeftSlider)
{
    const HWND screen = OpenAt(4);
    ASSERT_NE(screen, nullptr);
    driver_streams::Streams& streams = heard_.Streams();
    CCardAudioLevels levels(heard_.Image().Rig().Card());
    constexpr double kHz = 250.0, kAmplitude = 0.2;
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    QueuedWrite write(pin, Frames16(48000 * 8, 2, [&](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * kHz * i / 48000.0)));
    }));
    streams.Run(pin);
    const size_t period = streams.PeriodFrames();
    const float rightDb = ChannelDb(1);
    for (int position : {100, 50, 20, 0}) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(driver_.DragSlider(screen, kFirstSlider, position));
        Pump();
        const size_t begin = heard_.Played() + 60 * period;
        streams.RunPeriods(200);
        // Whole cycles of the tone (192 frames) well inside the stretch.
        const std::vector<double> left = streams.Sink()->Channel(0), right = streams.Sink()->Channel(1);
        ASSERT_GE(left.size(), begin + 192 * 20);
        const double heard = driver_streams::ToneAmplitude(left, begin, begin + 192 * 20, kHz, 48000.0);
        // The service's channel level is the channel's whole gain; the right channel keeps its own.
        EXPECT_NEAR(20 * std::log10(heard / kAmplitude), ChannelDb(0), 0.1);
        const double other = driver_streams::ToneAmplitude(right, begin, begin + 192 * 20, kHz, 48000.0);
        EXPECT_NEAR(20 * std::log10(other / kAmplitude), rightDb, 0.1);
    }
    streams.Close(pin);
}

}  // namespace

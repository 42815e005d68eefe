// The Leisure console's picture scripts (console/leisure/uishot) run as they are kept, and their dumps
// show the screens they say.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "platform/wavefile/wave_file.h"
#include "tools/uishot/tests/kept_scripts.h"

namespace {

namespace fs = std::filesystem;

class LeisureScripts : public KeptScripts {
protected:
    // The colour of the listener's head in the layout sprites.
    static constexpr std::uint32_t kSpriteHead = 0x3C3C3C;
    LeisureScripts() : KeptScripts("console/leisure/uishot") {}

    // A control's place in a picture, as its dump gives it ("control <id> <kind> at x,y wxh").
    static RECT Place(const std::string& dump, UINT id)
    {
        const size_t line = dump.find("control " + std::to_string(id) + " ");
        int x = 0, y = 0, w = 0, h = 0;
        if (line == std::string::npos || std::sscanf(dump.c_str() + dump.find(" at ", line), " at %d,%d %dx%d", &x, &y, &w, &h) != 4) {
            ADD_FAILURE() << "no control " << id << " in\n" << dump;
            return RECT{};
        }
        return RECT{x, y, x + w, y + h};
    }
    // The colour (0xRRGGBB) at the middle of a rectangle of a PNG.
    static std::uint32_t ColourAt(const fs::path& png, const RECT& r)
    {
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        std::uint32_t colour = 0xFFFFFFFFu;
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            const int x = static_cast<int>((r.left + r.right) / 2);
            const int y = static_cast<int>((r.top + r.bottom) / 2);
            const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
            colour = reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
        }
        cairo_surface_destroy(image);
        return colour;
    }
};

// The classic device model's screens: a suite of their own, so that each half has its own time under the
// sanitizers.
class LeisureClassicScripts : public LeisureScripts {};

TEST_F(LeisureScripts, HomeScreenOnEachModel)
{
    for (const char* model : {"classic", "onemode", "endpoint"}) {
        ASSERT_EQ(Run(std::string("home_") + model + ".txt"), 0) << model << ": " << err_;
        const std::string dump = Dump(std::string("home-") + model);
        EXPECT_TRUE(fs::exists(folder_ / (std::string("home-") + model + ".png"))) << model;
        EXPECT_NE(dump.find("window \"#32770\" id 1 "), std::string::npos) << model << ": " << dump;
        EXPECT_NE(dump.find("control 30000 label"), std::string::npos) << model << ": " << dump;
        EXPECT_NE(dump.find("control 30006 button"), std::string::npos) << model << ": " << dump;
    }
}

TEST_F(LeisureScripts, PerformanceScreenAfterChoosing96kHz)
{
    ASSERT_EQ(Run("performance.txt"), 0) << err_;
    const std::string dump = Dump("performance-96k");
    EXPECT_NE(dump.find("window \"#32770\" id 102 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 24002 button at 220,150 150x22 \"96 kHz\""), std::string::npos) << dump;
}

TEST_F(LeisureClassicScripts, ClassicHeadphonePopupShowsItsDial)
{
    ASSERT_EQ(Run("headphones_classic.txt"), 0) << err_;
    const std::string dump = Dump("headphone");
    EXPECT_NE(dump.find("window \"#32770\" id 100 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("popup \"Headphone volume\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55002 "), std::string::npos) << dump;
}

// "Jazz" sets the ten bands to 300 200 100 200 -100 -100 0 100 200 300 mB: half-decibel slider steps.
TEST_F(LeisureScripts, EqualizerAfterChoosingJazz)
{
    ASSERT_EQ(Run("equalizer.txt"), 0) << err_;
    const std::string dump = Dump("equalizer-jazz");
    EXPECT_NE(dump.find("control 31000 checkbox at 20,104 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 31002 button at 300,104 160x20 \"Jazz\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 31004 button at 542,104 70x20 \"Delete\" disabled"), std::string::npos) << dump;
    const int millibels[] = {300, 200, 100, 200, -100, -100, 0, 100, 200, 300};
    for (int band = 0; band < 10; ++band) {
        const int position = millibels[band] / 50;
        char db[16];
        std::snprintf(db, sizeof db, "%.1f dB", millibels[band] / 100.0);
        const std::string line = "control " + std::to_string(31005 + band) + " slider at " + std::to_string(92 + 46 * band) +
                                 ",160 18x208 position " + std::to_string(position) + " of -24..24 value \"" + db + "\"";
        EXPECT_NE(dump.find(line), std::string::npos) << band << ": " << line << "\n" << dump;
    }
}

// The pictures show what the dumps say: the switch's checked fill, and band 3's thumb where +6 dB puts it
// on its -24..24 slider (and not where 0 dB would).
TEST_F(LeisureScripts, EqualizerPictureShowsTheSwitchOnAndBandThreeAtSixDecibels)
{
    ASSERT_EQ(Run("equalizer_band.txt"), 0) << err_;
    const std::string dump = Dump("equalizer-band");
    EXPECT_NE(dump.find("control 31008 slider at 230,160 18x208 position 12 of -24..24 value \"6.0 dB\""), std::string::npos) << dump;
    const fs::path png = folder_ / "equalizer-band.png";
    EXPECT_EQ(ColourAt(png, Place(dump, 31000)), kSnapshotColours.checked.Rgb());
    const RECT slider = Place(dump, 31008);
    EXPECT_EQ(ColourAt(png, SliderThumb(slider, 12, -24, 24)), kSnapshotColours.thumb.Rgb());
    EXPECT_NE(ColourAt(png, SliderThumb(slider, 0, -24, 24)), kSnapshotColours.thumb.Rgb());
}

// Save's dialog is pictured open with the name typed into it; cancelled, it saves nothing.
TEST_F(LeisureScripts, EqualizerSaveDialogWithANameTypedThenCancelled)
{
    ASSERT_EQ(Run("equalizer_save.txt"), 0) << err_;
    const std::string open = Dump("equalizer-save");
    EXPECT_NE(open.find("popup framed \"Equalizer Presets\""), std::string::npos) << open;
    EXPECT_NE(open.find("window \"ComboBox\" id 1000 at 10,36 280x24 child \"My Mix\""), std::string::npos) << open;
    EXPECT_NE(open.find("window \"Button\" id 1 at 120,80 80x26 child \"OK\"\n"), std::string::npos) << open;
    const std::string after = Dump("equalizer-after-cancel");
    EXPECT_NE(after.find("window \"#32770\" id 30 "), std::string::npos) << after;
    EXPECT_EQ(after.find("My Mix"), std::string::npos) << after;
}

// The card's stereo layout: two named sliders, the first moved to 80%, the other six hidden.
TEST_F(LeisureScripts, SpeakerLevelsWithTheFrontLeftAt80)
{
    ASSERT_EQ(Run("speaker_levels.txt"), 0) << err_;
    const std::string dump = Dump("speaker-levels");
    EXPECT_NE(dump.find("window \"#32770\" id 295 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30001 label at 20,140 140x22 \"Left\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30002 label at 20,176 140x22 \"Right\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30009 slider at 170,140 400x22 position 80 of 0..100 value \"80%\" second \"80%\"\n"),
              std::string::npos)
        << dump;
    for (int id = 30011; id <= 30016; ++id)
        EXPECT_NE(dump.find("control " + std::to_string(id) + " slider at 170,"), std::string::npos) << id;
    EXPECT_NE(dump.find("control 30016 slider at 170,392 400x22 position 25 of 0..100 value \"25%\" second \"25%\" hidden"),
              std::string::npos)
        << dump;
}

TEST_F(LeisureScripts, PerformancePageOfTheEndpointModel)
{
    ASSERT_EQ(Run("performance_endpoint.txt"), 0) << err_;
    const std::string dump = Dump("performance-endpoint");
    EXPECT_NE(dump.find("window \"#32770\" id 285 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 32050 label at 20,70 600x24 \"Performance\""), std::string::npos) << dump;
}

// Headphones unplugged: the test of both ears and their pictures are out of reach.
TEST_F(LeisureScripts, HeadphonePageWithTheHeadphonesUnplugged)
{
    ASSERT_EQ(Run("headphone_endpoint.txt"), 0) << err_;
    const std::string dump = Dump("headphone-endpoint");
    EXPECT_NE(dump.find("window \"#32770\" id 201 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 38032 button at 20,280 140x24 \"Demo\" disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 38029 at 50,120 100x100 child is picture frame 0 disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 38009 label at 44,350 576x18 \"Mute the speakers while headphones are plugged in\""),
              std::string::npos)
        << dump;
}

// The stereo card's speaker page: the noise test lights the front left speaker first; the configuration
// menu lists every layout of the card.
TEST_F(LeisureScripts, SpeakerPageWithANoiseTestLitAndItsMenuOpen)
{
    ASSERT_EQ(Run("speaker_endpoint.txt"), 0) << err_;
    const std::string noise = Dump("speaker-noise");
    EXPECT_NE(noise.find("window \"#32770\" id 200 "), std::string::npos) << noise;
    EXPECT_NE(noise.find("id 38022 at 160,140 60x40 child is picture frame 1\n"), std::string::npos) << noise;
    EXPECT_NE(noise.find("id 38023 at 420,140 60x40 child is picture frame 0\n"), std::string::npos) << noise;
    const std::string menu = Dump("speaker-menu");
    EXPECT_NE(menu.find("control 38001 button at 320,100 300x22 \"2/2.1 speakers\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("    item 1 \"2/2.1 speakers\"\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("    item 4 \"5.1 speakers\"\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("    item 9 \"Headphones\"\n"), std::string::npos) << menu;
    EXPECT_TRUE(fs::exists(folder_ / "speaker-menu.png"));
}

// The jack page: the multi-function jack on digital in, no second switchable jack, the speaker jacks'
// speakers with only the front one plugged.
TEST_F(LeisureScripts, JackPageWithTheMultiFunctionJackOnDigitalIn)
{
    ASSERT_EQ(Run("jacks.txt"), 0) << err_;
    const std::string dump = Dump("jacks");
    EXPECT_NE(dump.find("window \"#32770\" id 290 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33003 checkbox at 30,156 18x18\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33005 checkbox at 30,182 18x18 checked\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33006 label at 54,180 256x22 \"Digital in\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33008 checkbox at 340,156 18x18 hidden"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33015 label at 160,272 330x24 \"Front left/Front right\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33013 label at 500,272 120x24 \"Plugged\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33016 label at 500,302 120x24 \"Plugged\" hidden"), std::string::npos) << dump;
}

}  // namespace

namespace {

// The playback mixer: the card's five sources on strips 0 to 4 (the last found first), the sixth strip
// hidden; the recording strip's source menu offers the other two inputs, and the microphone's switch menu
// its one boost part.
TEST_F(LeisureScripts, PlaybackMixerWithItsSourceAndSwitchMenus)
{
    ASSERT_EQ(Run("mixer_playback.txt"), 0) << err_;
    const std::string dump = Dump("mixer-playback");
    EXPECT_NE(dump.find("window \"#32770\" id 36 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30001 label at 20,96 80x20 \"SPDIF In\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30032 label at 364,96 80x20 \"Wave\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30036 slider at 481,168 18x192 position 0 of 0..100 hidden"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30034 label at 536,96 80x20 \"Line In\""), std::string::npos) << dump;
    const std::string source = Dump("mixer-playback-source-menu");
    EXPECT_NE(source.find("    item 2 \"Microphone\"\n    item 3 \"Digital Input\""), std::string::npos) << source;
    EXPECT_NE(source.find("control 30034 label at 536,96 80x20 \"Microphone\""), std::string::npos) << source;
    const std::string switches = Dump("mixer-playback-switch-menu");
    EXPECT_NE(switches.find("chose 1\n    item 1 \"Mic Boost\""), std::string::npos) << switches;
    EXPECT_TRUE(fs::exists(folder_ / "mixer-playback-switch-menu.png"));
}

// The recording mixer: the card's three inputs, the line input monitored, the unplugged microphone's
// monitor out of reach; its switch menu and the menu of playback endpoints to monitor on.
TEST_F(LeisureScripts, RecordingMixerWithItsSwitchAndOutputMenus)
{
    ASSERT_EQ(Run("mixer_recording.txt"), 0) << err_;
    const std::string dump = Dump("mixer-recording");
    EXPECT_NE(dump.find("window \"#32770\" id 280 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("Spr_RecAdvBG03.bmp"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33003 label at 40,96 180x20 \"Line In\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33008 checkbox at 40,356 180x22 \"Monitor\" checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33014 checkbox at 235,356 180x22 \"Monitor\" second \"Monitor\" disabled"), std::string::npos) << dump;
    const std::string switches = Dump("mixer-recording-switch-menu");
    EXPECT_NE(switches.find("chose 1\n    item 1 \"Mic Boost\""), std::string::npos) << switches;
    const std::string outputs = Dump("mixer-recording-output-menu");
    EXPECT_NE(outputs.find("item 1 \"Speakers (Tavrin Sim Audio [0D10])\" checked\n    item 2 \"Digital Output"), std::string::npos)
        << outputs;
}

// The classic speaker screen on 5.1: the centre's own test lights its picture alone among the six shown;
// the configuration menu opened over it ends the test and lists every configuration of the card.
TEST_F(LeisureClassicScripts, ClassicSpeakerScreenWithTheCentreLitThenItsMenu)
{
    ASSERT_EQ(Run("speaker_classic.txt"), 0) << err_;
    const std::string dump = Dump("speaker-classic-centre");
    EXPECT_NE(dump.find("window \"#32770\" id 3 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 38001 button at 320,100 300x22 \"5.1 speakers\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 38021 at 290,140 60x40 child is picture frame 1\n"), std::string::npos) << dump;
    for (int id : {38022, 38023, 38024, 38025, 38031})
        EXPECT_NE(dump.find("id " + std::to_string(id) + " at "), std::string::npos) << id;
    for (const char* unlit : {"id 38022 at 160,140 60x40 child is picture frame 0\n", "id 38023 at 420,140 60x40 child is picture frame 0\n",
                              "id 38031 at 490,250 60x40 child is picture frame 0\n", "id 38026 at 160,190 60x40 child is picture frame 0 hidden"})
        EXPECT_NE(dump.find(unlit), std::string::npos) << unlit << "\n" << dump;
    const std::string menu = Dump("speaker-classic-menu");
    EXPECT_NE(menu.find("    item 1 \"2/2.1 speakers\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("    item 9 \"Headphones\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("id 38021 at 290,140 60x40 child is picture frame 0\n"), std::string::npos) << menu;
}

// Quad on the classic model's two-channel volume: the two front sliders named, the rear pair hidden; the
// front right at half its steps reads 50%.
TEST_F(LeisureClassicScripts, ClassicChannelLevelsOnQuad)
{
    ASSERT_EQ(Run("channels_classic.txt"), 0) << err_;
    const std::string dump = Dump("channels-classic-quad");
    EXPECT_NE(dump.find("window \"#32770\" id 6 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30001 label at 20,140 140x22 \"Front left\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30010 slider at 170,176 400x22 position 64 of 0..128 value \"50%\" second \"50%\"\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("control 30003 label at 20,212 140x22 \"Rear left\" hidden"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30011 slider at 170,212 400x22 position 0 of 0..100 hidden"), std::string::npos) << dump;
}

// The Glintizer switched on with its amount at 30 per cent.
TEST_F(LeisureClassicScripts, ClassicPremium)
{
    ASSERT_EQ(Run("premium_classic.txt"), 0) << err_;
    const std::string dump = Dump("premium-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 55 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 32001 checkbox at 20,140 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("position 30 of 0..100 value \"30%\" second \"30%\""), std::string::npos) << dump;
}

// The effects screen with the reverb on, an environment chosen and the level lowered.
TEST_F(LeisureClassicScripts, ClassicEffects)
{
    ASSERT_EQ(Run("effects_classic.txt"), 0) << err_;
    const std::string dump = Dump("effects-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 10 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 32001 checkbox at 20,104 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 32005 checkbox at 30,174 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("position -12 of -120..24 value \"-6.0 dB\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Environment 3\""), std::string::npos) << dump;
}

// The AC-3 decoder screen with decoding on, a compressed dynamic range and Pro Logic on.
TEST_F(LeisureClassicScripts, ClassicDolby)
{
    ASSERT_EQ(Run("dolby_classic.txt"), 0) << err_;
    const std::string dump = Dump("dolby-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 40 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33031 checkbox at 310,104 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33030 checkbox at 20,104 18x18\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33002 checkbox at 30,198 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33023 checkbox at 340,212 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Decoding on\""), std::string::npos) << dump;
}

// The DTS decoder screen with decoding on, the mode automatic and its output menu dropped.
TEST_F(LeisureClassicScripts, ClassicDts)
{
    ASSERT_EQ(Run("dts_classic.txt"), 0) << err_;
    const std::string dump = Dump("dts-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 45 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 33001 checkbox at 30,184 18x18 checked"), std::string::npos) << dump;
    for (const char* item : {"    item 3 \"Speakers\"", "    item 2 \"Stereo downmix\"", "    item 4 \"Digital output\""})
        EXPECT_NE(dump.find(item), std::string::npos) << item << "\n" << dump;
}

// The classic mixer: the wave line on the first fader, no spare line to choose, the recording input.
TEST_F(LeisureClassicScripts, ClassicMixer)
{
    ASSERT_EQ(Run("mixer_classic.txt"), 0) << err_;
    const std::string dump = Dump("mixer-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 35 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30001 label at 20,96 80x20 \"Wave\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30019 button at 364,144 80x20 \"Source\" second \"Source\" hidden"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 30034 label at 536,96 80x20 \"Line In\""), std::string::npos) << dump;
}

// The notebook playback screen: switched on (the test offered) on the classic model, off on the endpoint one.
TEST_F(LeisureClassicScripts, NotebookPlaybackOnBothModels)
{
    struct Case {
        const char* script;
        const char* picture;
        const char* check;
        const char* test;
    };
    const Case cases[] = {
        {"notebook_classic.txt", "notebook-classic", "control 32001 checkbox at 30,170 18x18 checked\n",
         "control 30089 button at 30,210 160x26 \"Demo\"\n"},
        {"notebook_endpoint.txt", "notebook-endpoint", "control 32001 checkbox at 30,170 18x18\n",
         "control 30089 button at 30,210 160x26 \"Demo\" disabled\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), 0) << err_;
        const std::string dump = Dump(c.picture);
        EXPECT_NE(dump.find("window \"#32770\" id 101 "), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 32050 label at 20,70 600x24 \"Notebook\""), std::string::npos) << dump;
        EXPECT_NE(dump.find(c.check), std::string::npos) << dump;
        EXPECT_NE(dump.find(c.test), std::string::npos) << dump;
    }
}

// The bit-accurate screen with bit-accurate playback on and the inputs without signal.
TEST_F(LeisureClassicScripts, ClassicBitAccurate)
{
    ASSERT_EQ(Run("bitaccurate_classic.txt"), 0) << err_;
    const std::string dump = Dump("bitaccurate-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 51 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 24001 checkbox at 20,140 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 38001 button at 270,210 160x22 \"48 kHz\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Digital In 1\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"No PCM signal\""), std::string::npos) << dump;
}

// The digital screen with the input in PCM mode and the output's rate menu dropped.
TEST_F(LeisureClassicScripts, ClassicDigitalRateMenu)
{
    ASSERT_EQ(Run("digital_classic.txt"), 0) << err_;
    const std::string dump = Dump("digital-rate-menu");
    EXPECT_NE(dump.find("window \"#32770\" id 50 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 48008 button at 270,150 160x22 \"PCM input\""), std::string::npos) << dump;
    for (const char* item : {"    item 7 \"44.1 kHz\"", "    item 8 \"48 kHz\"", "    item 9 \"96 kHz\""})
        EXPECT_NE(dump.find(item), std::string::npos) << item << "\n" << dump;
}

// Volume levelling switched on: its button checked, the other not.
TEST_F(LeisureClassicScripts, ClassicVolumeLevelling)
{
    ASSERT_EQ(Run("levelling_classic.txt"), 0) << err_;
    const std::string dump = Dump("levelling-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 25 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 34001 checkbox at 20,200 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 34002 checkbox at 20,230 18x18\n"), std::string::npos) << dump;
}

// The 3D surround screen with HOLO switched on in its second mode, the level centred, and a layout's sprite.
TEST_F(LeisureClassicScripts, ClassicSurround)
{
    ASSERT_EQ(Run("surround_classic.txt"), 0) << err_;
    const std::string dump = Dump("surround-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 24 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 36006 checkbox at 20,200 18x18 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 36016 slider at 20,300 450x22 position 0 of -100..100 value \"50%\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("spk.bmp\""), std::string::npos) << dump;
    // The layout's sprite is drawn in its label: the listener's head in the middle.
    EXPECT_EQ(ColourAt(folder_ / "surround-classic.png", Place(dump, 36018)), kSpriteHead) << dump;
}

// The 3D headphone screen twelve seconds into its demonstration: with 3D off both headphone sides lit,
// with 3D on the rear centre's speaker; the listener's sprite drawn.
TEST_F(LeisureClassicScripts, ClassicHeadphones3DMidDemonstration)
{
    ASSERT_EQ(Run("holo3d_headphones_classic.txt"), 0) << err_;
    const std::string off = Dump("holo3d-headphones-classic-off");
    EXPECT_NE(off.find("window \"#32770\" id 20 "), std::string::npos) << off;
    EXPECT_NE(off.find("control 36002 checkbox at 20,104 18x18\n"), std::string::npos) << off;
    EXPECT_NE(off.find("id 38029 at 368,242 32x36 child is picture frame 1\n"), std::string::npos) << off;
    EXPECT_NE(off.find("id 38030 at 550,242 32x36 child is picture frame 1\n"), std::string::npos) << off;
    EXPECT_NE(off.find("Sprite_Hp.bmp\""), std::string::npos) << off;
    EXPECT_EQ(ColourAt(folder_ / "holo3d-headphones-classic-off.png", Place(off, 36018)), kSpriteHead) << off;
    const std::string on = Dump("holo3d-headphones-classic-on");
    EXPECT_NE(on.find("control 36002 checkbox at 20,104 18x18 checked"), std::string::npos) << on;
    EXPECT_NE(on.find("id 38028 at 455,365 40x40 child is picture frame 1\n"), std::string::npos) << on;
    EXPECT_EQ(on.find("picture frame 1 hidden"), std::string::npos) << on;
}

// The demonstration recorded as the card plays it: the card's rate and channels as float samples, the
// voice heard in the right side alone while 3D is off.
TEST_F(LeisureClassicScripts, ClassicHeadphonesDemonstrationRecorded)
{
    ASSERT_EQ(Run("holo3d_headphones_recorded.txt"), 0) << err_;
    EXPECT_NE(Dump("holo3d-headphones-recorded").find("control 36050 button at 20,380 140x30 \"Stop\""), std::string::npos);
    CWaveFileReader wave;
    ASSERT_EQ(wave.Open(folder_ / "holo3d-headphones-demonstration.wav"), WaveFileError::None);
    const WaveFileFormat format = wave.Format();
    EXPECT_EQ(format.SampleRate, 48000u);
    EXPECT_EQ(format.Channels, 2u);
    EXPECT_TRUE(format.Float);
    EXPECT_EQ(format.ContainerBits, 32u);
    ASSERT_EQ(format.Channels, 2u);
    // Four seconds of the card's time, give or take a step of the clock.
    EXPECT_NEAR(static_cast<double>(wave.Frames()), 4 * 48000.0, 48000 * 0.05);
    std::vector<float> frames(static_cast<size_t>(wave.Frames()) * 2);
    ASSERT_EQ(wave.Read(frames.data(), wave.Frames()), wave.Frames());
    const auto levelDb = [&](size_t channel, size_t from, size_t to) {
        double energy = 0;
        for (size_t i = from; i < to; ++i) energy += double(frames[i * 2 + channel]) * frames[i * 2 + channel];
        return 10 * std::log10(energy / double(to - from) + 1e-30);
    };
    // From a second (the first tone starts half a second after the click) to three and a half.
    const size_t from = 48000, to = 168000;
    ASSERT_LE(to, static_cast<size_t>(wave.Frames()));
    EXPECT_GT(levelDb(1, from, to), -40.0);
    EXPECT_LT(levelDb(0, from, to), -60.0);
}

// The 3D stereo screen with 3D on, twelve seconds into its demonstration: the front right lit, the six
// virtual speakers on their own frame.
TEST_F(LeisureClassicScripts, ClassicStereo3DMidDemonstration)
{
    ASSERT_EQ(Run("holo3d_stereo_classic.txt"), 0) << err_;
    const std::string dump = Dump("holo3d-stereo-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 21 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 38023 at 515,130 40x40 child is picture frame 1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 38022 at 395,130 40x40 child is picture frame 0\n"), std::string::npos) << dump;
    for (const char* id : {"38021", "38024", "38025", "38026", "38027", "38028"})
        EXPECT_NE(dump.find(std::string("id ") + id + " at"), std::string::npos) << id;
    size_t virtuals = 0;
    for (size_t at = dump.find("picture frame 2\n"); at != std::string::npos; at = dump.find("picture frame 2\n", at + 1)) ++virtuals;
    EXPECT_EQ(virtuals, 6u) << dump;
    EXPECT_NE(dump.find("Sprite_2spk.bmp\""), std::string::npos) << dump;
}

// Bass boost at 6 dB on stereo, then bass management's 80 Hz crossover on 5.1, each switched on.
TEST_F(LeisureClassicScripts, ClassicBassBoostAndBassManagement)
{
    ASSERT_EQ(Run("bass_classic.txt"), 0) << err_;
    const std::string boost = Dump("bass-boost");
    EXPECT_NE(boost.find("window \"#32770\" id 8 "), std::string::npos) << boost;
    EXPECT_NE(boost.find("control 32001 checkbox at 20,140 18x18 checked"), std::string::npos) << boost;
    EXPECT_NE(boost.find("control 32020 slider at 20,204 450x22 position 12 of 0..24 value \"6.0 dB\" second \"6.0 dB\""),
              std::string::npos)
        << boost;
    EXPECT_NE(boost.find("control 24003 label at 480,272 140x22 \"10 Hz\""), std::string::npos) << boost;
    const std::string management = Dump("bass-management");
    EXPECT_NE(management.find("window \"#32770\" id 7 "), std::string::npos) << management;
    EXPECT_NE(management.find("control 24003 slider at 20,204 450x22 position 80 of 10..200 value \"80 Hz\" second \"80 Hz\""),
              std::string::npos)
        << management;
    EXPECT_NE(management.find("control 24005 label at 44,242 366x22 \"Subwoofer gain (20 dB)\""), std::string::npos) << management;
    const fs::path png = folder_ / "bass-management.png";
    EXPECT_EQ(ColourAt(png, Place(management, 32001)), kSnapshotColours.checked.Rgb());
    const RECT slider = Place(management, 24003);
    EXPECT_EQ(ColourAt(png, SliderThumb(slider, 80, 10, 200)), kSnapshotColours.thumb.Rgb());
}

}  // namespace

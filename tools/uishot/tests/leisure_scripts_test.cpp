// The Leisure console's picture scripts (console/leisure/uishot) run as they are kept, and their dumps
// show the screens they say.
#include <cairo.h>

#include <cstdint>
#include <cstdio>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "tools/uishot/tests/kept_scripts.h"

namespace {

namespace fs = std::filesystem;

class LeisureScripts : public KeptScripts {
protected:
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

TEST_F(LeisureScripts, ClassicHeadphonePopupShowsItsDial)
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

}  // namespace

// The Leisure console's picture scripts (console/leisure/uishot) run as they are kept, and their dumps
// show the screens they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

namespace fs = std::filesystem;

class LeisureScripts : public KeptScripts {
protected:
    LeisureScripts() : KeptScripts("console/leisure/uishot") {}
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
    ASSERT_EQ(Run("headphone.txt"), 0) << err_;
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

}  // namespace

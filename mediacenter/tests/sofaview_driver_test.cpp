// The control over the device-control server with the effects driver under it: what a page sets is what a
// KS client reads from the driver, and a KS client's change reaches the page as its event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "driver/interface/driver_property_sets.h"
#include "mediacenter/tests/sofaview_page.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

using namespace sofaview_test;

namespace {

// Puts a running driver image under the control that SofaviewBinding created and connected.
// InitDriver is left to the tests, which call it before any other control method.
class SofaviewOnTheDriver : public SofaviewBinding {
protected:
    void SetUp() override
    {
        SofaviewBinding::SetUp();
        image_.Start();
    }
    LONG DriverValue(const GUID& set, ULONG id, std::optional<ULONG> index = {})
    {
        // The non-zero start value keeps a read that writes nothing from passing where 0 is
        // expected.
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), set, id, &value, index).Error, 0u);
        return value;
    }
    // The events fired once what the driver told the server has reached this thread.
    std::vector<Heard> EventsWithin(std::chrono::seconds most)
    {
        // Polls until a batch of events arrives or the time runs out, so the result is empty on a
        // timeout and may hold several events otherwise.
        const auto end = std::chrono::steady_clock::now() + most;
        std::vector<Heard> heard;
        while (heard.empty() && std::chrono::steady_clock::now() < end) {
            heard = Events();
            if (heard.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return heard;
    }

    // Declared before image_, so it is constructed first and outlives it.
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
};

}  // namespace

TEST_F(SofaviewOnTheDriver, EqualiserBandsAndPresetsAreTheDriversMillibels)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    Text(control_, u"GetMenu", {ArgShort(3)});
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    // The page speaks in decibels as a float and the driver holds hundredths: 3.0 becomes 300. The
    // 40.0 below is accepted too, but is held at 1200, that is 12.0.
    ASSERT_EQ(Long(control_, u"SetEQBandVal", {Arg(2), ArgFloat(3.0f)}), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, 2u), 300);
    ASSERT_EQ(Long(control_, u"SetEQBandVal", {Arg(2), ArgFloat(40.0f)}), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, 2u), 1200);

    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    const std::vector<std::u16string> names = Split(Text(control_, u"GetEQPresetList"));
    const auto jazz = std::find(names.begin(), names.end(), u"Jazz");
    ASSERT_NE(jazz, names.end());
    // A preset is chosen by its position in the list text, so the offset from begin() is the
    // argument.
    ASSERT_EQ(Long(control_, u"SetEQPreset", {Arg(static_cast<LONG>(jazz - names.begin()))}), S_OK);
    std::vector<LONG> bands;
    for (ULONG band = 0; band < 10; ++band) bands.push_back(DriverValue(ORVPROPSETID_Equaliser, 1, band));
    EXPECT_EQ(bands, (std::vector<LONG>{300, 200, 100, 200, -100, -100, 0, 100, 200, 300}));
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 0), 1);

    // A KS client moves a band: the page hears the equaliser event on its thread, matching no preset.
    Events();
    // The Events() call just before discards what the page's own changes fired, so the first event
    // heard afterwards comes from this write. The 150 written here reads back on the page as 1.5.
    ASSERT_EQ(control_client::Set(image_.Handle(), ORVPROPSETID_Equaliser, 1, 150, 4u).Error, 0u);
    const std::vector<Heard> heard = EventsWithin(std::chrono::seconds(20));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().Id, 2);
    // Valid presets run from 0 to size() - 1, so size() itself is the value for "no preset
    // matches".
    EXPECT_EQ(heard.front().Value, static_cast<LONG>(names.size()));
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQBandVal", {Arg(4)}), 1.5f);
}

TEST_F(SofaviewOnTheDriver, TheReverbAndTheGlintizerAreSwitchedInTheDriver)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumORB"), S_OK);
    // A preset index switches the reverb on and -1 switches it off.
    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(1)}), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, 0), 1);
    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(-1)}), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, 0), 0);

    ASSERT_EQ(Long(control_, u"EnumGlint"), 0);
    // The argument is an index and not a flag: -1 turns the effect off and 0 turns it on.
    ASSERT_EQ(Long(control_, u"SetGlintOnOff", {Arg(-1)}), 0);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, 0), 0);
    ASSERT_EQ(Long(control_, u"SetGlintOnOff", {Arg(0)}), 0);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, 0), 1);
    // An amount above the range still returns S_OK, and the driver receives 100 for 150.
    ASSERT_EQ(Long(control_, u"SetGlintAmount", {ArgFloat(150.0f)}), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, 1), 100);
}

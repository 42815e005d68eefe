// The demonstration on the card's own OpenAL device: its mix heard at the card's output through the effects
// driver, and the environmental extension reaching the driver's effect slot 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "console/arcade/openal_demo.h"
#include "console/framework/testing/heard_card.h"
#include "console/framework/testing/run_program.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

namespace {

using arcade::COpenALDemo;

// Plays the demonstration's wave through the OpenAL library that the install step placed, with the
// card's own device as its output. SetUp installs and starts the heard card before the demo object
// is made; Start then opens the device by the card's name, makes a context, loads the wave, sets
// the angle and plays. One test marks frames with Played and compares the two channels between the
// marks; the other reads effect slot 0 back through the demo's own binding. TearDown undoes Start
// in reverse order.
class OpenALCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--system", std::filesystem::path(OPENAL32_PATH).parent_path().string()}), 0);
        heard_.Start();
        demo_ = std::make_unique<COpenALDemo>();  // binds the library the install step placed
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and a failed install
        // leaves demo_ null.
        if (!demo_) return;
        // The context goes before its device, since alcCloseDevice fails while the device still
        // has one. The calls run inside StepWhile so that the driver's virtual clock moves during
        // them.
        StepWhile([&] {
            demo_->Stop();
            demo_->FreeSound();
            demo_->DestroyContext();
            demo_->CloseDevice();
            return STATUS_SUCCESS;
        });
        streams_.CloseAll();
    }

    void Start(int degrees)
    {
        ASSERT_TRUE(StepWhile([&] { return demo_->OpenDevice(cardName_.c_str()) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }) ==
                    STATUS_SUCCESS);
        ASSERT_TRUE(StepWhile([&] { return demo_->CreateContext() ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }) == STATUS_SUCCESS);
        const std::u16string wave = LinuxPathToWindows(std::string(TONE_WAVE_FOLDER) + "/ARCADE_3DInteractive.wav");
        ASSERT_TRUE(demo_->LoadSound(wave.c_str(), TRUE));
        Turn(degrees);
        demo_->Play();
        streams_.StartClock();
    }
    void Turn(int degrees)
    {
        // Degrees to radians. A listener looking along -z has +x on its right, so 0 gives (1, 0,
        // 0), right; 180 gives (-1, 0, 0), left; 270 gives (0, 0, -1), in front.
        const double a = degrees * 0.017453292;
        demo_->SetSourcePosition(static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a)));
    }
    void PlayPeriods(ULONG count) { heard_.PlayPeriodsAfterWriters(count); }
    ULONG Periods(ULONG milliseconds) { return heard_.Periods(milliseconds); }
    double LevelDb(ULONG channel, size_t from, size_t to) { return heard_.LevelDb(channel, from, to); }
    size_t Played() { return heard_.Played(); }

    TempRegistry registry_;
    HeardCard heard_;
    // Refers into heard_, so heard_ has to stay declared above it; demo_ comes later still and is
    // destroyed before both.
    driver_streams::Streams& streams_ = heard_.Streams();
    std::unique_ptr<COpenALDemo> demo_;
    const std::string cardName_ = Utf16ToUtf8Lossy(kSimCardName);
};

TEST_F(OpenALCardTest, TheCardsDeviceIsHeardAtTheCardOnTheSideOfTheSource)
{
    ASSERT_NE(demo_->Binding().library, nullptr);
    Start(0);
    // A fatal assertion inside Start ends only Start, so the body has to check for itself that a
    // context exists.
    ASSERT_NE(demo_->Context(), nullptr);
    PlayPeriods(Periods(600));
    const size_t rightFrom = Played();
    PlayPeriods(Periods(500));
    const size_t rightTo = Played();
    EXPECT_GT(LevelDb(1, rightFrom, rightTo), -35.0);
    EXPECT_GT(LevelDb(1, rightFrom, rightTo), LevelDb(0, rightFrom, rightTo) + 10.0);

    Turn(180);
    PlayPeriods(Periods(400));  // the positions already queued play out
    const size_t leftFrom = Played();
    PlayPeriods(Periods(500));
    const size_t leftTo = Played();
    EXPECT_GT(LevelDb(0, leftFrom, leftTo), LevelDb(1, leftFrom, leftTo) + 10.0);

    Turn(270);
    PlayPeriods(Periods(400));
    const size_t frontFrom = Played();
    PlayPeriods(Periods(500));
    EXPECT_NEAR(LevelDb(0, frontFrom, Played()), LevelDb(1, frontFrom, Played()), 1.0);
}

TEST_F(OpenALCardTest, OnlyTheCardsContextOffersTheEnvironmentalSetsAndTheyReachSlotZero)
{
    Start(0);
    ASSERT_TRUE(demo_->BindORBFunctions());
    demo_->ApplyDemoReverb();
    GUID effect{};
    ASSERT_EQ(demo_->Binding().orbGet(&ORBPROPERTYID_ORB50_FXSlot0, 0x10002, 0, &effect, sizeof effect), 0);
    EXPECT_EQ(effect, ORB_EffectGuids[10]);
    // Property 1 is the record of whichever effect the slot holds, so its 112 bytes mean something
    // only once the GUID above has matched.
    BYTE record[112] = {};
    ASSERT_EQ(demo_->Binding().orbGet(&ORBPROPERTYID_ORB50_FXSlot0, 1, 0, record, sizeof record), 0);
    EXPECT_EQ(std::memcmp(record, arcade::DemoReverbRecord().bytes, sizeof record), 0);
    LONG volume = 0;
    ASSERT_EQ(demo_->Binding().orbGet(&ORBPROPERTYID_ORB50_FXSlot0, 0x10003, 0, &volume, sizeof volume), 0);
    EXPECT_EQ(volume, -1);
    // A source's sets are not the card device's to pass on.
    EXPECT_NE(demo_->Binding().orbGet(&ORBPROPERTYID_ORB50_Source, 0, demo_->Source(), record, 4), 0);
}

}  // namespace


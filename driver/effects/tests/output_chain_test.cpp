/*
 * Links a synthetic source through the Glintizer, equaliser and bass nodes into a recording sink,
 * and pulls rendered periods from the bass node. With neutral settings the output must equal the
 * source's samples exactly; with the stages active it must not depend on how the frames are split
 * into periods. Each stage is given a pointer to the one before it, so the chain is built from the
 * source outwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/glintizer_node.h"
#include "effects_test_support.h"

namespace {

using namespace effects_test;

// The tone stages as the graph builder links them on a model with every flag: engine, Glintizer,
// equaliser, bass, then the rest of the chain.
struct ToneStages {
    SignalSource source;
    std::unique_ptr<CGlintizerNode> glintizer;
    std::unique_ptr<CEqualizerNode> equaliser;
    std::unique_ptr<CBassNode> bass;
    std::unique_ptr<RecordingSink> sink;

    explicit ToneStages(const SampleFormat& format) : source(format)
    {
        InitGlintizerParameterSets();
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        glintizer.reset(new CGlintizerNode(&status, &source, 30000));
        EXPECT_EQ(status, STATUS_SUCCESS);
        equaliser.reset(new CEqualizerNode(&status, glintizer.get()));
        EXPECT_EQ(status, STATUS_SUCCESS);
        bass.reset(new CBassNode(&status, equaliser.get()));
        EXPECT_EQ(status, STATUS_SUCCESS);
        sink.reset(new RecordingSink(bass.get()));
        // The two sines peak at 0.5 together. The first differs in pitch per position, about 23 Hz
        // at position 0 and 46 Hz at position 1 at 48 kHz, so swapped channels would show.
        source.generate = [](ULONG p, ULONG frame) {
            return static_cast<float>(0.4 * std::sin(0.003 * (p + 1) * frame) + 0.1 * std::sin(1.1 * frame + p));
        };
    }
    // Runs from the sink back, so each stage goes before the one it points to.
    ~ToneStages()
    {
        sink.reset();
        bass.reset();
        equaliser.reset();
        glintizer.reset();
    }
};

constexpr SampleFormat Surround71{48000, SampleTypeFloat, 8, 0x63F};

TEST(ToneStages, StoredDefaultsLeaveTheMixUntouched)
{
    ToneStages chain(Surround71);
    // Defaults as stored: everything off, levels 0, amount 0, gains 1.
    const LONG flat[EqBandCount] = {};
    chain.equaliser->SetAllBandLevels(flat, 0);
    chain.equaliser->SetPreampGain(1.0f);
    chain.equaliser->SetEnable(0);
    chain.glintizer->SetAmount(0);
    chain.glintizer->SetEnable(0);
    ASSERT_EQ(chain.bass->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    SignalSource plain(Surround71);
    plain.generate = chain.source.generate;
    EXPECT_EQ(Pull(*chain.bass, 128, 16), Pull(plain, 128, 16));
}

TEST(ToneStages, SettledChainIsSplitInvariant)
{
    // Each call builds its own chain, so no filter state passes between the runs; 256 times 20 and
    // 128 times 40 are both 5120 frames.
    auto run = [](ULONG frames, ULONG periods) {
        ToneStages chain(Surround71);
        chain.glintizer->SetAmount(40);
        chain.glintizer->SetEnable(1);
        const LONG levels[EqBandCount] = {300, 0, -600, 0, 400, 0, 0, 900, 0, -300};
        chain.equaliser->SetAllBandLevels(levels, 0);
        chain.equaliser->SetEnable(1);
        chain.bass->ManagementEnabled = 1;
        return Pull(*chain.bass, frames, periods);
    };
    const auto whole = run(256, 20);
    EXPECT_EQ(whole, run(128, 40));
    // Two silent outputs would be equal too, so the first channel must hold sound.
    EXPECT_NE(whole[0], std::vector<float>(whole[0].size(), 0.0f));
}

}  // namespace

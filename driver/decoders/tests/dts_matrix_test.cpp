// The DTS decoder's use of its matrix surround decoder: settings follow the options, derived channels are
// the matrix decoder's outputs, and silent when it refuses or passes through.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "driver/decoders/testing/dts_test_support.h"

using namespace dtstest;

namespace {

TEST(DtsMatrix, OptionsSetTheMatrixDecodersWidthsAndMode)
{
    const struct {
        LONG layout, bits, mode, bytes;
    } cases[] = {{7, 16, 1, 2}, {8, 24, 0, 3}, {9, 32, 5, 4}, {2, 16, 5, 2}, {6, 24, 5, 3}};
    for (const auto& c : cases) {
        auto decoder = OpenDecoder([&](DtsOptions& o) {
            o.outputLayout = c.layout;
            o.sampleBits = c.bits;
        });
        CMatrixDecoder* m = decoder->State()->matrixDecoder;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Mode(), c.mode) << c.layout;
        EXPECT_EQ(m->Parameter(CMatrixDecoder::kInputBytes), c.bytes);
        EXPECT_EQ(m->Parameter(CMatrixDecoder::kOutputBytes), c.bytes);
    }
}

TEST(DtsMatrix, OpenFailsWheneverAnAllocationOfItsStateFails)
{
    // The matrix decoder is among Build's allocations; a decoder without one is never left open.
    DtsOptions o{};
    ULONG skip = 0;
    for (; skip < 4000; ++skip) {
        IDtsDecoder* raw = nullptr;
        ASSERT_EQ(CreateDtsDecoder(&raw), S_OK);
        std::unique_ptr<IDtsDecoder> decoder(raw);
        kernel_host::FailNextPoolAllocations(1, skip);
        const LONG result = decoder->Open(&o);
        const bool failedHere = kernel_host::PendingPoolFailures() == 0;
        kernel_host::FailNextPoolAllocations(0);
        if (!failedHere) {
            EXPECT_EQ(result, 0);
            break;  // every allocation of Open got through
        }
        EXPECT_NE(result, 0) << "allocation " << skip;
    }
    EXPECT_GT(skip, 10u);
    EXPECT_LT(skip, 4000u);
}

struct Filled {
    std::unique_ptr<CDtsDecoder> decoder;
    std::vector<double> slot[6];
};

// A stereo-upmix subframe of noise in slots 0 and 1, stale values in the derived slots.
Filled StereoSubframe(LONG layout, int samples)
{
    Filled f;
    f.decoder = OpenDecoder([&](DtsOptions& o) { o.outputLayout = layout; });
    dts::DtsDecoderState& s = *f.decoder->State();
    s.samplesPerChannel = samples;
    s.channelCount = 2;
    s.header.amode = 2;
    s.header.lff = 0;
    s.esMatrix = 0;
    s.stereoUpmix = 1;
    s.roleL = 0, s.roleR = 1, s.roleC = 2, s.roleSL = 3, s.roleSR = 4, s.roleS = 5;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 2.0e5);
    for (int c = 0; c < 6; ++c) {
        for (int k = 0; k < samples; ++k) s.channel[c].pcm[k] = c < 2 ? noise(rng) : 12345.0;
        f.slot[c].assign(s.channel[c].pcm, s.channel[c].pcm + samples);
    }
    return f;
}

TEST(DtsMatrix, StereoUpmixWritesTheMatrixDecodersSixOutputs)
{
    Filled f = StereoSubframe(7, 512);
    dts::DtsDecoderState& s = *f.decoder->State();
    std::vector<BYTE> out(512 * 8 * 4);
    CDtsDecoder::MixToOutput(s, out.data());

    CMatrixDecoder* reference = nullptr;
    ASSERT_EQ(CreateMatrixDecoder(&reference), S_OK);
    reference->Reset();
    reference->SetParameter(CMatrixDecoder::kMode, 1);
    for (int c = 2; c < 6; ++c) f.slot[c].assign(512, 0.0);
    ASSERT_EQ(reference->ProcessDoubleA(512, f.slot[0].data(), f.slot[1].data(), f.slot[2].data(),
                                        f.slot[3].data(), f.slot[4].data(), f.slot[5].data()),
              S_OK);
    reference->Release();
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 512; ++k) ASSERT_EQ(s.channel[c].pcm[k], f.slot[c][k]) << c << " " << k;
}

TEST(DtsMatrix, DerivedChannelsAreSilentWhenTheMatrixDecoderDoesNotRun)
{
    // Layout 9 passes through (mode 5); a count that is not whole blocks is refused.
    for (auto [layout, samples] : {std::pair{9, 512}, std::pair{7, 100}}) {
        Filled f = StereoSubframe(layout, samples);
        dts::DtsDecoderState& s = *f.decoder->State();
        std::vector<BYTE> out(512 * 8 * 4);
        CDtsDecoder::MixToOutput(s, out.data());
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < samples; ++k) ASSERT_EQ(s.channel[c].pcm[k], f.slot[c][k]);
        for (int c = 2; c < 6; ++c)
            for (int k = 0; k < samples; ++k) ASSERT_EQ(s.channel[c].pcm[k], 0.0) << layout << " slot " << c;
    }
    // A back channel refused keeps the surrounds and leaves the back silent.
    Filled f = StereoSubframe(8, 100);
    dts::DtsDecoderState& s = *f.decoder->State();
    s.stereoUpmix = 0;
    s.esMatrix = 1;
    s.header.amode = 9;
    std::vector<BYTE> out(512 * 8 * 4);
    CDtsDecoder::MixToOutput(s, out.data());
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(s.channel[3].pcm[k], 12345.0);
        ASSERT_EQ(s.channel[5].pcm[k], 0.0);
    }
}

}  // namespace

// Matrix surround decoder and its filter bank: transform against FFTW, window, latency, steering on standard
// signals, integer operations (carry, saturation, block splits) and refusals.
#include <gtest/gtest.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver/decoders/matrix_decoder.h"
#include "platform/wdm/pool.h"

namespace {

// The decoder is given up through its own Release call, so the smart pointer must not use delete.
struct Releaser {
    void operator()(CMatrixDecoder* d) const { d->Release(); }
};
using DecoderPtr = std::unique_ptr<CMatrixDecoder, Releaser>;

// The mode is set after Reset, so nothing that Reset restores can replace it. The checks are
// EXPECT because ASSERT needs a function that returns void.
DecoderPtr Make(LONG mode)
{
    CMatrixDecoder* raw = nullptr;
    EXPECT_EQ(CreateMatrixDecoder(&raw), S_OK);
    raw->Reset();
    EXPECT_EQ(raw->SetParameter(CMatrixDecoder::kMode, mode), S_OK);
    return DecoderPtr(raw);
}

// Gaussian noise whose standard deviation is level. The fixed seed repeats the same samples on
// each run, and different seeds give channels that are not copies of each other.
std::vector<double> Noise(size_t n, double level, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, level);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

struct SixOut {
    std::vector<double> ch[6];  // left, right, centre, left surround, right surround, back surround
};

// The operation works in place: the first two buffers carry the input in and the left and right
// outputs back. Copies protect the caller's signals. The other four start at zero, so an output
// that the mode does not write reads back as exactly 0.0. The length must be a multiple of 64
// frames.
SixOut RunA(CMatrixDecoder& d, const std::vector<double>& left, const std::vector<double>& right)
{
    SixOut o;
    o.ch[0] = left;
    o.ch[1] = right;
    for (int c = 2; c < 6; ++c) o.ch[c].assign(left.size(), 0.0);
    EXPECT_EQ(d.ProcessDoubleA(static_cast<LONG>(left.size()), o.ch[0].data(), o.ch[1].data(), o.ch[2].data(),
                               o.ch[3].data(), o.ch[4].data(), o.ch[5].data()),
              S_OK);
    return o;
}

// Energy after the first `skip` frames, without the half-unit offset.
double Energy(const std::vector<double>& v, size_t skip)
{
    double e = 0.0;
    for (size_t i = skip; i < v.size(); ++i) {
        // Synthesised samples are shifted by half a unit away from zero, so synthesised silence at
        // 0.5 counts as no energy. An output that was never written holds 0.0 and counts 0.25 a
        // frame instead.
        const double x = v[i] - (v[i] >= 0 ? 0.5 : -0.5);
        e += x * x;
    }
    return e;
}

// Trial 0 is a unit impulse in the first input, the others are random. An unscaled DCT-IV of size
// N applied twice returns N/2 times its input, which is where the 32 comes from.
TEST(MatrixFilterBank, Dct4MatchesFftwAndIsItsOwnInverseTimes32)
{
    double in[64], out[64], ref[64], twice[64];
    // The plan is bound to these two arrays, so each execute reads whatever in holds at that
    // moment. The transform is out of place and leaves in intact for the call under test.
    fftw_plan plan = fftw_plan_r2r_1d(64, in, ref, FFTW_REDFT11, FFTW_ESTIMATE);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        for (double& x : in) x = trial == 0 ? 0.0 : dist(rng);
        if (trial == 0) in[0] = 1.0;
        fftw_execute(plan);  // REDFT11 is twice the unscaled sum
        matrix::Dct4Size64(in, out);
        double worst = 0.0;
        for (int k = 0; k < 64; ++k) worst = std::max(worst, std::fabs(out[k] - ref[k] / 2));
        EXPECT_LT(worst, 1e-12) << "trial " << trial;
        matrix::Dct4Size64(out, twice);
        for (int k = 0; k < 64; ++k) EXPECT_NEAR(twice[k], 32 * in[k], 1e-12);
    }
    fftw_destroy_plan(plan);
}

// Besides the symmetry, eight coefficients are compared exactly, at the start and on both sides of
// two sign changes: between 127 and 128, and at the middle between 511 and 512.
TEST(MatrixFilterBank, WindowIsTheAntisymmetricPrototypeWithItsSumOfSquares)
{
    const double* w = matrix::Window();
    double squares = 0.0;
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(w[1023 - i], -w[i]) << i;
        squares += w[i] * w[i];
    }
    // The sum is close to 1/128 = 0.0078125 but not equal to it; the tolerance is tight enough to
    // tell the two apart.
    EXPECT_NEAR(squares, 0.0078130, 5e-8);
    const std::pair<int, double> telling[] = {{0, -7.127938772555353e-08},   {1, -7.095090381881164e-08},
                                              {2, -7.952503722208348e-08},   {3, -8.932687478591106e-08},
                                              {127, -2.527408469177317e-05}, {128, 2.5562569135217927e-05},
                                              {511, -0.008945159614086151},  {512, 0.008945159614086151}};
    for (auto [i, v] : telling) EXPECT_EQ(w[i], v) << i;
}

// Zero counts as non-negative when the half unit is added, so empty bands give +0.5 and not -0.5.
TEST(MatrixFilterBank, ZeroBandsSynthesiseToThePositiveHalfUnit)
{
    matrix::SynthesisState s{};
    matrix::Synthesise(s);
    for (double x : s.out) EXPECT_EQ(x, 0.5);
}

// The constant on each output shows which path fed it: 0.5 from the synthesis bank, -0.25 from the
// direct path, and the 0.0 that RunA stored where the mode writes nothing.
TEST(MatrixDecoder, SilenceGivesTheHalfUnitAndMinusAQuarterOnDirectOutputs)
{
    for (LONG mode : {0, 1, 2, 3, 4}) {
        DecoderPtr d = Make(mode);
        SixOut o = RunA(*d, std::vector<double>(1024, 0.0), std::vector<double>(1024, 0.0));
        const bool direct = mode == 3 || mode == 4;
        for (int c = 0; c < 6; ++c) {
            // Left and right are synthesised in modes 0 to 2, the centre in all five, the two side
            // surrounds in all but mode 2, and the back in modes 0 and 4 only.
            const bool synthesised = c < 2 ? mode <= 2 : c == 2 ? true : c < 5 ? mode != 2 : (mode == 0 || mode == 4);
            const double expected = c < 2 && direct ? -0.25 : synthesised ? 0.5 : 0.0;
            for (double x : o.ch[c]) ASSERT_EQ(x, expected) << "mode " << mode << " channel " << c;
        }
    }
    DecoderPtr d = Make(0);
    // 256 stereo frames of 16 bits are 1024 bytes, four blocks, and come out as six channels at 12
    // bytes a frame. The 0xAA fill would expose bytes that were never written, and the half unit
    // must vanish in the conversion to integers.
    std::vector<BYTE> in(256 * 4, 0), out(256 * 12, 0xAA);
    ULONG length = static_cast<ULONG>(out.size());
    ASSERT_EQ(d->ProcessInt16(in.data(), out.data(), static_cast<ULONG>(in.size()), &length), S_OK);
    EXPECT_EQ(length, out.size());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0; }));
}

// Frame 137 lies 9 frames into the third block of 64, so the delay is measured away from a block
// edge. The peak is sought over all six outputs because each mode may send the impulse elsewhere;
// it has to land on frame 1097.
TEST(MatrixDecoder, AnImpulseComesOutNineHundredSixtyFramesLater)
{
    for (LONG mode : {0, 1, 2, 3, 4}) {
        DecoderPtr d = Make(mode);
        std::vector<double> left(2048, 0.0), right(2048, 0.0);
        left[137] = 30000.0;
        right[137] = 10000.0;
        SixOut o = RunA(*d, left, right);
        size_t where = 0;
        double peak = 0.0;
        for (const auto& ch : o.ch)
            for (size_t i = 0; i < ch.size(); ++i) {
                // The offset is removed before comparing, and the strict comparison keeps the
                // earliest of equal peaks.
                const double x = std::fabs(ch[i] - (ch[i] >= 0 ? 0.5 : -0.5));
                if (x > peak) peak = x, where = i;
            }
        EXPECT_EQ(where, 137u + 960u) << "mode " << mode;
        EXPECT_GT(peak, 1000.0);
    }
}

// Each case: the inputs, the outputs that must lead, the outputs they must lead by at least 20 dB.
TEST(MatrixDecoder, SteersStandardSignalsToTheirOutputs)
{
    const size_t n = 64 * 400;
    const std::vector<double> noise = Noise(n, 3000.0, 11);
    std::vector<double> negated(n), silent(n, 0.0);
    for (size_t i = 0; i < n; ++i) negated[i] = -noise[i];
    struct Case {
        const char* name;
        LONG mode;
        const std::vector<double>* left;
        const std::vector<double>* right;
        std::vector<int> lead, others;
    };
    // The mode 1 rows leave output 5 out because that mode does not synthesise the back.
    const Case cases[] = {
        {"centre-panned", 0, &noise, &noise, {2}, {0, 1, 3, 4, 5}},
        {"centre-panned", 1, &noise, &noise, {2}, {0, 1, 3, 4}},
        {"anti-phase", 0, &noise, &negated, {3, 4, 5}, {0, 1, 2}},
        {"anti-phase", 1, &noise, &negated, {3, 4}, {0, 1, 2}},
        {"left-only", 0, &noise, &silent, {0}, {1, 2, 3, 4, 5}},
        {"left-only", 1, &noise, &silent, {0}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        DecoderPtr d = Make(c.mode);
        SixOut o = RunA(*d, *c.left, *c.right);
        // The first 100 of 400 blocks are skipped, so the filter delay and the settling of the
        // steering do not count.
        const size_t skip = 64 * 100;
        // The weakest of the leading outputs is the one compared, so each leader has to be 20 dB,
        // a factor of 100 in energy, above each of the others.
        double lead = 1e300;
        for (int ch : c.lead) lead = std::min(lead, Energy(o.ch[ch], skip));
        // The floor of 1e-30 keeps an output with no energy at all from dividing by zero.
        for (int ch : c.others)
            EXPECT_GT(10 * std::log10(lead / std::max(Energy(o.ch[ch], skip), 1e-30)), 20.0)
                << c.name << " mode " << c.mode << " output " << ch;
    }
    // Anti-phase in mode 0 drives the back harder than each side surround (0.95 against 0.22 grid weights).
    DecoderPtr d = Make(0);
    SixOut o = RunA(*d, noise, negated);
    // The quoted weights alone would give (0.95 / 0.22) squared, about 18.6 times the energy; a
    // factor of 4 leaves a wide margin.
    EXPECT_GT(Energy(o.ch[5], 6400), 4 * Energy(o.ch[3], 6400));
}

// Interleaves left and right as little-endian 16-bit samples, clamping first and then truncating
// towards zero: -2.7 becomes -2, stored as FE FF.
std::vector<BYTE> Pcm16(const std::vector<double>& left, const std::vector<double>& right)
{
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < left.size(); ++i)
        for (double v : {left[i], right[i]}) {
            const int16_t s = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            bytes.push_back(static_cast<BYTE>(s));
            bytes.push_back(static_cast<BYTE>(s >> 8));
        }
    return bytes;
}

// Feeds the input in pieces whose sizes cycle through splits, giving each call capacity bytes of
// output room, and joins all that comes out. Each call is expected to take its whole piece even
// when the room is too small, so the decoder has to hold the rest until the drain.
std::vector<BYTE> RunInt(CMatrixDecoder& d, const std::vector<BYTE>& in, const std::vector<size_t>& splits,
                         size_t capacity)
{
    std::vector<BYTE> all;
    size_t at = 0;
    for (size_t i = 0; at < in.size(); ++i) {
        const size_t take = std::min(splits[i % splits.size()], in.size() - at);
        std::vector<BYTE> out(capacity);
        // Room on the way in and bytes written on the way out, so it must be set again before each
        // call.
        ULONG length = static_cast<ULONG>(capacity);
        EXPECT_EQ(d.ProcessInt16(in.data() + at, out.data(), static_cast<ULONG>(take), &length), S_OK);
        all.insert(all.end(), out.begin(), out.begin() + length);
        at += take;
    }
    // Drain: empty calls with room for everything still held.
    for (int i = 0; i < 4; ++i) {
        // The longest test signal gives 38400 bytes in total, which fits in one of these buffers.
        std::vector<BYTE> out(1 << 16);
        ULONG length = static_cast<ULONG>(out.size());
        EXPECT_EQ(d.ProcessInt16(nullptr, out.data(), 0, &length), S_OK);
        all.insert(all.end(), out.begin(), out.begin() + length);
    }
    return all;
}

// One call with ample room gives the reference, 3200 frames at 12 bytes. The other cases cut
// inside blocks, frames and even single samples, or limit the room: with 768 bytes the three calls
// release one block each and the drain delivers the other 47.
TEST(MatrixDecoder, IntegerOutputDoesNotDependOnHowTheInputIsSplit)
{
    const std::vector<BYTE> in = Pcm16(Noise(64 * 50, 4000, 3), Noise(64 * 50, 2500, 4));
    DecoderPtr whole = Make(0);
    const std::vector<BYTE> expected = RunInt(*whole, in, {in.size()}, 64 * 50 * 12);
    ASSERT_EQ(expected.size(), 64u * 50 * 12);
    const struct {
        std::vector<size_t> splits;
        size_t capacity;
    } cases[] = {
        {{400, 112}, 64 * 50 * 12}, {{1, 3, 255, 1000}, 64 * 50 * 12}, {{5000}, 768},  // room for one block a call
        {{5000}, 100},                                                                   // no room at all
    };
    for (const auto& c : cases) {
        DecoderPtr d = Make(0);
        const std::vector<BYTE> got = RunInt(*d, in, c.splits, c.capacity);
        EXPECT_EQ(got, expected) << "first split " << c.splits[0] << " capacity " << c.capacity;
    }
}

// A block is 64 frames, 256 bytes in and 768 out. The first 400 bytes make one block and leave
// 144; the next 112 bring those to 256, so a second block comes out and nothing is held.
TEST(MatrixDecoder, ProcessInt16CarriesThePartialBlock)
{
    DecoderPtr d = Make(0);
    const std::vector<BYTE> in = Pcm16(Noise(128, 1000, 5), Noise(128, 1000, 6));
    std::vector<BYTE> out(4096);
    ULONG length = static_cast<ULONG>(out.size());
    ASSERT_EQ(d->ProcessInt16(in.data(), out.data(), 400, &length), S_OK);
    EXPECT_EQ(length, 768u);
    EXPECT_EQ(d->CarryLength(), 144u);
    length = static_cast<ULONG>(out.size());
    ASSERT_EQ(d->ProcessInt16(in.data() + 400, out.data(), 112, &length), S_OK);
    EXPECT_EQ(length, 768u);
    EXPECT_EQ(d->CarryLength(), 0u);
}

TEST(MatrixDecoder, ProcessInt16SaturatesInsteadOfWrapping)
{
    // 32-bit input of full 24-bit range, decoded once to 32-bit output and once to 16-bit output.
    const std::vector<double> loud = Noise(64 * 40, 3.0e6, 8);
    std::vector<BYTE> in;
    // Both channels get the same sample, written as four little-endian bytes.
    for (double v : loud)
        for (int copy = 0; copy < 2; ++copy) {
            const int32_t s = static_cast<int32_t>(v);
            for (int b = 0; b < 4; ++b) in.push_back(static_cast<BYTE>(static_cast<uint32_t>(s) >> (8 * b)));
        }
    // A fresh decoder for each width, so both runs start from the same filter history and differ
    // only in the final conversion.
    auto decode = [&](LONG outBytes) {
        DecoderPtr d = Make(0);
        d->SetParameter(CMatrixDecoder::kInputBytes, 4);
        d->SetParameter(CMatrixDecoder::kOutputBytes, outBytes);
        std::vector<BYTE> out(64 * 40 * 6 * outBytes);
        ULONG length = static_cast<ULONG>(out.size());
        EXPECT_EQ(d->ProcessInt16(in.data(), out.data(), static_cast<ULONG>(in.size()), &length), S_OK);
        EXPECT_EQ(length, out.size());
        return out;
    };
    const std::vector<BYTE> wide = decode(4), narrow = decode(2);
    int clipped = 0;
    for (size_t i = 0; i < narrow.size() / 2; ++i) {
        int32_t w;
        std::memcpy(&w, &wide[4 * i], 4);
        const int16_t n = static_cast<int16_t>(narrow[2 * i] | (narrow[2 * i + 1] << 8));
        // The 16-bit result must be the 32-bit one clamped: 40000 has to come out as 32767, where
        // wrapping would give -25536.
        ASSERT_EQ(n, std::clamp(w, -32768, 32767)) << i;
        clipped += w > 32767 || w < -32768;
    }
    // Shows that the signal really went beyond the 16-bit range; otherwise the comparison above
    // would not exercise the clamp.
    EXPECT_GT(clipped, 100);
}

TEST(MatrixDecoder, TwentyFourBitInputReadsSignExtended)
{
    // The same values as 24-bit packed and as 32-bit samples decode alike, the most negative one included.
    std::vector<int32_t> values = {-8388608, 8388607, -1, 1, 0};
    const std::vector<double> noise = Noise(64 * 20 * 2, 2.0e6, 9);
    for (double v : noise) values.push_back(static_cast<int32_t>(std::clamp(v, -8388608.0, 8388607.0)));
    // Cuts the five extra values off the end again, leaving 1280 stereo frames, exactly 20 blocks.
    values.resize(64 * 20 * 2);
    std::vector<BYTE> in3, in4;
    for (int32_t v : values)
        for (int b = 0; b < 4; ++b) {
            // The packed form drops the fourth byte, which is the sign. -8388608 is 00 00 80
            // packed and 00 00 80 FF in full, so a reader that filled with zero would see
            // +8388608.
            const BYTE byte = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * b));
            if (b < 3) in3.push_back(byte);
            in4.push_back(byte);
        }
    auto decode = [](const std::vector<BYTE>& in, LONG inBytes) {
        DecoderPtr d = Make(0);
        // Output at 32 bits, so that saturation to 16 bits cannot hide a difference between the
        // two readings.
        d->SetParameter(CMatrixDecoder::kOutputBytes, 4);
        d->SetParameter(CMatrixDecoder::kInputBytes, inBytes);
        std::vector<BYTE> out(64 * 20 * 24);
        ULONG length = static_cast<ULONG>(out.size());
        EXPECT_EQ(d->ProcessInt16(in.data(), out.data(), static_cast<ULONG>(in.size()), &length), S_OK);
        return out;
    };
    EXPECT_EQ(decode(in3, 3), decode(in4, 4));
}

// Mode 5 does not work in blocks: two frames, far fewer than 64, come out at once. Each 4-byte
// frame grows to 12 bytes, and the 0xEE fill reveals zeros that were not written.
TEST(MatrixDecoder, PassThroughWidensEachFrameWithFourZeroSamples)
{
    DecoderPtr d = Make(5);
    const BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTE out[32];
    std::memset(out, 0xEE, sizeof out);
    ULONG length = 32;
    ASSERT_EQ(d->ProcessInt16(in, out, 8, &length), S_OK);
    EXPECT_EQ(length, 24u);
    const BYTE expected[24] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, 24), 0);
}

// The rows run in order on one decoder, so the accepted mode 3 is still in force at the end, after
// the unknown id. A value out of range still returns S_OK and shows only in what is read back; the
// unknown id alone returns -1.
TEST(MatrixDecoder, ParametersClampToTheirDefaultsAndUnknownIdsChangeNothing)
{
    DecoderPtr d = Make(4);
    const struct {
        LONG id, value, stored;
    } cases[] = {{CMatrixDecoder::kInputBytes, 0, 2},     {CMatrixDecoder::kInputBytes, 3, 3},
                 {CMatrixDecoder::kOutputBytes, 5, 2},    {CMatrixDecoder::kMode, -1, 4},
                 {CMatrixDecoder::kMode, 6, 4},           {CMatrixDecoder::kMode, 3, 3},
                 {CMatrixDecoder::kInputChannels, 1, 7},  {CMatrixDecoder::kInputChannels, 2, 2},
                 {CMatrixDecoder::kOutputChannels, 2, 7}, {CMatrixDecoder::kOutputChannels, 3, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(d->SetParameter(c.id, c.value), S_OK);
        EXPECT_EQ(d->Parameter(c.id), c.stored) << c.id << " " << c.value;
    }
    EXPECT_EQ(d->SetParameter(5, 1), static_cast<HRESULT>(-1));
    EXPECT_EQ(d->Mode(), 3);
}

// One grid cell is enough to tell the sets apart, 0.95 in set B and 0.0 in set A. The B operation
// changes the reported mode to 2 but keeps the grid and threshold of mode 0; setting mode 3 then
// replaces both.
TEST(MatrixDecoder, ModeSelectsGridAndThresholdAndTheBOperationLeavesModeTwo)
{
    DecoderPtr d = Make(0);
    EXPECT_EQ(d->Threshold(), 0.45);
    EXPECT_EQ(d->GridRow(7)[8], 0.95);  // set B
    std::vector<double> l(64, 0.0), r(64, 0.0), c(64, 0.0);
    ASSERT_EQ(d->ProcessDoubleB(64, l.data(), r.data(), c.data()), S_OK);
    EXPECT_EQ(d->Mode(), 2);
    EXPECT_EQ(d->Threshold(), 0.45);
    EXPECT_EQ(d->GridRow(7)[8], 0.95);
    // Silence leaves only the half unit, so this exposes the factor of 1.414 that the B operation
    // puts on the centre.
    EXPECT_EQ(c[0], 0.5 * 1.414);
    d->SetParameter(CMatrixDecoder::kMode, 3);
    EXPECT_EQ(d->Threshold(), 0.98);
    EXPECT_EQ(d->GridRow(7)[8], 0.0);  // set A
}

// 100 frames are not a whole number of 64-frame blocks, while zero frames are accepted as nothing
// to do. The final check covers all the calls at once: a write by a refused, empty or mode 5 call
// would disturb the 7.0 fill.
TEST(MatrixDecoder, DoubleOperationsRefusePartialBlocksAndModeFiveTouchesNothing)
{
    DecoderPtr d = Make(0);
    std::vector<double> a[6];
    for (auto& v : a) v.assign(128, 7.0);
    EXPECT_EQ(d->ProcessDoubleA(100, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data()),
              E_FAIL);
    EXPECT_EQ(d->ProcessDoubleB(100, a[0].data(), a[1].data(), a[2].data()), E_FAIL);
    EXPECT_EQ(d->ProcessDoubleA(0, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data()),
              S_OK);
    d->SetParameter(CMatrixDecoder::kMode, 5);
    EXPECT_EQ(d->ProcessDoubleA(128, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data()),
              S_OK);
    for (auto& v : a) EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 7.0; }));
}

// 896 bytes are one block of 64 frames with seven 16-bit channels, so 895 is not whole and channel
// index 7 is one past the last. The call that succeeds leaves the decoder in mode 2.
TEST(MatrixDecoder, InPlaceProcessRefusesSpansAndIndicesOutsideTheFrames)
{
    DecoderPtr d = Make(0);
    std::vector<BYTE> buffer(448 * 2, 0);
    EXPECT_EQ(d->Process(buffer.data(), 896, 0, 1, 2), E_INVALIDARG);  // channel counts never set
    d->SetParameter(CMatrixDecoder::kInputChannels, 7);
    d->SetParameter(CMatrixDecoder::kOutputChannels, 6);
    EXPECT_EQ(d->Process(buffer.data(), 896, 0, 1, 7), E_INVALIDARG);
    EXPECT_EQ(d->Process(buffer.data(), 895, 0, 1, 2), E_FAIL);
    EXPECT_EQ(d->Process(buffer.data(), 896, 0, 1, 2), S_OK);
    EXPECT_EQ(d->Mode(), 2);
    d->SetParameter(CMatrixDecoder::kOutputBytes, 4);  // 64 x 6 x 4 > 448 x 2
    EXPECT_EQ(d->Process(buffer.data(), 896, 0, 1, 2), E_INVALIDARG);
}

TEST(MatrixDecoder, AllocationFailuresChangeNothing)
{
    // A marker that is never dereferenced; it shows that a failed creation does not write to the
    // caller's pointer.
    CMatrixDecoder* raw = reinterpret_cast<CMatrixDecoder*>(0x1);
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_EQ(CreateMatrixDecoder(&raw), E_FAIL);
    EXPECT_EQ(raw, reinterpret_cast<CMatrixDecoder*>(0x1));

    DecoderPtr d = Make(0);
    const std::vector<BYTE> in = Pcm16(Noise(128, 1000, 5), Noise(128, 1000, 6));
    std::vector<BYTE> out(4096);
    ULONG length = static_cast<ULONG>(out.size());
    // 100 bytes are less than a block, so they are held and give the failing call below something
    // to lose.
    ASSERT_EQ(d->ProcessInt16(in.data(), out.data(), 100, &length), S_OK);
    ASSERT_EQ(d->CarryLength(), 100u);
    kernel_host::FailNextPoolAllocations(1);
    length = static_cast<ULONG>(out.size());
    // 100 held bytes and 412 new ones make 512, two blocks. The failed call must neither produce
    // output nor absorb its input, so that the same 412 bytes can be passed again and give the
    // full result.
    EXPECT_EQ(d->ProcessInt16(in.data() + 100, out.data(), 412, &length), E_OUTOFMEMORY);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(d->CarryLength(), 100u);
    length = static_cast<ULONG>(out.size());
    EXPECT_EQ(d->ProcessInt16(in.data() + 100, out.data(), 412, &length), S_OK);
    EXPECT_EQ(length, 2 * 768u);  // both blocks, the held 100 bytes first
}

}  // namespace

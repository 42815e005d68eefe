/*
 * Checks the 80-phase and 160-phase FIR tables that resample a 2x stream of 88200 Hz, first as
 * rows of taps and then as filters. The row test compares selected taps, symmetry and sums. The
 * other two interleave a table's rows back into one long prototype and evaluate its frequency
 * response directly, once across the passband and roll-off and once around multiples of 88200 Hz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "driver/engine/polyphase_fir.h"

namespace {

template <int M>
std::vector<double> Prototype(const double (&table)[M][8])
{
    std::vector<double> h(8 * M);
    for (int r = 0; r < M; ++r) {
        for (int j = 0; j < 8; ++j) {
            // Rows interleave in reverse order, so the 8M slots are filled once each. With M = 80,
            // row 79 tap 0 goes to 0, row 0 tap 0 to 79 and row 79 tap 1 to 80.
            h[j * M + (M - 1 - r)] = table[r][j];
        }
    }
    return h;
}

// Response at the 2x-stream rate of 88200 Hz, relative to DC.
double ResponseDb(const std::vector<double>& h, int phases, double hz)
{
    std::complex<double> sum = 0, dc = 0;
    for (size_t p = 0; p < h.size(); ++p) {
        // The prototype's taps are spaced at 88200 x phases, which is 7056000 Hz for 80 phases.
        // Dividing by the DC sum below removes the table's own gain, so 0 Hz reads 0 dB.
        sum += h[p] * std::polar(1.0, -2 * M_PI * hz / (88200.0 * phases) * p);
        dc += h[p];
    }
    return 20 * std::log10(std::abs(sum) / std::abs(dc));
}

struct TableCase {
    const double (*table)[8];
    int phases;
    int tellingRow;
    // Expected taps of row 0, then of tellingRow, the last row before the middle of the table.
    double tellingRowTaps[2][8];
    double rowSum;
    double at44100;
    double imagesDown;  // dB below DC, at least
};

const TableCase Tables[] = {
    {PolyphaseFir80, 80, 39,
     {{0.0125491304, -0.0585883711, 0.110863555, 0.800519506, 0.120110834, -0.0606409459, 0.012770369, 0.000300006606},
      {0.00312985227, 0.0044482349, -0.0949018655, 0.561883594, 0.551154633, -0.0962647613, 0.00529892827, 0.0029639588}},
     0.9377, -13.0, 100.0},
    {PolyphaseFir160, 160, 79,
     {{0.0114421511, -0.0652493731, 0.12914755, 0.779761601, 0.133686283, -0.0661749177, 0.0115071694, 0.000840969335},
      {0.00338550515, -0.00180143217, -0.08664408, 0.554979663, 0.549951368, -0.0875373961, -0.00131201185, 0.00330213038}},
     0.9343, -14.0, 95.0},
};

TEST(PolyphaseFir, TellingRowsSymmetryAndRowSums)
{
    for (const TableCase& t : Tables) {
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(t.table[0][j], t.tellingRowTaps[0][j]);
            EXPECT_EQ(t.table[t.tellingRow][j], t.tellingRowTaps[1][j]);
        }
        for (int r = 0; r < t.phases; ++r) {
            double sum = 0;
            for (int j = 0; j < 8; ++j) {
                // Row r read backwards is row phases - 1 - r, which makes the prototype symmetric.
                // For 80 phases, row 0 tap 0 sits at 79 and its partner, row 79 tap 7, at 560 =
                // 639 - 79.
                EXPECT_EQ(t.table[r][j], t.table[t.phases - 1 - r][7 - j]) << "row " << r;
                sum += t.table[r][j];
            }
            // Unequal sums would make a constant input ripple as the phases take turns.
            EXPECT_NEAR(sum, t.rowSum, 0.001) << "row " << r;
        }
    }
}

TEST(PolyphaseFir, PrototypeResponse)
{
    const std::vector<double> h80 = Prototype(PolyphaseFir80);
    const std::vector<double> h160 = Prototype(PolyphaseFir160);
    for (const auto& [h, t] : {std::pair{&h80, &Tables[0]}, std::pair{&h160, &Tables[1]}}) {
        for (double hz = 0; hz <= 20000; hz += 500) {
            EXPECT_NEAR(ResponseDb(*h, t->phases, hz), 0.0, 0.2) << hz;
        }
        EXPECT_NEAR(ResponseDb(*h, t->phases, 32000), -3.0, 0.5);
        EXPECT_NEAR(ResponseDb(*h, t->phases, 37000), -6.0, 0.75);
        EXPECT_NEAR(ResponseDb(*h, t->phases, 44100), t->at44100, 0.5);
    }
}

// A low tone's images around the multiples of the 2x stream's rate alias into the output band as tones of
// their own: every phase must have the same gain and the delay of its phase for them to cancel.
TEST(PolyphaseFir, ImagesOfTheTwoTimesStreamAreHeldDown)
{
    const std::vector<double> h80 = Prototype(PolyphaseFir80);
    const std::vector<double> h160 = Prototype(PolyphaseFir160);
    for (const auto& [h, t] : {std::pair{&h80, &Tables[0]}, std::pair{&h160, &Tables[1]}}) {
        for (int k = 1; k <= 3; ++k) {
            for (double tone : {-1000.0, -100.0, 100.0, 1000.0}) {
                // With k = 1 and a tone of 100 the probe is at 88300 Hz. imagesDown is stored as a
                // positive distance, hence the minus sign: 100.0 demands a response below -100 dB.
                EXPECT_LT(ResponseDb(*h, t->phases, k * 88200.0 + tone), -t->imagesDown)
                    << t->phases << " phases, " << k << " x 88200 Hz " << tone;
            }
        }
    }
}

}  // namespace

// The listener record's setters: what each refuses, that an equal value marks nothing, and that the
// all-values set skips only the invalid groups.
#include "driver/control/ds3d_listener_params.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>

namespace {

constexpr float kNotANumberValue = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinite = std::numeric_limits<float>::infinity();

// One row per scalar factor, so the three setters share one test body. Set and Get wrap a member
// function and a field reader behind the same signature.
struct FactorCase {
    const char* Name;
    std::function<bool(Ds3dListenerParams&, float)> Set;
    std::function<float(const Ds3dListenerParams&)> Get;
    ULONG Bit;
    std::vector<float> Accepted;
    std::vector<float> Refused;
};

// The accepted values include both ends of each range: FLT_MIN to FLT_MAX for distance, 0 to 10
// for the other two. FLT_MIN / 2 is positive but denormal, and is refused. No accepted list may
// start with 1 or repeat a value back to back, because each entry has to count as a change.
const FactorCase kFactors[] = {
    {"distance", &Ds3dListenerParams::SetDistanceFactor, [](const Ds3dListenerParams& l) { return l.DistanceFactor; },
     Ds3dListenerParams::DistanceFactorBit, {FLT_MIN, 0.25f, FLT_MAX},
     {0.0f, FLT_MIN / 2, -1.0f, kInfinite, kNotANumberValue}},
    {"rolloff", &Ds3dListenerParams::SetRolloffFactor, [](const Ds3dListenerParams& l) { return l.RolloffFactor; },
     Ds3dListenerParams::RolloffFactorBit, {0.0f, 10.0f, 2.0f}, {-0.001f, 10.5f, kInfinite, kNotANumberValue}},
    {"Doppler", &Ds3dListenerParams::SetDopplerFactor, [](const Ds3dListenerParams& l) { return l.DopplerFactor; },
     Ds3dListenerParams::DopplerFactorBit, {0.0f, 10.0f, 2.0f}, {-1.0f, 10.01f, kInfinite, kNotANumberValue}},
};

TEST(Ds3dListenerParamsTest, EachFactorKeepsItsRangeAndMarksOnlyARealChange)
{
    for (const FactorCase& c : kFactors) {
        SCOPED_TRACE(c.Name);
        Ds3dListenerParams l;
        l.ChangeMask.ClearChanges();
        for (float v : c.Refused) {
            EXPECT_FALSE(c.Set(l, v)) << v;
            // The factor starts at 1, and a refusal must leave that in place.
            EXPECT_EQ(c.Get(l), 1.0f);
        }
        EXPECT_EQ(l.ChangeMask.Pending(), 0u);
        // Storing an equal value succeeds but marks nothing, so success does not mean that
        // something changed.
        EXPECT_TRUE(c.Set(l, 1.0f)) << "the stored value again";
        EXPECT_EQ(l.ChangeMask.Pending(), 0u);
        for (float v : c.Accepted) {
            EXPECT_TRUE(c.Set(l, v)) << v;
            EXPECT_EQ(c.Get(l), v);
            EXPECT_EQ(l.ChangeMask.TakeChanges(), c.Bit);
        }
    }
}

TEST(Ds3dListenerParamsTest, VectorsRefuseNonFiniteComponentsAndTheOrientationAZeroVector)
{
    Ds3dListenerParams l;
    l.ChangeMask.ClearChanges();
    EXPECT_FALSE(l.SetPosition({0.0f, kNotANumberValue, 0.0f}));
    EXPECT_FALSE(l.SetVelocity({kInfinite, 0.0f, 0.0f}));
    EXPECT_FALSE(l.SetOrientation({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}));
    // Either vector being zero refuses the pair, and the valid one must not be stored by itself.
    EXPECT_FALSE(l.SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(l.SetOrientation({0.0f, 0.0f, 1.0f}, {0.0f, kNotANumberValue, 0.0f}));
    EXPECT_EQ(l.ChangeMask.Pending(), 0u);
    EXPECT_EQ(l.OrientFront.Z, 1.0f);

    // Neither normalised nor squared; the right vector is top x front as given.
    EXPECT_TRUE(l.SetOrientation({2.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}));
    // The record's own TakeChanges is called, not the mask's, as Right is read next. (0, 3, 0) x
    // (2, 0, 0) is (0, 0, -6); normalised vectors would have given -1.
    EXPECT_EQ(l.TakeChanges(), Ds3dListenerParams::OrientationBit);
    EXPECT_EQ(l.Right.X, 0.0f);
    EXPECT_EQ(l.Right.Y, 0.0f);
    EXPECT_EQ(l.Right.Z, -6.0f);
}

TEST(Ds3dListenerParamsTest, SetAllStoresEveryValidGroupAndSkipsTheRest)
{
    Ds3dListenerParams l;
    l.ChangeMask.ClearChanges();
    // Velocity has a NaN, the front vector is zero and the rolloff of 11 exceeds 10, so three
    // groups are refused and three stored.
    const Ds3dListenerRecord values{{1, 2, 3}, {4, kNotANumberValue, 6}, {0, 0, 0}, {0, 1, 0}, 3.0f, 11.0f, 0.5f};
    // Returns true even though some groups were refused, so a caller cannot learn from the result
    // which ones were kept.
    EXPECT_TRUE(l.SetAll(values));
    const Ds3dListenerRecord stored = l.GetAll();
    EXPECT_EQ(stored.Position.Z, 3.0f);
    EXPECT_EQ(stored.Velocity.X, 0.0f) << "the velocity group skipped whole";
    EXPECT_EQ(stored.OrientFront.Z, 1.0f);
    EXPECT_EQ(stored.DistanceFactor, 3.0f);
    EXPECT_EQ(stored.RolloffFactor, 1.0f);
    EXPECT_EQ(stored.DopplerFactor, 0.5f);
    // Compared as a whole: a refused group must not leave a bit behind.
    EXPECT_EQ(l.ChangeMask.Pending(), Ds3dListenerParams::PositionBit | Ds3dListenerParams::DistanceFactorBit |
                                          Ds3dListenerParams::DopplerFactorBit);
}

}  // namespace

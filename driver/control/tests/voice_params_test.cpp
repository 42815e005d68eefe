/*
 * Checks how a voice's control-side parameter records accept, refuse and publish values, and how a
 * voice holds on to its listener context. A setter validates its value, stores it and raises a bit
 * in the record's change mask; TakeChanges moves the pending bits over to the render side. Many
 * tests therefore take the bits of a fresh record first, so that what is pending afterwards comes
 * from the call under test. One test runs a writer thread against such a taking loop, and the last
 * ones attach a voice to a context, count the references and run one period.
 */
#include "driver/control/voice_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "driver/engine/testing/test_values.h"
#include "driver/engine/voice_params.h"

namespace {

// Compares the bytes, so 0.0 and -0.0 count as different and a NaN equals itself. That is stricter
// than a float comparison and shows that a stored vector was not altered at all.
bool Same(const Ds3dVector& a, const Ds3dVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Ds3dBufferParams, DefaultsPutAnUntouchedVoiceAtTheListener)
{
    Ds3dBufferParams p;
    EXPECT_EQ(p.Listener, nullptr);
    EXPECT_TRUE(Same(p.Position, {0, 0, 0}));
    EXPECT_TRUE(Same(p.Velocity, {0, 0, 0}));
    EXPECT_EQ(p.InsideConeAngle, 360u);
    EXPECT_EQ(p.OutsideConeAngle, 360u);
    EXPECT_TRUE(Same(p.ConeOrientation, {0, 0, 1}));
    EXPECT_EQ(p.ConeOutsideVolume, 0);
    EXPECT_EQ(p.MinDistance, 1.0f);
    EXPECT_EQ(p.MaxDistance, 1000000000.0f);
    // Head-relative mode together with the zero position is what places the voice at the listener.
    EXPECT_EQ(p.Mode, Ds3dBufferParams::ModeHeadRelative);
    // All eight change bits, 1 to 128, start raised, so the first take reports every field;
    // nothing has been taken yet, hence the empty latched set.
    EXPECT_EQ(p.ChangeMask.Pending(), 255u);
    EXPECT_EQ(p.ChangeMask.Latched(), 0u);
    EXPECT_EQ(p.DistanceGain, 1.0f);
    EXPECT_EQ(p.ConeGain, 1.0f);
    EXPECT_EQ(p.PitchFactor, 1.0f);
    EXPECT_EQ(p.Distance, 0.0);
    EXPECT_TRUE(Same(p.ExtentFront, {0, 0, 1}));
    EXPECT_TRUE(Same(p.ExtentUp, {0, 1, 0}));
    EXPECT_EQ(p.ExtentMode, 100u);
}

// One row per setter call: whether it is accepted and the bit it raises on a record whose bits were taken.
TEST(Ds3dBufferParams, SettersAcceptTheirRangesAndRefuseTheRest)
{
    using Set = std::function<bool(Ds3dBufferParams&)>;
    // Each setter runs on a fresh record, so a row named "same" passes the default value again.
    struct Case {
        const char* name;
        Set set;
        bool accepted;
        ULONG bit; // 0: accepted as equal, or refused
    };
    // The bits follow the record's field order: position 1, velocity 2, both cone angles together
    // 4, orientation 8, outside volume 16, minimum distance 32, maximum distance 64, mode 128.
    // Each angle is limited to 360 on its own and the two are not compared: 90, 30 and 0, 360 both
    // pass.
    const Case cases[] = {
        {"position",
         [](auto& p) {
             return p.SetPosition({1, -2, 3});
         },
         true, 1},
        {"same position",
         [](auto& p) {
             // Equal to the default, so the call succeeds but raises no bit and causes no
             // recomputation.
             return p.SetPosition({0, 0, 0});
         },
         true, 0},
        {"infinite position",
         [](auto& p) {
             return p.SetPosition({0, Inf, 0});
         },
         false, 0},
        {"NaN position",
         [](auto& p) {
             return p.SetPosition({NaN, 0, 0});
         },
         false, 0},
        {"velocity",
         [](auto& p) {
             return p.SetVelocity({0, 0, -343});
         },
         true, 2},
        {"NaN velocity",
         [](auto& p) {
             return p.SetVelocity({0, 0, NaN});
         },
         false, 0},
        {"cone angles 90, 30", [](auto& p) { return p.SetConeAngles(90, 30); }, true, 4},
        {"cone angles 0, 360", [](auto& p) { return p.SetConeAngles(0, 360); }, true, 4},
        {"cone angles 400, 90", [](auto& p) { return p.SetConeAngles(400, 90); }, false, 0},
        {"cone angles 90, 361", [](auto& p) { return p.SetConeAngles(90, 361); }, false, 0},
        {"same cone angles", [](auto& p) { return p.SetConeAngles(360, 360); }, true, 0},
        {"cone orientation",
         [](auto& p) {
             // The orientation need not have unit length; only a zero or non-finite vector is
             // refused.
             return p.SetConeOrientation({0, 0, -5});
         },
         true, 8},
        {"zero cone orientation",
         [](auto& p) {
             // The negative zero must count as zero here; a bytewise test against a zero vector
             // would let this one through.
             return p.SetConeOrientation({0, -0.0f, 0});
         },
         false, 0},
        {"infinite cone orientation",
         [](auto& p) {
             return p.SetConeOrientation({-Inf, 0, 1});
         },
         false, 0},
        {"outside volume 0", [](auto& p) { return p.SetConeOutsideVolume(0); }, true, 0},
        {"outside volume -10000", [](auto& p) { return p.SetConeOutsideVolume(-10000); }, true, 16},
        {"outside volume 1", [](auto& p) { return p.SetConeOutsideVolume(1); }, false, 0},
        {"outside volume -10001", [](auto& p) { return p.SetConeOutsideVolume(-10001); }, false, 0},
        {"min distance 0", [](auto& p) { return p.SetMinDistance(0.0f); }, false, 0},
        {"min distance -1", [](auto& p) { return p.SetMinDistance(-1.0f); }, false, 0},
        {"min distance tiny", [](auto& p) { return p.SetMinDistance(1e-30f); }, true, 32},
        {"min distance infinite", [](auto& p) { return p.SetMinDistance(Inf); }, false, 0},
        {"max distance 0", [](auto& p) { return p.SetMaxDistance(0.0f); }, true, 64},
        {"max distance below min", [](auto& p) { return p.SetMaxDistance(0.5f); }, true, 64},
        {"max distance -1", [](auto& p) { return p.SetMaxDistance(-1.0f); }, false, 0},
        {"max distance NaN", [](auto& p) { return p.SetMaxDistance(NaN); }, false, 0},
        {"mode normal", [](auto& p) { return p.SetMode(0); }, true, 128},
        {"mode disabled", [](auto& p) { return p.SetMode(2); }, true, 128},
        {"mode 3", [](auto& p) { return p.SetMode(3); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ds3dBufferParams p;
        // A fresh record has 255 pending, which would hide the single bit a row expects.
        p.ChangeMask.TakeChanges();
        // Copies only the base part, the exchanged values, without the change mask and the derived
        // results.
        const Ds3dBufferRecord before = p;
        EXPECT_EQ(c.set(p), c.accepted);
        EXPECT_EQ(p.ChangeMask.Pending(), c.bit);
        if (!c.accepted) {
            // The cast selects the same base part as the copy above, so the comparison covers the
            // 60 bytes of the record and nothing behind them.
            EXPECT_EQ(std::memcmp(&before, static_cast<const Ds3dBufferRecord*>(&p), sizeof before), 0)
                << "a refused value changes nothing";
        }
    }
}

TEST(Ds3dBufferParams, AcceptedValuesAreStored)
{
    Ds3dBufferParams p;
    ASSERT_TRUE(p.SetPosition({1.5f, -2, 3}));
    ASSERT_TRUE(p.SetConeAngles(90, 30));
    // Below the minimum distance of 1, which is allowed: the setter neither refuses the value nor
    // moves the minimum, as the check of MinDistance below shows.
    ASSERT_TRUE(p.SetMaxDistance(0.25f));
    ASSERT_TRUE(p.SetMode(2));
    EXPECT_TRUE(Same(p.Position, {1.5f, -2, 3}));
    EXPECT_EQ(p.InsideConeAngle, 90u);
    EXPECT_EQ(p.OutsideConeAngle, 30u);
    EXPECT_EQ(p.MaxDistance, 0.25f);
    EXPECT_EQ(p.MinDistance, 1.0f);
    EXPECT_EQ(p.Mode, 2u);
}

// The record's nine values lie at the offsets of the 60-byte record.
TEST(Ds3dBufferParams, TheRecordHasItsExchangedLayout)
{
    // A vector takes 12 bytes and each other value 4, so Mode at 56 ends the record at 60.
    // Reordering or widening a field would shift all those after it.
    EXPECT_EQ(offsetof(Ds3dBufferRecord, Position), 0u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, Velocity), 12u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, InsideConeAngle), 24u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, OutsideConeAngle), 28u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, ConeOrientation), 32u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, ConeOutsideVolume), 44u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, MinDistance), 48u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, MaxDistance), 52u);
    EXPECT_EQ(offsetof(Ds3dBufferRecord, Mode), 56u);
}

// SetAll treats each field on its own: an invalid one is skipped without stopping the others, and
// the call still returns true.
TEST(Ds3dBufferParams, SetAllStoresTheValidFieldsAndSkipsTheRest)
{
    Ds3dBufferParams p;
    // A position other than the default tells a skipped field, which keeps 4, 5, 6, from one that
    // was reset.
    ASSERT_TRUE(p.SetPosition({4, 5, 6}));
    p.ChangeMask.TakeChanges();
    Ds3dBufferRecord r{};
    r.Position = {NaN, 0, 0}; // skipped
    r.Velocity = {1, 2, 3};   // stored
    r.InsideConeAngle = 360;  // equal: no bit
    r.OutsideConeAngle = 360;
    r.ConeOrientation = {0, 0, 0}; // skipped
    r.ConeOutsideVolume = -600;    // stored
    r.MinDistance = 0.0f;          // skipped
    r.MaxDistance = 100.0f;        // stored
    r.Mode = 7;                    // skipped
    EXPECT_TRUE(p.SetAll(r));
    EXPECT_TRUE(Same(p.Position, {4, 5, 6}));
    EXPECT_TRUE(Same(p.Velocity, {1, 2, 3}));
    EXPECT_TRUE(Same(p.ConeOrientation, {0, 0, 1}));
    EXPECT_EQ(p.ConeOutsideVolume, -600);
    EXPECT_EQ(p.MinDistance, 1.0f);
    EXPECT_EQ(p.MaxDistance, 100.0f);
    EXPECT_EQ(p.Mode, 1u);
    // Velocity 2, outside volume 16 and maximum distance 64. The skipped fields and the equal cone
    // angles add nothing.
    EXPECT_EQ(p.ChangeMask.Pending(), 2u | 16u | 64u);

    // A record of the stored values marks nothing.
    p.ChangeMask.TakeChanges();
    const Ds3dBufferRecord same = p;
    EXPECT_TRUE(p.SetAll(same));
    EXPECT_EQ(p.ChangeMask.Pending(), 0u);
}

// ---- the source extent ----

// Unit length, and perpendicular to each other, within single precision.
void ExpectOrthonormal(const Ds3dVector& f, const Ds3dVector& u, const Ds3dVector& r)
{
    const auto dot = [](const Ds3dVector& a, const Ds3dVector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; };
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(IsFinite(f) && IsFinite(u) && IsFinite(r));
    EXPECT_NEAR(dot(f, f), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(u, u), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(r, r), 1.0f, 1e-5f);
    // Perpendicularity says nothing about the sign of the right vector; the table in the next test
    // pins that down.
    EXPECT_NEAR(dot(f, u), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(f, r), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(u, r), 0.0f, 1e-5f);
}

TEST(Ds3dBufferParams, TheExtentOrientationIsStoredAsAnOrthonormalFrame)
{
    struct Case {
        const char* what;
        Ds3dVector front, up;
        Ds3dVector storedFront, storedUp, right;
    };
    // The front keeps its direction and the up vector gives way: with front 0, 0, 5 and up 0, 2,
    // 2, the part of up along the front is removed, leaving 0, 2, 0, which is scaled to 0, 1, 0.
    // The right vector is up cross front, so 0, 1, 0 and 0, 0, 1 give 1, 0, 0. Two zero vectors
    // end in a fixed frame instead of a division by zero.
    const Case cases[] = {
        {"the defaults", {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {"both zero", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {"scaled and skewed", {0, 0, 5}, {0, 2, 2}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {"right-handed about x", {1, 0, 0}, {0, 0, 3}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ds3dBufferParams p;
        p.ChangeMask.TakeChanges();
        ASSERT_TRUE(p.SetExtentOrientation(c.front, c.up));
        EXPECT_NEAR(p.ExtentFront.X, c.storedFront.X, 1e-6f);
        EXPECT_NEAR(p.ExtentFront.Y, c.storedFront.Y, 1e-6f);
        EXPECT_NEAR(p.ExtentFront.Z, c.storedFront.Z, 1e-6f);
        EXPECT_NEAR(p.ExtentUp.X, c.storedUp.X, 1e-6f);
        EXPECT_NEAR(p.ExtentUp.Y, c.storedUp.Y, 1e-6f);
        EXPECT_NEAR(p.ExtentUp.Z, c.storedUp.Z, 1e-6f);
        EXPECT_NEAR(p.ExtentRight.X, c.right.X, 1e-6f);
        EXPECT_NEAR(p.ExtentRight.Y, c.right.Y, 1e-6f);
        EXPECT_NEAR(p.ExtentRight.Z, c.right.Z, 1e-6f);
        EXPECT_EQ(p.ChangeMask.Pending(), 0u) << "rendering never reads the extent";
    }
}

// Equal and opposite front and up have no right vector of their own: both are nudged apart, in every
// direction, so the stored frame is finite and orthonormal.
TEST(Ds3dBufferParams, ParallelAndOppositeExtentVectorsStillGiveAFrame)
{
    for (int i = 0; i < 26; ++i) {
        // The 26 directions of a cube's faces, edges and corners.
        const int n = i < 13 ? i : i + 1;
        // The three base-3 digits of n, less one, are the components: n = 0 gives -1, -1, -1 and n
        // = 14 gives 1, 0, 0. n = 13 would be the zero vector, which is why the line above steps
        // over it.
        const Ds3dVector d{static_cast<float>(n % 3 - 1), static_cast<float>(n / 3 % 3 - 1),
                           static_cast<float>(n / 9 - 1)};
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "direction " << d.X << "," << d.Y << "," << d.Z << " sign " << sign);
            Ds3dBufferParams p;
            // The factor 3 gives the two vectors different lengths, so comparing them for equality
            // would not be enough to notice that they are parallel.
            ASSERT_TRUE(p.SetExtentOrientation(d, {sign * d.X * 3, sign * d.Y * 3, sign * d.Z * 3}));
            ExpectOrthonormal(p.ExtentFront, p.ExtentUp, p.ExtentRight);
        }
    }
}

TEST(Ds3dBufferParams, ANonFiniteExtentOrientationIsRefusedAndTheRestOfTheRecordStored)
{
    Ds3dBufferParams p;
    EXPECT_FALSE(p.SetExtentOrientation({NaN, 0, 1}, {0, 1, 0}));
    EXPECT_FALSE(p.SetExtentOrientation({0, 0, 1}, {0, std::numeric_limits<float>::infinity(), 0}));
    EXPECT_TRUE(Same(p.ExtentFront, {0, 0, 1}));
    EXPECT_TRUE(Same(p.ExtentUp, {0, 1, 0}));
    // The right vector stays zero until an orientation is accepted, although front and up have
    // defaults from the start.
    EXPECT_TRUE(Same(p.ExtentRight, {0, 0, 0})) << "untouched";

    // The NaN in the front also rejects the finite up vector, since the two are only stored as a
    // pair. The corners and the mode go in regardless, and the call returns true.
    const Ds3dExtentRecord record{{-1, -2, -3}, {1, 2, 3}, {NaN, 0, 0}, {0, 1, 0}, 7};
    EXPECT_TRUE(p.SetExtentAll(record));
    const Ds3dExtentRecord stored = p.GetExtentAll();
    EXPECT_TRUE(Same(stored.CornerA, {-1, -2, -3}));
    EXPECT_TRUE(Same(stored.CornerB, {1, 2, 3}));
    EXPECT_TRUE(Same(stored.Front, {0, 0, 1})) << "the orientation is kept";
    EXPECT_TRUE(Same(stored.Up, {0, 1, 0}));
    // The extent's mode takes 7, a value the buffer record's mode refuses.
    EXPECT_EQ(stored.Mode, 7u);
    EXPECT_EQ(offsetof(Ds3dExtentRecord, Front), 24u);
    EXPECT_EQ(offsetof(Ds3dExtentRecord, Mode), 48u);
}

// A setter on a request thread against the render thread's take: every change is seen by some period, and
// the last value is in place when the writer is done.
TEST(Ds3dBufferParams, AConcurrentWriterLosesNoChange)
{
    Ds3dBufferParams p;
    constexpr int Steps = 5000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // Starts at 1 because position 0 equals the default and would raise no bit. Whole numbers
        // up to 5000 are exact in a float, so the final comparisons can be exact too.
        for (int i = 1; i <= Steps; ++i) {
            p.SetPosition({static_cast<float>(i), 0, static_cast<float>(-i)});
        }
        writing = false;
    });
    float last = 0.0f;
    // Collected in a flag and checked after the join: a fatal assertion inside the loop would
    // return while the writer is still joinable, and destroying such a thread ends the process.
    bool ordered = true;
    while (writing.load()) {
        // This relies on the setter storing the value before it raises the bit. The other way
        // round, a take could clear the bit, read the old value and never hear of the new one.
        if (p.ChangeMask.TakeChanges() & Ds3dBufferParams::PositionBit) {
            const float x = ReadParam(p.Position.X);
            // Equal values are allowed: a take for step 6 may already read 7, and the bit raised
            // for step 7 then delivers 7 a second time.
            ordered = ordered && x >= last;
            last = x;
        }
    }
    writer.join();
    // The loop can end with the last change still pending, or not run at all if the writer
    // finishes first, so one more take follows the join.
    if (p.ChangeMask.TakeChanges() & Ds3dBufferParams::PositionBit) {
        last = ReadParam(p.Position.X);
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, static_cast<float>(Steps));
    EXPECT_EQ(p.Position.Z, static_cast<float>(-Steps));
}

TEST(CVoiceParams, StartsDetachedWithNothingPending)
{
    CVoiceParams voice;
    // The voice's own mask starts empty, unlike that of its Ds3d record, which starts with every
    // bit raised.
    EXPECT_EQ(voice.ChangeMask.Pending(), 0u);
    EXPECT_EQ(voice.GetContext(), nullptr);
    EXPECT_EQ(voice.EngineLink, nullptr);
    EXPECT_EQ(voice.Ds3d.Mode, Ds3dBufferParams::ModeHeadRelative);
    voice.DetachContext(); // detaching a detached voice is harmless
    EXPECT_EQ(voice.GetContext(), nullptr);
}

// Attaching takes a reference that detaching gives back; the context lives on the list's reference.
TEST(CVoiceParams, AttachAndDetachHoldOneReference)
{
    CListenerContextList list(nullptr);
    ASSERT_EQ(list.Add(42), 1);
    CListenerContext* context = list.Find(42);
    ASSERT_NE(context, nullptr);
    CVoiceParams voice;
    ASSERT_TRUE(context->AddVoice(voice));
    // Find returned a reference of its own, making three with those of the list and the voice;
    // this gives it back. The pointer stays usable below because the other two remain.
    EXPECT_EQ(context->Release(), 2) << "the list's and the voice's";
    // Attaching raises a bit, which must be gone before the check that detaching raises none.
    voice.ChangeMask.TakeChanges();
    context->RemoveVoice(voice);
    EXPECT_EQ(voice.GetContext(), nullptr);
    CListenerContext* again = list.Find(42);
    // Find adds one for the caller, so the count goes from 2 back to 1, proving that the voice's
    // reference was returned.
    EXPECT_EQ(again->Release(), 1) << "only the list's";
    EXPECT_EQ(voice.ChangeMask.Pending(), 0u) << "detaching raises nothing";
}

// The engine voice's per-period call takes the voice's changes.
TEST(CVoiceParams, ThePeriodTakesTheChanges)
{
    // Declared before the voice and so destroyed after it: the context is still held by the list
    // when the attached voice goes away.
    CListenerContextList list(nullptr);
    ASSERT_EQ(list.Add(1), 1);
    CVoiceParams voice;
    CListenerContext* context = list.Find(1);
    ASSERT_TRUE(context->AddVoice(voice));
    context->Release();
    CVoiceMixParams mix;
    CVoiceSpatialParams spatial;
    CVoiceSendParams sends[4];
    voice.UpdatePeriod(VoiceSinks{mix, spatial, {&sends[0], &sends[1], &sends[2], &sends[3]}});
    // The latched set is what the period took: just the bit raised by AddVoice, as nothing else
    // was set on the voice.
    EXPECT_EQ(voice.ChangeMask.Latched(), CVoiceParams::ReevaluateBit);
    EXPECT_EQ(voice.ChangeMask.Pending(), 0u);
}

} // namespace

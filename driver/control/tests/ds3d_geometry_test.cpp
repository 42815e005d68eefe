/*
 * Places a 3D voice and its listener, runs one geometry pass and checks what comes out: direction,
 * distance, distance gain, cone gain and pitch. A test writes values into the listener record or
 * calls the voice's setters, both of which only note changes, and Scene::Update then latches the
 * listener and lets the voice recompute from it. Results are read straight from the voice's
 * fields, which keep their last value when a pass leaves them alone. The last test needs no
 * listener, because an average cone level depends on the voice's own settings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "driver/control/ds3d_listener_params.h"
#include "driver/control/voice_params.h"

namespace {

// A gain of 0 gives minus infinity here, so only positive gains may be compared in decibels.
double Db(float gain) { return 20.0 * std::log10(gain); }

// A voice heard through a listener record, as the context hands them to the geometry pass.
struct Scene {
    Ds3dListenerParams Listener;
    Ds3dBufferParams Voice;

    Scene()
    {
        // The voice points into this same object, so a copied Scene would still listen through the
        // original's record. Each test builds its own in place.
        Voice.Listener = &Listener;
        Voice.SetMode(Ds3dBufferParams::ModeNormal);
        // Uses up the marks left by construction, so a later Update answers only to what the test
        // itself changed.
        Update();
    }
    // One period: the context latches its listener's changes, then the voice runs its pass.
    void Update()
    {
        // Latching must come first: the other way round the voice would run on the listener's
        // previous changes, and a test that updates once would read old results.
        Listener.TakeChanges();
        Voice.UpdateGeometry();
    }
    // Writes the field directly and marks it by hand, so the bit is set even for an equal value
    // and no range check stands in the way.
    void MoveListener(const Ds3dVector& position)
    {
        Listener.Position = position;
        Listener.ChangeMask.Mark(Ds3dListenerParams::PositionBit);
    }
    // Takes the vectors unchecked, so a test can pass parallel ones. The right vector is not set
    // here; it has to be derived from these two during Update.
    void TurnListener(const Ds3dVector& front, const Ds3dVector& top)
    {
        Listener.OrientFront = front;
        Listener.OrientTop = top;
        Listener.ChangeMask.Mark(Ds3dListenerParams::OrientationBit);
    }
};

TEST(Ds3dGeometry, DirectionCases)
{
    // Angles are in degrees: azimuth grows from the front (+z) towards the right (+x) and turns
    // negative on the left, elevation grows towards +y. For (-3, 0, -3) the source is behind and
    // to the left, so azimuth is -135 and distance is the root of 9 + 9. The last row sits a hair
    // left of straight behind and must come out near -180, not +180.
    struct Case {
        Ds3dVector position;
        float azimuth, elevation;
        double distance;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0.0f, 0.0f, 0.0},       {{0, 0, 1}, 0.0f, 0.0f, 1.0},      {{0, 0, -1}, 180.0f, 0.0f, 1.0},
        {{1, 0, 0}, 90.0f, 0.0f, 1.0},      {{-1, 0, 0}, -90.0f, 0.0f, 1.0},   {{0, 1, 0}, 0.0f, 90.0f, 1.0},
        {{0, -2, 0}, 0.0f, -90.0f, 2.0},    {{3, 0, 3}, 45.0f, 0.0f, std::sqrt(18.0)},
        {{-3, 0, -3}, -135.0f, 0.0f, std::sqrt(18.0)}, {{0, 4, 4}, 0.0f, 45.0f, std::sqrt(32.0)},
        {{-1e-3f, 0, -1}, -179.94270f, 0.0f, std::sqrt(1.000001)},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.Voice.SetPosition(c.position);
        scene.Update();
        EXPECT_NEAR(scene.Voice.Azimuth, c.azimuth, 1e-3) << c.position.X << " " << c.position.Y << " " << c.position.Z;
        EXPECT_NEAR(scene.Voice.Elevation, c.elevation, 1e-3) << c.position.X << " " << c.position.Y << " " << c.position.Z;
        EXPECT_NEAR(scene.Voice.Distance, c.distance, 1e-6);
    }
}

// Half a turn can be written as +180 or -180, and atan2 picks the sign from that of a zero
// sideways part. The exact comparison pins the positive one.
TEST(Ds3dGeometry, StraightBehindIsPlusOneEighty)
{
    Scene scene;
    scene.Voice.SetPosition({0.0f, 0.0f, -1.0f});
    scene.Update();
    EXPECT_EQ(scene.Voice.Azimuth, 180.0f);
}

// With zero distance there is no direction to normalise, and dividing by it would give NaN. The
// source velocity is there to show that, without a direction, it must not shift the pitch.
TEST(Ds3dGeometry, SourceAtTheListenerIsUnshiftedAndFull)
{
    Scene scene;
    scene.MoveListener({2.0f, 3.0f, 4.0f});
    scene.Voice.SetPosition({2.0f, 3.0f, 4.0f});
    scene.Voice.SetVelocity({10.0f, 0.0f, 0.0f});
    scene.Update();
    EXPECT_EQ(scene.Voice.Distance, 0.0);
    EXPECT_EQ(scene.Voice.Azimuth, 0.0f);
    EXPECT_EQ(scene.Voice.Elevation, 0.0f);
    EXPECT_EQ(scene.Voice.DistanceGain, 1.0f);
    EXPECT_EQ(scene.Voice.PitchFactor, 1.0f);
}

TEST(Ds3dGeometry, HeadRelativeIgnoresTheListenersPlaceAndTurn)
{
    Scene scene;
    scene.MoveListener({100.0f, -7.0f, 3.0f});
    scene.TurnListener({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // In head-relative mode the position is already in the listener's frame, so (0, 0, 5) is 5
    // ahead whatever was set above.
    scene.Voice.SetMode(Ds3dBufferParams::ModeHeadRelative);
    scene.Voice.SetPosition({0.0f, 0.0f, 5.0f});
    scene.Update();
    EXPECT_EQ(scene.Voice.Azimuth, 0.0f);
    EXPECT_EQ(scene.Voice.Distance, 5.0);
    // A turned listener in world space: front +x, top +z, so right = top x front = +y.
    scene.Voice.SetMode(Ds3dBufferParams::ModeNormal);
    // Relative to the listener at (100, -7, 3) this is (0, 8, 0), which lies wholly along the
    // right vector: 90 degrees at distance 8. The listener has not changed since the last update,
    // so the mode change alone must bring its place and turn into play.
    scene.Voice.SetPosition({100.0f, 1.0f, 3.0f});
    scene.Update();
    EXPECT_NEAR(scene.Voice.Azimuth, 90.0f, 1e-4);
    EXPECT_NEAR(scene.Voice.Distance, 8.0, 1e-9);
}

TEST(Ds3dGeometry, DistanceLawInDecibels)
{
    // The expected gain is min / (min + rolloff x (d - min)), with d held between the minimum and
    // maximum distance. At d = 4, min = 1 and rolloff 1 that is 1/4, or -12.04 dB. A minimum at or
    // above the maximum switches the attenuation off.
    struct Case {
        float distance, minDistance, maxDistance, rolloff;
        double db;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 1e9f, 1.0f, -6.02}, {4.0f, 1.0f, 1e9f, 1.0f, -12.04}, {10.0f, 1.0f, 1e9f, 1.0f, -20.00},
        {20.0f, 1.0f, 10.0f, 1.0f, -20.00},  // the level of the maximum distance
        {0.5f, 1.0f, 10.0f, 1.0f, 0.0},   {20.0f, 10.0f, 10.0f, 1.0f, 0.0},  // minimum not below maximum
        {20.0f, 5.0f, 2.0f, 1.0f, 0.0},   {3.0f, 1.0f, 1e9f, 0.0f, 0.0},     // no rolloff
        {3.0f, 1.0f, 1e9f, 2.0f, -13.98},  // 1 + 2 x (3 - 1) = 5
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.Listener.RolloffFactor = c.rolloff;
        scene.Listener.ChangeMask.Mark(Ds3dListenerParams::RolloffFactorBit);
        scene.Voice.SetMinDistance(c.minDistance);
        scene.Voice.SetMaxDistance(c.maxDistance);
        scene.Voice.SetPosition({0.0f, 0.0f, c.distance});
        scene.Update();
        EXPECT_NEAR(Db(scene.Voice.DistanceGain), c.db, 0.1) << c.distance << " " << c.minDistance << " " << c.maxDistance;
    }
    Scene scene;
    scene.Voice.SetMaxDistance(10.0f);
    scene.Voice.SetPosition({0.0f, 20.0f, 0.0f});
    scene.Update();
    // Levels are in hundredths of a decibel. Distance 20 is held at the maximum of 10, so the gain
    // is 1/10, which is -20 dB or -2000.
    EXPECT_FLOAT_EQ(scene.Voice.DistanceLevel(1.0f), -2000.0f);
    EXPECT_FLOAT_EQ(scene.Voice.DistanceGain, 0.1f);
}

TEST(Ds3dGeometry, ConeGainCases)
{
    // The source stays at the origin facing +z and the listener moves around it. ConeAngle is the
    // full opening, twice the angle off the axis, so it compares directly with the cone angles: 90
    // degrees off reads 180.
    struct Case {
        Ds3dVector listener;
        LONG outsideVolume;
        float coneAngle;
        float gain;
    };
    // 67.5 degrees off the axis reads 135, midway between the inner cone of 90 and the outer of
    // 180. Half of -1000 is -500 hundredths of a decibel, a gain of 10^(-500/2000) = 10^-0.25.
    const float a = static_cast<float>(67.5 * M_PI / 180.0);
    const Case cases[] = {
        {{0.0f, 0.0f, 5.0f}, -1000, 0.0f, 1.0f},                                      // on the axis, in front
        {{5.0f, 0.0f, 0.0f}, -1000, 180.0f, std::pow(10.0f, -0.5f)},                  // 90 degrees off
        {{5.0f * std::sin(a), 0.0f, 5.0f * std::cos(a)}, -1000, 135.0f, std::pow(10.0f, -0.25f)},  // halfway
        {{0.0f, 0.0f, -5.0f}, -1000, 360.0f, std::pow(10.0f, -0.5f)},                 // behind the source
        {{0.0f, 0.0f, -5.0f}, -10000, 360.0f, 0.0f},                                   // silent outside
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.MoveListener(c.listener);
        scene.Voice.SetConeAngles(90, 180);
        scene.Voice.SetConeOutsideVolume(c.outsideVolume);
        scene.Update();
        EXPECT_NEAR(scene.Voice.ConeAngle, c.coneAngle, 1e-3) << c.listener.X << " " << c.listener.Z;
        EXPECT_NEAR(scene.Voice.ConeGain, c.gain, 1e-5) << c.listener.X << " " << c.listener.Z;
    }
}

TEST(Ds3dGeometry, DopplerPitch)
{
    // The source is 10 ahead on +z, so a negative z velocity brings it closer and a positive
    // listener velocity closes the gap. The pitch is (c + listener) / (c + source) with both
    // radial velocities scaled by the Doppler factor and c = 342.38 / distance factor. Doppler
    // factor 2 gives 342.38 / 273.904 = 1.25. In the row with both at (5, 0, 0) the motion is
    // sideways, so neither has a radial part.
    struct Case {
        Ds3dVector sourceVelocity, listenerVelocity;
        float doppler, distanceFactor;
        double pitch;
    };
    const Case cases[] = {
        {{0, 0, -34.238f}, {0, 0, 0}, 1.0f, 1.0f, 1.11111},       // approaching at a tenth of the speed of sound
        {{0, 0, 34.238f}, {0, 0, 0}, 1.0f, 1.0f, 342.38 / 376.618},  // receding
        {{0, 0, 0}, {0, 0, 34.238f}, 1.0f, 1.0f, 1.1},            // the listener approaching
        {{0, 0, -34.238f}, {0, 0, 0}, 0.0f, 1.0f, 1.0},           // Doppler off
        {{0, 0, -34.238f}, {0, 0, 0}, 2.0f, 1.0f, 342.38 / (342.38 - 68.476)},
        {{0, 0, -34.238f}, {0, 0, 0}, 1.0f, 10.0f, 34.238 / (34.238 - 34.238 * 1.0)},  // clamps to 10 below
        {{0, 0, -400.0f}, {0, 0, 0}, 1.0f, 1.0f, 0.0},            // faster than sound: clamped to 0
        {{5, 0, 0}, {5, 0, 0}, 1.0f, 1.0f, 1.0},                  // equal radial velocities
        {{0, 0, -34.238f}, {0, 0, 0}, 1.0f, 1.1754944e-38f, 1.0},  // c overflows: NaN ratio plays unshifted
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.Listener.Velocity = c.listenerVelocity;
        scene.Listener.DopplerFactor = c.doppler;
        scene.Listener.DistanceFactor = c.distanceFactor;
        scene.Listener.ChangeMask.Mark(Ds3dListenerParams::VelocityBit | Ds3dListenerParams::DopplerFactorBit |
                                       Ds3dListenerParams::DistanceFactorBit);
        scene.Voice.SetPosition({0.0f, 0.0f, 10.0f});
        scene.Voice.SetVelocity(c.sourceVelocity);
        scene.Update();
        // With distance factor 10, c falls to 34.238 and the denominator to zero, so the table's
        // value is infinite. The pitch factor is capped at 10, and so is the expectation.
        const double want = std::isinf(c.pitch) || c.pitch > 10.0 ? 10.0 : c.pitch;
        EXPECT_NEAR(scene.Voice.PitchFactor, want, 1e-5) << c.sourceVelocity.Z << " " << c.doppler << " " << c.distanceFactor;
    }
    // The acceptance figure: a 1 kHz source approaching at 34.238 m/s plays at 1111.1 Hz.
    Scene scene;
    scene.Voice.SetPosition({0.0f, 0.0f, 10.0f});
    scene.Voice.SetVelocity({0.0f, 0.0f, -34.238f});
    scene.Update();
    EXPECT_NEAR(1000.0 * scene.Voice.PitchFactor, 1111.1, 0.5);
    EXPECT_NEAR(scene.Voice.SourceRadialVelocity, -34.238, 1e-4);
    // Called by itself, the Doppler step works from the radial velocities of the last pass, so no
    // Update is needed: 342.38 / 325.261 = 1.0526.
    scene.Voice.UpdateDoppler(0.5f, 1.0f);
    EXPECT_NEAR(scene.Voice.PitchFactor, 342.38 / (342.38 - 17.119), 1e-5);
}

TEST(Ds3dGeometry, StaysFiniteWhereThePlainFormulasWouldNot)
{
    // Front parallel to top: no right vector, so f = r = t = 0 for a source off the front.
    Scene turned;
    turned.TurnListener({0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    turned.Voice.SetPosition({1.0f, 0.0f, 0.0f});
    turned.Update();
    EXPECT_EQ(turned.Voice.Elevation, 0.0f);
    EXPECT_EQ(turned.Voice.Azimuth, 0.0f);
    // Far apart: the difference overflows single precision but not double.
    Scene far;
    // The two are 6e38 apart, above the largest float of about 3.4e38, while the square, 3.6e77,
    // still fits a double. Subtracting in float would give an infinite distance and a NaN
    // direction.
    far.MoveListener({-3e38f, 0.0f, 0.0f});
    far.Voice.SetPosition({3e38f, 0.0f, 0.0f});
    far.Update();
    EXPECT_TRUE(std::isfinite(far.Voice.Distance));
    EXPECT_NEAR(far.Voice.Distance, 6e38, 1e33);
    EXPECT_EQ(far.Voice.Direction.X, 1.0f);
    EXPECT_NEAR(far.Voice.Azimuth, 90.0f, 1e-4);
    EXPECT_TRUE(std::isfinite(far.Voice.DistanceGain));
}

TEST(Ds3dGeometry, RecomputesOnlyWhatChanged)
{
    Scene scene;
    scene.Voice.SetPosition({0.0f, 0.0f, 4.0f});
    scene.Update();
    // Poison the outputs: what the pass leaves alone keeps the poison.
    scene.Voice.Distance = -1.0;
    // None of these poison values can come from this scene: the source is straight ahead, and
    // distances and gains are not negative.
    scene.Voice.Azimuth = -1.0f;
    scene.Voice.ConeGain = -1.0f;
    scene.Voice.PitchFactor = -1.0f;
    scene.Voice.DistanceGain = -1.0f;
    scene.Update();  // nothing changed
    EXPECT_EQ(scene.Voice.Distance, -1.0);
    EXPECT_EQ(scene.Voice.ConeGain, -1.0f);
    scene.Voice.SetConeOutsideVolume(-500);  // cone gain only
    scene.Update();
    EXPECT_EQ(scene.Voice.ConeGain, 1.0f);
    EXPECT_EQ(scene.Voice.Distance, -1.0);
    EXPECT_EQ(scene.Voice.PitchFactor, -1.0f);
    scene.Listener.RolloffFactor = 2.0f;  // distance gain only
    scene.Listener.ChangeMask.Mark(Ds3dListenerParams::RolloffFactorBit);
    scene.Update();
    EXPECT_EQ(scene.Voice.Azimuth, -1.0f);
    // Asks only for a positive gain, since the distance it rests on was poisoned above.
    EXPECT_GT(scene.Voice.DistanceGain, 0.0f);
    // A mode change recomputes everything.
    scene.Voice.SetMode(Ds3dBufferParams::ModeHeadRelative);
    // The mode ends where it began, yet everything must be recomputed: a change is noted when it
    // is set, not by comparing with the previous pass.
    scene.Voice.SetMode(Ds3dBufferParams::ModeNormal);
    scene.Update();
    EXPECT_EQ(scene.Voice.Distance, 4.0);
    EXPECT_EQ(scene.Voice.Azimuth, 0.0f);
    EXPECT_EQ(scene.Voice.PitchFactor, 1.0f);
    // Disabled: nothing is computed, the outputs keep their values.
    scene.Voice.SetMode(Ds3dBufferParams::ModeDisabled);
    // If the pass ran, this position would give azimuth 90 and distance 9.
    scene.Voice.SetPosition({9.0f, 0.0f, 0.0f});
    scene.Update();
    EXPECT_EQ(scene.Voice.Azimuth, 0.0f);
    EXPECT_EQ(scene.Voice.Distance, 4.0);
}

TEST(Ds3dGeometry, AverageConeLevel)
{
    Ds3dBufferParams voice;
    voice.SetConeOutsideVolume(-2000);
    // With both cones at 360 every direction is inside, so the average is the inside level. At 0
    // every direction is outside and the full -2000 applies, added to the level passed in: -300
    // gives -2300.
    voice.SetConeAngles(360, 360);
    EXPECT_NEAR(voice.AverageConeLevel(0), 0.0f, 1e-3);
    voice.SetConeAngles(0, 0);
    EXPECT_NEAR(voice.AverageConeLevel(0), -2000.0f, 0.5);
    EXPECT_NEAR(voice.AverageConeLevel(-300), -2300.0f, 0.5);
    // Now some directions are inside, some outside and some in between, so the average must lie
    // strictly between the two extremes. Only the bounds are checked, not the averaging formula.
    voice.SetConeAngles(90, 180);
    const float between = voice.AverageConeLevel(0);
    EXPECT_LT(between, -1.0f);
    EXPECT_GT(between, -1999.0f);
}

}  // namespace

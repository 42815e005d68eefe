// The 3D block's geometry pass: direction, distance, cone and distance gains and the Doppler pitch
// of a voice heard through its listener.
#include <cmath>

#include "driver/control/ds3d_listener_params.h"
#include "driver/control/voice_params.h"

namespace {

constexpr float DegreesPerRadian = 57.295776f;
constexpr float SpeedOfSound = 342.38f;  // metres per second

// The fixed listener of a head-relative voice, and the one a voice without a context hears through.
struct ReferenceListener {
    Ds3dVector Position;
    Ds3dVector Velocity;
    Ds3dVector Front;
    Ds3dVector Top;
    Ds3dVector Right;
};
// Sits at the origin facing +Z with +Y up and +X right, so a head-relative voice's position is
// already its offset from the listener.
constexpr ReferenceListener HeadListener{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};

float Dot(const Ds3dVector& a, const Ds3dVector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Rounded to the nearest integer, ties to even, in single precision.
float RoundEven(float v) { return std::nearbyint(v); }

// 10^(n/2000), or 0 at -10000 mB and below.
float GainOfLevel(float n) { return n <= -10000.0f ? 0.0f : std::pow(10.0f, n / 2000.0f); }

// The Doppler ratio from the two radial velocities, clamped to 0 .. 10.
float DopplerRatio(double listenerRadial, double sourceRadial, float doppler, float distanceFactor)
{
    if (doppler == 0.0f || listenerRadial == sourceRadial) {
        return 1.0f;
    }
    const float c = SpeedOfSound / distanceFactor;
    // Positive velocities point from listener to source: with both factors 1, a still listener and
    // a source receding at 34.238 give 342.38 / 376.618, about 0.91.
    float ratio = static_cast<float>((doppler * listenerRadial + c) / (doppler * sourceRadial + c));
    // A distance factor so small that the speed of sound overflows makes inf / inf: play the
    // voice unshifted rather than feed NaN to the pitch.
    if (std::isnan(ratio)) {
        return 1.0f;
    }
    if (ratio < 0.0f) {
        ratio = 0.0f;
    }
    if (ratio > 10.0f) {
        ratio = 10.0f;
    }
    return ratio;
}

}  // namespace

// Reruns the stages whose change bits are set. Distance and Direction come first because the later
// stages read them, and ConeAngle must precede ConeGain; a skipped stage leaves its members as an
// earlier pass set them.
void Ds3dBufferParams::UpdateGeometry()
{
    static const Ds3dListenerParams Unattached{};
    // Request threads store the next values while this pass runs: every shared word is read whole, once.
    const Ds3dListenerParams* attached = ReadParam(Listener);
    const Ds3dListenerParams& record = attached != nullptr ? *attached : Unattached;
    // The bits are taken before the values are read, so a value stored and then marked during this
    // pass is picked up by the next one.
    const ULONG s = ChangeMask.TakeChanges();
    const ULONG mode = ReadParam(Mode);
    ULONG lm = attached != nullptr ? record.Latched() : 0;
    // The fixed head listener never moves, so these listener changes can't affect the voice; the
    // three factors still come from the record.
    if (mode == ModeHeadRelative) {
        lm &= ~(Ds3dListenerParams::PositionBit | Ds3dListenerParams::VelocityBit | Ds3dListenerParams::OrientationBit);
    }
    // A mode change can swap the listener, so every stage must rerun. This also makes up for bits
    // that a disabled voice's passes took and dropped.
    if ((s & ModeBit) && mode != ModeDisabled) {
        lm = Ds3dListenerParams::AllBits;
    }
    if ((s == 0 && lm == 0) || mode == ModeDisabled) {
        return;
    }
    const ReferenceListener listener =
        mode == ModeHeadRelative
            ? HeadListener
            : ReferenceListener{ReadParamVector(record.Position), ReadParamVector(record.Velocity),
                                ReadParamVector(record.OrientFront), ReadParamVector(record.OrientTop), record.Right};
    const Ds3dVector position = ReadParamVector(Position);
    const Ds3dVector velocity = ReadParamVector(Velocity);
    const Ds3dVector coneOrientation = ReadParamVector(ConeOrientation);
    auto changed = [&](ULONG sBits, ULONG lBits) { return (s & sBits) != 0 || (lm & lBits) != 0; };

    // In double precision: positions far apart but finite still give a finite distance and direction.
    const double dx = static_cast<double>(position.X) - listener.Position.X;
    const double dy = static_cast<double>(position.Y) - listener.Position.Y;
    const double dz = static_cast<double>(position.Z) - listener.Position.Z;

    if (changed(PositionBit, Ds3dListenerParams::PositionBit | Ds3dListenerParams::DistanceFactorBit)) {
        // Coincident points have no direction, and dividing by their distance would give NaN. A
        // Distance of exactly 0.0 marks the case for later stages.
        if (dx == 0.0 && dy == 0.0 && dz == 0.0) {
            Direction = {0.0f, 0.0f, 0.0f};
            Distance = 0.0;
        } else {
            Distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            Direction = {static_cast<float>(dx / Distance), static_cast<float>(dy / Distance),
                         static_cast<float>(dz / Distance)};
        }
    }
    if (changed(PositionBit, Ds3dListenerParams::PositionBit | Ds3dListenerParams::OrientationBit)) {
        if (Distance == 0.0) {
            Azimuth = 0.0f;
            Elevation = 0.0f;
        } else {
            const float f = Dot(Direction, listener.Front);
            const float r = Dot(Direction, listener.Right);
            const float t = Dot(Direction, listener.Top);
            // The larger of h and |t| becomes the divisor, so the arctangent's argument stays
            // within 0 to 1; the two forms meet at 45 degrees.
            const float h = std::sqrt(f * f + r * r);
            const float at = std::fabs(t);
            float elevation = 0.0f;
            // A front parallel to top leaves no plane to measure in: h = |t| = 0 is the horizon.
            if (h == 0.0f && at == 0.0f) {
                elevation = 0.0f;
            } else if (h <= at) {
                elevation = 90.0f - std::atan(h / at) * DegreesPerRadian;
            } else {
                elevation = std::atan(at / h) * DegreesPerRadian;
            }
            Elevation = t < 0.0f ? -elevation : elevation;
            const float af = std::fabs(f), ar = std::fabs(r);
            float azimuth = 0.0f;
            // Finds the angle in the first quadrant, then mirrors it by the signs of f and r. With
            // f = r = -0.5 the steps give 45, 135 and -135: behind, to the left.
            if (af <= ar) {
                azimuth = ar == 0.0f ? 0.0f : 90.0f - std::atan2(af, ar) * DegreesPerRadian;
            } else {
                azimuth = std::atan2(ar, af) * DegreesPerRadian;
            }
            if (f < 0.0f) {
                azimuth = 180.0f - azimuth;
            }
            if (r < 0.0f) {
                azimuth = -azimuth;
            }
            Azimuth = azimuth == -180.0f ? 180.0f : azimuth;
        }
    }
    if (changed(PositionBit | ConeOrientationBit, Ds3dListenerParams::PositionBit)) {
        const Ds3dVector& o = coneOrientation;
        const Ds3dVector& u = Direction;
        // For unit vectors at angle t, minus is 2 sin(t/2) and plus is 2 cos(t/2), so both
        // branches give 360 - 2t degrees, a full cone width. A source facing the listener has o =
        // -u and gets 0; one facing away gets 360.
        const float minus = Length(o.X - u.X, o.Y - u.Y, o.Z - u.Z);
        const float plus = Length(o.X + u.X, o.Y + u.Y, o.Z + u.Z);
        ConeAngle = minus > plus ? 229.1831f * std::atan2(plus, minus) : 360.0f - 229.1831f * std::atan2(minus, plus);
    }
    if (changed(PositionBit | ConeAnglesBit | ConeOrientationBit | ConeOutsideVolumeBit,
                Ds3dListenerParams::PositionBit)) {
        const float a = ConeAngle;
        const float inside = static_cast<float>(ReadParam(InsideConeAngle));
        const float outside = static_cast<float>(ReadParam(OutsideConeAngle));
        const float v = static_cast<float>(ReadParam(ConeOutsideVolume));
        // Between the cones the level is interpolated, not the gain: inside 90, outside 180, v =
        // -6000 and a = 135 give -3000, a gain of about 0.032. Reaching that branch implies
        // outside > inside, so the divisor isn't zero.
        if (a <= inside) {
            ConeGain = 1.0f;
        } else if (a < outside) {
            ConeGain = GainOfLevel(RoundEven((a - inside) * v / (outside - inside) + 0.000000015f));
        } else {
            ConeGain = GainOfLevel(v);
        }
    }
    if (changed(PositionBit | VelocityBit, Ds3dListenerParams::PositionBit | Ds3dListenerParams::VelocityBit |
                                               Ds3dListenerParams::DistanceFactorBit |
                                               Ds3dListenerParams::DopplerFactorBit)) {
        if (Distance == 0.0) {
            SourceRadialVelocity = 0.0;
            ListenerRadialVelocity = 0.0;
            PitchFactor = 1.0f;
        } else {
            // Both velocities are projected on the line from listener to source and kept, so
            // UpdateDoppler can redo the pitch without this pass.
            SourceRadialVelocity = (dx * velocity.X + dy * velocity.Y + dz * velocity.Z) / Distance;
            ListenerRadialVelocity =
                (dx * listener.Velocity.X + dy * listener.Velocity.Y + dz * listener.Velocity.Z) / Distance;
            PitchFactor = DopplerRatio(ListenerRadialVelocity, SourceRadialVelocity, ReadParam(record.DopplerFactor),
                                       ReadParam(record.DistanceFactor));
        }
    }
    if (changed(PositionBit | MinDistanceBit | MaxDistanceBit, Ds3dListenerParams::PositionBit |
                                                                  Ds3dListenerParams::RolloffFactorBit)) {
        const float level = DistanceLevel(ReadParam(record.RolloffFactor));
        // The half-unit shift towards zero makes the rounding drop the fraction: -602.9 moves to
        // -602.4 and becomes -602. A NaN level fails the next comparison and gives a gain of 0.
        const float n = level >= 0.0f ? RoundEven(level - 0.5f + 0.000000015f) : RoundEven(level + 0.5f - 0.000000015f);
        DistanceGain = n > -10000.0f ? std::pow(10.0f, n / 2000.0f) : 0.0f;
    }
}

// Works from the stored Distance, so the distance stage must have run. The level is 0 up to
// MinDistance and stops falling at MaxDistance: a minimum of 1, a rolloff of 1 and a distance of 2
// give -2000 * log10(2), about -602.
float Ds3dBufferParams::DistanceLevel(float rolloff) const
{
    const float m = ReadParam(MinDistance);
    const float far = ReadParam(MaxDistance);
    const double d = Distance;
    if (d <= m || m >= far) {
        return 0.0f;
    }
    if (d >= far) {
        return -2000.0f * std::log10(1.0f + rolloff * (far / m - 1.0f));
    }
    return static_cast<float>(-2000.0 * std::log10(1.0 + rolloff * (d / m - 1.0)));
}

float Ds3dBufferParams::AverageConeLevel(LONG extra) const
{
    return AverageConeLevel(ReadParam(ConeOutsideVolume), ReadParam(InsideConeAngle), ReadParam(OutsideConeAngle),
                            extra);
}

// Here c is the outside level as a power ratio, and a is the cosine of half a cone angle averaged
// from inside and outside, with outside weighted by c. That cone covers (1 - a) / 2 of a sphere at
// full power, the rest at c. Both angles 180 and a level sum of -2000 give c = 0.01, a = 0 and
// about -297.
float Ds3dBufferParams::AverageConeLevel(LONG outsideVolume, ULONG inside, ULONG outside, LONG extra)
{
    const float c = std::pow(10.0f, static_cast<float>(outsideVolume + extra) / 1000.0f);
    const float a = std::cos(((static_cast<float>(outside) * c + static_cast<float>(inside)) / (c + 1.0f)) *
                             0.008726646f);
    return 1000.0f * std::log10(((a + 1.0f) * c + (1.0f - a)) * 0.5f);
}

// Reuses the radial velocities of the last geometry pass and changes nothing but the pitch, so no
// change bits are involved.
void Ds3dBufferParams::UpdateDoppler(float doppler, float distanceFactor)
{
    PitchFactor = DopplerRatio(ListenerRadialVelocity, SourceRadialVelocity, doppler, distanceFactor);
}

/*
 * Checks and stores a 3D listener's parameters and records which of them changed. Each setter runs
 * its values through a Store helper, which rejects bad input, writes a differing value and adds
 * its bit to a local mask; the setter then hands that mask to ChangeMask. Marking comes after
 * writing, so a pass that picks up a bit finds the new value already stored.
 */
#include "driver/control/ds3d_listener_params.h"

#include <cfloat>

namespace {

constexpr float MaxWorldFactor = 10.0f;

bool IsZeroVector(const Ds3dVector& v) { return v.X == 0.0f && v.Y == 0.0f && v.Z == 0.0f; }

bool VectorDiffers(const Ds3dVector& stored, const Ds3dVector& value)
{
    return ParamDiffers(ReadParam(stored.X), value.X) || ParamDiffers(ReadParam(stored.Y), value.Y) ||
           ParamDiffers(ReadParam(stored.Z), value.Z);
}

}  // namespace

// Returns whether the value was acceptable, not whether it changed: an equal value gives true and
// no bit. One non-finite component rejects the whole vector and leaves the field alone.
bool Ds3dListenerParams::StoreVector(Ds3dVector& field, const Ds3dVector& value, ULONG bit, ULONG& collected)
{
    if (!IsFinite(value)) {
        return false;
    }
    if (VectorDiffers(field, value)) {
        WriteParamVector(field, value);
        collected |= bit;
    }
    return true;
}

// Front and top are accepted or rejected together and share one bit; a zero vector is refused
// because it has no direction. Their lengths are stored as given.
bool Ds3dListenerParams::StoreOrientation(const Ds3dVector& front, const Ds3dVector& top, ULONG& collected)
{
    if (!IsFinite(front) || !IsFinite(top) || IsZeroVector(front) || IsZeroVector(top)) {
        return false;
    }
    if (VectorDiffers(OrientFront, front) || VectorDiffers(OrientTop, top)) {
        WriteParamVector(OrientFront, front);
        WriteParamVector(OrientTop, top);
        collected |= OrientationBit;
    }
    return true;
}

bool Ds3dListenerParams::StoreFactor(float& field, float value, float low, float high, ULONG bit, ULONG& collected)
{
    if (!InParamRange(value, low, high)) {
        return false;
    }
    if (ParamDiffers(ReadParam(field), value)) {
        WriteParam(field, value);
        collected |= bit;
    }
    return true;
}

bool Ds3dListenerParams::SetPosition(const Ds3dVector& value)
{
    ULONG bits = 0;
    const bool accepted = StoreVector(Position, value, PositionBit, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

bool Ds3dListenerParams::SetVelocity(const Ds3dVector& value)
{
    ULONG bits = 0;
    const bool accepted = StoreVector(Velocity, value, VelocityBit, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

bool Ds3dListenerParams::SetOrientation(const Ds3dVector& front, const Ds3dVector& top)
{
    ULONG bits = 0;
    const bool accepted = StoreOrientation(front, top, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

bool Ds3dListenerParams::SetDistanceFactor(float value)
{
    ULONG bits = 0;
    // The FLT_MIN bound keeps out zero and negative factors, because the Doppler calculation
    // divides the speed of sound by this value.
    const bool accepted = StoreFactor(DistanceFactor, value, FLT_MIN, FLT_MAX, DistanceFactorBit, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

bool Ds3dListenerParams::SetRolloffFactor(float value)
{
    ULONG bits = 0;
    const bool accepted = StoreFactor(RolloffFactor, value, 0.0f, MaxWorldFactor, RolloffFactorBit, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

bool Ds3dListenerParams::SetDopplerFactor(float value)
{
    ULONG bits = 0;
    const bool accepted = StoreFactor(DopplerFactor, value, 0.0f, MaxWorldFactor, DopplerFactorBit, bits);
    ChangeMask.Mark(bits);
    return accepted;
}

// Judges each parameter by itself: a rolloff of 12 is dropped while a valid position in the same
// record is stored, and the result is true either way. One Mark at the end publishes the bits of
// the whole update together.
bool Ds3dListenerParams::SetAll(const Ds3dListenerRecord& values)
{
    ULONG bits = 0;
    StoreVector(Position, values.Position, PositionBit, bits);
    StoreVector(Velocity, values.Velocity, VelocityBit, bits);
    StoreOrientation(values.OrientFront, values.OrientTop, bits);
    StoreFactor(DistanceFactor, values.DistanceFactor, FLT_MIN, FLT_MAX, DistanceFactorBit, bits);
    StoreFactor(RolloffFactor, values.RolloffFactor, 0.0f, MaxWorldFactor, RolloffFactorBit, bits);
    StoreFactor(DopplerFactor, values.DopplerFactor, 0.0f, MaxWorldFactor, DopplerFactorBit, bits);
    ChangeMask.Mark(bits);
    return true;
}

Ds3dListenerRecord Ds3dListenerParams::GetAll() const
{
    // The initializers are positional, so their order must follow the record's member order.
    return {ReadParamVector(Position),        ReadParamVector(Velocity),         ReadParamVector(OrientFront),
            ReadParamVector(OrientTop),       ReadParam(DistanceFactor),    ReadParam(RolloffFactor),
            ReadParam(DopplerFactor)};
}

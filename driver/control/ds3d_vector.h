#pragma once
// A DirectSound 3D vector as the property sets exchange it: three little-endian floats.
#include <cmath>

#include "driver/control/parameter_record.h"

struct Ds3dVector {
    float X;
    float Y;
    float Z;
};

inline bool IsFinite(const Ds3dVector& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// A vector shared by request threads and the render thread, word by word (see ReadParam).
inline Ds3dVector ReadParamVector(const Ds3dVector& field)
{
    return {ReadParam(field.X), ReadParam(field.Y), ReadParam(field.Z)};
}
inline void WriteParamVector(Ds3dVector& field, const Ds3dVector& value)
{
    WriteParam(field.X, value.X);
    WriteParam(field.Y, value.Y);
    WriteParam(field.Z, value.Z);
}

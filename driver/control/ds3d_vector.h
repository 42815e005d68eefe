#pragma once
// A DirectSound 3D vector as the property sets exchange it: three little-endian floats.
#include <cmath>

struct Ds3dVector {
    float X;
    float Y;
    float Z;
};

inline bool IsFinite(const Ds3dVector& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

#pragma once
// A value that glides towards its target by a fixed step per call.

// One glide step of `step` towards the target, snapping when it would pass it.
inline float GlideLinear(float value, float target, float step)
{
    if (value < target) {
        value += step;
        return value > target ? target : value;
    }
    if (value > target) {
        value -= step;
        return value < target ? target : value;
    }
    return value;
}

#pragma once
// The DirectSound 3D listener record of a listener context: where the listener is, how it moves and
// faces, and the three world factors. Request threads store a value, then mark its change bit; the
// render thread takes the mask once per period and reads the record with it.
#include "driver/control/parameter_record.h"
#include "driver/control/voice_params.h"

class Ds3dListenerParams {
public:
    static constexpr ULONG PositionBit = 1;
    static constexpr ULONG VelocityBit = 2;
    static constexpr ULONG OrientationBit = 4;
    static constexpr ULONG DistanceFactorBit = 8;
    static constexpr ULONG RolloffFactorBit = 16;
    static constexpr ULONG DopplerFactorBit = 32;
    static constexpr ULONG AllBits = 127;

    // Render thread, at the start of a period in which the context changed: latches the change mask
    // and, when the orientation changed, derives the right vector (top x front, not normalised).
    ULONG TakeChanges()
    {
        const ULONG taken = ChangeMask.TakeChanges();
        if (taken & OrientationBit) {
            Right = {OrientTop.Y * OrientFront.Z - OrientTop.Z * OrientFront.Y,
                     OrientTop.Z * OrientFront.X - OrientTop.X * OrientFront.Z,
                     OrientTop.X * OrientFront.Y - OrientTop.Y * OrientFront.X};
        }
        return taken;
    }
    ULONG Latched() const { return ChangeMask.Latched(); }

    Ds3dVector Position{0.0f, 0.0f, 0.0f};
    Ds3dVector Velocity{0.0f, 0.0f, 0.0f};
    Ds3dVector OrientFront{0.0f, 0.0f, 1.0f};
    Ds3dVector OrientTop{0.0f, 1.0f, 0.0f};
    float DistanceFactor = 1.0f;  // metres per distance unit
    float RolloffFactor = 1.0f;
    float DopplerFactor = 1.0f;
    ParamChangeMask ChangeMask{AllBits};
    Ds3dVector Right{1.0f, 0.0f, 0.0f};
};

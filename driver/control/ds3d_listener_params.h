#pragma once
// The DirectSound 3D listener record of a listener context: where the listener is, how it moves and
// faces, and the three world factors. Request threads store a value, then mark its change bit; the
// render thread takes the mask once per period and reads the record with it.
#include "driver/control/parameter_record.h"
#include "driver/control/ds3d_vector.h"

// The 60-byte DirectSound 3D listener record that the listener property set exchanges.
struct Ds3dListenerRecord {
    Ds3dVector Position;
    Ds3dVector Velocity;
    Ds3dVector OrientFront;
    Ds3dVector OrientTop;
    float DistanceFactor;
    float RolloffFactor;
    float DopplerFactor;
};
static_assert(sizeof(Ds3dListenerRecord) == 60);

class Ds3dListenerParams {
public:
    static constexpr ULONG PositionBit = 1;
    static constexpr ULONG VelocityBit = 2;
    static constexpr ULONG OrientationBit = 4;
    static constexpr ULONG DistanceFactorBit = 8;
    static constexpr ULONG RolloffFactorBit = 16;
    static constexpr ULONG DopplerFactorBit = 32;
    static constexpr ULONG AllBits = 127;

    Ds3dListenerParams() = default;
    Ds3dListenerParams(const Ds3dListenerParams&) = delete;
    Ds3dListenerParams& operator=(const Ds3dListenerParams&) = delete;

    // Each returns false and leaves the record as it was for a refused value; an equal value is accepted
    // without a change bit.
    bool SetPosition(const Ds3dVector& value);
    bool SetVelocity(const Ds3dVector& value);
    // Front and top together: all six finite, neither vector all zero; neither normalised nor squared.
    bool SetOrientation(const Ds3dVector& front, const Ds3dVector& top);
    // Positive, normal and finite.
    bool SetDistanceFactor(float value);
    bool SetRolloffFactor(float value);  // 0 to 10
    bool SetDopplerFactor(float value);  // 0 to 10
    // Field group by field group: every valid group is stored, every invalid one skipped; always succeeds.
    bool SetAll(const Ds3dListenerRecord& values);
    // The record's first seven fields as the set exchanges them.
    Ds3dListenerRecord GetAll() const;

    // Render thread, at the start of a period in which the context changed: latches the change mask
    // and, when the orientation changed, derives the right vector (top x front, not normalised).
    ULONG TakeChanges()
    {
        const ULONG taken = ChangeMask.TakeChanges();
        if (taken & OrientationBit) {
            // Request threads may store the next orientation meanwhile: read each word whole.
            const Ds3dVector f = ReadParamVector(OrientFront);
            const Ds3dVector t = ReadParamVector(OrientTop);
            Right = {t.Y * f.Z - t.Z * f.Y, t.Z * f.X - t.X * f.Z, t.X * f.Y - t.Y * f.X};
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

private:
    bool StoreVector(Ds3dVector& field, const Ds3dVector& value, ULONG bit, ULONG& collected);
    bool StoreOrientation(const Ds3dVector& front, const Ds3dVector& top, ULONG& collected);
    static bool StoreFactor(float& field, float value, float low, float high, ULONG bit, ULONG& collected);
};

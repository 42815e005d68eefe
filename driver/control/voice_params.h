#pragma once
// The control-surface half of a voice: what an application sets on one sound buffer, and the link to the
// listener context whose listener it is heard through. Request threads write the values without a lock
// (store, then mark the change bit); the render thread takes the mask once per period before it reads them.
// A vector is stored component by component, so a period may read one half-written; its bit is set after
// the last component, so the next period reads it whole.
#include <atomic>

#include "driver/control/ds3d_vector.h"
#include "driver/control/listener_context.h"
#include "driver/control/parameter_record.h"
#include "driver/control/source_params.h"
#include "driver/control/voice_pin_levels.h"
#include "driver/core/base/mutex.h"
#include "driver/engine/param_client.h"


// The 60-byte DirectSound 3D buffer record that the buffer property set exchanges.
struct Ds3dBufferRecord {
    Ds3dVector Position;
    Ds3dVector Velocity;
    ULONG InsideConeAngle;
    ULONG OutsideConeAngle;
    Ds3dVector ConeOrientation;
    LONG ConeOutsideVolume;
    float MinDistance;
    float MaxDistance;
    ULONG Mode;
};
static_assert(sizeof(Ds3dBufferRecord) == 60);

// The 52-byte all-values record of the source-extent set: the box, its orientation and the mode word.
struct Ds3dExtentRecord {
    Ds3dVector CornerA;
    Ds3dVector CornerB;
    Ds3dVector Front;
    Ds3dVector Up;
    ULONG Mode;
};
static_assert(sizeof(Ds3dExtentRecord) == 52);

class Ds3dListenerParams;
class CEffectSlot;
class CEffectSlotHost;
class CVoiceMixParams;
class CVoiceSendParams;
class CVoiceSpatialParams;

// The engine voice's parameter sinks that the per-period update writes: the direct path, the positional
// values and one send per effect slot.
struct VoiceSinks {
    CVoiceMixParams& Mix;
    CVoiceSpatialParams& Spatial;
    CVoiceSendParams* Sends[4];
};

// The 3D block of a voice: the record's nine values, then what the block adds.
class Ds3dBufferParams : public Ds3dBufferRecord {
public:
    // Change bits, one per field (the two cone angles share one).
    static constexpr ULONG PositionBit = 1;
    static constexpr ULONG VelocityBit = 2;
    static constexpr ULONG ConeAnglesBit = 4;
    static constexpr ULONG ConeOrientationBit = 8;
    static constexpr ULONG ConeOutsideVolumeBit = 16;
    static constexpr ULONG MinDistanceBit = 32;
    static constexpr ULONG MaxDistanceBit = 64;
    static constexpr ULONG ModeBit = 128;
    static constexpr ULONG AllBits = 255;

    static constexpr ULONG ModeNormal = 0;
    static constexpr ULONG ModeHeadRelative = 1;
    static constexpr ULONG ModeDisabled = 2;

    Ds3dBufferParams() { SetDefaults(); }
    Ds3dBufferParams(const Ds3dBufferParams&) = delete;
    Ds3dBufferParams& operator=(const Ds3dBufferParams&) = delete;

    // Head-relative at the origin, with every bit set.
    void SetDefaults();

    // Each returns false and leaves the record as it was for a value out of range; an equal value is
    // accepted without a change bit.
    bool SetPosition(const Ds3dVector& value);
    bool SetVelocity(const Ds3dVector& value);
    bool SetConeAngles(ULONG inside, ULONG outside);
    bool SetConeOrientation(const Ds3dVector& value);
    bool SetConeOutsideVolume(LONG value);
    bool SetMinDistance(float value);
    bool SetMaxDistance(float value);
    bool SetMode(ULONG value);
    // Field by field: every valid value is stored, every invalid one skipped; always succeeds.
    bool SetAll(const Ds3dBufferRecord& values);

    // The source extent, stored for the set's gets only: rendering never reads it, so nothing is marked.
    void SetExtent(const Ds3dVector& cornerA, const Ds3dVector& cornerB);
    // Front and up as an orthonormal frame with its right vector, also when they are (anti-)parallel or
    // zero; false, nothing changed, for a non-finite component.
    bool SetExtentOrientation(const Ds3dVector& front, const Ds3dVector& up);
    void SetExtentMode(ULONG mode);
    // Corners and mode, and the orientation unless SetExtentOrientation refuses it; always succeeds.
    bool SetExtentAll(const Ds3dExtentRecord& values);
    Ds3dExtentRecord GetExtentAll() const;

    // Render thread, once per period while the voice has a context: takes the change mask and
    // recomputes each output whose inputs changed here or in the listener record.
    void UpdateGeometry();
    // Level in mB (0 or negative) of the distance law with rolloff factor `rolloff`.
    float DistanceLevel(float rolloff) const;
    // The cone's power averaged over all directions, in mB, with `extra` mB added outside it.
    float AverageConeLevel(LONG extra) const;
    // The same of cone values a caller read once.
    static float AverageConeLevel(LONG outsideVolume, ULONG inside, ULONG outside, LONG extra);
    // PitchFactor again from the stored radial velocities.
    void UpdateDoppler(float doppler, float distanceFactor);

    const Ds3dListenerParams* Listener = nullptr; // the attached context's listener; null while detached
    ParamChangeMask ChangeMask{AllBits};

    // Derived by the geometry pass.
    float Azimuth;
    float Elevation;
    float DistanceGain;
    float ConeGain;
    float PitchFactor;
    double Distance;
    Ds3dVector Direction;
    double SourceRadialVelocity;
    double ListenerRadialVelocity;
    float ConeAngle;

    // The source extent: a box and its orientation (front and up stored orthonormalised), its mode word and
    // the right vector derived from front and up.
    Ds3dVector ExtentCornerA;
    Ds3dVector ExtentCornerB;
    Ds3dVector ExtentFront;
    Ds3dVector ExtentUp;
    ULONG ExtentMode;
    Ds3dVector ExtentRight;

private:
    // Stores a differing vector, then marks `bit`; refuses a non-finite component.
    bool StoreVector(Ds3dVector& field, const Ds3dVector& value, ULONG bit, ULONG& collected);
    bool StoreConeAngles(ULONG inside, ULONG outside, ULONG& collected);
    bool StoreConeOrientation(const Ds3dVector& value, ULONG& collected);
    bool StoreConeOutsideVolume(LONG value, ULONG& collected);
    bool StoreMinDistance(float value, ULONG& collected);
    bool StoreMaxDistance(float value, ULONG& collected);
    bool StoreMode(ULONG value, ULONG& collected);
    // Runs one store, then marks what it collected; passes its result through.
    template <class Store> bool Apply(Store store)
    {
        ULONG bits = 0;
        const bool accepted = store(bits);
        ChangeMask.Mark(bits);
        return accepted;
    }
};

// One per client stream pin, embedded in it.
class CVoiceParams : public IParamModel {
public:
    // Bit 0 of the change mask: the voice is re-evaluated in full at the next period.
    static constexpr ULONG ReevaluateBit = 1;

    CVoiceParams();
    // Leaves its context first, so the context never holds a freed voice.
    virtual ~CVoiceParams();
    CVoiceParams(const CVoiceParams&) = delete;
    CVoiceParams& operator=(const CVoiceParams&) = delete;

    // Under the lock: takes a reference on the context and sets bit 0. Refused while attached to a context
    // (a voice never moves). Only CListenerContext::AddVoice calls it, holding the context's mutex.
    bool AttachContext(CListenerContext& context);
    // Under the lock: drops the listener link and the context's reference. Only the context calls it.
    void DetachContext();
    // The attached context with one reference for the caller to release, or null.
    CListenerContext* GetContext();

    // Render thread, once per period, from the engine voice linked to it: its sinks get what changed.
    void UpdatePeriod(CParamClient& client) override;
    void UpdatePeriod(const VoiceSinks& sinks);

    ParamChangeMask ChangeMask{0};
    CMutex Lock; // the context link
    VoicePinLevels Levels;
    Ds3dBufferParams Ds3d;
    // How the voice is heard in the environment, one record per API version, in this order; each reads
    // the 3D block above.
    Orb1BufferParams Orb1{&Ds3d};
    Orb2BufferParams Orb2{&Ds3d};
    Orb3BufferParams Orb3{&Ds3d};
    Orb4SourceParams Orb4{&Ds3d};
    Orb5SourceParams Orb5{&Ds3d};
    I3dl2BufferParams I3dl2{&Ds3d};
    float LastGain = 0.0f; // the last gain and distance pushed, so unchanged ones are not pushed again
    double LastDistance = 0.0;
    CParamClient* EngineLink = nullptr; // the engine voice's parameter link, set when the engine voice is made

private:
    friend class CListenerContext;

    // Sends `first` to 3 take the pin's send gains, an open high-frequency path and the neutral cut-off.
    void FillSends(const VoiceSinks& sinks, ULONG first);
    static void PushSend(CVoiceSendParams& send, float gain, float highFrequencyGain, float cutoff);
    // The record of the context's API version gives the sends and the positional filter; returns the direct
    // gain before clamping and scales `distance` where the version has its own distance factor.
    float UpdateEnvironment(const VoiceSinks& sinks, CListenerContext& context, bool reset, double& distance);
    // Versions 2, 3 and I3DL2: the room of the reverb in effect slot 0.
    float UpdateRoom(const VoiceSinks& sinks, CEffectSlotHost* host, ULONG version, bool reset);
    // Versions 4 and 5: a send per effect slot, cut at the primary slot's reference frequency.
    template <class Record, class Block>
    void PushSlotSends(const VoiceSinks& sinks, const Record& record, const Block& block);

    // Written under Lock; holds one reference. The render thread reads it without the lock, inside
    // m_Rendering, and DetachContext waits for that to end before it drops the reference.
    std::atomic<CListenerContext*> m_Context{nullptr};
    std::atomic<bool> m_Rendering{false};
    // Render thread: slot 0 held no reverb in a period of version 2, 3 or I3DL2, so the next period with one
    // recomputes and pushes everything.
    bool m_RoomWaiting = false;
    // Node in the voice list of m_Context, under that context's mutex; linked exactly while attached, since
    // the context attaches and detaches a voice holding its own mutex.
    OwnedListLink<CVoiceParams> m_Link;
};

/*
 * Keeps a voice's 3D settings and, once per period, turns them together with its pin levels and
 * listener context into calls on the engine's sinks. Setters validate and store values and collect
 * change bits; UpdatePeriod takes the pending bits, recomputes the geometry, lets the context's
 * API version shape the direct and send gains, and pushes the results. A voice without a context
 * gets only its pin levels. Attaching and detaching happen under Lock, while the period takes no
 * lock and announces itself through m_Rendering, which DetachContext waits on before it drops the
 * context reference.
 */
#include "driver/control/voice_params.h"

#include "driver/control/ds3d_listener_params.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/engine/voice.h"

#include <cmath>
#include <thread>

namespace {

constexpr Ds3dVector Zero{0.0f, 0.0f, 0.0f};

// The cut-off in Hz of a low-pass that leaves the signal open.
constexpr float NeutralCutoff = 5000.0f;

} // namespace

// The computed results are reset along with the settings, to those of a source that is neither
// attenuated nor shifted: gains and pitch factor 1, angles and distance 0. Cone angles of 360 put
// every direction inside the cone.
void Ds3dBufferParams::SetDefaults()
{
    Listener = nullptr;
    Position = Zero;
    Velocity = Zero;
    InsideConeAngle = 360;
    OutsideConeAngle = 360;
    ConeOrientation = {0.0f, 0.0f, 1.0f};
    ConeOutsideVolume = 0;
    MinDistance = 1.0f;
    MaxDistance = 1000000000.0f;
    // Head-relative, so an untouched 3D voice sits at the listener.
    Mode = ModeHeadRelative;
    ChangeMask.ClearChanges();
    ChangeMask.StoreDefaults(AllBits);
    Azimuth = 0.0f;
    Elevation = 0.0f;
    DistanceGain = 1.0f;
    ConeGain = 1.0f;
    PitchFactor = 1.0f;
    Distance = 0.0;
    Direction = Zero;
    SourceRadialVelocity = 0.0;
    ListenerRadialVelocity = 0.0;
    ConeAngle = 0.0f;
    ExtentCornerA = Zero;
    ExtentCornerB = Zero;
    ExtentFront = {0.0f, 0.0f, 1.0f};
    ExtentUp = {0.0f, 1.0f, 0.0f};
    ExtentMode = 100;
    ExtentRight = Zero;
}

// False means refused (NaN or infinity), not unchanged: an equal vector returns true but adds no
// bit. The bit goes into collected rather than the mask, so a caller can mark it once the values
// are in place.
bool Ds3dBufferParams::StoreVector(Ds3dVector& field, const Ds3dVector& value, ULONG bit, ULONG& collected)
{
    if (!IsFinite(value)) {
        return false;
    }
    if (ParamDiffers(ReadParam(field.X), value.X) || ParamDiffers(ReadParam(field.Y), value.Y) ||
        ParamDiffers(ReadParam(field.Z), value.Z)) {
        WriteParam(field.X, value.X);
        WriteParam(field.Y, value.Y);
        WriteParam(field.Z, value.Z);
        collected |= bit;
    }
    return true;
}

// Both angles share one bit and are checked before either is written, so a bad one leaves the pair
// as it was.
bool Ds3dBufferParams::StoreConeAngles(ULONG inside, ULONG outside, ULONG& collected)
{
    // Either order is accepted: an outside angle smaller than the inside one is the client's choice.
    if (inside > 360 || outside > 360) {
        return false;
    }
    if (ReadParam(InsideConeAngle) != inside || ReadParam(OutsideConeAngle) != outside) {
        WriteParam(InsideConeAngle, inside);
        WriteParam(OutsideConeAngle, outside);
        collected |= ConeAnglesBit;
    }
    return true;
}

// The vector is kept as given, not normalised: {0, 0, 5} is stored with its length. NaN and
// infinity are refused by StoreVector.
bool Ds3dBufferParams::StoreConeOrientation(const Ds3dVector& value, ULONG& collected)
{
    // A zero orientation has no direction to measure the cone from.
    if (value.X == 0.0f && value.Y == 0.0f && value.Z == 0.0f) {
        return false;
    }
    return StoreVector(ConeOrientation, value, ConeOrientationBit, collected);
}

bool Ds3dBufferParams::StoreConeOutsideVolume(LONG value, ULONG& collected)
{
    if (!InParamRange(value, -10000, 0)) {
        return false;
    }
    StoreParam(ConeOutsideVolume, value, ConeOutsideVolumeBit, collected);
    return true;
}

bool Ds3dBufferParams::StoreMinDistance(float value, ULONG& collected)
{
    // Zero is refused here, although StoreMaxDistance accepts it.
    if (!std::isfinite(value) || !(value > 0.0f)) {
        return false;
    }
    StoreParam(MinDistance, value, MinDistanceBit, collected);
    return true;
}

bool Ds3dBufferParams::StoreMaxDistance(float value, ULONG& collected)
{
    // May lie below the minimum distance.
    if (!std::isfinite(value) || !(value >= 0.0f)) {
        return false;
    }
    StoreParam(MaxDistance, value, MaxDistanceBit, collected);
    return true;
}

bool Ds3dBufferParams::StoreMode(ULONG value, ULONG& collected)
{
    // Relies on ModeDisabled being the highest mode value; a mode numbered above it would be
    // refused.
    if (value > ModeDisabled) {
        return false;
    }
    StoreParam(Mode, value, ModeBit, collected);
    return true;
}

// Like the other single-value setters, this passes its Store helper to Apply, which supplies the
// bit word. SetAll uses the same helpers, so both ways in apply the same checks.
bool Ds3dBufferParams::SetPosition(const Ds3dVector& value)
{
    return Apply([&](ULONG& bits) { return StoreVector(Position, value, PositionBit, bits); });
}

bool Ds3dBufferParams::SetVelocity(const Ds3dVector& value)
{
    return Apply([&](ULONG& bits) { return StoreVector(Velocity, value, VelocityBit, bits); });
}

bool Ds3dBufferParams::SetConeAngles(ULONG inside, ULONG outside)
{
    return Apply([&](ULONG& bits) { return StoreConeAngles(inside, outside, bits); });
}

bool Ds3dBufferParams::SetConeOrientation(const Ds3dVector& value)
{
    return Apply([&](ULONG& bits) { return StoreConeOrientation(value, bits); });
}

bool Ds3dBufferParams::SetConeOutsideVolume(LONG value)
{
    return Apply([&](ULONG& bits) { return StoreConeOutsideVolume(value, bits); });
}

bool Ds3dBufferParams::SetMinDistance(float value)
{
    return Apply([&](ULONG& bits) { return StoreMinDistance(value, bits); });
}

bool Ds3dBufferParams::SetMaxDistance(float value)
{
    return Apply([&](ULONG& bits) { return StoreMaxDistance(value, bits); });
}

bool Ds3dBufferParams::SetMode(ULONG value)
{
    return Apply([&](ULONG& bits) { return StoreMode(value, bits); });
}

// Helper results are ignored on purpose of the return value: a refused field keeps its old value
// while the rest are stored. A record with MinDistance 0, for example, still updates the position.
// The bits are marked once, after the last field is written.
bool Ds3dBufferParams::SetAll(const Ds3dBufferRecord& values)
{
    ULONG bits = 0;
    StoreVector(Position, values.Position, PositionBit, bits);
    StoreVector(Velocity, values.Velocity, VelocityBit, bits);
    StoreConeAngles(values.InsideConeAngle, values.OutsideConeAngle, bits);
    StoreConeOrientation(values.ConeOrientation, bits);
    StoreConeOutsideVolume(values.ConeOutsideVolume, bits);
    StoreMinDistance(values.MinDistance, bits);
    StoreMaxDistance(values.MaxDistance, bits);
    StoreMode(values.Mode, bits);
    ChangeMask.Mark(bits);
    return true;
}

namespace {

// Below this in every component a vector counts as zero, and two unit vectors within it as one direction.
constexpr float ExtentTolerance = 0.0001f;
// A hundred times the tolerance, so a nudged zero vector no longer counts as zero.
constexpr float ExtentNudge = 0.01f;

bool ExtentNearlyZero(const Ds3dVector& v)
{
    return std::fabs(v.X) < ExtentTolerance && std::fabs(v.Y) < ExtentTolerance && std::fabs(v.Z) < ExtentTolerance;
}

bool ExtentNearlyEqual(const Ds3dVector& a, const Ds3dVector& b)
{
    return std::fabs(a.X - b.X) < ExtentTolerance && std::fabs(a.Y - b.Y) < ExtentTolerance &&
           std::fabs(a.Z - b.Z) < ExtentTolerance;
}

// The length's square root in double precision.
Ds3dVector ExtentUnit(const Ds3dVector& v)
{
    // Squares of large floats overflow in single precision: 1e30 squared is 1e60, which only a
    // double holds. The vector must not be zero, or the divisions below have no finite result.
    const double length = std::sqrt(static_cast<double>(v.X) * v.X + static_cast<double>(v.Y) * v.Y +
                                     static_cast<double>(v.Z) * v.Z);
    return {static_cast<float>(v.X / length), static_cast<float>(v.Y / length), static_cast<float>(v.Z / length)};
}

Ds3dVector ExtentCross(const Ds3dVector& a, const Ds3dVector& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

} // namespace

// The extent setters mark no change bit, so storing an extent does not by itself start a
// re-evaluation.
void Ds3dBufferParams::SetExtent(const Ds3dVector& cornerA, const Ds3dVector& cornerB)
{
    WriteParamVector(ExtentCornerA, cornerA);
    WriteParamVector(ExtentCornerB, cornerB);
}

// Builds a right-angled frame from the two vectors. Front keeps its direction unless it has to be
// nudged, and up is derived again: front {0, 0, 1} with up {0, 1, 1} stores right {1, 0, 0} and up
// {0, 1, 0}.
bool Ds3dBufferParams::SetExtentOrientation(const Ds3dVector& front, const Ds3dVector& up)
{
    if (!IsFinite(front) || !IsFinite(up)) {
        return false;
    }
    Ds3dVector f = front;
    Ds3dVector u = up;
    if (ExtentNearlyZero(f)) {
        f.Y = ExtentNudge;
    }
    if (ExtentNearlyZero(u)) {
        u.Z = ExtentNudge;
    }
    // Unit length first, because the comparison below is about direction: {0, 0, 1} and {0, 0, 5}
    // must count as equal.
    f = ExtentUnit(f);
    u = ExtentUnit(u);
    // Opposite directions have no right vector either: they are nudged apart like equal ones.
    const Ds3dVector minusU{-u.X, -u.Y, -u.Z};
    if (ExtentNearlyEqual(f, u) || ExtentNearlyEqual(f, minusU)) {
        // With both at {0, 1, 0}, up becomes {0, 1, 0.01} and front {0, 0.99, 0}. Their cross
        // product then has a length, and the frame ends up with right {-1, 0, 0} and up {0, 0, 1}.
        u.Z += ExtentNudge;
        f.Y -= ExtentNudge;
    }
    // The nudge changed the lengths, so both are normalised again before front is stored.
    f = ExtentUnit(f);
    u = ExtentUnit(u);
    // The operand order sets the handedness: up {0, 1, 0} crossed with front {0, 0, 1} gives right
    // {1, 0, 0}. Swapping them would mirror the frame.
    const Ds3dVector right = ExtentUnit(ExtentCross(u, f));
    WriteParamVector(ExtentFront, f);
    WriteParamVector(ExtentRight, right);
    WriteParamVector(ExtentUp, ExtentUnit(ExtentCross(f, right)));
    return true;
}

void Ds3dBufferParams::SetExtentMode(ULONG mode) { WriteParam(ExtentMode, mode); }

// A refused orientation leaves the previous frame standing, while the corners and the mode are
// still stored.
bool Ds3dBufferParams::SetExtentAll(const Ds3dExtentRecord& values)
{
    SetExtent(values.CornerA, values.CornerB);
    SetExtentOrientation(values.Front, values.Up);
    SetExtentMode(values.Mode);
    return true;
}

// Front and up come back as SetExtentOrientation stored them, normalised and at right angles, not
// as the client passed them.
Ds3dExtentRecord Ds3dBufferParams::GetExtentAll() const
{
    return {ReadParamVector(ExtentCornerA), ReadParamVector(ExtentCornerB), ReadParamVector(ExtentFront),
            ReadParamVector(ExtentUp), ReadParam(ExtentMode)};
}

// The link starts as an empty list entry pointing at itself, and Owner leads from the entry back
// to the voice. No voice bit is pending until AttachContext marks one.
CVoiceParams::CVoiceParams()
{
    ChangeMask.ClearChanges();
    InitializeListHead(&m_Link.Entry);
    m_Link.Owner = this;
}

CVoiceParams::~CVoiceParams()
{
    // The context's reference keeps it alive through RemoveVoice, which may drop the last one.
    if (CListenerContext* context = GetContext()) {
        context->RemoveVoice(*this);
        context->Release();
    }
}

// A voice has at most one context: a second attach returns false and changes nothing. The
// reference taken here is the one DetachContext releases.
bool CVoiceParams::AttachContext(CListenerContext& context)
{
    CMutexLock lock(Lock);
    if (m_Context.load() != nullptr) {
        return false;
    }
    m_Context.store(&context);
    context.AddRef();
    // The geometry pass reads the listener through this, so the distance factor follows the context.
    WriteParam(Ds3d.Listener, static_cast<const Ds3dListenerParams*>(&context.Listener));
    // Bits taken while the voice was detached are gone, so the first attached period has to
    // evaluate everything.
    ChangeMask.Mark(ReevaluateBit);
    return true;
}

void CVoiceParams::DetachContext()
{
    // Declared outside the locked block so that the reference can be released after Lock is let
    // go.
    CListenerContext* context;
    {
        CMutexLock lock(Lock);
        WriteParam(Ds3d.Listener, static_cast<const Ds3dListenerParams*>(nullptr));
        // Pairs with UpdatePeriod, which raises m_Rendering before it loads m_Context. This side
        // swaps the pointer first and reads the flag second, so either the period finds null or
        // the loop below sees the flag. Reversing either order would let a period use a released
        // context.
        context = m_Context.exchange(nullptr);
        // A period that found the context before the exchange may still read it: it ends within
        // microseconds. Waited for under the lock: once the voice reads detached, its owner may free it,
        // so nothing of the voice is touched after the lock goes.
        while (m_Rendering.load()) {
            std::this_thread::yield();
        }
    }
    // Callers hold their own reference, so this never frees the context under its own mutex.
    if (context != nullptr) {
        context->Release();
    }
}

// The reference is added under Lock, so DetachContext cannot drop the voice's own between the load
// and the AddRef. The caller must release a non-null result.
CListenerContext* CVoiceParams::GetContext()
{
    CMutexLock lock(Lock);
    CListenerContext* context = m_Context.load();
    if (context != nullptr) {
        context->AddRef();
    }
    return context;
}

void CVoiceParams::UpdatePeriod(CParamClient& client)
{
    // Only engine voices carry a voice's parameters.
    if (auto* voice = dynamic_cast<CVoice*>(&client)) {
        UpdatePeriod(VoiceSinks{voice->MixParams, voice->SpatialParams,
                                {&voice->SendParams[0], &voice->SendParams[1], &voice->SendParams[2],
                                 &voice->SendParams[3]}});
    }
}

// Pushes the pin's own send levels with an open filter. Callers pass first = 1 when send 0 belongs
// to the environment.
void CVoiceParams::FillSends(const VoiceSinks& sinks, ULONG first)
{
    for (ULONG i = first; i < VoicePinLevels::SendCount; ++i) {
        PushSend(*sinks.Sends[i], Levels.SendGain[i], 1.0f, NeutralCutoff);
    }
}

void CVoiceParams::UpdatePeriod(const VoiceSinks& sinks)
{
    // Both masks are taken before any value is read, so a change that arrives during the period
    // stays pending for the next one.
    const ULONG voiceMask = ChangeMask.TakeChanges();
    const ULONG levels = Levels.TakeChanges();
    if (levels & (VoicePinLevels::VolumeBit | VoicePinLevels::NodeVolumeBit)) {
        // One changed side can move the shared middle positions too, so all positions are pushed.
        for (ULONG p = 0; p < VoicePinLevels::ChannelCount; ++p) {
            sinks.Mix.SetChannelGain(p, Levels.ChannelGain[p]);
        }
    }
    if (levels & VoicePinLevels::FrequencyRatioBit) {
        sinks.Mix.SetFrequencyRatio(ReadParam(Levels.FrequencyRatio));
    }

    // The voice's reference keeps the context alive while this period reads it: a request thread that
    // detaches the voice meanwhile waits for the period before it drops that reference. No lock, so a still
    // voice costs a few loads.
    struct RenderingScope {
        // Must be set before m_Context is loaded below. The destructor clears it on each return
        // path; a path that left it set would keep DetachContext waiting.
        explicit RenderingScope(std::atomic<bool>& flag) : Flag(flag) { Flag.store(true); }
        ~RenderingScope() { Flag.store(false, std::memory_order_release); }
        std::atomic<bool>& Flag;
    } rendering(m_Rendering);
    CListenerContext* context = m_Context.load();
    if (context == nullptr) {
        // Detached: only the pin's levels reach the engine.
        if (levels & VoicePinLevels::SendLevelsBit) {
            FillSends(sinks, 0);
        }
        return;
    }
    // Read without being taken, since other voices attached to the same context need the same
    // bits.
    const ULONG contextMask = context->ChangeMask.Latched();
    // Ds3d's own change mask is not consulted here: a request that stores a 3D value also has to
    // mark the context for the voice to get past this test.
    if (((voiceMask | contextMask) & CListenerContext::ListenerChanged) == 0) {
        return;
    }
    // A new API version counts as a reset because the sinks still hold what the previous version's
    // branch pushed.
    const bool reset = (voiceMask & ReevaluateBit) != 0 || (contextMask & CListenerContext::ApiVersionChanged) != 0;
    Ds3d.UpdateGeometry();
    const Ds3dListenerParams* listener = ReadParam(Ds3d.Listener);
    // DetachContext clears the listener pointer before it waits for the period, so it can be null
    // here although the context was found.
    const float distanceFactor = listener != nullptr ? ReadParam(listener->DistanceFactor) : 1.0f;
    // Geometry distance times the listener's factor: 4 units at a factor of 0.5 give 2.
    // UpdateEnvironment may scale the result further.
    double distance = static_cast<double>(distanceFactor) * Ds3d.Distance;
    float gain = UpdateEnvironment(sinks, *context, reset, distance);

    if (gain > 1.0f) {
        gain = 1.0f;
    }
    sinks.Spatial.SetPositional(ReadParam(Ds3d.Mode) != Ds3dBufferParams::ModeDisabled ? 1 : 0);
    // Gain and distance go out together, and only when one of them moved. Going from {0, 0, 2} to
    // {2, 0, 0} keeps both, so only the direction below carries the change. LastGain is also what
    // UpdateRoom returns while it has no reverb.
    if ((voiceMask & ReevaluateBit) != 0 || gain != LastGain || distance != LastDistance) {
        LastGain = gain;
        LastDistance = distance;
        sinks.Spatial.SetGain(gain);
        sinks.Spatial.SetBlend(distance);
    }
    sinks.Spatial.SetPitchFactor(Ds3d.PitchFactor);
    sinks.Spatial.SetDirection(Ds3d.Azimuth, Ds3d.Elevation);
}

// Every position gets the same gain, so one send costs a call per position plus two.
void CVoiceParams::PushSend(CVoiceSendParams& send, float gain, float highFrequencyGain, float cutoff)
{
    for (ULONG p = 0; p < VoicePinLevels::ChannelCount; ++p) {
        send.SetChannelGain(p, gain);
    }
    send.SetHighFrequencyGain(highFrequencyGain);
    send.SetCutoff(cutoff);
}

// Returns the gain of the direct path, which the caller limits to 1, and may scale distance in
// place. Constant sink values are pushed only on reset, the computed ones in each evaluated
// period.
float CVoiceParams::UpdateEnvironment(const VoiceSinks& sinks, CListenerContext& context, bool reset,
                                      double& distance)
{
    const float geometry = Ds3d.ConeGain * Ds3d.DistanceGain;
    CEffectSlotHost* host = context.GetSlotHost();
    const ULONG version = context.GetApiVersion();
    switch (version) {
    case ApiVersionOrb1:
        // Only send 0 carries reverb in this version. Its filter and the other sends depend on
        // nothing computed here, so they are set on reset alone.
        Orb1.UpdateGains(reset);
        if (reset) {
            sinks.Spatial.SetHighFrequencyGain(1.0f);
            sinks.Spatial.SetCutoff(NeutralCutoff);
            sinks.Sends[0]->SetHighFrequencyGain(1.0f);
            sinks.Sends[0]->SetCutoff(NeutralCutoff);
            FillSends(sinks, 1);
        }
        for (ULONG p = 0; p < VoicePinLevels::ChannelCount; ++p) {
            sinks.Sends[0]->SetChannelGain(p, Orb1.ReverbShare);
        }
        return geometry * Orb1.DirectShare;
    case ApiVersionOrb2:
    case ApiVersionOrb3:
    case ApiVersionI3dl2:
        return UpdateRoom(sinks, host, version, reset);
    case ApiVersionOrb4:
    case ApiVersionOrb5: {
        // Starts out all null, so without a host the records are handed empty slots.
        CEffectSlot* slots[SourceSlotCount] = {};
        if (host != nullptr) {
            for (ULONG i = 0; i < SourceSlotCount; ++i) {
                slots[i] = host->GetSlot(i);
            }
        }
        if (version == ApiVersionOrb4) {
            Orb4.UpdateGains(slots, context.Orb4, reset);
            PushSlotSends(sinks, Orb4, context.Orb4);
        } else {
            Orb5.UpdateGains(slots, context.Orb5, reset);
            PushSlotSends(sinks, Orb5, context.Orb5);
        }
        // The environment has a distance factor of its own, applied on top of the listener's: 2
        // with a factor of 0.5 becomes 1.
        distance *= version == ApiVersionOrb4 ? context.Orb4.GetAll().DistanceFactor
                                              : context.Orb5.GetAll().DistanceFactor;
        // DistanceGain is left out, as in the ApiVersionOrb3 case of UpdateRoom.
        return Ds3d.ConeGain * (version == ApiVersionOrb4 ? Orb4.DirectGain : Orb5.DirectGain);
    }
    default:
        if (reset) {
            sinks.Spatial.SetCutoff(NeutralCutoff);
            FillSends(sinks, 0);
        }
        return geometry;
    }
}

// Serves the versions whose single room is the reverb in slot 0: its gains feed send 0 and the
// direct path, and the remaining sends keep the pin's levels.
float CVoiceParams::UpdateRoom(const VoiceSinks& sinks, CEffectSlotHost* host, ULONG version, bool reset)
{
    CEffectSlot* slot = host != nullptr ? host->GetSlot(0) : nullptr;
    // Each GetEffect is matched by one ReleaseEffect, on the early return as well.
    CSlotEffect* effect = slot != nullptr ? slot->GetEffect() : nullptr;
    auto* reverb = effect != nullptr && effect->GetType() == EffectTypeReverb ? dynamic_cast<CReverbSlotEffect*>(effect)
                                                                              : nullptr;
    if (reverb == nullptr) {
        // Another version's client left slot 0 without a reverb: the room has no values to come from, so
        // the voice keeps what it was last given, and the first period with a reverb again starts over.
        if (slot != nullptr) {
            slot->ReleaseEffect(effect);
        }
        m_RoomWaiting = true;
        return LastGain;
    }
    // A reset that came while no reverb was there has already been taken from the masks;
    // m_RoomWaiting carries it over to this period.
    const bool all = reset || m_RoomWaiting;
    m_RoomWaiting = false;
    const SourceRoomGains* gains;
    float geometry = Ds3d.ConeGain * Ds3d.DistanceGain;
    float cutoff = NeutralCutoff;
    if (version == ApiVersionOrb2) {
        Orb2.UpdateGains(reverb->Orb2, all);
        gains = &Orb2;
    } else if (version == ApiVersionOrb3) {
        Orb3.UpdateGains(reverb->Orb3, all);
        gains = &Orb3;
        geometry = Ds3d.ConeGain;  // the record applies the distance itself
        cutoff = ReadParam(reverb->Orb3.Published.HFReference);
    } else {
        I3dl2.UpdateGains(reverb->I3dl2, all);
        gains = &I3dl2;
        cutoff = ReadParam(reverb->I3dl2.Published.HFReference);
    }
    // Nothing below needs the effect: gains points at a record inside the voice, and cutoff is a
    // copy.
    slot->ReleaseEffect(effect);

    if (all) {
        // This version reads no reference frequency, so its cut-offs are fixed and set once; the
        // others push theirs in each evaluated period further down.
        if (version == ApiVersionOrb2) {
            sinks.Spatial.SetCutoff(NeutralCutoff);
            sinks.Sends[0]->SetCutoff(NeutralCutoff);
        }
        FillSends(sinks, 1);
    }
    CVoiceSendParams& room = *sinks.Sends[0];
    for (ULONG p = 0; p < VoicePinLevels::ChannelCount; ++p) {
        room.SetChannelGain(p, gains->RoomGain);
    }
    room.SetHighFrequencyGain(gains->RoomHFGain);
    sinks.Spatial.SetHighFrequencyGain(gains->DirectHFGain);
    if (version != ApiVersionOrb2) {
        room.SetCutoff(cutoff);
        sinks.Spatial.SetCutoff(cutoff);
    }
    // Direct gain on top of the geometry: 0.5 from cone and distance with a DirectGain of 0.5
    // returns 0.25.
    return geometry * gains->DirectGain;
}

// Shared by the two slot-based versions: record holds the voice's computed gains, block the
// context's settings for the same version.
template <class Record, class Block>
void CVoiceParams::PushSlotSends(const VoiceSinks& sinks, const Record& record, const Block& block)
{
    // The cut-off follows the primary slot's reverb when it has a reference of its own.
    const float cutoff = record.PrimaryHFReference != 0.0f ? record.PrimaryHFReference : block.GetAll().HFReference;
    // A mask of 0b0101 opens sends 0 and 2. Sends 1 and 3 are pushed with gain 0 rather than
    // skipped, which silences a slot that has just become inactive.
    for (ULONG i = 0; i < SourceSlotCount; ++i) {
        const float gain = (record.ActiveSlotMask & (1u << i)) != 0 ? record.SendGain[i] : 0.0f;
        PushSend(*sinks.Sends[i], gain, record.SendHFGain[i], cutoff);
    }
    sinks.Spatial.SetHighFrequencyGain(record.DirectHFGain);
    sinks.Spatial.SetCutoff(cutoff);
}

// The source gain models: once per period the record of the context's API version turns its levels, the
// voice's geometry, the listener's factors and the reverb's values into the direct and room gains (versions
// 1, 2, 3 and I3DL2) or the direct gain and one send per effect slot (versions 4 and 5). Each derived value
// is recomputed only when one of its sources changed in this period.
#include "driver/control/source_gain_terms.h"
#include "driver/control/source_params.h"

#include <algorithm>

#include "driver/control/ds3d_listener_params.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/environment_listener_params.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/reverb_params.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/control/voice_params.h"
#include "driver/interface/driver_property_sets.h"

using namespace source_gain;

namespace {

using B = Ds3dBufferParams;
using L = Ds3dListenerParams;

// Buffer record flags.
constexpr ULONG DirectHFAuto = 1;
constexpr ULONG RoomAuto = 2;
constexpr ULONG RoomHFAuto = 4;

// A latched mask of all ones passes every test against a nonzero mask, so a full update needs no
// separate path through the models.
constexpr ULONG Everything = ~0u;

// Lets the models read listener factors without a null test of their own. A voice with no listener
// gets one shared block of default values. The pointer is read once, so the test and the
// dereference see the same listener.
const Ds3dListenerParams& ListenerOf(const Ds3dBufferParams& block)
{
    static const Ds3dListenerParams Unattached{};
    const Ds3dListenerParams* listener = ReadParam(block.Listener);
    return listener != nullptr ? *listener : Unattached;
}

// The latched masks of one period: the record's own, the voice's 3D block, the listener and the reverb.
struct Changes {
    ULONG Own;
    ULONG Ds3d;
    ULONG Listener;
    ULONG Reverb;

    // Each argument names the bits a derived value reads from that source, and one common bit in
    // any of the four is enough. A zero argument says the value does not depend on that source, so
    // it stays false there even in a full update.
    bool Any(ULONG own, ULONG ds3d, ULONG listener, ULONG reverb = 0) const
    {
        return (Own & own) != 0 || (Ds3d & ds3d) != 0 || (Listener & listener) != 0 || (Reverb & reverb) != 0;
    }
};

// The record's own changes are taken, while the 3D block, listener and reverb masks are only read,
// since other readers share them. The take comes before the test of all, so a full update uses up
// the pending changes too.
Changes Latch(ParamChangeMask& own, const Ds3dBufferParams& block, ULONG reverb, bool all)
{
    const ULONG taken = own.TakeChanges();
    if (all) {
        return {Everything, Everything, Everything, Everything};
    }
    return {taken, block.ChangeMask.Latched(), ListenerOf(block).Latched(), reverb};
}

// Scales the outside high-frequency volume by how far the listener is out of the cone. At 90
// degrees between an inside angle of 60 and an outside angle of 120 the factor is 0.5, so an
// outside volume of -1000 mB adds -500.
float ConeFactorOf(const Ds3dBufferParams& b)
{
    return ConeFactor(b.ConeAngle, ReadParam(b.InsideConeAngle), ReadParam(b.OutsideConeAngle));
}

// The distance the air and decay terms work over, in distance units and not yet in metres. With a
// minimum of 1 and a maximum of 10, a voice at 15 units has a path of 9.
float PathOf(const Ds3dBufferParams& b)
{
    return PathBeyondMinimum(b.Distance, ReadParam(b.MinDistance), ReadParam(b.MaxDistance));
}

// The 3D block's bits that every room level reads.
constexpr ULONG RoomGeometry = B::PositionBit | B::ConeAnglesBit | B::ConeOutsideVolumeBit | B::MinDistanceBit |
                               B::MaxDistanceBit;
constexpr ULONG StopGeometry = RoomGeometry | B::ConeOrientationBit;
constexpr ULONG RoomListener = L::PositionBit | L::DistanceFactorBit | L::RolloffFactorBit;
constexpr ULONG StopListener = RoomListener | L::OrientationBit;

// Room occlusion limited by the cone's average level when the room follows the cone.
float RoomConeLimit(const Ds3dBufferParams& b, ULONG flags)
{
    // Callers take the smaller of this and the occlusion, so the two do not add up: -600 of
    // occlusion against a limit of -1000 gives -1000. Without the flag the limit is 0, which
    // leaves negative occlusion as it is.
    return (flags & RoomAuto) != 0 ? b.AverageConeLevel(0) : 0.0f;
}
// Without its flag the high-frequency limit falls back to c0, the limit of the room level. The
// callers subtract the limited room level from the result, so a cone that limits both cancels out
// and is not counted twice.
float RoomHFConeLimit(const Ds3dBufferParams& b, ULONG flags, LONG outsideVolumeHF, float c0)
{
    return (flags & RoomHFAuto) != 0 ? b.AverageConeLevel(outsideVolumeHF) : c0;
}

// The reverb loaded in a slot, with one reference for the caller to release, and null for any other effect.
CSlotEffect* TakeEffect(CEffectSlot* slot)
{
    // An effect of whatever type comes back from here, and the version 4 and 5 model gives it back
    // through ReleaseEffect of the same slot, also when it turns out not to be a reverb.
    return slot != nullptr ? slot->GetEffect() : nullptr;
}
// Another view of the same object, without a reference of its own: the result may be used only
// while the caller still holds the effect.
CReverbSlotEffect* ReverbOf(CSlotEffect* effect)
{
    return effect != nullptr && effect->GetType() == EffectTypeReverb ? dynamic_cast<CReverbSlotEffect*>(effect)
                                                                       : nullptr;
}
// The reverb's high-frequency decay time, limited by its air absorption when its flag says so. Worked out
// here rather than taken from the reverb's conversion, which may run after this voice in a period.
template <class Values> float LimitedHFDecayTime(const Values& rv)
{
    // The limit is the time in which air absorption alone takes 6000 mB. At -5 mB per metre that
    // is 6000 / (5 * 342.38), about 3.5 s, so a decay of 5 s with a ratio of 0.83 (4.15 s) is cut
    // to 3.5. The zero test keeps the division from giving an infinite limit.
    const float t = rv.DecayTime * rv.DecayHFRatio;
    if ((rv.Flags & ReverbFlagDecayHFLimit) != 0 && rv.AirAbsorptionHF != 0.0f) {
        const float limit = -6000.0f / (rv.AirAbsorptionHF * SpeedOfSound);
        return limit < t ? limit : t;
    }
    return t;
}


}  // namespace

// ---- version 1 ----

void Orb1BufferParams::UpdateGains(bool all)
{
    // Version 1 has no level sums: it splits the voice into a reverb share and a direct share that
    // add up to 1. The changes are taken before the early return, and the shares of the last run
    // stay in force when nothing relevant changed.
    const ULONG own = Masks.TakeChanges();
    const Ds3dBufferParams& b = *m_Ds3d;
    float m = ReadParam(m_ReverbMix);
    const bool automatic = m == Automatic;
    const ULONG s = b.ChangeMask.Latched();
    const ULONG l = ListenerOf(b).Latched();
    // Only the automatic mix depends on where the voice is. A listener movement counts in normal
    // mode alone; in other modes just the voice's own position does.
    const bool moved = (s & B::PositionBit) != 0 || (ReadParam(b.Mode) == B::ModeNormal && (l & L::PositionBit) != 0);
    if (!all && own == 0 && !(automatic && moved)) {
        return;
    }
    if (automatic) {
        const Ds3dListenerParams& listener = ListenerOf(b);
        const float d = std::max(static_cast<double>(ReadParam(b.MinDistance)), b.Distance);
        const float g = ReadParam(listener.RolloffFactor) * ReadParam(listener.DistanceFactor) * d;
        // The mix grows with the scaled distance g while the two gains lower it. With both gains
        // at 1, g = 0 gives 0.8 / 4 = 0.2 and g = 4 gives 3.8 / 8 = 0.475; for large g it nears
        // 0.75.
        m = b.ConeGain * b.DistanceGain * (0.75f * g + 0.8f) / (g + 4.0f);
    }
    m = m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;  // NaN fails the first test
    ReverbShare = m;
    DirectShare = 1.0f - m;
}

// ---- version 2 ----

void Orb2BufferParams::UpdateGains(const Orb2ListenerParams& reverb, bool all)
{
    using R = Orb2ListenerParams;
    // Latched before any return, so each call uses up the record's own changes exactly once. The
    // values below are read after the masks, and each gain not recomputed keeps the value of an
    // earlier period.
    const Changes c = Latch(Masks, *m_Ds3d, reverb.Masks.Latched(), all);
    if (c.Own == 0 && !c.Any(0, StopGeometry, StopListener, R::RoomRolloffFactorBit | R::AirAbsorptionHFBit)) {
        return;
    }
    const Ds3dBufferParams& b = *m_Ds3d;
    const Ds3dListenerParams& listener = ListenerOf(b);
    const Orb2BufferValues v = GetAll();
    const Orb2ListenerValues rv = reverb.GetAll();
    const float lr = ReadParam(listener.RolloffFactor);
    const float k = ReadParam(listener.DistanceFactor);
    auto bit = [](Place n) { return Orb2BufferTraits::Bits[n]; };
    const ULONG direct = bit(Obstruction) | bit(ObstructionLFRatio) | bit(Occlusion) | bit(OcclusionLFRatio);

    if (c.Any(bit(Direct) | direct, 0, 0)) {
        // The LF ratio decides how much of an obstruction or occlusion falls on the whole direct
        // signal. The rest goes to the high-frequency gain below: -1000 mB at a ratio of 0.25
        // gives -250 here and -750 there.
        const float x = v.Obstruction * v.ObstructionLFRatio + v.Occlusion * v.OcclusionLFRatio;
        // The float sum is rounded and limited before the integer level is added, so an overflowed
        // or NaN term turns into a bounded number and the integer sum does not overflow.
        DirectGain = MillibelGain(v.Direct + WholeMillibels(x));
    }
    if (c.Any(bit(DirectHF) | direct | bit(OutsideVolumeHF) | bit(AirAbsorptionFactor) | bit(Flags),
              B::PositionBit | B::ConeAnglesBit | B::MinDistanceBit, L::PositionBit | L::DistanceFactorBit,
              R::AirAbsorptionHFBit)) {
        float x = (1.0f - v.ObstructionLFRatio) * v.Obstruction + (1.0f - v.OcclusionLFRatio) * v.Occlusion;
        x += AirTerm(rv.AirAbsorptionHF, v.AirAbsorptionFactor, lr, k, PathOf(b));
        if ((v.Flags & DirectHFAuto) != 0) {
            x += v.OutsideVolumeHF * ConeFactorOf(b);
        }
        DirectHFGain = MillibelGain(v.DirectHF + WholeMillibels(x));
    }
    // The sources both room levels depend on. Each test below adds those that only its own level
    // reads, so a new term used by both belongs in these masks.
    const ULONG groupOwn = bit(Occlusion) | bit(OcclusionRoomRatio) | bit(RoomRolloffFactor) | bit(Flags);
    const ULONG groupReverb = R::RoomRolloffFactorBit | R::DecayTimeBit;
    const bool room = c.Any(bit(Room) | bit(OcclusionLFRatio) | groupOwn, RoomGeometry, RoomListener, groupReverb);
    const bool roomHF = c.Any(bit(RoomHF) | bit(OutsideVolumeHF) | groupOwn, RoomGeometry, RoomListener,
                              R::DecayHFRatioBit | R::AirAbsorptionHFBit | R::FlagsBit | groupReverb);
    if (!room && !roomHF) {
        return;
    }
    const float p = PathOf(b);
    // The room ratio scales the low-frequency part here and adds to the high-frequency part in h
    // below. Occlusion -1000, LF ratio 0.25 and room ratio 1.5 give o = -375 and h = -2500, so
    // with no cone limit the high-frequency level is -2500 + 375 = -2125.
    const float o = v.Occlusion * v.OcclusionLFRatio * v.OcclusionRoomRatio;
    const float c0 = RoomConeLimit(b, v.Flags);
    const float oL = std::min(o, c0);
    if (room) {
        float x = b.DistanceLevel(rv.RoomRolloffFactor + v.RoomRolloffFactor) + oL;
        if ((v.Flags & RoomAuto) != 0) {
            // The reverb heard farther away has already decayed for the extra travel time. With a
            // decay of 1.49 s, factors of 1 and a path of 10 units this is -60000 / (1.49 *
            // 342.38), about -118 mB.
            x += DecayTerm(rv.DecayTime, lr, k, p);
        }
        RoomGain = MillibelGain(v.Room + WholeMillibels(x));
    }
    if (roomHF) {
        const float h = (v.OcclusionRoomRatio + 1.0f) * v.Occlusion;
        float x = std::min(h, RoomHFConeLimit(b, v.Flags, v.OutsideVolumeHF, c0)) - oL;
        if ((v.Flags & RoomAuto) != 0) {
            x += DecayTerm(LimitedHFDecayTime(rv), lr, k, p);
        }
        x += AirTerm(rv.AirAbsorptionHF, v.AirAbsorptionFactor, lr, k, p);
        RoomHFGain = MillibelGain(v.RoomHF + WholeMillibels(x));
    }
}

// ---- version 3 ----

namespace {

// A field's number is its bit in the change mask. The models of versions 4 and 5 share this for
// all fields they test except the flags, whose bit they take from Traits::Bits.
constexpr ULONG Bit(SourceField n) { return 1u << n; }
constexpr ULONG ReverbDecayTime = ReverbBit(6);
constexpr ULONG ReverbDecayHFRatio = ReverbBit(7);
constexpr ULONG ReverbAirAbsorptionHF = ReverbBit(19);
constexpr ULONG ReverbHFReference = ReverbBit(20);
constexpr ULONG ReverbRoomRolloffFactor = ReverbBit(22);
constexpr ULONG ReverbFlags = ReverbBit(23);

}  // namespace

void Orb3BufferParams::UpdateGains(const ReverbParams& reverb, bool all)
{
    const Changes c = Latch(Masks, *m_Ds3d, reverb.Masks.Latched(), all);
    if (c.Own == 0 && !c.Any(0, StopGeometry, StopListener,
                             ReverbDecayTime | ReverbDecayHFRatio | ReverbAirAbsorptionHF | ReverbHFReference |
                                 ReverbRoomRolloffFactor | ReverbFlags)) {
        return;
    }
    Ds3dBufferParams& b = *m_Ds3d;
    const Ds3dListenerParams& listener = ListenerOf(b);
    const Orb3BufferValues v = GetAll();
    const ReverbValues rv = reverb.GetAll();
    // The listener's rolloff and the source's own add up, so a source value of 0 leaves the
    // listener's in force. The sum drives the direct distance level, the air term and the decay
    // term; the room distance level uses the room rolloffs instead.
    const float r = ReadParam(listener.RolloffFactor) + v.RolloffFactor;
    const float k = ReadParam(listener.DistanceFactor);
    // The larger of product and sum wins. An LF ratio of 0.25 with a direct ratio of 1.5 gives
    // 0.375 and 0.75, so fd is 0.75 and an occlusion of -1000 takes -750 from the direct level.
    const float fd = OcclusionFactor(v.OcclusionLFRatio, v.OcclusionDirectRatio);
    const ULONG occlusion = Bit(SourceOcclusion) | Bit(SourceOcclusionLFRatio) | Bit(SourceOcclusionDirectRatio);

    if (c.Any(Bit(SourceDirect) | Bit(SourceObstruction) | Bit(SourceObstructionLFRatio) | occlusion |
                  Bit(SourceRolloffFactor),
              B::PositionBit | B::MinDistanceBit | B::MaxDistanceBit, L::PositionBit | L::RolloffFactorBit)) {
        const float x = v.Obstruction * v.ObstructionLFRatio + v.Occlusion * fd + b.DistanceLevel(r);
        DirectGain = MillibelGain(v.Direct + WholeMillibels(x));
    }
    if (c.Any(Bit(SourceDirectHF) | Bit(SourceObstruction) | occlusion | Bit(SourceOutsideVolumeHF) |
                  Bit(SourceRolloffFactor) | Bit(SourceAirAbsorptionFactor) | Bit(SourceFlags),
              B::PositionBit | B::ConeAnglesBit | B::ConeOrientationBit | B::MinDistanceBit | B::MaxDistanceBit,
              L::PositionBit | L::DistanceFactorBit | L::RolloffFactorBit, ReverbAirAbsorptionHF)) {
        // The occlusion already in the direct level is subtracted, because the high-frequency gain
        // comes on top of that level. For -1000 with a direct ratio of 1.5 and fd = 0.75 the two
        // parts are -750 and -1500 + 750 = -750.
        float x = v.Obstruction + v.Occlusion * v.OcclusionDirectRatio - v.Occlusion * fd +
                  AirTerm(rv.AirAbsorptionHF, v.AirAbsorptionFactor, r, k, PathOf(b));
        if ((v.Flags & DirectHFAuto) != 0) {
            x += v.OutsideVolumeHF * ConeFactorOf(b);
        }
        DirectHFGain = MillibelGain(v.DirectHF + WholeMillibels(x));
    }
    const ULONG groupOwn = Bit(SourceOcclusion) | Bit(SourceOcclusionRoomRatio) | Bit(SourceExclusion) |
                           Bit(SourceRolloffFactor) | Bit(SourceRoomRolloffFactor) | Bit(SourceFlags);
    const ULONG groupReverb = ReverbDecayTime | ReverbRoomRolloffFactor;
    const bool room = c.Any(Bit(SourceRoom) | Bit(SourceOcclusionLFRatio) | Bit(SourceExclusionLFRatio) | groupOwn,
                            RoomGeometry, RoomListener, groupReverb);
    const bool roomHF = c.Any(Bit(SourceRoomHF) | Bit(SourceOutsideVolumeHF) | groupOwn, RoomGeometry, RoomListener,
                              ReverbDecayHFRatio | ReverbAirAbsorptionHF | ReverbFlags | groupReverb);
    if (room || roomHF) {
        const float p = PathOf(b);
        const float fr = OcclusionFactor(v.OcclusionLFRatio, v.OcclusionRoomRatio);
        const float c0 = RoomConeLimit(b, v.Flags);
        // Exclusion joins the occlusion before the cone limit, so the limit applies to their sum.
        // An exclusion of -1000 with an LF ratio of 0.5 gives -500 here, and h below carries the
        // full -1000, leaving -500 for the high-frequency level.
        const float oL = std::min(v.Occlusion * fr + v.Exclusion * v.ExclusionLFRatio, c0);
        if (room) {
            float x = b.DistanceLevel(rv.RoomRolloffFactor + v.RoomRolloffFactor) + oL;
            if ((v.Flags & RoomAuto) != 0) {
                x += DecayTerm(rv.DecayTime, r, k, p);
            }
            RoomGain = MillibelGain(v.Room + WholeMillibels(x));
        }
        if (roomHF) {
            const float h = v.Occlusion * v.OcclusionRoomRatio + v.Exclusion;
            float x = std::min(h, RoomHFConeLimit(b, v.Flags, v.OutsideVolumeHF, c0)) - oL;
            if ((v.Flags & RoomAuto) != 0) {
                x += DecayTerm(LimitedHFDecayTime(rv), r, k, p);
            }
            x += AirTerm(rv.AirAbsorptionHF, v.AirAbsorptionFactor, r, k, p);
            RoomHFGain = MillibelGain(v.RoomHF + WholeMillibels(x));
        }
    }
    if (c.Any(Bit(SourceDopplerFactor), B::PositionBit | B::VelocityBit,
              L::PositionBit | L::DistanceFactorBit | L::DopplerFactorBit)) {
        // Listener and source factors add up in this version and are capped at 10: 8 and 4 give
        // 10, not 12.
        b.UpdateDoppler(std::min(ReadParam(listener.DopplerFactor) + v.DopplerFactor, 10.0f), k);
    }
}

// ---- I3DL2 ----

void I3dl2BufferParams::UpdateGains(const I3dl2ListenerParams& reverb, bool all)
{
    using R = I3dl2ListenerParams;
    const Changes c = Latch(Masks, *m_Ds3d, reverb.Masks.Latched(), all);
    if (c.Own == 0 && !c.Any(0, StopGeometry, L::PositionBit | L::OrientationBit | L::RolloffFactorBit,
                             R::RoomRolloffFactorBit | R::HFReferenceBit)) {
        return;
    }
    const I3dl2BufferValues v = GetAll();
    auto bit = [](Place n) { return I3dl2BufferTraits::Bits[n]; };
    const ULONG obstruction = bit(Obstruction) | bit(ObstructionLFRatio);
    const ULONG occlusion = bit(Occlusion) | bit(OcclusionLFRatio);
    const float occludedHF = (1.0f - v.OcclusionLFRatio) * v.Occlusion;

    // No distance enters the two direct gains of this model, so they depend on the record's own
    // fields alone. Only the room gain reads a distance level.
    if (c.Any(bit(Direct) | obstruction | occlusion, 0, 0)) {
        const float x = v.Obstruction * v.ObstructionLFRatio + v.Occlusion * v.OcclusionLFRatio;
        DirectGain = MillibelGain(v.Direct + WholeMillibels(x));
    }
    if (c.Any(bit(DirectHF) | obstruction | occlusion, 0, 0)) {
        const float x = (1.0f - v.ObstructionLFRatio) * v.Obstruction + occludedHF;
        DirectHFGain = MillibelGain(v.DirectHF + WholeMillibels(x));
    }
    if (c.Any(bit(Room) | bit(RoomRolloffFactor) | occlusion, B::PositionBit, L::PositionBit,
              R::RoomRolloffFactorBit)) {
        const float rolloff = ReadParam(reverb.Published.RoomRolloffFactor) + v.RoomRolloffFactor;
        RoomGain = MillibelGain(v.Room + WholeMillibels(occludedHF + m_Ds3d->DistanceLevel(rolloff)));
    }
    if (c.Any(bit(RoomHF) | occlusion, 0, 0)) {
        RoomHFGain = MillibelGain(v.RoomHF + WholeMillibels(occludedHF));
    }
}

// ---- versions 4 and 5 ----

namespace {

// The branch not chosen is discarded at compile time, so the return type follows the version's
// block even if the two blocks have different types.
template <ULONG Version> auto& SlotBlock(CEffectSlot& slot)
{
    if constexpr (Version == 4) {
        return slot.Orb4;
    } else {
        return slot.Orb5;
    }
}

template <ULONG Version> ReverbParams& ReverbRecord(CReverbSlotEffect& reverb)
{
    return Version == 4 ? reverb.Orb4 : reverb.Orb5;
}

// What the model reads of one effect slot in this period.
struct SlotState {
    bool Environment = false;
    bool Changed = false;          // its effect or its flags
    bool FlagsChanged = false;
};

// A missing slot counts as no environment, and as changed only in a full update: its send gains
// then follow the direct level like those of any slot without the environment flag.
template <ULONG Version> SlotState StateOf(CEffectSlot* slot, bool all)
{
    if (slot == nullptr) {
        return {false, all, all};
    }
    const auto& block = SlotBlock<Version>(*slot);
    const ULONG latched = all ? Everything : block.Latched();
    return {(ReadParam(block.Published.Flags) & 1) != 0, (latched & (FxSlotEffectGuidBit | FxSlotFlagsBit)) != 0,
            (latched & FxSlotFlagsBit) != 0};
}

}  // namespace

// Remembers its last inputs and compares them by value, not by change bits, so it may be called at
// any time or skipped for periods without going stale. An input added to the computation must join
// both the comparison and the stored set.
void SourceConeLimits::Update(const Ds3dBufferParams& b, ULONG flags, LONG outsideVolumeHF)
{
    const LONG volume = ReadParam(b.ConeOutsideVolume);
    const ULONG inside = ReadParam(b.InsideConeAngle);
    const ULONG outside = ReadParam(b.OutsideConeAngle);
    // Flags the limits do not read are dropped first, so changing one of them does not force the
    // averages to be worked out again.
    flags &= RoomAuto | RoomHFAuto;
    if (m_Known && volume == m_OutsideVolume && inside == m_Inside && outside == m_Outside && flags == m_Flags &&
        outsideVolumeHF == m_OutsideVolumeHF) {
        return;
    }
    m_Known = true;
    m_OutsideVolume = volume;
    m_Inside = inside;
    m_Outside = outside;
    m_Flags = flags;
    m_OutsideVolumeHF = outsideVolumeHF;
    // As RoomConeLimit and RoomHFConeLimit, from the values read once.
    Room = (flags & RoomAuto) != 0 ? Ds3dBufferParams::AverageConeLevel(volume, inside, outside, 0) : 0.0f;
    RoomHF = (flags & RoomHFAuto) != 0 ? Ds3dBufferParams::AverageConeLevel(volume, inside, outside, outsideVolumeHF)
                                       : Room;
}

// Runs in a fixed order: snapshot the inputs, take the primary slot's effect, work out the direct
// levels, then the sends. The sends need DirectLevel and DirectHFLevel of this period and the two
// flags that tell whether they were recomputed. There is no common early return; each part tests
// its own sources.
template <class Traits>
void OrbSourceParams<Traits>::UpdateGains(CEffectSlot* const (&slots)[SourceSlotCount], const ContextBlock& context,
                                          bool all)
{
    constexpr ULONG Version = Traits::Version;
    using C = ContextBlock;
    // Send properties have a mask apart from the record's. It is taken once and kept, because the
    // direct levels and the send loop both test it.
    const ULONG sendBits = SendMasks.TakeChanges() | (all ? Everything : 0);
    // No reverb mask goes in here: each slot may hold its own reverb, whose bits are tested
    // separately below.
    const Changes c = Latch(this->Masks, *this->m_Ds3d, 0, all);
    const ULONG ctx = all ? Everything : context.Latched();
    Ds3dBufferParams& b = *this->m_Ds3d;
    const Ds3dListenerParams& listener = ListenerOf(b);
    const auto v = this->GetAll();
    const auto cv = context.GetAll();
    const float r = ReadParam(listener.RolloffFactor) + v.RolloffFactor;
    // The limit matters with a rolloff of 0: an infinite factor times 0 is NaN, which
    // WholeMillibels turns into silence, while the largest float times 0 is still 0.
    const float k = DistanceFactorProduct(cv.DistanceFactor, ReadParam(listener.DistanceFactor));
    const float p = PathOf(b);
    SourceSendParams sends[SourceSlotCount];
    for (ULONG i = 0; i < SourceSlotCount; ++i) {
        sends[i] = GetSendParameters(i);
    }

    // The primary slot, held to the end.
    const LONG primary = context.PrimarySlotIndex();
    // An index outside the slots, negative ones included, means no primary slot. Every use of the
    // index as a subscript or shift depends on this test.
    const bool hasPrimary = primary >= 0 && primary < static_cast<LONG>(SourceSlotCount);
    // This one reference keeps the primary's reverb record readable through the direct levels and
    // the loop, so it must outlast the last use of rvP.
    CSlotEffect* primaryEffect = hasPrimary ? TakeEffect(slots[primary]) : nullptr;
    CReverbSlotEffect* primaryReverb = ReverbOf(primaryEffect);
    const ReverbParams* rvP = primaryReverb != nullptr ? &ReverbRecord<Version>(*primaryReverb) : nullptr;
    PrimaryHFReference = rvP != nullptr ? ReadParam(rvP->Published.HFReference) : 0.0f;
    const SlotState stateP = hasPrimary ? StateOf<Version>(slots[primary], all) : SlotState{};
    const bool envP = hasPrimary && stateP.Environment;
    const ULONG rvPBits = rvP != nullptr ? (all ? Everything : rvP->Masks.Latched()) : 0;
    // Null without a primary slot. It is read only under envP, which implies one.
    const SourceSendParams* sP = hasPrimary ? &sends[primary] : nullptr;
    const bool primaryChanged = (ctx & C::PrimaryFxSlotBit) != 0 || stateP.Changed;
    const ULONG primaryOcclusionBit = hasPrimary ? SendOcclusionBit(static_cast<ULONG>(primary)) : 0;

    // The direct level.
    const bool directRan =
        c.Any(Bit(SourceDirect) | Bit(SourceObstruction) | Bit(SourceObstructionLFRatio) | Bit(SourceOcclusion) |
                  Bit(SourceOcclusionLFRatio) | Bit(SourceOcclusionDirectRatio) | Bit(SourceRolloffFactor),
              B::PositionBit | B::MinDistanceBit | B::MaxDistanceBit, L::PositionBit | L::RolloffFactorBit) ||
        primaryChanged || (sendBits & primaryOcclusionBit) != 0;
    // Outside the branch because the high-frequency level needs it even in a period when the
    // direct level is not recomputed.
    const float fd = OcclusionFactor(v.OcclusionLFRatio, v.OcclusionDirectRatio);
    if (directRan) {
        float x = v.Obstruction * v.ObstructionLFRatio + v.Occlusion * fd;
        if (envP) {
            // An environment in the primary slot occludes the direct path too, on top of the
            // source's own occlusion. If the source gives -500 and this send -200, the direct
            // level falls by 700.
            x += sP->Occlusion * OcclusionFactor(sP->OcclusionLFRatio, sP->OcclusionDirectRatio);
        }
        x += b.DistanceLevel(r);
        // Kept without the source's direct volume, since the plain sends start from it and that
        // volume must not lower them.
        DirectLevel = WholeMillibels(x);
        DirectGain = MillibelGain(v.Direct + DirectLevel);
    }

    // The direct high-frequency level.
    const bool primaryReverbAir = envP && rvP != nullptr;
    // The context's air absorption counts as a source only while no reverb in a primary
    // environment slot supplies the value. The choice of h below follows the same condition, and
    // the two must stay in step.
    const bool directHFRan =
        c.Any(Bit(SourceDirectHF) | Bit(SourceObstruction) | Bit(SourceOcclusion) | Bit(SourceOcclusionLFRatio) |
                  Bit(SourceOcclusionDirectRatio) | Bit(SourceOutsideVolumeHF) | Bit(SourceRolloffFactor) |
                  Bit(SourceAirAbsorptionFactor) | Traits::Bits[SourceFlags],
              B::PositionBit | B::ConeAnglesBit | B::ConeOrientationBit | B::MinDistanceBit | B::MaxDistanceBit,
              L::PositionBit | L::DistanceFactorBit | L::RolloffFactorBit) ||
        (ctx & (C::PrimaryFxSlotBit | C::DistanceFactorBit)) != 0 || stateP.Changed ||
        (envP && (sendBits & primaryOcclusionBit) != 0) || (rvPBits & ReverbAirAbsorptionHF) != 0 ||
        (!primaryReverbAir && (ctx & C::AirAbsorptionHFBit) != 0);
    if (directHFRan) {
        float x = v.Obstruction + v.Occlusion * v.OcclusionDirectRatio - v.Occlusion * fd;
        if (envP) {
            x += sP->Occlusion * sP->OcclusionDirectRatio -
                 sP->Occlusion * OcclusionFactor(sP->OcclusionLFRatio, sP->OcclusionDirectRatio);
        }
        const float h = primaryReverbAir ? ReadParam(rvP->Published.AirAbsorptionHF) : cv.AirAbsorptionHF;
        x += AirTerm(h, v.AirAbsorptionFactor, r, k, p);
        if ((v.Flags & DirectHFAuto) != 0) {
            x += v.OutsideVolumeHF * ConeFactorOf(b);
        }
        DirectHFLevel = WholeMillibels(x);
        DirectHFGain = MillibelGain(v.DirectHF + DirectHFLevel);
    }

    // The active slots.
    if ((c.Own & Traits::ListBit) != 0 || (ctx & C::PrimaryFxSlotBit) != 0) {
        // Built anew from the whole list. An entry that names the primary slot when there is none,
        // or no slot at all, adds nothing, and naming a slot twice sets the same bit. With primary
        // slot 0, entries for the primary and for slot 2 give 5.
        ULONG mask = 0;
        for (ULONG entry = 0; entry < ListEntries; ++entry) {
            const GUID guid = GetActiveFxSlot(entry);
            ULONG index = 0;
            if (guid == ORB_PrimaryFXSlotID) {
                mask |= hasPrimary ? 1u << primary : 0;
            } else if (FxSlotIndexFromGuid(Version, index, guid)) {
                mask |= 1u << index;
            }
        }
        ActiveSlotMask = mask;
    }

    // The cone's average levels, which no slot changes: looked at once, when an environment slot needs them.
    float c0 = 0.0f, c1 = 0.0f;
    bool coneKnown = false;
    auto coneLimits = [&] {
        if (!coneKnown) {
            m_Cone.Update(b, v.Flags, v.OutsideVolumeHF);
            c0 = m_Cone.Room;
            c1 = m_Cone.RoomHF;
            coneKnown = true;
        }
    };

    // One send per slot.
    const bool roomOwn = c.Any(Bit(SourceRoom) | Bit(SourceRolloffFactor) | Bit(SourceRoomRolloffFactor) |
                                   Traits::Bits[SourceFlags],
                               RoomGeometry, RoomListener) ||
                         (ctx & (C::PrimaryFxSlotBit | C::DistanceFactorBit)) != 0;
    for (ULONG i = 0; i < SourceSlotCount; ++i) {
        const SourceSendParams& s = sends[i];
        const SlotState state = StateOf<Version>(slots[i], all);
        const bool sendLevels = (sendBits & SendLevelBit(i)) != 0;
        // Without the environment flag a send carries the direct sound: a send of -300 on a direct
        // level of -700 gives -1000 mB, a gain of about 0.316. A flag change forces both gains, as
        // the old ones come from the other formula; the effect itself is not read here.
        if (!state.Environment) {
            if (sendLevels || directRan || state.FlagsChanged) {
                SendGain[i] = MillibelGain(s.Send + DirectLevel);
            }
            if (sendLevels || directHFRan || state.FlagsChanged) {
                SendHFGain[i] = MillibelGain(s.SendHF + DirectHFLevel);
            }
            continue;
        }
        // The primary slot's effect is held already.
        const bool isPrimary = hasPrimary && static_cast<ULONG>(primary) == i;
        // Taking the primary's effect a second time would need a second release, so its held
        // pointer is used again.
        CSlotEffect* effect = isPrimary ? primaryEffect : TakeEffect(slots[i]);
        CReverbSlotEffect* reverb = isPrimary ? primaryReverb : ReverbOf(effect);
        const ReverbParams* rv = reverb != nullptr ? &ReverbRecord<Version>(*reverb) : nullptr;
        const ULONG rvBits = rv != nullptr ? (all ? Everything : rv->Masks.Latched()) : 0;
        // What both send levels depend on. The source's own occlusion and exclusion act only in
        // the primary slot, so in the other slots their changes cause no work.
        const bool groupE =
            roomOwn || (sendBits & (SendLevelBit(i) | SendOcclusionBit(i) | SendExclusionBit(i))) != 0 ||
            state.Changed ||
            (isPrimary && c.Any(Bit(SourceOcclusion) | Bit(SourceOcclusionRoomRatio) | Bit(SourceExclusion), 0, 0)) ||
            (rvBits & (ReverbDecayTime | ReverbRoomRolloffFactor)) != 0;
        const bool room =
            groupE || (isPrimary && c.Any(Bit(SourceOcclusionLFRatio) | Bit(SourceExclusionLFRatio), 0, 0));
        const bool roomHF = groupE || (rvBits & (ReverbDecayHFRatio | ReverbAirAbsorptionHF | ReverbFlags)) != 0 ||
                            c.Any(Bit(SourceRoomHF) | Bit(SourceOutsideVolumeHF) | Bit(SourceAirAbsorptionFactor), 0, 0);
        if (room || roomHF) {
            // The default values only fill the variable when the slot holds no reverb: each later
            // read of rvv depends on rv or on decays, which requires rv.
            const ReverbValues rvv = rv != nullptr ? rv->GetAll() : ReverbValues{};
            float o = isPrimary ? v.Occlusion * OcclusionFactor(v.OcclusionLFRatio, v.OcclusionRoomRatio) +
                                      v.Exclusion * v.ExclusionLFRatio
                                : 0.0f;
            // The send's occlusion and exclusion join the source's in this order. Sums are single
            // precision, so regrouping the terms could change the rounded millibel.
            o = s.Occlusion * OcclusionFactor(s.OcclusionLFRatio, s.OcclusionRoomRatio) + o +
                s.Exclusion * s.ExclusionLFRatio;
            coneLimits();
            const float oL = std::min(o, c0);
            const bool decays = (v.Flags & RoomAuto) != 0 && rv != nullptr;
            if (room) {
                float x = b.DistanceLevel((rv != nullptr ? rvv.RoomRolloffFactor : 0.0f) + v.RoomRolloffFactor) + oL;
                if (decays) {
                    x += DecayTerm(rvv.DecayTime, r, k, p);
                }
                // Send and room volumes are whole millibels and stay outside the rounded float
                // sum, so changing one by 1 mB moves the level by exactly 1.
                SendGain[i] = MillibelGain(s.Send + v.Room + WholeMillibels(x));
            }
            if (roomHF) {
                float h = isPrimary ? v.Occlusion * v.OcclusionRoomRatio + v.Exclusion : 0.0f;
                h = s.Occlusion * s.OcclusionRoomRatio + h + s.Exclusion;
                // The room level's part is taken out again after limiting: with h = -1000, oL =
                // -500 and c1 = 0 the high-frequency gain gets the remaining -500.
                float x = std::min(h, c1) - oL;
                if (decays) {
                    x += DecayTerm(LimitedHFDecayTime(rvv), r, k, p);
                }
                if (rv != nullptr) {
                    x += AirTerm(rvv.AirAbsorptionHF, v.AirAbsorptionFactor, r, k, p);
                }
                SendHFGain[i] = MillibelGain(s.SendHF + v.RoomHF + WholeMillibels(x));
            }
        }
        // The slot pointer is not null here, since a missing slot has no environment and left the
        // loop body earlier. The primary's effect waits for the release at the end, because later
        // slots may come after it and its reference is single.
        if (!isPrimary) {
            slots[i]->ReleaseEffect(effect);
        }
    }

    // Doppler: the two factors multiply in these versions.
    if (c.Any(Bit(SourceDopplerFactor), B::PositionBit | B::VelocityBit,
              L::PositionBit | L::DistanceFactorBit | L::DopplerFactorBit) ||
        (ctx & C::DistanceFactorBit) != 0) {
        // As a product, a source factor of 0 switches Doppler off, where the sum of version 3
        // would leave the listener's factor. The cap of 10 is the same.
        b.UpdateDoppler(std::min(ReadParam(listener.DopplerFactor) * v.DopplerFactor, 10.0f), k);
    }
    if (primaryEffect != nullptr) {
        slots[primary]->ReleaseEffect(primaryEffect);
    }
}

// The template's body is in this source file, so other files can link only to the versions
// instantiated here.
template void OrbSourceParams<Orb4SourceTraits>::UpdateGains(CEffectSlot* const (&)[SourceSlotCount],
                                                             const ContextBlock&, bool);
template void OrbSourceParams<Orb5SourceTraits>::UpdateGains(CEffectSlot* const (&)[SourceSlotCount],
                                                             const ContextBlock&, bool);

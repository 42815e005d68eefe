/*
 * Checks and stores what a client sets for a source: the version 1 reverb mix, and the per-slot
 * sends and active slot list of versions 4 and 5. The send setters pack their arguments into
 * 32-bit words and share one routine that checks, stores and marks them. Send changes are flagged
 * in SendMasks, list changes in the base record's Masks. The getters rebuild typed values from the
 * stored words.
 */
#include "driver/control/source_params.h"

#include "driver/control/fx_slot_guids.h"
#include "driver/interface/driver_property_sets.h"

bool Orb1BufferParams::SetReverbMix(float value)
{
    // NaN must be caught first: it fails both clamp comparisons below and would be stored
    // unchanged.
    if (value != value) {
        return false;
    }
    // -1 passes through, while -0.5 becomes 0 and 1.7 becomes 1.
    if (value != Automatic) {
        value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
    StoreParam(m_ReverbMix, value, Masks, ReverbMixBit);
    return true;
}

// Passing ListBit to the base makes the list start out pending, along with every field.
template <class Traits>
OrbSourceParams<Traits>::OrbSourceParams(Ds3dBufferParams* ds3d)
    : SourceFieldSetters<SourceWordRecord<Traits>>(ds3d, ListBit)
{
    for (auto& send : m_Sends) {
        for (ULONG n = 0; n < SourceSendWords; ++n) {
            send[n] = EffectFieldDefault(SourceSendFields[n]);
        }
    }
    // Entry 1 starts as the primary slot, the others as the zero GUID, meaning no slot.
    for (ULONG entry = 0; entry < ListEntries; ++entry) {
        const GUID guid = entry == 1 ? ORB_PrimaryFXSlotID : GUID{};
        std::memcpy(m_ActiveList[entry], &guid, sizeof(guid));
    }
}

// Neither `slot` nor `first + count` is checked here; they must stay within 4 slots and 8 words.
template <class Traits>
bool OrbSourceParams<Traits>::StoreSendWords(ULONG slot, ULONG first, ULONG count, const ULONG* words, ULONG bits)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!EffectFieldAccepts(SourceSendFields[first + i], words[i])) {
            return false;
        }
    }
    for (ULONG i = 0; i < count; ++i) {
        WriteParam(m_Sends[slot][first + i], words[i]);
    }
    // Marked after the stores, so the bits are not raised while old words are still in place.
    SendMasks.Mark(bits);
    return true;
}

template <class Traits> bool OrbSourceParams<Traits>::SetSendParameters(ULONG slot, LONG send, LONG sendHF)
{
    const ULONG words[] = {static_cast<ULONG>(send), static_cast<ULONG>(sendHF)};
    return StoreSendWords(slot, 0, 2, words, SendLevelBit(slot));
}

template <class Traits>
bool OrbSourceParams<Traits>::SetAllSendParameters(ULONG slot, const SourceSendParams& values)
{
    ULONG words[SourceSendWords];
    std::memcpy(words, &values, sizeof(words));
    // All three groups change together: slot 2 marks 0x4 | 0x40 | 0x400 = 0x444.
    return StoreSendWords(slot, 0, SourceSendWords, words,
                          SendLevelBit(slot) | SendOcclusionBit(slot) | SendExclusionBit(slot));
}

template <class Traits>
bool OrbSourceParams<Traits>::SetOcclusionSendParameters(ULONG slot, LONG occlusion, float lfRatio, float roomRatio,
                                                         float directRatio)
{
    ULONG words[4];
    // Copied bit for bit, since a cast would convert the floats to integers.
    std::memcpy(&words[0], &occlusion, 4);
    std::memcpy(&words[1], &lfRatio, 4);
    std::memcpy(&words[2], &roomRatio, 4);
    std::memcpy(&words[3], &directRatio, 4);
    // Words 2 to 5 are the occlusion group of SourceSendFields.
    return StoreSendWords(slot, 2, 4, words, SendOcclusionBit(slot));
}

template <class Traits>
bool OrbSourceParams<Traits>::SetExclusionSendParameters(ULONG slot, LONG exclusion, float lfRatio)
{
    ULONG words[2];
    std::memcpy(&words[0], &exclusion, 4);
    std::memcpy(&words[1], &lfRatio, 4);
    return StoreSendWords(slot, 6, 2, words, SendExclusionBit(slot));
}

template <class Traits> SourceSendParams OrbSourceParams<Traits>::GetSendParameters(ULONG slot) const
{
    ULONG words[SourceSendWords];
    for (ULONG n = 0; n < SourceSendWords; ++n) {
        words[n] = ReadParam(m_Sends[slot][n]);
    }
    SourceSendParams values;
    std::memcpy(&values, words, sizeof(values));
    return values;
}

template <class Traits> bool OrbSourceParams<Traits>::SetActiveFxSlot(ULONG entry, const GUID& guid)
{
    if (entry >= ListEntries) {
        return false;
    }
    ULONG index = 0;
    // Only the match matters; `index` is not used afterwards.
    const bool slot = Traits::Version == 4 ? Orb4FxSlotIndexFromGuid(index, guid) : Orb5FxSlotIndexFromGuid(index, guid);
    if (!slot && guid != GUID{} && guid != ORB_PrimaryFXSlotID) {
        return false;
    }
    ULONG words[sizeof(GUID) / sizeof(ULONG)];
    std::memcpy(words, &guid, sizeof(words));
    for (ULONG n = 0; n < std::size(words); ++n) {
        WriteParam(m_ActiveList[entry][n], words[n]);
    }
    // This bit lies just above the field bits: 0x40000 after 18 words, 0x80000 after 19.
    this->Masks.Mark(ListBit);
    return true;
}

template <class Traits> GUID OrbSourceParams<Traits>::GetActiveFxSlot(ULONG entry) const
{
    ULONG words[sizeof(GUID) / sizeof(ULONG)];
    for (ULONG n = 0; n < std::size(words); ++n) {
        words[n] = ReadParam(m_ActiveList[entry][n]);
    }
    GUID guid;
    std::memcpy(&guid, words, sizeof(guid));
    return guid;
}

// The header declares these instantiations extern, so another version needs its own line here.
template class OrbSourceParams<Orb4SourceTraits>;
template class OrbSourceParams<Orb5SourceTraits>;

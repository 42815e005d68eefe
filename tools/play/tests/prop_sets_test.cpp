// --prop's names and value layouts: what a value text becomes, what is refused, and every id's layout held
// to the size the driver itself answers a get with.
#include "tools/play/prop_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/control/fx_slot_guids.h"
#include "driver/effects/slot_effect.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/ds3d_client.h"

namespace {

// The value bytes for a run of 32-bit members, in the order given and in the machine's own byte
// order. Signed members are passed as ULONG(-1000) and the like, which keeps their two's
// complement bits.
std::vector<BYTE> Words(std::initializer_list<ULONG> words)
{
    std::vector<BYTE> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

// Copies the float's bit pattern rather than converting it, so floats and integers can share one
// Words list: 2.0f becomes 0x40000000, not 2.
ULONG FloatWord(float f)
{
    ULONG w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The GUID as its 16 bytes in memory, the form a GUID member of a value has; this is not the digit
// order of its text.
std::vector<BYTE> GuidBytes(const GUID& g)
{
    std::vector<BYTE> bytes(sizeof(g));
    std::memcpy(bytes.data(), &g, sizeof(g));
    return bytes;
}

// One accepted text and what it must parse to. The set is named by its GUID, so a row also proves
// that a set name leads to the right version: orb4-slot0 and orb5-slot3 belong to different GUID
// families.
struct GoodCase {
    const char* Text;
    GUID Set;
    ULONG Id;
    std::vector<BYTE> Value;
};

// Runs ParseProp alone on each row. The slot rows here use ids from 0x10000 up, the slot's own, so
// they must come out resolved without a call to ResolveEffectProp.
TEST(PropSets, NamesAndNumbersBecomeTheIdAndTheValueItsLayoutHolds)
{
    // The GUID behind the word slot1 depends on the version of the set it is given to. This is the
    // version 5 one, for the orb5 rows; the orb4 rows build theirs with Orb4FxSlotGuidFromIndex.
    const GUID slot1v5 = [] {
        GUID g{};
        Orb5FxSlotGuidFromIndex(g, 1);
        return g;
    }();
    // Besides plain values, the rows pin down the spellings: an id by number in decimal or hex,
    // 0x10 read as the float 16, an empty value for an id without members, and null, primary or
    // slotN in place of a braced GUID. Bit 31 of an id stays in Id, while the layout is still that
    // of the id without it: 0x80000008 takes a float just as 8 does.
    const std::vector<GoodCase> cases = {
        {"ds3d-buffer.ConeAngles=90,180", KSPROPSETID_DirectSound3DBuffer, 3, Words({90, 180})},
        {"ds3d-buffer.ConeOutsideVolume=-1000", KSPROPSETID_DirectSound3DBuffer, 5, Words({ULONG(-1000)})},
        {"ds3d-buffer.MinimumDistance=2", KSPROPSETID_DirectSound3DBuffer, 6, Words({FloatWord(2)})},
        {"ds3d-listener.Position=1,-2.5,0x10", KSPROPSETID_DirectSound3DListener, 1,
         Words({FloatWord(1), FloatWord(-2.5f), FloatWord(16)})},
        {"ds3d-listener.7=1", KSPROPSETID_DirectSound3DListener, 7, Words({1})},
        {"orb3-listener.DecayTime=2.0", DSPROPSETID_ORB30_ListenerProperties, 8, Words({FloatWord(2)})},
        {"orb3-listener.0x80000008=2.0", DSPROPSETID_ORB30_ListenerProperties, 0x80000008, Words({FloatWord(2)})},
        {"orb3-listener.ReverbPan=0,0,1", DSPROPSETID_ORB30_ListenerProperties, 16,
         Words({0, 0, FloatWord(1)})},
        {"orb3-listener.Flags=63", DSPROPSETID_ORB30_ListenerProperties, 25, Words({63})},
        {"orb3-listener.None=", DSPROPSETID_ORB30_ListenerProperties, 0, {}},
        {"orb2-listener.Environment=3", DSPROPSETID_ORB20_ListenerProperties, 11, Words({3})},
        {"orb1-listener.All=2,0.5,1.5,0.25", DSPROPSETID_ORB_ReverbProperties, 0,
         Words({2, FloatWord(0.5f), FloatWord(1.5f), FloatWord(0.25f)})},
        {"i3dl2-listener.HFReference=5000", DSPROPSETID_I3DL2_ListenerProperties, 12, Words({FloatWord(5000)})},
        {"orb4-context.PrimaryFxSlotId=null", ORBPROPERTYID_ORB40_Context, 2, GuidBytes(GUID{})},
        {"orb5-context.PrimaryFxSlotId=slot1", ORBPROPERTYID_ORB50_Context, 2, GuidBytes(slot1v5)},
        {"orb4-slot2.EffectGuid={F317866D-924C-450C-861B-E6DAA25E7C20}", ORBPROPERTYID_ORB40_FXSlot2, 0x10002,
         GuidBytes(ORB_PrimaryFXSlotID)},
        {"orb4-slot2.EffectGuid=primary", ORBPROPERTYID_ORB40_FXSlot2, 0x10002, GuidBytes(ORB_PrimaryFXSlotID)},
        {"orb4-slot0.Volume=-2000", ORBPROPERTYID_ORB40_FXSlot0, 0x10003, Words({ULONG(-2000)})},
        {"orb5-slot3.0x10007=0.5", ORBPROPERTYID_ORB50_FXSlot3, 0x10007, Words({FloatWord(0.5f)})},
        {"source-extent.ExtentMode=100", DSPROPSETID_SourceExtent, 3, Words({100})},
        {"orb1-buffer.ReverbMix=-1", DSPROPSETID_ORBBUFFER_ReverbProperties, 1, Words({FloatWord(-1)})},
        {"orb2-buffer.Occlusion=-1000", DSPROPSETID_ORB20_BufferProperties, 9, Words({ULONG(-1000)})},
        {"orb2-buffer.Flags=3", DSPROPSETID_ORB20_BufferProperties, 14, Words({3})},
        {"orb3-buffer.RolloffFactor=1", DSPROPSETID_ORB30_BufferProperties, 19, Words({FloatWord(1)})},
        {"orb3-buffer.OcclusionParameters=-500,0.25,1.5,1", DSPROPSETID_ORB30_BufferProperties, 3,
         Words({ULONG(-500), FloatWord(0.25f), FloatWord(1.5f), FloatWord(1)})},
        {"orb4-source.DopplerFactor=2", ORBPROPERTYID_ORB40_Source, 18, Words({FloatWord(2)})},
        {"orb4-source.SendParameters=slot1,-600,-300;slot2,0,-100", ORBPROPERTYID_ORB40_Source, 23,
         [] {
             // Two records of a GUID and two signed words, 16 + 4 + 4 = 24 bytes each. They lie
             // back to back, 48 bytes in all, since the semicolon separates records only in the
             // text.
             GUID one{}, two{};
             Orb4FxSlotGuidFromIndex(one, 1);
             Orb4FxSlotGuidFromIndex(two, 2);
             std::vector<BYTE> bytes = GuidBytes(one);
             // The first GUID is already in place, so the loop adds the first record's two words,
             // then the whole second record.
             for (const auto& part : {Words({ULONG(-600), ULONG(-300)}), GuidBytes(two), Words({0, ULONG(-100)})})
                 bytes.insert(bytes.end(), part.begin(), part.end());
             return bytes;
         }()},
        {"orb5-source.ActiveFxSlotId=slot1", ORBPROPERTYID_ORB50_Source, 27, GuidBytes(slot1v5)},
        {"orb5-source.MacroFxFactor=0.5", ORBPROPERTYID_ORB50_Source, 28, Words({FloatWord(0.5f)})},
        {"i3dl2-buffer.RoomHF=-900", DSPROPSETID_I3DL2_BufferProperties, 6, Words({ULONG(-900)})},
        {"i3dl2-buffer.OcclusionAll=-1000,0.25", DSPROPSETID_I3DL2_BufferProperties, 2,
         Words({ULONG(-1000), FloatWord(0.25f)})},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.Text);
        PropSetting setting;
        std::string error;
        // Must stop the test on failure: Set starts out null and is dereferenced below.
        ASSERT_TRUE(ParseProp(c.Text, setting, error)) << error;
        EXPECT_TRUE(setting.Resolved);
        EXPECT_EQ(setting.Set->Set, c.Set);
        EXPECT_EQ(setting.Id, c.Id);
        EXPECT_EQ(setting.Value, c.Value);
    }
}

// Several rows sit just past a limit: 2147483648 is one more than a signed 32-bit value holds,
// slot4 names no slot, and a trailing semicolon counts as an incomplete record. MacroFxFactor is
// refused for orb4-source although orb5-source takes it, so names are looked up per version.
TEST(PropSets, ABadSetNameOrValueIsRefusedWithWhatIsWrong)
{
    const struct {
        const char* Text;
        // A fragment the message must contain; the wording around it is free to change.
        const char* Says;
    } cases[] = {
        {"ds3d-buffer.Position", "SET.NAME=VALUE"},
        {"ds3d-buffer=1", "SET.NAME=VALUE"},
        {"ds4d-buffer.Position=1,2,3", "no set ds4d-buffer"},
        {"ds3d-buffer.Place=1,2,3", "has no id Place"},
        {"ds3d-buffer.9=1", "has no id 9"},
        {"ds3d-buffer.Position=1,2", "3 comma-separated values"},
        {"ds3d-buffer.Position=1,2,3,4", "3 comma-separated values"},
        {"ds3d-buffer.Position=1,x,3", "number"},
        {"ds3d-buffer.ConeAngles=90,1.5", "unsigned whole number"},
        {"ds3d-buffer.ConeAngles=-1,90", "unsigned whole number"},
        {"ds3d-buffer.ConeOutsideVolume=2147483648", "signed whole number"},
        {"orb4-context.PrimaryFxSlotId=slot4", "GUID"},
        {"orb4-context.PrimaryFxSlotId=C4D79F1E-F1AC-436B-A81D-A738E7045469", "GUID"},
        {"orb4-context.7=1", "has no id 7"},
        {"orb4-slot0.0x10006=0", "has no id 0x10006"},
        {"orb3-listener.None=1", "no value"},
        {"orb4-source.SendParameters=slot1,-600", "a record or several separated by ;"},
        {"orb4-source.SendParameters=slot1,-600,0;", "a record or several separated by ;"},
        {"orb4-source.MacroFxFactor=1", "has no id MacroFxFactor"},
        {"orb3-buffer.SendParameters=slot1,0,0", "has no id SendParameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        PropSetting setting;
        // Declared anew for each row, so a message left by the previous row cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(ParseProp(c.Text, setting, error));
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

// Covers the two steps a slot's effect id needs: ParseProp accepts the text but leaves it
// unresolved, then ResolveEffectProp looks the name or number up for a given effect type and fills
// in Id and Value.
TEST(PropSets, ASlotsEffectIdsWaitForTheEffectTheSlotHolds)
{
    PropSetting setting;
    std::string error;
    ASSERT_TRUE(ParseProp("orb4-slot0.DecayTime=2.0", setting, error)) << error;
    EXPECT_FALSE(setting.Resolved);
    // Without bit 31 this id is 8, below 0x10000, so it too belongs to the effect and has to wait.
    PropSetting numbered;
    ASSERT_TRUE(ParseProp("orb4-slot0.0x80000008=2.0", numbered, error)) << error;
    EXPECT_FALSE(numbered.Resolved);

    // Copied before the first resolve, which writes its result into the setting it is given; the
    // copy still holds the unresolved text for the effect types that must refuse it.
    PropSetting chorus = setting;
    ASSERT_TRUE(ResolveEffectProp(setting, EffectTypeReverb, error)) << error;
    EXPECT_EQ(setting.Id, 8u);
    EXPECT_EQ(setting.Value, Words({FloatWord(2)}));
    ASSERT_TRUE(ResolveEffectProp(numbered, EffectTypeReverb, error)) << error;
    // Resolving finds the layout of id 8 but hands back the id with bit 31 as it was given.
    EXPECT_EQ(numbered.Id, 0x80000008u);
    EXPECT_FALSE(ResolveEffectProp(chorus, EffectTypeChorus, error)) << "a chorus has no decay time";
    EXPECT_NE(error.find("has no id DecayTime"), std::string::npos) << error;
    // With no effect loaded there are no effect ids to match, so the same name fails again.
    EXPECT_FALSE(ResolveEffectProp(chorus, EffectTypeNone, error));

    // The same route through a version 5 slot. The id is the effect's own number, not a position
    // in its list: the third property has id 4.
    PropSetting rate;
    ASSERT_TRUE(ParseProp("orb5-slot1.Rate=2.5", rate, error)) << error;
    ASSERT_TRUE(ResolveEffectProp(rate, EffectTypeChorus, error)) << error;
    EXPECT_EQ(rate.Id, 4u) << "the chorus's third property";
    EXPECT_EQ(rate.Value, Words({FloatWord(2.5f)}));
}

// Every id --prop knows, held to the value size the driver answers a get with (set-only and empty ids
// aside): the layouts and the driver's records cannot drift apart.
class PropLayoutTest : public ::testing::Test, private CapabilityTable, protected ds3d_client::Ds3dClient {
protected:
    // CapabilityTable stands first in the base list, so it is constructed before the client base
    // and destroyed after it. Keep that order if bases are added.
    PropLayoutTest() : CapabilityTable(AllOn()) {}
};

// Walks the sets and their ids, asks the driver for each value and compares the size of the answer
// with the layout's size. An id added with a wrong layout therefore fails here under its SET.NAME.
TEST_F(PropLayoutTest, EveryLayoutIsTheSizeOfTheDriversValue)
{
    using namespace ds3d_client;
    HANDLE pin = streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    ASSERT_NE(pin, nullptr);
    // Comes before the gets, which name this same listener.
    Allocate(pin, kFirstListener);
    const auto check = [&](const PropSet& set, const PropIdInfo& id, HANDLE on) {
        SCOPED_TRACE(std::string(set.Name) + "." + id.Name);
        const ULONG bytes = PropValueBytes(id.Layout);
        // The 16 spare bytes let a value longer than its layout show up as a larger byte count.
        std::vector<BYTE> value(bytes + 16, 0xEE);
        const Reply reply = Ask(on, set.Set, id.Id, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), bytes + 16);
        EXPECT_EQ(reply.Error, 0u);
        // An array answers as many whole records as the buffer holds.
        EXPECT_EQ(id.Array ? reply.Bytes - reply.Bytes % bytes : bytes, reply.Bytes);
        // The check above accepts any whole number of records, zero included, so an array must
        // also return at least one. With 24-byte records the buffer is 40 bytes: an answer of 24
        // passes both checks, 40 fails the first and 0 fails this one.
        EXPECT_TRUE(id.Array ? reply.Bytes >= bytes : reply.Bytes == bytes);
        // An empty layout has no shorter buffer to try, and bytes - 1 would wrap to 0xFFFFFFFF.
        if (bytes == 0) return;
        // One byte short is refused.
        EXPECT_NE(Ask(on, set.Set, id.Id, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), bytes - 1).Error, 0u);
    };
    size_t checked = 0;
    for (const PropSet& set : PropSets()) {
        // Voice sets, whether for the first voice or for each one, are asked on the one open pin.
        const HANDLE on = set.Target == PropTarget::Filter ? image.Handle() : pin;
        for (const PropIdInfo& id : PropIds(set)) {
            // Allocation and the batch word are the listener's own; a get of the last error resets it.
            if (set.Target == PropTarget::FirstVoice && id.Id >= 7) continue;
            check(set, id, on);
            ++checked;
        }
        // PropIds gives a slot's own ids, so the effect's ids are fetched separately, by effect
        // type. Name is a plain char pointer; the std::string makes this compare text instead of
        // addresses.
        if (set.Slot && set.Name == std::string("orb4-slot0")) {
            // Slot 0 holds the reverb once version 4 is in use.
            for (const PropIdInfo& id : EffectPropIds(EffectTypeReverb)) {
                check(set, id, on);
                ++checked;
            }
        }
    }
    // Guards against passing on empty lists: if PropSets or PropIds returned next to nothing, the
    // loops would end without a failed check.
    EXPECT_GT(checked, 150u);
}

} // namespace

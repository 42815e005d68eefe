/*
 * Checks how the control state moves values between its in-memory fields and the registry key it
 * is given. Read takes stored values through a capability gate and a range check; Store and
 * StoreRecord change the field first and then write what changed to the key. Both directions are
 * driven by one table that gives each value its name, type, size and offset. The fixture runs on a
 * temporary registry, so tests seed or inspect the key through the default store and compare it
 * with the fields. Result checks keep two questions apart: whether memory changed, and whether the
 * change was saved.
 */
#include "driver/control/control_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"

namespace {

constexpr char16_t kKey[] = u"\\Registry\\Machine\\System\\Class\\0001\\Orvinta\\State\\Wave";

// Sets every byte to 1 instead of naming the members, so a gate byte added to the record later is
// open here too.
CapabilityRecord AllCapabilities()
{
    CapabilityRecord all;
    std::memset(&all, 1, sizeof(all));
    return all;
}

// Copies raw bytes so that numbers and vectors of different sizes can be compared with registry
// data by one operator.
std::vector<BYTE> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// Gives each test an empty temporary registry and a state that points at the key, which does not
// exist until a test seeds or stores something. The registry is declared before the state, so it
// is destroyed after it.
class ControlStateTest : public ::testing::Test {
protected:
    void SetUp() override { state.SetKeyPath(CUnicodeString(kKey, CUnicodeString::kMeasure)); }

    // Can be called repeatedly, since creating the key again succeeds. A failed ASSERT returns
    // only from this helper; the calling test carries on with the failure recorded.
    void Seed(const char16_t* name, DWORD type, const void* data, size_t size)
    {
        ASSERT_EQ(store().CreateKey(kKey, true), STATUS_SUCCESS);
        ASSERT_EQ(store().SetValue(kKey, name, type, data, size), STATUS_SUCCESS);
    }
    void SeedDword(const char16_t* name, LONG value) { Seed(name, REG_DWORD, &value, 4); }
    void SeedFloat(const char16_t* name, float value) { Seed(name, REG_BINARY, &value, 4); }
    // A missing key counts as 0, so a caller cannot tell it from an empty key; tests that care
    // open the key as well.
    ULONG ValueCount()
    {
        RegistryKeyInfo info;
        return store().QueryKeyInfo(kKey, &info) == STATUS_SUCCESS ? info.values : 0;
    }
    static RegistryStore& store() { return RegistryStore::Default(); }

    TempRegistry registry;
    CControlState state;
};

// Guards the table against edits that would make a read or write touch the wrong bytes: each row
// must lie inside ControlValues, be aligned to 4 and have the size and type that its check
// implies.
TEST(StateValueTableTest, EveryRowFitsItsFieldAndNamesAreUnique)
{
    std::set<std::u16string> names;
    for (const StateValueInfo& info : StateValueTable) {
        EXPECT_TRUE(names.insert(info.Name).second) << "duplicate";
        // Finite rows are vectors of three floats, 12 bytes; the others hold a single 4-byte
        // number.
        EXPECT_EQ(info.Size, info.Check == StateCheck::Finite ? 12u : 4u);
        EXPECT_EQ(info.Type, info.Check == StateCheck::Real || info.Check == StateCheck::Finite ? ULONG(REG_BINARY)
                                                                                                : ULONG(REG_DWORD));
        EXPECT_LE(info.Offset + info.Size, sizeof(ControlValues));
        EXPECT_EQ(info.Offset % 4, 0u);
    }
    // The enum walks the table: spot checks at the array boundaries and both ends.
    EXPECT_EQ(std::u16string(InfoOf(StateValue::DolbyDecodeEnable).Name), u"DolbyDecodeEnable");
    // Array elements are consecutive enum values, so element 9 is reached by adding 9 to the
    // first. A row missing or out of order in the table would give another name here.
    EXPECT_EQ(std::u16string(InfoOf(static_cast<StateValue>(ULONG(StateValue::EqualiserBandLevel0) + 9)).Name),
              u"EqualiserBandLevel[9]");
    EXPECT_EQ(std::u16string(InfoOf(StateValue::BassBoostEnable).Name), u"BassBoostEnable");
    EXPECT_EQ(std::u16string(InfoOf(static_cast<StateValue>(ULONG(StateValue::StereoUpmixFocus0) + 2)).Name),
              u"PanorellStereoUpmixFocus[Multichannel]");
    EXPECT_EQ(std::u16string(InfoOf(StateValue::StereoDuplicationEnable).Name), u"PanorellStereoDuplicationEnable");
    EXPECT_EQ(std::u16string(InfoOf(StateValue::GlobalReverbFlags).Name), u"GlobalReverbFlags");
    // The flags are the last four bytes before the speaker configuration, so a field inserted
    // between the two fails here.
    EXPECT_EQ(InfoOf(StateValue::GlobalReverbFlags).Offset + 4, offsetof(ControlValues, SpeakerConfiguration));
    EXPECT_EQ(std::u16string(InfoOf(StateValue::SpeakerIgnoreDSConfiguration).Name), u"SpeakerIgnoreDSConfiguration");
    EXPECT_EQ(InfoOf(StateValue::GlobalReverbEnvironment).Offset, offsetof(ControlValues, GlobalReverb));
}

// Compares the whole structure with a fresh one, then spot-checks defaults that are not zero,
// since two structures with the same wrong default would still compare equal.
TEST_F(ControlStateTest, WithoutAKeyEveryFieldKeepsItsDefault)
{
    state.Read(AllCapabilities());
    const ControlValues defaults;
    EXPECT_EQ(std::memcmp(&state.Values, &defaults, sizeof(defaults)), 0);
    EXPECT_EQ(state.Values.GlobalReverbLevel, -6000);
    EXPECT_FLOAT_EQ(state.Values.GlobalReverb.DecayTime, 4.32f);
    EXPECT_EQ(state.Values.SpeakerGeometry, 20);
    EXPECT_EQ(store().OpenKey(kKey), STATUS_OBJECT_NAME_NOT_FOUND) << "reading creates nothing";
}

// Stored values as the handlers would or would not accept them: only accepted ones reach the field.
TEST_F(ControlStateTest, StoredValuesAreTakenOnlyWithinTheirHandlersRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        StateValue value;
        std::vector<BYTE> stored;
        DWORD type;
        std::vector<BYTE> expected; // the field afterwards
    };
    auto dword = [](LONG v) { return Bytes(&v, 4); };
    auto real = [](float v) { return Bytes(&v, 4); };
    auto vec = [](float x, float y, float z) {
        const float v[3] = {x, y, z};
        return Bytes(v, 12);
    };
    // A refused value shows as the field's default, not as zero: frequency 9 leaves 10, decay time
    // 25 leaves 4.32 and geometry 5 leaves 20. Limits are tried from both sides where they matter,
    // as with the preamp level, where -2400 is taken and -2401 is not.
    const Case cases[] = {
        {StateValue::GlintizerPercentage, dword(60), REG_DWORD, dword(60)},
        {StateValue::GlintizerPercentage, dword(1000), REG_DWORD, dword(0)},
        {StateValue::EqualiserPreampLevel, dword(-2400), REG_DWORD, dword(-2400)},
        {StateValue::EqualiserPreampLevel, dword(-2401), REG_DWORD, dword(0)},
        {static_cast<StateValue>(ULONG(StateValue::EqualiserBandLevel0) + 3), dword(50000), REG_DWORD, dword(0)},
        {StateValue::BassBoostFrequency, dword(9), REG_DWORD, dword(10)},
        {StateValue::DolbyDecodeEnable, dword(7), REG_DWORD, dword(0)},
        {StateValue::GlobalReverbLevel, dword(-7000), REG_DWORD, dword(-6000)},
        {StateValue::GlobalReverbLevel, dword(1200), REG_BINARY, dword(1200)}, // the type is not looked at
        {StateValue::GlobalReverbDecayTime, real(nan), REG_BINARY, real(4.32f)},
        {StateValue::GlobalReverbDecayTime, real(25.0f), REG_BINARY, real(4.32f)},
        {StateValue::GlobalReverbDecayTime, real(10.0f), REG_BINARY, real(10.0f)},
        {StateValue::GlobalReverbReflectionsPan, vec(1, 2, 3), REG_BINARY, vec(1, 2, 3)},
        {StateValue::GlobalReverbReflectionsPan, vec(1, INFINITY, 3), REG_BINARY, vec(0, 0, 0)},
        // Four bytes change only x; sixteen are longer than the field and change nothing.
        {StateValue::GlobalReverbReverbPan, real(0.5f), REG_BINARY, vec(0.5f, 0, 0)},
        {StateValue::GlobalReverbReverbPan, std::vector<BYTE>(16, 0x3F), REG_BINARY, vec(0, 0, 0)},
        {StateValue::SpeakerGeometry, dword(-1), REG_DWORD, dword(-1)},
        {StateValue::SpeakerGeometry, dword(5), REG_DWORD, dword(20)},
        {StateValue::SpeakerConfiguration, dword(0x63F), REG_DWORD, dword(0x63F)},
        {StateValue::DolbyDecodeDynamicRangeComp, std::vector<BYTE>(8, 0), REG_BINARY, dword(1)},
        // Two bytes replace the low half of the default 0 only.
        {StateValue::DolbyDecodeEx, {0x01, 0x00}, REG_BINARY, dword(1)},
    };
    for (const Case& c : cases) {
        // A new registry and a new state per case, so that neither a stored value nor a field left
        // by an earlier case can decide the result.
        TempRegistry fresh;
        CControlState reader;
        reader.SetKeyPath(CUnicodeString(kKey, CUnicodeString::kMeasure));
        const StateValueInfo& info = InfoOf(c.value);
        ASSERT_EQ(store().CreateKey(kKey, true), STATUS_SUCCESS);
        ASSERT_EQ(store().SetValue(kKey, info.Name, c.type, c.stored.data(), c.stored.size()), STATUS_SUCCESS);
        reader.Read(AllCapabilities());
        // Sized from the table because Load writes as many bytes as the value has, 4 or 12.
        std::vector<BYTE> field(info.Size);
        reader.Load(c.value, field.data());
        // Narrows the UTF-16 name character by character for the message, which works because the
        // names are plain ASCII.
        EXPECT_EQ(field, c.expected) << std::string(info.Name,
                                                    info.Name + std::char_traits<char16_t>::length(info.Name))
                                     << " from " << c.stored.size() << " bytes";
    }
}

// The range check must see the merged field, not the stored bytes alone. On their own the two
// bytes would read as 1 and pass; over 0x00010002 they make 0x00010001, which is refused, and the
// field must then get none of them.
TEST_F(ControlStateTest, AShortValueIsCheckedWithTheBytesItLeftInPlace)
{
    // The default 2 with its low half replaced by 0x0001 is 1: in range. The same bytes over a field whose
    // upper half is set would not be.
    state.Values.DolbyDecodePrologic = 0x00010002;
    const BYTE low[2] = {0x01, 0x00};
    Seed(u"DolbyDecodePrologic", REG_BINARY, low, 2);
    state.Read(AllCapabilities());
    EXPECT_EQ(state.Values.DolbyDecodePrologic, 0x00010002u) << "0x00010001 is out of range: the field stays";
}

TEST_F(ControlStateTest, AClosedGateNeitherReadsNorWrites)
{
    SeedDword(u"GlintizerPercentage", 40);
    SeedDword(u"PanorellStereoDuplicationFocus", -30);
    SeedDword(u"SpeakerConfiguration", 0x3F);
    // Starts with all gates closed, so the seeded 40 must not reach its field, while the stereo
    // value is read through the one gate opened next.
    CapabilityRecord caps{};
    caps.StereoUpmix = 1; // either of the two stereo bytes opens the stereo group
    state.Read(caps);
    EXPECT_EQ(state.Values.GlintizerPercentage, 0u);
    EXPECT_EQ(state.Values.StereoDuplicationFocus, -30);
    EXPECT_EQ(state.Values.SpeakerConfiguration, 0x3Fu) << "the speaker values have no gate";
}

// The state has not been read, so its fields hold their defaults and each value stored here
// differs from them. The count after each step shows that the unchanged values were not written
// along.
TEST_F(ControlStateTest, AChangeWritesExactlyThatValueWithItsTypeAndSize)
{
    const float decay = 7.5f;
    EXPECT_TRUE(state.Store(StateValue::GlobalReverbDecayTime, &decay));
    const LONG level = -1200;
    EXPECT_TRUE(state.Store(StateValue::GlobalReverbLevel, &level));
    RegistryValue v;
    ASSERT_EQ(store().QueryValue(kKey, u"GlobalReverbDecayTime", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, DWORD(REG_BINARY));
    EXPECT_EQ(v.data, Bytes(&decay, 4));
    ASSERT_EQ(store().QueryValue(kKey, u"GlobalReverbLevel", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, DWORD(REG_DWORD));
    EXPECT_EQ(v.data, Bytes(&level, 4));
    EXPECT_EQ(ValueCount(), 2u);

    const float pan[3] = {1.0f, -2.0f, 0.5f};
    // A vector is one registry value of 12 bytes, so the count rises by one, not by three.
    EXPECT_TRUE(state.Store(StateValue::GlobalReverbReverbPan, pan));
    ASSERT_EQ(store().QueryValue(kKey, u"GlobalReverbReverbPan", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.data, Bytes(pan, 12));
    EXPECT_EQ(ValueCount(), 3u);
}

TEST_F(ControlStateTest, AnUnchangedValueWritesNothingUnlessAlwaysWritten)
{
    // Equals the default of both values stored below, so neither call changes memory.
    const ULONG same = 1;
    EXPECT_FALSE(state.Store(StateValue::DolbyDecodeDynamicRangeComp, &same));
    // Nothing to write also means that the key is not created.
    EXPECT_EQ(store().OpenKey(kKey), STATUS_OBJECT_NAME_NOT_FOUND);
    // The third argument forces the write. The result is still false because it reports the change
    // in memory, not the write.
    EXPECT_FALSE(state.Store(StateValue::SpeakerIgnoreDSConfiguration, &same, true));
    RegistryValue v;
    EXPECT_EQ(store().QueryValue(kKey, u"SpeakerIgnoreDSConfiguration", &v), STATUS_SUCCESS);
    EXPECT_EQ(ValueCount(), 1u);
}

// The result converts to true because the field changed, even though saving had nowhere to go.
// Only the status from WriteThrough shows the failure.
TEST_F(ControlStateTest, AKeyThatCannotBeCreatedKeepsTheChangeInMemory)
{
    CControlState nowhere; // no key path: nothing to write to
    const ULONG on = 1;
    EXPECT_TRUE(nowhere.Store(StateValue::BassBoostEnable, &on));
    EXPECT_EQ(nowhere.Values.BassBoostEnable, 1u);
    EXPECT_NE(nowhere.WriteThrough(StateValue::BassBoostEnable), STATUS_SUCCESS);
}

// A store that cannot be read keeps nothing: the value is live, and the store says it was not kept.
TEST_F(ControlStateTest, AValueTheStoreCannotKeepIsLiveAndItsStoreFails)
{
    const ULONG on = 1;
    // Saves once while the store works, so that the failure below comes from the damaged file
    // alone.
    ASSERT_TRUE(state.Store(StateValue::BassBoostEnable, &on).Saved == STATUS_SUCCESS);
    // Opening with "wb" empties the store's backing file, and the text written next is not
    // something the store can parse.
    std::FILE* file = std::fopen(registry.FilePath().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a store", file);
    std::fclose(file);
    ::testing::internal::CaptureStderr();
    const ULONG off = 0;
    const StoreResult stored = state.Store(StateValue::BassBoostEnable, &off);
    EXPECT_TRUE(stored.Changed);
    EXPECT_EQ(stored.Saved, STATUS_REGISTRY_CORRUPT);
    EXPECT_EQ(state.Values.BassBoostEnable, 0u);
    // Both levels differ from their default 0, so the returned mask has bits 0 and 1 set, which is
    // 3, although neither could be saved.
    const LONG bands[2] = {300, -300};
    NTSTATUS saved = STATUS_SUCCESS;
    EXPECT_EQ(state.StoreRecord(StateValue::EqualiserBandLevel0, 2, bands, &saved), 3u);
    EXPECT_EQ(saved, STATUS_REGISTRY_CORRUPT);
    // The failure must also be reported on stderr with the path of the file concerned.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(registry.FilePath()), std::string::npos);
    // Unchanged, nothing is written, so nothing fails.
    EXPECT_EQ(state.Store(StateValue::BassBoostEnable, &off).Saved, STATUS_SUCCESS);
}

// Two threads setting one value: whichever store comes last is also the last write, so the key ends with
// what memory holds.
TEST_F(ControlStateTest, ConcurrentSetsOfOneValueLeaveTheKeyEqualToMemory)
{
    // Repeated because a lost ordering between the field change and its write shows only under
    // some thread timings.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> threads;
        for (LONG t = 0; t < 2; ++t) {
            // The thread number is captured by value; by reference, both threads would read a loop
            // variable that moves on and then ends.
            threads.emplace_back([&, t] {
                for (LONG i = 0; i < 20; ++i) {
                    // The two threads use separate ranges, 0 down to -19 and 1 up to 20, so a key
                    // left with the other thread's last value cannot match memory by chance.
                    const LONG focus = t == 0 ? -(i % 100) : (i % 100) + 1;
                    state.Store(StateValue::StereoDuplicationFocus, &focus);
                }
            });
        }
        // Both threads must be finished before memory and key are compared, or a store in between
        // could make them differ.
        for (auto& thread : threads) thread.join();
        LONG inMemory = 0;
        state.Load(StateValue::StereoDuplicationFocus, &inMemory);
        RegistryValue v;
        ASSERT_EQ(store().QueryValue(kKey, u"PanorellStereoDuplicationFocus", &v), STATUS_SUCCESS);
        EXPECT_EQ(v.data, Bytes(&inMemory, 4)) << "round " << round;
    }
}

// StoreRecord takes consecutive table values from one packed block and returns a mask whose bit n
// stands for the nth value after the first.
TEST_F(ControlStateTest, AWholeRecordWritesOnlyTheValuesThatChanged)
{
    GlobalReverbBlock record; // the defaults
    record.Room = -1000;
    // Changing one component marks and writes the whole vector, so all 12 bytes are expected in
    // the key below.
    record.ReverbPan[1] = 0.25f;
    record.Flags = 0x1F;
    const ULONGLONG changed = state.StoreRecord(StateValue::GlobalReverbEnvironment, 24, &record);
    // The mask counts from the first value of the record, not from the start of the table, hence
    // the subtraction.
    const auto bit = [](StateValue v) { return 1ull << (ULONG(v) - ULONG(StateValue::GlobalReverbEnvironment)); };
    EXPECT_EQ(changed, bit(StateValue::GlobalReverbRoom) | bit(StateValue::GlobalReverbReverbPan) |
                           bit(StateValue::GlobalReverbFlags));
    EXPECT_EQ(std::memcmp(&state.Values.GlobalReverb, &record, sizeof(record)), 0);
    EXPECT_EQ(ValueCount(), 3u);
    RegistryValue v;
    ASSERT_EQ(store().QueryValue(kKey, u"GlobalReverbReverbPan", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.data, Bytes(record.ReverbPan, 12));
    ASSERT_EQ(store().QueryValue(kKey, u"GlobalReverbFlags", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, DWORD(REG_DWORD));

    // The first call left memory equal to the record, so the same record again finds no
    // difference.
    EXPECT_EQ(state.StoreRecord(StateValue::GlobalReverbEnvironment, 24, &record), 0u) << "nothing changed";
    EXPECT_EQ(state.StoreRecord(StateValue::SpeakerGeometry, 24, &record), 0u) << "past the table's end";
}

} // namespace

/*
 * Exercises three wrappers: the environment level and switch, the preset list in its wide and
 * 8-bit forms, and the microphone mix. The environment and most preset tests use the simulated
 * device, where changes persist between wrappers. Entry selection and the microphone mix use
 * doubles, so versions, steps and failures can be set exactly. Level positions are raw values
 * divided by the feature's step, which GetRange reads. For the environment, level reads fail until
 * that has happened, while the microphone mix starts with a step of 1.0.
 */
#include "console/framework/kiva_orb.h"

#include <cmath>
#include <cstring>
#include <string>

#include "console/framework/tests/feature_doubles.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"

namespace {

class OrbTest : public KivaWrapperTest {};

// A wide preset entry that reports a version; its other methods are not called by Init.
class DoubleOrbEntry final : public ReservedDouble<IKVORBPresetEntry> {
public:
    explicit DoubleOrbEntry(DWORD first) : first_(first) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT Enum(UINT, UINT*, WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetActive(WCHAR*) override { return E_NOTIMPL; }
    HRESULT SetActive(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT UnusedSlot10() override { return E_NOTIMPL; }
    HRESULT UnusedSlot11() override { return E_NOTIMPL; }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT SetPresetConfig(UINT, UINT, const GUID*, UINT, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetName(LPCWSTR, WCHAR*) override { return E_NOTIMPL; }
    HRESULT SetLanguage(LANGID) override { return E_NOTIMPL; }
    HRESULT SetORBConfig(GUID) override { return E_NOTIMPL; }
    HRESULT On() override { return E_NOTIMPL; }
    HRESULT Off() override { return E_NOTIMPL; }
    HRESULT IsActive(DWORD*) override { return E_NOTIMPL; }
    // Only the major number varies between the doubles, so it alone decides which entry Init
    // picks.
    HRESULT Version(DWORD* major, DWORD* minor) override
    {
        *major = first_;
        *minor = 0;
        return S_OK;
    }

private:
    DWORD first_;
};

// Hands out the entries in order and ends with KIVA_E_NO_MORE_ITEMS, which is what stops a walk
// through the list.
class DoubleOrbList final : public ReservedDouble<IKVORBPresetList> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetEntry(UINT index, IUnknown** entry) override
    {
        *entry = nullptr;
        if (index >= entries.size()) return KIVA_E_NO_MORE_ITEMS;
        // The caller receives its own reference, so Init must release each entry it looks at and
        // does not keep. The tests check this through the counts.
        entries[index]->AddRef();
        *entry = static_cast<IKVORBPresetEntry*>(entries[index]);
        return S_OK;
    }
    // The entries are not owned; they live on the test's stack and must outlast the list's use.
    std::vector<DoubleOrbEntry*> entries;
};

}  // namespace

TEST_F(OrbTest, TheEnvironmentLevelAndSwitch)
{
    CKIVAORBEnvironment orb;
    int position = 33;
    EXPECT_EQ(orb.GetLevel(&position), E_FAIL);  // detached
    EXPECT_FALSE(orb.Init(nullptr, nullptr));
    ASSERT_TRUE(orb.Init(nullptr, speakers_));
    EXPECT_TRUE(orb.Init(Device(), nullptr));
    EXPECT_EQ(orb.GetLevel(&position), E_FAIL);  // no step before the range
    EXPECT_EQ(position, 33);
    int min = 0, max = 0;
    ASSERT_EQ(orb.GetRange(&min, &max), S_OK);
    float step = 0;
    ASSERT_EQ(orb.GetStep(&step), S_OK);
    // The expected positions are worked out from the reported step, so the test fixes the raw
    // limits of -60 and 12 without fixing the step itself.
    EXPECT_EQ(min, static_cast<int>(std::lround(-60.0 / step)));
    EXPECT_EQ(max, static_cast<int>(std::lround(12.0 / step)));
    ASSERT_EQ(orb.SetScaledValue5(static_cast<int>(std::lround(-10.0 / step))), S_OK);
    ASSERT_EQ(orb.GetLevel(&position), S_OK);
    EXPECT_EQ(position, static_cast<int>(std::lround(-10.0 / step)));
    float raw = 0;
    ASSERT_EQ(orb.CallFeature4(&raw), S_OK);
    // Compared in whole hundredths, since converting to a position and back may leave a small
    // float error: about -10.0 gives -1000.
    EXPECT_EQ(std::lround(raw * 100), -1000);

    int context = 0;
    ASSERT_NE(orb.Advise(Record, &context), 0u);
    Take();
    ASSERT_EQ(orb.SetEnabled67(TRUE), S_OK);
    DWORD on = 0;
    ASSERT_EQ(orb.CallFeature8(&on), S_OK);
    EXPECT_EQ(on, 1u);
    const std::vector<Delivered> heard = Take();
    ASSERT_FALSE(heard.empty());
    // Only the first event is fixed; others may follow it.
    EXPECT_EQ(heard.front(), (Delivered{2077, 0x80000100, 0x80000101, &context}));
}

// Kept as the screens rely on it: a level the server cannot read is S_OK with the position unchanged.
TEST_F(OrbTest, AFailedLevelReadIsStillSOk)
{
    CKIVAORBEnvironment orb;
    ASSERT_TRUE(orb.Init(Device(), nullptr));
    int min = 0, max = 0;
    // The range is read first so that the step is known. Without it GetLevel would return E_FAIL
    // before reaching the forced failure.
    ASSERT_EQ(orb.GetRange(&min, &max), S_OK);
    int position = 77;
    DcsTest::FailNext(IID_IKVORBEnvironment, 4, E_FAIL);
    EXPECT_EQ(orb.GetLevel(&position), S_OK);
    EXPECT_EQ(position, 77);
}

TEST_F(OrbTest, EnvironmentThreeByItsPresetKey)
{
    // The passes share the server's state. The wide pass runs first and makes ENV.03 active, and
    // this order is what the expectation about the change event depends on.
    for (BOOL narrowOnly : {FALSE, TRUE}) {
        SCOPED_TRACE(narrowOnly ? "8-bit" : "wide");
        CKIVAORBPresetU presets;
        ASSERT_TRUE(presets.Init(Device(), narrowOnly, nullptr));
        // Starts as the opposite of the expected answer, so the call must have written it.
        BOOL wide = !narrowOnly;
        ASSERT_EQ(presets.IsUnicode(&wide), S_OK);
        EXPECT_EQ(wide, !narrowOnly);
        int context = 0;
        ASSERT_NE(presets.Advise(Record, &context), 0u);
        // Configuration, language and preset settings are made before switching on, and Take then
        // drops their events so that only the preset change is examined.
        ASSERT_EQ(presets.SetORBConfig(KIVA_ORB_CONFIG), S_OK);
        EXPECT_EQ(presets.SetORBConfig(GUID{}), E_INVALIDARG);
        ASSERT_EQ(presets.SetLanguageConfig(1033), S_OK);
        ASSERT_EQ(presets.SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
        ASSERT_EQ(presets.SetActive(TRUE), S_OK);
        Take();
        WCHAR wideKey[160] = {};
        char narrowKey[128] = {};
        std::u16string active;
        if (narrowOnly) {
            // The size is in bytes for both forms: 128 for the 8-bit key buffer, and 320 for the
            // wide one, which has 160 two-byte units.
            ASSERT_EQ(presets.SetActivePreset("ENV.03", 128), S_OK);
            ASSERT_EQ(presets.GetActivePreset(narrowKey, sizeof narrowKey), S_OK);
            // Widened character by character so that one comparison serves both passes; this is
            // enough for an ASCII key.
            active.assign(narrowKey, narrowKey + std::strlen(narrowKey));
        } else {
            ASSERT_EQ(presets.SetActivePreset(u"ENV.03", 320), S_OK);
            ASSERT_EQ(presets.GetActivePreset(wideKey, sizeof wideKey), S_OK);
            active = wideKey;
        }
        EXPECT_EQ(active, u"ENV.03");
        bool changed = false;
        for (const Delivered& d : Take()) changed |= d.Event == 4098 && d.P1 == 0x80000003 && d.Context == &context;
        EXPECT_EQ(changed, !narrowOnly);  // the second pass finds environment 3 already active
        DWORD isActive = 0;
        ASSERT_EQ(presets.CallMethod17or19(&isActive), S_OK);
        EXPECT_EQ(isActive, 1u);
        UINT kind = 0;
        if (narrowOnly)
            ASSERT_EQ(presets.EnumPreset(3, narrowKey, sizeof narrowKey, &kind), S_OK);
        else
            ASSERT_EQ(presets.EnumPreset(3, wideKey, sizeof wideKey, &kind), S_OK);
        EXPECT_EQ(kind, 1u);
        WCHAR name[128] = {};
        // The key is passed as an untyped pointer, so its character width must match the interface
        // held. A wide key given to the 8-bit form would be misread. The name comes back wide in
        // both passes.
        ASSERT_EQ(presets.GetPresetName(narrowOnly ? static_cast<const void*>("ENV.03") : u"ENV.03", 0, name, 128), S_OK);
        EXPECT_NE(std::u16string(name), u"");
        DWORD a = 0, b = 0;
        // This method exists only on the wide interface, so the 8-bit pass gets E_FAIL.
        EXPECT_EQ(presets.CallWide20(&a, &b), narrowOnly ? E_FAIL : S_OK);
        ASSERT_EQ(presets.SetActive(FALSE), S_OK);
        ASSERT_EQ(presets.CallMethod17or19(&isActive), S_OK);
        EXPECT_EQ(isActive, 0u);
    }
}

TEST_F(OrbTest, EnumPresetStopsBeforeTheLastIndexWithoutACall)
{
    CKIVAORBPresetU presets;
    WCHAR key[160] = {};
    UINT kind = 0;
    EXPECT_EQ(presets.EnumPreset(0, key, sizeof key, &kind), E_FAIL);
    ASSERT_TRUE(presets.Init(Device(), FALSE, nullptr));
    // An unchanged log size proves that the wrapper itself refuses both indexes and sends nothing
    // to the server.
    const size_t before = DcsTest::CallLog().size();
    EXPECT_EQ(presets.EnumPreset(0x7FFFFFFF, key, sizeof key, &kind), E_FAIL);
    EXPECT_EQ(presets.EnumPreset(0xFFFFFFFF, key, sizeof key, &kind), E_FAIL);
    EXPECT_EQ(DcsTest::CallLog().size(), before);
    // Counts up until the first result other than S_OK. A count of 15 means that indexes 0 to 14
    // are filled.
    UINT count = 0;
    while (presets.EnumPreset(count, key, sizeof key, &kind) == S_OK) ++count;
    EXPECT_EQ(count, 15u);
}

TEST_F(OrbTest, TheNewestWideEntryIsChosen)
{
    // The highest major version wins, and the first of two equal ones is kept: versions 2, 5, 5
    // select the second entry.
    DoubleOrbEntry two(2), five(5), alsoFive(5);
    DoubleOrbList list;
    list.entries = {&two, &five, &alsoFive};
    DoubleEndpoint endpoint;
    endpoint.features.Offer(IID_IKVORBPresetList, &list);
    {
        CKIVAORBPresetU presets;
        ASSERT_TRUE(presets.Init(nullptr, FALSE, &endpoint));
        // Both sides take the same cast path as the list double, so the comparison is of identical
        // base pointers.
        EXPECT_EQ(presets.Feature(), static_cast<IUnknown*>(static_cast<IKVORBPresetEntry*>(&five)));
        // The entries passed over are back at the one reference they hold themselves, and so is
        // the list, which is needed only during Init.
        EXPECT_EQ(two.Refs(), 1u);
        EXPECT_EQ(alsoFive.Refs(), 1u);
        EXPECT_EQ(list.Refs(), 1u);
    }
    // The chosen entry is let go when the wrapper leaves its scope.
    EXPECT_EQ(five.Refs(), 1u);

    // Every entry at 0: the device's 8-bit interface, or nothing without a device.
    DoubleOrbEntry zero(0), alsoZero(0);
    // A version of 0 never beats the starting value, so no entry is taken and the outcome depends
    // on whether a device was given.
    list.entries = {&zero, &alsoZero};
    CKIVAORBPresetU none;
    EXPECT_FALSE(none.Init(nullptr, FALSE, &endpoint));
    CKIVAORBPresetU narrow;
    ASSERT_TRUE(narrow.Init(Device(), FALSE, &endpoint));
    BOOL wide = TRUE;
    ASSERT_EQ(narrow.IsUnicode(&wide), S_OK);
    EXPECT_FALSE(wide);
    // The 8-bit interface is never asked from an endpoint.
    EXPECT_FALSE(endpoint.features.Asked(IID_IKVORBPresetsA));
}

// The microphone mix's range -12.5..12.5 at 0.5 gives positions -25..25 and 1.25 reads as 3 (halves away
// from zero); its positions are sent at that step.
TEST(MicMix, PositionsFollowTheReportedStep)
{
    // The arguments are lowest, highest, step and current value. Dividing by the step gives -12.5
    // / 0.5 = -25 and 1.25 / 0.5 = 2.5, which rounds to 3.
    FixedLevel feature(-12.5f, 12.5f, 0.5f, 1.25f);
    DoubleEndpoint endpoint;
    endpoint.features.Offer(IID_IKVMicMix, &feature);
    {
        CKIVAORBMicMix mix;
        ASSERT_TRUE(mix.Init(nullptr, &endpoint));
        int min = 0, max = 0, position = 0;
        ASSERT_EQ(mix.GetRange(&min, &max), S_OK);
        EXPECT_EQ(min, -25);
        EXPECT_EQ(max, 25);
        ASSERT_EQ(mix.GetLevel(&position), S_OK);
        EXPECT_EQ(position, 3);
        ASSERT_EQ(mix.SetScaledValue5(-7), S_OK);
        // Writing goes the other way: -7 * 0.5 = -3.5.
        EXPECT_EQ(feature.sent_, -3.5f);
        // Attached already: TRUE without asking another endpoint.
        DoubleEndpoint other;
        EXPECT_TRUE(mix.Init(nullptr, &other));
        // The second endpoint was not even asked, so the feature already held is kept.
        EXPECT_FALSE(other.features.Asked(IID_IKVMicMix));
    }
    EXPECT_EQ(feature.Refs(), 1u);
}

// A feature that reports no step keeps 1.0; before any range the step is 1.0 as well.
TEST(MicMix, WithoutAReportedStepTheStepIsOne)
{
    FixedLevel feature(-12.5f, 12.5f, 0.5f, 3.0f);
    // The 0.5 given above is withheld, so the wrapper must not use it. If it did, 3.0 would read
    // as position 6 instead of 3.
    feature.reportsStep = false;
    DoubleEndpoint endpoint;
    endpoint.features.Offer(IID_IKVMicMix, &feature);
    CKIVAORBMicMix mix;
    ASSERT_TRUE(mix.Init(nullptr, &endpoint));
    float step = 0;
    ASSERT_EQ(mix.GetStep(&step), S_OK);
    EXPECT_EQ(step, 1.0f);
    int position = 0;
    ASSERT_EQ(mix.GetLevel(&position), S_OK);
    EXPECT_EQ(position, 3);
    int min = 0, max = 0;
    ASSERT_EQ(mix.GetRange(&min, &max), S_OK);
    // At a step of 1.0 the limit -12.5 is a half and rounds away from zero to -13, and likewise
    // 12.5 to 13.
    EXPECT_EQ(min, -13);
    EXPECT_EQ(max, 13);
    ASSERT_EQ(mix.GetStep(&step), S_OK);
    EXPECT_EQ(step, 1.0f);
}

// A failed read: GetLevel still answers S_OK (position unchanged), ReadLevel gives the method's result;
// detached or never attached, every level operation is E_FAIL.
TEST(MicMix, AFailedReadAndADetachedWrapper)
{
    FixedLevel feature(0, 20, 1, 5);
    // Only the reading of the level is made to fail; attaching still works.
    feature.readResult = E_ACCESSDENIED;
    DoubleEndpoint endpoint;
    endpoint.features.Offer(IID_IKVMicMix, &feature);
    CKIVAORBMicMix mix;
    EXPECT_FALSE(mix.Init(nullptr, nullptr));
    int position = 42, min = 0, max = 0;
    EXPECT_EQ(mix.GetLevel(&position), E_FAIL);
    ASSERT_TRUE(mix.Init(nullptr, &endpoint));
    EXPECT_EQ(mix.GetLevel(&position), S_OK);
    EXPECT_EQ(position, 42);
    // ReadLevel is the one to use when a caller must notice a failed read, as GetLevel above hid
    // the same error behind S_OK.
    EXPECT_EQ(mix.ReadLevel(&position), E_ACCESSDENIED);
    mix.Detach();
    // Detach gives the reference back at once, without waiting for the wrapper's destruction.
    EXPECT_EQ(feature.Refs(), 1u);
    EXPECT_EQ(mix.GetRange(&min, &max), E_FAIL);
    EXPECT_EQ(mix.GetLevel(&position), E_FAIL);
    EXPECT_EQ(mix.ReadLevel(&position), E_FAIL);
    EXPECT_EQ(mix.SetScaledValue5(1), E_FAIL);
    // Not offered: nothing held.
    DoubleEndpoint bare;
    CKIVAORBMicMix none;
    EXPECT_FALSE(none.Init(nullptr, &bare));
    // After a failed Init the wrapper behaves just like one that was never attached.
    EXPECT_EQ(none.GetRange(&min, &max), E_FAIL);
}

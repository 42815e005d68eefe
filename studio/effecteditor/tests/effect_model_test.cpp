// The effect model's arithmetic on an effect whose ranges a test chooses, and the dial page's texts and
// positions on it; the type lists on the card's server.
#include <gtest/gtest.h>

#include "platform/registry/temp_registry.h"
#include "studio/effecteditor/effect_model.h"
#include "studio/effecteditor/tests/editor_fixture.h"
#include "studio/effecteditor/tests/fake_effect.h"

namespace {

// Binds a model to a fake effect object, with no device behind it. A test fills in object_.effect,
// calls Load so that the model takes up the effect, and then compares what the model reports or
// writes with the fake's own fields.
class EffectModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(model_.AttachEffectObject(ComRef<IUnknown>::Share(&object_), nullptr), S_OK);
    }
    void TearDown() override { model_.Detach(); }
    EffectParamInfo Info(int index)
    {
        EffectParamInfo info;
        EXPECT_EQ(model_.GetParamInfo(index, &info), S_OK);
        return info;
    }
    void Load()
    {
        // Needed after a test sets the fake's parameters and before it queries the model; the
        // answer itself is not used.
        EffectTypeInfo info{};
        ASSERT_EQ(model_.GetCurrentEffect(&info), S_OK);
    }

    // Members are destroyed in reverse order, so the model goes before the object it is attached
    // to and before the registry.
    TempRegistry registry_;
    FakeEffectObject object_;
    CEffectModel model_;
};

struct PositionCase {
    DWORD type;
    float step;
    float value;
    int position;
};

TEST_F(EffectModelTest, PositionsRoundRealsAndTruncateIntegers)
{
    // 7 / 2 is 3.5: an integer is cut to 3, a real rounded to 4. Below zero, -3.5 gives -3 and -4,
    // so cutting goes towards zero and halves round away from it. 0.5 / 0.01 gives 50.
    for (const PositionCase& c : {PositionCase{KIVA_PARAM_INTEGER, 2, 7, 3}, PositionCase{KIVA_PARAM_REAL, 2, 7, 4},
                                  PositionCase{KIVA_PARAM_REAL, 2, -7, -4}, PositionCase{KIVA_PARAM_INTEGER, 2, -7, -3},
                                  PositionCase{KIVA_PARAM_REAL, 0.01f, 0.5f, 50}, PositionCase{KIVA_PARAM_SWITCH, 1, 1, 1}}) {
        object_.effect.params = {FakeParam{c.type, -100, 100, c.step, c.value}};
        Load();
        const EffectParamInfo info = Info(0);
        EXPECT_EQ(info.type, static_cast<int>(c.type));
        // No case expects 99, so an output left untouched would fail.
        int position = 99;
        CString text;
        ASSERT_EQ(model_.GetParamValue(0, info, &position, &text), S_OK);
        EXPECT_EQ(position, c.position) << c.type << " " << c.value << "/" << c.step;
        EXPECT_FALSE(text.IsEmpty());
    }
}

TEST_F(EffectModelTest, AWriteIsThePositionTimesTheStepAndMarksTheModelModified)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_INTEGER, 0, 100, 2, 0}, FakeParam{KIVA_PARAM_REAL, 0, 1, 0.25f, 0}};
    Load();
    EXPECT_FALSE(model_.IsModified());
    // Position 7 at step 2 writes 14; below, position 3 at step 0.25 writes 0.75.
    ASSERT_EQ(model_.SetParamValue(0, Info(0), 7), S_OK);
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 14);
    EXPECT_TRUE(model_.IsModified());
    ASSERT_EQ(model_.SetParamValue(1, Info(1), 3), S_OK);
    EXPECT_FLOAT_EQ(object_.effect.params[1].value, 0.75f);
    EXPECT_EQ(model_.GetParamInfo(-1, nullptr), E_FAIL);
}

TEST_F(EffectModelTest, TheMixIsWrittenAsAShareOfTheRangesWidth)
{
    object_.effect.params = {FakeParam{}};
    object_.effect.mixMin = -1;
    object_.effect.mixMax = 1;
    object_.effect.mixStep = 0.01f;
    Load();
    int low = 0, high = 0;
    // Mix positions are the range's ends over the step: -1 / 0.01 and 1 / 0.01.
    ASSERT_EQ(model_.GetMixRange(&low, &high), S_OK);
    EXPECT_EQ(low, -100);
    EXPECT_EQ(high, 100);
    ASSERT_EQ(model_.SetMix(50), S_OK);
    ASSERT_EQ(object_.effect.mixWrites.size(), 1u);
    // The width is 2, and 50 hundredths of it are 1.0. The minimum is not added, and position
    // times step would give 0.5 instead.
    EXPECT_FLOAT_EQ(object_.effect.mixWrites[0], 1.0f);
    EXPECT_TRUE(model_.IsModified());
}

TEST_F(EffectModelTest, NoSnapshotWithoutEntriesToKeep)
{
    object_.effect.params = {FakeParam{}, FakeParam{}};
    // With two parameters, a first index of 2 leaves none to keep; an index of 0, set further
    // down, leaves both.
    object_.effect.firstIndex = 2;
    Load();
    EXPECT_EQ(model_.TakeSnapshot(), E_FAIL);
    EXPECT_FALSE(model_.HasSnapshot());
    EXPECT_EQ(model_.RestoreSnapshot(), E_FAIL);
    object_.effect.firstIndex = 0;
    EXPECT_EQ(model_.TakeSnapshot(), S_OK);
    EXPECT_TRUE(model_.HasSnapshot());
}

TEST_F(EffectModelTest, GroupsOfATypeWithoutAMapFallBackToEveryParameter)
{
    object_.effect.params = {FakeParam{}, FakeParam{}};
    Load();
    // Starts TRUE so that the FALSE expected below must come from the call.
    BOOL available = TRUE;
    ASSERT_EQ(model_.IsGroupAvailable(TRUE, &available), S_OK);
    EXPECT_FALSE(available);
    int count = 0;
    ASSERT_EQ(model_.GetGroupCount(TRUE, &count), S_OK);
    EXPECT_EQ(count, 4);  // the echo's default
    // These defaults need no attached effect: the call is static and takes only the set and the
    // type, and type 0 has no groups.
    EXPECT_EQ(CEffectModel::GetDefaultGroupCount(FALSE, EFFECT_TYPE_REVERB), 22);
    EXPECT_EQ(CEffectModel::GetDefaultGroupCount(TRUE, EFFECT_TYPE_PITCH), 2);
    EXPECT_EQ(CEffectModel::GetDefaultGroupCount(FALSE, EFFECT_TYPE_CHORUS), 4);
    EXPECT_EQ(CEffectModel::GetDefaultGroupCount(TRUE, 0), 0);
}

// The model bound as the panel binds it: the card's endpoint and its first effect slot.
class EffectModelOnCardTest : public EditorFixture {
protected:
    void TearDown() override
    {
        // The model lets go of the effect and then of what its CPresetList base holds, named
        // explicitly because the model's own Detach would be chosen otherwise; both come before
        // the fixture's own teardown.
        model_.Detach();
        model_.CPresetList::Detach();
        // The server outlives the test in this process: the card's own records again.
        DcsTest::SetEffectTypeRecords({});
        EditorFixture::TearDown();
    }
    void Attach()
    {
        IKVEndpoint* endpoint = device_.GetEndpoint();
        ASSERT_NE(endpoint, nullptr);
        ASSERT_EQ(model_.AttachDevice({}, ComRef<IKVEndpoint>::Share(endpoint)), S_OK);
        ASSERT_EQ(model_.AttachEffectObject(device_.EffectSlots()[0], nullptr), S_OK);
    }
    static EffectTypeInfo Record(const GUID& id, const std::u16string& type, DWORD flags)
    {
        // Zeroed first, so the copied names, which bring no terminator of their own, end in a
        // null; type has to be shorter than both arrays.
        EffectTypeInfo info{};
        info.Id = id;
        std::copy(type.begin(), type.end(), info.DisplayName);
        std::copy(type.begin(), type.end(), info.TypeName);
        info.Flags = flags;
        return info;
    }
    std::vector<GUID> Listed(int kind)
    {
        std::vector<EffectTypeEntry> entries;
        EXPECT_EQ(model_.ListEffectTypes(kind, &entries), S_OK);
        std::vector<GUID> ids;
        for (const EffectTypeEntry& entry : entries) ids.push_back(entry.Id);
        return ids;
    }

    CEffectModel model_;
};

// Each list takes the records of its own flag; a record with both flags goes to both, and a record right
// after its twin is taken once, while a repeat further on is kept.
TEST_F(EffectModelOnCardTest, ATypeListedByBothFlagsAppearsOncePerList)
{
    constexpr DWORD both = KIVA_EFFECT_FOR_SOURCES | KIVA_EFFECT_FOR_SLOTS;
    // The records are the server's: set once the other client has made it.
    OpenDevices([] {
        // For slots the second chorus is dropped as the twin of the record before it, the echo
        // lacks the flag, and the last reverb stays because a flanger precedes it in the list.
        DcsTest::SetEffectTypeRecords({
            Record(KIVA_EFFECT_REVERB, u"Reverb", both),
            Record(KIVA_EFFECT_CHORUS, u"Chorus", both),
            Record(KIVA_EFFECT_CHORUS, u"Chorus", both),
            Record(KIVA_EFFECT_FLANGER, u"Flanger", KIVA_EFFECT_FOR_SLOTS),
            Record(KIVA_EFFECT_ECHO, u"Echo", KIVA_EFFECT_FOR_SOURCES),
            Record(KIVA_EFFECT_REVERB, u"Reverb", both),
        });
    });
    Attach();
    EXPECT_EQ(Listed(kSlotEffectKind),
              (std::vector<GUID>{KIVA_EFFECT_REVERB, KIVA_EFFECT_CHORUS, KIVA_EFFECT_FLANGER, KIVA_EFFECT_REVERB}));
    EXPECT_EQ(Listed(kSourceEffectKind),
              (std::vector<GUID>{KIVA_EFFECT_REVERB, KIVA_EFFECT_CHORUS, KIVA_EFFECT_ECHO, KIVA_EFFECT_REVERB}));
    std::vector<EffectTypeEntry> entries;
    EXPECT_EQ(model_.ListEffectTypes(2, &entries), E_FAIL);
    EXPECT_EQ(model_.ListEffectTypes(kSlotEffectKind, nullptr), E_FAIL);
}

// A band equaliser shows no mix until its type's "Mix" key is stored.
TEST_F(EffectModelOnCardTest, ABandEqualisersMixIsShownOnlyWithItsKey)
{
    OpenCard(KIVA_EFFECT_BANDEQ);
    Attach();
    EffectTypeInfo info{};
    ASSERT_EQ(model_.GetCurrentEffect(&info), S_OK);
    EXPECT_FALSE(model_.IsMixShown());
    // Stored after the effect was read: IsMixShown picks up the key without another
    // GetCurrentEffect.
    ASSERT_EQ(settings_.SaveString(u"Band EQ:Mix", u"1"), 0);
    EXPECT_TRUE(model_.IsMixShown());
}

}  // namespace

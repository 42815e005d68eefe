// The level and pan conversions against a control of known values, and the card's Line In levels.
#include "studio/shared/source_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the arithmetic between a control's float values and the whole-number positions of a
// slider, using a control that lives on the test's stack. A test sets the fake's range, step and
// value, calls a conversion, then looks at the positions it returned or at what was written to the
// control. Level, source, pan and indexed calls share one range and one value, so a single fake
// serves all the conversions. Writes are also logged, which lets a test prove that a refused call
// wrote nothing.
#define FAKE_UNUSED(name) \
    HRESULT name() override { return E_NOTIMPL; }

// A source control whose range, level, pan and indexed values a test sets.
class FakeControl final : public IKVSourceControl {
public:
    // The result is cleared first, so a refused interface leaves null behind. A granted one adds a
    // reference that the caller must release.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKVChannelLevel && iid != IID_IKVSourceControl) return E_NOINTERFACE;
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts down without deleting: the tests create the control as a local variable, which must
    // not be freed here.
    ULONG Release() override { return --refs; }
    FAKE_UNUSED(UnusedSlot3)
    HRESULT GetChannel(DWORD* c) override
    {
        *c = channel;
        return S_OK;
    }
    FAKE_UNUSED(UnusedSlot5)
    FAKE_UNUSED(UnusedSlot6)
    HRESULT LevelRange(float* mn, float* mx, float* st, float* d) override { return Range(mn, mx, st, d); }
    HRESULT GetLevel(float* v) override
    {
        *v = value;
        return S_OK;
    }
    // SetPan and SetIndexed end here too, so the log holds their writes in the order they were
    // made.
    HRESULT SetLevel(float v) override
    {
        written.push_back(v);
        value = v;
        return S_OK;
    }
    HRESULT MuteCaps(DWORD*) override { return E_NOTIMPL; }
    FAKE_UNUSED(UnusedSlot11)
    HRESULT GetMute(BOOL*) override { return E_NOTIMPL; }
    HRESULT SetMute(BOOL) override { return E_NOTIMPL; }
    HRESULT GetMeter(IUnknown**) override { return E_NOTIMPL; }
    HRESULT MeterRange(float*, float*, float*) override { return E_NOTIMPL; }
    HRESULT MeterValue(float*) override { return E_NOTIMPL; }
    FAKE_UNUSED(UnusedSlot17)
    HRESULT SourceRange(float* mn, float* mx, float* st, float* d) override { return Range(mn, mx, st, d); }
    HRESULT SourceValue(float* v) override { return GetLevel(v); }
    FAKE_UNUSED(UnusedSlot20)
    FAKE_UNUSED(UnusedSlot21)
    FAKE_UNUSED(UnusedSlot22)
    FAKE_UNUSED(UnusedSlot23)
    HRESULT Has3D(BOOL*) override { return E_NOTIMPL; }
    HRESULT PositionRanges(SourcePosition*, SourcePosition*, SourcePosition*, SourcePosition*) override { return E_NOTIMPL; }
    HRESULT GetPosition(SourcePosition*) override { return E_NOTIMPL; }
    HRESULT SetPosition(SourcePosition) override { return E_NOTIMPL; }
    FAKE_UNUSED(UnusedSlot28)
    HRESULT PanRange(float* mn, float* mx, float* st, float* d) override { return Range(mn, mx, st, d); }
    HRESULT GetPan(float* v) override { return GetLevel(v); }
    HRESULT SetPan(float v) override { return SetLevel(v); }
    HRESULT GetPart(UINT, IUnknown**, DWORD*) override { return E_NOTIMPL; }
    FAKE_UNUSED(UnusedSlot33)
    HRESULT IndexedRange(UINT, float* mn, float* mx, float* st, float* d) override { return Range(mn, mx, st, d); }
    HRESULT GetIndexed(UINT, float* v) override { return GetLevel(v); }
    HRESULT SetIndexed(UINT, float v) override { return SetLevel(v); }

    // With these defaults a level runs from -60 to 0 in steps of 0.5, which makes positions -120
    // to 0.
    float min = -60, max = 0, step = 0.5f, fourth = 0, value = 0;
    DWORD channel = 0;
    ULONG refs = 1;
    std::vector<float> written;

private:
    // Hands out the fields as they stand, even when min is above max or both are equal, so that
    // tests can present such ranges. All four pointers are written without a check and must be
    // valid.
    HRESULT Range(float* mn, float* mx, float* st, float* d)
    {
        *mn = min;
        *mx = max;
        *st = step;
        *d = fourth;
        return S_OK;
    }
};

} // namespace

// Positions round halves away from zero; a level's step of 0 counts as 0.1, a source control's refuses.
TEST(SourceLevels, PositionsRoundHalvesAwayFromZero)
{
    FakeControl control;
    const struct {
        float Steps;
        int Position;
    } cases[] = {{-2.5f, -3}, {2.5f, 3}, {-2.4f, -2}, {2.4f, 2}, {0.5f, 1}, {-0.5f, -1}, {0.0f, 0}, {-120.0f, -120}};
    for (const auto& c : cases) {
        // A step of 0.5 is exact in binary, so a half stays a half: -2.5 steps is stored as -1.25
        // and read back as position -3. Positive cases lie above the maximum of 0 and still give
        // their position, as reading does not clamp.
        control.value = c.Steps * control.step;
        ValueRange range{};
        // Starts at a value that no case expects, so a position left unwritten would show.
        int position = 99, min = 0, max = 0;
        ASSERT_TRUE(GetLevelRange(&control, &range, &position, &min, &max));
        EXPECT_EQ(position, c.Position) << c.Steps;
        EXPECT_EQ(min, -120);
        EXPECT_EQ(max, 0);
        // Takes the range filled by the call above instead of asking for it again, so that call
        // has to come first.
        ASSERT_TRUE(GetSourceControlPos(&control, range, &position));
        EXPECT_EQ(position, c.Position) << c.Steps;
    }
    control.step = 0;
    control.value = -1.3f;
    ValueRange range{};
    int position = 0, min = 0, max = 0;
    ASSERT_TRUE(GetLevelRange(&control, &range, &position, &min, &max));
    EXPECT_EQ(range.Step, 0.0f);  // written as read
    // -1.3 / 0.1 is -13, and the minimum of -60 becomes -600 in the same way.
    EXPECT_EQ(position, -13);
    EXPECT_EQ(min, -600);
    EXPECT_FALSE(GetSourceControlRange(&control, &range, &position, &min, &max));
    EXPECT_FALSE(GetIndexedRange(&control, 1, &range, &position, &min, &max));
}

TEST(SourceLevels, BalanceOfTwoLevels)
{
    FakeControl left, right;
    left.channel = 0;
    right.channel = 1;
    ValueRange range{};
    int balance = 7, min = 0, max = 0;
    left.value = right.value = -10;
    ASSERT_TRUE(GetStereoBalance(&left, &right, &range, &balance, &min, &max));
    EXPECT_EQ(balance, 0);
    EXPECT_EQ(min, -100);
    EXPECT_EQ(max, 100);
    // The range returned is that of the balance, not the -60 to 0 of the levels.
    EXPECT_EQ(range.Max, 100.0f);
    left.value = left.min;
    ASSERT_TRUE(GetStereoBalance(&left, &right, &range, &balance, &min, &max));
    // The left is at the minimum and the right is 50 above it, so the whole difference lies to the
    // right: 50 x 100 / 50.
    EXPECT_EQ(balance, 100);
    left.value = -20;
    right.value = -40;
    ASSERT_TRUE(GetStereoBalance(&left, &right, &range, &balance, &min, &max));
    // The difference is divided by the height of the louder side above the minimum.
    EXPECT_EQ(balance, -50);  // (-40 + 20) x 100 / (-20 + 60)
    left.value = right.value = left.min;
    ASSERT_TRUE(GetStereoBalance(&left, &right, &range, &balance, &min, &max));
    // With both sides at the minimum that height is 0; the answer is the centre, not a division by
    // zero.
    EXPECT_EQ(balance, 0);

    // Balance 0: both at position x step; full right lowers the left to the minimum.
    ASSERT_TRUE(SetStereoVolumeBalance(&left, &right, -60, 0, 0.5f, 0, -20));
    EXPECT_EQ(left.value, -10.0f);
    EXPECT_EQ(right.value, -10.0f);
    ASSERT_TRUE(SetStereoVolumeBalance(&left, &right, -60, 0, 0.5f, 100, -20));
    EXPECT_EQ(left.value, -60.0f);
    EXPECT_EQ(right.value, -10.0f);
    // A negative balance lowers the right and leaves the left at -20 x 0.5 = -10. Half of the 50
    // between -10 and the minimum is taken off, which gives -35.
    ASSERT_TRUE(SetStereoVolumeBalance(&left, &right, -60, 0, 0.5f, -50, -20));
    EXPECT_EQ(left.value, -10.0f);
    EXPECT_EQ(right.value, -35.0f);
    // An empty range writes nothing.
    left.written.clear();
    right.written.clear();
    // The earlier calls filled both logs, so they are emptied first; otherwise the checks below
    // could not tell whether this call wrote.
    EXPECT_FALSE(SetStereoVolumeBalance(&left, &right, -10, -10, 0.5f, 30, -20));
    EXPECT_TRUE(left.written.empty());
    EXPECT_TRUE(right.written.empty());

    left.value = -30;
    right.value = -12;
    left.min = 0;
    left.max = -60;  // a range reported the other way round
    int position = 0, first = 0, second = 0;
    // The float range comes back sorted, while the two end positions keep the order in which the
    // left control reported them: 0, then -120. The position is that of the right control's -12,
    // the higher of the two levels.
    ASSERT_TRUE(GetStereoVolumeRange(&left, &right, &range, &position, &first, &second));
    EXPECT_EQ(range.Min, -60.0f);
    EXPECT_EQ(range.Max, 0.0f);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -120);
    EXPECT_EQ(position, -24);
}

TEST(SourceLevels, PanMapsItsRangeOntoAThousandEachWay)
{
    FakeControl control;
    control.min = -100;
    control.max = 100;
    control.step = 1;
    ValueRange range{};
    int position = 0, min = 0, max = 0;
    for (const auto& [pan, expected] : std::vector<std::pair<float, int>>{{100, 1000}, {-100, -1000}, {0, 0}, {25, 250}}) {
        control.value = pan;
        ASSERT_TRUE(GetPanRange(&control, &range, &position, &min, &max));
        EXPECT_EQ(position, expected) << pan;
    }
    EXPECT_EQ(min, -1000);
    EXPECT_EQ(max, 1000);
    // The way back through the range just read: 500 of 1000 is half of the 100 on that side.
    ASSERT_TRUE(SetPanPos(&control, range, 500));
    EXPECT_FLOAT_EQ(control.value, 50.0f);

    // An empty range gives no position and no infinite value.
    control.min = control.max = 0;
    position = 123;
    EXPECT_FALSE(GetPanRange(&control, &range, &position, &min, &max));
    // The caller's position survives a refusal untouched.
    EXPECT_EQ(position, 123);

    // Index 0 is refused both ways.
    control.written.clear();
    EXPECT_FALSE(GetIndexedRange(&control, 0, &range, &position, &min, &max));
    EXPECT_FALSE(SetIndexedPos(&control, 0, range, 3));
    EXPECT_TRUE(control.written.empty());
    ValueRange send{-60, 0, 0.5f, 0};
    // The control's own range is still empty here, yet the write succeeds, because the conversion
    // goes by the range passed in: -3 x 0.5 = -1.5.
    ASSERT_TRUE(SetIndexedPos(&control, 2, send, -3));
    EXPECT_EQ(control.written, (std::vector<float>{-1.5f}));
}

TEST(SourceLevels, ChannelPairsAndNullArguments)
{
    // The members of a pair need not be neighbours: pair 3 is 8 and 11, with pair 4 between them.
    const UINT expected[][2] = {{0, 1}, {4, 5}, {2, 3}, {8, 11}, {9, 10}};
    for (UINT p = 0; p < 5; ++p) {
        UINT first = 99, second = 99;
        ASSERT_TRUE(GetChannelPair(p, &first, &second));
        EXPECT_EQ(first, expected[p][0]);
        EXPECT_EQ(second, expected[p][1]);
    }
    UINT first = 0, second = 0;
    // Five pairs exist, so index 5 is the first one refused.
    EXPECT_FALSE(GetChannelPair(5, &first, &second));
    IKVSourceControl* control = nullptr;
    // Null arguments are answered with FALSE from here on, so callers may pass on a pointer they
    // failed to obtain.
    EXPECT_FALSE(FindSourceControl(nullptr, &control));
    EXPECT_FALSE(GetChannelLevels(nullptr, nullptr, 0));
    EXPECT_FALSE(CollectLevelControls(nullptr, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(IsFeatureActive(nullptr));
    EXPECT_FALSE(GetLinkedObject(nullptr));
}

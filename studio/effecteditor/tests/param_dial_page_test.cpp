// The dial page and the switch page on an effect whose ranges the test chooses: their texts, their
// positions and what they write.
#include <cmath>
#include <memory>
#include <string>

#include "platform/mfc/module_state.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/effecteditor/param_dial_page.h"
#include "studio/effecteditor/switch_page.h"
#include "studio/effecteditor/tests/editor_fixture.h"
#include "studio/effecteditor/tests/fake_effect.h"
#include "studio/effecteditor/vox_morph_page.h"
#include "studio/shared/res_module.h"

namespace {

class DialPageTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        library_ = resources_.Load(u"Studiotone.crl", AfxGetInstanceHandle());
        ASSERT_NE(library_, nullptr);
        object_.AddRef();
        ASSERT_EQ(model_.AttachEffectObject(&object_, nullptr), S_OK);
    }
    void TearDown() override
    {
        if (page_ && page_->m_hWnd) page_->DestroyWindow();
        page_.reset();
        if (switch_ && switch_->m_hWnd) switch_->DestroyWindow();
        switch_.reset();
        if (vox_ && vox_->m_hWnd) vox_->DestroyWindow();
        vox_.reset();
        model_.Detach();
        CResModule::Free(AfxGetInstanceHandle(), library_);
        EditorFixture::TearDown();
    }
    CParamDialPage& Page(BOOL mix, int index)
    {
        EffectTypeInfo info{};
        EXPECT_EQ(model_.GetCurrentEffect(&info), S_OK);
        page_ = std::make_unique<CParamDialPage>();
        EXPECT_TRUE(page_->Create(kDialPageTemplate, &host_));
        page_->Init(&model_, mix, index);
        page_->ShowWindow(SW_SHOW);
        return *page_;
    }
    CSwitchPage& Switch(UINT first, UINT second)
    {
        EffectTypeInfo info{};
        EXPECT_EQ(model_.GetCurrentEffect(&info), S_OK);
        if (switch_ && switch_->m_hWnd) switch_->DestroyWindow();
        switch_ = std::make_unique<CSwitchPage>(&host_, first, second);
        EXPECT_TRUE(switch_->Create(kSwitchPageTemplate, &host_));
        switch_->Init(&model_, 0);
        switch_->ShowWindow(SW_SHOW);
        return *switch_;
    }
    // The vocal morpher's page on the fake effect, whose block the test has set.
    HWND Vox()
    {
        EffectTypeInfo info{};
        EXPECT_EQ(model_.GetCurrentEffect(&info), S_OK);
        vox_ = std::make_unique<CVoxMorphPage>();
        EXPECT_TRUE(vox_->Create(kVoxMorphTemplate, &host_));
        vox_->Init(&model_, FALSE, 0);
        vox_->ShowWindow(SW_SHOW);
        return vox_->m_hWnd;
    }
    SkinControlData* SwitchControl(UINT id) { return driver_.Control(switch_->m_hWnd, id); }
    std::u16string Text(UINT id) { return driver_.Control(page_->m_hWnd, id)->text; }
    int DialPosition() { return driver_.WindowControl(page_->m_hWnd, kDialPageDial)->position; }

    CResModule resources_;
    HMODULE library_ = nullptr;
    FakeEffectObject object_;
    CEffectModel model_;
    std::unique_ptr<CParamDialPage> page_;
    std::unique_ptr<CSwitchPage> switch_;
    std::unique_ptr<CVoxMorphPage> vox_;
};

TEST_F(DialPageTest, TheMixPageSitsAtTheMixsShareOfItsRangeAndWritesItsShareBack)
{
    object_.effect.params = {FakeParam{}};
    object_.effect.mixMin = 0;
    object_.effect.mixMax = 60;
    object_.effect.mixStep = 1;
    object_.effect.mix = 30;
    Page(TRUE, 0);
    EXPECT_EQ(Text(kDialPageName), u"Mix");
    EXPECT_EQ(Text(kDialPageLow), u"Dry");
    EXPECT_EQ(Text(kDialPageHigh), u"Wet");
    EXPECT_EQ(DialPosition(), 50);
    ASSERT_TRUE(driver_.TurnDial(page_->m_hWnd, kDialPageDial, 25));
    ASSERT_FALSE(object_.effect.mixWrites.empty());
    EXPECT_FLOAT_EQ(object_.effect.mixWrites.back(), 15.0f);
    EXPECT_TRUE(model_.IsModified());
}

struct RangeCase {
    float min, max, step;
    const char16_t* low;
    const char16_t* high;
};

TEST_F(DialPageTest, TheRangesEndsShowTwoDecimalsForFineSteps)
{
    for (const RangeCase& c : {RangeCase{0, 1, 0.01f, u"0.00", u"1.00"}, RangeCase{0, 1, 0.5f, u"0.0", u"1.0"},
                               RangeCase{-12, 12, 0.05f, u"-12.00", u"12.00"}, RangeCase{0, 100, 1, u"0.0", u"100.0"}}) {
        object_.effect.params = {FakeParam{KIVA_PARAM_REAL, c.min, c.max, c.step, c.max, "Depth"}};
        Page(FALSE, 0);
        EXPECT_EQ(Text(kDialPageName), u"Depth");
        EXPECT_EQ(Text(kDialPageLow), c.low) << c.step;
        EXPECT_EQ(Text(kDialPageHigh), c.high) << c.step;
        EXPECT_EQ(DialPosition(), static_cast<int>(std::lround(c.max / c.step))) << c.step;
        page_->DestroyWindow();
    }
}

TEST_F(DialPageTest, AKnobWritesThePositionTimesTheStep)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_INTEGER, 0, 20, 2, 4, "Taps"}};
    Page(FALSE, 0);
    EXPECT_EQ(DialPosition(), 2);
    ASSERT_TRUE(driver_.TurnDial(page_->m_hWnd, kDialPageDial, 7));
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 14);
}

// A number typed over the value label is clamped to the range: the dial, the parameter and the label all
// take the clamped value.
TEST_F(DialPageTest, ATypedNumberIsClampedToTheRangeAndShown)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_REAL, -10, 10, 0.5f, 2, "Gain"}};
    Page(FALSE, 0);
    const RECT label = driver_.Control(page_->m_hWnd, kDialPageValue)->rect;
    struct Typed {
        const char16_t* text;
        int position;
        float value;
    };
    for (const Typed& c : {Typed{u"25", 20, 10.0f}, Typed{u"-99", -20, -10.0f}, Typed{u"3.5", 7, 3.5f}}) {
        const std::u16string typed = c.text;
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        // The edit opened over the value label, as the page opens it.
        ASSERT_TRUE(page_->Link().ShowEdit(TRUE, label, page_.get(), kDialPageValue));
        const HWND edit = GetDlgItem(page_->m_hWnd, static_cast<int>(kDialPageValue));
        ASSERT_NE(edit, nullptr);
        driver_.TypeText(edit, c.text);
        driver_.PressKey(edit, VK_RETURN);
        driver_.Pump();
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(DialPosition(), c.position);
        EXPECT_FLOAT_EQ(object_.effect.params[0].value, c.value);
        const std::u16string shown = Text(kDialPageValue);
        EXPECT_DOUBLE_EQ(std::stod(std::string(shown.begin(), shown.end())), c.value);
    }
    EXPECT_TRUE(model_.IsModified());
}

// A switch writes its maximum when checked and its minimum when not, and the preset becomes "<Custom>";
// its captions are the ids it was built with.
TEST_F(DialPageTest, ASwitchWritesItsEndsAndShowsItsCaptions)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_SWITCH, 0, 1, 1, 0, "Bypass"}};
    Switch(kSwitchOffString, kSwitchOnString);
    EXPECT_EQ(SwitchControl(kSwitchPageName)->text, u"Bypass");
    EXPECT_EQ(SwitchControl(kSwitchPageFirst)->text, u"Off");
    EXPECT_EQ(SwitchControl(kSwitchPageSecond)->text, u"On");
    EXPECT_FALSE(SwitchControl(kSwitchPageButton)->checked);
    ASSERT_TRUE(driver_.Click(switch_->m_hWnd, kSwitchPageButton));
    EXPECT_TRUE(SwitchControl(kSwitchPageButton)->checked);
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 1);
    EXPECT_TRUE(model_.IsModified());
    ASSERT_TRUE(driver_.Click(switch_->m_hWnd, kSwitchPageButton));
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 0);
}

struct SwitchLoadCase {
    float min, max, value;
    bool checked;
};

// Checked only for a position above 0; a caption id of 0 leaves its label empty.
TEST_F(DialPageTest, ASwitchIsCheckedForAPositivePositionOnly)
{
    for (const SwitchLoadCase& c : {SwitchLoadCase{-1, 1, -1, false}, SwitchLoadCase{-1, 1, 0, false}, SwitchLoadCase{-1, 1, 1, true},
                                    SwitchLoadCase{0, 4, 4, true}}) {
        object_.effect.params = {FakeParam{KIVA_PARAM_SWITCH, c.min, c.max, 1, c.value, "Mode"}};
        Switch(0, kSwitchOnString);
        EXPECT_EQ(SwitchControl(kSwitchPageButton)->checked, c.checked) << c.value;
        EXPECT_EQ(SwitchControl(kSwitchPageFirst)->text, u"");
        EXPECT_EQ(SwitchControl(kSwitchPageSecond)->text, u"On");
    }
    // Unchecked from 4 writes the minimum.
    ASSERT_TRUE(driver_.Click(switch_->m_hWnd, kSwitchPageButton));
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 0);
}

}  // namespace

// The vocal morpher's page on an engine whose phoneme texts lack "A" and whose "O" sits at the maximum,
// where the vowel search does not reach: those vowels write nothing; the others write their values.
TEST_F(DialPageTest, APhonemeDialWritesOnlyTheVowelsTheEngineHas)
{
    const std::vector<std::string> texts = {"E", "I", "ZZ", "U", "O"};
    const FakeParam phoneme{KIVA_PARAM_INTEGER, 0, 4, 1, 1, "Phoneme A", texts};
    const FakeParam coarse{KIVA_PARAM_INTEGER, -24, 24, 1, 0, "Coarse"};
    object_.effect.params = {phoneme, coarse, phoneme, coarse, FakeParam{KIVA_PARAM_INTEGER, 0, 2, 1, 0, "Waveform"},
                             FakeParam{KIVA_PARAM_REAL, 0, 10, 0.1f, 1, "Rate"}, FakeParam{KIVA_PARAM_REAL, 0, 100, 1, 50, "Mix"}};
    object_.effect.block = {32, 0, 1, 2, 3, 4, 5, 6};
    const HWND page = Vox();
    EXPECT_EQ(driver_.Control(page, kVoxPhonemeName)->text, u"Phoneme A");
    EXPECT_EQ(driver_.WindowControl(page, kVoxPhonemeADial)->position, 2) << "I";
    EXPECT_EQ(driver_.Control(page, kVoxPhonemeValue)->text, u"I");
    EXPECT_EQ(driver_.Control(page, kVoxRateLow)->text, u"0.0");
    EXPECT_EQ(driver_.Control(page, kVoxRateHigh)->text, u"10.0");

    struct Turn {
        int position;
        float value;
    };
    // A (unknown) and O (beyond the search) leave the parameter; E and U write 0 and 3.
    for (const Turn& t : {Turn{0, 1}, Turn{4, 3}, Turn{3, 3}, Turn{1, 0}, Turn{0, 0}}) {
        ASSERT_TRUE(driver_.TurnDial(page, kVoxPhonemeADial, t.position));
        EXPECT_FLOAT_EQ(object_.effect.params[0].value, t.value) << t.position;
    }
    EXPECT_FLOAT_EQ(object_.effect.params[2].value, 1) << "phoneme B untouched";
}

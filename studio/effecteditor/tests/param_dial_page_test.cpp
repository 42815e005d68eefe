// The dial page and the switch page on an effect whose ranges the test chooses: their texts, their
// positions and what they write.
#include <cmath>
#include <memory>
#include <string>

#include "platform/mfc/module_state.h"
#include "studio/effecteditor/dial_lock_page.h"
#include "studio/effecteditor/distortion_page.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/effecteditor/para_eq_page.h"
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
        // Room for a whole page under the mouse: a click lands only inside the host.
        host_.MoveWindow(0, 0, 640, 400);
        library_ = resources_.Load(u"Studiotone.crl", AfxGetInstanceHandle());
        ASSERT_NE(library_, nullptr);
        ASSERT_EQ(model_.AttachEffectObject(ComRef<IUnknown>::Share(&object_), nullptr), S_OK);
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

// A click on the value label opens a number edit over it; a number typed there is clamped to the range: the
// dial, the parameter and the label all take the clamped value.
TEST_F(DialPageTest, ATypedNumberIsClampedToTheRangeAndShown)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_REAL, -10, 10, 0.5f, 2, "Gain"}};
    Page(FALSE, 0);
    struct Typed {
        const char16_t* text;
        int position;
        float value;
    };
    for (const Typed& c : {Typed{u"25", 20, 10.0f}, Typed{u"-99", -20, -10.0f}, Typed{u"3.5", 7, 3.5f}}) {
        const std::u16string typed = c.text;
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        const HWND edit = ClickLabel(page_->m_hWnd, kDialPageValue);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(GetDlgCtrlID(edit), static_cast<int>(kDialPageValue));
        RECT over{};
        GetWindowRect(edit, &over);
        POINT corner{over.left, over.top};
        ScreenToClient(page_->m_hWnd, &corner);
        EXPECT_EQ(corner.x, driver_.Control(page_->m_hWnd, kDialPageValue)->rect.left) << "over the label";
        EXPECT_EQ(corner.y, driver_.Control(page_->m_hWnd, kDialPageValue)->rect.top);
        TypeNumber(edit, c.text);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(DialPosition(), c.position);
        EXPECT_FLOAT_EQ(object_.effect.params[0].value, c.value);
        const std::u16string shown = Text(kDialPageValue);
        EXPECT_DOUBLE_EQ(std::stod(std::string(shown.begin(), shown.end())), c.value);
    }
    EXPECT_TRUE(model_.IsModified());
}

// Only the value label opens the edit, and only while the page is enabled.
TEST_F(DialPageTest, AClickElsewhereOrOnADisabledPageOpensNoEdit)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_REAL, -10, 10, 0.5f, 2, "Gain"}};
    Page(FALSE, 0);
    for (UINT label : {kDialPageName, kDialPageLow, kDialPageHigh}) EXPECT_EQ(ClickLabel(page_->m_hWnd, label), nullptr) << label;
    page_->Enable(FALSE);
    EXPECT_EQ(ClickLabel(page_->m_hWnd, kDialPageValue), nullptr);
    page_->Enable(TRUE);
    EXPECT_NE(ClickLabel(page_->m_hWnd, kDialPageValue), nullptr);
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 2) << "nothing typed, nothing written";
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

namespace {

// A click on a value label and a number typed there: the parameter it reaches and the control's position after.
struct TypedEdit {
    UINT label;
    UINT control;
    size_t param;
    const char16_t* text;
    float value;
    int position;
};

// The pages with more than one value, each built on the fake effect and edited by clicks and typing.
class PageEditTest : public DialPageTest {
protected:
    void TearDown() override
    {
        if (built_ && built_->m_hWnd) built_->DestroyWindow();
        built_.reset();
        DialPageTest::TearDown();
    }
    HWND Build(std::unique_ptr<CParamPage> page, UINT templateId)
    {
        EffectTypeInfo info{};
        EXPECT_EQ(model_.GetCurrentEffect(&info), S_OK);
        built_ = std::move(page);
        EXPECT_TRUE(built_->Create(templateId, &host_));
        return built_->m_hWnd;
    }
    int Position(HWND page, UINT id)
    {
        if (SkinWindowData* dial = driver_.WindowControl(page, id)) return dial->position;
        return driver_.Control(page, id)->position;
    }
    void CheckEdits(HWND page, std::initializer_list<TypedEdit> edits)
    {
        for (const TypedEdit& e : edits) {
            const std::u16string typed = e.text;
            SCOPED_TRACE(std::to_string(e.label) + " " + std::string(typed.begin(), typed.end()));
            const HWND edit = ClickLabel(page, e.label);
            ASSERT_NE(edit, nullptr);
            TypeNumber(edit, e.text);
            EXPECT_FALSE(IsWindow(edit));
            EXPECT_FLOAT_EQ(object_.effect.params[e.param].value, e.value);
            EXPECT_EQ(Position(page, e.control), e.position);
        }
        EXPECT_TRUE(model_.IsModified());
    }

    std::unique_ptr<CParamPage> built_;
};

// The distortion page's dial value and slider value each open their own edit; typed numbers are clamped.
TEST_F(PageEditTest, TheDistortionPagesTwoValuesTakeTypedNumbersWithinTheirRanges)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_REAL, -10, 10, 0.5f, 2, "Drive"}, FakeParam{KIVA_PARAM_INTEGER, 0, 20, 1, 5, "Tone"}};
    const HWND page = Build(std::make_unique<CDistortionPage>(), kDistortionPageTemplate);
    built_->Init(&model_, FALSE, 0);
    built_->SetSecondParam(1);
    built_->ShowWindow(SW_SHOW);
    EXPECT_EQ(driver_.Control(page, kDistortionName)->text, u"Drive");
    EXPECT_EQ(driver_.Control(page, kDistortionSecondName)->text, u"Tone");
    CheckEdits(page, {TypedEdit{kDistortionValue, kDistortionDial, 0, u"99", 10, 20},
                      TypedEdit{kDistortionValue, kDistortionDial, 0, u"-3.5", -3.5f, -7},
                      TypedEdit{kDistortionSecondValue, kDistortionSlider, 1, u"-5", 0, 0},
                      TypedEdit{kDistortionSecondValue, kDistortionSlider, 1, u"12", 12, 12}});
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, -3.5f) << "the slider's edits leave the dial's parameter";
}

// A lock page is a dial page with the lock's button and picture: its value takes typed numbers the same way.
TEST_F(PageEditTest, TheLockPagesValueTakesTypedNumbersWithinItsRange)
{
    object_.effect.params = {FakeParam{KIVA_PARAM_REAL, 0, 5, 0.05f, 1, "Decay"}};
    const HWND page = Build(std::make_unique<CDialLockPage>(), kDialPageTemplate);
    built_->Init(&model_, FALSE, 0);
    built_->ShowWindow(SW_SHOW);
    ASSERT_NE(driver_.WindowControl(page, kDialLockPicture), nullptr);
    EXPECT_EQ(driver_.Control(page, kDialPageHigh)->text, u"5.00");
    CheckEdits(page, {TypedEdit{kDialPageValue, kDialPageDial, 0, u"7", 5, 100},
                      TypedEdit{kDialPageValue, kDialPageDial, 0, u"-1", 0, 0},
                      TypedEdit{kDialPageValue, kDialPageDial, 0, u"2.5", 2.5f, 50}});
}

class ParaEqPageTest : public PageEditTest {
protected:
    // Four bands: slider parameters 0, 2, 5, 8; dial parameters 1, 3, 6, 9; second sliders 4 and 7 (bands 1 and 2);
    // parameter 10 belongs to no band.
    void SetUp() override
    {
        PageEditTest::SetUp();
        const FakeParam slider{KIVA_PARAM_REAL, -12, 12, 0.5f, 0, "Gain"};
        const FakeParam dial{KIVA_PARAM_INTEGER, 20, 20000, 1, 1000, "Frequency"};
        const FakeParam second{KIVA_PARAM_REAL, 0.1f, 10, 0.1f, 1, "Width"};
        object_.effect.params = {slider, dial, slider, dial, second, slider, dial, second, slider, dial, slider};
        object_.effect.typeName = u"Band EQ";
        object_.effect.block = {48, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    }
    HWND Eq()
    {
        const HWND page = Build(std::make_unique<CParaEQPage>(), kParaEqTemplate);
        built_->Init(&model_, FALSE, 0);
        built_->ShowWindow(SW_SHOW);
        return page;
    }
    bool LabelEnabled(HWND page, UINT id) { return (driver_.Control(page, id)->state & ZON_STATE_ENABLED) != 0; }
};

// Every band's dial value and slider value, and the middle bands' second values, take typed numbers within
// their parameter's range; the dial's range ends show as whole numbers.
TEST_F(ParaEqPageTest, EachBandsValuesTakeTypedNumbersWithinTheirRanges)
{
    const HWND page = Eq();
    EXPECT_EQ(driver_.Control(page, kParaEqDialLow + 2)->text, u"20");
    EXPECT_EQ(driver_.Control(page, kParaEqDialHigh + 2)->text, u"20000");
    CheckEdits(page, {TypedEdit{kParaEqDialValue + 1, kParaEqDial + 1, 3, u"99999", 20000, 20000},
                      TypedEdit{kParaEqDialValue + 3, kParaEqDial + 3, 9, u"5", 20, 20},
                      TypedEdit{kParaEqSliderValue, kParaEqSlider, 0, u"-40", -12, -24},
                      TypedEdit{kParaEqSliderValue + 2, kParaEqSlider + 2, 5, u"3.5", 3.5f, 7},
                      TypedEdit{kParaEqSecondValue, kParaEqSecondSlider, 4, u"50", 10, 100},
                      TypedEdit{kParaEqSecondValue + 1, kParaEqSecondSlider + 1, 7, u"0", 0.1f, 1}});
    // Band 1's second value changed only its own parameter.
    EXPECT_FLOAT_EQ(object_.effect.params[1].value, 1000);
    EXPECT_FLOAT_EQ(object_.effect.params[2].value, 0);
}

// An effect whose band block cannot be read gets a disabled page whose values open no edit.
TEST_F(ParaEqPageTest, AnUnreadableBlockDisablesThePage)
{
    object_.effect.block.clear();
    const HWND page = Eq();
    for (UINT b = 0; b < kParaEqBands; ++b) {
        EXPECT_FALSE(LabelEnabled(page, kParaEqName + b)) << b;
        EXPECT_FALSE(LabelEnabled(page, kParaEqDialValue + b)) << b;
        EXPECT_FALSE(LabelEnabled(page, kParaEqSliderValue + b)) << b;
        EXPECT_EQ(ClickLabel(page, kParaEqDialValue + b), nullptr) << b;
        EXPECT_EQ(ClickLabel(page, kParaEqSliderValue + b), nullptr) << b;
    }
    EXPECT_EQ(ClickLabel(page, kParaEqSecondValue), nullptr);
}

// A change event reloads the band parameter it names; an index of no band, or another event, is ignored.
TEST_F(ParaEqPageTest, AChangeOfANonBandParameterIsIgnored)
{
    const HWND page = Eq();
    ASSERT_TRUE(LabelEnabled(page, kParaEqDialValue));
    EXPECT_EQ(Position(page, kParaEqDial + 2), 1000);
    // Behind the page's back: band 2's dial parameter, band 1's slider parameter.
    object_.effect.params[6].value = 5000;
    object_.effect.params[2].value = 6;
    const LRESULT failed = static_cast<LRESULT>(E_FAIL);
    EXPECT_EQ(SendMessageW(page, WM_USER + 8, 0xC0000701, MAKELPARAM(0, 10)), failed);
    EXPECT_EQ(SendMessageW(page, WM_USER + 8, 0xC0000703, MAKELPARAM(0, 6)), failed);
    EXPECT_EQ(Position(page, kParaEqDial + 2), 1000);
    EXPECT_EQ(Position(page, kParaEqSlider + 1), 0);
    EXPECT_EQ(SendMessageW(page, WM_USER + 8, 0xC0000701, MAKELPARAM(0, 6)), static_cast<LRESULT>(S_OK));
    EXPECT_EQ(Position(page, kParaEqDial + 2), 5000);
    EXPECT_EQ(Position(page, kParaEqSlider + 1), 0) << "only the parameter named";
    EXPECT_EQ(SendMessageW(page, WM_USER + 8, 0xC0000702, MAKELPARAM(0, 2)), static_cast<LRESULT>(S_OK));
    EXPECT_EQ(Position(page, kParaEqSlider + 1), 12);
    EXPECT_FALSE(model_.IsModified()) << "a reload writes nothing";
}

// The vocal morpher's mix, rate and coarse values take typed numbers within their ranges; its phoneme values
// open no edit.
TEST_F(PageEditTest, TheVocalMorphersValuesTakeTypedNumbersButItsPhonemesDoNot)
{
    const FakeParam phoneme{KIVA_PARAM_INTEGER, 0, 4, 1, 0, "Phoneme", {"A", "E", "I", "O", "U"}};
    const FakeParam coarse{KIVA_PARAM_INTEGER, -24, 24, 1, 0, "Coarse"};
    object_.effect.params = {phoneme, coarse, phoneme, coarse, FakeParam{KIVA_PARAM_INTEGER, 0, 2, 1, 0, "Waveform"},
                             FakeParam{KIVA_PARAM_REAL, 0, 10, 0.1f, 1, "Rate"}, FakeParam{KIVA_PARAM_REAL, 0, 100, 1, 50, "Mix"}};
    object_.effect.block = {32, 0, 1, 2, 3, 4, 5, 6};
    const HWND page = Vox();
    for (UINT label : {kVoxPhonemeValue, kVoxPhonemeValue + 2}) {
        EXPECT_EQ(ClickLabel(page, label), nullptr) << label;
        EXPECT_EQ(driver_.Control(page, label)->text, u"A");
    }
    CheckEdits(page, {TypedEdit{kVoxMixValue, kVoxMixDial, 6, u"150", 100, 100},
                      TypedEdit{kVoxRateValue, kVoxRateDial, 5, u"-3", 0, 0},
                      TypedEdit{kVoxRateValue, kVoxRateDial, 5, u"2.5", 2.5f, 25},
                      TypedEdit{kVoxCoarseValue, kVoxCoarseSlider, 1, u"30", 24, 24},
                      TypedEdit{kVoxCoarseValue + 1, kVoxCoarseSlider + 1, 3, u"-30", -24, -24}});
    EXPECT_FLOAT_EQ(object_.effect.params[0].value, 0);
    EXPECT_FLOAT_EQ(object_.effect.params[2].value, 0);
}

}  // namespace

// The editor's window on the simulated card: what it shows of a slot's effect, its pages and their grid,
// the effect-type menu and the settings that narrow the pages.
#include "studio/effecteditor/tests/editor_fixture.h"

#include <cmath>

#include "platform/win32/user32/menu.h"
#include "studio/effecteditor/tests/fake_effect.h"

namespace {

// Reads the expected names and counts through OtherEffect() rather than from the editor, so a page
// is checked against the effect itself. CallMethod picks a method by number; in these tests 8
// gives the mix range, 9 the mix, 12 the parameter count, 14 a range, 16 a name, 18 a value's
// text, 19 reads a value and 20 writes one.
class EffectPanelTest : public EditorFixture {
protected:
    std::u16string ParamName(UINT index)
    {
        char name[128] = {};
        CallMethod(OtherEffect().Get(), 16, index, static_cast<char*>(name));
        // Widens the name byte by byte, which suits ASCII names; strnlen keeps the length inside
        // the buffer even when no null ends it.
        return std::u16string(name, name + strnlen(name, sizeof name));
    }
    int ParamCount()
    {
        DWORD count = 0;
        CallMethod(OtherEffect().Get(), 12, &count);
        return static_cast<int>(count);
    }
    std::vector<std::u16string> PageNames()
    {
        std::vector<std::u16string> names;
        // A switch page has its title in control 30001, a dial page in 29001; the presence of
        // 30001 tells them apart.
        for (HWND page : Pages()) names.push_back(PageText(page, driver_.Control(page, 30001) ? 30001 : 29001));
        return names;
    }
};

TEST_F(EffectPanelTest, AChorusSlotShowsItsTitleNameLogoAndPagesInOneRow)
{
    Open();
    EXPECT_EQ(Control(28000)->text, u"Effects Editor - Slot 1");
    EXPECT_EQ(Control(28001)->text, u"Effect:");
    EXPECT_EQ(Control(28002)->text, u"Chorus");
    EXPECT_TRUE(Visible(28002));
    EXPECT_FALSE(Visible(28016));
    const std::u16string logo = Control(24003)->bitmapPath;
    const std::u16string tail = u"\\Theme\\Studio\\Logo_Chorus.bmp";
    // Checked before the subtraction below, which would wrap round for a shorter path and make
    // substr throw. Only the path's tail is compared.
    ASSERT_GE(logo.size(), tail.size());
    EXPECT_EQ(logo.substr(logo.size() - tail.size()), tail);
    EXPECT_TRUE(Visible(24003));
    // The advanced set is the reverb's only.
    EXPECT_FALSE(Visible(28012));

    const std::vector<HWND> pages = Pages();
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(PageText(pages[0], 29001), u"Mix");
    // BlockParam finds a parameter by its block, the block's size and the field's byte offset.
    // Pages 1 to 4 follow the fields 12, 16, 20 and 24; the first and last are checked here.
    EXPECT_EQ(PageText(pages[1], 29001), ParamName(BlockParam(KIVA_BLOCK_CHORUS, 32, 12)));
    EXPECT_EQ(PageText(pages[4], 29001), ParamName(BlockParam(KIVA_BLOCK_CHORUS, 32, 24)));
    const RECT area = Control(28015)->rect;
    const RECT first = PageRect(pages[0]);
    // The margin left of the first page is also the space between pages, and at least that much
    // must remain on the right.
    const int gap = first.left - area.left;
    EXPECT_GT(gap, 0);
    for (size_t i = 1; i < pages.size(); ++i) {
        const RECT previous = PageRect(pages[i - 1]), rect = PageRect(pages[i]);
        EXPECT_EQ(rect.top, first.top) << i;
        EXPECT_EQ(rect.left - previous.right, gap) << i;
    }
    EXPECT_LE(PageRect(pages.back()).right + gap, area.right);
}

TEST_F(EffectPanelTest, AKnobWritesItsParameterAndTheSlotsPresetBecomesCustom)
{
    Open();
    // A preset of the user's is current first.
    driver_.WhenIdle([&] {
        // Runs inside the preset box that the click on 28005 opens; queued beforehand because that
        // click returns only when the box is closed.
        HWND dialog = FindWindowW(nullptr, u"Effect Preset");
        driver_.TypeInto(dialog, 1019, u"Bright");
        driver_.PressButton(dialog, IDOK);
    });
    ASSERT_TRUE(Visible(28005));
    ASSERT_TRUE(driver_.Click(panel_, 28005));
    Settle();
    // The choice is set before the click, since the click runs the menu and needs an answer ready.
    driver_.PickMenuItem(u"Bright");
    ASSERT_TRUE(driver_.Click(panel_, 28004));
    Settle();
    EXPECT_EQ(Control(28004)->text, u"Bright");

    const std::vector<HWND> pages = Pages();
    ASSERT_EQ(pages.size(), 5u);
    const UINT index = BlockParam(KIVA_BLOCK_CHORUS, 32, 16);
    const DWORD before = ServerValue(index);
    SkinWindowData* dial = driver_.WindowControl(pages[2], 29002);
    ASSERT_NE(dial, nullptr);
    // Whichever end the dial is at, the other is a real move; a fixed target could be where it
    // stands already.
    const int target = dial->position == dial->maximum ? dial->minimum : dial->maximum;
    ASSERT_TRUE(driver_.TurnDial(pages[2], 29002, target));
    Settle();
    EXPECT_NE(ServerValue(index), before);
    // The turned dial leaves "Bright" behind: the label falls back to the text for no preset.
    EXPECT_EQ(Control(28004)->text, u"(none)");
    EXPECT_EQ(driver_.WindowControl(pages[2], 29002)->position, target);
}

// A click on a page's value label opens a number edit over it; a number beyond the range writes the range's
// end, and the slot's preset becomes "<Custom>".
TEST_F(EffectPanelTest, ANumberTypedOverAPagesValueIsClampedToItsRange)
{
    Open();
    const std::vector<HWND> pages = Pages();
    ASSERT_EQ(pages.size(), 5u);
    const UINT index = BlockParam(KIVA_BLOCK_CHORUS, 32, 16);
    ASSERT_EQ(PageText(pages[2], 29001), ParamName(index));
    KVParamRange range{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, index, &range), S_OK);
    // Range ends are compared as raw words with the server's value, so the check holds for real
    // and integer parameters alike.
    for (const auto& [typed, end] : {std::pair{u"99999", range.Max}, std::pair{u"-99999", range.Min}}) {
        const HWND edit = ClickLabel(pages[2], 29005);
        ASSERT_NE(edit, nullptr);
        TypeNumber(edit, typed);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(ServerValue(index), end);
        SkinWindowData* dial = driver_.WindowControl(pages[2], 29002);
        EXPECT_EQ(dial->position, end == range.Max ? dial->maximum : dial->minimum);
    }
    EXPECT_EQ(Control(28004)->text, u"(none)");
}

TEST_F(EffectPanelTest, TheMixPageWritesTheMixAsAShareOfItsRange)
{
    Open();
    const std::vector<HWND> pages = Pages();
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(PageText(pages[0], 29003), u"Dry");
    EXPECT_EQ(PageText(pages[0], 29004), u"Wet");
    ComRef<IUnknown> effect = OtherEffect();
    float low = 0, high = 0, step = 0, fourth = 0;
    ASSERT_EQ(CallMethod(effect.Get(), 8, &low, &high, &step, &fourth), S_OK);
    // Position 25 writes a quarter of the range's width, with the low end left out: a range of 0
    // to 1 gives 0.25, one of -1 to 1 gives 0.5.
    ASSERT_TRUE(driver_.TurnDial(pages[0], 29002, 25));
    Settle();
    float mix = -1;
    ASSERT_EQ(CallMethod(effect.Get(), 9, &mix), S_OK);
    EXPECT_FLOAT_EQ(mix, (high - low) * 25 * 0.01f);
}

TEST_F(EffectPanelTest, TheTypeMenuListsNoEffectThenTheSlotsTypesAndLoadsTheChoice)
{
    Open();
    // Empties the record of menus shown so far, so that the one counted below belongs to this
    // click.
    TakeTrackedMenus();
    driver_.PickMenuItem(u"Reverb");
    ASSERT_TRUE(driver_.Click(panel_, 28002));
    Settle();
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    const auto& items = menus[0].items;
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].id, 40100u);
    EXPECT_EQ(items[0].text, u"No Effect");
    std::vector<std::u16string> shown;
    // Starts at 1 since "No Effect" keeps the first place and takes no part in the sorting of the
    // types.
    for (size_t i = 1; i < items.size(); ++i) {
        EXPECT_GE(items[i].id, 40101u);
        shown.push_back(items[i].text);
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"Chorus"), shown.end());

    // The slot took the reverb; its own event reloaded the panel.
    EXPECT_EQ(SlotEffect().Id, KIVA_EFFECT_REVERB);
    EXPECT_EQ(Control(28002)->text, u"Reverb");
    EXPECT_EQ(Pages().size(), 4u);
    EXPECT_TRUE(Visible(28012));
    EXPECT_EQ(Control(28012)->text, u"Advanced");
}

TEST_F(EffectPanelTest, NoEffectShowsItsNameAndNoPages)
{
    Open();
    driver_.PickMenuItem(40100u);
    ASSERT_TRUE(driver_.Click(panel_, 28002));
    Settle();
    EXPECT_EQ(SlotEffect().Id, GUID_NULL);
    EXPECT_EQ(Control(28002)->text, u"No Effect");
    EXPECT_TRUE(Pages().empty());
    EXPECT_FALSE(Enabled(28004));
    EXPECT_FALSE(Enabled(28005));
    EXPECT_FALSE(Visible(24003));
}

TEST_F(EffectPanelTest, TheAdvancedReverbLaysOutItsPagesInSixColumnsAndWidensThePanel)
{
    Open(KIVA_EFFECT_REVERB);
    RECT before{};
    GetWindowRect(panel_, &before);
    ASSERT_TRUE(driver_.Click(panel_, 28012));
    Settle();
    EXPECT_EQ(Control(28012)->text, u"Basic");
    const std::vector<HWND> pages = Pages();
    // 23 pages at six to a row make four rows, the last with five.
    ASSERT_EQ(pages.size(), 23u);
    RECT after{};
    GetWindowRect(panel_, &after);
    EXPECT_GT(after.right - after.left, before.right - before.left);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    // Rows of six: the seventh page starts the second row.
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(PageRect(pages[i]).top, PageRect(pages[0]).top) << i;
    EXPECT_GT(PageRect(pages[6]).top, PageRect(pages[0]).top);
    EXPECT_EQ(PageRect(pages[6]).left, PageRect(pages[0]).left);
    // Back to the basic set: the panel has its own size again.
    ASSERT_TRUE(driver_.Click(panel_, 28012));
    Settle();
    EXPECT_EQ(Pages().size(), 4u);
    GetWindowRect(panel_, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

// The flanger's waveform is a switch between its two shapes; writing it checked gives the maximum.
TEST_F(EffectPanelTest, TheFlangersWaveformIsASwitchBetweenItsShapes)
{
    Open(KIVA_EFFECT_FLANGER);
    const UINT waveform = BlockParam(KIVA_BLOCK_FLANGER, 32, 8);
    HWND page = nullptr;
    // Control 30003 is the switch itself, so the page is found by what it holds and not by its
    // place in the row.
    for (HWND candidate : Pages())
        if (driver_.Control(candidate, 30003)) page = candidate;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PageText(page, 30001), ParamName(waveform));
    EXPECT_EQ(PageText(page, 30002), u"Triangle");
    EXPECT_EQ(PageText(page, 30004), u"Sine");
    KVParamRange range{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, waveform, &range), S_OK);
    // Read before the click, as the click turns it over: a switch that was checked must end at the
    // minimum, an unchecked one at the maximum.
    const bool checked = driver_.Control(page, 30003)->checked;
    ASSERT_TRUE(driver_.Click(page, 30003));
    Settle();
    EXPECT_EQ(ServerValue(waveform), checked ? range.Min : range.Max);
    // The mix and a page for each of the five basic slots.
    EXPECT_EQ(Pages().size(), 6u);
}

// The reverb's advanced view: advanced slot 0's page has the lock button and no picture, the other
// lock-managed pages the picture; the button of an unlocked reverb switches the five lock states on
// together, again off, and every picture follows.
TEST_F(EffectPanelTest, TheReverbsLockSwitchesItsFiveStatesAndThePicturesFollow)
{
    Open(KIVA_EFFECT_REVERB);
    ASSERT_TRUE(driver_.Click(panel_, 28012));
    Settle();
    const UINT first = BlockParam(KIVA_BLOCK_REVERB, 124, 32);
    std::vector<UINT> managed;
    for (size_t offset : {8u, 20u, 16u, 28u, 24u}) managed.push_back(BlockParam(KIVA_BLOCK_REVERB, 124, offset));
    std::vector<UINT> states;
    for (size_t offset : {56u, 60u, 64u, 68u, 72u}) states.push_back(BlockParam(KIVA_BLOCK_REVERB, 124, offset));
    HWND owner = nullptr;
    std::vector<HWND> others;
    // Pages are matched to parameters by comparing their titles with the server's names, so the
    // order of the offsets above does not matter. The size check after the loop catches a name
    // that is missing or found twice.
    for (HWND page : Pages()) {
        const std::u16string name = PageText(page, 29001);
        if (name == ParamName(first)) owner = page;
        for (UINT index : managed)
            if (name == ParamName(index)) others.push_back(page);
    }
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(others.size(), managed.size());
    // An id can stand for a drawn control, whose state flag decides, or for a control with a
    // window of its own, whose visibility decides. An id found as neither counts as not shown.
    const auto shown = [&](HWND page, UINT id) {
        SkinControlData* control = driver_.Control(page, id);
        if (control) return (control->state & ZON_STATE_VISIBLE) != 0;
        SkinWindowData* window = driver_.WindowControl(page, id);
        return window && window->window && IsWindowVisible(window->window);
    };
    EXPECT_TRUE(shown(owner, 29099));
    EXPECT_FALSE(shown(owner, 29088));
    for (HWND page : others) {
        EXPECT_FALSE(shown(page, 29099));
        EXPECT_TRUE(shown(page, 29088));
    }
    // Another program unlocks the reverb: every page hears it.
    for (UINT index : states) {
        DWORD value = 0, type = 0;
        // The type comes from a read first, as the write has to name it. The zero word needs no
        // conversion: its bits mean 0 for a real and for an integer.
        ASSERT_EQ(CallMethod(OtherEffect().Get(), 19, index, &value, &type, 0u), S_OK);
        ASSERT_EQ(CallMethod(OtherEffect().Get(), 20, index, 0u, type), S_OK);
    }
    Settle();
    EXPECT_FALSE(driver_.Control(owner, 29099)->checked);
    for (HWND page : others) EXPECT_EQ(driver_.WindowControl(page, 29088)->frame, 0);
    // A value arrives as a raw 32-bit word: a real's bits are copied, an integer is converted as
    // signed. Both come out as float, so one comparison serves either type.
    const auto stateValues = [&] {
        std::vector<float> values;
        for (UINT index : states) {
            DWORD value = 0, type = 0;
            CallMethod(OtherEffect().Get(), 19, index, &value, &type, 0u);
            float real = 0;
            std::memcpy(&real, &value, sizeof real);
            values.push_back(type == KIVA_PARAM_REAL ? real : static_cast<float>(static_cast<LONG>(value)));
        }
        return values;
    };
    // A known start: the next click must then turn all five states from 0 to 1, and the one after
    // it back.
    ASSERT_EQ(stateValues(), std::vector<float>(5, 0.0f));

    ASSERT_TRUE(driver_.Click(owner, 29099));
    Settle();
    EXPECT_EQ(stateValues(), std::vector<float>(5, 1.0f));
    EXPECT_TRUE(driver_.Control(owner, 29099)->checked);
    for (HWND page : others) EXPECT_EQ(driver_.WindowControl(page, 29088)->frame, 1);

    ASSERT_TRUE(driver_.Click(owner, 29099));
    Settle();
    EXPECT_EQ(stateValues(), std::vector<float>(5, 0.0f));
    EXPECT_FALSE(driver_.Control(owner, 29099)->checked);
    for (HWND page : others) EXPECT_EQ(driver_.WindowControl(page, 29088)->frame, 0);
}

// The distortion's basic set: the mix, a dial for each other parameter, and one page for the pair of
// fields 20 (dial) and 16 (slider), with range ends of one decimal; each control writes its own parameter.
TEST_F(EffectPanelTest, TheDistortionsPairSharesOnePage)
{
    Open(KIVA_EFFECT_DISTORTION);
    const UINT dialParam = BlockParam(KIVA_BLOCK_DISTORTION, 28, 20);
    const UINT sliderParam = BlockParam(KIVA_BLOCK_DISTORTION, 28, 16);
    const std::vector<HWND> pages = Pages();
    EXPECT_EQ(pages.size(), 5u);
    HWND pair = nullptr;
    for (HWND page : pages)
        if (driver_.WindowControl(page, 28401)) pair = page;
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(PageText(pair, 28400), ParamName(dialParam));
    EXPECT_EQ(PageText(pair, 28405), ParamName(sliderParam));
    KVParamRange range{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, dialParam, &range), S_OK);
    // Reads a range word as the parameter's type says: 1.0 as a real is the word 0x3F800000, which
    // taken as an integer would be 1065353216.
    const auto real = [&](DWORD word) {
        float value = 0;
        std::memcpy(&value, &word, sizeof value);
        return range.Type == KIVA_PARAM_REAL ? value : static_cast<float>(static_cast<LONG>(word));
    };
    CString low, high;
    // One decimal even for whole ends: 0 becomes "0.0".
    low.Format(u"%.1f", static_cast<double>(real(range.Min)));
    high.Format(u"%.1f", static_cast<double>(real(range.Max)));
    EXPECT_EQ(PageText(pair, 28402), std::u16string(static_cast<LPCWSTR>(low)));
    EXPECT_EQ(PageText(pair, 28403), std::u16string(static_cast<LPCWSTR>(high)));

    // Both values are noted up front, so that turning the dial can be shown to change its own
    // parameter and leave the slider's alone.
    const DWORD dialBefore = ServerValue(dialParam), sliderBefore = ServerValue(sliderParam);
    SkinWindowData* dial = driver_.WindowControl(pair, 28401);
    ASSERT_TRUE(driver_.TurnDial(pair, 28401, dial->position == dial->maximum ? dial->minimum : dial->maximum));
    Settle();
    EXPECT_NE(ServerValue(dialParam), dialBefore);
    EXPECT_EQ(ServerValue(sliderParam), sliderBefore);
    SkinControlData* slider = driver_.Control(pair, 28406);
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(driver_.DragSlider(pair, 28406, slider->position == slider->maximum ? slider->minimum : slider->maximum));
    Settle();
    EXPECT_NE(ServerValue(sliderParam), sliderBefore);
    EXPECT_EQ(Control(28004)->text, u"(none)");
}

// The band equaliser's single page: centred at the top of the area; each band's dial and sliders write the
// parameters of their block fields; another program's change reloads only that control.
TEST_F(EffectPanelTest, TheBandEqualiserIsOnePageOfFourBands)
{
    Open(KIVA_EFFECT_BANDEQ);
    HWND page = nullptr;
    // Goes through the panel's child windows directly, as Pages() does not list this page; the
    // check that it is empty comes below.
    for (HWND child = GetWindow(panel_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (driver_.WindowControl(child, 28205)) page = child;
    ASSERT_NE(page, nullptr);
    const RECT area = Control(28015)->rect;
    const RECT rect = PageRect(page);
    EXPECT_EQ(rect.top, area.top);
    // A pixel of difference is allowed, because an odd remainder cannot be halved: 101 left over
    // gives 50 and 51.
    EXPECT_LE(std::abs((rect.left - area.left) - (area.right - rect.right)), 1);
    EXPECT_TRUE(Pages().empty()) << "no dial pages beside it";
    // Bands 0 and 3 have no second slider.
    EXPECT_NE(driver_.Control(page, 28222), nullptr);
    EXPECT_NE(driver_.Control(page, 28223), nullptr);
    for (UINT band = 0; band < 4; ++band) EXPECT_NE(driver_.Control(page, 28226 + band), nullptr) << band;

    // In the block a band's fields lie 12 bytes after those of the band before: 16 and 20 for band
    // 1, 28 and 32 for band 2.
    const UINT dial1 = BlockParam(KIVA_BLOCK_BANDEQ, 48, 16), second1 = BlockParam(KIVA_BLOCK_BANDEQ, 48, 20);
    const UINT second2 = BlockParam(KIVA_BLOCK_BANDEQ, 48, 32), dial2 = BlockParam(KIVA_BLOCK_BANDEQ, 48, 28);
    EXPECT_EQ(PageText(page, 28201), ParamName(dial1));
    KVParamRange range{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, BlockParam(KIVA_BLOCK_BANDEQ, 48, 8), &range), S_OK);
    // Rounds a range end to a whole number's text; lround takes halves away from zero.
    const auto whole = [&](DWORD word) {
        float value = 0;
        std::memcpy(&value, &word, sizeof value);
        const double real = range.Type == KIVA_PARAM_REAL ? value : static_cast<double>(static_cast<LONG>(word));
        return std::to_string(std::lround(real));
    };
    const std::string low = whole(range.Min), high = whole(range.Max);
    EXPECT_EQ(PageText(page, 28208), std::u16string(low.begin(), low.end()));
    EXPECT_EQ(PageText(page, 28209), std::u16string(high.begin(), high.end()));

    struct Move {
        UINT control;
        UINT param;
        bool dial;
    };
    for (const Move& m : {Move{28205, dial1, true}, Move{28222, second1, false}, Move{28223, second2, false}}) {
        const DWORD before = ServerValue(m.param);
        if (m.dial) {
            SkinWindowData* dial = driver_.WindowControl(page, m.control);
            ASSERT_TRUE(driver_.TurnDial(page, m.control, dial->position == dial->maximum ? dial->minimum : dial->maximum));
        } else {
            SkinControlData* slider = driver_.Control(page, m.control);
            ASSERT_TRUE(driver_.DragSlider(page, m.control, slider->position == slider->maximum ? slider->minimum : slider->maximum));
        }
        Settle();
        EXPECT_NE(ServerValue(m.param), before) << m.control;
    }

    // Another program moves band 2's dial parameter: that dial follows, band 1's stays.
    const int band1 = driver_.WindowControl(page, 28205)->position;
    SkinWindowData* dial = driver_.WindowControl(page, 28206);
    const int target = dial->position == dial->maximum ? dial->minimum : dial->maximum;
    KVParamRange range2{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, dial2, &range2), S_OK);
    // The word written must match the target chosen from the dial: its maximum goes with the
    // range's maximum word, its minimum with the minimum one.
    const DWORD word = target == dial->maximum ? range2.Max : range2.Min;
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 20, dial2, word, range2.Type), S_OK);
    Settle();
    EXPECT_EQ(driver_.WindowControl(page, 28206)->position, target);
    EXPECT_EQ(driver_.WindowControl(page, 28205)->position, band1);
}

// One run of the test below: an effect, the settings key stored as "1" before the editor opens,
// and the pages that must appear, in order.
struct StoredKeyCase {
    const char* name;
    GUID effect;
    std::u16string key;
    // The pages expected: -1 the mix page, else the basic display slot's parameter; -2 every engine parameter.
    std::vector<int> slots;
};

class StoredKeyTest : public EffectPanelTest, public ::testing::WithParamInterface<StoredKeyCase> {};

TEST_P(StoredKeyTest, NarrowsOrWidensThePages)
{
    const StoredKeyCase& c = GetParam();
    // The key is stored before Open, so the pages are built with it in force; an empty one stores
    // nothing.
    if (!c.key.empty()) {
        ASSERT_EQ(settings_.SaveString(c.key.c_str(), u"1"), 0);
    }
    Open(c.effect);
    std::vector<std::u16string> expected;
    // Chorus and reverb have their own block and size; another effect is taken for the band
    // equaliser, here and in the size below.
    const GUID block = c.effect == KIVA_EFFECT_CHORUS ? KIVA_BLOCK_CHORUS : c.effect == KIVA_EFFECT_REVERB ? KIVA_BLOCK_REVERB : KIVA_BLOCK_BANDEQ;
    const UINT size = c.effect == KIVA_EFFECT_CHORUS ? 32 : c.effect == KIVA_EFFECT_REVERB ? 124 : 48;
    for (int slot : c.slots) {
        if (slot == -1) expected.push_back(u"Mix");
        if (slot == -2) {
            // -2 expands to the names in the order of their indices, so {-1, -2} means "Mix" and
            // then all parameters.
            for (int i = 0; i < ParamCount(); ++i) expected.push_back(ParamName(static_cast<UINT>(i)));
        } else if (slot >= 0) {
            expected.push_back(ParamName(BlockParam(block, size, static_cast<size_t>(slot))));
        }
    }
    EXPECT_EQ(PageNames(), expected);
}

// The chorus shows fields 12, 16, 20 and 24 as slots 0 to 3. Param2 takes away 20 and leaves the
// other three in their order. The reverb's Param1 widens instead: a page for every engine
// parameter replaces the basic choice.
INSTANTIATE_TEST_SUITE_P(
    Keys, StoredKeyTest,
    ::testing::Values(StoredKeyCase{"ChorusSlotRemoved", KIVA_EFFECT_CHORUS, u"Chorus:Param2", {-1, 12, 16, 24}},
                      StoredKeyCase{"ReverbEveryParameter", KIVA_EFFECT_REVERB, u"Reverb:Param1", {-1, -2}}),
    [](const ::testing::TestParamInfo<StoredKeyCase>& info) { return info.param.name; });

}  // namespace

namespace {

class VoxPanelTest : public EffectPanelTest {
protected:
    // The vocal morpher in slot 0 with phoneme A at that value before the editor opens.
    void OpenVocal(DWORD phonemeA)
    {
        // The phoneme is written before the editor exists, so the page meets the value when it
        // loads and not as a change.
        OpenCard(KIVA_EFFECT_VOCAL);
        phonemeA_ = BlockParam(KIVA_BLOCK_VOCAL, 32, 4);
        WriteOther(phonemeA_, phonemeA);
        CreateEditor();
        Bind();
        ASSERT_EQ(editor_->Show(TRUE), S_OK);
        Settle();
        panel_ = FindPanel();
        ASSERT_NE(panel_, nullptr);
        for (HWND child = GetWindow(panel_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (driver_.WindowControl(child, 28305)) page_ = child;
        ASSERT_NE(page_, nullptr);
    }
    void WriteOther(UINT index, DWORD word)
    {
        DWORD value = 0, type = 0;
        ASSERT_EQ(CallMethod(OtherEffect().Get(), 19, index, &value, &type, 0u), S_OK);
        ASSERT_EQ(CallMethod(OtherEffect().Get(), 20, index, word, type), S_OK);
        Settle();
    }
    std::u16string ServerText(UINT index)
    {
        DWORD value = 0, type = 0;
        EXPECT_EQ(CallMethod(OtherEffect().Get(), 19, index, &value, &type, 0u), S_OK);
        WCHAR text[256] = {};
        // The effect turns the value into text itself, so the tests need no table of phonemes.
        EXPECT_EQ(CallMethod(OtherEffect().Get(), 18, index, value, type, static_cast<WCHAR*>(text)), S_OK);
        return text;
    }
    int Position(UINT dial) { return driver_.WindowControl(page_, dial)->position; }

    UINT phonemeA_ = 0;
    HWND page_ = nullptr;
};

// A phoneme at "AA" becomes "A" when the page loads; the dial offers the vowels; a change from the effect
// itself is shown when it is a vowel and left alone when it is not.
TEST_F(VoxPanelTest, ThePhonemeDialsOfferTheFiveVowels)
{
    // 5 is "AA", no vowel of the dial; loading the page turns it to "A" on the server too and puts
    // the dial at 0.
    OpenVocal(5);
    EXPECT_EQ(ServerText(phonemeA_), u"A");
    EXPECT_EQ(Position(28305), 0);
    EXPECT_EQ(PageText(page_, 28313), u"A");
    EXPECT_EQ(PageText(page_, 28301), ParamName(phonemeA_));
    const RECT area = Control(28015)->rect;
    EXPECT_EQ(PageRect(page_).top, area.top);
    EXPECT_TRUE(Pages().empty()) << "no dial pages beside it";

    // Dial positions count the vowels A, E, I, O, U from 0, so 2 is "I" and, further down, 3 is
    // "O".
    ASSERT_TRUE(driver_.TurnDial(page_, 28305, 2));
    Settle();
    EXPECT_EQ(ServerText(phonemeA_), u"I");
    EXPECT_EQ(PageText(page_, 28313), u"I");

    WriteOther(phonemeA_, 5);
    EXPECT_EQ(ServerText(phonemeA_), u"AA") << "left alone";
    // The dial has no position for "AA" and keeps the last vowel it showed.
    EXPECT_EQ(Position(28305), 2);
    WriteOther(phonemeA_, 3);
    EXPECT_EQ(Position(28305), 3);
    EXPECT_EQ(PageText(page_, 28313), u"O");
}

// The mix opens a number edit; the phonemes' values, which take only vowels, do not.
TEST_F(VoxPanelTest, OnlyTheNumbersOpenAnEdit)
{
    OpenVocal(0);
    EXPECT_EQ(ClickLabel(page_, 28313), nullptr);
    EXPECT_EQ(ClickLabel(page_, 28315), nullptr);
    EXPECT_NE(ClickLabel(page_, 28312), nullptr);
}

// Another program's change of the last parameter (the mix) moves the mix dial; the coarse slider writes its
// parameter.
TEST_F(VoxPanelTest, TheMixDialFollowsTheLastParameterAndTheSliderWrites)
{
    OpenVocal(0);
    // The mix is the last parameter here, so its index is the count less one.
    const UINT mix = static_cast<UINT>(ParamCount() - 1);
    KVParamRange range{};
    ASSERT_EQ(CallMethod(OtherEffect().Get(), 14, mix, &range), S_OK);
    SkinWindowData* dial = driver_.WindowControl(page_, 28304);
    const bool atMax = dial->position == dial->maximum;
    // Written to the opposite end, so the dial has to move whatever value the effect came with.
    WriteOther(mix, atMax ? range.Min : range.Max);
    EXPECT_EQ(Position(28304), atMax ? dial->minimum : dial->maximum);

    const UINT coarse = BlockParam(KIVA_BLOCK_VOCAL, 32, 8);
    const DWORD before = ServerValue(coarse);
    SkinControlData* slider = driver_.Control(page_, 28318);
    ASSERT_TRUE(driver_.DragSlider(page_, 28318, slider->position == slider->maximum ? slider->minimum : slider->maximum));
    Settle();
    EXPECT_NE(ServerValue(coarse), before);
}

}  // namespace

namespace {

// The editor opened on an effect object whose effect the test makes: its type name and its parameters.
class FakeEffectPanelTest : public EffectPanelTest {
protected:
    // The slot itself stays without an effect, so what the panel shows can only come from the
    // fake.
    void OpenFake()
    {
        OpenCard(GUID_NULL);
        CreateEditor();
        ShowFake();
        panel_ = FindPanel();
        ASSERT_NE(panel_, nullptr);
    }
    // Bound (again) to the fake and shown: the panel builds its pages anew.
    void ShowFake()
    {
        IKVEndpoint* endpoint = device_.GetEndpoint();
        ASSERT_NE(endpoint, nullptr);
        // SetEndpoint is handed a reference for each pointer, so a repeated ShowFake has to add
        // both anew.
        endpoint->AddRef();
        object_.AddRef();
        ASSERT_EQ(editor_->SetEndpoint(endpoint, &object_), S_OK);
        ASSERT_EQ(editor_->Show(TRUE), S_OK);
        Settle();
    }
    // Returns the first child window that holds the control, or null, which tests use to show that
    // a page is absent.
    HWND PageWith(UINT windowControl)
    {
        for (HWND child = GetWindow(panel_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (driver_.WindowControl(child, windowControl)) return child;
        return nullptr;
    }

    FakeEffectObject object_;
};

// The distortion builder stops at a hidden parameter: the ones after it get no page, the pair's page neither;
// the generic build only leaves the hidden one out.
TEST_F(FakeEffectPanelTest, AHiddenParameterEndsTheDistortionsPages)
{
    const FakeParam dial{KIVA_PARAM_REAL, 0, 100, 1, 50, "Drive"};
    object_.effect.params = {dial, dial, dial, dial, dial};
    for (size_t i = 0; i < object_.effect.params.size(); ++i) object_.effect.params[i].name = "P" + std::to_string(i);
    // Fields 16 and 20 (the pair) are parameters 3 and 4.
    object_.effect.block = {28, 0, 1, 2, 3, 4, 0};
    // In the block above, the first word is its size and word n lies at byte 4n: words 4 and 5, at
    // bytes 16 and 20, hold 3 and 4. The type name is what selects the distortion's pages.
    object_.effect.typeName = u"Distortion";
    OpenFake();
    EXPECT_EQ(Pages().size(), 5u) << "the mix, three dials, the pair";
    ASSERT_NE(PageWith(28401), nullptr);
    EXPECT_EQ(PageText(PageWith(28401), 28400), u"P4");
    EXPECT_EQ(PageText(PageWith(28401), 28405), u"P3");

    // Hiding P1 ends the build after P0, although P2, P3 and P4 are still visible parameters.
    object_.effect.params[1].hidden = true;
    ShowFake();
    EXPECT_EQ(PageNames(), (std::vector<std::u16string>{u"Mix", u"P0"}));
    EXPECT_EQ(PageWith(28401), nullptr);

    // The same parameters under another name, without a block, go to the generic build, which
    // skips P1 and goes on to P4.
    object_.effect.typeName = u"Echo";
    object_.effect.block.clear();
    ShowFake();
    EXPECT_EQ(PageNames(), (std::vector<std::u16string>{u"Mix", u"P0", u"P2", u"P3", u"P4"}));
}

// The "Vocal" test comes before the "Band EQ" one: a type named "Vocal Band EQ" gets the vocal morpher's page.
TEST_F(FakeEffectPanelTest, AVocalBandEqGetsTheVocalMorphersPage)
{
    // Five named values for 0 to 4, so the same parameters can serve the vowel dials as well as
    // the equaliser.
    const FakeParam whole{KIVA_PARAM_INTEGER, 0, 4, 1, 0, "Value", {"A", "E", "I", "O", "U"}};
    object_.effect.params = std::vector<FakeParam>(11, whole);
    // Twelve words make the 48 bytes given in the first one; words 1 to 10 name parameters 0 to 9,
    // so eleven parameters leave none of them without a target.
    object_.effect.block = {48, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    struct Kind {
        const char16_t* type;
        bool vocal;
    };
    OpenCard(GUID_NULL);
    CreateEditor();
    // One editor goes through all three, so a kind of page must also vanish when the next type
    // needs the other one.
    for (const Kind& k : {Kind{u"Vocal Band EQ", true}, Kind{u"Band EQ", false}, Kind{u"Vocal", true}}) {
        object_.effect.typeName = k.type;
        ShowFake();
        panel_ = FindPanel();
        ASSERT_NE(panel_, nullptr);
        const std::u16string type = k.type;
        EXPECT_EQ(PageWith(28305) != nullptr, k.vocal) << std::string(type.begin(), type.end());
        EXPECT_EQ(PageWith(28205) != nullptr, !k.vocal) << std::string(type.begin(), type.end());
        EXPECT_TRUE(Pages().empty());
    }
}

}  // namespace

// The Leisure equaliser screen on the simulated card: the bands and pre-amp as sliders, a move heard in the
// driver, the presets' menu, saving under a typed name and its checks, deleting, and the screen's refusal to
// be left while its dialog is open.
#include "console/framework/testing/dropped_menu.h"
#include "console/leisure/equalizer_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/standard_controls.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

namespace {

using namespace leisure_test;
using EqualizerScreenTest = LeisureScreenTest;

// Drives the equaliser screen as a user would, by clicks, drags, menu picks and typed names, then
// compares what its controls show with what the card holds. The fixture starts the server,
// switches the equaliser on, opens the console and keeps the screen's window, which the other
// helpers need. The card is read through separate preset and equaliser objects, so a value the
// screen merely displays does not pass for one it has written. Messages are pumped after an action
// before its result is read. The plain tests check name rules and sorting without a screen, and
// the last fixture repeats the slider path with the effects driver running.
constexpr UINT kSwitch = 31000;
constexpr UINT kPresetButton = 31002;
constexpr UINT kSave = 31003;
constexpr UINT kDelete = 31004;
// Band n has its slider at kBand0 + n and its reset button at kReset0 + n. With ten bands the
// sliders end at 31014, right below the first reset button, so an unchecked band number would run
// on into the reset buttons.
constexpr UINT kBand0 = 31005;
constexpr UINT kReset0 = 31015;
constexpr UINT kPreAmp = 31045;

// A null control counts as disabled and is not dereferenced.
bool Enabled(const SkinControlData* control) { return control && (control->state & ZON_STATE_ENABLED) != 0; }

// The presets of the Leisure mode, as the screen sees them.
void LeisureScope(IKVApi* device, CKIVAEQPresetU& presets)
{
    EXPECT_TRUE(presets.Init(device, FALSE, nullptr));
    const GUID leisure = KIVA_MODE_LEISURE;
    EXPECT_EQ(presets.SetPresetConfig(0, 1, &leisure, 1, 0, 0), S_OK);
}

// The card's presets as another program lists them: name and kind.
std::vector<std::pair<std::u16string, UINT>> CardPresets(IKVApi* device)
{
    std::vector<std::pair<std::u16string, UINT>> out;
    CKIVAEQPresetU presets;
    LeisureScope(device, presets);
    // The size of a key depends on whether the card's presets are Unicode, so this is asked before
    // the listing begins. The same size then goes to both calls that take the key.
    BOOL wide = TRUE;
    presets.IsUnicode(&wide);
    const UINT size = PresetKeyBufferSize(wide);
    // The loop has no count to go by: the first result other than S_OK ends it, and the presets
    // read up to then are returned.
    for (UINT index = 0;; ++index) {
        BYTE key[320] = {};
        UINT kind = 0;
        if (presets.EnumPreset(index, key, size, &kind) != S_OK) break;
        WCHAR name[128] = {};
        EXPECT_EQ(presets.GetPresetName(key, size, name, 128), S_OK);
        out.emplace_back(name, kind);
    }
    return out;
}

bool HasPreset(IKVApi* device, const std::u16string& name, UINT kind)
{
    // Name and kind must both match, and the name exactly, case included. A preset saved by the
    // user has kind 2, so a factory preset of the same name would not satisfy the search.
    const auto presets = CardPresets(device);
    return std::find(presets.begin(), presets.end(), std::pair{name, kind}) != presets.end();
}

// "<Custom>" is the card's active preset.
bool CustomActive(IKVApi* device)
{
    CKIVAEQPresetU presets;
    LeisureScope(device, presets);
    // The flag comes back the other way round from the method's name: FALSE means that the custom
    // setting is active, hence the negation on return. Starting from TRUE, a call that writes
    // nothing reads as not custom.
    BOOL named = TRUE;
    EXPECT_EQ(presets.IsCustomActive(&named), S_OK);
    return !named;
}

class EqualizerScreenFixture : public EqualizerScreenTest {
protected:
    HWND OpenEqualizer()
    {
        StartServer();
        // A fatal assertion in a helper returns from that helper alone, so the failure has to be
        // asked for here. The null result then stops the test at its own ASSERT_NE.
        if (HasFatalFailure()) return nullptr;
        // The equaliser goes on before the console opens, so the screen finds it on at its first
        // reading and enables the sliders and the preset button.
        SetEq(TRUE);
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(30, kSwitch);
        return screen_;
    }
    SkinControlData* Control(UINT id) { return driver_.Control(screen_, id); }
    // The menu of the preset button as the screen drops it: its item texts; the item named is picked (an
    // empty name dismisses the menu).
    std::vector<std::u16string> PresetMenu(const std::u16string& pick)
    {
        return ClickDropDown(driver_, screen_, kPresetButton, pick, [this] { Pump(); });
    }
    // Saves through the dialog: the name typed into its box (or, with typed false, put there at once),
    // then OK; what the dialog offered and showed is kept for the test.
    void SaveAs(const std::u16string& name, bool typed = false)
    {
        // Cleared for each save, so the check at the end speaks of this dialog and not of an
        // earlier one.
        dialogSeen_ = false;
        // Queued before the click, because the work has to be done while the dialog is open. The
        // name is captured by value, so the callback does not depend on the caller's argument.
        driver_.WhenIdle([this, name, typed] {
            const HWND dialog = FindWindowW(nullptr, u"S117");
            ASSERT_NE(dialog, nullptr);
            dialogSeen_ = true;
            const HWND box = GetDlgItem(dialog, 1000);
            ASSERT_NE(box, nullptr);
            offered_.clear();
            const LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                // CB_GETLBTEXT takes no buffer length. The 128 characters hold the longest preset
                // name, 127, and its terminator.
                WCHAR text[128] = {};
                SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                offered_.push_back(text);
            }
            WCHAR prompt[64] = {};
            GetWindowTextW(GetDlgItem(dialog, 1001), prompt, 64);
            prompt_ = prompt;
            // Read before the box is filled, so it tells whether OK can be pressed with no name
            // given.
            okAtFirst_ = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            if (askHost_) busyCommand_ = mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0);
            if (typed) {
                // One message for each character, as from a keyboard; the other branch replaces
                // the whole text in a single call.
                for (char16_t c : name) SendMessageW(box, WM_CHAR, c, 0);
            } else {
                SetWindowTextW(box, name.c_str());
            }
            // The button's state must be read before the dialog closes and takes the button with
            // it.
            okAfterName_ = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
            driver_.CloseDialog(dialog, IDOK);
        });
        ASSERT_TRUE(driver_.Click(screen_, kSave));
        Pump();
        // An assertion that fails in the callback leaves only the callback. This one reports a
        // dialog that did not come up or was not found.
        EXPECT_TRUE(dialogSeen_);
    }
    // Forgets the boxes shown so far.
    void ForgetBoxes() { driver_.MessageBoxes(); }

    HWND screen_ = nullptr;
    bool dialogSeen_ = false;
    // The host asks, while the dialog is open, whether the console may change modes.
    bool askHost_ = false;
    // These start as the opposite of what the tests expect: OK enabled at first, disabled after
    // the name, and the host's question answered with S_OK. Values left over from a callback that
    // did not run therefore fail the test.
    bool okAtFirst_ = true;
    bool okAfterName_ = false;
    HRESULT busyCommand_ = S_OK;
    std::u16string prompt_;
    std::vector<std::u16string> offered_;
};

TEST_F(EqualizerScreenFixture, TheSlidersShowTheBandsInHalfDecibelStepsWithTheirScales)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    EXPECT_EQ(Control(31050)->text, u"S6");
    EXPECT_EQ(Control(31001)->text, u"S30");
    EXPECT_TRUE(Control(kSwitch)->checked);
    for (UINT band = 0; band < CEqualizerScreen::kBands; ++band) {
        SCOPED_TRACE(band);
        const SkinControlData* slider = Control(kBand0 + band);
        // A slider counts half decibels, so -24 to 24 is -12 to 12 dB, the same ends as the scale
        // texts checked below.
        EXPECT_EQ(slider->minimum, -24);
        EXPECT_EQ(slider->maximum, 24);
        EXPECT_FALSE(Control(31035 + band)->text.empty());
    }
    EXPECT_EQ(Control(31052)->text, u"12S16");
    EXPECT_EQ(Control(31053)->text, u"0S16");
    EXPECT_EQ(Control(31054)->text, u"-12S16");
    // The card's active preset at first.
    EXPECT_EQ(Control(kPresetButton)->text, u"Flat");
    EXPECT_FALSE(Enabled(Control(kDelete)));
}

TEST_F(EqualizerScreenFixture, AFactoryPresetFromTheMenuSetsItsBandsAndASliderMoveMakesTheSettingCustom)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    const std::vector<std::u16string> menu = PresetMenu(u"Jazz");
    // Factory presets only, by name.
    EXPECT_EQ(menu, (std::vector<std::u16string>{u"Bass", u"Classical", u"Dance", u"Flat", u"Jazz", u"Pop", u"Rock",
                                                 u"Vocal"}));
    EXPECT_EQ(Control(kPresetButton)->text, u"Jazz");
    EXPECT_FALSE(Enabled(Control(kDelete)));
    // Slider positions, two to the decibel: 6 stands for 3 dB and -2 for -1 dB.
    constexpr int kJazz[10] = {6, 4, 2, 4, -2, -2, 0, 2, 4, 6};
    for (UINT band = 0; band < 10; ++band) EXPECT_EQ(Control(kBand0 + band)->position, kJazz[band]) << band;
    EXPECT_FALSE(CustomActive(device_));

    // Position 12 is 6.0 dB. The level is read back through an equaliser object of the test's own,
    // which shows that the move reached the card.
    ASSERT_TRUE(driver_.DragSlider(screen_, kBand0 + 3, 12));
    Pump();
    float level = 0;
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(device_, nullptr));
    ASSERT_EQ(eq.CallFeature5x2(3u, &level), S_OK);
    EXPECT_EQ(level, 6.0f);
    EXPECT_EQ(Control(kBand0 + 3)->secondaryText, u"6.0S16");
    EXPECT_EQ(Control(kBand0 + 3)->valueText, u"6.0S16");
    EXPECT_EQ(Control(kPresetButton)->text, u"S42");
    EXPECT_TRUE(Enabled(Control(kSave)));
    // Delete is for the user's own presets: it is off for a factory preset and for a custom
    // setting, and comes on once a saved preset is active.
    EXPECT_FALSE(Enabled(Control(kDelete)));
    EXPECT_TRUE(CustomActive(device_));

    // The pre-amp in its own steps.
    int first = 0, last = 0;
    // The limits are asked of the card and not written down here, so the slider has to agree with
    // whatever range the card reports.
    ASSERT_EQ(eq.GetPreAmpRange(&first, &last), S_OK);
    EXPECT_EQ(Control(kPreAmp)->minimum, first);
    EXPECT_EQ(Control(kPreAmp)->maximum, last);
}

TEST_F(EqualizerScreenFixture, AResetButtonPutsItsBandToZeroAndTheCardsPresetToCustom)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    // Jazz serves both halves of the test: band 3 stands at 4, so its reset changes something,
    // while band 6 is already at 0.
    PresetMenu(u"Jazz");
    ASSERT_FALSE(CustomActive(device_));
    ASSERT_TRUE(driver_.Click(screen_, kReset0 + 3));
    Pump();
    EXPECT_EQ(Control(kBand0 + 3)->position, 0);
    EXPECT_EQ(Control(kBand0 + 3)->secondaryText, u"0.0S16");
    EXPECT_EQ(Control(kPresetButton)->text, u"S42");
    EXPECT_TRUE(CustomActive(device_));

    // A band already at 0: nothing is written.
    const size_t calls = DcsTest::CallLog().size();
    ASSERT_TRUE(driver_.Click(screen_, kReset0 + 6));
    Pump();
    const std::vector<std::string> log = DcsTest::CallLog();
    EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(calls), log.end(),
                            [](const std::string& line) { return line.find(" m6 ") != std::string::npos; }),
              0);
}

TEST_F(EqualizerScreenFixture, ARefusedSwitchShowsWhatTheEqualiserHolds)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    ASSERT_TRUE(Control(kSwitch)->checked);
    // The refusal applies to one call. The first click fails at the card, so the switch goes back
    // to on and the bands stay enabled; the second click, on the control beside the switch, goes
    // through and disables them.
    DcsTest::FailNext(IID_IKVEQ, 11, E_FAIL);
    ASSERT_TRUE(driver_.Click(screen_, kSwitch));
    Pump();
    EXPECT_TRUE(Control(kSwitch)->checked);
    EXPECT_TRUE(Enabled(Control(kBand0)));

    ASSERT_TRUE(driver_.Click(screen_, 31001));
    Pump();
    EXPECT_FALSE(Control(kSwitch)->checked);
    EXPECT_FALSE(Enabled(Control(kBand0)));
    EXPECT_FALSE(Enabled(Control(kPresetButton)));
}

TEST_F(EqualizerScreenFixture, AnotherProgramsBandMovesThatSliderOnlyAndABandPastTheTenthIsIgnored)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(device_, nullptr));
    // -2.5 dB is position -5. The bands on either side, 6 and 8, are checked as well, since a
    // wrong offset would show there first.
    ASSERT_EQ(eq.CallFeature6x2(7u, -2.5f), S_OK);
    Pump();
    EXPECT_EQ(Control(kBand0 + 7)->position, -5);
    EXPECT_EQ(Control(kBand0 + 7)->secondaryText, u"-2.5S16");
    for (UINT band : {0u, 6u, 8u}) EXPECT_EQ(Control(kBand0 + band)->position, 0) << band;

    // A band the screen has no slider for reaches no other control.
    const std::u16string before = Control(kReset0 + 2)->secondaryText;
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_BAND, 12);
    Pump();
    EXPECT_EQ(Control(kReset0 + 2)->secondaryText, before);
    EXPECT_EQ(Control(kBand0 + 7)->position, -5);

    // Away from the screen it hears nothing; back, it reads the card anew.
    ASSERT_NE(GoTo(1, 30000), nullptr);
    // Changed while the screen is closed: the slider last stood at -5, so position 2 afterwards
    // can only come from a fresh reading of the card.
    ASSERT_EQ(eq.CallFeature6x2(7u, 1.0f), S_OK);
    Pump();
    screen_ = GoTo(30, kSwitch);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(kBand0 + 7)->position, 2);
}

TEST_F(EqualizerScreenFixture, ATypedNameIsTrimmedAndSavedAsAUserPresetThatCanBeDeleted)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    SaveAs(u"  My Mix ", true);
    EXPECT_EQ(prompt_, u"S92");
    // OK is disabled while the box is empty and enabled once the name has been typed.
    EXPECT_FALSE(okAtFirst_);
    EXPECT_TRUE(okAfterName_);
    EXPECT_TRUE(offered_.empty());
    EXPECT_TRUE(HasPreset(device_, u"My Mix", 2));
    EXPECT_EQ(Control(kPresetButton)->text, u"My Mix");
    EXPECT_TRUE(Enabled(Control(kDelete)));
    // The user's preset after the factory ones.
    const std::vector<std::u16string> menu = PresetMenu(u"");
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back(), u"My Mix");

    // The dialog offers the user presets' names.
    SaveAs(u"");
    EXPECT_EQ(offered_, (std::vector<std::u16string>{u"My Mix"}));

    // The answer is set before the click, since the question comes up and is answered while the
    // click is being handled.
    driver_.AnswerNextMessageBox(IDYES);
    ForgetBoxes();
    ASSERT_TRUE(driver_.Click(screen_, kDelete));
    Pump();
    const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().caption, u"S117");
    EXPECT_EQ(shown.back().text, u"S103\n\nMy Mix");
    EXPECT_FALSE(HasPreset(device_, u"My Mix", 2));
    // Deleting the active preset leaves the card without a named one, so the button and the card
    // both fall back to custom.
    EXPECT_EQ(Control(kPresetButton)->text, u"S42");
    EXPECT_FALSE(Enabled(Control(kDelete)));
    EXPECT_TRUE(CustomActive(device_));
}

// The host's question whether the console may change modes, asked while the save dialog is open.
TEST_F(EqualizerScreenFixture, TheScreenCannotBeLeftWhileItsDialogIsOpen)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    askHost_ = true;
    SaveAs(u"Held");
    EXPECT_EQ(busyCommand_, E_FAIL);
    // The screen had been hidden for the question: the name is kept all the same.
    EXPECT_TRUE(HasPreset(device_, u"Held", 2));
}

TEST_F(EqualizerScreenFixture, NamesThatCannotBeSavedAreReportedAndNothingIsSaved)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    SaveAs(u"Mine");
    ASSERT_TRUE(HasPreset(device_, u"Mine", 2));
    // Counted after the first save, so every case below must leave the list at this length, the
    // saved name included.
    const size_t presets = CardPresets(device_).size();
    struct Case {
        std::u16string name;
        const char16_t* box; // nullptr: no box
        int answer;
    };
    // A path character and 128 characters, one too many, are refused with the same text. "  jazz "
    // is trimmed and matches the factory Jazz whatever its case. "MINE" matches the user's own
    // preset and asks first; the answer is no. Spaces alone trim to nothing and are dropped
    // without a box.
    const Case cases[] = {
        {u"a/b", u"S112", 0},    {u"  jazz ", u"S113", 0},
        {u"MINE", u"S91", IDNO}, {std::u16string(128, u'x'), u"S112", 0},
        {u"   ", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Each character is narrowed to a char, which works for the trace because these names are
        // all ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        if (c.answer) driver_.AnswerNextMessageBox(c.answer);
        // Emptied just before the save, so that a count of 1 means this case's box.
        ForgetBoxes();
        SaveAs(c.name);
        const std::vector<MessageBoxRecord> shown = driver_.MessageBoxes();
        if (c.box) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.back().text, c.box);
            EXPECT_EQ(shown.back().caption, u"S117");
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_EQ(CardPresets(device_).size(), presets);
    }
    // The longest name a preset holds is saved.
    SaveAs(std::u16string(127, u'y'));
    EXPECT_TRUE(HasPreset(device_, std::u16string(127, u'y'), 2));
}

TEST_F(EqualizerScreenFixture, AnAmpersandInANameIsShownByTheMenu)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    SaveAs(u"R&B");
    ASSERT_TRUE(HasPreset(device_, u"R&B", 2));
    const std::vector<std::u16string> menu = PresetMenu(u"");
    // A menu takes a single ampersand as the mark of a shortcut letter, so the item's text has it
    // doubled. The preset itself is saved with one.
    EXPECT_NE(std::find(menu.begin(), menu.end(), u"R&&B"), menu.end());
}

TEST(EqualizerPresetNames, AmpersandsAreDoubledWithinTheRoomGiven)
{
    WCHAR out[8] = {};
    EXPECT_TRUE(EqPresetNameHasAmpersand(u"R&B", 3));
    // The length given decides, not the terminator: one character covers just the R, and the
    // ampersand lies beyond it.
    EXPECT_FALSE(EqPresetNameHasAmpersand(u"R&B", 1));
    EXPECT_FALSE(EqPresetNameHasAmpersand(u"R&B", 0));
    // "R&B" grows to four characters and needs five places with its terminator, which fit in
    // eight.
    ASSERT_TRUE(EqPresetNameEscapeAmpersands(u"R&B", 3, out, 8));
    EXPECT_EQ(std::u16string(out), u"R&&B");
    ASSERT_TRUE(EqPresetNameEscapeAmpersands(u"", 0, out, 8));
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_FALSE(EqPresetNameEscapeAmpersands(u"&&&&", 4, out, 8)) << "eight characters and no room to end them";
    // Nothing is doubled here, yet three characters and a terminator need four places.
    EXPECT_FALSE(EqPresetNameEscapeAmpersands(u"abc", 3, out, 3));
}

TEST(EqualizerPresetNames, ANameIsOneTo127CharactersWithoutPathCharacters)
{
    // Length is measured after trimming: 127 characters between two spaces are valid although the
    // text is 129 long, and spaces alone count as empty. A tab within the name is refused like the
    // path characters.
    const std::pair<std::u16string, BOOL> cases[] = {
        {u"Jazz", TRUE},
        {u"  Jazz  ", TRUE},
        {u"", FALSE},
        {u"   ", FALSE},
        {u"a/b", FALSE},
        {u"a\\b", FALSE},
        {u"a:b", FALSE},
        {u"a\tb", FALSE},
        {u"a?b", FALSE},
        {std::u16string(127, u'n'), TRUE},
        {std::u16string(128, u'n'), FALSE},
        {u" " + std::u16string(127, u'n') + u" ", TRUE},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(CEqualizerScreen::IsValidPresetName(name.c_str()), valid) << name.size();
}

TEST(EqualizerPresetNames, FactoryPresetsComeFirstThenNamesByCodeUnitEvenInAListOfTwo)
{
    auto make = [](const char16_t* name, UINT kind) {
        auto preset = std::make_unique<CPreset>();
        preset->Set(name, 320, TRUE, name, 128, kind);
        return preset;
    };
    // The list below holds plain pointers, so these owners must stay alive until the last
    // comparison.
    const auto rock = make(u"Rock", 2), jazz = make(u"Jazz", 1), classic = make(u"Classic", 1), bass = make(u"Bass", 2);
    std::vector<const CPreset*> list{rock.get(), jazz.get(), classic.get(), bass.get()};
    std::sort(list.begin(), list.end(), CEqualizerScreen::PresetLess);
    std::vector<std::u16string> names;
    for (const CPreset* p : list) names.push_back(p->GetDisplayName());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Classic", u"Jazz", u"Bass", u"Rock"}));
    const auto lower = make(u"jazz", 1);
    // Same kind, same letters: the capital J, 0x4A, comes before the small j, 0x6A. Asking in both
    // directions shows that the order is strict, as std::sort requires.
    EXPECT_TRUE(CEqualizerScreen::PresetLess(jazz.get(), lower.get()));
    EXPECT_FALSE(CEqualizerScreen::PresetLess(lower.get(), jazz.get()));
    EXPECT_TRUE(CEqualizerScreen::PresetLess(jazz.get(), rock.get()));
}

// The screen's moves heard in the effects driver, and a change of another client of the driver on screen.
class EqualizerDriverTest : public EqualizerScreenFixture {
protected:
    void SetUp() override
    {
        EqualizerScreenFixture::SetUp();
        // Comes after the base fixture's own setup and before a test calls OpenEqualizer, so the
        // driver is already running when the server starts.
        image_.Start();
    }
    LONG DriverValue(ULONG id, std::optional<ULONG> index = {})
    {
        // A starting value that no band is expected to have, so a read that writes nothing is not
        // mistaken for a level of 0.
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), ORVPROPSETID_Equaliser, id, &value, index).Error, 0u);
        return value;
    }

    // Members are destroyed in reverse order, so the driver image goes first, while the clock and
    // the capabilities declared above it still exist.
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
};

TEST_F(EqualizerDriverTest, ASliderAndAPresetReachTheDriverAndAClientsBandMovesItsSlider)
{
    ASSERT_NE(OpenEqualizer(), nullptr);
    ASSERT_TRUE(driver_.DragSlider(screen_, kBand0 + 3, 12));
    Pump();
    EXPECT_EQ(DriverValue(1, 3u), 600);
    EXPECT_EQ(Control(kBand0 + 3)->secondaryText, u"6.0S16");

    PresetMenu(u"Jazz");
    // The driver holds hundredths of a decibel, 50 to a slider step: Jazz's position 6 is 300 here
    // and -2 is -100.
    constexpr LONG kJazz[10] = {300, 200, 100, 200, -100, -100, 0, 100, 200, 300};
    for (ULONG band = 0; band < 10; ++band) EXPECT_EQ(DriverValue(1, band), kJazz[band]) << band;

    // -250 is -2.5 dB, position -5. The neighbours must keep their Jazz values, 0 for band 6 and 4
    // for band 8, so one band's change does not reset the rest.
    ASSERT_EQ(control_client::Set(image_.Handle(), ORVPROPSETID_Equaliser, 1, -250, 7u).Error, 0u);
    Pump();
    EXPECT_EQ(Control(kBand0 + 7)->position, -5);
    EXPECT_EQ(Control(kBand0 + 7)->secondaryText, u"-2.5S16");
    EXPECT_EQ(Control(kBand0 + 6)->position, 0);
    EXPECT_EQ(Control(kBand0 + 8)->position, 4);
}

} // namespace

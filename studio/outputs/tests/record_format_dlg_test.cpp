/*
 * Opens the recording-format dialog, works it with simulated keys and clicks, and checks the four
 * words it leaves in the caller's RecordSettings. Run builds the dialog, lets prepare set its
 * limits and hands the open window to a callback; what the callback sees is copied into locals and
 * mostly compared once the dialog is gone. The encoder variable and the registry values are set
 * before Run, because they decide which rows and whether a store link appear. The later tests
 * exercise the link control alone, under a parent that records commands.
 */
#include "studio/outputs/record_format_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outside/codecprobe/codecprobe_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/trackbar.h"
#include "platform/win32/user32/user32.h"
#include "studio/outputs/hyperlink_ctrl.h"
#include "studio/outputs/tests/modal_dialog.h"
#include "studio/outputs/tests/studio_resources.h"

namespace {

// Format, Channel, Type, Quality.
std::vector<DWORD> Words(const RecordSettings& s) { return {s.format, s.channel, s.type, s.quality}; }

// The text is cut at MAX_PATH - 1 characters. The zeroed buffer makes a missing control read as an
// empty string, so a wrong id shows up as a text mismatch.
std::u16string Text(HWND dialog, int id)
{
    WCHAR text[MAX_PATH] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, MAX_PATH);
    return text;
}

// CB_GETLBTEXT takes no buffer length, so a row's text must fit in MAX_PATH with its terminator.
// If the box is missing or reports an error, the count is zero or negative and the list comes back
// empty.
std::vector<std::u16string> ComboItems(HWND dialog, int id)
{
    const HWND box = GetDlgItem(dialog, id);
    std::vector<std::u16string> items;
    const int count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        WCHAR text[MAX_PATH] = {};
        SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// Gives -1 (CB_ERR) when the box has no selection.
int Selection(HWND dialog, int id) { return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0)); }

// IsWindowVisible also looks at the ancestors, so this has to be asked while the dialog itself is
// on screen. A control that does not exist counts as not shown.
bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// The dialog's link window, or nullptr.
HWND LinkOf(HWND dialog)
{
    // Looks at direct children only, in z-order, and stops at the first whose window class
    // matches. The link is found by class, so no control id is needed.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[64] = {};
        GetClassNameW(child, name, 64);
        if (std::u16string(name) == CHyperlinkCtrl::kClassName) return child;
    }
    return nullptr;
}

// Integer halves: for the text rectangle 20, 2, 80, 18 the point is 50, 10. The tests pass client
// coordinates, as ClickAt is given a point relative to its window.
POINT Centre(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// Gives each test its own registry, folder and parent window. Members are destroyed in reverse
// order, so the registry and resources outlive the driver and the parent declared after them.
class RecordFormatDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(parent_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        launches_ = (folder_.Path() / "launches.txt").string();
        // The launch record lies in this test's own temporary folder, so Launches cannot pick up
        // what another test started.
        setenv(kLaunchRecordVariable, launches_.c_str(), 1);
    }
    void TearDown() override
    {
        parent_.DestroyWindow();
        unsetenv(kLaunchRecordVariable);
        // The environment belongs to the whole process. Without this, a test that called
        // WithoutMp3 would take the encoder away from the tests after it; removing a variable that
        // was not set does no harm.
        unsetenv(kCodecprobeWithoutVariable);
    }
    static void WithoutMp3() { setenv(kCodecprobeWithoutVariable, "mp3", 1); }
    // Creates the key with any missing parents, or opens it if it exists. The ASSERT leaves only
    // this helper, not the calling test, which then goes on without the value.
    static void SetMachineValue(const std::u16string& key, const std::u16string& name, DWORD type, const std::vector<BYTE>& data)
    {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr), ERROR_SUCCESS);
        // EXPECT rather than ASSERT, so that a failed write still reaches RegCloseKey.
        EXPECT_EQ(RegSetValueExW(handle, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
        RegCloseKey(handle);
    }
    static void OfferStore(DWORD value)
    {
        // REG_DWORD data is passed as the raw bytes of the value, four of them, in the machine's
        // own byte order.
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
        SetMachineValue(u"SOFTWARE\\Tavrin Tech\\Online Store\\", u"Tavrin Sonipak", REG_DWORD, {bytes, bytes + sizeof value});
    }
    static void Installed(const std::u16string& version)
    {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(version.c_str());
        // REG_SZ data includes the terminating zero and is counted in bytes: "2.0" gives (3 + 1) *
        // 2 = 8. The 1033 in the key is the same number that Run gives the dialog and that
        // StoreAddress takes.
        SetMachineValue(u"SOFTWARE\\Tavrin Tech\\Software Installed\\Desk Starter\\1033", u"Version", REG_SZ,
                        {bytes, bytes + (version.size() + 1) * sizeof(char16_t)});
    }
    // The dialog over the words, given its limits by prepare, with the person's work inside.
    INT_PTR Run(RecordSettings* words, const std::function<void(CRecordFormatDlg&)>& prepare, const std::function<void(HWND)>& inside)
    {
        CRecordFormatDlg dialog(&parent_, u"Recording Format", words, 1033);
        // Set ahead of prepare, so a test can replace this limit. Index 8 is the ninth rate, 48
        // kHz, in the mono and stereo list.
        dialog.SetMaxSampleRateIndex(8);
        if (prepare) prepare(dialog);
        // Returns the id of the button that closed the dialog, or kDialogLeftOpen if the callback
        // returns with it still open. The callbacks capture locals by reference, which holds
        // because this call returns only after they have run.
        return RunModal(dialog, driver_, inside);
    }
    // A record that cannot be read counts as no launches, so a test fails on its size check and
    // not on an empty optional.
    std::vector<LaunchRecord> Launches() { return ReadLaunchRecords(launches_).value_or(std::vector<LaunchRecord>{}); }

    StudioResources resources_;
    TempRegistry registry_;
    TempFolder folder_;
    UiDriver driver_;
    CWnd parent_;
    std::string launches_;
};

TEST_F(RecordFormatDlgTest, WithoutTheMp3EncoderMp3StereoOpensAsWmaStereo)
{
    // Choices outlive a dialog, so the cancelled WMA run first puts the WMA choice at stereo, type
    // 0, 128000. The second run then opens with MP3 words and must fall back to that WMA row.
    WithoutMp3();
    RecordSettings wma{kRecordWma, 2, 0, 128000};
    EXPECT_EQ(Run(&wma, nullptr, [&](HWND dialog) { EXPECT_TRUE(driver_.PressButton(dialog, IDCANCEL)); }), IDCANCEL);
    RecordSettings words{kRecordMp3, 2, 0, 128000};
    std::vector<std::u16string> rows;
    // Not a valid row, so the check below fails if the callback never ran.
    int selected = -1;
    EXPECT_EQ(Run(&words, nullptr,
                  [&](HWND dialog) {
                      rows = ComboItems(dialog, CRecordFormatDlg::kFormatBox);
                      selected = Selection(dialog, CRecordFormatDlg::kFormatBox);
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    const std::u16string stereo = StudioResources::Text(kRecordStereoString);
    const std::u16string mono = StudioResources::Text(kRecordMonoString);
    const std::vector<std::u16string> expected{u"WMA, " + mono, u"WMA, " + stereo, u"WAV, " + mono, u"WAV, " + stereo};
    EXPECT_EQ(rows, expected);
    // With MP3 gone the WMA rows move up to 0 and 1, mono before stereo, so index 1 is WMA stereo.
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordWma, 2, 0, 128000}));
}

// One change of row: the words at the start, the row picked, and the words and value text expected
// after it. With the encoder present, row 0 is MP3 mono, 1 is MP3 stereo and 2 is WMA mono.
struct FitCase {
    const char* name;
    RecordSettings start;
    int row;  // the format box's index picked
    RecordSettings stored;
    std::u16string valueText;  // after "Value: "
};

class RecordFormatFitTest : public RecordFormatDlgTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(RecordFormatFitTest, ARateThatTheNewRowDoesNotOfferBecomesItsNearestEnd)
{
    const FitCase& c = GetParam();
    RecordSettings words = c.start;
    std::u16string value;
    EXPECT_EQ(Run(&words, nullptr,
                  [&](HWND dialog) {
                      EXPECT_TRUE(driver_.SelectItem(dialog, CRecordFormatDlg::kFormatBox, c.row));
                      // Read after the pick and before OK, so it shows that the rate is fitted as
                      // soon as the row changes and not just when the words are stored.
                      value = Text(dialog, CRecordFormatDlg::kValueText);
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(Words(words), Words(c.stored));
    EXPECT_EQ(value, u"Value: " + c.valueText);
}

// The rate is clamped to the new row's range: 320000 is above the MP3 mono top of 128000, 8000 is
// below the MP3 stereo bottom of 24000, and 80000 is above the WMA mono top of 48000. Type 1 holds
// a percentage that does not depend on the channels, so 75 stays.
INSTANTIATE_TEST_SUITE_P(Rows, RecordFormatFitTest,
                         ::testing::Values(FitCase{"Mp3StereoToMono", {kRecordMp3, 2, 0, 320000}, 0, {kRecordMp3, 1, 0, 128000}, u"128 kbps"},
                                           FitCase{"Mp3MonoToStereo", {kRecordMp3, 1, 0, 8000}, 1, {kRecordMp3, 2, 0, 24000}, u"24 kbps"},
                                           FitCase{"WmaStereoToMono", {kRecordWma, 2, 0, 80000}, 2, {kRecordWma, 1, 0, 48000}, u"48 kbps"},
                                           FitCase{"Mp3QualityKept", {kRecordMp3, 2, 1, 75}, 0, {kRecordMp3, 1, 1, 75}, u"75 %"}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST_F(RecordFormatDlgTest, TheRateListEndsAtTheHighestIndexOffered)
{
    // 96000 lies past the limit of index 8 that Run sets, so the dialog opens on the last offered
    // rate and OK stores 48000 in place of the rate passed in.
    RecordSettings words{kRecordWav, 2, 96000, 16};
    std::vector<std::u16string> rates;
    int selected = -1;
    EXPECT_EQ(Run(&words, nullptr,
                  [&](HWND dialog) {
                      rates = ComboItems(dialog, CRecordFormatDlg::kOptionBox);
                      selected = Selection(dialog, CRecordFormatDlg::kOptionBox);
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    // ASSERT, because front, back and the index below need a filled list.
    ASSERT_EQ(rates.size(), 9u);
    EXPECT_EQ(rates.front(), u"8.000 kHz");
    EXPECT_EQ(rates[1], u"11.025 kHz");
    EXPECT_EQ(rates.back(), u"48.000 kHz");
    EXPECT_EQ(selected, 8);
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordWav, 2, 48000, 16}));
}

TEST_F(RecordFormatDlgTest, MultichannelWithSeveralRatesListsThreeRatesAndNoSizeSlider)
{
    RecordSettings words{kRecordWav, 3, 48000, 16};
    std::vector<std::u16string> rates;
    // Both flags start as true, so the EXPECT_FALSE checks fail if the callback never ran.
    bool slider = true;
    bool value = true;
    EXPECT_EQ(Run(&words,
                  [](CRecordFormatDlg& dialog) {
                      // The mono and stereo rows of three formats fill 0 to 5, so a limit of 6
                      // admits one more, the multichannel row that channel word 3 selects.
                      dialog.SetMaxFormatRow(6);
                      dialog.SetMultichannelRates(TRUE);
                  },
                  [&](HWND dialog) {
                      rates = ComboItems(dialog, CRecordFormatDlg::kOptionBox);
                      slider = Shown(dialog, CRecordFormatDlg::kSlider);
                      value = Shown(dialog, CRecordFormatDlg::kValueText);
                      // Index 2 is 96 kHz in this shorter list. The limit of index 8, which ends
                      // the stereo list at 48 kHz, does not cut it.
                      EXPECT_TRUE(driver_.SelectItem(dialog, CRecordFormatDlg::kOptionBox, 2));
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(rates, (std::vector<std::u16string>{u"44.100 kHz", u"48.000 kHz", u"96.000 kHz"}));
    EXPECT_FALSE(slider);
    EXPECT_FALSE(value);
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordWav, 3, 96000, 16}));
}

TEST_F(RecordFormatDlgTest, MultichannelWithOneRateTakesTheHighestRateAndSize)
{
    RecordSettings words{kRecordWav, 3, 44100, 8};
    bool options = true;
    // Without SetMultichannelRates the option box is hidden and there is nothing to choose, so the
    // incoming 44100 and 8 are overridden by 96000 and 16 on OK.
    EXPECT_EQ(Run(&words, [](CRecordFormatDlg& dialog) { dialog.SetMaxFormatRow(6); },
                  [&](HWND dialog) {
                      options = Shown(dialog, CRecordFormatDlg::kOptionBox);
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    EXPECT_FALSE(options);
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordWav, 3, 96000, 16}));
}

TEST_F(RecordFormatDlgTest, TheSliderAndTheModeBoxChangeTheValueAndCancelKeepsTheWords)
{
    RecordSettings words{kRecordMp3, 2, 0, 128000};
    std::vector<std::u16string> values;
    EXPECT_EQ(Run(&words, nullptr,
                  [&](HWND dialog) {
                      const HWND slider = GetDlgItem(dialog, CRecordFormatDlg::kSlider);
                      // One step to the right goes to the next offered bit rate, from 128 to 160
                      // kbps. After the mode box moves to row 1 the same slider counts percent, so
                      // one step left goes from 60 to 59.
                      EXPECT_TRUE(driver_.PressKey(slider, VK_RIGHT));
                      values.push_back(Text(dialog, CRecordFormatDlg::kValueText));
                      EXPECT_TRUE(driver_.SelectItem(dialog, CRecordFormatDlg::kOptionBox, 1));
                      values.push_back(Text(dialog, CRecordFormatDlg::kValueText));
                      // The end labels are read after the mode change, since they switch to the
                      // two quality words (strings 136 and 137) along with the unit.
                      values.push_back(Text(dialog, CRecordFormatDlg::kLowLabel) + u"-" + Text(dialog, CRecordFormatDlg::kHighLabel));
                      EXPECT_TRUE(driver_.PressKey(slider, VK_LEFT));
                      values.push_back(Text(dialog, CRecordFormatDlg::kValueText));
                      EXPECT_TRUE(driver_.PressButton(dialog, IDCANCEL));
                  }),
              IDCANCEL);
    const std::u16string quality = StudioResources::Text(136) + u"-" + StudioResources::Text(137);
    EXPECT_EQ(values, (std::vector<std::u16string>{u"Value: 160 kbps", u"Value: 60 %", quality, u"Value: 59 %"}));
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordMp3, 2, 0, 128000})) << "Cancel writes nothing";
    // The choices outlive the dialog: the next one opens where this one was left.
    RecordSettings wav{kRecordWav, 2, 44100, 16};
    // These words say WAV, so the type 1 and quality 59 stored at the end can only come from the
    // state the cancelled dialog left behind.
    EXPECT_EQ(Run(&wav, nullptr,
                  [&](HWND dialog) {
                      EXPECT_TRUE(driver_.SelectItem(dialog, CRecordFormatDlg::kFormatBox, 1));
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(Words(wav), Words(RecordSettings{kRecordMp3, 2, 1, 59}));
}

TEST_F(RecordFormatDlgTest, TheSizeSliderStepsThroughTheOfferedSizes)
{
    RecordSettings words{kRecordWav, 1, 22050, 16};
    std::vector<std::u16string> texts;
    // Index 2 makes 24 bits the largest size. The first key press goes from 16 to 24; the second
    // has nowhere further to go, which the stored 24 confirms.
    EXPECT_EQ(Run(&words, [](CRecordFormatDlg& dialog) { dialog.SetMaxBitsIndex(2); },
                  [&](HWND dialog) {
                      const HWND slider = GetDlgItem(dialog, CRecordFormatDlg::kSlider);
                      EXPECT_TRUE(driver_.PressKey(slider, VK_RIGHT));
                      texts.push_back(Text(dialog, CRecordFormatDlg::kValueText));
                      EXPECT_TRUE(driver_.PressKey(slider, VK_RIGHT));
                      texts.push_back(Text(dialog, CRecordFormatDlg::kHighLabel));
                      EXPECT_TRUE(driver_.PressButton(dialog, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Bits: 24", u"24"}));
    EXPECT_EQ(Words(words), Words(RecordSettings{kRecordWav, 1, 22050, 24}));
}

TEST_F(RecordFormatDlgTest, TheStoreLinkOpensTheStoreWithEveryValueEncoded)
{
    WithoutMp3();
    OfferStore(1);
    // The version holds a space, an ampersand and an equals sign, which must arrive as %20, %26
    // and %3D. Unencoded, the tail would read as a separate parameter x.
    Installed(u"2.0 beta&x=1");
    RecordSettings words{kRecordWma, 2, 0, 128000};
    std::u16string linkText;
    EXPECT_EQ(Run(&words, nullptr,
                  [&](HWND dialog) {
                      const HWND link = LinkOf(dialog);
                      // Inside a lambda ASSERT leaves just the lambda; the checks after Run still
                      // execute and then fail on the empty text and launch list.
                      ASSERT_NE(link, nullptr);
                      WCHAR text[MAX_PATH] = {};
                      GetWindowTextW(link, text, MAX_PATH);
                      linkText = text;
                      // FromHandlePermanent returns only an object already attached to the window,
                      // not a temporary CWnd, so the downcast reaches the dialog's real link
                      // control.
                      const auto* control = static_cast<CHyperlinkCtrl*>(CWnd::FromHandlePermanent(link));
                      ASSERT_NE(control, nullptr);
                      // Clicks the middle of the text, as the rest of the control does not react.
                      // The callback then ends without closing the dialog, hence the
                      // kDialogLeftOpen result.
                      EXPECT_TRUE(driver_.ClickAt(link, Centre(control->HotRect())));
                  }),
              kDialogLeftOpen);
    EXPECT_EQ(linkText, StudioResources::Text(144));
    const std::vector<LaunchRecord> launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file,
              u"https://store.tavrintech.example/cmsredirect.asp?action=1&swid=Desk%20Starter&swver=2.0%20beta%26x%3D1");
    EXPECT_EQ(launches[0].verb, u"");
    EXPECT_EQ(launches[0].show, SW_SHOW);
}

// One combination of encoder and store value, and whether the link should appear.
struct LinkCase {
    const char* name;
    bool mp3;
    int store;  // -1: no value
    bool link;
};

class StoreLinkTest : public RecordFormatDlgTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(StoreLinkTest, TheLinkIsOfferedOnlyWithoutTheEncoderAndWithTheStoreValueOne)
{
    const LinkCase& c = GetParam();
    if (!c.mp3) WithoutMp3();
    if (c.store >= 0) OfferStore(static_cast<DWORD>(c.store));
    RecordSettings words{kRecordWav, 2, 44100, 16};
    // Starts as the opposite of what is expected, so a callback that never ran makes the test
    // fail.
    bool linked = !c.link;
    Run(&words, nullptr, [&](HWND dialog) { linked = LinkOf(dialog) != nullptr; });
    EXPECT_EQ(linked, c.link);
}

// Both conditions are needed. A store value of 0 and a missing value both mean no link, and an
// installed encoder hides it even when the value is 1.
INSTANTIATE_TEST_SUITE_P(Cases, StoreLinkTest,
                         ::testing::Values(LinkCase{"NoEncoderStoreOne", false, 1, true}, LinkCase{"NoEncoderStoreZero", false, 0, false},
                                           LinkCase{"NoEncoderNoStore", false, -1, false}, LinkCase{"EncoderStoreOne", true, 1, false}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(StoreAddress, WithoutTheInstalledKeyTheAddressCarriesTheActionOnly)
{
    // Holds no installed version, so both swid and swver are left out of the address, rather than
    // sent empty.
    TempRegistry registry;
    EXPECT_EQ(std::u16string(CRecordFormatDlg::StoreAddress(1033).Str()), u"https://store.tavrintech.example/cmsredirect.asp?action=1");
}

// A parent that keeps the commands it hears.
class CommandParent : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> commands;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // Kept in order of arrival. TRUE reports the command as handled, and the base class is not
        // called.
        commands.emplace_back(wParam, lParam);
        return TRUE;
    }
};

class HyperlinkCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
        // The control is 200 by 20 pixels. Points in the tests below are relative to its corner,
        // so x runs from 0 to 199.
        ASSERT_TRUE(link_.Create(u"Online store", RECT{10, 10, 210, 30}, &parent_, 23009));
    }
    void TearDown() override
    {
        // The link has no window if SetUp failed early. It goes before its parent, whose
        // destruction would take the child window with it.
        if (link_.m_hWnd) link_.DestroyWindow();
        parent_.DestroyWindow();
    }
    UiDriver driver_;
    CommandParent parent_;
    CHyperlinkCtrl link_;
};

TEST(HyperlinkPlace, ACentredTextLiesInTheMiddleWithTheOddPixelRightAndDown)
{
    // The free space is halved with integer division: (100 - 60) / 2 = 20 and (20 - 16) / 2 = 2.
    // For 61 by 15 the halves are 19 and 2, leaving 20 pixels on the right and 3 below. Without
    // DT_CENTER the text starts at the top left corner.
    const RECT centred = CHyperlinkCtrl::PlaceText(SIZE{60, 16}, RECT{0, 0, 100, 20}, DT_CENTER);
    EXPECT_EQ((std::vector<LONG>{centred.left, centred.top, centred.right, centred.bottom}), (std::vector<LONG>{20, 2, 80, 18}));
    const RECT odd = CHyperlinkCtrl::PlaceText(SIZE{61, 15}, RECT{0, 0, 100, 20}, DT_CENTER);
    EXPECT_EQ((std::vector<LONG>{odd.left, odd.top, odd.right, odd.bottom}), (std::vector<LONG>{19, 2, 80, 17}));
    const RECT left = CHyperlinkCtrl::PlaceText(SIZE{60, 16}, RECT{0, 0, 100, 20}, DT_WORDBREAK);
    EXPECT_EQ((std::vector<LONG>{left.left, left.top, left.right, left.bottom}), (std::vector<LONG>{0, 0, 60, 16}));
}

TEST_F(HyperlinkCtrlTest, AClickOnTheTextPostsTheCommandAndAClickBesideItNothing)
{
    const RECT hot = link_.HotRect();
    ASSERT_LT(hot.left, hot.right);
    ASSERT_LT(hot.right, 200) << "the text is narrower than the control";
    // Inside the control but towards its blank right end. It comes before the click on the text,
    // so the command list is still empty when it is checked.
    EXPECT_TRUE(driver_.ClickAt(link_.m_hWnd, POINT{195, 10}));
    EXPECT_TRUE(parent_.commands.empty());
    EXPECT_TRUE(driver_.ClickAt(link_.m_hWnd, Centre(hot)));
    ASSERT_EQ(parent_.commands.size(), 1u);
    // The parent sees the control's id with a zero notification code in the high word, and a zero
    // lParam.
    EXPECT_EQ(parent_.commands[0], (std::pair<WPARAM, LPARAM>{23009, 0}));
}

TEST_F(HyperlinkCtrlTest, PressMoveOffAndReleaseSendsNoCommand)
{
    const RECT hot = link_.HotRect();
    // Pressed on the text and released inside the control but off the text, so it is the text
    // rectangle at release that decides, not the window.
    EXPECT_TRUE(driver_.DragAt(link_.m_hWnd, Centre(hot), POINT{195, 15}));
    EXPECT_TRUE(parent_.commands.empty());
    EXPECT_EQ(GetCapture(), nullptr) << "the release lets the mouse go";
}

TEST_F(HyperlinkCtrlTest, TheHoverEndsWithinASecondWhenThePointerLeftUnseen)
{
    const POINT over = Centre(link_.HotRect());
    // The message alone starts the hover; it does not move the real cursor. SetCursorPos below
    // puts the cursor there, in screen coordinates, because the later check goes by the actual
    // pointer position.
    SendMessageW(link_.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
    EXPECT_TRUE(link_.Hovering());
    POINT inside = over;
    ClientToScreen(link_.m_hWnd, &inside);
    SetCursorPos(inside.x, inside.y);
    driver_.AdvanceClock(std::chrono::milliseconds(1000));
    EXPECT_TRUE(link_.Hovering()) << "still over the text";
    // 200 pixels lower is well outside the 20-pixel-high control, so the hover can only end
    // through the timed check.
    SetCursorPos(inside.x, inside.y + 200);  // no move message reaches the control
    driver_.AdvanceClock(std::chrono::milliseconds(1000));
    EXPECT_FALSE(link_.Hovering());
}

}  // namespace

// The Leisure bit-accurate screen on the simulated card: the digital inputs' names and stream formats from
// their channel status, the output's rate menu, the two switches, and other clients' changes.
#include "console/leisure/bit_accurate_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/win32/user32/menu.h"

namespace {

using namespace leisure_test;

constexpr char kSpdifOutIid[] = "{5C1A0D10-0D0D-4E5E-8001-444353000004}";
constexpr IID kBitsSpdifOutIid{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x04}};

size_t BitAccurateCalls(const std::string& line)
{
    const std::vector<std::string> log = DcsTest::CallLog();
    return std::count(log.begin(), log.end(), line);
}

size_t BitAccurateCallsStarting(const std::string& start)
{
    size_t count = 0;
    for (const std::string& call : DcsTest::CallLog())
        if (call.starts_with(start)) ++count;
    return count;
}

class BitAccurateScreenTest : public ScreenUnderTest {
protected:
    HWND OpenScreen()
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(51, 38001);
        return screen_;
    }
    template <class Switch>
    DWORD SwitchState(const IID& iid)
    {
        Switch* feature = nullptr;
        EXPECT_EQ(device_->GetFeature(iid, reinterpret_cast<void**>(&feature)), S_OK);
        DWORD on = 7;
        if (feature) {
            EXPECT_EQ(feature->State(&on), S_OK);
            feature->Release();
        }
        return on;
    }
    void SetOutputRate(DWORD code)
    {
        IKVSpdif* spdif = nullptr;
        ASSERT_EQ(device_->GetFeature(IID_KIVASpdif, reinterpret_cast<void**>(&spdif)), S_OK);
        IUnknown* port = nullptr;
        ASSERT_EQ(spdif->GetOutput(0, &port), S_OK);
        EXPECT_EQ(static_cast<IKVSpdifOutput*>(port)->SetRate(code), S_OK);
        port->Release();
        spdif->Release();
    }
};

TEST_F(BitAccurateScreenTest, InputsWithoutSignalShowTheirNamesAndNoPcm)
{
    ASSERT_NE(OpenScreen(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiDigi2");
    for (auto [id, text] : {std::pair{32050u, u"S124"}, std::pair{28106u, u"S171"}, std::pair{24000u, u"S172"},
                            std::pair{32002u, u"S175"}, std::pair{38000u, u"S74"}, std::pair{24009u, u"S184"},
                            std::pair{24010u, u"S184"}, std::pair{24002u, u"S190(Digital In 1)"},
                            std::pair{24003u, u"S190(Digital In 2)"}})
        EXPECT_EQ(Control(id).text, text) << id;
}

// An output that offers no rate is no output of the screen's: the section without the rate button, and
// the plain one when the Leisure folder lacks it.
class BitAccurateNoOutputTest : public BitAccurateScreenTest {
protected:
    void Check(bool plain)
    {
        ASSERT_NE(OpenOutsideLeisureFolder(plain ? "LeiDio2" : "", 51, 24009, [] { DcsTest::FailNext(kBitsSpdifOutIid, 3, E_FAIL); }),
                  nullptr);
        EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), plain ? u"LeiDio2" : u"Leisure\\LeiDio2");
        EXPECT_EQ(Control(24009).text, u"S184");
    }
};

TEST_F(BitAccurateNoOutputTest, ItsLeisureSection) { Check(false); }

TEST_F(BitAccurateNoOutputTest, ThePlainSection) { Check(true); }

// The word length of channel-status byte 4 (IEC 60958-3) and the non-audio bit of byte 0.
TEST(BitAccurateStatus, WordLengthsAndTheNonAudioBit)
{
    struct Case { BYTE byte4; UINT bits; };
    for (const Case& c : {Case{0x0B, 24}, Case{0x0A, 20}, Case{0x02, 16}, Case{0x03, 20}, Case{0x04, 18}, Case{0x05, 22},
                          Case{0x08, 19}, Case{0x09, 23}, Case{0x0C, 17}, Case{0x0D, 21}, Case{0x00, 0}, Case{0x01, 0},
                          Case{0x06, 0}, Case{0x07, 0}, Case{0x0E, 0}, Case{0x0F, 0}, Case{0xFB, 24}})
        EXPECT_EQ(WordLengthFromStatus(c.byte4), c.bits) << std::hex << int(c.byte4);
    EXPECT_TRUE(IsLinearPcmStatus(0x00));
    EXPECT_TRUE(IsLinearPcmStatus(0xFFFFFFFD));
    EXPECT_FALSE(IsLinearPcmStatus(0x02));
    EXPECT_FALSE(IsLinearPcmStatus(0xFFFFFFFF));
}

// A signal that arrives is shown at once with its word length and rate; compressed data as no PCM.
TEST_F(BitAccurateScreenTest, AnInputsSignalShowsItsWordLengthAndRate)
{
    ASSERT_NE(OpenScreen(), nullptr);
    struct Case { DWORD status0; DWORD status4; DWORD rate; const char16_t* text; };
    for (const Case& c : {Case{0, 0x0B, 48000, u"S188(24,48000)"}, Case{0, 0x02, 44100, u"S188(16,44100)"},
                          Case{0, 0x00, 48000, u"S189(0,48000)"}, Case{0x02, 0x0B, 48000, u"S184"},
                          Case{0x04, 0x0B, 96000, u"S188(24,96000)"}}) {
        DcsTest::SetSpdifSignal(0, 0, c.status0, c.status4, c.rate);
        Pump();
        EXPECT_EQ(Control(24009).text, c.text) << std::hex << c.status0 << " " << c.status4;
        EXPECT_EQ(Control(24010).text, u"S184");
    }
    DcsTest::SetSpdifSignal(0, 1, 0, 0x0B, 48000);
    Pump();
    EXPECT_EQ(Control(24010).text, u"S188(24,48000)");
    DcsTest::NoSpdifSignal(0, 1);
    Pump();
    EXPECT_EQ(Control(24010).text, u"S184");
}

TEST_F(BitAccurateScreenTest, AnInputsNameIsShownAsTheServerGivesIt)
{
    StartServer();
    DcsTest::SetSpdifInputName(0, "Coaxial");
    DcsTest::SetSpdifInputName(1, std::string(200, 'x'));
    Open();
    screen_ = GoTo(51, 38001);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(24002).text, u"S190(Coaxial)");
    // A name as long as the server's buffer is cut at it, terminated.
    EXPECT_EQ(Control(24003).text, u"S190(" + std::u16string(127, u'x') + u")");
}

// Codes 6, 7 and 8 with 7 current: the caption of 48 kHz; the menu's items; a new rate is written once, the
// current one not at all.
TEST_F(BitAccurateScreenTest, TheRateMenuOffersTheOutputsCodesAndWritesANewOneOnce)
{
    StartServer();
    SetOutputRate(7);
    Open();
    screen_ = GoTo(51, 38001);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(38001).text, u"S192(48)");

    const std::string write6 = kSpdifOutIid + std::string(" m5 6");
    driver_.PickMenuItem(7);
    TakeTrackedMenus();
    Click(38001);
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    std::vector<std::pair<UINT_PTR, std::u16string>> items;
    for (const TrackedMenuItem& item : menus[0].items) items.emplace_back(item.id, item.text);
    EXPECT_EQ(items, (std::vector<std::pair<UINT_PTR, std::u16string>>{{7, u"S191(44.1)"}, {8, u"S192(48)"}, {9, u"S192(96)"}}));
    EXPECT_EQ(BitAccurateCalls(write6), 1u);
    EXPECT_EQ(Control(38001).text, u"S191(44.1)");

    // The current rate: nothing written.
    const size_t writes = BitAccurateCallsStarting(kSpdifOutIid + std::string(" m5"));
    driver_.PickMenuItem(7);
    TakeTrackedMenus();
    Click(38001);
    EXPECT_EQ(TakeTrackedMenus().size(), 1u);
    EXPECT_EQ(BitAccurateCallsStarting(kSpdifOutIid + std::string(" m5")), writes);

    // Another program's rate reaches the caption.
    SetOutputRate(8);
    Pump();
    EXPECT_EQ(Control(38001).text, u"S192(96)");
}

// A second click while the menu is open (closed with the pointer still on the button) only closes it.
TEST_F(BitAccurateScreenTest, ASecondClickOnTheOpenRateMenuWritesNothing)
{
    ASSERT_NE(OpenScreen(), nullptr);
    PointerOn(screen_, 38001);
    driver_.DismissMenu();
    TakeTrackedMenus();
    Click(38001);
    ASSERT_EQ(TakeTrackedMenus().size(), 1u);
    Click(38001);
    EXPECT_TRUE(TakeTrackedMenus().empty());
    EXPECT_EQ(BitAccurateCallsStarting(kSpdifOutIid + std::string(" m5")), 0u);
}

// Each switch and its text switch the feature; another client's bit-accurate change refreshes the screen. A
// change of the bit-matched output sends the console home (the main window hears it too).
TEST_F(BitAccurateScreenTest, TheSwitchesReachTheirFeaturesAndFollowOtherClients)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_FALSE(Control(24001).checked);
    Click(24001);
    EXPECT_EQ(SwitchState<IKVBitAccurate>(IID_IKVBitAccurate), 1u);
    EXPECT_TRUE(Control(24001).checked);
    Click(24000);
    EXPECT_EQ(SwitchState<IKVBitAccurate>(IID_IKVBitAccurate), 0u);
    EXPECT_FALSE(Control(24001).checked);

    IKVBitAccurate* accurate = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_IKVBitAccurate, reinterpret_cast<void**>(&accurate)), S_OK);
    ASSERT_EQ(accurate->On(), S_OK);
    Pump();
    EXPECT_TRUE(Control(24001).checked);
    ASSERT_EQ(accurate->Off(), S_OK);
    accurate->Release();
    Pump();
    EXPECT_FALSE(Control(24001).checked);

    ASSERT_FALSE(Control(32001).checked);
    Click(32002);
    EXPECT_EQ(SwitchState<IKVBitMatchToggle>(IID_IKVBitMatchToggle), 1u);
    EXPECT_NE(Home(), nullptr);
    screen_ = GoTo(51, 38001);
    ASSERT_NE(screen_, nullptr);
    EXPECT_TRUE(Control(32001).checked);
    Click(32001);
    EXPECT_EQ(SwitchState<IKVBitMatchToggle>(IID_IKVBitMatchToggle), 0u);
}

// Hidden, the screen disables its controls (not the rate button) and hears nothing; shown again it hears.
TEST_F(BitAccurateScreenTest, AHiddenScreenIsDisabledAndDeafUntilShownAgain)
{
    ASSERT_NE(OpenScreen(), nullptr);
    Hide();
    for (UINT id : {24001u, 32001u, 28106u, 24000u, 24002u, 24003u, 24009u, 24010u, 32002u}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(38001));
    DcsTest::SetSpdifSignal(0, 0, 0, 0x0B, 48000);
    Pump();
    EXPECT_EQ(Control(24009).text, u"S184");
    ShowAgain();
    for (UINT id : {24001u, 32001u, 24009u}) EXPECT_TRUE(Enabled(id)) << id;
    DcsTest::SetSpdifSignal(0, 0, 0, 0x02, 44100);
    Pump();
    EXPECT_EQ(Control(24009).text, u"S188(16,44100)");
}

}  // namespace

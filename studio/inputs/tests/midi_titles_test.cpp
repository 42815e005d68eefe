// The MIDI page's channel strips take their instruments' names from the synthesizer every four seconds
// while the page shows.
#include <chrono>

#include "studio/inputs/tests/sources_fixture.h"

namespace {

using MidiTitlesTest = SourcesFixture;

TEST_F(MidiTitlesTest, AfterFourSecondsEachChannelIsTitledByItsInstrument)
{
    Host();
    DcsTest::SetMidiInstrument(2, "");
    SelectTab(CSourcesDlg::kMidiPage);
    ASSERT_NE(Window(CSourcesDlg::kMidiPage), nullptr);
    ASSERT_EQ(Window(CSourcesDlg::kMidiPage)->Panels().size(), 17u);
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 1)), u"Channel 1");

    driver_.AdvanceClock(std::chrono::milliseconds(3999));
    Settle();
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 1)), u"Channel 1") << "not before the timer";

    driver_.AdvanceClock(std::chrono::milliseconds(1));
    Settle();
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 1)), u"Grand Piano - Channel 1");
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 10)), u"Standard Drums - Channel 10");
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 16)), u"Grand Piano - Channel 16");
    // An empty instrument leaves the channel's name alone.
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 3)), u"Channel 3");
    // The line's strip is no channel.
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 0)), u"MIDI (Playback)");
    // The name button shows it.
    const SkinControlData* name = Control(Strip(CSourcesDlg::kMidiPage, 1), kStripName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, u"Grand Piano - Channel 1");
}

TEST_F(MidiTitlesTest, ANewInstrumentReachesTheTitleAtTheNextTick)
{
    Host();
    SelectTab(CSourcesDlg::kMidiPage);
    driver_.AdvanceClock(std::chrono::milliseconds(4000));
    Settle();
    ASSERT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 5)), u"Grand Piano - Channel 5");
    // A name as long as its field keeps what fits before its end.
    DcsTest::SetMidiInstrument(4, "Warm Analogue String Pad");
    driver_.AdvanceClock(std::chrono::milliseconds(4000));
    Settle();
    EXPECT_EQ(DisplayName(Strip(CSourcesDlg::kMidiPage, 5)), u"Warm Analogue Strin - Channel 5");
}

}  // namespace

// The mixer pane's playlist: moved recordings become its entries (ten kept, newest first, in the component's
// store), the newest plays at the card's output and the graph's end gives Play back, an entry whose file has
// gone is passed over, and an emptied list disables Play and the playlist button.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "console/framework/testing/heard_card.h"
#include "platform/base/wide_string.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/list_view.h"
#include "platform/win32/user32/window_inspect.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/playlist_dlg.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"

namespace {

// Feeds generated recordings to the hosted pane and follows them through the playlist dialog, the
// component's store and the card's output. Each take is a tone of its own frequency, so what the
// card played tells which entry was chosen. Record hands a finished file to the pane by message;
// the first fixture then compares the list rows with the stored paths. The heard fixture adds a
// running card, presses Play or activates a row, waits until Play is enabled again and measures
// the tones. Its card is started after the pane is hosted and stopped before the pane is torn
// down.
constexpr double kTakeAmplitude = 0.25;

// Take k's tone: apart from every other take's.
double TakeHz(int take) { return 300.0 + 100.0 * take; }

// Hosts the pane in SetUp and keeps the playlist's list control; the dialog is reached as that
// control's parent. Recordings live in a temporary folder belonging to the test.
class OutputsPlaylistTest : public OutputsFixture {
protected:
    void SetUp() override
    {
        OutputsFixture::SetUp();
        // Both programs run before Host creates the pane, and the list can be looked up only after
        // it, since the dialog is found through its owner.
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOTAPE_PATH}), 0);
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--server", "{E436EBB3-524F-11CE-9F53-0020AF0BA770}", FILTERGRAPH_PATH}), 0);
        Host();
        list_ = FindPlaylist();
        ASSERT_NE(list_, nullptr);
    }

    // The playlist dialog the pane owns: its list control.
    HWND FindPlaylist()
    {
        // The dialog is a top-level window and not a child of the pane, so it is sought among all
        // top-level windows by owner and then by the list's id.
        for (HWND window : TopLevelWindows()) {
            WindowView view;
            // Owned by the pane's top-level window, as a popup of a child window is.
            if (!ViewWindow(window, &view) || (view.owner != pane_ && view.owner != host_.m_hWnd)) continue;
            if (const HWND list = GetDlgItem(window, kPlaylistListId)) return list;
        }
        return nullptr;
    }
    HWND Dialog() { return GetParent(list_); }

    // A second of take k's tone, 48 kHz stereo, moved in as the save dialog's OK would.
    void Record(int take)
    {
        // The file is written and closed under a "new-" name first; the message then carries that
        // path and the final one. Take 1 is a 400 Hz tone and take 2 a 500 Hz tone, the same in
        // left and right, with a peak near 8192.
        const std::string name = "take" + std::to_string(take) + ".wav";
        std::vector<int16_t> samples(2 * 48000);
        for (size_t i = 0; i < 48000; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<int16_t>(std::lround(kTakeAmplitude * 32767 * std::sin(2 * std::numbers::pi * TakeHz(take) * i / 48000.0)));
        CWaveFileWriter writer;
        ASSERT_TRUE(writer.Open(folder_.Path() / ("new-" + name), {2, 48000, 16, 16, false, 0, false}));
        ASSERT_TRUE(writer.Write(samples.data(), samples.size() * 2));
        ASSERT_TRUE(writer.Close());
        const std::u16string from = folder_.WindowsPath("new-" + name), to = folder_.WindowsPath(name);
        // Sent rather than posted: the parameters point into the two local strings, which must
        // live until the pane has handled them.
        SendMessageW(pane_, WM_KVSD_RECORDINGMOVED, reinterpret_cast<WPARAM>(from.c_str()), reinterpret_cast<LPARAM>(to.c_str()));
        Settle();
    }
    std::vector<std::u16string> Column(int column)
    {
        std::vector<std::u16string> texts;
        // A row with fewer texts gives an empty string, so the result keeps one element for each
        // row.
        for (const ListViewRow& row : ListViewRows(list_)) texts.push_back(column < static_cast<int>(row.texts.size()) ? row.texts[column] : u"");
        return texts;
    }
    std::vector<std::u16string> Stored()
    {
        CComponentSettings settings;
        settings.clsid = CLSID_StudioOutputs;
        std::vector<std::u16string> paths;
        // Reads every slot from "PlayList 0" on, used or not, so the result has kPlaylistCapacity
        // elements and unused slots show as empty strings.
        for (int i = 0; i < kPlaylistCapacity; ++i) {
            CString path;
            settings.ReadString(CString(u"PlayList " + Utf8ToUtf16Lossy(std::to_string(i))), &path);
            paths.push_back(path.Str());
        }
        return paths;
    }
    bool Enabled(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_ENABLED) != 0; }

    TempFolder folder_;
    HWND list_ = nullptr;
};

TEST_F(OutputsPlaylistTest, ElevenRecordingsKeepTheNewestTenInTheListAndTheStore)
{
    EXPECT_FALSE(Enabled(kPlayId)) << "nothing recorded yet";
    EXPECT_FALSE(Enabled(kPlaylistButtonId));
    // Takes 0 to 10 are eleven, one more than is kept, so take 0 must drop out.
    for (int take = 0; take < 11; ++take) Record(take);
    std::vector<std::u16string> names, paths, numbers;
    for (int take = 10; take >= 1; --take) {
        names.push_back(u"take" + Utf8ToUtf16Lossy(std::to_string(take)) + u".wav");
        paths.push_back(folder_.WindowsPath("take" + std::to_string(take) + ".wav"));
        // Numbers count from the newest: take 10 is "1" and take 1 is "10".
        numbers.push_back(Utf8ToUtf16Lossy(std::to_string(11 - take)));
    }
    EXPECT_EQ(Column(0), numbers);
    EXPECT_EQ(Column(1), names);
    EXPECT_EQ(Column(2), paths);
    EXPECT_EQ(Stored(), paths);
    EXPECT_EQ(ListViewHeaders(list_), (std::vector<std::u16string>{u"No.", u"Name", u"Path"}));
    EXPECT_TRUE(Enabled(kPlayId));
    EXPECT_TRUE(Enabled(kPlaylistButtonId));
    SendMessageW(pane_, WM_COMMAND, kPlaylistButtonId, 0);
    EXPECT_TRUE(IsWindowVisible(Dialog()));
}

TEST_F(OutputsPlaylistTest, RemovingTheLastEntryDisablesPlayAndThePlaylistButton)
{
    Record(1);
    Record(2);
    SendMessageW(pane_, WM_COMMAND, kPlaylistButtonId, 0);
    // Row 1 is the older take, so take2 stays and Play remains enabled.
    ASSERT_TRUE(driver_.SelectItem(Dialog(), kPlaylistListId, 1));
    ASSERT_TRUE(driver_.PressButton(Dialog(), kPlaylistRemoveId));
    EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"take2.wav"}));
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"1"}));
    EXPECT_TRUE(Enabled(kPlayId));
    ASSERT_TRUE(driver_.SelectItem(Dialog(), kPlaylistListId, 0));
    ASSERT_TRUE(driver_.PressButton(Dialog(), kPlaylistRemoveId));
    Settle();
    EXPECT_TRUE(Column(1).empty());
    EXPECT_FALSE(Enabled(kPlayId));
    EXPECT_FALSE(Enabled(kPlaylistButtonId));
    EXPECT_FALSE(IsWindowVisible(Dialog()));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Dialog(), kPlaylistRemoveAllId)));
    // As many empty strings as there are slots: removal clears the stored paths too, not just the
    // rows.
    EXPECT_EQ(Stored(), std::vector<std::u16string>(kPlaylistCapacity));
}

// The same over the card heard under the pane.
class HeardPlaylistTest : public OutputsPlaylistTest {
protected:
    void SetUp() override
    {
        OutputsPlaylistTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        // Playback is stopped while both card and pane still exist; the card stops next, and the
        // base class destroys the pane last.
        heard_.Stepping([&] {
            SendMessageW(pane_, WM_COMMAND, kStopId, 0);
            Settle();
        });
        heard_.Stop();
        OutputsPlaylistTest::TearDown();
    }
    // Play pressed, the card played until the graph's end gave Play back; the frame Play was pressed at.
    size_t PlayToTheEnd()
    {
        // Taken before the press, so that the search for the first sound cannot begin too late.
        const size_t start = heard_.Played();
        heard_.Stepping([&] {
            SendMessageW(pane_, WM_COMMAND, kPlayId, 0);
            Settle();
        });
        EXPECT_FALSE(Enabled(kPlayId)) << "playing";
        EXPECT_TRUE(Enabled(kStopId));
        // Settling on each round lets the pane handle the graph's end, which enables Play. The
        // limit on periods turns an end that never comes into an empty result instead of a hang.
        const std::optional<size_t> end = heard_.PlayUntil([&] { return Enabled(kPlayId); }, heard_.Periods(3000), [&] { Settle(); });
        EXPECT_TRUE(end.has_value()) << "the graph's end gave Play back";
        EXPECT_FALSE(Enabled(kStopId));
        return start;
    }
    // The amplitude of the f Hz component of the card's left output over half a second from where it sounds.
    double HeardAmplitude(double hz, size_t from)
    {
        // Correlates the output with a turning phasor. A sine of amplitude 0.25 sums to about 0.25
        // * 24000 / 2 = 3000, and 2 * 3000 / 24000 gives 0.25 back. Silence gives 0.
        const std::vector<double> played = heard_.Streams().Sink()->Channel(0);
        size_t sound = from;
        while (sound < played.size() && std::abs(played[sound]) < 1e-3) ++sound;
        // Skips 0.1 s after the first audible frame to leave the onset out. With the half second
        // measured, that stays inside the one-second take.
        sound += 4800;
        std::complex<double> sum;
        // In 24000 frames each take's tone completes whole cycles, 200 at 400 Hz and 250 at 500
        // Hz, so one take adds almost nothing to the other's reading.
        const size_t count = 24000;
        for (size_t n = 0; n < count && sound + n < played.size(); ++n)
            sum += played[sound + n] * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / 48000);
        return 2 * std::abs(sum) / double(count);
    }

    HeardCard heard_;
};

TEST_F(HeardPlaylistTest, PlayPutsTheNewestAtTheCardAndItsEndGivesPlayBack)
{
    Record(1);
    Record(2);
    const size_t start = PlayToTheEnd();
    // Take 2 must be heard at between 0.20 and 0.30, while the 400 Hz of take 1 stays below 0.01.
    EXPECT_NEAR(HeardAmplitude(TakeHz(2), start), kTakeAmplitude, 0.05) << "the newest take";
    EXPECT_LT(HeardAmplitude(TakeHz(1), start), 0.01) << "not the older one";
}

TEST_F(HeardPlaylistTest, AnEntryWhoseFileHasGoneIsPassedOver)
{
    Record(1);
    Record(2);
    // The pane was given this path as the recording's final place, so the newest entry now points
    // at nothing.
    std::filesystem::remove(folder_.Path() / "take2.wav");
    heard_.Stepping([&] {
        // Posted, so it is handled when Settle pumps the queue. Both rows must still be listed
        // afterwards.
        PostMessageW(pane_, WM_KVSD_RECORDINPUT, 0, 0);
        Settle();
    });
    EXPECT_EQ(Column(1), (std::vector<std::u16string>{u"take2.wav", u"take1.wav"})) << "the list keeps it";
    const size_t start = PlayToTheEnd();
    // Hearing 400 Hz shows that Play went on to the next older entry.
    EXPECT_NEAR(HeardAmplitude(TakeHz(1), start), kTakeAmplitude, 0.05);
}

TEST_F(HeardPlaylistTest, AnActivatedEntryIsLoadedAndPlayed)
{
    Record(1);
    Record(2);
    SendMessageW(pane_, WM_COMMAND, kPlaylistButtonId, 0);
    // The start is noted here because the double click takes the place of the Play button, and
    // PlayToTheEnd would press Play.
    const size_t start = heard_.Played();
    heard_.Stepping([&] {
        // A double click on the second row: the older take.
        SendMessageW(list_, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, kListViewHeaderHeight + kListViewRowHeight + 3));
        Settle();
    });
    EXPECT_FALSE(Enabled(kPlayId)) << "playing";
    // Waits as PlayToTheEnd does, for Play to be enabled again within a bounded number of periods.
    ASSERT_TRUE(heard_.PlayUntil([&] { return Enabled(kPlayId); }, heard_.Periods(3000), [&] { Settle(); }).has_value());
    EXPECT_NEAR(HeardAmplitude(TakeHz(1), start), kTakeAmplitude, 0.05);
    EXPECT_LT(HeardAmplitude(TakeHz(2), start), 0.01);
}

}  // namespace

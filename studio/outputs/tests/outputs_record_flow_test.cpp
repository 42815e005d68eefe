// The mixer pane's recording flow with the recorder component installed beside it: the recorder's events as
// the pane hears them, its errors, an over-long temporary path and the move of a finished recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win32/temp_folder.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/record_save_dlg.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/tests/studio_resources.h"
#include "studio/recorder/kv_rec.h"

namespace {

// Plays the recorder's part towards the hosted pane by handing it the recorder's messages, then
// checks what reaches the user: the elapsed time, message boxes, the Record and Stop buttons and
// the files on disk. The fixture installs the recorder component before it hosts the pane and
// empties the list of message boxes. Reading that list clears it, so a test reads it after each
// step to tie a box to its cause. Numeric events are posted and settled, while the move messages
// are sent, because they carry pointers.
std::string Contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputsRecordFlowTest : public OutputsFixture {
protected:
    void SetUp() override
    {
        OutputsFixture::SetUp();
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOTAPE_PATH}), 0);
        Host();
        // The result is dropped on purpose: boxes raised while the pane was being hosted must not
        // count in a test's first look.
        driver_.MessageBoxes();
    }
    std::vector<std::u16string> BoxTexts()
    {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& box : driver_.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    // A posted message is handled only once the queue runs, so the Settle here is what makes the
    // checks after a call valid.
    void Post(UINT message, WPARAM wParam, LPARAM lParam)
    {
        PostMessageW(pane_, message, wParam, lParam);
        Settle();
    }

    StudioResources resources_;
    TempFolder folder_;
};

TEST_F(OutputsRecordFlowTest, TheElapsedTimeShowsAsHoursMinutesAndSeconds)
{
    ASSERT_NE(Control(kElapsedId), nullptr);
    EXPECT_EQ(Control(kElapsedId)->text, u"00:00:00");
    Post(WM_KVSD_RECORDEREVENT, KVREC_ELAPSED, 5);
    EXPECT_EQ(Control(kElapsedId)->text, u"00:00:05");
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5, so all three fields get a different value and a
    // swapped pair would show.
    Post(WM_KVSD_RECORDEREVENT, KVREC_ELAPSED, 3725);
    EXPECT_EQ(Control(kElapsedId)->text, u"01:02:05");
}

TEST_F(OutputsRecordFlowTest, EachRecorderErrorShowsItsMessageAndStopsTheStrip)
{
    for (DWORD code = 1; code <= 15; ++code) {
        if (code == 14) continue;  // the save dialog, below
        Post(WM_KVSD_RECORDEREVENT, KVREC_ERROR, code);
        const std::vector<std::u16string> texts = BoxTexts();
        // The codes that share a message are picked out first, and the rest up to 9 follow 449 +
        // code: 2 gives 451 and 9 gives 458. Codes 5 and 15 fall through to 0, which here means
        // that no box is expected.
        const UINT expected = code == 1 || code == 13 ? 450
                              : code == 8 || code == 11 ? 457
                              : code == 10 || code == 12 ? 459
                              : code >= 2 && code <= 9 && code != 5 ? 449 + code
                                                                   : 0;
        if (expected == 0) {
            EXPECT_TRUE(texts.empty()) << code;
        } else {
            ASSERT_EQ(texts.size(), 1u) << code;
            // Without this check a string missing from the resources would compare equal to an
            // empty box.
            ASSERT_FALSE(StudioResources::Text(expected).empty()) << expected;
            EXPECT_EQ(texts[0], StudioResources::Text(expected)) << code;
        }
        EXPECT_FALSE(Checked(kRecordId)) << code;
        EXPECT_FALSE(Control(kStopId)->state & ZON_STATE_ENABLED) << code;
    }
    bool offered = false;
    // Set before the post, because the dialog opens, and has to be closed, while Post is still
    // settling.
    driver_.WhenIdle([&] {
        const HWND dialog = FindWindowW(u"#32770", u"Save Recording");
        offered = dialog && GetDlgItem(dialog, CRecordSaveDlg::kName);
        if (dialog) driver_.CloseDialog(dialog, IDCANCEL);
    });
    Post(WM_KVSD_RECORDEREVENT, KVREC_ERROR, 14);
    EXPECT_TRUE(offered) << "error 14 offers the recording for saving";
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(OutputsRecordFlowTest, ATemporaryPathTooLongForTheRecorderIsRefusedWithTheSystemsText)
{
    // The two names alone make 260 characters, which is MAX_PATH, yet each stays under the 255
    // that Linux file systems commonly allow for one name.
    const std::filesystem::path deep = folder_.Path() / std::string(200, 'd') / std::string(60, 'e');
    std::filesystem::create_directories(deep);
    const char* previous = std::getenv("TMPDIR");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", deep.string().c_str(), 1);
    // The command as the Record button gives it (the button follows the record input, which this pane lacks).
    Post(WM_COMMAND, kRecordId, 0);
    // A variable that was unset is removed again rather than left empty.
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The filename or extension is too long.\r\n");
    EXPECT_EQ(boxes[0].caption, StudioResources::Text(1));
    EXPECT_FALSE(Checked(kRecordId));
    EXPECT_TRUE(std::filesystem::is_empty(deep)) << "nothing recorded";
}

TEST_F(OutputsRecordFlowTest, TheMoveReplacesAnAcceptedFileAndAFailedMoveLosesNeither)
{
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the move.
    std::ofstream(folder_.Path() / "take.wav") << "new";
    std::ofstream(folder_.Path() / "kept.wav") << "old";
    std::filesystem::create_directory(folder_.Path() / "folder");
    const std::u16string take = folder_.WindowsPath("take.wav");
    const std::u16string folder = folder_.WindowsPath("folder");
    // SendMessageW returns after the pane has handled the message, so the local strings outlive
    // their use. The target is a directory, which a file cannot replace, and both must survive the
    // refusal.
    SendMessageW(pane_, WM_KVSD_RECORDINGMOVED, reinterpret_cast<WPARAM>(take.c_str()), reinterpret_cast<LPARAM>(folder.c_str()));
    Settle();
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Access is denied.\r\n"}));
    EXPECT_EQ(Contents(folder_.Path() / "take.wav"), "new");
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "folder"));

    const std::u16string kept = folder_.WindowsPath("kept.wav");
    // Moves the same take again, which works only because the refused move left it in place.
    SendMessageW(pane_, WM_KVSD_RECORDINGMOVED, reinterpret_cast<WPARAM>(take.c_str()), reinterpret_cast<LPARAM>(kept.c_str()));
    Settle();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "take.wav"));
    EXPECT_EQ(Contents(folder_.Path() / "kept.wav"), "new");
}

}  // namespace

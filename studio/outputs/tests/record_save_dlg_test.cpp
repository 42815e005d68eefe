/*
 * Works the dialog that names and places a finished recording, and checks what it reports, asks
 * and does to files. Run writes a small source file, opens the dialog over it and lets a callback
 * act in it; the outcome is then read from the two output strings, the recorded message boxes, the
 * settings and the disk. The dialog only picks the destination on OK and leaves the source where
 * it is, while Cancel deletes the source.
 */
#include "studio/outputs/record_save_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/outputs/tests/modal_dialog.h"
#include "studio/outputs/tests/studio_resources.h"

namespace {

std::u16string ResourceText(UINT id) { return StudioResources::Text(id); }

// Points the user's music folder and the temporary recording into a folder of its own, so neither
// the proposals nor the deletions touch real files.
class RecordSaveDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* music = std::getenv("XDG_MUSIC_DIR");
        // Copied before setenv, which may invalidate the pointer from getenv. The optional stays
        // empty if the variable was not set, so TearDown can tell unset from empty.
        if (music) music_ = music;
        setenv("XDG_MUSIC_DIR", (folder_.Path() / "Music").string().c_str(), 1);
        // Run writes the recording here, and ofstream does not create missing directories.
        std::filesystem::create_directory(folder_.Path() / "tmp");
        source_ = folder_.WindowsPath("tmp") + u"\\Line In 2026-12-16 20-00-00.wav";
        ASSERT_TRUE(parent_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        // Throws away records from earlier tests, so that the exact lists compared later hold this
        // test's boxes and browses alone.
        TakeMessageBoxRecords();
        TakeBrowseForFolderRecords();
        // Must be set before settings_ is used: the tests write and read RecBrowseDir through it
        // and expect to share the value with the dialog.
        settings_.clsid = CLSID_StudioOutputs;
    }
    void TearDown() override
    {
        parent_.DestroyWindow();
        if (music_) setenv("XDG_MUSIC_DIR", music_->c_str(), 1);
        else unsetenv("XDG_MUSIC_DIR");
    }

    // Opens the dialog over the temporary recording and does what a person would inside it; a case ends
    // the dialog with Close (a button's command handled by the dialog's own loop).
    int Run(const std::function<void(HWND)>& inside)
    {
        // Written anew on every run, since a run that ends with Cancel deletes it. The temporary
        // stream closes at the end of the statement, so the file is complete before the dialog
        // opens.
        std::ofstream(folder_.Path() / "tmp" / "Line In 2026-12-16 20-00-00.wav") << "RIFF";
        CRecordSaveDlg dialog(&parent_, &sourceOut_, &destinationOut_);
        dialog.SetSourcePath(source_.c_str());
        const INT_PTR result = RunModal(dialog, driver_, inside);
        return static_cast<int>(result);
    }
    // For a press that must end the dialog. Presses after which it should stay open go through
    // PressButton instead.
    void Close(HWND dialog, int button) { EXPECT_TRUE(driver_.CloseDialog(dialog, button)); }
    static std::u16string Text(HWND dialog, int id)
    {
        WCHAR text[MAX_PATH] = {};
        GetWindowTextW(GetDlgItem(dialog, id), text, MAX_PATH);
        return text;
    }
    void Type(HWND dialog, int id, const std::u16string& text)
    {
        // Selects the whole text so that typing replaces it. With an empty string nothing is typed
        // and the old text stays selected, which is why the empty-name case sets the window text
        // itself.
        SendMessageW(GetDlgItem(dialog, id), EM_SETSEL, 0, -1);
        EXPECT_TRUE(driver_.TypeInto(dialog, id, text));
    }
    // Taking the records also clears them, so a second call returns only the boxes shown since the
    // first.
    std::vector<std::u16string> BoxTexts()
    {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& box : TakeMessageBoxRecords()) texts.push_back(box.text);
        return texts;
    }

    StudioResources resources_;
    TempRegistry registry_;
    TempFolder folder_;
    UiDriver driver_;
    CWnd parent_;
    CComponentSettings settings_;
    std::optional<std::string> music_;
    std::u16string source_;
    // Both outputs are filled by OK; after Cancel the source output is still empty.
    CString sourceOut_;
    CString destinationOut_;
};

TEST_F(RecordSaveDlgTest, ProposesTheRecordingsNameSelectedAndTheUsersRecordingsFolder)
{
    std::u16string name;
    std::u16string folder;
    DWORD selection = 0;
    HWND focus = nullptr;
    HWND nameEdit = nullptr;
    EXPECT_EQ(Run([&](HWND dialog) {
                  name = Text(dialog, CRecordSaveDlg::kName);
                  folder = Text(dialog, CRecordSaveDlg::kFolder);
                  nameEdit = GetDlgItem(dialog, CRecordSaveDlg::kName);
                  // Focus and selection have to be read while the dialog is open. EM_GETSEL packs
                  // the start into the low word and the end into the high word, so 0 and the
                  // name's length mean that all of it is selected.
                  focus = GetFocus();
                  selection = static_cast<DWORD>(SendMessageW(nameEdit, EM_GETSEL, 0, 0));
                  EXPECT_TRUE(driver_.KeepSnapshot(dialog, "record-save-dialog"));
                  Close(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(name, u"Line In 2026-12-16 20-00-00");
    EXPECT_EQ(folder, LinuxPathToWindows((folder_.Path() / "Music").string()) + u"\\My Recordings\\");
    EXPECT_EQ(focus, nameEdit);
    EXPECT_EQ(LOWORD(selection), 0);
    EXPECT_EQ(HIWORD(selection), name.size()) << "the whole name is selected";
}

TEST_F(RecordSaveDlgTest, TheRememberedFolderIsProposed)
{
    // Saved before Run, because the dialog fills the folder box as it opens.
    ASSERT_EQ(settings_.SaveString(u"RecBrowseDir", u"Z:\\srv\\takes\\"), 0);
    std::u16string folder;
    Run([&](HWND dialog) {
        folder = Text(dialog, CRecordSaveDlg::kFolder);
        Close(dialog, IDCANCEL);
    });
    EXPECT_EQ(folder, u"Z:\\srv\\takes\\");
}

TEST_F(RecordSaveDlgTest, ForbiddenCharactersKeepTheDialogOpen)
{
    // String 406 is the complaint about the name and 405 the one about the folder. The name cases
    // keep the proposed folder, so that just one of the two fields is wrong and exactly one box
    // appears.
    struct Case {
        std::u16string name;
        std::u16string folder;
        UINT text;
    } cases[] = {
        {u"a:b", u"", 406}, {u"", u"", 406}, {u"x|y", u"", 406}, {u"a\\b", u"", 406},
        {u"take", u"x?", 405}, {u"take", u"Z:\\a<b", 405}, {u"take", u"", 405},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> boxes;
        bool open = false;
        EXPECT_EQ(Run([&](HWND dialog) {
                      Type(dialog, CRecordSaveDlg::kName, c.name);
                      if (c.name.empty()) SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kName), u"");
                      if (c.text == 405) SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), c.folder.c_str());
                      driver_.PressButton(dialog, IDOK);
                      // Checked after OK and before Cancel, to tell a dialog that refused from one
                      // that closed.
                      open = IsWindow(dialog) && IsWindowVisible(dialog);
                      boxes = BoxTexts();
                      Close(dialog, IDCANCEL);
                  }),
                  IDCANCEL);
        EXPECT_TRUE(open) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(boxes, std::vector<std::u16string>{ResourceText(c.text)});
    }
}

TEST_F(RecordSaveDlgTest, OkMakesTheMissingFolderTreeAndRemembersItWhenAsked)
{
    // None of the three folders exists yet, and the path has no trailing backslash. The
    // destination gains one before the file name, but the remembered folder is stored as typed.
    const std::u16string folder = folder_.WindowsPath("Takes") + u"\\2026\\Dec";
    EXPECT_EQ(Run([&](HWND dialog) {
                  Type(dialog, CRecordSaveDlg::kName, u"Solo");
                  SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), folder.c_str());
                  driver_.PressButton(dialog, CRecordSaveDlg::kRemember);
                  Close(dialog, IDOK);
              }),
              IDOK);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(sourceOut_.Str(), source_);
    EXPECT_EQ(destinationOut_.Str(), folder + u"\\Solo.wav") << "a backslash is added, the extension kept";
    EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / "Takes" / "2026" / "Dec"));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "tmp" / "Line In 2026-12-16 20-00-00.wav")) << "moved later, not here";
    CString remembered;
    ASSERT_EQ(settings_.ReadString(u"RecBrowseDir", &remembered), 0);
    EXPECT_EQ(remembered.Str(), folder);
}

TEST_F(RecordSaveDlgTest, AnExistingFileIsReplacedOnlyAfterYes)
{
    std::filesystem::create_directory(folder_.Path() / "Takes");
    std::ofstream(folder_.Path() / "Takes" / "Solo.wav") << "older";
    const std::u16string folder = folder_.WindowsPath("Takes") + u"\\";
    std::vector<std::u16string> afterNo;
    bool openAfterNo = false;
    HWND focusAfterNo = nullptr;
    HWND nameEdit = nullptr;
    EXPECT_EQ(Run([&](HWND dialog) {
                  Type(dialog, CRecordSaveDlg::kName, u"Solo");
                  SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), folder.c_str());
                  nameEdit = GetDlgItem(dialog, CRecordSaveDlg::kName);
                  // The answer is queued first, because the box opens and is answered inside
                  // PressButton.
                  driver_.AnswerNextMessageBox(IDNO);
                  driver_.PressButton(dialog, IDOK);
                  // Empties the record, so the later BoxTexts shows just the question asked by the
                  // second OK.
                  afterNo = BoxTexts();
                  openAfterNo = IsWindowVisible(dialog) != FALSE;
                  focusAfterNo = GetFocus();
                  driver_.AnswerNextMessageBox(IDYES);
                  Close(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(afterNo, std::vector<std::u16string>{ResourceText(408)});
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(focusAfterNo, nameEdit);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{ResourceText(408)});
    EXPECT_EQ(destinationOut_.Str(), folder + u"Solo.wav");
    std::ifstream older(folder_.Path() / "Takes" / "Solo.wav");
    std::string kept;
    older >> kept;
    EXPECT_EQ(kept, "older") << "the move replaces it, so a failed move loses nothing";
}

TEST_F(RecordSaveDlgTest, AFolderOfThatNameCannotBeReplaced)
{
    // The destination Solo.wav is a directory here. Answering yes to the replace question (408)
    // leads to the refusal (409), and the dialog stays open until Cancel.
    std::filesystem::create_directories(folder_.Path() / "Takes" / "Solo.wav");
    EXPECT_EQ(Run([&](HWND dialog) {
                  Type(dialog, CRecordSaveDlg::kName, u"Solo");
                  SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), folder_.WindowsPath("Takes").c_str());
                  driver_.AnswerNextMessageBox(IDYES);
                  driver_.PressButton(dialog, IDOK);
                  EXPECT_TRUE(IsWindowVisible(dialog));
                  Close(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{ResourceText(408), ResourceText(409)}));
}

TEST_F(RecordSaveDlgTest, KeepingTheTemporaryNameAsksNothingAndDeletesNothing)
{
    EXPECT_EQ(Run([&](HWND dialog) {
                  // The name is left as proposed and the folder is the source's own, spelled with
                  // an extra dot. The dialog must see that both paths mean the same file;
                  // otherwise it would ask to replace the recording with itself.
                  SetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), (folder_.WindowsPath("tmp") + u"\\.\\").c_str());
                  Close(dialog, IDOK);
              }),
              IDOK);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "tmp" / "Line In 2026-12-16 20-00-00.wav"));
}

TEST_F(RecordSaveDlgTest, CancelDeletesTheRecording)
{
    EXPECT_EQ(Run([&](HWND dialog) { Close(dialog, IDCANCEL); }), IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "tmp" / "Line In 2026-12-16 20-00-00.wav"));
    EXPECT_TRUE(sourceOut_.IsEmpty());
}

TEST_F(RecordSaveDlgTest, BrowseFillsTheFolderWithTheChosenOne)
{
    std::u16string afterCancel;
    std::u16string afterChoice;
    Run([&](HWND dialog) {
        const std::u16string before = Text(dialog, CRecordSaveDlg::kFolder);
        // No answer has been scripted yet, so this browse acts as cancelled and must leave the
        // folder text alone. The scripted answer serves the second one, and both are recorded.
        driver_.PressButton(dialog, CRecordSaveDlg::kBrowse);
        afterCancel = Text(dialog, CRecordSaveDlg::kFolder) == before ? u"same" : u"changed";
        ScriptBrowseForFolderAnswer(u"Z:\\srv\\takes");
        driver_.PressButton(dialog, CRecordSaveDlg::kBrowse);
        afterChoice = Text(dialog, CRecordSaveDlg::kFolder);
        Close(dialog, IDCANCEL);
    });
    EXPECT_EQ(afterCancel, u"same");
    EXPECT_EQ(afterChoice, u"Z:\\srv\\takes");
    const auto browses = TakeBrowseForFolderRecords();
    ASSERT_EQ(browses.size(), 2u);
    EXPECT_EQ(browses[0].title, ResourceText(133));
    EXPECT_EQ(browses[0].flags, 0u);
}

TEST(RecordSaveFolder, MakesWhatIsMissingAndStopsAtTheFirstFailure)
{
    TempFolder folder;
    std::ofstream(folder.Path() / "file") << "x";
    // A bare drive is refused, while a folder that already exists counts as success.
    EXPECT_FALSE(CRecordSaveDlg::CreateFolder(u"Z:"));
    EXPECT_TRUE(CRecordSaveDlg::CreateFolder(folder.WindowsPath().c_str())) << "there already";
    EXPECT_TRUE(CRecordSaveDlg::CreateFolder((folder.WindowsPath("a") + u"\\b\\c\\").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "a" / "b" / "c"));
    // A plain file stands where a parent folder is needed, so creation fails there and nothing is
    // made below it.
    EXPECT_FALSE(CRecordSaveDlg::CreateFolder((folder.WindowsPath("file") + u"\\d").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "file" / "d"));
}

}  // namespace

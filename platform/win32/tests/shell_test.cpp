/*
 * Tests the shell calls: splitting command lines, starting programs, finding the music folder,
 * browsing for a folder and reading file information. Most launch tests call Record first, so that
 * launches are written to a file and read back with ReadLaunchRecords; one really starts a program
 * and waits for the file it makes. Environment variables and scripted browse answers are shared by
 * the whole process, so the tests put them back or clear them.
 */
#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"

namespace {

// ShellExecuteW returns a plain number in the shape of a handle: above 32 means success, anything
// else is an error code.
int Code(HINSTANCE result) { return static_cast<int>(reinterpret_cast<ULONG_PTR>(result)); }

class ShellTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kLaunchRecordVariable); }
    // Switches recording on for all launches that follow in this test and returns the file to read
    // them from. TearDown switches it off.
    std::string Record()
    {
        const std::string file = (folder_.Path() / "launches").string();
        setenv(kLaunchRecordVariable, file.c_str(), 1);
        return file;
    }
    TempFolder folder_;
};

}  // namespace

TEST(SplitCommandLine, FollowsThePlatformRules)
{
    // The last row shows a folder in quotes that ends in a backslash: the backslash makes the
    // closing quote a literal one, so the quote ends up in the argument and the quoted part runs
    // to the end of the line.
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"", {}},
        {u"  Mixer  ", {u"Mixer"}},
        {u"a b\tc", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"a\\\\b", {u"a\\\\b"}},              // backslashes before no quote stay
        {u"a\\\\\"b c\"", {u"a\\b c"}},        // 2n backslashes and a quote: n, quote toggles
        {u"a\\\"b", {u"a\"b"}},                // 2n+1: n and a literal quote
        {u"\"a\"\"b\"", {u"a\"b"}},            // "" inside quotes
        {u"\"\"", {u""}},
        {u"/S \"Z:\\dir with space\\\"", {u"/S", u"Z:\\dir with space\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
}

TEST_F(ShellTest, LaunchesAreRecordedWithPathArgumentsAndFolder)
{
    const std::string file = Record();
    // The true flag gives the path a Windows program name, Z:\bin\true.exe, which maps back to
    // /bin/true.
    const std::u16string program = LinuxPathToWindows("/bin/true", true);
    const std::u16string folder = folder_.WindowsPath();
    EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), u"Mixer \"two words\"", folder.c_str(), SW_SHOWNORMAL)), 32);
    // A bare name is looked for beside the running program only: absent there, it is refused.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"Pivotrun.exe", u"u", nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
    // The program exists, so it is the verb that is refused here.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"print", program.c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC);

    auto records = ReadLaunchRecords(file);
    ASSERT_TRUE(records);
    // Refused launches are recorded as well, so all three calls appear in order.
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].file, program);
    // The parameters are kept as passed, and arguments holds the same text after splitting.
    EXPECT_EQ((*records)[0].parameters, u"Mixer \"two words\"");
    EXPECT_EQ((*records)[0].arguments, (std::vector<std::u16string>{u"Mixer", u"two words"}));
    EXPECT_EQ((*records)[0].directory, folder);
    EXPECT_EQ((*records)[0].show, SW_SHOWNORMAL);
    EXPECT_EQ((*records)[1].file, u"Pivotrun.exe");
    EXPECT_EQ((*records)[1].directory, u"");
    EXPECT_EQ((*records)[2].verb, u"print");
}

TEST_F(ShellTest, StartsTheProgramInItsFolderWithItsArguments)
{
    const std::u16string program = LinuxPathToWindows("/usr/bin/touch", true);
    const std::u16string folder = folder_.WindowsPath();
    // The quotes keep one argument together; split, it would make two files. The name is relative,
    // so the file appears in the folder only if the child was started there.
    ASSERT_GT(Code(ShellExecuteW(nullptr, u"open", program.c_str(), u"\"made here\"", folder.c_str(), SW_SHOWNORMAL)), 32);
    // The child runs on its own; wait for its file, bounded.
    const auto file = folder_.Path() / "made here";
    // At most 500 rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ShellTest, BareNamesAreFoundOnlyBesideTheRunningProgram)
{
    // Recording matters here: the name below is the test program's own, and a real launch would
    // run the tests again.
    Record();
    WCHAR self[MAX_PATH];
    // The returned length excludes the terminator, so it cuts the string exactly.
    const std::u16string path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
    EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, name.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
    // A relative path is not a bare name, so it is not looked for beside the program.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, (u"..\\" + name).c_str(), nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"true", nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);  // no search path
}

TEST_F(ShellTest, MissingProgramsAndFoldersAreErrors)
{
    const std::u16string program = LinuxPathToWindows("/usr/bin/touch", true);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"Z:\\nonexistent\\Nothing.exe", nullptr, nullptr, 1)), SE_ERR_FNF);
    // The program is there, so the error names the folder: SE_ERR_PNF rather than SE_ERR_FNF.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, u"Z:\\nonexistent", 1)), SE_ERR_PNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, u"relative", 1)), SE_ERR_PNF);
}

TEST_F(ShellTest, TheMusicFolderIsTheUsersOwn)
{
    const char* before = std::getenv("XDG_MUSIC_DIR");
    // A copy, because setenv may invalidate the pointer from getenv. Afterwards before only tells
    // whether the variable was set.
    const std::string saved = before ? before : "";
    const std::filesystem::path music = folder_.Path() / "Music";
    setenv("XDG_MUSIC_DIR", music.string().c_str(), 1);
    WCHAR path[MAX_PATH] = {u'x'};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, 0, path), E_FAIL) << "not there yet";
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), LinuxPathToWindows(music.string()));
    EXPECT_TRUE(std::filesystem::is_directory(music));
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (folder_.Path() / "home").string().c_str(), 1);
    setenv("XDG_MUSIC_DIR", "Music", 1);  // relative: the home folder's
    // Neither the home folder nor Music below it exists yet, so the create flag must make the
    // parents too.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), LinuxPathToWindows((folder_.Path() / "home" / "Music").string()));
    setenv("HOME", home.c_str(), 1);
    if (before) setenv("XDG_MUSIC_DIR", saved.c_str(), 1);
    else unsetenv("XDG_MUSIC_DIR");
}

TEST_F(ShellTest, AFolderIsBrowsedByScriptAndItsListGivesThePath)
{
    // Empties what earlier calls left, so that the count of two below covers this test alone.
    TakeBrowseForFolderRecords();
    WCHAR name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.pszDisplayName = name;
    info.lpszTitle = u"Where to?";
    // Without a scripted answer the call returns null, as if the user had cancelled.
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr) << "nothing scripted: cancelled";
    ScriptBrowseForFolderAnswer(u"Z:\\home\\Takes\\");
    LPITEMIDLIST list = SHBrowseForFolderW(&info);
    ASSERT_NE(list, nullptr);
    // The display name is the last part of the path without its closing backslash, while the path
    // itself keeps it.
    EXPECT_EQ(std::u16string(name), u"Takes");
    WCHAR path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::u16string(path), u"Z:\\home\\Takes\\");
    // The list belongs to the caller, who frees it.
    ILFree(list);
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
    const auto records = TakeBrowseForFolderRecords();
    // The cancelled call is recorded too, so the answered one is at index 1.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].title, u"Where to?");
}

TEST_F(ShellTest, FileInfoTellsWhetherAFileIsThereAndItsName)
{
    // The temporary stream closes at once, leaving a finished file to ask about.
    std::ofstream(folder_.Path() / "Line In.wav") << "x";
    SHFILEINFOW info{};
    const std::u16string file = folder_.WindowsPath() + u"\\Line In.wav";
    EXPECT_NE(SHGetFileInfoW(file.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
    EXPECT_EQ(std::u16string(info.szDisplayName), u"Line In.wav");
    // For a missing file the result is 0, the sign of failure.
    EXPECT_EQ(SHGetFileInfoW((folder_.WindowsPath() + u"\\Other.wav").c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
    EXPECT_EQ(SHGetFileInfoW(u"Line In.wav", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
}

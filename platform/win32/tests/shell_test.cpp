#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"

namespace {

int Code(HINSTANCE result) { return static_cast<int>(reinterpret_cast<ULONG_PTR>(result)); }

class ShellTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kLaunchRecordVariable); }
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
    const std::u16string program = LinuxPathToWindows("/bin/true", true);
    const std::u16string folder = folder_.WindowsPath();
    EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), u"Mixer \"two words\"", folder.c_str(), SW_SHOWNORMAL)), 32);
    // A bare name is looked for beside the running program only: absent there, it is refused.
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"Pivotrun.exe", u"u", nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, u"print", program.c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC);

    auto records = ReadLaunchRecords(file);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].file, program);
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
    ASSERT_GT(Code(ShellExecuteW(nullptr, u"open", program.c_str(), u"\"made here\"", folder.c_str(), SW_SHOWNORMAL)), 32);
    // The child runs on its own; wait for its file, bounded.
    const auto file = folder_.Path() / "made here";
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ShellTest, BareNamesAreFoundOnlyBesideTheRunningProgram)
{
    Record();
    WCHAR self[MAX_PATH];
    const std::u16string path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
    EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, name.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, (u"..\\" + name).c_str(), nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"true", nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);  // no search path
}

TEST_F(ShellTest, MissingProgramsAndFoldersAreErrors)
{
    const std::u16string program = LinuxPathToWindows("/usr/bin/touch", true);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, u"Z:\\nonexistent\\Nothing.exe", nullptr, nullptr, 1)), SE_ERR_FNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, u"Z:\\nonexistent", 1)), SE_ERR_PNF);
    EXPECT_EQ(Code(ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, u"relative", 1)), SE_ERR_PNF);
}

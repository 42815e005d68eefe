/*
 * Checks the way from a program's name to a started program: cutting a path to its folder, reading
 * the App Paths entry, launching, and finding the launcher's install folder. AppPathTest gives
 * each test its own registry and temporary folder. It also names a record file through an
 * environment variable, and the tests read that file back to see what was launched and with which
 * values.
 */
#include "console/framework/program_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/base/wide_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"

TEST(CopyDirectoryPart, CutsAfterTheDriveColonOrAtTheLastBackslash)
{
    // The result is the position of the separator where the path was cut: 23 for the backslash
    // before the file name in the first case. A drive colon is itself kept, so "C:Startdesk.exe"
    // answers 1 although two characters are written. Without a separator the whole text is copied
    // and its length, 13, is returned.
    struct Case {
        std::u16string path;
        DWORD size;
        DWORD result;
        std::u16string out;
    } cases[] = {
        {u"C:\\Program Files\\Tavrin\\Startdesk.exe", 260, 23, u"C:\\Program Files\\Tavrin"},
        {u"C:Startdesk.exe", 260, 1, u"C:"},
        {u"C:\\Startdesk.exe", 260, 2, u"C:"},
        {u"Startdesk.exe", 260, 13, u"Startdesk.exe"},
        {u"", 260, 0, u""},
        {u"A:\\b", 4, 0, u"untouched"},  // length 4 is not below size 4
        {u"A:\\b", 5, 2, u"A:"},
    };
    for (const auto& c : cases) {
        WCHAR out[300];
        // The prefilled text shows whether a refused call wrote anything.
        std::u16string(u"untouched").copy(out, 9);
        out[9] = 0;
        EXPECT_EQ(CopyDirectoryPart(c.path.c_str(), out, c.size), c.result) << Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(std::u16string(out), c.out) << Utf16ToUtf8Lossy(c.path);
    }
    // 260 characters leave no place for the terminator in a size of 260, so the call answers 0 and
    // writes nothing.
    const std::u16string full(260, u'x');
    WCHAR out[300] = u"keep";
    EXPECT_EQ(CopyDirectoryPart(full.c_str(), out, 260), 0u);
    EXPECT_EQ(std::u16string(out), u"keep");
}

TEST(GetModuleDirectory, IsTheProgramsFolder)
{
    WCHAR folder[MAX_PATH], file[MAX_PATH];
    // A null module stands for the running program.
    ASSERT_TRUE(GetModuleDirectory(nullptr, folder, MAX_PATH));
    GetModuleFileNameW(nullptr, file, MAX_PATH);
    const std::u16string path(file);
    EXPECT_EQ(std::u16string(folder), path.substr(0, path.find_last_of(u'\\')));
    WCHAR tiny[4];
    EXPECT_FALSE(GetModuleDirectory(nullptr, tiny, 4));
}

namespace {

class AppPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_ = (folder_.Path() / "launches").string();
        setenv(kLaunchRecordVariable, record_.c_str(), 1);
    }
    // Later tests must not record into a folder that is removed with this fixture.
    void TearDown() override { unsetenv(kLaunchRecordVariable); }
    void SetAppPath(const std::u16string& program, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        const std::u16string subKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The null name addresses the key's default value, which is where an App Paths entry keeps
        // the program's path.
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetAppPath(const std::u16string& program, const std::u16string& path)
    {
        // The registry counts bytes, and the terminator is stored too, hence one more character
        // times two.
        SetAppPath(program, REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * 2));
    }
    // A record file that cannot be read counts as no launches.
    std::vector<LaunchRecord> Launches() { return ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{}); }

    TempRegistry registry_;
    TempFolder folder_;
    std::string record_;
};

}  // namespace

TEST_F(AppPathTest, OnlyTextValuesUpTo259CharactersNamePrograms)
{
    // With the terminator this is 260 characters, exactly MAX_PATH.
    const std::u16string longest = u"Z:\\" + std::u16string(256, u'p');  // 259 characters
    SetAppPath(u"Startdesk.exe", longest);
    EXPECT_EQ(GetAppPath(u"Startdesk.exe"), longest);
    // 15 characters and the terminator make 32 bytes.
    SetAppPath(u"Expand.exe", REG_EXPAND_SZ, u"Z:\\x\\Expand.exe", 32);
    EXPECT_EQ(GetAppPath(u"Expand.exe"), u"Z:\\x\\Expand.exe");
    const DWORD number = 0x00330032;  // would read as "23" text
    SetAppPath(u"Number.exe", REG_DWORD, &number, 4);
    EXPECT_EQ(GetAppPath(u"Number.exe"), u"");
    // The bytes are a readable path, so it is the value's type that gets it refused.
    SetAppPath(u"Binary.exe", REG_BINARY, u"Z:\\b", 8);
    EXPECT_EQ(GetAppPath(u"Binary.exe"), u"");
    const std::u16string tooLong = u"Z:\\" + std::u16string(300, u'p');
    SetAppPath(u"TooLong.exe", tooLong);
    EXPECT_EQ(GetAppPath(u"TooLong.exe"), u"");
    EXPECT_EQ(GetAppPath(u"Missing.exe"), u"");
}

TEST_F(AppPathTest, LaunchStartsTheRegisteredPathInItsFolder)
{
    // The target has to exist for the launch to succeed; /bin/true does nothing and ends at once.
    const std::u16string program = LinuxPathToWindows("/bin/true", true);
    SetAppPath(u"Pivotrun.exe", program);
    EXPECT_TRUE(LaunchProgram(nullptr, u"Pivotrun.exe", u"u"));
    auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, program);
    EXPECT_EQ(launches[0].parameters, u"u");
    // The working folder is the registered path without its file name.
    EXPECT_EQ(launches[0].directory, u"Z:\\bin");
    EXPECT_EQ(launches[0].verb, u"");
    EXPECT_EQ(launches[0].show, SW_SHOWNORMAL);
}

TEST_F(AppPathTest, WithoutAnEntryTheBareNameIsStartedFromBesideTheProgram)
{
    WCHAR self[MAX_PATH];
    const std::u16string path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    // The test program's own file name is certain to exist beside the program.
    const std::u16string sibling = path.substr(path.find_last_of(u'\\') + 1);
    EXPECT_TRUE(LaunchProgram(nullptr, sibling.c_str(), u"Mixer"));
    EXPECT_FALSE(LaunchProgram(nullptr, u"Certconsole.exe", nullptr));  // not beside the program
    auto launches = Launches();
    // The failed launch is recorded as well.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].file, sibling);
    // Without a registered path there is no folder to start in, so the directory stays empty.
    EXPECT_EQ(launches[0].directory, u"");
    EXPECT_EQ(launches[1].file, u"Certconsole.exe");
}

// The launcher's folder comes from its entry, and only while the file it names exists.
TEST_F(AppPathTest, TheLaunchersFolderNeedsItsRegisteredFile)
{
    WCHAR folder[MAX_PATH] = u"untouched";
    EXPECT_FALSE(GetLauncherInstallFolder(folder, sizeof folder));  // no entry

    const std::filesystem::path launcher = folder_.Path() / "suite" / "Startdesk";
    // The entry is written before the file exists, which separates a missing file from a missing
    // entry.
    SetAppPath(u"Startdesk.exe", LinuxPathToWindows(launcher.string(), true));
    EXPECT_FALSE(GetLauncherInstallFolder(folder, sizeof folder));  // no file
    EXPECT_EQ(std::u16string(folder), u"untouched");

    std::filesystem::create_directories(launcher.parent_path());
    { std::ofstream(launcher) << "launcher"; }
    // The content does not matter, just that the named file now exists.
    ASSERT_TRUE(GetLauncherInstallFolder(folder, sizeof folder));
    EXPECT_EQ(std::u16string(folder), LinuxPathToWindows(launcher.parent_path().string()));
    // The size is in bytes: a buffer too small for the path takes nothing.
    WCHAR small[8] = u"keep";
    EXPECT_FALSE(GetLauncherInstallFolder(small, sizeof small));
    EXPECT_EQ(std::u16string(small), u"keep");
}

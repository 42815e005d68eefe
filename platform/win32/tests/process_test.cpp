/*
 * Starts a helper program through CreateProcessW and checks what reaches it. The helper writes its
 * working folder and its arguments, each ended by a NUL, to a file that the test awaits and
 * splits. The last test names a record file in the environment instead, and starts are then
 * written down rather than run. That variable belongs to the whole process, so the fixture removes
 * it after each test.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/tests/helper_process.h"

namespace {

namespace fs = std::filesystem;

// A part is stored when its NUL arrives, so an empty argument survives: "a", NUL, NUL gives "a"
// and "". Text after the last NUL is dropped, so an unfinished part does not count.
std::vector<std::string> SplitNul(const std::string& content)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : content) {
        if (c) {
            part += c;
        } else {
            parts.push_back(part);
            part.clear();
        }
    }
    return parts;
}

class CreateProcessTest : public ::testing::Test {
protected:
    // Left set, the variable would turn the starts of later tests into records.
    void TearDown() override { unsetenv(kLaunchRecordVariable); }
    // The line comes by value because CreateProcessW takes a writable buffer, which line.data()
    // gives. The startup block is a copy too, so a caller fills in just the fields it cares about
    // and cb is set here.
    BOOL Start(LPCWSTR application, std::u16string line, LPCWSTR folder, PROCESS_INFORMATION* info,
               STARTUPINFOW startup = {})
    {
        startup.cb = sizeof startup;
        return CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, info);
    }
    TempFolder folder_;
};

}  // namespace

TEST_F(CreateProcessTest, PassesItsArgumentsExactlyAndItsEndIsWaitable)
{
    const std::string out = (folder_.Path() / "args").string();
    // Without the C++ escapes the tail reads: "two words" a\"b "" back\\slash "quoted ""inner""".
    // Backslashes count as escapes only before a quote, so back\\slash keeps both, and a doubled
    // quote inside quotes stands for one literal quote.
    const std::u16string line = u"\"" + HelperPath() + u"\" args " + Utf8ToUtf16Lossy(out) +
                                u" \"two words\" a\\\"b \"\" back\\\\slash \"quoted \"\"inner\"\"\"";
    const std::u16string folder = folder_.WindowsPath();
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(nullptr, line, folder.c_str(), &info)) << GetLastError();
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    // Starting from 0, the 7 below can only come from the call.
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(GetExitCodeProcess(info.hThread, &code));  // a thread is no process
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    // The first part is the working folder, which shows that the folder argument took effect; the
    // rest are the decoded arguments.
    EXPECT_EQ(SplitNul(AwaitFile(out)), (std::vector<std::string>{folder_.Path().string(), "two words", "a\"b",
                                                                  "", "back\\\\slash", "quoted \"inner\""}));
}

TEST_F(CreateProcessTest, TheApplicationNameNamesTheProgramAndTheLineStartsWithAnyName)
{
    const std::string out = (folder_.Path() / "args").string();
    const std::u16string helper = HelperPath();
    PROCESS_INFORMATION info{};
    // The first word of the line stands in the program's own place and is not looked up, so
    // "whatever" does no harm and the helper still sees args as its first argument.
    ASSERT_TRUE(Start(helper.c_str(), u"whatever args " + Utf8ToUtf16Lossy(out) + u" x", nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // With no folder given the child inherits the current one.
    EXPECT_EQ(SplitNul(AwaitFile(out)), (std::vector<std::string>{fs::current_path().string(), "x"}));
}

TEST_F(CreateProcessTest, OnlyAbsolutePathsNamePrograms)
{
    // The tests run in the helper's own folder: a search of the current directory would find it.
    const std::u16string helper = HelperPath();
    const std::u16string bare = helper.substr(helper.find_last_of(u'\\') + 1);
    // Without the helper in the current folder the refusals below would prove nothing.
    ASSERT_TRUE(fs::exists(fs::current_path() / "win32-test-helper"));
    struct Case {
        std::u16string application;
        std::u16string line;
        std::u16string folder;
        LONG error;
    } cases[] = {
        {u"", bare + u" args", u"", ERROR_FILE_NOT_FOUND},
        {bare, u"x", u"", ERROR_FILE_NOT_FOUND},
        {u"", u".\\" + bare, u"", ERROR_FILE_NOT_FOUND},
        {u"", u"..\\win32\\" + bare, u"", ERROR_FILE_NOT_FOUND},
        {u"", u"\\tmp\\" + bare, u"", ERROR_FILE_NOT_FOUND},  // root-relative
        {u"", u"Z:\\nonexistent\\Nothing.exe", u"", ERROR_FILE_NOT_FOUND},
        {u"", u"\"" + folder_.WindowsPath() + u"\"", u"", ERROR_ACCESS_DENIED},  // a folder is no program
        {u"", u"", u"", ERROR_INVALID_PARAMETER},
        {u"", u"\"" + helper + u"\"", u"Z:\\nonexistent", ERROR_DIRECTORY},
        {u"", u"\"" + helper + u"\"", u"relative", ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.application + u" | " + c.line + u" | " + c.folder));
        PROCESS_INFORMATION info{};
        // An empty string in the table stands for a null pointer.
        EXPECT_FALSE(Start(c.application.empty() ? nullptr : c.application.c_str(), c.line,
                           c.folder.empty() ? nullptr : c.folder.c_str(), &info));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
        // A failed start leaves no handle behind that a caller might close.
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

TEST_F(CreateProcessTest, TheLaunchRecordRecordsInsteadOfStarting)
{
    const std::string record = (folder_.Path() / "launches").string();
    setenv(kLaunchRecordVariable, record.c_str(), 1);
    const std::string out = (folder_.Path() / "args").string();
    const std::u16string folder = folder_.WindowsPath();
    STARTUPINFOW startup{};
    // The show value counts only when this flag is set.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    const std::u16string line = u"\"" + HelperPath() + u"\" args " + Utf8ToUtf16Lossy(out) + u" \"two words\"";
    ASSERT_TRUE(Start(nullptr, line, folder.c_str(), &info, startup));
    // The handles name a process that has ended.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    // Begins as STILL_ACTIVE, so the 0 must have been written by the call.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    PROCESS_INFORMATION refused{};
    // This start fails, yet it leaves a record as well: hence two records below.
    EXPECT_FALSE(Start(nullptr, u"win32-test-helper", nullptr, &refused));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const auto records = ReadLaunchRecords(record);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].file, HelperPath());
    // The program name is kept apart in file and is not repeated among the arguments.
    EXPECT_EQ((*records)[0].arguments, (std::vector<std::u16string>{u"args", Utf8ToUtf16Lossy(out), u"two words"}));
    EXPECT_EQ((*records)[0].directory, folder);
    EXPECT_EQ((*records)[0].show, SW_HIDE);
    EXPECT_EQ((*records)[1].file, u"win32-test-helper");
    EXPECT_FALSE(fs::exists(out));  // nothing ran
}

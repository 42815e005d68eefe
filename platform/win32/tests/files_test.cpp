/*
 * Checks the Windows calls for file attributes, deletion, folder creation, moves, the temporary
 * path and system message text. The file tests each build a fresh TempFolder, prepare and inspect
 * it through std::filesystem by its Linux path, and hand the backslash form from WindowsPath to
 * the call under test, so that call is judged by what is really on disk. Where the error code
 * matters, GetLastError is read straight after the failing call, before another call can change
 * it.
 */
#include "platform/win32/file_changes.h"
#include "platform/win32/device_io.h"
#include "platform/win32/files.h"
#include "platform/win32/named_object_file.h"
#include "platform/win32/system_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/temp_folder.h"

TEST(GetFileAttributesW, FilesFoldersAndMissingPaths)
{
    TempFolder folder;
    std::ofstream(folder.Path() / "Pivotrun") << "x";
    EXPECT_EQ(GetFileAttributesW(folder.WindowsPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // A program named as the system's code names it: "Name.exe" is the file "Name".
    EXPECT_EQ(GetFileAttributesW((folder.WindowsPath() + u"\\Pivotrun.exe").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW((folder.WindowsPath() + u"\\Startdesk.exe").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Pivotrun is a file and cannot be a parent, so the code is path-not-found; Startdesk.exe
    // above lacks only its last part in an existing folder and gives file-not-found.
    EXPECT_EQ(GetFileAttributesW((folder.WindowsPath() + u"\\Pivotrun\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"Pivotrun.exe"), INVALID_FILE_ATTRIBUTES);  // relative: never the current folder
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(DeleteFileW, RemovesFilesNeverFolders)
{
    TempFolder folder;
    std::ofstream(folder.Path() / "take.wav") << "x";
    const std::u16string file = folder.WindowsPath() + u"\\take.wav";
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "take.wav"));
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(folder.WindowsPath().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
    EXPECT_FALSE(DeleteFileW(u"take.wav"));  // relative: never the current folder
}

TEST(CreateDirectoryW, MakesOneFolderBelowAnExistingOne)
{
    TempFolder folder;
    const std::u16string one = folder.WindowsPath() + u"\\My Recordings";
    EXPECT_TRUE(CreateDirectoryW(one.c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "My Recordings"));
    EXPECT_FALSE(CreateDirectoryW(one.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last level may be made: "a" is missing, so "a\b" fails, and the check below makes
    // sure "a" was not created on the way.
    EXPECT_FALSE(CreateDirectoryW((folder.WindowsPath() + u"\\a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a"));
}

TEST(MoveFileExW, ReplacesOnlyWhenAskedAndNeverAFolder)
{
    TempFolder folder;
    std::ofstream(folder.Path() / "take.wav") << "new";
    std::ofstream(folder.Path() / "kept.wav") << "old";
    std::filesystem::create_directory(folder.Path() / "folder");
    const std::u16string take = folder.WindowsPath() + u"\\take.wav";
    const std::u16string kept = folder.WindowsPath() + u"\\kept.wav";
    // Reads a file back through its Linux path. A missing file yields an empty string, which
    // matches neither "new" nor "old".
    const auto text = [&](const char* name) {
        std::ifstream in(folder.Path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Plain MoveFileW carries no replace flag, so an existing target refuses the move. Both
    // refusals run while the two files still hold their first contents.
    EXPECT_FALSE(MoveFileW(take.c_str(), kept.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileExW(take.c_str(), (folder.WindowsPath() + u"\\folder").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(text("take.wav"), "new");
    EXPECT_EQ(text("kept.wav"), "old") << "a refused move keeps both files";
    EXPECT_TRUE(MoveFileExW(take.c_str(), take.c_str(), MOVEFILE_REPLACE_EXISTING)) << "onto itself: nothing to do";
    EXPECT_EQ(text("take.wav"), "new");
    EXPECT_TRUE(MoveFileExW(take.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "take.wav"));
    EXPECT_EQ(text("kept.wav"), "new");
    // take.wav is gone by now while kept.wav exists, so the missing source must be reported ahead
    // of the existing target.
    EXPECT_FALSE(MoveFileW(take.c_str(), kept.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(kept.c_str(), (folder.WindowsPath() + u"\\missing\\kept.wav").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(text("kept.wav"), "new");
}

TEST(GetTempPathW, TheTemporaryFolderWithAFinalBackslash)
{
    TempFolder folder;
    const char* previous = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards previous
    // serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    // TMPDIR already ends in a slash here, and the result must still end in exactly one backslash.
    setenv("TMPDIR", (folder.Path().string() + "/").c_str(), 1);
    const std::u16string expected = folder.WindowsPath() + u"\\";
    // A buffer that is too small, or none, gets the size needed including the terminator; a
    // successful call returns the length without it. For a path of 10 characters that is 11 and
    // then 10.
    EXPECT_EQ(GetTempPathW(0, nullptr), expected.size() + 1);
    WCHAR small[4] = {};
    EXPECT_EQ(GetTempPathW(4, small), expected.size() + 1);
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(GetTempPathW(MAX_PATH, path), expected.size());
    EXPECT_EQ(std::u16string(path), expected);
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(FormatMessageW, TheSystemsTextInABlockOrTheCallersBuffer)
{
    WCHAR* block = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that receives the block, hence the cast. The caller owns the block and releases it with
    // LocalFree, which returns null on success.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_FILENAME_EXCED_RANGE, 0, reinterpret_cast<LPWSTR>(&block), 0, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::u16string(block), u"The filename or extension is too long.\r\n");
    EXPECT_EQ(length, std::u16string(block).size());
    EXPECT_EQ(LocalFree(block), nullptr);
    WCHAR small[8] = {};
    // "Access is denied." and its line break take 17 + 2 = 19 characters, 20 with the terminator.
    // Eight do not suffice, and the call fails instead of cutting the text.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    WCHAR text[64] = {};
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, text, 64, nullptr), 19u);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, text, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

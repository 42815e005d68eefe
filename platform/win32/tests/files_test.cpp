#include "platform/win32/file_changes.h"
#include "platform/win32/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    EXPECT_FALSE(CreateDirectoryW((folder.WindowsPath() + u"\\a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a"));
}

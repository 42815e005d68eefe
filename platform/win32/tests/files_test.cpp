#include "platform/win32/files.h"

#include <gtest/gtest.h>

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

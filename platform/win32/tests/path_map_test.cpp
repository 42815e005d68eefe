/*
 * Checks the mapping between Windows paths on drive Z: and the Linux file tree in both directions.
 * One table fixes which Windows forms map and which give no path at all; the second test maps
 * Linux files back and closes with a round trip.
 */
#include "platform/win32/path_map.h"

#include <gtest/gtest.h>

#include "platform/base/wide_string.h"

TEST(PathMap, WindowsPathsMapOntoTheLinuxTree)
{
    struct Case {
        std::u16string windows;
        std::optional<std::string> linuxPath;
    } cases[] = {
        {u"Z:\\opt\\suite\\Leisuredesk.dll", "/opt/suite/Leisuredesk.so"},
        {u"z:/opt/suite/Startdesk.EXE", "/opt/suite/Startdesk"},
        {u"Z:\\opt\\suite\\Leisuredesk.crl", "/opt/suite/Leisuredesk.crl"},
        {u"Z:\\opt\\x.dll\\file.txt", "/opt/x.dll/file.txt"},  // only the file name decides
        {u"Z:\\", "/"},
        {u"Leisuredesk.dll", std::nullopt},  // bare name: never searched for
        {u"suite\\Leisuredesk.dll", std::nullopt},
        {u"\\opt\\Leisuredesk.dll", std::nullopt},  // root-relative: depends on the current drive
        {u"C:\\Windows\\x.dll", std::nullopt},
        {u"Z:", std::nullopt},
        {u"Z:relative.dll", std::nullopt},
    };
    // The streamed input path tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(WindowsPathToLinux(c.windows), c.linuxPath) << Utf16ToUtf8Lossy(c.windows);
}

TEST(PathMap, LinuxFilesGetTheirWindowsNames)
{
    EXPECT_EQ(LinuxPathToWindows("/opt/suite/Leisuredesk.so"), u"Z:\\opt\\suite\\Leisuredesk.dll");
    // The flag marks the file as a program: Startdesk gains .exe here, and the way back below
    // drops it again.
    EXPECT_EQ(LinuxPathToWindows("/opt/suite/Startdesk", true), u"Z:\\opt\\suite\\Startdesk.exe");
    EXPECT_EQ(LinuxPathToWindows("/opt/suite/Leisuredesk.crl"), u"Z:\\opt\\suite\\Leisuredesk.crl");
    EXPECT_EQ(WindowsPathToLinux(LinuxPathToWindows("/opt/suite/Startdesk", true)), "/opt/suite/Startdesk");
}

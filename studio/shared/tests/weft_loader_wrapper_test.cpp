// The recording framework's loader, found beside the module that holds the wrapper (this test program sits
// in the Studio folder beside Weftload), and the program-files folder of the maker's shared files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win32/path_map.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "studio/shared/weft_loader_wrapper.h"

namespace {

// SPX_PROGRAM_FILES for the test's length.
class ProgramFilesScope {
public:
    explicit ProgramFilesScope(const std::string& path)
    {
        if (const char* old = getenv("SPX_PROGRAM_FILES")) previous_ = old;
        setenv("SPX_PROGRAM_FILES", path.c_str(), 1);
    }
    ~ProgramFilesScope()
    {
        if (previous_.empty())
            unsetenv("SPX_PROGRAM_FILES");
        else
            setenv("SPX_PROGRAM_FILES", previous_.c_str(), 1);
    }

private:
    std::string previous_;
};

TEST(WeftLoaderWrapper, AnUnloadBeforeAnyLoadAnswersZeroAndLoadsNothing)
{
    CWeftLoaderWrapper wrapper;
    EXPECT_EQ(wrapper.UnloadWeftSystem(), 0);
    EXPECT_EQ(wrapper.UnloadWeftComponent(u"Weftenc.dll"), 0);
    EXPECT_FALSE(wrapper.Loaded());
}

TEST(WeftLoaderWrapper, TheLoaderBesideTheModuleIsTakenAndTheSharedFolderNeverLookedAt)
{
    TempFolder folder;
    const std::filesystem::path programFiles = folder.Path() / "Program Files";
    ProgramFilesScope scope(programFiles.string());
    CWeftLoaderWrapper wrapper;
    ASSERT_EQ(wrapper.LoadWeftSystem(), 1);
    EXPECT_TRUE(wrapper.Loaded());
    // Loaded once: a second start goes to the same library, whose system count the stop matches.
    ASSERT_EQ(wrapper.LoadWeftSystem(), 1);
    EXPECT_EQ(wrapper.UnloadWeftSystem(), 1);
    EXPECT_EQ(wrapper.UnloadWeftSystem(), 1);
    EXPECT_EQ(wrapper.UnloadWeftSystem(), 0) << "no third start to stop";
    EXPECT_FALSE(std::filesystem::exists(programFiles)) << "the program-files folder was asked for";
    EXPECT_EQ(wrapper.LoadWeftComponent(u"NoSuchComponent.dll"), 0);
}

TEST(WeftLoaderWrapper, TheProgramFilesFolderIsMadeWhenAskedFor)
{
    TempFolder folder;
    const std::filesystem::path programFiles = folder.Path() / "Program Files";
    ProgramFilesScope scope(programFiles.string());
    WCHAR path[MAX_PATH] = {u'x'};
    ASSERT_EQ(GetShellFolderPath(nullptr, CSIDL_PROGRAM_FILES, path), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(programFiles));
    EXPECT_EQ(std::u16string(path), LinuxPathToWindows(programFiles.string()));
    WCHAR other[MAX_PATH] = {u'x'};
    EXPECT_EQ(GetShellFolderPath(nullptr, 0x0014, other), E_INVALIDARG) << "a folder this machine has not";
    EXPECT_EQ(other[0], 0) << "the path is cleared first";
}

}  // namespace

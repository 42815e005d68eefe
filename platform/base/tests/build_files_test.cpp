// The build folder's test files and the cache of outside tools' outputs.
#include "platform/base/testing/build_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool Exists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

// Different in every run, so the cache starts without it.
std::string RunMark()
{
    return std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(BuildFiles, FoldersAreUnderTheBuildFolderWhereverTheTestRuns)
{
    const std::string folder = base_testing::BuildFolder("build-files-test");
    EXPECT_EQ(folder, std::string(SPX_TEST_BUILD_DIR) + "/test-files/build-files-test");
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(BuildFiles, ACommandRunsOnceAndAChangedCommandNeverGetsTheOldAnswer)
{
    const std::string mark = RunMark();
    const std::string first = "printf %s first-" + mark + " >";
    const std::string path = base_testing::CachedCommandPath(first, "answer.txt");
    EXPECT_EQ(path.rfind(std::string(SPX_TEST_BUILD_DIR) + "/test-cache/", 0), 0u);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Text(base_testing::CachedCommandFile(first, "answer.txt")), "first-" + mark);
    ASSERT_TRUE(Exists(path));

    // The kept answer is what a second call gets: the command does not run again.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("kept", file);
    std::fclose(file);
    EXPECT_EQ(Text(base_testing::CachedCommandFile(first, "answer.txt")), "kept");

    // The same name with another command is another file.
    const std::string second = "printf %s second-" + mark + " >";
    EXPECT_NE(base_testing::CachedCommandPath(second, "answer.txt"), path);
    EXPECT_EQ(Text(base_testing::CachedCommandFile(second, "answer.txt")), "second-" + mark);
    std::remove(path.c_str());
    std::remove(base_testing::CachedCommandPath(second, "answer.txt").c_str());
}

TEST(BuildFiles, AFailedCommandKeepsNothing)
{
    // It writes its file and then fails: what it wrote is not an answer.
    const std::string command = "sh -c 'printf half > \"$0\"; exit 1 # " + RunMark() + "'";
    EXPECT_TRUE(base_testing::CachedCommandFile(command, "failed.txt").empty());
    EXPECT_FALSE(Exists(base_testing::CachedCommandPath(command, "failed.txt")));
    EXPECT_FALSE(Exists(std::string(SPX_TEST_BUILD_DIR) + "/test-cache/." + std::to_string(getpid()) + "-failed.txt"));
}

} // namespace

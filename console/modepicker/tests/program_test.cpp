// The Pivotrun program itself: without its resource library beside it, it ends silently; "u" with no
// picker running ends it at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/framework/testing/run_program.h"
#include "platform/registry/temp_registry.h"

TEST(PivotrunProgram, EndsAtOnceWhenItHasNothingToDo)
{
    TempRegistry registry;  // no card server registered: a start that went on would show a box and fail
    const std::string runtime = registry.Folder() + "/runtime";
    setenv("SPX_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(RunProgram({PIVOTRUN_PATH, "/u"}), 0);

    const std::filesystem::path lonely = std::filesystem::path(registry.Folder()) / "Pivotrun";
    std::filesystem::copy_file(PIVOTRUN_PATH, lonely);
    EXPECT_EQ(RunProgram({lonely.string()}), 0);
    unsetenv("SPX_RUNTIME_DIR");
}

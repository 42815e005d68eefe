// The Startdesk program itself: "WENStart" and "WENStop" end it at once, before it looks for a card or
// another instance; without its resource library beside it, it ends silently.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/framework/testing/run_program.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/shell.h"

TEST(StartdeskProgram, EndsAtOnceWhenItHasNothingToDo)
{
    TempRegistry registry;  // no card server registered: a start that went on would show a box and fail
    EXPECT_EQ(RunProgram({STARTDESK_PATH, "/WENStart"}), 0);
    EXPECT_EQ(RunProgram({STARTDESK_PATH, "-WENStop"}), 0);

    const std::filesystem::path lonely = std::filesystem::path(registry.Folder()) / "Startdesk";
    std::filesystem::copy_file(STARTDESK_PATH, lonely);
    EXPECT_EQ(RunProgram({lonely.string()}), 0);
}

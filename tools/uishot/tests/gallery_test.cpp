// scripts/gallery on the Leisure console: a picture of every screen of its list, named by console and
// screen id, each named by its dump, and a contact sheet that shows them all.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/uishot/console_targets.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Gallery, PicturesEveryScreenOfTheLeisureConsoleOnAContactSheet)
{
    const fs::path folder = fs::temp_directory_path() / ("spx-gallery-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const std::string command = "GALLERY_DIR='" + folder.string() + "' UISHOT='" SPATIFEX_UISHOT_PATH "' '" SPX_SOURCE_DIR
                                "/scripts/gallery' Leisuredesk >'" + (fs::temp_directory_path() / "spx-gallery.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(fs::temp_directory_path() / "spx-gallery.log");
    const std::string sheet = ReadText(folder / "index.html");
    ASSERT_FALSE(sheet.empty());
    EXPECT_TRUE(fs::exists(folder / "Leisuredesk.png"));
    const std::vector<UINT> screens = LeisureScreens();
    ASSERT_FALSE(screens.empty());
    for (UINT id : screens) {
        const std::string name = "Leisuredesk-" + std::to_string(id);
        EXPECT_TRUE(fs::exists(folder / (name + ".png"))) << name;
        EXPECT_NE(sheet.find("src=\"" + name + ".png\""), std::string::npos) << name;
        EXPECT_NE(ReadText(folder / (name + ".txt")).find("window \"#32770\" id " + std::to_string(id) + " "), std::string::npos) << name;
    }
    fs::remove_all(folder);
}

}  // namespace

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class UiShotTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("spx-uishot-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The tool's exit code for a script; its error output in err_.
    int RunScript(const std::string& script)
    {
        const fs::path file = folder_ / "script.txt";
        std::ofstream(file) << script;
        const fs::path errors = folder_ / "errors.txt";
        const std::string command = "cd '" + folder_.string() + "' && '" SPATIFEX_UISHOT_PATH "' script.txt 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        err_ = Read(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Probe(const fs::path& png)
    {
        const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt "
                                    "-of csv=p=0 '" + png.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return {};
        char line[256] = {};
        std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
        ::pclose(pipe);
        return out;
    }

    fs::path folder_;
    std::string err_;
};

TEST_F(UiShotTool, ProbeScriptWritesPicturesThatFfprobeReadsAsRgb)
{
    const int code = RunScript(
        "open FrameworkProbe\n"
        "snap home.png\n"
        "drag 8854 40\n"
        "turn 20111 70\n"
        "menu Speakers on\n"
        "click 20001\n"
        "snap speakers-menu.png\n"
        "menu 103\n"
        "answer no\n"
        "click 20001\n"
        "snap reset-asked.png\n"
        "advance 100\n"
        "snap after.png\n");
    ASSERT_EQ(code, 0) << err_;
    EXPECT_EQ(err_, "");
    for (const char* name : {"home", "speakers-menu", "reset-asked", "after"}) {
        EXPECT_EQ(Probe(folder_ / (std::string(name) + ".png")), "png,640,500,rgb24\n") << name;
        EXPECT_TRUE(fs::exists(folder_ / (std::string(name) + ".txt"))) << name;
    }
    const std::string home = Read(folder_ / "home.txt");
    EXPECT_NE(home.find("control 3713 label at 120,10 180x24 \"Volume 0\""), std::string::npos) << home;
    const std::string menu = Read(folder_ / "speakers-menu.txt");
    EXPECT_NE(menu.find("control 20001 button at 10,10 100x24 \"Speakers\" checked"), std::string::npos) << menu;
    EXPECT_NE(menu.find("control 3713 label at 120,10 180x24 \"Volume 40\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("is picture frame 7"), std::string::npos) << menu;
    EXPECT_NE(menu.find("menu at 10,34 "), std::string::npos) << "dropped below the button: " << menu;
    const std::string asked = Read(folder_ / "reset-asked.txt");
    EXPECT_NE(asked.find("messagebox"), std::string::npos) << asked;
    EXPECT_NE(asked.find("answer No"), std::string::npos) << asked;
    EXPECT_NE(asked.find("\"Volume 40\""), std::string::npos) << "the answer kept the volume: " << asked;
    EXPECT_EQ(Read(folder_ / "after.txt").find("messagebox"), std::string::npos) << "the next action took the box away";
}

TEST_F(UiShotTool, BadLineStopsWithItsNumberAndExitTwoBeforeAnythingRuns)
{
    EXPECT_EQ(RunScript("open FrameworkProbe\nsnap first.png\nclick twice\nsnap second.png\n"), 2);
    EXPECT_NE(err_.find("script.txt:3: "), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(folder_ / "first.png")) << "the script is read whole before it runs";
}

TEST_F(UiShotTool, LinesThatCannotBeCarriedOutStopWithExitTwo)
{
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"click 20001\n", "script.txt:1: nothing is open yet"},
        {"open NoSuchConsole\n", "script.txt:1: nothing called \"NoSuchConsole\" can be opened (known: FrameworkProbe"},
        {"open FrameworkProbe\nclick 4242\n", "script.txt:2: no button 4242"},
        {"open FrameworkProbe\ndrag 20001 3\n", "script.txt:2: no slider 20001"},
        {"open FrameworkProbe\nturn 8854 3\n", "script.txt:2: no dial 8854"},
        {"open FrameworkProbe\nopen FrameworkProbe\n", "script.txt:2: a window is already open"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunScript(c.script), 2) << c.script;
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    }
}

TEST_F(UiShotTool, UnwritablePictureExitsOne)
{
    EXPECT_EQ(RunScript("open FrameworkProbe\nsnap no-such-folder/x.png\n"), 1);
    EXPECT_NE(err_.find("script.txt:2: cannot write no-such-folder/x.png"), std::string::npos) << err_;
}

}  // namespace

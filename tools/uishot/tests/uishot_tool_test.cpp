/*
 * Runs the built tool as a child process on scripts written to a temporary folder and judges it
 * from outside, by its exit code, its error output and the files it leaves. Each picture NAME.png
 * comes with a text dump NAME.txt: ffprobe reads the picture's format and size, and the tests
 * search the dump for windows and controls. Exit code 0 means the script ran through, 2 that a
 * line was bad or could not be carried out, and 1 that a picture could not be written. The fixture
 * makes the folder before each test and removes it afterwards, so the files must be read within
 * the test. The tests need a POSIX shell and ffprobe on the path.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/leisure/leisure_console_config.h"

namespace {

namespace fs = std::filesystem;

class UiShotTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. Tests within one process get the same path in turn, which works because
        // TearDown empties it in between.
        folder_ = fs::temp_directory_path() / ("spx-uishot-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The tool's exit code for a script; its error output in err_.
    int RunScript(const std::string& script)
    {
        const fs::path file = folder_ / "script.txt";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the tool reads it.
        std::ofstream(file) << script;
        const fs::path errors = folder_ / "errors.txt";
        // The tool runs inside the folder, so bare picture names in a script land there, and
        // errors read "script.txt:3: " with no path before them. The tool's path is a string
        // literal from the build, joined to its neighbours by the compiler, and the single quotes
        // keep paths with spaces in one piece.
        const std::string command = "cd '" + folder_.string() + "' && '" SPATIFEX_UISHOT_PATH "' script.txt 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        err_ = Read(errors);
        // The result of system is a wait status and not the exit code itself. An exit code lies in
        // 0 to 255, so -1 cannot be mistaken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened gives an empty string, so a missing dump shows up as a failed
    // search and not as an exception.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Gives ffprobe's line for the first video stream, such as "png,640,500,rgb24" and a newline:
    // codec, width, height and pixel format. It is empty when ffprobe cannot be started or prints
    // nothing.
    static std::string Probe(const fs::path& png)
    {
        const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt "
                                    "-of csv=p=0 '" + png.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return {};
        char line[256] = {};
        // The newline stays in the buffer after fgets, which is why the expected strings end in
        // "\n".
        std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
        ::pclose(pipe);
        return out;
    }

    fs::path folder_;
    std::string err_;
};

// The longer runs, each a suite of its own so that each has its own time under the sanitizers.
class UiShotConsoles : public UiShotTool {};
class UiShotGoto : public UiShotTool {};
class UiShotKeptScripts : public UiShotTool {
protected:
    static bool RunElsewhere(const fs::path& script);
};

TEST_F(UiShotTool, ProbeScriptWritesPicturesThatFfprobeReadsAsRgb)
{
    // The menu and answer lines come before the click that uses them. "menu Speakers on" serves
    // the first click; "menu 103" and "answer no" serve the second, whose item asks in a message
    // box.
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
    // Taken before the drag, so the volume still reads 0. The next picture has 40, the amount
    // dragged.
    EXPECT_NE(home.find("control 3713 label at 120,10 180x24 \"Volume 0\""), std::string::npos) << home;
    const std::string menu = Read(folder_ / "speakers-menu.txt");
    EXPECT_NE(menu.find("control 20001 button at 10,10 100x24 \"Speakers\" checked"), std::string::npos) << menu;
    EXPECT_NE(menu.find("control 3713 label at 120,10 180x24 \"Volume 40\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("is picture frame 7"), std::string::npos) << menu;
    // The button's top is at 10 and its height 24, so a menu dropped below it starts at 34.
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
        {"goto 3\n", "script.txt:1: nothing is open yet"},
        {"clickat 10 10\n", "script.txt:1: nothing is open yet"},
        {"open Leisuredesk\ngoto 4\n", "script.txt:2: no screen 4 in the console's list"},
        {"open FrameworkProbe\ngoto 1\n", "script.txt:2: no screen 1 in the console's list (it has none)"},
        {"open Leisuredesk\nclickat 640 10\n", "script.txt:2: clickat 640 10 is off the window (640x500)"},
        {"open Pivotrun\nsnap a.png\nclickat 10 -1\n", "script.txt:3: clickat 10 -1 is off the window (360x240)"},
        {"open Leisuredesk classic\ngoto 30\ndialog\nclick 31000\nclose ok\n", "script.txt:4: the action opened no dialog"},
        {"open Leisuredesk classic\ngoto 30\nclick 31000\ndialog\nclick 31003\nclick 31000\nclose ok\n", "script.txt:6: no button 31000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunScript(c.script), 2) << c.script;
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    }
}

TEST_F(UiShotTool, UnwritablePictureExitsOne)
{
    // The line is right and the window opens, but the tool does not create the missing folder.
    // That gives exit code 1, apart from the 2 for script errors.
    EXPECT_EQ(RunScript("open FrameworkProbe\nsnap no-such-folder/x.png\n"), 1);
    EXPECT_NE(err_.find("script.txt:2: cannot write no-such-folder/x.png"), std::string::npos) << err_;
}

// Every console opens in every variant of its machine and gives a picture of its main window.
TEST_F(UiShotConsoles, EachConsoleOpensAndSnapsInEveryVariant)
{
    // The sizes are written as ffprobe prints them, so they can be set straight into the expected
    // line.
    const struct {
        const char* target;
        const char* title;
        const char* size;
    } consoles[] = {
        {"Startdesk", "Leisure Mode Console", "640,500"},
        {"Leisuredesk", "Leisure Mode Console", "640,500"},
        {"Pivotrun", "Mode Picker", "360,240"},
    };
    for (const auto& c : consoles)
        for (const char* variant : {"", " classic", " onemode"}) {
            // The variants carry their own leading space, so the empty one leaves "open Startdesk"
            // with nothing after the name.
            const std::string what = std::string(c.target) + variant;
            ASSERT_EQ(RunScript("open " + what + "\nsnap shot.png\n"), 0) << what << ": " << err_;
            EXPECT_EQ(Probe(folder_ / "shot.png"), std::string("png,") + c.size + ",rgb24\n") << what;
            const std::string dump = Read(folder_ / "shot.txt");
            // With a start position of 0, rfind matches only at the very beginning, so this asks
            // whether the dump starts with "picture ".
            EXPECT_EQ(dump.rfind("picture ", 0), 0u) << what;
            EXPECT_NE(dump.find(std::string("popup \"") + c.title + "\""), std::string::npos) << what << ": " << dump;
        }
}

// The classic machine has no core audio: the Leisure console's headphone button opens the classic volume
// screen (100), not the endpoint one (296). A card of one mode gives the picker's dial no second position.
TEST_F(UiShotConsoles, TheVariantsAreTheMachinesTheySay)
{
    for (const auto& [variant, screen] : {std::pair{"", "296"}, std::pair{" classic", "100"}}) {
        // The button is clicked by its place in the window, so the same script serves both
        // variants. What differs is the id of the screen that opens.
        ASSERT_EQ(RunScript(std::string("open Leisuredesk") + variant + "\nclickat 315 17\nsnap phones.png\n"), 0) << err_;
        const std::string dump = Read(folder_ / "phones.txt");
        EXPECT_NE(dump.find(std::string("window \"#32770\" id ") + screen + " "), std::string::npos) << variant << ": " << dump;
    }
    // The range gives the last position, counted from 0: "0..2" is three positions, while "0..0"
    // leaves only the one the dial is on.
    for (const auto& [variant, range] : {std::pair{"", "0..2"}, std::pair{" onemode", "0..0"}}) {
        ASSERT_EQ(RunScript(std::string("open Pivotrun") + variant + "\nsnap picker.png\n"), 0) << err_;
        const std::string dump = Read(folder_ / "picker.txt");
        EXPECT_NE(dump.find(std::string("id 24008 at 16,54 80x80 child is dial position 0 of ") + range), std::string::npos)
            << variant << ": " << dump;
    }
}

// Each screen of the Leisure window's list is reached by goto, and the picture's dump names it.
TEST_F(UiShotGoto, GotoReachesEveryScreenOfTheLeisureList)
{
    // The screens come from the console's own list, so a screen added there is covered without a
    // change here.
    CLeisureConsoleConfig config;
    // With an empty list both loops below would do nothing and the test would pass without
    // checking a screen.
    ASSERT_GT(config.GetScreenCount(), 0u);
    // All screens go into one script, so the tool is started once and each goto leaves from the
    // screen before it.
    std::string script = "open Leisuredesk\n";
    for (UINT i = 0; i < config.GetScreenCount(); ++i) {
        const std::string id = std::to_string(config.GetScreenId(i));
        script += "goto " + id + "\nsnap screen-" + id + ".png\n";
    }
    ASSERT_EQ(RunScript(script), 0) << err_;
    for (UINT i = 0; i < config.GetScreenCount(); ++i) {
        const std::string id = std::to_string(config.GetScreenId(i));
        const std::string dump = Read(folder_ / ("screen-" + id + ".txt"));
        EXPECT_NE(dump.find("window \"#32770\" id " + id + " "), std::string::npos) << id << ": " << dump;
    }
}

// Whether the tool's tests of that script's console (<console>_*_test.cpp) name it ("name" or "name.txt"):
// they run it and read its dumps, so it need not run twice.
bool UiShotKeptScripts::RunElsewhere(const fs::path& script)
{
    // Two folders up from the script is the console: console/leisure/uishot/home.txt gives
    // "leisure", and the sources whose names start with "leisure_" are then read.
    const std::string console = script.parent_path().parent_path().filename().string();
    std::string sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SPX_SOURCE_DIR) / "tools/uishot/tests"))
        if (entry.path().filename().string().starts_with(console + "_")) sources += Read(entry.path());
    const std::string name = script.stem().string();
    // The quotes are part of the search, so a script called "eq" is not taken as named by a test
    // that runs "eq_jazz".
    return sources.find('"' + name + '"') != std::string::npos || sources.find('"' + name + ".txt\"") != std::string::npos;
}

// The scripts kept beside each console (console/<name>/uishot) that no other test runs run as they are:
// each ends well and every picture it takes reads as a PNG; a script that goes to a screen shows it.
TEST_F(UiShotKeptScripts, TheKeptScriptsRunAndTheirPicturesRead)
{
    std::vector<fs::path> kept;
    for (const fs::directory_entry& console : fs::directory_iterator(fs::path(SPX_SOURCE_DIR) / "console"))
        if (fs::is_directory(console.path() / "uishot"))
            for (const fs::directory_entry& entry : fs::directory_iterator(console.path() / "uishot"))
                if (!RunElsewhere(entry.path())) kept.push_back(entry.path());
    for (const fs::path& path : kept) {
        const std::string name = path.parent_path().parent_path().filename().string() + "/" + path.filename().string();
        SCOPED_TRACE(name);
        const std::string script = Read(path);
        // The text is copied to the temporary folder and run there, so the pictures do not land
        // beside the kept scripts.
        ASSERT_EQ(RunScript(script), 0) << err_;
        std::istringstream lines(script);
        std::string line, screen;
        size_t pictures = 0;
        bool inDialog = false;  // a picture taken while a dialog is open is the dialog's
        // Goes through the script again by simple comparison, not with the tool's parser. Scripts
        // that get here must keep to the plain form: "dialog" alone on its line, picture names
        // without quotes, and no comment after a goto or a name.
        while (std::getline(lines, line)) {
            // The screen stays in force for the pictures that follow, until another goto replaces
            // it.
            if (line.rfind("goto ", 0) == 0) screen = line.substr(5);
            if (line == "dialog") inDialog = true;
            if (line.rfind("close ", 0) == 0) inDialog = false;
            // "snapwhole" pictures the window, with any dialog over it.
            const bool whole = line.rfind("snapwhole ", 0) == 0;
            if (line.rfind("snap ", 0) != 0 && !whole) continue;
            // Cutting after the first space serves both verbs: "snap a.png" and "snapwhole a.png"
            // both give "a.png".
            const fs::path png = folder_ / line.substr(line.find(' ') + 1);
            // Only the codec is compared, as the size depends on the window the script pictures.
            EXPECT_EQ(Probe(png).rfind("png,", 0), 0u) << png;
            ++pictures;
            // A script without a goto has no screen to look for, so its pictures are only checked
            // to be PNGs.
            if (!screen.empty() && (!inDialog || whole)) {
                const std::string dump = Read(fs::path(png).replace_extension(".txt"));
                EXPECT_NE(dump.find("window \"#32770\" id " + screen + " "), std::string::npos) << png;
            }
        }
        EXPECT_GT(pictures, 0u);
    }
    // Fails when no script was left to run, as the loop above would then pass without having tried
    // one.
    EXPECT_FALSE(kept.empty());
}

// A key reaches the console's window as a keyboard's: Esc cancels the mode picker, which puts it away.
TEST_F(UiShotTool, EscCancelsTheModePicker)
{
    ASSERT_EQ(RunScript("open Pivotrun\nsnap up.png\nkey Escape\nsnap gone.png\n"), 0) << err_;
    // Only the first window line of the dump is looked at, so a hidden control further down does
    // not count as the picker being put away.
    const auto firstWindow = [](const std::string& dump) {
        const size_t start = dump.find("window ");
        return dump.substr(start, dump.find('\n', start) - start);
    };
    const std::string up = Read(folder_ / "up.txt");
    const std::string gone = Read(folder_ / "gone.txt");
    EXPECT_EQ(firstWindow(up).find(" hidden"), std::string::npos) << up;
    EXPECT_NE(firstWindow(gone).find(" hidden"), std::string::npos) << gone;
}

}  // namespace

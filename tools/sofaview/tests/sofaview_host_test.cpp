// spatifex-sofaview as a user runs it: the control registered (its DllRegisterServer), a page run against it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

// Start hands this to posix_spawn, so the child gets the environment as it stands in the test
// process at the moment of the spawn.
extern char** environ;

namespace {

// What a child process left behind. The code stays -1 when the process could not be started or did
// not exit normally, which keeps both cases apart from a real exit code, as those are never
// negative.
struct PageRun {
    int code = -1;
    std::string out, err;
};

// SetUp registers the control from inside the test process, and Start then runs a program as a
// separate process and collects its exit code and output through files in the folder of registry_.
// That member is built before SetUp runs and destroyed after the test body, so a test shares its
// registry folder between its own runs but not its fixture object with other tests.
class SofaviewHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader call takes a Windows path, so the Linux build path is converted first. A
        // failed ASSERT here ends SetUp, and gtest then skips the test body.
        HMODULE module = LoadLibraryW(LinuxPathToWindows(SOFAVIEW_PATH).c_str());
        ASSERT_NE(module, nullptr);
        auto reg = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // The module is needed here only for the registration call. The function pointer taken
        // from it must not be used after this line.
        FreeLibrary(module);
    }

    std::string Read(const std::string& path)
    {
        // A file that cannot be opened gives an empty string, not an error, so a run that left no
        // output compares as empty.
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the program to its end and returns what it printed. The command line is the program,
    // then args, then the page's path: Start({"--rigbox"}, text) runs the viewer with --rigbox and
    // page.js.
    PageRun Start(std::vector<std::string> args, const std::string& page = {},
                  const std::string& program = SPATIFEX_SOFAVIEW_PATH)
    {
        const std::string folder = registry_.Folder();
        // An empty page adds no argument at all, which is how a bare command line and the install
        // program are run.
        if (!page.empty()) {
            // The stream is a temporary that closes at the end of this statement, so the script is
            // fully on disk before the child starts.
            std::ofstream(folder + "/page.js") << page;
            args.push_back(folder + "/page.js");
        }
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not be changed from here
        // until the spawn. The list has to end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are opened on files in the child only. O_TRUNC matters when a test
        // calls Start twice: the names are the same, and a shorter second output must not keep the
        // tail of the first.
        posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        PageRun run;
        pid_t pid = 0;
        // Zero means the child was started; only then is there a pid to wait for. The program is
        // taken as a path, with no search of PATH.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The text is copied into the result, so an earlier PageRun stays valid when a later Start
        // overwrites the files.
        run.out = Read(folder + "/out.txt");
        run.err = Read(folder + "/err.txt");
        return run;
    }

    TempRegistry registry_;
};

}  // namespace

TEST_F(SofaviewHost, TypelibPrintsTheRegisteredInterfaceWithItsNamesAndDispids)
{
    const PageRun run = Start({"--typelib"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string& t = run.out;
    EXPECT_NE(t.find("library SOFAVIEWLib {1395A5C2-E732-4CEB-ABAD-3844895EDA7B} 1.0 \"Sofaview ActiveX Control module\"\n"),
              std::string::npos);
    EXPECT_NE(t.find("dispinterface _DSofaview {114ED015-EA08-4374-B808-CD5934D27D65} \"Dispatch interface for Sofaview Control\"\n"),
              std::string::npos);
    for (const char* line : {"    1 long InitDriver()\n", "    43 BSTR GetMenu(short idxPage)\n",
                             "    46 long SetEQBandVal(long lBandIdx, float fVal)\n", "    63 long IsSupported()\n",
                             "    1 void EventORBChanged(long lORBIdx)\n", "    14 void EndpointChanged()\n",
                             "    default source _DSofaviewEvents\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    // Every DISPID of both interfaces, each once.
    size_t members = 0;
    // A match covers the newline and four spaces, so at + 5 is the first character after the
    // indent. For "    43 BSTR GetMenu" that is '4' and the line counts; the "default source" line
    // starts with a letter and does not.
    for (size_t at = t.find("\n    "); at != std::string::npos; at = t.find("\n    ", at + 1))
        if (std::isdigit(static_cast<unsigned char>(t[at + 5]))) ++members;
    // The two terms agree with the highest numbers looked up above, 63 for IsSupported and 14 for
    // EndpointChanged.
    EXPECT_EQ(members, 63u + 14u);
}

TEST_F(SofaviewHost, APageCallsTheControlAndPrints)
{
    // No install step runs here, and IsSupported gives 4, where the installed card below gives 0.
    // A band index of 99 gives an empty name and lets the page go on.
    const PageRun run = Start({}, "print('supported', Sofaview.IsSupported(), 'kiva', Sofaview.IsKIVA());\n"
                              "print('[' + Sofaview.GetString(74) + ']', '[' + Sofaview.GetEQBandName(99) + ']');\n"
                              "wait(1);\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "supported 4 kiva 1\n[HOLO Stereo] []\n");
}

TEST_F(SofaviewHost, AnUnknownMethodStopsThePageAtItsLine)
{
    const PageRun run = Start({}, "print('one');\n\nSofaview.PlayMusic(1);\nprint('never');\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "one\n");
    EXPECT_NE(run.err.find("page.js:3: Sofaview has no method PlayMusic"), std::string::npos) << run.err;
}

TEST_F(SofaviewHost, BadCommandLinesAndMissingPages)
{
    // Exit code 2 is for a command line that cannot be used, 1 for a page that cannot be read or
    // parsed.
    EXPECT_EQ(Start({}).code, 2);
    EXPECT_EQ(Start({"--loud"}).code, 2);
    const PageRun missing = Start({"/nonexistent/page.js"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
    const PageRun broken = Start({}, "print('a';\n");
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.err.find("SyntaxError"), std::string::npos) << broken.err;
}

// Installed as the system's installer does, the control binds to the card in the page's own process, and the
// page's handler hears the equaliser change on the page's thread.
TEST_F(SofaviewHost, AnInstalledCardIsBoundAndItsEventsReachThePage)
{
    const PageRun install = Start({}, {}, INSTALL_SUITE_PATH);
    // The comma expression runs EnumEQ before the list is fetched, and names holds the split list.
    // The event comes later than the call that causes it, so the loop gives it up to 250 waits of
    // 20 and leaves early once the handler has stored something. The index heard equals
    // names.length, one past the last named preset, and the band set to 40 is expected to read
    // back as 12.
    const PageRun run = Start({}, "print('bind', Sofaview.InitDriver(), Sofaview.IsSupported(), Sofaview.GetMenu(3));\n"
                                  "print('bands', Sofaview.EnumEQBands(), Sofaview.GetEQNofBands());\n"
                                  "var names = (Sofaview.EnumEQ(), Sofaview.GetEQPresetList()).split('~@~');\n"
                                  "print('jazz', Sofaview.SetEQPreset(names.indexOf('Jazz')) == 0);\n"
                                  "var heard = [];\n"
                                  "function Sofaview_EventEQChanged(i) { heard.push(i); }\n"
                                  "Sofaview.SetEQBandVal(2, 40);\n"
                                  "for (var i = 0; i < 250 && !heard.length; ++i) wait(20);\n"
                                  "print('band', Sofaview.GetEQBandVal(2), 'heard', heard.length > 0, heard[0] == names.length);\n");
    ASSERT_EQ(run.code, 0) << run.err << install.err;
    EXPECT_EQ(run.out, "bind 0 0 4~@@~2~@@~1~@@~3~@@~0\nbands 0 10\njazz true\nband 12 heard true true\n") << install.err;
}

// With the legacy object registered, the same page drives it: no decoder or Glintizer page, the factory
// equaliser presets the install step wrote, the ORB presets in name order, and the object's HOLO types.
TEST_F(SofaviewHost, WithTheLegacyObjectThePageDrivesIt)
{
    const PageRun install = Start({}, {}, INSTALL_SUITE_PATH);
    // Preset 1 is the second name in the list, Rock, because indexes start at 0. The number
    // -2147467259 is E_FAIL, 0x80004005, read as a signed 32-bit value.
    const PageRun run = Start({"--rigbox"}, "print('bind', Sofaview.InitDriver(), Sofaview.IsKIVA(), Sofaview.GetMenu(3));\n"
                                            "print('eq', Sofaview.EnumEQ(), Sofaview.GetEQPresetList());\n"
                                            "print('rock', Sofaview.SetEQPreset(1), Sofaview.GetEQActPreset(), Sofaview.GetEQBandVal(0));\n"
                                            "print('orb', Sofaview.EnumORB(), Sofaview.GetORBPresetList());\n"
                                            "print('holo', Sofaview.EnumHOLO(), Sofaview.GetHOLOTypeList());\n"
                                            "print('glint', Sofaview.EnumGlint() == -2147467259, 'dts', Sofaview.GetDTS());\n");
    ASSERT_EQ(run.code, 0) << run.err << install.err;
    // The ORB names are sorted without regard to case: "bathroom" stands between Arena and cave,
    // and Concert Hall follows cave.
    EXPECT_EQ(run.out, "bind 0 0 1~@@~2~@@~3~@@~0\n"
                       "eq 0 Flat~@~Rock~@~Jazz~@~Classical~@~Pop~@~Vocal\n"
                       "rock 0 1 4.5\n"
                       "orb 0 Arena~@~bathroom~@~cave~@~Concert Hall~@~Stadium\n"
                       "holo 0 Stereo Surround~@~Stereo Widening~@~HOLO Music\n"
                       "glint true dts -1\n");
}

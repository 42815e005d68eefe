// spatifex-uishot: opens a console headless over the simulated card, drives it from a script as a
// person would and writes pictures of its windows.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/uishot/uishot_run.h"
#include "tools/uishot/uishot_script.h"
#include "tools/uishot/uishot_target.h"

namespace {

// Takes the stream because help that was asked for goes to standard output with exit code 0, while
// wrong usage goes to standard error with 2.
void Usage(std::ostream& out)
{
    out << "usage: spatifex-uishot <script>\n"
           "  open <name> [classic|onemode|noshow]  start a target headless (see --list); classic: core\n"
           "                     audio withheld, onemode: a card with one mode, noshow: the speaker\n"
           "                     configurations not offered (\"NoShow\" 1)\n"
           "  click <id>         click a skinned button, or a dialog's button\n"
           "  drag <id> <pos>    drag a slider to a position\n"
           "  turn <id> <pos>    turn a dial to a position\n"
           "  clickat <x> <y>    click the window at a pixel of its picture\n"
           "  key <key>          press a key (Escape, Enter, Tab, an arrow, F1, a letter, ...)\n"
           "  type <text>        type the text\n"
           "  type <id> <text>   type the text into a dialog's combo box\n"
           "  select <id> <item> pick an item (from 0) of a dialog's combo box or list box\n"
           "  goto <screen id>   send the console to one of its screens\n"
           "  menu <id or text>  the item the next menu gets\n"
           "  answer <button>    the answer the next message box gets (ok, cancel, yes, no, ...)\n"
           "  capture            wait until the card's capture runs (a recording just started)\n"
           "  advance <ms>       move the virtual clock; with a capture open, the recording keeps up\n"
           "  snap <file.png>    write a picture of the window, and its dump beside it (.txt)\n"
           "  snapwhole <file.png>  the window's picture with its dialogs and boxes, also from inside a dialog\n"
           "  snapowned <file.png>  the picture of a window the target shows beside its own (a modeless dialog)\n"
           "  mode <mode>        set the card's mode as another program would (2 Leisure, 3 Studio, 4 Arcade)\n"
           "  speakers <number>  set the card's speaker configuration (0 stereo, 1 quad, 2 5.1, 4 7.1,\n"
           "                     5 headphones, 7 4.0 with side speakers ...)\n"
           "       spatifex-uishot --list\n"
           "       spatifex-uishot --screens <name>   the screen ids goto takes, one a line\n";
}

}  // namespace

// Handles the informational options first, then takes the sole argument as a script path. The
// whole script is parsed before RunUiShot is called, so a syntax error on the last line stops the
// run before its first action. The codes set here are 0 for listings and help, 1 for a script that
// cannot be read, and 2 for wrong usage, an unknown target or a parse error; otherwise the run's
// own result is returned.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& target : UiShotTargets()) std::cout << target.name << "  " << target.what << "\n";
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--screens") {
        const UiShotTarget* target = FindUiShotTarget(argv[2]);
        if (!target) {
            std::cerr << "spatifex-uishot: no target called " << argv[2] << " (see --list)\n";
            return 2;
        }
        // A target may come without a screens function; the output is then empty and the exit code
        // still 0.
        if (target->screens)
            for (UINT id : target->screens()) std::cout << id << "\n";
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--help") {
        Usage(std::cout);
        return 0;
    }
    // The count is tested first, so argv[1] is read only when it exists. A lone --screens also
    // ends here, because it starts with a dash; a script whose name does so needs a path such as
    // ./-name.
    if (argc != 2 || argv[1][0] == '-') {
        Usage(std::cerr);
        return 2;
    }
    // Binary mode hands the parser the file's bytes unchanged, line ends included.
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream text;
    // Copying no characters sets the stream's failbit, so an empty file ends here just like one
    // that could not be opened.
    if (!file || !(text << file.rdbuf())) {
        std::cerr << "spatifex-uishot: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    if (!ParseUiShotScript(text.str(), &actions, &error)) {
        std::cerr << argv[1] << ":" << error.line << ": " << error.message << "\n";
        return 2;
    }
    return RunUiShot(actions, argv[1], std::cerr);
}

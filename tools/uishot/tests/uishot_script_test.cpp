/*
 * Checks how ParseUiShotScript turns a script's text into a list of actions, without opening any
 * window. Each action carries its verb and source line, and the verb decides which of the other
 * fields count: id, value, text, point, variant or end. A script is taken whole or not at all: one
 * bad line gives false, a line number and a message, and leaves the caller's list as it was.
 * Dialog blocks are checked in the same pass, so a dialog without its close is already a parse
 * error. Whether a control or screen exists is left to the run.
 */
#include "tools/uishot/uishot_script.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/window_constants.h"

namespace {

TEST(UiShotScript, EveryActionWithCommentsAndBlankLines)
{
    // Twelve lines give ten actions, as the comment and the blank line yield none. The last line
    // ends in "\r\n" to show that the carriage return does not become part of the file name.
    const char* script =
        "# the home screen\n"
        "open FrameworkProbe\n"
        "\n"
        "click 20001   # speakers\n"
        "drag 8854 -40\n"
        "turn 20111 75\n"
        "menu 103\n"
        "menu \"Reset volume... #2\"\n"
        "menu Speakers off\n"
        "answer Yes\n"
        "advance 1500\n"
        "snap out/home screen.png\r\n";
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript(script, &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 10u);
    EXPECT_EQ(actions[0].verb, UiShotVerb::Open);
    EXPECT_EQ(actions[0].text, "FrameworkProbe");
    EXPECT_EQ(actions[0].line, 2);
    EXPECT_EQ(actions[1].verb, UiShotVerb::Click);
    EXPECT_EQ(actions[1].id, 20001u);
    EXPECT_EQ(actions[1].line, 4);
    EXPECT_EQ(actions[2].value, -40);
    EXPECT_EQ(actions[3].verb, UiShotVerb::Turn);
    EXPECT_EQ(actions[3].value, 75);
    EXPECT_EQ(actions[4].id, 103u);
    // An item given by its caption leaves id at 0, which tells it from one given by number. Inside
    // quotes the # is part of the caption and starts no comment.
    EXPECT_EQ(actions[5].id, 0u);
    EXPECT_EQ(actions[5].text, "Reset volume... #2");
    EXPECT_EQ(actions[6].text, "Speakers off");
    EXPECT_EQ(actions[7].value, IDYES);
    EXPECT_EQ(actions[8].value, 1500);
    // The rest of the line is the name, so a path with a space needs no quotes.
    EXPECT_EQ(actions[9].text, "out/home screen.png");
}

TEST(UiShotScript, BadLinesAreNamedByNumber)
{
    const struct {
        const char* script;
        int line;
    } cases[] = {
        {"jump 3\n", 1},
        {"open FrameworkProbe\n\nclick\n", 3},
        {"click 20001 2\n", 1},
        {"click abc\n", 1},
        {"click 65536\n", 1},
        {"click -1\n", 1},
        {"drag 8854\n", 1},
        {"drag 8854 4x\n", 1},
        {"turn 20111 99999999999\n", 1},
        {"menu\n", 1},
        {"menu \"unclosed\n", 1},
        {"answer maybe\n", 1},
        {"answer\n", 1},
        {"advance -5\n", 1},
        {"advance 86400001\n", 1},
        {"# fine\nadvance 10\nsnap\n", 3},
        {"open\n", 1},
        {"open two words\n", 1},
        {"open Leisuredesk classic onemode\n", 1},
        {"Click 20001\n", 1},
        {"goto\n", 1},
        {"goto home\n", 1},
        {"goto 3 4\n", 1},
        {"key\n", 1},
        {"key Hyper\n", 1},
        {"key F13\n", 1},
        {"type\n", 1},
        {"select 1036\n", 1},
        {"select 1036 first\n", 1},
        {"select list 0\n", 1},
        {"tab 52360\n", 1},
        {"tab 52360 second\n", 1},
        {"record\n", 1},
        {"mode\n", 1},
        {"mode 0\n", 1},
        {"mode Arcade\n", 1},
        {"mode 4 now\n", 1},
        {"snapwhole\n", 1},
        {"speakers\n", 1},
        {"speakers quad\n", 1},
        {"speakers 1 2\n", 1},
        {"speakers -1\n", 1},
        {"capture now\n", 1},
        {"snapowned\n", 1},
        {"open Leisuredesk\ndialog\nopen Studioinputs\nclose ok\n", 2},
        {"dialog\nopen Studioinputs\ndialog\nopen Leisuredesk\nclose ok\nclose ok\n", 3},
        {"clickat 10\n", 1},
        {"clickat 10 ten\n", 1},
        {"clickat 10 20 30\n", 1},
        {"clickat 10 40000\n", 1},
        {"dialog now\n", 1},
        {"close maybe\n", 1},
        {"open Leisuredesk\nclose ok\n", 2},
        {"open Leisuredesk\ndialog\n", 2},
        {"open Leisuredesk\ndialog\nclose ok\n", 2},
        {"open Leisuredesk\ndialog\nclick 31003\nsnap a.png\n", 2},
        {"dialog\nclick 31003\nopen Leisuredesk\nclose ok\n", 3},
        {"open Leisuredesk\ndialog\nclick 1\ndialog\nclick 2\nclose ok\n", 2},
    };
    for (const auto& c : cases) {
        // The list starts with one default action so that the size check below can tell an
        // untouched list from one that was cleared or partly filled.
        std::vector<UiShotAction> actions{UiShotAction{}};
        UiShotScriptError error;
        EXPECT_FALSE(ParseUiShotScript(c.script, &actions, &error)) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        EXPECT_FALSE(error.message.empty()) << c.script;
        EXPECT_EQ(actions.size(), 1u) << "nothing is handed out from a bad script";
    }
}

// A target that asks in a dialog while it opens: the dialog's lines up to its close, then the target's.
TEST(UiShotScript, ADialogBeforeTheFirstOpenIsTheOneTheTargetAsks)
{
    // The open may stand inside a dialog block only here, as the first action of a block that
    // comes before any other open. The cases above refuse it anywhere else in a block.
    const char* script =
        "dialog\n"
        "open Studioinputs\n"
        "snap prompt.png\n"
        "close cancel\n"
        "tab 52360 2\n";
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript(script, &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].verb, UiShotVerb::Dialog);
    EXPECT_EQ(actions[0].end, 3u);
    EXPECT_EQ(actions[3].value, IDCANCEL);
    EXPECT_EQ(actions[4].verb, UiShotVerb::Tab);
    EXPECT_EQ(actions[4].id, 52360u);
    EXPECT_EQ(actions[4].value, 2);
}

// A dialog's own controls: text typed into one of its boxes, an item picked.
TEST(UiShotScript, DialogControlVerbs)
{
    // With two or more words, a leading number is the id of the box and the rest is the text,
    // quoted or not.
    const char* script =
        "type 1019 \"Mix A\"\n"
        "type 1019 Mix B\n"
        "type 12\n"
        "select 1036 2\n";
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript(script, &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].id, 1019u);
    EXPECT_EQ(actions[0].text, "Mix A");
    EXPECT_EQ(actions[1].id, 1019u);
    EXPECT_EQ(actions[1].text, "Mix B");
    // One word is the text itself.
    EXPECT_EQ(actions[2].id, 0u);
    EXPECT_EQ(actions[2].text, "12");
    EXPECT_EQ(actions[3].verb, UiShotVerb::Select);
    EXPECT_EQ(actions[3].id, 1036u);
    EXPECT_EQ(actions[3].value, 2);
}

// The card's mode as another program sets it, and a picture of the window with everything over it.
TEST(UiShotScript, ModeAndWholePicture)
{
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript("open Arcadedesk\nmode 2\nsnapwhole \"refused box.png\"\n", &actions, &error))
        << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[1].verb, UiShotVerb::Mode);
    // The mode is kept in id, while the number of a speakers line goes into value.
    EXPECT_EQ(actions[1].id, 2u);
    EXPECT_EQ(actions[2].verb, UiShotVerb::SnapWhole);
    EXPECT_EQ(actions[2].text, "refused box.png");
}

// A recording names its file, before the target opens or after.
TEST(UiShotScript, RecordNamesItsFile)
{
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    // Here a record stands before the open and is accepted, and the name may be quoted or bare as
    // for a picture.
    ASSERT_TRUE(ParseUiShotScript("record first.wav\nopen Leisuredesk\nrecord \"second take.wav\"\n", &actions, &error))
        << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].verb, UiShotVerb::Record);
    EXPECT_EQ(actions[0].text, "first.wav");
    EXPECT_EQ(actions[2].verb, UiShotVerb::Record);
    EXPECT_EQ(actions[2].text, "second take.wav");
}

// The card's speaker configuration by its number.
TEST(UiShotScript, SpeakersTakeTheConfigurationsNumber)
{
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript("open Arcadedesk\nspeakers 7\n", &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].verb, UiShotVerb::Speakers);
    // Only a plain number is taken: "quad" and -1 are among the bad lines above.
    EXPECT_EQ(actions[1].value, 7);
}

// A recording's verbs: the wait for the card's capture, and the picture of the window the target shows
// beside its own.
TEST(UiShotScript, CaptureAndTheOwnedWindowsPicture)
{
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript("open Studiooutputs\nclick 3003\ncapture\nadvance 100\nsnapowned list.png\n", &actions, &error))
        << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 5u);
    // The verb stands alone; a word after it, as in "capture now", is refused.
    EXPECT_EQ(actions[2].verb, UiShotVerb::Capture);
    EXPECT_EQ(actions[2].line, 3);
    EXPECT_EQ(actions[4].verb, UiShotVerb::SnapOwned);
    EXPECT_EQ(actions[4].text, "list.png");
}

// The consoles' verbs: a variant of the machine, screens, keys, text and pixels.
TEST(UiShotScript, ConsoleVerbsAndVariants)
{
    const char* script =
        "open Leisuredesk classic\n"
        "goto 250\n"
        "key Escape\n"
        "key pagedown\n"
        "key f12\n"
        "key q\n"
        "type \"Hello, world #1\"\n"
        "clickat 155 -17\n"
        "open Pivotrun onemode\n"
        "open Startdesk\n";
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript(script, &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 10u);
    // The second word is split off as the variant and does not stay in the target's name. A second
    // word that names no variant makes the line bad, as "open two words" does.
    EXPECT_EQ(actions[0].text, "Leisuredesk");
    EXPECT_EQ(actions[0].variant, UiShotVariant::Classic);
    EXPECT_EQ(actions[1].verb, UiShotVerb::GoTo);
    EXPECT_EQ(actions[1].id, 250u);
    EXPECT_EQ(actions[2].verb, UiShotVerb::Key);
    // Key names become Win32 virtual-key codes, and their case does not matter: "Escape",
    // "pagedown" and "f12" are all taken.
    EXPECT_EQ(actions[2].id, VK_ESCAPE);
    EXPECT_EQ(actions[3].id, VK_NEXT);
    EXPECT_EQ(actions[4].id, VK_F12);
    // The virtual-key code of a letter is its capital in ASCII, so a small q must come out as 'Q'.
    EXPECT_EQ(actions[5].id, static_cast<UINT>('Q'));
    EXPECT_EQ(actions[6].verb, UiShotVerb::Type);
    EXPECT_EQ(actions[6].text, "Hello, world #1");
    EXPECT_EQ(actions[7].verb, UiShotVerb::ClickAt);
    EXPECT_EQ(actions[7].point.x, 155);
    // A negative coordinate parses. Whether the point lies on the window is known only once a
    // target is open, so the tool refuses it while running.
    EXPECT_EQ(actions[7].point.y, -17);
    EXPECT_EQ(actions[8].variant, UiShotVariant::OneMode);
    // An open without a second word gets Usual, even though the open before it named a variant.
    EXPECT_EQ(actions[9].variant, UiShotVariant::Usual);
}

// A dialog is paired with its close, nested ones innermost first.
TEST(UiShotScript, DialogsArePairedWithTheirCloses)
{
    // The actions count from 0: the outer dialog is 1, the inner one 4, their closes 8 and 6. A
    // close belongs to the dialog opened last, so "close yes" ends the inner block, and the snap
    // after it falls in the outer one.
    const char* script =
        "open Leisuredesk\n"
        "dialog\n"
        "click 31003\n"
        "type \"My Mix\"\n"
        "dialog\n"
        "click 1\n"
        "close yes\n"
        "snap save.png\n"
        "close cancel\n"
        "snap after.png\n";
    std::vector<UiShotAction> actions;
    UiShotScriptError error;
    ASSERT_TRUE(ParseUiShotScript(script, &actions, &error)) << error.line << ": " << error.message;
    ASSERT_EQ(actions.size(), 10u);
    EXPECT_EQ(actions[1].verb, UiShotVerb::Dialog);
    EXPECT_EQ(actions[1].end, 8u);
    EXPECT_EQ(actions[4].end, 6u);
    EXPECT_EQ(actions[6].verb, UiShotVerb::Close);
    // The answer stays with the close, so each of the nested dialogs can be ended by a different
    // button.
    EXPECT_EQ(actions[6].value, IDYES);
    EXPECT_EQ(actions[8].value, IDCANCEL);
}

}  // namespace

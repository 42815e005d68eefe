#pragma once
// The snapshot tool's script: one action per line, '#' starts a comment.
//   open <target> [classic|onemode]  click <id>        drag <id> <pos>    turn <id> <pos>
//   menu <command id or item text>   answer <button>  advance <ms>       snap <file.png>
//   goto <screen id>                 key <key>        type <text>        clickat <x> <y>
//   dialog                           close <button>   select <id> <item> tab <id> <index>
//   record <file.wav>                mode <mode>      snapwhole <file.png>
//   speakers <number>                capture          snapowned <file.png>
// "menu" and "answer" say what the next menu or message box gets, so they come before the action
// that opens it. "dialog" says the next action opens a modal dialog: the lines after that action run
// while it is open, acting on it and picturing it, up to the "close" that ends it as its button would;
// before "open", it is the dialog the target asks while it opens.
// "record" writes what the card plays from that line on to a WAV file, as spatifex-play writes it.
// "mode" sets the card's device mode (2 Leisure, 3 Studio, 4 Arcade) as another program would.
// "snapwhole" pictures the target's window with everything over it (its dialogs and their boxes), also
// from inside a dialog, where "snap" pictures the dialog alone.
// "snapowned" pictures the uppermost window the target shows beside its own and owns (a modeless dialog
// such as a list of recordings) alone.
// "speakers" sets the card's speaker configuration as another program would, by the consoles' number for
// it (0 stereo, 1 quad, 2 5.1, 3 6.1, 4 7.1, 5 headphones, 7 4.0 with side speakers ...).
// "capture" waits until the card's capture runs: a recording the target started opens it on a thread of
// its own, and the card's time that passes before then is not recorded. While a capture is open, each
// step of "advance" waits until the recording has read what the card captured.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/user32/user_types.h"

enum class UiShotVerb { Open, Click, Drag, Turn, Menu, Answer, Advance, Snap, GoTo, Key, Type, ClickAt, Dialog, Close, Select, Tab, Record, Mode, SnapWhole, Speakers, Capture, SnapOwned };

// How a target's machine differs from the usual: the classic device model (core audio withheld), a card
// that offers one mode, or the speaker configurations withheld from the consoles ("NoShow" 1).
enum class UiShotVariant { Usual, Classic, OneMode, NoShow };

struct UiShotAction {
    UiShotVerb verb = UiShotVerb::Open;
    int line = 0;
    std::string text;  // open: the name; snap, snapwhole, snapowned, record: the file; menu: the item text (when not by command); type: the text
    UINT id = 0;       // click, drag, turn, select, tab: the control; menu: the command (0: by text); goto: the screen; key:
                       // its code; type: the dialog's box (0: the window with the focus); mode: the mode
    int value = 0;     // drag, turn: the position; select: the item; tab: the tab's index; answer, close: the button (IDOK ...); advance: milliseconds;
                       // speakers: the configuration's number
    size_t end = 0;    // dialog: the index of its close
    POINT point{};     // clickat: the pixel of the window's picture
    UiShotVariant variant = UiShotVariant::Usual;  // open
};

// The virtual-key code of a key's name in a script (Escape, Enter, Tab, Backspace, Space, Up, Down, Left,
// Right, Home, End, PageUp, PageDown, Insert, Delete, F1 to F12, a letter or a digit); 0 for none.
UINT UiShotKeyCode(std::string_view name);

struct UiShotScriptError {
    int line = 0;
    std::string message;
};

// False at the first bad line (its number and why in *error); nothing is run before the whole script
// has been read. A "dialog" needs an action after it and its own "close" later; a "close" needs a dialog.
bool ParseUiShotScript(std::string_view script, std::vector<UiShotAction>* actions, UiShotScriptError* error);

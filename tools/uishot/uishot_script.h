#pragma once
// The snapshot tool's script: one action per line, '#' starts a comment.
//   open <component or program>   click <id>        drag <id> <pos>    turn <id> <pos>
//   menu <command id or item text> answer <button>  advance <ms>       snap <file.png>
// "menu" and "answer" say what the next menu or message box gets, so they come before the action
// that opens it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/user32/user_types.h"

enum class UiShotVerb { Open, Click, Drag, Turn, Menu, Answer, Advance, Snap };

struct UiShotAction {
    UiShotVerb verb = UiShotVerb::Open;
    int line = 0;
    std::string text;  // open: the name; snap: the file; menu: the item text (when not by command)
    UINT id = 0;       // click, drag, turn: the control; menu: the command (0: by text)
    int value = 0;     // drag, turn: the position; answer: the button (IDOK ...); advance: milliseconds
};

struct UiShotScriptError {
    int line = 0;
    std::string message;
};

// False at the first bad line (its number and why in *error); nothing is run before the whole script
// has been read.
bool ParseUiShotScript(std::string_view script, std::vector<UiShotAction>* actions, UiShotScriptError* error);

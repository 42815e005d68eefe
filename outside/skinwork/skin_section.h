#pragma once
// A skin section's descriptor: one control per line,
//   control <id> <kind> <left> <top> <right> <bottom> ["default text"]
// with kinds area, button, checkbox, label, slider, dial, picture, toolbar, transition, tab; '#' starts a
// comment.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/user32/user_types.h"

enum class SkinControlKind { Area, Button, CheckBox, Label, Slider, Dial, Picture, ToolBar, Transition, Tab, Meter };

struct SkinControlDesc {
    UINT id = 0;
    SkinControlKind kind = SkinControlKind::Area;
    RECT rect{};
    std::u16string text;
};

// nullopt (and the reason in *error) for any malformed line, duplicate id or bad rectangle.
std::optional<std::vector<SkinControlDesc>> ParseSkinSection(std::string_view text, std::string* error);
bool IsWindowKind(SkinControlKind kind);

#pragma once
// Where a tracked menu and a message box lie, and their rows and buttons: one layout for the pictures that
// draw them and for the screen that takes the clicks on them. It counts characters, not font metrics, so
// that a picture's dump is the same whatever fonts the machine has; the painter fits the text into it.
#include <vector>

#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box.h"

// A menu tracked at a point (TPM_RIGHTALIGN and TPM_BOTTOMALIGN put that corner there).
RECT MenuLayoutRect(const std::vector<TrackedMenuItem>& items, UINT flags, POINT at);
// The row of items[index] inside the menu's rectangle; a separator's row is its thin gap.
RECT MenuLayoutRow(const RECT& menu, const std::vector<TrackedMenuItem>& items, size_t index);
// The index of the item whose row holds the point, or -1.
int MenuLayoutItemAt(const RECT& menu, const std::vector<TrackedMenuItem>& items, POINT point);

// A box's rectangle, centred on its owner's.
RECT MessageBoxLayoutRect(const std::u16string& text, UINT type, const RECT& owner);
// The box's buttons by its type (MB_OK ...), as their ids (IDOK ...), left to right.
std::vector<int> MessageBoxButtons(UINT type);
// The rectangle of the index-th button inside the box's.
RECT MessageBoxButtonRect(const RECT& box, UINT type, size_t index);
// Height of the box's caption bar.
inline constexpr int kMessageBoxCaption = 28;

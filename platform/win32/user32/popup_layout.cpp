/*
 * Turns item flags, text lengths and fixed pixel sizes into the rectangles of menus, rows, message
 * boxes and buttons. No state is kept, so equal input gives equal geometry. Hit testing goes
 * through MenuLayoutRow, so a click finds the row exactly as it was laid out. Box width and button
 * positions both depend on the list from MessageBoxButtons.
 */
#include "platform/win32/user32/popup_layout.h"

#include <algorithm>

namespace {

constexpr int kCharWidth = 7;
constexpr int kLineHeight = 18;
constexpr int kMenuRow = 22;
constexpr int kMenuSeparator = 9;
constexpr int kMenuBorder = 2;
constexpr int kButtonWidth = 80;
constexpr int kButtonPitch = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonStrip = 36;  // the buttons' strip at the bottom of a box

int RowHeight(const TrackedMenuItem& item) { return (item.flags & MF_SEPARATOR) ? kMenuSeparator : kMenuRow; }

// Keeps empty pieces: empty text gives one empty line, and a trailing newline adds one, so there
// is always a line to measure.
std::vector<std::u16string> Lines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        lines.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

RECT MenuLayoutRect(const std::vector<TrackedMenuItem>& items, UINT flags, POINT at)
{
    size_t longest = 0;
    int height = 2 * kMenuBorder;
    for (const auto& item : items) {
        height += RowHeight(item);
        longest = std::max(longest, std::min<size_t>(item.text.size(), 200) + 4);  // a tab's gap
    }
    // Two 10-character items and a textless separator give 14 * 7 + 48 = 146 wide and 4 + 22 + 22
    // + 9 = 57 high.
    const int width = std::max(100, static_cast<int>(longest) * kCharWidth + 48);
    LONG left = at.x;
    LONG top = at.y;
    if (flags & TPM_RIGHTALIGN) left -= width;
    if (flags & TPM_BOTTOMALIGN) top -= height;
    return RECT{left, top, left + width, top + height};
}

// An index past the end yields a zero-height row below the last item.
RECT MenuLayoutRow(const RECT& menu, const std::vector<TrackedMenuItem>& items, size_t index)
{
    LONG top = menu.top + kMenuBorder;
    for (size_t i = 0; i < index && i < items.size(); ++i) top += RowHeight(items[i]);
    const int height = index < items.size() ? RowHeight(items[index]) : 0;
    return RECT{menu.left + kMenuBorder, top, menu.right - kMenuBorder, top + height};
}

int MenuLayoutItemAt(const RECT& menu, const std::vector<TrackedMenuItem>& items, POINT point)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT row = MenuLayoutRow(menu, items, i);
        // Right and bottom are exclusive, so neighbouring rows never both claim a point; a
        // separator's index is returned too.
        if (point.x >= row.left && point.x < row.right && point.y >= row.top && point.y < row.bottom) return static_cast<int>(i);
    }
    return -1;
}

RECT MessageBoxLayoutRect(const std::u16string& text, UINT type, const RECT& owner)
{
    const bool icon = (type & MB_ICONMASK) != 0;
    const int iconWidth = icon ? 48 : 0;
    const auto lines = Lines(text);
    size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    const int textWidth = std::clamp(static_cast<int>(std::min<size_t>(longest, 1000)) * kCharWidth, 120, 400);
    int rows = 0;
    // Rounds up to wrapped rows, at least one per line: 60 characters take 420 pixels, so at width
    // 400 they need (420 + 399) / 400 = 2.
    for (const auto& line : lines)
        rows += std::max(1, static_cast<int>((std::min<size_t>(line.size(), 10000) * kCharWidth + textWidth - 1) / textWidth));
    const int buttons = static_cast<int>(MessageBoxButtons(type).size());
    const int width = std::max(textWidth + iconWidth + 32, buttons * kButtonPitch + 16);
    const int height = kMessageBoxCaption + 16 + std::max(std::min(rows, 60) * kLineHeight, icon ? 32 : kLineHeight) + 16 + kButtonStrip;
    const LONG left = owner.left + (owner.right - owner.left - width) / 2;
    const LONG top = owner.top + (owner.bottom - owner.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

std::vector<int> MessageBoxButtons(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

RECT MessageBoxButtonRect(const RECT& box, UINT type, size_t index)
{
    const LONG count = static_cast<LONG>(MessageBoxButtons(type).size());
    // Packs the buttons to the right: with box.right at 300, two buttons start at 124 and 212, and
    // the last ends at 292.
    const LONG left = box.right - count * kButtonPitch + static_cast<LONG>(index) * kButtonPitch;
    const LONG top = box.bottom - kButtonStrip + 4;
    return RECT{left, top, left + kButtonWidth, top + kButtonHeight};
}

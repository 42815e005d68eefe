/*
 * Reads live windows into a tree of plain nodes, and writes such a tree as text. ReadSnapshotTree
 * has one Reader go down from the window through the engine's controls and the child windows, then
 * adds owned windows, message boxes and menus as popups. Rectangles are turned into picture
 * coordinates on the way, with 0,0 at the window's top left corner. The root has to be read first,
 * because the Reader remembers where each window lies and boxes are placed by their owner's
 * rectangle. DumpSnapshotTree walks the finished tree and needs no windows.
 */
#include "outside/skinwork/snapshot_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/wide_string.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/list_view.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_inspect.h"

namespace {

// Window trees are ours, but SetParent can make a loop and nothing bounds the depth.
constexpr int kMaxDepth = 64;
// Pictures past this size would take gigabytes; larger windows are cut at the edge.
constexpr int kMaxSide = 16384;

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// One Reader serves a whole snapshot: the places and the set of windows already entered carry over
// from the root to the owned windows.
class Reader {
public:
    explicit Reader(ISkinworkTest* engine) : engine_(engine) {}

    // The rect passed in is already in picture coordinates and is used in place of view.rect,
    // which is relative to the parent or the screen. top is set for the root and for owned
    // windows, and turns off the reading as a button, list or engine control.
    SnapshotNode ReadWindow(const WindowView& view, RECT rect, int depth, bool top)
    {
        SnapshotNode node;
        node.kind = SnapshotNode::Kind::Window;
        node.rect = rect;
        node.visible = (view.style & WS_VISIBLE) != 0;
        node.enabled = !(view.style & WS_DISABLED);
        node.text = view.text;
        node.className = view.className;
        node.style = view.style;
        // The picture's own window is the picture; child and owned windows are named by their ids.
        node.id = top && !view.owner ? 0 : view.id;
        node.dialog = WideEqualNoCase(view.className, kDialogClassName);
        if (!top && WideEqualNoCase(view.className, kButtonClassName)) {
            // The button type is a number in the low bits, not a set of flags, so it is masked out
            // and compared whole. Three-state boxes are not among the types taken as checkable.
            const DWORD type = view.style & BS_TYPEMASK;
            node.checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                             type == BS_AUTORADIOBUTTON;
            if (node.checkable) node.buttonChecked = ButtonCheck(view.hwnd) == BST_CHECKED;
        }
        if (!top && (WideEqualNoCase(view.className, kListBoxClassName) ||
                     WideEqualNoCase(view.className, kComboBoxClassName))) {
            node.listed = true;
            node.listItems = ListItems(view.hwnd);
        }
        if (!top && WideEqualNoCase(view.className, kListViewClassName)) {
            // A list view reads as lines: its headers, then each row's texts side by side.
            node.listed = true;
            // The gap of three spaces is added only once something has been joined: "Name" and
            // "Size" give "Name   Size", while an empty first text and "Size" give just "Size".
            auto line = [](const std::vector<std::u16string>& texts) {
                std::u16string joined;
                for (const std::u16string& text : texts) joined += (joined.empty() ? u"" : u"   ") + text;
                return joined;
            };
            // The header line goes in even when it is empty, so row n of the list view is at index
            // n + 1 in listItems.
            node.listItems.push_back({line(ListViewHeaders(view.hwnd)), false});
            for (const ListViewRow& row : ListViewRows(view.hwnd)) node.listItems.push_back({line(row.texts), row.selected});
        }
        // The place is noted before the return for hidden windows, so a message box owned by a
        // hidden window can still be placed.
        places_[view.hwnd] = rect;
        GetWindowCanvas(view.hwnd, &node.painted.pixels, &node.painted.width, &node.painted.height);
        if (!top && view.parent) ReadWindowControl(view, &node);
        // Hidden windows are listed, but nothing inside them.
        if ((!node.visible && !top) || depth >= kMaxDepth || !seen_.insert(view.hwnd).second) return node;
        // Controls go in before the child windows, and the painter draws children in order, so
        // child windows lie over the engine's controls. This point is reached once per window:
        // seen_ stops a parent loop, and a window at the depth limit is listed without its
        // contents.
        if (engine_)
            for (const SkinControlData* c : engine_->Controls(view.hwnd)) node.children.push_back(ReadControl(*c, rect));
        for (HWND child : view.children) {
            WindowView cv;
            // A child that can no longer be viewed is left out, and its siblings are still read.
            if (!ViewWindow(child, &cv)) continue;
            node.children.push_back(ReadWindow(cv, Offset(cv.rect, rect.left, rect.top), depth + 1, false));
        }
        return node;
    }

    const std::map<HWND, RECT>& Places() const { return places_; }
    bool Seen(HWND hwnd) const { return seen_.count(hwnd) != 0; }

private:
    // The control's rectangle is relative to the window that holds it, so owner must be that
    // window's place in the picture.
    SnapshotNode ReadControl(const SkinControlData& c, RECT owner)
    {
        SnapshotNode node;
        node.kind = SnapshotNode::Kind::Control;
        node.rect = Offset(c.rect, owner.left, owner.top);
        node.visible = (c.state & ZON_STATE_VISIBLE) != 0;
        node.enabled = (c.state & ZON_STATE_ENABLED) != 0;
        node.id = c.id;
        node.skinned = true;
        node.control = c.kind;
        node.text = c.text;
        node.checked = c.checked;
        // Bit 0 says checked and the lights are added to it: a checked button with lights 2 gets
        // 3. The painter tests bit 2 for the corner light, and the dump writes the number when it
        // is above 1.
        node.buttonState = (c.checked ? 1u : 0u) | c.lights;
        node.position = c.position;
        node.minimum = c.minimum;
        node.maximum = c.maximum;
        node.secondaryText = c.secondaryText;
        node.valueText = c.valueText;
        node.bitmapPath = c.bitmapPath;
        // Only the pixels are taken. The bitmap handle stays with the control and is not deleted
        // here.
        if (c.image) ReadBitmapPixels(c.image, &node.image.pixels, &node.image.width, &node.image.height);
        return node;
    }

    // The engine lists window controls under their parent, so the parent's list is searched for
    // this handle and the first match is used. Without an engine or a match the node stays as it
    // was and is drawn as an ordinary window.
    void ReadWindowControl(const WindowView& view, SnapshotNode* node)
    {
        if (!engine_) return;
        for (const SkinWindowData* w : engine_->WindowControls(view.parent)) {
            if (w->window != view.hwnd) continue;
            node->skinned = true;
            node->control = w->kind;
            node->position = w->position;
            node->minimum = w->minimum;
            node->maximum = w->maximum;
            node->mode = w->mode;
            node->frame = w->frame;
            node->toolbarValue = w->toolbarValue;
            node->toolbarItems = w->items;
            node->tabs = w->tabs;
            node->selected = w->selected;
            node->transitions = w->transitions.size();
            return;
        }
    }

    ISkinworkTest* engine_;
    // Rectangles in picture coordinates, for hidden windows too, but not for windows inside a
    // hidden one, which are not read.
    std::map<HWND, RECT> places_;
    std::set<HWND> seen_;
};

// The owner's rectangle is in picture coordinates, so the box laid out against it needs no further
// shift.
SnapshotNode MessageBoxNode(const MessageBoxRecord& box, const RECT& owner)
{
    SnapshotNode node;
    node.kind = SnapshotNode::Kind::MessageBox;
    node.caption = box.caption;
    node.text = box.text;
    node.boxType = box.type;
    node.answer = box.answer;
    node.rect = MessageBoxLayoutRect(box.text, box.type, owner);
    return node;
}

SnapshotNode MenuNode(const TrackedMenuRecord& menu, POINT origin)
{
    SnapshotNode node;
    node.kind = SnapshotNode::Kind::Menu;
    node.items = menu.items;
    node.chosen = menu.result;
    // The menu is laid out at its screen position and then moved by the root's screen origin. With
    // the origin at 400,250, a layout whose corner is at 500,300 lands at 100,50.
    node.rect = Offset(MenuLayoutRect(menu.items, menu.flags, POINT{menu.x, menu.y}), -origin.x, -origin.y);
    return node;
}

void Quote(std::string* out, const std::u16string& text)
{
    *out += '"';
    // Going byte by byte is sound in UTF-8, as the bytes of a longer character are never equal to
    // an ASCII one.
    for (char c : Utf16ToUtf8Lossy(text)) {
        // This adds just the backslash; the quote or backslash itself falls through to the last
        // else. Escaping line breaks keeps one node on one line of the dump.
        if (c == '"' || c == '\\') *out += '\\';
        if (c == '\n') *out += "\\n";
        else if (c == '\t') *out += "\\t";
        else if (c == '\r') *out += "\\r";
        else *out += c;
    }
    *out += '"';
}

const char* KindName(SkinControlKind kind)
{
    switch (kind) {
    case SkinControlKind::Area:
        return "area";
    case SkinControlKind::Button:
        return "button";
    case SkinControlKind::CheckBox:
        return "checkbox";
    case SkinControlKind::Label:
        return "label";
    case SkinControlKind::Slider:
        return "slider";
    case SkinControlKind::Dial:
        return "dial";
    case SkinControlKind::Picture:
        return "picture";
    case SkinControlKind::ToolBar:
        return "toolbar";
    case SkinControlKind::Transition:
        return "transition";
    case SkinControlKind::Tab:
        return "tab";
    case SkinControlKind::Meter:
        return "meter";
    }
    return "?";
}

std::string Place(const RECT& r)
{
    // RECT{10, 20, 110, 50} reads "at 10,20 100x30": the corner, then width and height rather than
    // the far corner.
    return "at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(Width(r)) + "x" +
           std::to_string(Height(r));
}

// Appends one line for the node, then its menu items and its children one level deeper, at two
// spaces a level. Changes to the wording or order change the text for whoever compares dumps.
void DumpNode(const SnapshotNode& node, int depth, std::string* out)
{
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    switch (node.kind) {
    case SnapshotNode::Kind::Window:
        line += "window ";
        Quote(&line, node.className);
        // An id of 0 is left out, which is what the picture's own window has.
        if (node.id) line += " id " + std::to_string(node.id);
        line += " " + Place(node.rect);
        // WS_CHILD is tested first, so a window with both bits reads as a child.
        line += (node.style & WS_CHILD) ? " child" : (node.style & WS_POPUP) ? " popup" : " overlapped";
        if (node.style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) line += " framed";
        if (!node.text.empty()) {
            line += " ";
            Quote(&line, node.text);
        }
        if (node.checkable) line += node.buttonChecked ? " checked" : " unchecked";
        if (node.listed) {
            line += " items";
            for (const ListItemView& item : node.listItems) {
                line += item.selected ? " *" : " ";
                Quote(&line, item.text);
            }
        }
        break;
    case SnapshotNode::Kind::Control:
        line += "control " + std::to_string(node.id) + " " + KindName(node.control) + " " + Place(node.rect);
        if (!node.text.empty()) {
            line += " ";
            Quote(&line, node.text);
        }
        break;
    case SnapshotNode::Kind::MessageBox:
        line += "messagebox " + Place(node.rect) + " ";
        Quote(&line, node.caption);
        line += " ";
        Quote(&line, node.text);
        line += " buttons";
        for (int b : MessageBoxButtons(node.boxType)) line += std::string(" ") + MessageBoxButtonName(b);
        line += " answer " + std::string(MessageBoxButtonName(node.answer));
        break;
    case SnapshotNode::Kind::Menu:
        line += "menu " + Place(node.rect) + " chose " + std::to_string(node.chosen);
        break;
    }
    // Covers the engine's own controls and windows taken as controls. A control's line has already
    // named its kind, so " is " is added for windows only.
    if (node.skinned) {
        if (node.kind == SnapshotNode::Kind::Window) line += std::string(" is ") + KindName(node.control);
        switch (node.control) {
        case SkinControlKind::Button:
        case SkinControlKind::CheckBox:
            if (node.checked) line += " checked";
            // A state of 1 means just checked, which the word before has already said.
            if (node.buttonState > 1) line += " state " + std::to_string(node.buttonState);
            break;
        case SkinControlKind::Slider:
        case SkinControlKind::Dial:
            line += " position " + std::to_string(node.position) + " of " + std::to_string(node.minimum) + ".." +
                    std::to_string(node.maximum);
            if (node.control == SkinControlKind::Dial && node.mode) line += " mode " + std::to_string(node.mode);
            if (!node.valueText.empty()) {
                line += " value ";
                Quote(&line, node.valueText);
            }
            break;
        case SkinControlKind::Meter:
            line += " value " + std::to_string(node.position) + " of " + std::to_string(node.minimum) + ".." +
                    std::to_string(node.maximum);
            break;
        case SkinControlKind::Picture:
            line += " frame " + std::to_string(node.frame);
            break;
        case SkinControlKind::ToolBar:
            line += " value " + std::to_string(node.toolbarValue);
            for (const SkinToolBarItem& item : node.toolbarItems) {
                line += " item " + std::to_string(item.command) + " style " + std::to_string(item.style) + " ";
                Quote(&line, item.text);
            }
            break;
        case SkinControlKind::Transition:
            line += " transitions " + std::to_string(node.transitions);
            break;
        case SkinControlKind::Tab:
            line += " selected " + std::to_string(node.selected);
            for (const SkinTabItem& tab : node.tabs) {
                line += " tab ";
                Quote(&line, tab.text);
            }
            break;
        default:
            break;
        }
        if (!node.secondaryText.empty()) {
            line += " second ";
            Quote(&line, node.secondaryText);
        }
        if (!node.bitmapPath.empty()) {
            line += " bitmap ";
            Quote(&line, node.bitmapPath);
        }
    }
    if (!node.visible) line += " hidden";
    if (!node.enabled) line += " disabled";
    *out += line + "\n";
    for (const auto& item : node.items) {
        std::string row(static_cast<size_t>(depth + 1) * 2, ' ');
        if (item.flags & MF_SEPARATOR) {
            row += "separator";
        } else {
            // A submenu is written without its id, as its entry opens a menu rather than giving a
            // command.
            row += (item.flags & MF_POPUP) ? "submenu " : "item " + std::to_string(item.id) + " ";
            Quote(&row, item.text);
            if (item.flags & MF_CHECKED) row += " checked";
            if (item.flags & (MF_GRAYED | MF_DISABLED)) row += " grayed";
        }
        *out += row + "\n";
    }
    for (const auto& child : node.children) DumpNode(child, depth + 1, out);
}

}  // namespace

// The names serve both the painter's button texts and the dump. An id without a button, such as an
// answer that is not known here, gives "?".
const char* MessageBoxButtonName(int id)
{
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    default:
        return "?";
    }
}

HWND TopLevelOf(HWND window)
{
    WindowView view;
    // Climbs from parent to parent. The limit of 64 steps ends a loop of parents, and a window
    // that cannot be viewed ends the climb where it stands.
    for (int depth = 0; depth < 64 && ViewWindow(window, &view) && view.parent; ++depth) window = view.parent;
    return window;
}

SnapshotTree ReadSnapshotTree(HWND window, ISkinworkTest* engine, ULONGLONG popupsSince)
{
    SnapshotTree tree;
    WindowView root;
    // A window that cannot be viewed gives the tree as constructed, with nothing read into it.
    if (!ViewWindow(window, &root)) return tree;
    // Only the picture is limited; the root keeps its full rectangle. A window 20000 wide gives a
    // picture 16384 wide, and the painter loses what lies past the edge.
    tree.width = std::clamp(Width(root.rect), 0, kMaxSide);
    tree.height = std::clamp(Height(root.rect), 0, kMaxSide);
    Reader reader(engine);
    tree.root = reader.ReadWindow(root, RECT{0, 0, Width(root.rect), Height(root.rect)}, 0, true);
    const POINT origin = root.screenOrigin;

    // Visible windows the window owns (and the windows they own), back to front.
    std::vector<HWND> order = TopLevelWindows();
    std::reverse(order.begin(), order.end());
    // The search starts from the window and its top-level window too, so the windows owned by the
    // latter are found when the snapshot is of a child.
    std::set<HWND> owners{window, TopLevelOf(window)};
    bool grew = true;
    std::vector<WindowView> owned;
    // An owned window can come up before its owner is known, so passes are made until one adds
    // nothing. If B is owned by A, A by the window, and B comes first in order, the first pass
    // takes A and the second B. A window enters owners once, so the loop ends.
    while (grew) {
        grew = false;
        for (HWND h : order) {
            WindowView v;
            if (owners.count(h) || !ViewWindow(h, &v) || !v.owner || !owners.count(v.owner) || !(v.style & WS_VISIBLE)) continue;
            owners.insert(h);
            owned.push_back(v);
            grew = true;
        }
    }
    // The search found the windows in order of ownership; this goes through the z-order again so
    // that the front one is read, and drawn, last.
    for (HWND h : order)
        for (const auto& v : owned)
            if (v.hwnd == h)
                tree.popups.push_back(reader.ReadWindow(v, Offset(v.rect, -origin.x, -origin.y), 0, true));

    // Boxes and menus over their owner, in the order they were shown.
    auto ownerPlace = [&](HWND owner, RECT* place) {
        // A box or menu without an owner is placed over the whole root.
        if (!owner) {
            *place = tree.root.rect;
            return true;
        }
        auto it = reader.Places().find(owner);
        // An owner that was not read has no place in this picture, so its box or menu is left out.
        if (it == reader.Places().end()) return false;
        *place = it->second;
        return true;
    };
    std::vector<std::pair<ULONGLONG, SnapshotNode>> shown;
    for (const auto& box : RecentMessageBoxes(popupsSince)) {
        RECT place;
        if (ownerPlace(box.owner, &place)) shown.emplace_back(box.serial, MessageBoxNode(box, place));
    }
    for (const auto& menu : RecentTrackedMenus(popupsSince)) {
        RECT place;
        if (ownerPlace(menu.owner, &place)) shown.emplace_back(menu.serial, MenuNode(menu, origin));
    }
    // Boxes and menus come from two lists, and their serials merge them: a box with serial 5 goes
    // under a menu with serial 7 and over one with serial 3.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // They are added after the owned windows and so are painted over them.
    for (auto& [serial, node] : shown) tree.popups.push_back(std::move(node));
    return tree;
}

// Each popup follows a line "over" and is indented one level, which sets it apart from the root's
// children.
std::string DumpSnapshotTree(const SnapshotTree& tree)
{
    std::string out = "picture " + std::to_string(tree.width) + "x" + std::to_string(tree.height) + "\n";
    DumpNode(tree.root, 0, &out);
    for (const auto& popup : tree.popups) {
        out += "over\n";
        DumpNode(popup, 1, &out);
    }
    return out;
}

/*
 * Draws a snapshot tree into 32-bit pixels with cairo, with Pango for the texts. PaintSnapshot
 * makes the pixel buffer and hands it to PaintSnapshotRegion, which wraps the memory in a cairo
 * surface, clips to the region and runs one Painter over the tree. The Painter paints parents
 * before children and the root before the popups, so what comes later in the tree lies on top.
 * ScreenPainterScope installs PaintForScreen as the display's painter; that callback reads a fresh
 * tree with the engine kept in g_screenEngine and ends in the same PaintSnapshotRegion.
 * WriteSnapshotPng saves a finished picture.
 */
#include "outside/skinwork/snapshot_painter.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "outside/skinwork/skin_geometry.h"
#include "platform/base/wide_string.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/window_constants.h"

namespace {

constexpr const SnapshotColours& C = kSnapshotColours;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTextPixels = kSnapshotTextPixels;

// Menu texts carry mnemonics: "&&" is an ampersand, a single '&' marks the next letter.
std::u16string WithoutMnemonics(const std::u16string& text)
{
    std::u16string out;
    // "Save && E&xit" becomes "Save & Exit": the first '&' sees its twin, writes one and steps
    // over the second, while the single one is dropped. A lone '&' at the very end is dropped too,
    // as the bounds test fails before the next letter is read.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&'), ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

enum class Align { Left, Centre, Right };

// Borrows the cairo context and owns the layout and the font description. One layout serves all
// texts, so Text sets each layout option it depends on again at every call.
class Painter {
public:
    explicit Painter(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)), font_(pango_font_description_new())
    {
        pango_font_description_set_family(font_, Utf16ToUtf8Lossy(kSnapshotFontFace).c_str());
        // An absolute size is in device units times PANGO_SCALE rather than in points, so letters
        // stay 12 pixels high whatever the resolution Pango assumes.
        pango_font_description_set_absolute_size(font_, kTextPixels * PANGO_SCALE);
        // The layout takes its own copy of the description, so font_ still belongs to this object
        // and is freed in the destructor.
        pango_layout_set_font_description(layout_, font_);
    }
    ~Painter()
    {
        pango_font_description_free(font_);
        g_object_unref(layout_);
    }
    // A copy would free the same layout and font a second time.
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void Picture(const SnapshotTree& tree, int width, int height)
    {
        // The desktop colour goes down first and covers what earlier drawing left in the buffer,
        // as far as the caller's clip allows. The root and the popups are passed as top, so they
        // are drawn even when their visible flag is off.
        Fill(RECT{0, 0, width, height}, C.desktop);
        Node(tree.root, true);
        for (const auto& popup : tree.popups) Node(popup, true);
    }

private:
    void Colour(SnapshotColour c) { cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

    void Fill(const RECT& r, SnapshotColour c)
    {
        Colour(c);
        // Rectangles exclude their right and bottom edges, and whole coordinates fall on pixel
        // borders, so the fill has no blurred rim.
        cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
        cairo_fill(cr_);
    }

    // A label's bitmap file, centred in its rectangle and made smaller to fit; nothing when it cannot be read.
    void Bitmap(const RECT& r, const std::u16string& path)
    {
        // Sizes of 0 without LR_DEFAULTSIZE load the file at its own size. The handle belongs to
        // this method, which deletes it whether or not the pixels could be read.
        HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        if (!bitmap) return;
        SnapshotPixels picture;
        if (ReadBitmapPixels(bitmap, &picture.pixels, &picture.width, &picture.height)) Image(r, picture, false);
        DeleteObject(bitmap);
    }

    // Pixels in a rectangle: a window's own painting from its corner as they are (blended, for what it
    // left transparent); an image centred and made smaller to fit.
    void Image(const RECT& r, const SnapshotPixels& picture, bool painted)
    {
        // The count must match exactly, because cairo trusts the width, height and stride it is
        // given and would read past the vector. An empty picture ends here as well, so callers may
        // pass one.
        if (picture.width < 1 || picture.height < 1 || Width(r) < 1 || Height(r) < 1 ||
            picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
            return;
        // cairo reads the pixels only; the surface is made over a copy to keep the tree const.
        std::vector<std::uint32_t> copy = picture.pixels;
        // ARGB32 blends by the top byte and expects premultiplied colours; RGB24 ignores that
        // byte. The surface points into copy, which therefore has to live until the surface is
        // destroyed.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(copy.data()), painted ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
            picture.width, picture.height, picture.width * 4);
        // The 1.0 in the list keeps small images from growing. A 200x100 image in a 100x100
        // rectangle gets min(1, 0.5, 1) = 0.5, is drawn 100x50 and starts (100 - 50) / 2 = 25
        // pixels below the top.
        const double scale = painted ? 1.0
                                     : std::min({1.0, static_cast<double>(Width(r)) / picture.width,
                                                 static_cast<double>(Height(r)) / picture.height});
        cairo_save(cr_);
        // The clip is set before the translation, while coordinates still are those of the whole
        // picture. It cuts a window's painting that is larger than its rectangle.
        cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
        cairo_clip(cr_);
        if (painted) cairo_translate(cr_, r.left, r.top);
        else cairo_translate(cr_, r.left + (Width(r) - picture.width * scale) / 2, r.top + (Height(r) - picture.height * scale) / 2);
        // Scaling comes after the translation; the other way round the offset would shrink with
        // the image.
        cairo_scale(cr_, scale, scale);
        cairo_set_source_surface(cr_, surface, 0, 0);
        cairo_paint(cr_);
        // Restoring also drops the context's hold on the surface as its source, so the destroy
        // below releases it before copy goes away.
        cairo_restore(cr_);
        cairo_surface_destroy(surface);
    }

    void Frame(const RECT& r, SnapshotColour c)
    {
        if (Width(r) < 1 || Height(r) < 1) return;
        Colour(c);
        cairo_set_line_width(cr_, 1.0);
        // A line one pixel wide is centred on its path, so the half pixel puts it on a single row
        // or column. With left 10 and width 20 the path runs from 10.5 to 29.5 and colours columns
        // 10 and 29, both inside the rectangle.
        cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, Width(r) - 1.0, Height(r) - 1.0);
        cairo_stroke(cr_);
    }

    // Clipping can only narrow the current clip, so a caller needs a cairo_save before it and a
    // cairo_restore after it, as Node and Text have.
    void Clip(const RECT& r)
    {
        cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
        cairo_clip(cr_);
    }

    // Text in a box: one line cut with an ellipsis, or wrapped when wrap is set.
    void Text(const RECT& r, const std::u16string& text, SnapshotColour c, Align align, bool wrap = false)
    {
        if (text.empty() || Width(r) < 1 || Height(r) < 1) return;
        const std::string utf8 = Utf16ToUtf8Lossy(text);
        pango_layout_set_text(layout_, utf8.c_str(), static_cast<int>(utf8.size()));
        // Pango measures the width in its own units, hence the scale. The width is needed for the
        // ellipsis, for wrapping, and for centre and right alignment.
        pango_layout_set_width(layout_, Width(r) * PANGO_SCALE);
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout_, wrap ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
        // Single paragraph mode keeps line breaks in the text from starting new lines, which would
        // upset the vertical centring of a one-line text.
        pango_layout_set_single_paragraph_mode(layout_, !wrap);
        pango_layout_set_alignment(layout_, align == Align::Left    ? PANGO_ALIGN_LEFT
                                            : align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_CENTER);
        int w = 0;
        int h = 0;
        pango_layout_get_pixel_size(layout_, &w, &h);
        cairo_save(cr_);
        Clip(r);
        Colour(c);
        // One line is centred by its measured height: 15 pixels in a box of 20 start 2.5 down,
        // floored to 2 so the text sits on a whole pixel. A text higher than its box gets a
        // negative offset and the clip trims it above and below.
        const double top = wrap ? r.top : r.top + (Height(r) - h) / 2.0;
        cairo_move_to(cr_, r.left, std::floor(top));
        pango_cairo_show_layout(cr_, layout_);
        cairo_restore(cr_);
    }

    // Draws one node and then its children inside the same save and restore, so a child is cut at
    // the edges of the windows around it. A hidden node returns before the recursion, which leaves
    // out its whole subtree. Boxes and menus set no clip of their own here.
    void Node(const SnapshotNode& node, bool top = false)
    {
        if (!node.visible && !top) return;
        cairo_save(cr_);
        switch (node.kind) {
        case SnapshotNode::Kind::Window:
            Clip(node.rect);
            // A window the engine has taken as a control looks like that control; the others are
            // drawn from class and style. What the window painted itself is laid over either look,
            // and a window without such pixels adds nothing.
            if (node.skinned) Control(node);
            else Window(node, top);
            Image(node.rect, node.painted, true);
            break;
        case SnapshotNode::Kind::Control:
            Clip(node.rect);
            Control(node);
            break;
        case SnapshotNode::Kind::MessageBox:
            MessageBox(node);
            break;
        case SnapshotNode::Kind::Menu:
            Menu(node);
            break;
        }
        for (const auto& child : node.children) Node(child);
        cairo_restore(cr_);
    }

    void Window(const SnapshotNode& node, bool top)
    {
        // The class tests are tried in order, and each match returns before the plain window look
        // at the end. They are skipped for the root and the popups, which are drawn as plain
        // windows whatever their class.
        if (!top && WideEqualNoCase(node.className, kEditClassName)) {
            // An edit: its text from the left on a white field.
            Fill(node.rect, node.enabled ? C.field : C.disabled);
            Frame(node.rect, C.frame);
            const RECT& r = node.rect;
            Text(RECT{r.left + kEditMargin + 1, r.top, r.right - 2, r.bottom}, node.text, node.enabled ? C.text : C.disabledText,
                 Align::Left);
            return;
        }
        if (!top && node.checkable) {
            // A box (round ones are radio buttons) filled when checked, the text beside it.
            const RECT& r = node.rect;
            // The box is at most 12 pixels high and centred on the row. In a row of 20 it runs
            // from 4 to 16; in a row of 8 it shrinks to 8 and fills the height.
            const LONG side = std::min<LONG>(12, r.bottom - r.top);
            const RECT box{r.left, r.top + (r.bottom - r.top - side) / 2, r.left + side, r.top + (r.bottom - r.top + side) / 2};
            Fill(box, !node.enabled ? C.disabled : node.buttonChecked ? C.checked : C.field);
            Frame(box, node.enabled ? C.frame : C.disabledText);
            Text(RECT{box.right + 4, r.top, r.right, r.bottom}, node.text, node.enabled ? C.text : C.disabledText, Align::Left);
            return;
        }
        if (!top && node.listed) {
            // A list box's items one under the other, the selected ones marked; a combo box shows its text.
            const RECT& r = node.rect;
            Fill(r, node.enabled ? C.field : C.disabled);
            Frame(r, C.frame);
            if (WideEqualNoCase(node.className, kComboBoxClassName)) {
                Text(RECT{r.left + kEditMargin + 1, r.top, r.right - 2, r.bottom}, node.text,
                     node.enabled ? C.text : C.disabledText, Align::Left);
                return;
            }
            // Lines start one pixel inside the frame, and each begins where the one before ended.
            // The first line that would not fit whole ends the loop, so no item is cut through the
            // middle.
            for (size_t i = 0; i < node.listItems.size(); ++i) {
                const RECT line{r.left + 1, r.top + 1 + static_cast<LONG>(i) * kListBoxItemHeight, r.right - 1,
                                r.top + 1 + static_cast<LONG>(i + 1) * kListBoxItemHeight};
                if (line.bottom > r.bottom) break;
                if (node.listItems[i].selected) Fill(line, C.checked);
                Text(RECT{line.left + 3, line.top, line.right, line.bottom}, node.listItems[i].text,
                     node.listItems[i].selected ? C.checkedText : C.text, Align::Left);
            }
            return;
        }
        Fill(node.rect, C.face);
        // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so this asks whether at least one of
        // the bits is set, not whether the window has a full caption.
        if (node.style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) Frame(node.rect, C.frame);
        // A plain child window shows its text; a dialog's or top-level window's text is its caption,
        // and headless windows have no caption bar.
        if (!top && !node.dialog) Text(node.rect, node.text, node.enabled ? C.text : C.disabledText, Align::Centre);
    }

    // Serves both the engine's own controls and windows the engine has taken as controls. Node has
    // already clipped to the rectangle, so the cases may draw past it.
    void Control(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        const SnapshotColour text = node.enabled ? C.text : C.disabledText;
        switch (node.control) {
        case SkinControlKind::Area:
            Fill(r, node.enabled ? C.area : C.disabled);
            // The text gets a strip of 18 pixels at the top, from 2 to 20, because Text centres
            // vertically and would otherwise put it in the middle of the area.
            Text(RECT{r.left + 4, r.top + 2, r.right - 4, r.top + 2 + kTextPixels + 6}, node.text, text, Align::Left);
            break;
        case SkinControlKind::Button:
        case SkinControlKind::CheckBox: {
            // Disabled is tested first, so a disabled button that is checked shows the disabled
            // colour.
            const SnapshotColour fill = !node.enabled ? C.disabled : node.checked ? C.checked : C.button;
            Fill(r, fill);
            Frame(r, node.enabled ? C.frame : C.disabledText);
            Text(RECT{r.left + 3, r.top, r.right - 3, r.bottom}, node.text,
                 !node.enabled ? C.disabledText : node.checked ? C.checkedText : C.text, Align::Centre);
            // A lit feature shows a light in the button's corner.
            if (node.buttonState & 2) Fill(RECT{r.right - 9, r.top + 3, r.right - 3, r.top + 9}, C.pointer);
            break;
        }
        case SkinControlKind::Label:
            // Pixels held in the node win over a file path. The text comes last and so lies over
            // the picture.
            if (!node.image.pixels.empty()) Image(r, node.image, false);
            else if (!node.bitmapPath.empty()) Bitmap(r, node.bitmapPath);
            Text(r, node.text, text, Align::Left);
            break;
        case SkinControlKind::Slider:
            Slider(node);
            break;
        case SkinControlKind::Dial:
            Dial(node);
            break;
        case SkinControlKind::Picture:
            Fill(r, node.enabled ? C.picture : C.disabled);
            Frame(r, C.frame);
            Text(r, u"#" + Utf8ToUtf16Lossy(std::to_string(node.frame)), text, Align::Centre);
            break;
        case SkinControlKind::ToolBar:
            ToolBar(node);
            break;
        case SkinControlKind::Transition:
            break;  // in its final state only what it brought in shows
        case SkinControlKind::Tab:
            Tabs(node);
            break;
        case SkinControlKind::Meter:
            Meter(node);
            break;
        }
    }

    // A vertical bar filled from the bottom by the value's share of the range.
    void Meter(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        Fill(r, C.disabled);
        Frame(r, C.frame);
        const int span = node.maximum - node.minimum;
        // An empty or reversed range shows just the empty bar. The test has to come before
        // std::clamp, which needs minimum <= maximum, and before the division by span.
        if (span <= 0) return;
        const int value = std::clamp(node.position, node.minimum, node.maximum) - node.minimum;
        // The two pixels taken off are the frame's. A bar 102 high with position 25 in 0..100
        // fills 100 * 25 / 100 = 25 pixels. Multiplying as long long avoids overflow with large
        // ranges, and a bar lower than its frame gives a negative height that is not drawn.
        const LONG height = static_cast<LONG>((Height(r) - 2) * static_cast<long long>(value) / span);
        if (height > 0) Fill(RECT{r.left + 1, r.bottom - 1 - height, r.right - 1, r.bottom - 1}, node.enabled ? C.checked : C.track);
    }

    void Slider(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        const SnapshotColour track = node.enabled ? C.track : C.disabled;
        // The direction follows from the shape alone: wider than high, or square, is horizontal.
        // The thumb is drawn last so that it covers the track.
        if (Width(r) >= Height(r)) {
            const LONG middle = r.top + Height(r) / 2;
            Fill(RECT{r.left, middle - kSliderTrackThickness / 2, r.right, middle + kSliderTrackThickness / 2}, track);
        } else {
            const LONG middle = r.left + Width(r) / 2;
            Fill(RECT{middle - kSliderTrackThickness / 2, r.top, middle + kSliderTrackThickness / 2, r.bottom}, track);
        }
        Fill(SliderThumb(r, node.position, node.minimum, node.maximum), node.enabled ? C.thumb : C.disabled);
    }

    void Dial(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        // Half the smaller side keeps the circle inside the rectangle, and one pixel less leaves
        // room for the outline.
        const double radius = std::min(Width(r), Height(r)) / 2.0 - 1.0;
        if (radius <= 0) return;
        const double cx = r.left + Width(r) / 2.0;
        const double cy = r.top + Height(r) / 2.0;
        Colour(node.enabled ? C.dial : C.disabled);
        // cairo_arc would join a line from the current point that an earlier text left behind. The
        // clip set in Node has emptied the path by now, so the circle stands alone.
        cairo_arc(cr_, cx, cy, radius, 0, 2 * kPi);
        // The path is kept for the outline; a plain fill would clear it and the stroke below would
        // draw nothing.
        cairo_fill_preserve(cr_);
        Colour(C.frame);
        cairo_set_line_width(cr_, 1.0);
        cairo_stroke(cr_);
        // DialAngle gives degrees, with 0 pointing up and growing clockwise. As y grows downwards,
        // the tip is at plus sine and minus cosine: 90 degrees gives (1, 0), straight to the
        // right, at 0.8 of the radius.
        const double a = DialAngle(node.position, node.minimum, node.maximum) * kPi / 180.0;
        Colour(node.enabled ? C.pointer : C.disabledText);
        // A radius of 40 gives a pointer 5 wide, a radius of 10 the minimum of 2. This width stays
        // set until Node restores the context, so Frame has to set its own.
        cairo_set_line_width(cr_, std::max(2.0, radius / 8));
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr_, cx, cy);
        cairo_line_to(cr_, cx + 0.8 * radius * std::sin(a), cy - 0.8 * radius * std::cos(a));
        cairo_stroke(cr_);
    }

    void Tabs(const SnapshotNode& node)
    {
        // The strip of tabs over the page area; the selected tab stands out. The pages are windows of their own.
        const RECT& r = node.rect;
        // The page's frame starts under the strip. In a control no higher than the strip nothing
        // is left for the page, and Frame returns at once.
        Frame(RECT{r.left, r.top + std::min<LONG>(kTabStripHeight, Height(r)), r.right, r.bottom}, C.frame);
        for (size_t i = 0; i < node.tabs.size(); ++i) {
            const RECT tab = TabItem(r, i, node.tabs.size());
            if (tab.right <= tab.left) break;
            // A selected index that matches no tab, such as -1, leaves them all unmarked.
            const bool chosen = static_cast<int>(i) == node.selected;
            Fill(tab, !node.enabled ? C.disabled : chosen ? C.checked : C.button);
            Frame(tab, C.frame);
            Text(tab, node.tabs[i].text, !node.enabled ? C.disabledText : chosen ? C.checkedText : C.text, Align::Centre);
        }
    }

    void ToolBar(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        Fill(r, node.enabled ? C.toolbar : C.disabled);
        // Each item in the order given, its text (else its command) on it; an item that refuses access is
        // drawn as disabled.
        for (size_t i = 0; i < node.toolbarItems.size(); ++i) {
            const SkinToolBarItem& entry = node.toolbarItems[i];
            const RECT item = ToolBarItem(r, i, node.toolbarItems.size());
            // Once an item gets no width the loop ends, so the items after it are not drawn
            // either.
            if (item.right <= item.left) break;
            const bool usable = node.enabled && !(entry.style & TOOLBAR_STYLE_REFUSED);
            Fill(item, usable ? C.button : C.disabled);
            Frame(item, C.frame);
            Text(item, entry.text.empty() ? Utf8ToUtf16Lossy(std::to_string(entry.command)) : entry.text,
                 usable ? C.text : C.disabledText, Align::Centre);
        }
    }

    void MessageBox(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        Fill(r, C.face);
        Frame(r, C.frame);
        const RECT bar{r.left + 1, r.top + 1, r.right - 1, r.top + kMessageBoxCaption};
        Fill(bar, C.caption);
        Text(RECT{bar.left + 8, bar.top, bar.right - 8, bar.bottom}, node.caption, C.checkedText, Align::Left);
        LONG textLeft = r.left + 16;
        const LONG bodyTop = r.top + kMessageBoxCaption + 16;
        // The icon is one value within the mask, not a set of bits, so it is compared whole. A
        // value other than error, question or warning gets the "i".
        if (const UINT icon = node.boxType & MB_ICONMASK) {
            const char16_t* glyph = icon == MB_ICONERROR ? u"\u00D7" : icon == MB_ICONQUESTION ? u"?" : icon == MB_ICONWARNING ? u"!" : u"i";
            const SnapshotColour colour = icon == MB_ICONERROR ? C.pointer : icon == MB_ICONWARNING ? SnapshotColour{0xD0, 0x90, 0x10} : C.checked;
            Colour(colour);
            // The circle of radius 16 fills the 32x32 square in which its glyph is then centred.
            // The text moves right by 48, the icon's 32 and a gap of 16.
            cairo_arc(cr_, textLeft + 16, bodyTop + 16, 16, 0, 2 * kPi);
            cairo_fill(cr_);
            Text(RECT{textLeft, bodyTop, textLeft + 32, bodyTop + 32}, glyph, C.checkedText, Align::Centre);
            textLeft += 48;
        }
        // The buttons are placed from the bottom part of the box, so the text's lower edge is
        // taken from the first one: 4 and then 8 pixels, 12 in all, above its top.
        const LONG buttonsTop = MessageBoxButtonRect(r, node.boxType, 0).top - 4;
        Text(RECT{textLeft, bodyTop, r.right - 16, buttonsTop - 8}, node.text, C.text, Align::Left, true);
        const auto buttons = MessageBoxButtons(node.boxType);
        for (size_t i = 0; i < buttons.size(); ++i) {
            const RECT b = MessageBoxButtonRect(r, node.boxType, i);
            const bool given = buttons[i] == node.answer;
            Fill(b, given ? C.checked : C.button);
            Frame(b, C.frame);
            Text(b, Utf8ToUtf16Lossy(MessageBoxButtonName(buttons[i])), given ? C.checkedText : C.text, Align::Centre);
        }
    }

    void Menu(const SnapshotNode& node)
    {
        const RECT& r = node.rect;
        Fill(r, C.menu);
        Frame(r, C.frame);
        for (size_t i = 0; i < node.items.size(); ++i) {
            const TrackedMenuItem& item = node.items[i];
            const RECT row = MenuLayoutRow(r, node.items, i);
            if (item.flags & MF_SEPARATOR) {
                Fill(RECT{row.left + 2, row.top + 4, row.right - 2, row.top + 5}, C.disabled);
                continue;
            }
            // Zero stands for no choice, so an item with id 0 is not marked. Submenus are left out
            // because their entry opens a menu and is not itself a command.
            const bool chosen = !(item.flags & MF_POPUP) && node.chosen && item.id == node.chosen;
            const bool grey = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
            if (chosen) Fill(row, C.checked);
            const SnapshotColour colour = chosen ? C.checkedText : grey ? C.disabledText : C.text;
            const std::u16string text = WithoutMnemonics(item.text);
            // A tab parts the label from its shortcut: "Open\tCtrl+O" puts "Open" at the left and
            // "Ctrl+O" at the right of the same box. Without a tab, find gives npos and substr
            // returns the whole text.
            const size_t tab = text.find(u'\t');
            const RECT label{row.left + 22, row.top, row.right - 18, row.bottom};
            Text(label, text.substr(0, tab), colour, Align::Left);
            if (tab != std::u16string::npos) Text(label, text.substr(tab + 1), colour, Align::Right);
            if (item.flags & MF_CHECKED) Text(RECT{row.left, row.top, row.left + 22, row.bottom}, u"\u2713", colour, Align::Centre);
            if (item.flags & MF_POPUP) Text(RECT{row.right - 18, row.top, row.right, row.bottom}, u"\u25B8", colour, Align::Centre);
        }
    }

    cairo_t* cr_;
    PangoLayout* layout_;
    PangoFontDescription* font_;
};

}  // namespace

SnapshotImage PaintSnapshot(const SnapshotTree& tree)
{
    SnapshotImage image;
    image.width = std::max(1, tree.width);
    image.height = std::max(1, tree.height);
    // The factors are widened before multiplying, so a large picture does not overflow int.
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    PaintSnapshotRegion(tree, RECT{0, 0, image.width, image.height}, image.pixels.data(), image.width, image.height);
    return image;
}

void PaintSnapshotRegion(const SnapshotTree& tree, const RECT& region, std::uint32_t* pixels, int width, int height)
{
    // The region is in picture coordinates, and pixels is the whole picture's buffer rather than
    // the region's: pixel (x, y) is at y * width + x.
    if (!pixels || width < 1 || height < 1 || region.right <= region.left || region.bottom <= region.top) return;
    // The surface draws straight into the caller's memory. The top byte of an RGB24 pixel has no
    // defined value, which is why SnapshotImage::At masks it off.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24,
                                                                   width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, region.left, region.top, Width(region), Height(region));
    // This outermost clip is what keeps pixels outside the region untouched, since the clips the
    // Painter sets can only narrow it. The tree is still walked in full.
    cairo_clip(cr);
    {
        // The inner block releases the Painter's layout before the context it was made from is
        // destroyed.
        Painter painter(cr);
        painter.Picture(tree, width, height);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

namespace {

// PaintForScreen has no parameter for the engine, so the scope leaves it here. Null is allowed:
// the tree is then read without the engine's controls.
ISkinworkTest* g_screenEngine = nullptr;

void PaintForScreen(HWND window, const RECT& region, std::uint32_t* pixels, int width, int height)
{
    // The screen shows what is open now: no box or menu of an action gone by.
    PaintSnapshotRegion(ReadSnapshotTree(window, g_screenEngine, ScreenPopupsSince()), region, pixels, width, height);
}

}  // namespace

ScreenPainterScope::ScreenPainterScope(ISkinworkTest* engine)
{
    // The engine is stored before the painter is installed, so the first call already finds it.
    g_screenEngine = engine;
    previous_ = SetWindowPainter(PaintForScreen);
}

ScreenPainterScope::~ScreenPainterScope()
{
    // What this scope replaced comes back, unless another painter came in since: that one stays.
    const WindowPainter current = SetWindowPainter(previous_);
    // SetWindowPainter returns the painter it replaces, so the destructor first swaps and then
    // looks at what came out. If painter B was installed after this scope, the swap returns B,
    // which differs from PaintForScreen and is put back.
    if (current != PaintForScreen) SetWindowPainter(current);
}

bool WriteSnapshotPng(const SnapshotImage& image, const std::string& path, std::string* error)
{
    if (image.width < 1 || image.height < 1 || image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        if (error) *error = "empty picture";
        return false;
    }
    // cairo reads the pixels only; the surface is made over a copy to keep the picture const.
    std::vector<std::uint32_t> copy = image.pixels;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()), CAIRO_FORMAT_RGB24,
                                            image.width, image.height, image.width * 4);
    // If the surface could not be made, cairo returns one in an error state and writing it reports
    // that error, so a single status check covers both steps.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = std::string("cannot write ") + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

/*
 * Implements fonts, pens, brushes and device contexts as heap objects whose addresses serve as
 * handles, measures text with Pango and draws with cairo. Making an object enters its address in
 * g_live, and a handle is looked up there and its magic checked before the rest of it is used.
 * Drawing goes through DrawOn, which copies a context's pixels out, lets a lambda draw on them and
 * stores them back. BeginPaint copies the window's kept canvas into a context and EndPaint must
 * follow to hand the result back; PaintPendingWindows starts that cycle for the calling thread's
 * windows.
 */
#include "platform/win32/user32/gdi.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/bitmap.h"
#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window.h"

namespace {

// Each object has one of these as its first member, which must stay first: SelectObject and
// DeleteDrawingObject read it through a plain DWORD pointer to learn the type.
constexpr DWORD kFontMagic = 0x544E4F46;  // "FONT"
constexpr DWORD kDcMagic = 0x20434448;    // "HDC "
constexpr DWORD kPenMagic = 0x204E4550;   // "PEN "
constexpr DWORD kBrushMagic = 0x48535242; // "BRSH"
constexpr int kDefaultPixels = 12;
constexpr double kPi = 3.14159265358979323846;
constexpr char16_t kDefaultFace[] = u"DejaVu Sans";

struct FontObject {
    DWORD magic = kFontMagic;
    std::u16string face;
    int pixels = kDefaultPixels;
    bool bold = false;
};

struct PenObject {
    DWORD magic = kPenMagic;
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct BrushObject {
    DWORD magic = kBrushMagic;
    COLORREF colour = 0;
    bool hollow = false;
};

// A context measures (GetDC), paints a window (BeginPaint: the window's kept painting, drawn here and
// handed back by EndPaint) or draws into the bitmap selected into it (CreateCompatibleDC).
struct DcObject {
    DWORD magic = kDcMagic;
    HWND window = nullptr;
    // font, pen and brush are borrowed: deleting one leaves the pointer here, so readers ask Live
    // before following it. Null stands for the default.
    FontObject* font = nullptr;
    PenObject* pen = nullptr;
    BrushObject* brush = nullptr;
    bool memory = false;
    HGDIOBJ bitmap = nullptr;
    bool painting = false;
    RECT clip{};
    std::vector<std::uint32_t> canvas;  // premultiplied ARGB
    int width = 0;
    int height = 0;
};

// The pen and brush a context draws with before any is selected: black, one pixel; white.
PenObject g_defaultPen;
// The static objects are never entered in g_live, so the delete calls refuse them and SelectObject
// has to know them by address.
BrushObject g_defaultBrush{kBrushMagic, 0xFFFFFF, false};
BrushObject g_nullBrush{kBrushMagic, 0, true};

// Live handles: a handle is only read after it is found here, so a stale or foreign one is refused.
std::mutex g_lock;
// Guarded by g_lock, which Live and Track take themselves; code already holding it must use the
// set directly, since the mutex is not recursive.
std::set<const void*> g_live;

bool Live(const void* object)
{
    std::lock_guard lock(g_lock);
    return g_live.count(object) != 0;
}

}  // namespace

HFONT CreateFontW(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCWSTR face)
{
    auto* font = new FontObject;
    font->pixels = height == 0 ? kDefaultPixels : (height < 0 ? -height : height);
    font->face = face && *face ? std::u16string(face) : std::u16string(kDefaultFace);
    font->bold = weight >= FW_BOLD;
    std::lock_guard lock(g_lock);
    g_live.insert(font);
    return reinterpret_cast<HFONT>(font);
}

bool GetFontDescription(HFONT handle, std::u16string* face, int* pixels, bool* bold)
{
    if (!Live(handle)) return false;
    const auto* font = reinterpret_cast<const FontObject*>(handle);
    if (font->magic != kFontMagic) return false;
    if (face) *face = font->face;
    if (pixels) *pixels = font->pixels;
    if (bold) *bold = font->bold;
    return true;
}

BOOL DeleteFontObject(HGDIOBJ object)
{
    {
        std::lock_guard lock(g_lock);
        // Lookup, magic test and erase share one lock, so of two callers deleting the same font
        // just one gets to the delete below.
        if (!g_live.count(object) || static_cast<const FontObject*>(object)->magic != kFontMagic) return FALSE;
        g_live.erase(object);
    }
    delete static_cast<FontObject*>(object);
    return TRUE;
}

// The context has neither memory nor painting set, so LoadPixels finds nothing for it: it can
// measure text, but the drawing calls fail.
HDC GetDC(HWND window)
{
    if (window && !IsWindow(window)) return nullptr;
    auto* dc = new DcObject;
    dc->window = window;
    std::lock_guard lock(g_lock);
    g_live.insert(dc);
    return reinterpret_cast<HDC>(dc);
}

// Frees a context whichever call made it; DeleteDC, and through it EndPaint, ends here. The
// selected objects stay with their owner.
int ReleaseDC(HWND, HDC handle)
{
    {
        std::lock_guard lock(g_lock);
        if (!g_live.count(handle) || reinterpret_cast<const DcObject*>(handle)->magic != kDcMagic) return 0;
        g_live.erase(handle);
    }
    delete reinterpret_cast<DcObject*>(handle);
    return 1;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    if (!Live(handle) || reinterpret_cast<const DcObject*>(handle)->magic != kDcMagic) return nullptr;
    auto* dc = reinterpret_cast<DcObject*>(handle);
    // Bitmaps are not in g_live, so they are asked for first; offered to a context without memory
    // they fall through to the Live test and give null.
    if (dc->memory && IsBitmapHandle(object)) {
        HGDIOBJ before = dc->bitmap;
        dc->bitmap = object;
        return before;
    }
    // A context without a pen or brush of its own draws with the defaults, which SelectObject hands back
    // as what it held, so that they can be selected again.
    auto* const pen = dc->pen ? dc->pen : &g_defaultPen;
    auto* const brush = dc->brush ? dc->brush : &g_defaultBrush;
    // The default is stored as null, so selecting back what an earlier call returned leaves the
    // context as it began.
    if (object == &g_defaultPen) {
        dc->pen = nullptr;
        return pen;
    }
    // The hollow brush keeps its address in the context, since null already means the white one.
    if (object == &g_defaultBrush || object == &g_nullBrush) {
        dc->brush = object == &g_nullBrush ? &g_nullBrush : nullptr;
        return brush;
    }
    if (!Live(object)) return nullptr;
    const DWORD magic = *static_cast<const DWORD*>(object);
    if (magic == kFontMagic) return std::exchange(dc->font, static_cast<FontObject*>(object));
    if (magic == kPenMagic) {
        dc->pen = static_cast<PenObject*>(object);
        return pen;
    }
    if (magic == kBrushMagic) {
        dc->brush = static_cast<BrushObject*>(object);
        return brush;
    }
    return nullptr;
}

namespace {

// The pixel size of the text in the context's font; lines broken at word ends to fit wrapWidth when it is
// positive.
bool MeasureText(HDC handle, LPCWSTR text, int count, int wrapWidth, SIZE* size)
{
    if (!Live(handle) || !text || count < 0 || !size) return false;
    const auto* dc = reinterpret_cast<const DcObject*>(handle);
    if (dc->magic != kDcMagic) return false;
    std::u16string face(kDefaultFace);
    int pixels = kDefaultPixels;
    bool bold = false;
    // A font deleted while selected is no longer live; the text is then measured in the default
    // face at 12 pixels.
    if (dc->font && Live(dc->font)) {
        face = dc->font->face;
        pixels = dc->font->pixels;
        bold = dc->font->bold;
    }
    // Nothing is drawn on this surface; Pango needs a cairo context to make the layout from.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, Utf16ToUtf8Lossy(face).c_str());
    // An absolute size is in device units, not points: 12 pixels become 12 * 1024 = 12288 Pango
    // units.
    pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, description);
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    const std::string utf8 = Utf16ToUtf8Lossy(std::u16string_view(text, static_cast<size_t>(count)));
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    size->cx = width;
    size->cy = height;
    return true;
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, SIZE* size)
{
    return MeasureText(handle, text, count, 0, size) ? TRUE : FALSE;
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format)
{
    if (!rect || !text || !(format & DT_CALCRECT)) return 0;
    if (count < 0) count = static_cast<int>(std::u16string_view(text).size());
    SIZE size{};
    // A rectangle from 10 to 110 wraps at 100. DT_SINGLELINE overrides DT_WORDBREAK, and an empty
    // or reversed rectangle gives 0 or less, which MeasureText takes as no wrapping.
    const int wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? static_cast<int>(rect->right - rect->left) : 0;
    if (!MeasureText(dc, text, count, wrap, &size)) return 0;
    // Only the right and bottom move; a word wider than the wrap width can push the right edge
    // past where it was.
    rect->right = rect->left + size.cx;
    rect->bottom = rect->top + size.cy;
    return size.cy;
}

namespace {

template <class T>
T* Track(T* object)
{
    std::lock_guard lock(g_lock);
    g_live.insert(object);
    return object;
}

DcObject* LiveDc(HDC handle)
{
    if (!Live(handle)) return nullptr;
    auto* dc = reinterpret_cast<DcObject*>(handle);
    return dc->magic == kDcMagic ? dc : nullptr;
}

// Cairo's colour from a COLORREF (red in the low byte).
void SetColour(cairo_t* cr, COLORREF colour)
{
    // RGB(255, 128, 0) is 0x0080FF: red 255 / 255 = 1.0, green 128 / 255 = about 0.5, blue 0.
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

// The pixels a context draws on, premultiplied ARGB (a bitmap's are opaque); false when it has none.
bool LoadPixels(const DcObject& dc, std::vector<std::uint32_t>* pixels, int* width, int* height)
{
    if (dc.painting) {
        *pixels = dc.canvas;
        *width = dc.width;
        *height = dc.height;
        return true;
    }
    if (!dc.memory || !dc.bitmap || !ReadBitmapPixels(dc.bitmap, pixels, width, height)) return false;
    // Cairo would take a bitmap pixel with alpha 0 as transparent, so 0x00112233 becomes
    // 0xFF112233.
    for (auto& p : *pixels) p |= 0xFF000000u;
    return true;
}

// Called only after LoadPixels succeeded on the same context, so a context that is not painting
// has a bitmap.
void StorePixels(DcObject& dc, const std::vector<std::uint32_t>& pixels, int width, int height)
{
    if (dc.painting) dc.canvas = pixels;
    else WriteBitmapPixels(dc.bitmap, pixels.data(), width, height);
}

// Runs draw with cairo over the context's pixels, clipped to its drawing area, without smoothing so
// that edges land on whole pixels as the system's do.
template <class Draw>
bool DrawOn(HDC handle, Draw draw)
{
    DcObject* dc = LiveDc(handle);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // A window without area has an empty canvas and stops here, before cairo is given its data.
    if (!dc || !LoadPixels(*dc, &pixels, &width, &height) || width < 1 || height < 1) return false;
    // The surface draws straight into pixels, so the vector must keep its size and outlive the
    // surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (dc->painting) {
        cairo_rectangle(cr, dc->clip.left, dc->clip.top, dc->clip.right - dc->clip.left, dc->clip.bottom - dc->clip.top);
        cairo_clip(cr);
    }
    draw(cr, *dc);
    cairo_destroy(cr);
    // Cairo may hold drawing back until the flush, so pixels is only stored after it.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    StorePixels(*dc, pixels, width, height);
    return true;
}

const PenObject& PenOf(const DcObject& dc) { return dc.pen && Live(dc.pen) ? *dc.pen : g_defaultPen; }
const BrushObject& BrushOf(const DcObject& dc)
{
    // The hollow brush is not live, so the test below would turn it into the white default.
    if (dc.brush == &g_nullBrush) return g_nullBrush;
    return dc.brush && Live(dc.brush) ? *dc.brush : g_defaultBrush;
}

// Strokes the current path with the pen; false for a null pen.
void Stroke(cairo_t* cr, const PenObject& pen)
{
    if (pen.style == PS_NULL) {
        // Dropped as cairo_stroke would do, so the path does not join the next shape.
        cairo_new_path(cr);
        return;
    }
    SetColour(cr, pen.colour);
    cairo_set_line_width(cr, std::max(1, pen.width));
    cairo_stroke(cr);
}

}  // namespace

BOOL DeleteDrawingObject(HGDIOBJ object)
{
    if (DeleteFontObject(object)) return TRUE;
    {
        std::lock_guard lock(g_lock);
        if (!g_live.count(object)) return FALSE;
        const DWORD magic = *static_cast<const DWORD*>(object);
        if (magic != kPenMagic && magic != kBrushMagic) return FALSE;
        g_live.erase(object);
    }
    // Already out of g_live but not yet freed, so the magic can still be read without the lock; it
    // picks the type that delete needs.
    if (*static_cast<const DWORD*>(object) == kPenMagic) delete static_cast<PenObject*>(object);
    else delete static_cast<BrushObject*>(object);
    return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style != PS_SOLID && style != PS_NULL) return nullptr;
    return reinterpret_cast<HPEN>(Track(new PenObject{kPenMagic, style, std::max(1, width), colour}));
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    return reinterpret_cast<HBRUSH>(Track(new BrushObject{kBrushMagic, colour, false}));
}

HGDIOBJ GetStockObject(int index) { return index == NULL_BRUSH ? &g_nullBrush : nullptr; }

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!paint) return nullptr;
    // The unique_ptr frees the context if the window is gone; later g_live takes it over and
    // EndPaint frees it.
    auto dc = std::make_unique<DcObject>();
    {
        std::lock_guard lock(user_state::Get().mutex);
        user_state::Window* w = user_state::FindLocked(window);
        if (!w) return nullptr;
        dc->width = static_cast<int>(w->rect.right - w->rect.left);
        dc->height = static_cast<int>(w->rect.bottom - w->rect.top);
        // A window that changed size paints afresh.
        if (w->canvasWidth == dc->width && w->canvasHeight == dc->height) dc->canvas = w->canvas;
        else dc->canvas.assign(static_cast<size_t>(std::max(0, dc->width)) * static_cast<size_t>(std::max(0, dc->height)), 0);
        dc->clip = w->paintPending ? w->paint : RECT{0, 0, dc->width, dc->height};
        w->paintPending = false;
        w->paint = RECT{};
    }
    dc->window = window;
    dc->painting = true;
    *paint = PAINTSTRUCT{};
    paint->rcPaint = dc->clip;
    // The user_state mutex is released by now, so it and g_lock are never held together here.
    paint->hdc = reinterpret_cast<HDC>(Track(dc.release()));
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!paint) return FALSE;
    DcObject* dc = LiveDc(paint->hdc);
    if (!dc || !dc->painting || dc->window != window) return FALSE;
    {
        std::lock_guard lock(user_state::Get().mutex);
        // A window destroyed while painting loses the drawing, but its context is still freed
        // below.
        if (user_state::Window* w = user_state::FindLocked(window)) {
            w->canvas = std::move(dc->canvas);
            w->canvasWidth = dc->width;
            w->canvasHeight = dc->height;
            user_state::InvalidatePictureLocked(w, &dc->clip);
        }
    }
    return DeleteDC(paint->hdc);
}

BOOL RectVisible(HDC handle, const RECT* rect)
{
    const DcObject* dc = LiveDc(handle);
    if (!dc || !rect) return FALSE;
    RECT area = dc->clip;
    if (!dc->painting) {
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        if (!LoadPixels(*dc, &pixels, &width, &height)) return FALSE;
        area = RECT{0, 0, width, height};
    }
    // Strict comparison, so areas that only touch do not count: 0 to 10 against 10 to 20 gives 10
    // < 10.
    return std::max(rect->left, area.left) < std::min(rect->right, area.right) &&
                   std::max(rect->top, area.top) < std::min(rect->bottom, area.bottom)
               ? TRUE
               : FALSE;
}

HDC CreateCompatibleDC(HDC)
{
    // It starts without a bitmap, so drawing fails until SelectObject gives it one.
    auto* dc = new DcObject;
    dc->memory = true;
    return reinterpret_cast<HDC>(Track(dc));
}

BOOL DeleteDC(HDC handle) { return ReleaseDC(nullptr, handle) ? TRUE : FALSE; }

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreatePixelBitmap(width, height); }

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (!rect || !Live(brush) || reinterpret_cast<const BrushObject*>(brush)->magic != kBrushMagic) return 0;
    const COLORREF colour = reinterpret_cast<const BrushObject*>(brush)->colour;
    return DrawOn(dc, [&](cairo_t* cr, const DcObject&) {
        SetColour(cr, colour);
        cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        cairo_fill(cr);
    }) ? 1 : 0;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return DrawOn(dc, [&](cairo_t* cr, const DcObject& context) {
        const BrushObject& brush = BrushOf(context);
        if (!brush.hollow) {
            SetColour(cr, brush.colour);
            cairo_rectangle(cr, left, top, right - left, bottom - top);
            cairo_fill(cr);
        }
        // A cairo line lies half on each side of its path: for 0 to 10 the path runs from 0.5 to
        // 9.5, so a one-pixel line covers pixels 0 and 9.
        cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
        Stroke(cr, PenOf(context));
    }) ? TRUE : FALSE;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    const double cx = (left + right) / 2.0;
    const double cy = (top + bottom) / 2.0;
    const double rx = std::abs(right - left) / 2.0;
    const double ry = std::abs(bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0) return FALSE;
    // Cairo's angles turn clockwise on the screen (y grows downwards): counterclockwise is its negative way.
    const double start = std::atan2((yStart - cy) / ry, (xStart - cx) / rx);
    double end = std::atan2((yEnd - cy) / ry, (xEnd - cx) / rx);
    // With box 0, 0, 100, 100, start (50, 0) and end (100, 50), start is -pi/2 and end 0, which
    // becomes -2 pi: three quarters. Equal rays go a full turn, where cairo would draw nothing.
    if (end >= start) end -= 2 * kPi;
    return DrawOn(dc, [&](cairo_t* cr, const DcObject& context) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc_negative(cr, 0, 0, 1, start, end);
        // The path keeps its shape, but the line width follows the scale in force at the stroke,
        // so the scale has to go first.
        cairo_restore(cr);
        Stroke(cr, PenOf(context));
    }) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop)
{
    const DcObject* from = LiveDc(source);
    std::vector<std::uint32_t> pixels;
    int sourceWidth = 0, sourceHeight = 0;
    // The source is copied out before drawing starts, so both contexts may be the same one and the
    // areas may overlap.
    if (rop != SRCCOPY || !from || !LoadPixels(*from, &pixels, &sourceWidth, &sourceHeight)) return FALSE;
    return DrawOn(dc, [&](cairo_t* cr, const DcObject&) {
        cairo_surface_t* picture = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                       CAIRO_FORMAT_ARGB32, sourceWidth, sourceHeight,
                                                                       sourceWidth * 4);
        cairo_rectangle(cr, x, y, width, height);
        // cairo_paint fills everything the clip allows, so the clip is what limits the copy to the
        // destination rectangle.
        cairo_clip(cr);
        // Replaces the destination with alpha included; the default operator would blend.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        // With x 10 and xSource 4 the picture starts at 6, so its column 4 lands on column 10.
        cairo_set_source_surface(cr, picture, x - xSource, y - ySource);
        cairo_paint(cr);
        cairo_surface_destroy(picture);
    }) ? TRUE : FALSE;
}

void PaintPendingWindows(HWND window)
{
    // The windows of the picture, read first: painting may make or destroy windows.
    std::vector<HWND> pending;
    {
        std::lock_guard lock(user_state::Get().mutex);
        std::vector<HWND> walk;
        if (window) walk.push_back(window);
        else
            for (auto& [handle, w] : user_state::Get().windows)
                if (!w->parent && w->thread == std::this_thread::get_id()) walk.push_back(w->hwnd);
        while (!walk.empty()) {
            user_state::Window* w = user_state::FindLocked(walk.back());
            walk.pop_back();
            // The walk does not go on from a hidden window to its children or the windows it owns.
            if (!w || !(w->style & WS_VISIBLE)) continue;
            if (w->paintPending && w->thread == std::this_thread::get_id()) pending.push_back(w->hwnd);
            walk.insert(walk.end(), w->children.begin(), w->children.end());
            for (auto& [handle, other] : user_state::Get().windows)
                if (other->owner == w->hwnd) walk.push_back(other->hwnd);
        }
    }
    // The mutex is released first, because BeginPaint, called from a window's procedure, locks it
    // again.
    for (HWND hwnd : pending) {
        UpdateWindow(hwnd);
        ValidateRect(hwnd, nullptr);
    }
}

bool GetWindowCanvas(HWND window, std::vector<std::uint32_t>* pixels, int* width, int* height)
{
    std::lock_guard lock(user_state::Get().mutex);
    const user_state::Window* w = user_state::FindLocked(window);
    if (!w || w->canvas.empty() || !pixels) return false;
    *pixels = w->canvas;
    if (width) *width = w->canvasWidth;
    if (height) *height = w->canvasHeight;
    return true;
}

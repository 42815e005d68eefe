#include "platform/win32/user32/gdi.h"

#include <pango/pangocairo.h>

#include <mutex>
#include <string_view>
#include <set>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/window.h"

namespace {

constexpr DWORD kFontMagic = 0x544E4F46;  // "FONT"
constexpr DWORD kDcMagic = 0x20434448;    // "HDC "
constexpr int kDefaultPixels = 12;
constexpr char16_t kDefaultFace[] = u"DejaVu Sans";

struct FontObject {
    DWORD magic = kFontMagic;
    std::u16string face;
    int pixels = kDefaultPixels;
    bool bold = false;
};

struct DcObject {
    DWORD magic = kDcMagic;
    HWND window = nullptr;
    FontObject* font = nullptr;
};

// Live handles: a handle is only read after it is found here, so a stale or foreign one is refused.
std::mutex g_lock;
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
        if (!g_live.count(object) || static_cast<const FontObject*>(object)->magic != kFontMagic) return FALSE;
        g_live.erase(object);
    }
    delete static_cast<FontObject*>(object);
    return TRUE;
}

HDC GetDC(HWND window)
{
    if (window && !IsWindow(window)) return nullptr;
    auto* dc = new DcObject;
    dc->window = window;
    std::lock_guard lock(g_lock);
    g_live.insert(dc);
    return reinterpret_cast<HDC>(dc);
}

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
    if (!Live(handle) || !Live(object)) return nullptr;
    auto* dc = reinterpret_cast<DcObject*>(handle);
    auto* font = static_cast<FontObject*>(object);
    if (dc->magic != kDcMagic || font->magic != kFontMagic) return nullptr;
    FontObject* before = dc->font;
    dc->font = font;
    return before;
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
    if (dc->font && Live(dc->font)) {
        face = dc->font->face;
        pixels = dc->font->pixels;
        bold = dc->font->bold;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, Utf16ToUtf8Lossy(face).c_str());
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
    const int wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? static_cast<int>(rect->right - rect->left) : 0;
    if (!MeasureText(dc, text, count, wrap, &size)) return 0;
    rect->right = rect->left + size.cx;
    rect->bottom = rect->top + size.cy;
    return size.cy;
}

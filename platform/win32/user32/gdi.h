#pragma once
// Device contexts, fonts, pens, brushes and bitmaps: a window's context, a font selected into it and the
// extent of a text in that font (measured with Pango, as the pictures of windows draw them, so a width
// measured here is the width drawn there); a window's own painting between BeginPaint and EndPaint, kept
// with the window and shown in its pictures; drawing into a bitmap through a memory context.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"

struct HDC__;
using HDC = HDC__*;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A font of that face and character height in pixels (a negative height counts the same pixels; 0 takes
// 12). Released with DeleteObject.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
// The face and pixel height of a font made by CreateFontW; false for anything else.
bool GetFontDescription(HFONT font, std::u16string* face, int* pixels, bool* bold);
// Frees a font made by CreateFontW; FALSE for anything else.
BOOL DeleteFontObject(HGDIOBJ object);
// Frees a font, pen or brush of these calls; FALSE for anything else (DeleteObject asks this for what is no
// bitmap).
BOOL DeleteDrawingObject(HGDIOBJ object);

// A context for measuring in a window (or the screen for NULL); NULL for a window that is gone.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Selects a font, pen, brush or (into a memory context) bitmap; what the context held of that kind before
// (NULL when nothing was selected), or NULL for anything else.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The extent in pixels of the first count characters of text in the selected font (the default face at
// 12 pixels without one); FALSE for a bad context, text or count.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);

constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_CALCRECT = 0x400;
// Only measures (windows are drawn by their pictures): with DT_CALCRECT the rectangle's right and bottom
// become those of the text set from its top left, lines broken at word ends within its width for
// DT_WORDBREAK. The text's height; 0 without DT_CALCRECT or for a bad context. A count of -1 takes the
// text up to its terminator.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);

using COLORREF = DWORD;
constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
struct HPEN__;
using HPEN = HPEN__*;
// A pen drawing lines of that width (0 draws 1 pixel) and colour; PS_NULL draws nothing.
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
constexpr int NULL_BRUSH = 5;
// NULL_BRUSH only (shapes without a fill); NULL for any other index.
HGDIOBJ GetStockObject(int index);

// The window's own painting. BeginPaint gives a context that draws into what the window keeps of its
// painting (clipped to the part to paint, rcPaint) and marks the window painted; EndPaint keeps what was
// drawn and shows it in the window's picture.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Whether any of the rectangle lies in the context's drawing area (the part to paint, a memory context's
// bitmap).
BOOL RectVisible(HDC dc, const RECT* rect);

// A memory context (its bitmap selected with SelectObject) and a 32-bit bitmap to draw into.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// Fills right and bottom exclusive with the brush.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Fills with the selected brush and outlines with the selected pen, the pen's line centred on the
// rectangle's edge pixels.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The part of the ellipse in the box from the ray towards the start point to the ray towards the end point,
// counterclockwise on the screen, with the selected pen; the same rays draw all of it.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
constexpr DWORD SRCCOPY = 0x00CC0020;
// SRCCOPY only: the source's pixels onto the destination, parts outside either left as they are.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop);

// Sends WM_PAINT to every window of the calling thread that shows in window's picture (it, its child
// windows, the windows it owns; null: all the thread's windows) and has a part to paint; one whose
// procedure leaves it unpainted is taken as painted. The message loop calls this when the thread's queue
// is empty.
void PaintPendingWindows(HWND window);
// What the window painted of itself: premultiplied ARGB of its client size, rows top to bottom, transparent
// where it painted nothing; false when it never painted.
bool GetWindowCanvas(HWND window, std::vector<std::uint32_t>* pixels, int* width, int* height);

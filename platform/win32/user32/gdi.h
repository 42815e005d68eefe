#pragma once
// Device contexts and fonts, as far as a program measures text with them: a window's context, a font
// selected into it, and the extent of a text in that font. Texts are measured with Pango, as the pictures
// of windows draw them, so a width measured here is the width drawn there.
#include <string>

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
// Frees a font made by CreateFontW; FALSE for anything else (DeleteObject asks this for what is no bitmap).
BOOL DeleteFontObject(HGDIOBJ object);

// A context for measuring in a window (or the screen for NULL); NULL for a window that is gone.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Selects a font into the context; the font it held before (NULL when none was selected), or NULL for
// anything that is no font of CreateFontW.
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

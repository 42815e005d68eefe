#pragma once
// Bounded text copies, checks of names typed by the user, the language of a resource library, message
// boxes with texts from the resource library, and a BOOL normaliser.
#include <cstddef>
#include <string>

#include "platform/win32/win32_types.h"

constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);

// Copies until the source ends, sourceLimit characters are copied or the destination is full; a full
// destination ends with the terminator in its last place and gives STRSAFE_E_INSUFFICIENT_BUFFER.
HRESULT StringCopyNW(LPWSTR dest, size_t destCount, size_t* written, LPCWSTR source, size_t sourceLimit);
HRESULT SafeCopyNarrow(LPSTR dest, size_t destCount, size_t* written, LPCSTR source, size_t sourceLimit);
// Formats (the wide printf conventions) into at most chars - 1 characters, always terminated: S_OK;
// STRSAFE_E_INSUFFICIENT_BUFFER when the text was cut; E_INVALIDARG (out untouched) for chars 0 or above
// 0x7FFFFFFF.
HRESULT FormatWideBounded(LPWSTR out, UINT chars, LPCWSTR format, ...);

// Trims blanks and dots in place at either end, as the four flags say.
void TrimNameText(LPWSTR text, BOOL leadingBlanks, BOOL leadingDots, BOOL trailingBlanks, BOOL trailingDots);
// FALSE for NULL, empty, or a text with \ / : * ? " < > | or a tab.
BOOL IsValidFileNameText(LPCWSTR text);

// 0 success; 1 no version block; 2 the block cannot be read; 3 no translation of at least 4 bytes.
int GetFileVersionLanguage(LPCWSTR path, LANGID* language);

// The resource module whose strings the message boxes show: the program's or component's resource
// library, as the class library's module state holds it (AfxGetResourceHandle).
HINSTANCE GetCurrentResourceModule();
void SetCurrentResourceModule(HINSTANCE module);

int ShowResourceMessageBox(UINT captionId, UINT textId, UINT flags, HWND owner);
int ShowMessageBoxText(UINT captionId, LPCWSTR text, UINT flags, HWND owner);

// A wide buffer that grows to the text it last took.
struct WideBuffer {
    WCHAR* text = nullptr;
    UINT capacity = 0;  // characters
};
// Converts an 8-bit text of at most limit characters (ANSI code page); a NULL text, or one without a
// terminator within limit characters, converts nothing and gives 0. Else MultiByteToWideChar's result.
int AnsiToWideBuffer(WideBuffer* buffer, const char* text, size_t limit = 260);
void FreeWideBuffer(WideBuffer* buffer);
// The text of a wide record field of size characters; false when it has no terminator within the field.
bool WideFieldText(const WCHAR* field, size_t size, std::u16string* out);

inline int ToBool(int value) { return value != 0 ? 1 : 0; }

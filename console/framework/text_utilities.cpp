/*
 * Text helpers around one bounded copy, CopyN, which the wide and narrow copies and the formatter
 * all end in. The message boxes and LoadText take their strings from the module that
 * AfxGetResourceHandle names at the time of the call, so a change through SetCurrentResourceModule
 * affects the next box. The other functions stand alone: they trim and check names, read a version
 * block's language, and convert 8-bit or fixed-size fields to wide text.
 */
#include "console/framework/text_utilities.h"

#include <cstdarg>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "platform/win32/message_box.h"
#include "platform/win32/resources.h"
#include "platform/win32/text.h"
#include "platform/win32/version.h"

namespace {

// Copying "Bass" into 4 places fills them all, then the last becomes the terminator: "Bas",
// written 3, and the error. With 5 places the result is S_OK and written 4. A null source counts
// as an empty text.
template <typename Char>
HRESULT CopyN(Char* dest, size_t destCount, size_t* written, const Char* source, size_t sourceLimit)
{
    if (destCount == 0 || !dest) {
        if (written) *written = 0;
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    size_t copied = 0;
    // The limit is tested before the character is read, so a source without a terminator is never
    // read beyond sourceLimit.
    while (copied < destCount && copied < sourceLimit && source && source[copied]) {
        dest[copied] = source[copied];
        ++copied;
    }
    if (copied == destCount) {
        dest[destCount - 1] = 0;
        if (written) *written = destCount - 1;
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    dest[copied] = 0;
    if (written) *written = copied;
    return S_OK;
}

bool IsBlank(WCHAR c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::u16string LoadText(UINT id)
{
    const WCHAR* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself instead of
    // copying. That text need not end in a zero, so the returned length decides how much is
    // copied. A missing string gives an empty text.
    const int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

}  // namespace

HRESULT StringCopyNW(LPWSTR dest, size_t destCount, size_t* written, LPCWSTR source, size_t sourceLimit)
{
    return CopyN(dest, destCount, written, source, sourceLimit);
}

HRESULT SafeCopyNarrow(LPSTR dest, size_t destCount, size_t* written, LPCSTR source, size_t sourceLimit)
{
    return CopyN(dest, destCount, written, source, sourceLimit);
}

HRESULT FormatWideBounded(LPWSTR out, UINT chars, LPCWSTR format, ...)
{
    if (!out || chars == 0 || chars > 0x7FFFFFFFu) return E_INVALIDARG;
    va_list args;
    va_start(args, format);
    // Formatted in full first and cut only by the copy below, so out receives as much of the text
    // as fits.
    const std::u16string text = AfxFormatWide(format, args);
    va_end(args);
    size_t written = 0;
    return StringCopyNW(out, chars, &written, text.c_str(), text.size());
}

// With both flags of an end set, blanks and dots go in any mixture: " . Bass. " becomes "Bass". A
// text made up only of these ends up empty.
void TrimNameText(LPWSTR text, BOOL leadingBlanks, BOOL leadingDots, BOOL trailingBlanks, BOOL trailingDots)
{
    if (!text || !*text) return;
    size_t length = WideLength(text);
    size_t start = 0;
    if (leadingBlanks) {
        while (start < length && (IsBlank(text[start]) || (leadingDots && text[start] == u'.'))) ++start;
    } else if (leadingDots) {
        while (start < length && text[start] == u'.') ++start;
    }
    size_t end = length;
    while (end > start && ((trailingBlanks && IsBlank(text[end - 1])) || (trailingDots && text[end - 1] == u'.'))) --end;
    // Each character moves to a lower index, so going forwards never overwrites one that is still
    // to be read.
    if (start > 0)
        for (size_t i = start; i < end; ++i) text[i - start] = text[i];
    text[end - start] = 0;
}

// Looks at single characters only, so dots and blanks at the ends pass; TrimNameText deals with
// those.
BOOL IsValidFileNameText(LPCWSTR text)
{
    if (!text || !*text) return FALSE;
    for (LPCWSTR p = text; *p; p = CharNextW(p)) {
        switch (*p) {
        case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|': case u'\t':
            return FALSE;
        default: break;
        }
    }
    return TRUE;
}

int GetFileVersionLanguage(LPCWSTR path, LANGID* language)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return 1;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, handle, size, block.data())) return 2;
    void* value = nullptr;
    UINT length = 0;
    // The value points into block, which must therefore stay alive until the bytes have been read.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4) return 3;
    // The first two bytes of the first translation are the language, low byte first: 09 04 gives
    // 0x0409. The code page after them is not used.
    if (language) *language = static_cast<LANGID>(static_cast<const BYTE*>(value)[0] | (static_cast<const BYTE*>(value)[1] << 8));
    return 0;
}

HINSTANCE GetCurrentResourceModule() { return AfxGetResourceHandle(); }
void SetCurrentResourceModule(HINSTANCE module) { AfxSetResourceHandle(module); }

int ShowResourceMessageBox(UINT captionId, UINT textId, UINT flags, HWND owner)
{
    const std::u16string caption = LoadText(captionId);
    const std::u16string text = LoadText(textId);
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

int ShowMessageBoxText(UINT captionId, LPCWSTR text, UINT flags, HWND owner)
{
    const std::u16string caption = LoadText(captionId);
    return MessageBoxW(owner, text, caption.c_str(), flags);
}

int AnsiToWideBuffer(WideBuffer* buffer, const char* text, size_t limit)
{
    if (!buffer || !text) return 0;
    const size_t length = strnlen(text, limit);
    // The terminator must lie within the limit, so with the default of 260 the longest accepted
    // text has 259 characters.
    if (length >= limit) return 0;
    if (buffer->capacity < length + 1) {
        // Freed before the new allocation, so a failure leaves an empty buffer with capacity 0 and
        // no stale pointer. A buffer that is already large enough is reused and never shrinks.
        FreeWideBuffer(buffer);
        buffer->text = new (std::nothrow) WCHAR[length + 1];
        if (!buffer->text) return 0;
        buffer->capacity = static_cast<UINT>(length + 1);
    }
    // The length of -1 converts the terminator as well, and the result counts it: "Bass" gives 5.
    return MultiByteToWideChar(CP_ACP, 0, text, -1, buffer->text, static_cast<int>(buffer->capacity));
}

// Clearing both fields makes a second call harmless and lets AnsiToWideBuffer fill the buffer
// again. The buffer pointer itself must not be null.
void FreeWideBuffer(WideBuffer* buffer)
{
    delete[] buffer->text;
    buffer->text = nullptr;
    buffer->capacity = 0;
}

// A field of 4 characters holding "Bass" has no room for a terminator, so the result is false and
// out keeps its old value.
bool WideFieldText(const WCHAR* field, size_t size, std::u16string* out)
{
    for (size_t i = 0; i < size; ++i)
        if (field[i] == 0) {
            out->assign(field, i);
            return true;
        }
    return false;
}

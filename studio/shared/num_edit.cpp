/*
 * Filters typing in a small number edit and converts between its text and a double. SetValue and
 * GetValue carry the number in and out; between them OnChar looks at each typed character and lets
 * through those that fit at the caret. Enter and the loss of the focus both lead to EndEditing,
 * which hands control to the parent.
 */
#include "studio/shared/num_edit.h"

#include <cstdlib>
#include <string>

#include "platform/mfc/string.h"
#include "platform/win32/user32/edit_control.h"

namespace {
constexpr int kReadChars = 12;
bool IsExponent(WCHAR c) { return c == u'e' || c == u'E'; }
}  // namespace

BEGIN_MESSAGE_MAP(CNumEdit, CWnd)
    ON_WM_CHAR()
    ON_CONTROL_REFLECT(EN_SETFOCUS, OnSetFocusReflect)
    ON_CONTROL_REFLECT(EN_KILLFOCUS, OnKillFocusReflect)
END_MESSAGE_MAP()

double WideToDouble(LPCWSTR text, size_t* end)
{
    // Only the characters a number can hold are handed on, so the conversion stops where wcstod would.
    std::string narrow;
    for (const WCHAR* p = text; p && *p && *p < 0x80; ++p) narrow.push_back(static_cast<char>(*p));
    char* stop = nullptr;
    const double value = std::strtod(narrow.c_str(), &stop);
    // If nothing converts, strtod leaves stop at the start and end receives 0; "12ab" gives the
    // value 12 and end 2.
    if (end) *end = static_cast<size_t>(stop - narrow.c_str());
    return value;
}

void CNumEdit::SetValue(double value)
{
    CString text;
    // %G keeps six significant digits and may write an exponent: 1234567 becomes 1.23457E+06, so
    // OnChar has to reckon with an E in the text.
    text.Format(u"%G", value);
    SetWindowText(text);
}

double CNumEdit::GetValue() const
{
    CString text;
    GetWindowText(text);
    return WideToDouble(text);
}

void CNumEdit::EndEditing()
{
    // The parent closes the edit in answer: nothing of this object is touched after the message.
    ::SendMessageW(::GetParent(m_hWnd), WM_NUMEDIT_DONE, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), 0);
}

void CNumEdit::OnChar(UINT character, UINT, UINT)
{
    WCHAR buffer[kReadChars + 1] = {};
    ::GetWindowTextW(m_hWnd, buffer, kReadChars + 1);
    const std::u16string text = buffer;
    POINT caret{};
    ::GetCaretPos(&caret);
    const size_t under = static_cast<size_t>(LOWORD(
        SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(static_cast<WORD>(caret.x), static_cast<WORD>(caret.y)))));
    // With the caret behind the last character the reported index may not lie inside the text, so
    // it is limited to the length; the substr and text[caretIndex - 1] below rely on that.
    const size_t caretIndex = under < text.size() ? under : text.size();
    const bool exponentBefore = text.substr(0, caretIndex).find_first_of(u"eE") != std::u16string::npos;

    bool pass = false;
    if (character == u'\b' || (character >= u'0' && character <= u'9')) {
        pass = true;
    } else if (character == u'-') {
        DWORD start = 0, end = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (start != 0 || end != 0) pass = true;
        else if (caretIndex == 0 && (text.empty() || text[0] != u'-')) pass = true;
        else if (caretIndex > 0 && IsExponent(text[caretIndex - 1])) pass = true;
    } else if (character == u'.') {
        // One point at most, and none behind an exponent: in "1E5" it is taken at caret 1 but
        // refused at caret 3.
        pass = text.find(u'.') == std::u16string::npos && !exponentBefore;
    } else if (character == u'\r') {
        EndEditing();
        // Default must not run here, since the window may already be gone.
        return;
    }
    if (pass) Default();
}

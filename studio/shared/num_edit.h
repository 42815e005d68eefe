#pragma once
// The small edit a value link opens over its label: it takes only the characters of a decimal number and
// tells its parent (WM_USER + 48, wParam = its id) when the editing ends, on Enter or when it loses the focus.
#include "platform/mfc/wnd.h"

constexpr UINT WM_NUMEDIT_DONE = WM_USER + 48;

class CNumEdit : public CWnd {
public:
    void SetValue(double value);
    // The text read as a number (0 when it does not start with one).
    double GetValue() const;

protected:
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnSetFocusReflect() {}
    void OnKillFocusReflect() { EndEditing(); }
    DECLARE_MESSAGE_MAP()

private:
    void EndEditing();
};

// wcstod of a wide text in the "C" locale; end receives the number of characters read.
double WideToDouble(LPCWSTR text, size_t* end = nullptr);

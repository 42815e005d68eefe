#pragma once
// The console's resource strings that more than one of its parts uses.
#include "platform/mfc/string.h"

constexpr UINT kCaptionString = 1;
constexpr UINT kTitleString = 2;

inline CString LoadConsoleText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

#pragma once
// The console's resource strings that more than one of its parts uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/mfc/string.h"

constexpr UINT kCaptionString = 1;
constexpr UINT kTitleString = 2;

inline CString LoadConsoleText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

constexpr UINT kRateUnitString = 40;

// A sample rate as the console shows it: "48 " or "44.1 ", then the unit.
inline CString RateText(DWORD rate)
{
    char number[32];
    if (rate % 1000)
        snprintf(number, sizeof number, "%.1f ", rate / 1000.0);
    else
        snprintf(number, sizeof number, "%d ", static_cast<int>(rate / 1000));
    std::u16string text(number, number + strlen(number));
    return CString(text + std::u16string(static_cast<LPCWSTR>(LoadConsoleText(kRateUnitString))));
}

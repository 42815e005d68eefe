#pragma once
// Certconsole, the certified-audio console the speaker screens start: a stand-in of one titled window that
// closes when asked. What the console does beyond opening is not modelled.
#include "platform/win32/user32/user_types.h"

inline constexpr char16_t kCertconsoleTitle[] = u"Certconsole";

// The console's window, shown; null when it cannot be made.
HWND CreateCertconsoleWindow(HINSTANCE instance);
// Opens the window and runs its messages until it is closed: 0, or 1 when there is no window.
int RunCertconsole(HINSTANCE instance);

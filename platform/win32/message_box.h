#pragma once
// Message boxes live with the windows.
#include "platform/win32/user32/message_box.h"

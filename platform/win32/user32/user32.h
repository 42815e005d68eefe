#pragma once
// The window manager as one include.
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/display.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/icon.h"
#include "platform/win32/user32/input.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/popup_layout.h"
#include "platform/win32/user32/user_clock.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_inspect.h"

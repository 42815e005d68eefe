#pragma once
// The class library as one include.
#include "platform/mfc/cmd_target.h"
#include "platform/mfc/command_line_info.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/map_string_to_string.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/rect.h"
#include "platform/mfc/string.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"

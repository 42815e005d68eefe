#pragma once
// The Leisure console's configuration: its controls and screens. The screen list and the screen factory
// come with the screens; until then the console has neither controls nor screens.
#include "console/framework/console_config.h"

class CLeisureConsoleConfig : public CConsoleConfig {
public:
    UINT GetControlCount() override { return 0; }
    UINT GetControlId(UINT) override { return 0; }
    UINT GetScreenCount() override { return 0; }
    UINT GetScreenId(UINT) override { return 0; }
    CConsoleControl* CreateControl(UINT) override { return nullptr; }
    CConsoleControlScreen* CreateScreen(UINT) override { return nullptr; }
    CConsoleMgrBase* Manager() const { return manager_; }
};

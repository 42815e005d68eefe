#pragma once
// The Arcade console's configuration: its one control, its 17 screens and the factory that makes them.
#include "console/framework/console_config.h"

class CArcadeConsoleConfig : public CConsoleConfig {
public:
    UINT GetControlCount() override;
    UINT GetControlId(UINT index) override;
    UINT GetScreenCount() override;
    UINT GetScreenId(UINT index) override;
    CConsoleControl* CreateControl(UINT id) override;
    CConsoleControlScreen* CreateScreen(UINT id) override;
};

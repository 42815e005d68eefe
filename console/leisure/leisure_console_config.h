#pragma once
// The Leisure console's configuration: its one control, its 31 screens and the factory that makes them.
#include "console/framework/console_config.h"

class CLeisureConsoleConfig : public CConsoleConfig {
public:
    UINT GetControlCount() override;
    UINT GetControlId(UINT index) override;
    UINT GetScreenCount() override;
    UINT GetScreenId(UINT index) override;
    CConsoleControl* CreateControl(UINT id) override;
    CConsoleControlScreen* CreateScreen(UINT id) override;
    CConsoleMgrBase* Manager() const { return manager_; }
};

// A screen made in place of the table's for this id, or NULL: the console's own build makes none; a test
// build of the console links its own to put a screen of its making in the list.
CConsoleControlScreen* MakeReplacementScreen(UINT id);

#pragma once
// A mode's configuration: which controls and screens its console has, and their factory.
#include "platform/win32/win32_types.h"

class CConsoleMgrBase;
class CConsoleControl;
class CConsoleControlScreen;

class CConsoleConfig {
public:
    CConsoleConfig() = default;
    virtual ~CConsoleConfig() = default;
    virtual BOOL SetManager(CConsoleMgrBase* manager)
    {
        manager_ = manager;
        return 1;
    }
    virtual UINT GetControlCount() = 0;
    virtual UINT GetControlId(UINT index) = 0;
    virtual UINT GetScreenCount() = 0;
    virtual UINT GetScreenId(UINT index) = 0;
    // A new control or screen for the id, already given the manager; NULL for an id the mode does not
    // have or whose Initialize refused (the object is then deleted here).
    virtual CConsoleControl* CreateControl(UINT id) = 0;
    virtual CConsoleControlScreen* CreateScreen(UINT id) = 0;

protected:
    CConsoleMgrBase* manager_ = nullptr;
};

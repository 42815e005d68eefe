#pragma once
// The base of the console's non-window controls (the mixer control is the one there is).
#include "platform/win32/win32_types.h"

class CConsoleMgrBase;

class CConsoleControl {
public:
    CConsoleControl() = default;
    virtual ~CConsoleControl() = default;
    virtual BOOL Initialize(CConsoleMgrBase* manager)
    {
        manager_ = manager;
        return 1;
    }
    virtual BOOL Uninitialize()
    {
        manager_ = nullptr;
        return 1;
    }
    virtual UINT GetControlId() { return 0; }
    CConsoleMgrBase* Manager() const { return manager_; }

protected:
    CConsoleMgrBase* manager_ = nullptr;
};

#pragma once
// What the launcher and the mode picker share: the command-line switch map and the single-instance mutex.
#include "platform/mfc/command_line_info.h"
#include "platform/mfc/map_string_to_string.h"

class CSwitchCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(LPCWSTR param, BOOL isSwitch, BOOL isLast) override;
    BOOL Lookup(LPCWSTR name, CString& value) const { return m_switches.Lookup(name, value); }
    BOOL Lookup(LPCWSTR name) const
    {
        CString value;
        return Lookup(name, value);
    }

private:
    CMapStringToString m_switches{10};
    CString m_pending;
};

// TRUE when the caller must not go on as the first instance (the mutex exists or cannot be made); else
// *handle keeps the new mutex.
BOOL CreateSingleInstanceMutex(LPCWSTR name, BOOL global, HANDLE* handle);
void CloseHandleIfSet(HANDLE handle);

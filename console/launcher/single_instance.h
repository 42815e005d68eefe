#pragma once
// What the launcher and the mode picker share: the command-line switch map, the single-instance mutex,
// the main window class and the resource library beside the program.
#include <string>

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

// Registers a class of the system dialog class's style, window procedure, extra bytes, cursor, background
// and menu under the name, for the instance, with the large icon 103 of iconModule and the 16 x 16 icon 103
// of the instance; TRUE when it is registered (already, or now).
BOOL RegisterDialogLikeClass(LPCWSTR name, HINSTANCE instance, HINSTANCE iconModule);
// The full path of the file in the running program's folder; empty when the folder cannot be had.
std::u16string ProgramFolderFile(LPCWSTR fileName);
// The resource library in the running program's folder (never one found elsewhere), or NULL.
HMODULE LoadProgramResources(LPCWSTR fileName);

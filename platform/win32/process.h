#pragma once
// Starting a program as a process the caller can wait for: CreateProcessW starts a program by absolute
// path with its command line split into arguments, never through a shell or a search path. The
// SPX_LAUNCH_RECORD hook of shell.h records the start instead (see CreateProcessW).
#include "platform/win32/device_io.h"

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;
constexpr DWORD STILL_ACTIVE = 259;
constexpr LONG ERROR_DIRECTORY = 267;

// The program is applicationName, or else the command line's first token (quoted or up to the first
// blank); either must be an absolute path ("Z:\dir\Name.exe" starts "/dir/Name"): a bare or relative
// name is refused with ERROR_FILE_NOT_FOUND, as is a missing program; one that is no executable file
// gives ERROR_ACCESS_DENIED. The rest of the command line after its first token is split into arguments
// by SplitCommandLine. currentDirectory (absolute, or NULL for the caller's) is the working folder;
// otherwise ERROR_DIRECTORY. A caller's environment block and CREATE_SUSPENDED are not supported.
// With the launch record on, the start is recorded (file, the rest of the command line, folder, show
// state) and the handles name a process that has already ended with exit code 0.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the process runs; then its exit status, or 128 + the signal that ended it.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// For WaitForSingleObject: process and thread objects are signalled when the process ends.
bool IsProcessOrThreadObject(PVOID object);

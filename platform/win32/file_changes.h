#pragma once
// Files and folders made and removed by absolute Windows path.
#include "platform/win32/win32_types.h"

// Removes a file (never a folder: ERROR_ACCESS_DENIED); ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when there is none.
BOOL DeleteFileW(LPCWSTR fileName);

// Makes one folder (security attributes are not kept here); ERROR_ALREADY_EXISTS when something of that
// name is there, ERROR_PATH_NOT_FOUND when the folder above is missing.
BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr LONG ERROR_NOT_SAME_DEVICE = 17;

// Moves a file. A file already at the destination stays unless MOVEFILE_REPLACE_EXISTING is given
// (ERROR_ALREADY_EXISTS); it is then replaced in one step, so a failed move leaves both files as they were.
// A folder is never replaced (ERROR_ACCESS_DENIED). Onto another file system only with
// MOVEFILE_COPY_ALLOWED (else ERROR_NOT_SAME_DEVICE): copied beside the destination, put in its place, and
// only then is the source removed.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR destination, DWORD flags);
// MoveFileExW with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR destination);

// The user's temporary folder ($TMPDIR, else /tmp) as a Windows path with a final backslash. The result is
// its length; when the buffer (size characters) is too small, the size it needs with the terminator.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

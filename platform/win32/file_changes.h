#pragma once
// Files and folders made and removed by absolute Windows path.
#include "platform/win32/win32_types.h"

// Removes a file (never a folder: ERROR_ACCESS_DENIED); ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when there is none.
BOOL DeleteFileW(LPCWSTR fileName);

// Makes one folder (security attributes are not kept here); ERROR_ALREADY_EXISTS when something of that
// name is there, ERROR_PATH_NOT_FOUND when the folder above is missing.
BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);

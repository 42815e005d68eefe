/*
 * Answers attribute queries by mapping the Windows path to a Linux one and asking the file system
 * about it, leaving the reason for a failure in the last error.
 */
#include "platform/win32/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/path_map.h"

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    const auto path = fileName ? WindowsPathToLinux(fileName) : std::nullopt;
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info {};
    if (stat(path->c_str(), &info) != 0) {
        SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (access(path->c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is reported only when no other bit is set: a read-only folder gives
    // 0x11, a writable file 0x80.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

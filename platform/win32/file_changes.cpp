#include "platform/win32/file_changes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/named_object_file.h"
#include "platform/win32/path_map.h"

namespace {

DWORD ErrorOf(int error)
{
    switch (error) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_ACCESS_DENIED;
    }
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName)
{
    const auto path = fileName ? WindowsPathToLinux(fileName) : std::nullopt;
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct stat info {};
    if (lstat(path->c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode) || unlink(path->c_str()) != 0) {
        SetLastError(S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void*)
{
    const auto linux = path ? WindowsPathToLinux(path) : std::nullopt;
    if (!linux) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(linux->c_str(), 0777) != 0) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

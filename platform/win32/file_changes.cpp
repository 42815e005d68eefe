/*
 * Carries out Windows file calls with POSIX ones. The calls that take a Windows path first map it
 * to a Linux path, then act on it and turn errno into a Windows error through SetLastError. Moving
 * tries a plain rename first and falls back to copying only across file systems. The temporary
 * folder query goes the other way, from a Linux folder to a Windows path.
 */
#include "platform/win32/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/named_object_file.h"
#include "platform/win32/path_map.h"

namespace {

// ENOENT becomes the path error here; callers that looked up the file itself test for ENOENT first
// and report ERROR_FILE_NOT_FOUND. Unlisted codes, a full disk among them, come out as
// ERROR_ACCESS_DENIED.
DWORD ErrorOf(int error)
{
    switch (error) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        default: return ERROR_ACCESS_DENIED;
    }
}

// A copy of the file's bytes at to (made new); false with errno set when any step fails.
bool CopyBytes(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes an existing file at this name fail the copy with EEXIST, so the unlink below
    // only ever removes a file this call created.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        // close may change errno, and the caller reads the reason from it.
        const int error = errno;
        close(in);
        errno = error;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked: if 40000 of 65536 go out, the next round sends
        // the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    const int error = errno;
    if (close(out) != 0 && ok) ok = false;
    close(in);
    if (!ok) {
        unlink(to.c_str());
        errno = error;
    }
    return ok;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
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
    // The type comes from lstat, so a symbolic link to a folder counts as a link and is itself
    // removed.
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
    // mkdir makes only the last folder of the path, and the process's umask trims the 0777.
    if (mkdir(linux->c_str(), 0777) != 0) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR destination, DWORD flags)
{
    const auto from = existing ? WindowsPathToLinux(existing) : std::nullopt;
    const auto to = destination ? WindowsPathToLinux(destination) : std::nullopt;
    if (!from || !to) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat source {};
    if (lstat(from->c_str(), &source) != 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno));
    if (S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    struct stat target {};
    if (lstat(to->c_str(), &target) == 0) {
        // Tested before the flags, so moving a file onto itself succeeds even without
        // MOVEFILE_REPLACE_EXISTING.
        if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) return TRUE;  // the same file
        if (S_ISDIR(target.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    } else if (errno != ENOENT) {
        // ENOENT passes: either the name is free, or its folder is missing and the rename below
        // reports that.
        return Fail(ErrorOf(errno));
    }
    if (rename(from->c_str(), to->c_str()) == 0) return TRUE;
    // Only EXDEV leads to the copy. Without MOVEFILE_COPY_ALLOWED it becomes
    // ERROR_NOT_SAME_DEVICE.
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED)) return Fail(ErrorOf(errno));
    // Another file system: the copy is whole before it takes the destination's place.
    const std::string staging = *to + ".moving-" + std::to_string(getpid());
    // The staging name lies in the destination's folder so that the final rename can replace the
    // target in one step.
    if (!CopyBytes(*from, staging)) return Fail(ErrorOf(errno));
    if (rename(staging.c_str(), to->c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        const DWORD error = ErrorOf(errno);
        unlink(staging.c_str());
        return Fail(error);
    }
    unlink(from->c_str());
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR destination) { return MoveFileExW(existing, destination, MOVEFILE_COPY_ALLOWED); }

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    const char* variable = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored in favour of /tmp.
    std::string folder = variable && variable[0] == '/' ? variable : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::u16string path = LinuxPathToWindows(folder);
    if (path.empty() || path.back() != u'\\') path += u'\\';
    // The two results count differently: for a path of 7 characters, size 7 returns 8 (with the
    // terminator) and writes nothing, while size 8 copies and returns 7.
    if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

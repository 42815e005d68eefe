#include "platform/win32/named_object_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/wide_string.h"

namespace {

// Byte ranges of the name file: existence (shared while open), mutex ownership, and the brief lock under
// which the state byte changes.
constexpr off_t kExistenceByte = 0;
constexpr off_t kOwnershipByte = 1;
constexpr off_t kStateByte = 2;
constexpr off_t kManualByte = 1;  // content: [0] kind, [1] manual reset, [2] signalled (event) / held (mutex)
constexpr size_t kFileNameLimit = 255;
const std::string kFilePrefix = "obj-";

// Open-file-description locks: owned by the open file, not the process, so two objects of one process
// never share or drop each other's locks, and closing the file (or dying) releases them.
bool Lock(int fd, off_t byte, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::optional<std::string> NamedObjectFile::RuntimeFolder()
{
    std::string folder;
    if (const char* chosen = std::getenv(NamedObjectFile::kFolderVariable); chosen && *chosen) {
        folder = chosen;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/spatifex";
    } else {
        folder = "/tmp/spatifex-" + std::to_string(geteuid());
    }
    if (folder.empty() || folder[0] != '/') return std::nullopt;
    mkdir(folder.c_str(), 0700);
    // Another user could have made the folder first (it may live in /tmp): only our own folder, writable by
    // nobody else and not a link, may hold the names.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return folder;
}

namespace {

// The folder's guard: held while a name is opened, created or given up.
class Guard {
public:
    explicit Guard(const std::string& folder)
        : fd_(open((folder + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~Guard()
    {
        if (fd_ >= 0) close(fd_);  // drops the lock
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> NamedObjectFile::FileNameOf(std::u16string_view name, DWORD* error)
{
    constexpr std::u16string_view local = u"Local\\", global = u"Global\\";
    // "Local\" names the session namespace, which plain names are in already.
    const std::u16string_view key = name.substr(0, local.size()) == local ? name.substr(local.size()) : name;
    const std::u16string_view rest = key.substr(0, global.size()) == global ? key.substr(global.size()) : key;
    if (rest.find(u'\\') != std::u16string_view::npos) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    if (name.size() > MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    const std::optional<std::string> utf8 = Utf16ToUtf8(key);
    if (!utf8) {
        *error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    static const char digits[] = "0123456789abcdef";
    std::string file = kFilePrefix;
    for (unsigned char c : *utf8) {
        file += digits[c >> 4];
        file += digits[c & 15];
    }
    if (file.size() > kFileNameLimit) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    *error = ERROR_SUCCESS;
    return file;
}

std::unique_ptr<NamedObjectFile> NamedObjectFile::Open(const std::string& fileName, Kind kind, bool create,
                                                       bool manualReset, bool initialState, bool takeOwnership,
                                                       DWORD* error)
{
    const std::optional<std::string> folder = RuntimeFolder();
    if (!folder) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    Guard guard(*folder);
    if (!guard.Held()) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const std::string path = *folder + "/" + fileName;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto fail = [&](DWORD code) {
        close(fd);
        *error = code;
        return nullptr;
    };
    if (Lock(fd, kExistenceByte, F_WRLCK, false)) {
        // Nobody holds the name: whatever the file says was left by processes that are gone.
        if (!create) {
            unlink(path.c_str());
            return fail(ERROR_FILE_NOT_FOUND);
        }
        const char content[3] = {static_cast<char>(kind), manualReset ? '1' : '0',
                                 (kind == Kind::Mutex ? takeOwnership : initialState) ? '1' : '0'};
        if (ftruncate(fd, 0) != 0 || pwrite(fd, content, sizeof content, 0) != sizeof content)
            return fail(ERROR_ACCESS_DENIED);
        if (kind == Kind::Mutex && takeOwnership && !Lock(fd, kOwnershipByte, F_WRLCK, false))
            return fail(ERROR_ACCESS_DENIED);
        if (!Lock(fd, kExistenceByte, F_RDLCK, false)) return fail(ERROR_ACCESS_DENIED);
        *error = ERROR_SUCCESS;
    } else {
        // Others hold it shared; only a holder of the guard ever takes it exclusively.
        if (!Lock(fd, kExistenceByte, F_RDLCK, false)) return fail(ERROR_ACCESS_DENIED);
        char content[3] = {};
        if (pread(fd, content, sizeof content, 0) != sizeof content) return fail(ERROR_ACCESS_DENIED);
        if (content[0] != static_cast<char>(kind)) return fail(ERROR_INVALID_HANDLE);
        manualReset = content[kManualByte] == '1';
        *error = ERROR_ALREADY_EXISTS;
    }
    return std::unique_ptr<NamedObjectFile>(new NamedObjectFile(*folder, path, fd, manualReset));
}

NamedObjectFile::NamedObjectFile(std::string folder, std::string path, int fd, bool manualReset)
    : folder_(std::move(folder)), path_(std::move(path)), fd_(fd), manualReset_(manualReset)
{
}

NamedObjectFile::~NamedObjectFile()
{
    Guard guard(folder_);
    // Exclusive only when no other process holds the name: then it ends here and its file goes.
    if (guard.Held() && Lock(fd_, kExistenceByte, F_WRLCK, false)) unlink(path_.c_str());
    close(fd_);
}

char NamedObjectFile::ReadState()
{
    char value = '0';
    if (pread(fd_, &value, 1, kStateByte) != 1) return '0';
    return value;
}

void NamedObjectFile::WriteState(char value)
{
    // A failed write leaves the old state, as a lost SetEvent would; there is nothing better to do here.
    [[maybe_unused]] const ssize_t written = pwrite(fd_, &value, 1, kStateByte);
}

bool NamedObjectFile::TakeSignal(bool consume)
{
    Lock(fd_, kStateByte, F_WRLCK, true);
    const bool signalled = ReadState() == '1';
    if (signalled && consume) WriteState('0');
    Lock(fd_, kStateByte, F_UNLCK, false);
    return signalled;
}

void NamedObjectFile::SetSignal(bool signalled)
{
    Lock(fd_, kStateByte, F_WRLCK, true);
    WriteState(signalled ? '1' : '0');
    Lock(fd_, kStateByte, F_UNLCK, false);
}

std::optional<bool> NamedObjectFile::TryTakeOwnership()
{
    if (!Lock(fd_, kOwnershipByte, F_WRLCK, false)) return std::nullopt;
    // The held mark outlives an owner that died, so the next owner learns the mutex was abandoned.
    const bool abandoned = ReadState() == '1';
    WriteState('1');
    return abandoned;
}

void NamedObjectFile::GiveUpOwnership()
{
    WriteState('0');
    Lock(fd_, kOwnershipByte, F_UNLCK, false);
}

#pragma once
// The machine-wide side of a named mutex or event: one file per name in the user's runtime folder.
//
// Every process that has the object open holds a shared lock on the file's first byte, so the name exists
// exactly while some process holds that lock, and a process that dies lets go of it with everything else
// it had open. Opening, creating and the last close run under the folder's guard lock, so two processes
// can never both believe they came first. The bytes after the first carry the object's state.
//
// The folder is SPX_RUNTIME_DIR when set (tests), else $XDG_RUNTIME_DIR/spatifex, else /tmp/spatifex-<uid>.
// Not thread-safe: the object that owns the file serialises its callers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32_types.h"

constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;

class NamedObjectFile {
public:
    enum class Kind : char { Mutex = 'M', Event = 'E' };
    inline static constexpr const char* kFolderVariable = "SPX_RUNTIME_DIR";

    // The user's runtime folder, made when missing; nullopt when it is not ours alone (another owner, a link,
    // writable by group or others). The kernel host's socket lives there too.
    static std::optional<std::string> RuntimeFolder();

    // The file name of an object name: "Local\" is the session's own namespace and is dropped, "Global\"
    // stays part of the name; any other backslash is refused (ERROR_PATH_NOT_FOUND), as is a name too long
    // for a file name (ERROR_FILENAME_EXCED_RANGE) or one that is no valid UTF-16 (ERROR_INVALID_NAME).
    // The rest is hex-encoded, so no name can reach outside the folder.
    static std::optional<std::string> FileNameOf(std::u16string_view name, DWORD* error);

    // Opens the object of that file name in the runtime folder. When no process holds it: with create, the
    // file is (re)initialised with the state given and *error is ERROR_SUCCESS; without, ERROR_FILE_NOT_FOUND.
    // When it exists: ERROR_ALREADY_EXISTS, or ERROR_INVALID_HANDLE when it is another kind of object.
    // takeOwnership makes a mutex created here owned before any other process can see it.
    static std::unique_ptr<NamedObjectFile> Open(const std::string& fileName, Kind kind, bool create, bool manualReset,
                                                 bool initialState, bool takeOwnership, DWORD* error);
    ~NamedObjectFile();  // the last process to close the name removes its file
    NamedObjectFile(const NamedObjectFile&) = delete;
    NamedObjectFile& operator=(const NamedObjectFile&) = delete;

    bool ManualReset() const { return manualReset_; }

    // Events: whether the event is signalled; consume resets it in the same step (auto-reset waits).
    bool TakeSignal(bool consume);
    void SetSignal(bool signalled);

    // Mutexes: nullopt while another process owns it; otherwise ownership is taken and the result says
    // whether the last owner ended without releasing it (abandoned).
    std::optional<bool> TryTakeOwnership();
    void GiveUpOwnership();

private:
    NamedObjectFile(std::string folder, std::string path, int fd, bool manualReset);
    char ReadState();
    void WriteState(char value);

    std::string folder_;
    std::string path_;
    int fd_;
    bool manualReset_;
};

#pragma once
// The one registry of the machine: a tree of case-insensitive keys with typed values, kept in a file that
// several processes share. Every call names its key by an absolute kernel path ("\Registry\Machine\...",
// "\Registry\User\..."); the user-mode roots map onto it with RegistryRootPath.
//
// A write takes an exclusive lock on "<file>.lock", reloads the file when another process changed it,
// applies the change and replaces the file atomically (temporary file, fsync, rename). A read reloads
// when the file changed. A file that is cut short or fails its checksum is refused with
// STATUS_REGISTRY_CORRUPT (LastError says why) and is never overwritten.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/registry/registry_types.h"

struct stat;

struct RegistryValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // exactly the bytes that were set
};

struct RegistryKeyInfo {
    ULONG subKeys = 0;
    ULONG maxSubKeyNameChars = 0;
    ULONG values = 0;
    ULONG maxValueNameChars = 0;
    ULONG maxValueDataBytes = 0;
};

class RegistryStore {
public:
    explicit RegistryStore(std::string filePath);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The process's store, on DefaultFilePath() until SetFilePath moves it.
    static RegistryStore& Default();
    // SPX_REGISTRY_FILE, else $XDG_STATE_HOME (or ~/.local/state) + "/spatifex/registry.dat".
    static std::string DefaultFilePath();

    std::string FilePath() const;
    // Points this store at another file; the next call loads it.
    void SetFilePath(std::string filePath);
    // Why the last failing call failed (empty after a success).
    std::string LastError() const;

    // STATUS_SUCCESS when the key exists.
    NTSTATUS OpenKey(std::u16string_view path);
    // The parent must exist unless createParents; *created tells whether the key is new.
    NTSTATUS CreateKey(std::u16string_view path, bool createParents = false, bool* created = nullptr);
    // Deletes a key without subkeys (STATUS_CANNOT_DELETE otherwise); the hive roots stay.
    NTSTATUS DeleteKey(std::u16string_view path);

    NTSTATUS SetValue(std::u16string_view path, std::u16string_view name, DWORD type, const void* data,
                      size_t size);
    NTSTATUS QueryValue(std::u16string_view path, std::u16string_view name, RegistryValue* value);
    NTSTATUS DeleteValue(std::u16string_view path, std::u16string_view name);

    // Subkeys in name order, values in the order they were first set; STATUS_NO_MORE_ENTRIES past the end.
    NTSTATUS EnumKey(std::u16string_view path, ULONG index, std::u16string* name);
    NTSTATUS EnumValue(std::u16string_view path, ULONG index, RegistryValue* value);
    NTSTATUS QueryKeyInfo(std::u16string_view path, RegistryKeyInfo* info);

    // ".reg" text ("Windows Registry Editor Version 5.00"): export writes the key and everything below it
    // as UTF-16LE with a byte-order mark; import takes that or UTF-8 and applies all of it or nothing.
    NTSTATUS ExportReg(std::u16string_view path, std::vector<BYTE>* text);
    NTSTATUS ImportReg(const std::vector<BYTE>& text);
    NTSTATUS ExportRegFile(std::u16string_view path, const std::string& filePath);
    NTSTATUS ImportRegFile(const std::string& filePath);

    struct Node;

private:
    struct FileIdentity {
        bool present = false;
        unsigned long long device = 0, inode = 0, size = 0, mtimeNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity IdentityOf(const struct stat& st);
    template <typename Fn> NTSTATUS Read(std::u16string_view path, Fn&& fn);
    template <typename Fn> NTSTATUS Write(Fn&& fn);
    NTSTATUS EnsureCurrentLocked();
    NTSTATUS LoadLocked();
    NTSTATUS ReadFileLocked();
    void SayOnceLocked();
    NTSTATUS CommitLocked();
    NTSTATUS Fail(NTSTATUS status, std::string message);
    void ResetTreeLocked();

    mutable std::mutex mutex_;
    std::string path_;
    std::string lastError_;
    std::unique_ptr<Node> root_;
    bool loaded_ = false;
    FileIdentity identity_;
    int loadedFd_ = -1;  // kept open so the loaded file's inode cannot be reused by a later version
    unsigned long long generation_ = 0;
};

// Splits an absolute kernel path into its elements below "\Registry" (a single trailing backslash is allowed).
NTSTATUS RegistrySplitPath(std::u16string_view path, std::vector<std::u16string_view>* elements);

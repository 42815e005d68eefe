/*
 * Keeps a tree of keys in memory and mirrors it to one checksummed binary file. Queries run as a
 * callback inside Read and changes as a callback inside Write; both first call
 * EnsureCurrentLocked, which reparses the file when its stat identity differs from that of the
 * loaded tree. After a change, CommitLocked serializes the whole tree with PutNode, swaps the file
 * in by rename and loads it again through ReadFileLocked and ParseNode. The methods ending in
 * Locked share root_, identity_, loadedFd_ and lastError_ and expect mutex_ to be held. The .reg
 * import and export are layered on the same two paths.
 */
#include "platform/registry/registry_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/base/wide_string.h"
#include "platform/registry/reg_file.h"

// Each node owns its children, so erasing a map entry frees the whole subtree. A raw Node* is
// valid only until the tree is next reloaded, which is why none leaves a Read or Write callback.
struct RegistryStore::Node {
    // The spelling given at creation, which enumeration and export return; lookups go by the map
    // key instead.
    std::u16string name;
    std::vector<RegistryValue> values;                    // in the order they were first set
    std::map<std::u16string, std::unique_ptr<Node>> subkeys;  // keyed by the upper-cased name
};

namespace {

using Node = RegistryStore::Node;

constexpr char kMagic[8] = {'S', 'P', 'X', 'R', 'E', 'G', '\r', '\n'};
constexpr uint32_t kVersion = 1;
// Adds up to 32 bytes, so the payload begins at offset 32 and its length field sits at offset 24.
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 8 + 8;  // magic, version, reserved, generation, payload length
constexpr size_t kChecksumBytes = 4;
constexpr int kMaxDepth = 512;

// Table-driven CRC-32 in the reflected form, with the register inverted before and after. The
// table is built once, on the first call.
uint32_t Crc32(const BYTE* data, size_t size)
{
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// --- binary form -------------------------------------------------------------------------------------

void PutU32(std::vector<BYTE>& out, uint32_t v)
{
    // Least significant byte first, whatever the host order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutU64(std::vector<BYTE>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Writes a count of UTF-16 code units, then the units in little-endian order with no terminator.
// "AB" becomes 02 00 00 00 41 00 42 00.
void PutString(std::vector<BYTE>& out, std::u16string_view s)
{
    PutU32(out, static_cast<uint32_t>(s.size()));
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
}
// Writes name, value count, values, subkey count and then each child in the same form. ParseNode
// reads the fields in exactly this order, so the two must change together, along with kVersion.
// The map key is not stored because ParseNode derives it from the name.
void PutNode(std::vector<BYTE>& out, const Node& node)
{
    PutString(out, node.name);
    PutU32(out, static_cast<uint32_t>(node.values.size()));
    for (const auto& v : node.values) {
        PutString(out, v.name);
        PutU32(out, v.type);
        PutU32(out, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    PutU32(out, static_cast<uint32_t>(node.subkeys.size()));
    for (const auto& [key, child] : node.subkeys) PutNode(out, *child);
}

// A cursor over bytes it does not own; the buffer must outlive it. Every read checks left before
// touching p and moves both together. A failed String may already have consumed its length field,
// so a caller has to give up after a failure rather than go on reading.
struct Reader {
    const BYTE* p;
    size_t left;
    bool U32(uint32_t* v)
    {
        if (left < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        left -= 4;
        return true;
    }
    bool U64(uint64_t* v)
    {
        if (left < 8) return false;
        *v = 0;
        for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += 8;
        left -= 8;
        return true;
    }
    bool String(std::u16string* s)
    {
        uint32_t chars;
        // Dividing left instead of doubling chars keeps the test free of overflow. With 7 bytes
        // left, at most 3 characters are accepted.
        if (!U32(&chars) || chars > left / 2) return false;
        s->resize(chars);
        for (uint32_t i = 0; i < chars; ++i) (*s)[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        p += 2 * static_cast<size_t>(chars);
        left -= 2 * static_cast<size_t>(chars);
        return true;
    }
    bool Bytes(std::vector<BYTE>* data, uint32_t size)
    {
        if (size > left) return false;
        data->assign(p, p + size);
        p += size;
        left -= size;
        return true;
    }
};

// Rebuilds one node and, by recursion, everything below it. The root is read at depth 0, and the
// depth limit bounds stack use on a malformed file. On failure the node is left half filled, so
// the caller must discard it.
bool ParseNode(Reader& r, Node* node, int depth)
{
    if (depth > kMaxDepth || !r.String(&node->name)) return false;
    uint32_t count;
    // The bound is checked before resize, so a damaged count cannot ask for a huge allocation. The
    // 12 bytes are the name length, type and data size of a value with an empty name and no data.
    if (!r.U32(&count) || count > r.left / 12) return false;  // each value takes at least 12 bytes
    node->values.resize(count);
    for (auto& v : node->values) {
        uint32_t size;
        if (!r.String(&v.name) || !r.U32(&v.type) || !r.U32(&size) || !r.Bytes(&v.data, size)) return false;
    }
    // Here the 12 bytes are the name length and the two counts of an empty key. With 30 bytes
    // left, a count of 3 is refused.
    if (!r.U32(&count) || count > r.left / 12) return false;  // each key takes at least 12 bytes
    for (uint32_t i = 0; i < count; ++i) {
        auto child = std::make_unique<Node>();
        if (!ParseNode(r, child.get(), depth + 1)) return false;
        auto key = WideUpperAscii(child->name);
        // Names that differ only in case, such as "Foo" and "FOO", yield the same map key and make
        // the file malformed.
        if (!node->subkeys.emplace(std::move(key), std::move(child)).second) return false;  // duplicate name
    }
    return true;
}

// --- tree helpers ------------------------------------------------------------------------------------

Node* FindChild(Node* node, std::u16string_view name)
{
    auto it = node->subkeys.find(WideUpperAscii(name));
    return it == node->subkeys.end() ? nullptr : it->second.get();
}

// Walks down from root one element at a time. An empty list yields root itself, which is how
// "\Registry" can be opened.
Node* FindNode(Node* root, const std::vector<std::u16string_view>& elements)
{
    Node* node = root;
    for (auto e : elements) {
        node = FindChild(node, e);
        if (!node) return nullptr;
    }
    return node;
}

// Linear search, since values are kept in insertion order. The pointer is into the vector and is
// invalidated when a value is added or removed.
RegistryValue* FindValue(Node* node, std::u16string_view name)
{
    for (auto& v : node->values)
        if (WideEqualNoCase(v.name, name)) return &v;
    return nullptr;
}

void SetNodeValue(Node* node, std::u16string_view name, DWORD type, const BYTE* data, size_t size)
{
    // An existing value keeps its position and its original spelling; only type and data are
    // replaced. A new one goes to the end, which preserves the order EnumValue reports.
    RegistryValue* v = FindValue(node, name);
    if (!v) {
        node->values.push_back({std::u16string(name), type, {}});
        v = &node->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
}

// The name must not be present yet, so callers look it up first. With a duplicate key emplace
// would insert nothing and the returned pointer would not refer to a node in the tree.
Node* AddChild(Node* node, std::u16string_view name)
{
    auto child = std::make_unique<Node>();
    child->name = name;
    Node* raw = child.get();
    node->subkeys.emplace(WideUpperAscii(name), std::move(child));
    return raw;
}

// Finds or creates the node for a path and adds what is missing on the way. *out is set only on
// success, while *created is true if at least one node was added.
NTSTATUS CreateNode(Node* root, const std::vector<std::u16string_view>& elements, bool createParents, Node** out,
                    bool* created)
{
    Node* node = root;
    *created = false;
    for (size_t i = 0; i < elements.size(); ++i) {
        Node* child = FindChild(node, elements[i]);
        if (!child) {
            if (i == 0) return STATUS_ACCESS_DENIED;  // only the hive roots live directly under \Registry
            // Tested before anything is added, so a refusal leaves the tree unchanged. For
            // Machine\A\B without A, the walk stops at i = 1 because 2 < 3; if only B is missing,
            // i = 2 is the last element and B is created.
            if (i + 1 < elements.size() && !createParents) return STATUS_OBJECT_NAME_NOT_FOUND;
            child = AddChild(node, elements[i]);
            *created = true;
        }
        node = child;
    }
    *out = node;
    return STATUS_SUCCESS;
}

NTSTATUS CheckValueName(std::u16string_view name)
{
    return name.size() > kRegistryMaxValueNameChars ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

std::u16string JoinPath(const std::u16string& parent, std::u16string_view name)
{
    return parent + u"\\" + std::u16string(name);
}

// Lists a key before its subkeys, siblings in map order. The values are copied, so the list stays
// usable after the store's mutex is released.
void CollectKeys(const Node& node, const std::u16string& path, std::vector<RegFileKey>* keys)
{
    keys->push_back({path, node.values});
    for (const auto& [key, child] : node.subkeys) CollectKeys(*child, JoinPath(path, child->name), keys);
}

// Reads errno, so it must be called before close or another call that could overwrite the cause.
std::string Errno(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// write may accept only part of the buffer, so the loop resumes at the first unwritten byte. A
// signal that interrupts it is not an error.
bool WriteAll(int fd, const std::vector<BYTE>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::vector<BYTE>* bytes)
{
    bytes->clear();
    BYTE buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
}

// Creates missing parents first: for "/a/b" it handles "/a", then makes "/a/b". An existing path
// counts as success only if it is a directory.
bool MakeDirectories(const std::string& dir)
{
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
    // EEXIST is accepted because another process may create the same directory between the stat
    // and the mkdir.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare file name gives ".", so the result can be opened as
// a directory in each case.
std::string DirectoryOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The elements are views into path, so the caller's string must outlive them.
// "\Registry\Machine\Foo" gives Machine and Foo, and "\Registry" alone gives an empty list with
// success. On failure the list may hold the elements split so far.
NTSTATUS RegistrySplitPath(std::u16string_view path, std::vector<std::u16string_view>* elements)
{
    constexpr std::u16string_view kPrefix = u"\\Registry";
    elements->clear();
    if (!WideStartsWithNoCase(path, kPrefix)) return STATUS_OBJECT_NAME_INVALID;
    std::u16string_view rest = path.substr(kPrefix.size());
    if (rest.empty()) return STATUS_SUCCESS;
    // The prefix must end at a separator: "\RegistryX" also starts with "\Registry" but names
    // something else.
    if (rest[0] != u'\\') return STATUS_OBJECT_NAME_NOT_FOUND;
    rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t end = rest.find(u'\\');
        std::u16string_view element = rest.substr(0, end);
        // An empty element means a doubled backslash, as in "\Registry\\Machine".
        if (element.empty() || element.size() > kRegistryMaxKeyNameChars ||
            element.find(u'\0') != std::u16string_view::npos)
            return STATUS_OBJECT_NAME_INVALID;
        elements->push_back(element);
        if (end == std::u16string_view::npos) break;
        rest.remove_prefix(end + 1);  // a single trailing backslash leaves rest empty and ends the walk
    }
    return STATUS_SUCCESS;
}

// No file is touched here; loaded_ starts false, so the first Read or Write loads it. The reset
// needs no lock because the object is not shared yet.
RegistryStore::RegistryStore(std::string filePath) : path_(std::move(filePath)) { ResetTreeLocked(); }

RegistryStore::~RegistryStore()
{
    if (loadedFd_ >= 0) ::close(loadedFd_);
}

RegistryStore& RegistryStore::Default()
{
    // The environment is consulted once, on the first call; later changes to it do not move this
    // store.
    static RegistryStore store(DefaultFilePath());
    return store;
}

std::string RegistryStore::DefaultFilePath()
{
    if (const char* file = std::getenv("SPX_REGISTRY_FILE"); file && *file) return file;
    std::string state;
    // A relative XDG_STATE_HOME is ignored, and so is an empty one, since neither starts with a
    // slash.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        state = std::string(home) + "/.local/state";
    }
    return state + "/spatifex/registry.dat";
}

std::string RegistryStore::FilePath() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

void RegistryStore::SetFilePath(std::string filePath)
{
    std::lock_guard lock(mutex_);
    path_ = std::move(filePath);
    // The old tree, descriptor and identity all belong to the previous file, so they are dropped
    // together. Otherwise the next call could compare the new file with a stale identity.
    loaded_ = false;
    if (loadedFd_ >= 0) ::close(loadedFd_);
    loadedFd_ = -1;
    identity_ = {};
    ResetTreeLocked();
}

std::string RegistryStore::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void RegistryStore::ResetTreeLocked()
{
    root_ = std::make_unique<Node>();
    root_->name = u"Registry";
    generation_ = 0;
}

RegistryStore::FileIdentity RegistryStore::IdentityOf(const struct stat& st)
{
    // Size and mtime reveal a rewrite in place, device and inode a replacement. The time is folded
    // into nanoseconds: 2 s and 5 ns become 2000000005.
    return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size),
            static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                static_cast<unsigned long long>(st.st_mtim.tv_nsec)};
}

NTSTATUS RegistryStore::Fail(NTSTATUS status, std::string message)
{
    lastError_ = std::move(message);
    return status;
}

// A store that cannot be read is told to the user once per file by each program, whichever store object
// and call met it first: settings are then neither read nor kept, and every write fails with the same reason.
void RegistryStore::SayOnceLocked()
{
    // Shared by all store objects in the process, whose own mutex_ cannot guard it, hence a
    // separate mutex.
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (!said.insert(path_).second) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, lastError_.c_str());
}

// Every load goes through here so that a failure is reported; ReadFileLocked has already put the
// reason in lastError_ by then.
NTSTATUS RegistryStore::LoadLocked()
{
    const NTSTATUS status = ReadFileLocked();
    if (!NT_SUCCESS(status)) SayOnceLocked();
    return status;
}

// Replaces the tree, generation, identity and descriptor only after the whole file has passed its
// checks. It never writes to the file.
NTSTATUS RegistryStore::ReadFileLocked()
{
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist is an empty store, not an error. The default identity_
        // matches what EnsureCurrentLocked computes for an absent file, so the empty tree is not
        // reloaded on each call.
        if (errno != ENOENT) return Fail(STATUS_REGISTRY_IO_FAILED, Errno("cannot open registry file", path_));
        if (loadedFd_ >= 0) ::close(loadedFd_);
        loadedFd_ = -1;
        ResetTreeLocked();
        identity_ = {};
        loaded_ = true;
        return STATUS_SUCCESS;
    }
    struct stat st;
    std::vector<BYTE> bytes;
    // The identity comes from the descriptor being read, not from an earlier stat of the path, so
    // it describes the same file as the bytes even if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !ReadAll(fd, &bytes)) {
        auto message = Errno("cannot read registry file", path_);
        ::close(fd);
        return Fail(STATUS_REGISTRY_IO_FAILED, message);
    }
    // Closes fd, so nothing may use it afterwards. Clearing loaded_ makes the next call try the
    // file again instead of serving the older tree.
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        loaded_ = false;
        return Fail(STATUS_REGISTRY_CORRUPT, "registry file " + path_ + " refused: " + why +
                                                 "; the file is left as it is and nothing is written to it");
    };
    if (bytes.size() < kHeaderBytes + kChecksumBytes) return refuse("it is cut short (no complete header)");
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return refuse("it is not a registry store file");
    // Starts behind the magic and spans 24 bytes, exactly the 4 + 4 + 8 + 8 read below, so these
    // reads cannot run short and their results need no check.
    Reader header{bytes.data() + 8, kHeaderBytes - 8};
    uint32_t version = 0, reserved = 0;
    uint64_t generation = 0, payload = 0;
    header.U32(&version);
    header.U32(&reserved);
    header.U64(&generation);
    header.U64(&payload);
    if (version != kVersion) return refuse("unsupported format version " + std::to_string(version));
    // The size check above keeps this subtraction from wrapping. Payload must match exactly: a
    // 110-byte file has 110 - 32 - 4 = 74 payload bytes, no more and no fewer.
    if (payload > bytes.size() - kHeaderBytes - kChecksumBytes) return refuse("it is cut short");
    if (payload < bytes.size() - kHeaderBytes - kChecksumBytes) return refuse("it has data past its end");
    Reader tail{bytes.data() + bytes.size() - kChecksumBytes, kChecksumBytes};
    uint32_t stored = 0;
    tail.U32(&stored);
    // The checksum covers the header as well as the payload, everything but its own four bytes.
    if (Crc32(bytes.data(), bytes.size() - kChecksumBytes) != stored) return refuse("checksum mismatch");
    auto root = std::make_unique<Node>();
    Reader body{bytes.data() + kHeaderBytes, static_cast<size_t>(payload)};
    // Parsed into a separate root so that a failure leaves root_ as it was. Leftover bytes mean
    // the counts do not agree with the payload length.
    if (!ParseNode(body, root.get(), 0) || body.left != 0) return refuse("its key tree is malformed");

    if (loadedFd_ >= 0) ::close(loadedFd_);
    // The store takes over fd here; from now on it is closed by the next load, SetFilePath or the
    // destructor.
    loadedFd_ = fd;
    root_ = std::move(root);
    generation_ = generation;
    identity_ = IdentityOf(st);
    loaded_ = true;
    return STATUS_SUCCESS;
}

// Brings root_ in line with the file and must succeed before root_ is used. An absent file leaves
// now at its default, which equals identity_ only if the loaded tree also came from an absent
// file.
NTSTATUS RegistryStore::EnsureCurrentLocked()
{
    lastError_.clear();
    struct stat st;
    FileIdentity now;
    if (::stat(path_.c_str(), &st) == 0) {
        now = IdentityOf(st);
    } else if (errno != ENOENT) {
        return Fail(STATUS_REGISTRY_IO_FAILED, Errno("cannot look at registry file", path_));
    }
    if (loaded_ && now == identity_) return STATUS_SUCCESS;
    NTSTATUS status = LoadLocked();
    if (NT_SUCCESS(status)) {
        // The hive roots always exist.
        if (!FindChild(root_.get(), u"Machine")) AddChild(root_.get(), u"Machine");
        // The roots are added in memory only; they reach the file with the next committed change.
        if (!FindChild(root_.get(), u"User")) AddChild(root_.get(), u"User");
    }
    return status;
}

// Writes the tree out as a complete new file. Write must hold the lock file as well as mutex_,
// since every writer uses the same temporary name.
NTSTATUS RegistryStore::CommitLocked()
{
    std::vector<BYTE> bytes(kMagic, kMagic + sizeof kMagic);
    PutU32(bytes, kVersion);
    PutU32(bytes, 0);
    PutU64(bytes, generation_ + 1);
    PutU64(bytes, 0);  // payload length, filled below
    PutNode(bytes, *root_);
    uint64_t payload = bytes.size() - kHeaderBytes;
    // The length is known only after the tree is serialized, so it is patched in at offset 24,
    // behind magic (8), version (4), reserved (4) and generation (8). This has to precede the
    // checksum, which covers it.
    for (int i = 0; i < 8; ++i) bytes[24 + i] = static_cast<BYTE>(payload >> (8 * i));
    PutU32(bytes, Crc32(bytes.data(), bytes.size()));

    const std::string temp = path_ + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(STATUS_REGISTRY_IO_FAILED, Errno("cannot create", temp));
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at an incomplete file.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    std::string message = ok ? std::string() : Errno("cannot write", temp);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        message = Errno("cannot replace", path_);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(STATUS_REGISTRY_IO_FAILED, message.empty() ? Errno("cannot write", temp) : message);
    }
    // Syncing the directory makes the rename itself durable.
    if (int dir = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Read back what was written: it checks the file and takes its identity.
    loaded_ = false;
    return LoadLocked();
}

// Runs fn on the node while mutex_ is held, so fn must copy out what it needs and must not call a
// public method, as the mutex is not recursive. The lock file is not needed: because files are
// replaced by rename, a reader opens either the old or the new one whole.
template <typename Fn> NTSTATUS RegistryStore::Read(std::u16string_view path, Fn&& fn)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    std::lock_guard lock(mutex_);
    if (NTSTATUS status = EnsureCurrentLocked(); !NT_SUCCESS(status)) return status;
    Node* node = FindNode(root_.get(), elements);
    if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
    return fn(node);
}

// fn(root, &changed) applies one change to the tree; it leaves the tree untouched when it fails.
template <typename Fn> NTSTATUS RegistryStore::Write(Fn&& fn)
{
    std::lock_guard lock(mutex_);
    lastError_.clear();
    if (!MakeDirectories(DirectoryOf(path_)))
        return Fail(STATUS_REGISTRY_IO_FAILED, Errno("cannot create the folder of", path_));
    // The lock is on a separate file because each commit gives the data file a new inode, and a
    // lock on the old inode would not stop a writer that opens the new one.
    const std::string lockPath = path_ + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return Fail(STATUS_REGISTRY_IO_FAILED, Errno("cannot open", lockPath));
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            auto message = Errno("cannot lock", lockPath);
            ::close(lockFd);
            return Fail(STATUS_REGISTRY_IO_FAILED, message);
        }
    }
    // Must come after the lock is obtained. A tree checked earlier could miss another process's
    // commit, and writing it out would undo that change.
    NTSTATUS status = EnsureCurrentLocked();
    if (NT_SUCCESS(status)) {
        bool changed = false;
        status = fn(root_.get(), &changed);
        // Without a change the file is left alone, for example when CreateKey finds the key
        // already there.
        if (NT_SUCCESS(status) && changed) {
            NTSTATUS commit = CommitLocked();
            if (!NT_SUCCESS(commit)) {
                loaded_ = false;  // the tree holds a change the file does not: read the file again
                status = commit;
            }
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return status;
}

NTSTATUS RegistryStore::OpenKey(std::u16string_view path)
{
    return Read(path, [](Node*) { return STATUS_SUCCESS; });
}

NTSTATUS RegistryStore::CreateKey(std::u16string_view path, bool createParents, bool* created)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    bool isNew = false;
    NTSTATUS status = Write([&](Node* root, bool* changed) {
        Node* node;
        NTSTATUS s = CreateNode(root, elements, createParents, &node, &isNew);
        *changed = isNew;
        return s;
    });
    // Set from the final status, so a key that was added to the tree but failed to commit is
    // reported as not created.
    if (created) *created = NT_SUCCESS(status) && isNew;
    return status;
}

NTSTATUS RegistryStore::DeleteKey(std::u16string_view path)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    if (elements.size() < 2) return STATUS_ACCESS_DENIED;  // "\Registry" and the hive roots stay
    return Write([&](Node* root, bool* changed) {
        // At least two elements are certain here, so dropping the last still leaves a hive root to
        // look in.
        Node* parent = FindNode(root, std::vector<std::u16string_view>(elements.begin(), elements.end() - 1));
        Node* node = parent ? FindChild(parent, elements.back()) : nullptr;
        if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
        if (!node->subkeys.empty()) return STATUS_CANNOT_DELETE;
        // Frees the node and its values; node must not be used afterwards.
        parent->subkeys.erase(WideUpperAscii(elements.back()));
        *changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::SetValue(std::u16string_view path, std::u16string_view name, DWORD type, const void* data,
                                 size_t size)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    if (NTSTATUS status = CheckValueName(name); !NT_SUCCESS(status)) return status;
    if (size > 0 && !data) return STATUS_INVALID_PARAMETER;
    // PutNode stores the data size in 32 bits, so a larger size could not be written faithfully.
    if (size > 0xFFFFFFFFu) return STATUS_INVALID_PARAMETER;
    return Write([&](Node* root, bool* changed) {
        Node* node = FindNode(root, elements);
        if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
        // Setting identical data still counts as a change and rewrites the file.
        SetNodeValue(node, name, type, static_cast<const BYTE*>(data), size);
        *changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::QueryValue(std::u16string_view path, std::u16string_view name, RegistryValue* value)
{
    return Read(path, [&](Node* node) {
        const RegistryValue* v = FindValue(node, name);
        if (!v) return STATUS_OBJECT_NAME_NOT_FOUND;
        if (value) *value = *v;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::DeleteValue(std::u16string_view path, std::u16string_view name)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    return Write([&](Node* root, bool* changed) {
        Node* node = FindNode(root, elements);
        if (!node) return STATUS_OBJECT_NAME_NOT_FOUND;
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (WideEqualNoCase(it->name, name)) {
                // The erase invalidates the iterator, so the loop must end here.
                node->values.erase(it);
                *changed = true;
                return STATUS_SUCCESS;
            }
        }
        return STATUS_OBJECT_NAME_NOT_FOUND;
    });
}

NTSTATUS RegistryStore::EnumKey(std::u16string_view path, ULONG index, std::u16string* name)
{
    return Read(path, [&](Node* node) {
        if (index >= node->subkeys.size()) return STATUS_NO_MORE_ENTRIES;
        // Positions follow the upper-cased names: keys created as "b" and then "A" enumerate as
        // "A", "b". An index is only a position at this moment, so adding or deleting keys between
        // calls shifts later ones.
        auto it = node->subkeys.begin();
        std::advance(it, index);
        if (name) *name = it->second->name;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::EnumValue(std::u16string_view path, ULONG index, RegistryValue* value)
{
    return Read(path, [&](Node* node) {
        if (index >= node->values.size()) return STATUS_NO_MORE_ENTRIES;
        if (value) *value = node->values[index];
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::QueryKeyInfo(std::u16string_view path, RegistryKeyInfo* info)
{
    return Read(path, [&](Node* node) {
        // Name lengths count UTF-16 units without a terminator, and data lengths count bytes. With
        // no subkeys or values the maxima stay 0.
        RegistryKeyInfo result;
        result.subKeys = static_cast<ULONG>(node->subkeys.size());
        result.values = static_cast<ULONG>(node->values.size());
        for (const auto& [key, child] : node->subkeys)
            result.maxSubKeyNameChars = std::max(result.maxSubKeyNameChars, static_cast<ULONG>(child->name.size()));
        for (const auto& v : node->values) {
            result.maxValueNameChars = std::max(result.maxValueNameChars, static_cast<ULONG>(v.name.size()));
            result.maxValueDataBytes = std::max(result.maxValueDataBytes, static_cast<ULONG>(v.data.size()));
        }
        if (info) *info = result;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::ExportReg(std::u16string_view path, std::vector<BYTE>* text)
{
    std::vector<std::u16string_view> elements;
    if (NTSTATUS status = RegistrySplitPath(path, &elements); !NT_SUCCESS(status)) return status;
    if (elements.empty()) return STATUS_INVALID_PARAMETER;  // a .reg file names keys below a hive root
    // The exported key's path keeps the caller's spelling below the prefix, while keys beneath it
    // use their stored names.
    std::u16string canonical = u"\\Registry";
    for (auto e : elements) canonical = JoinPath(canonical, e);
    std::vector<RegFileKey> keys;
    NTSTATUS status = Read(path, [&](Node* node) {
        CollectKeys(*node, canonical, &keys);
        return STATUS_SUCCESS;
    });
    // Formatting works on the copied list after Read has released the mutex; on failure *text is
    // not touched.
    if (NT_SUCCESS(status) && text) *text = FormatRegText(keys);
    return status;
}

NTSTATUS RegistryStore::ImportReg(const std::vector<BYTE>& text)
{
    std::vector<RegFileKey> keys;
    std::string error;
    if (NTSTATUS status = ParseRegText(text, &keys, &error); !NT_SUCCESS(status)) {
        // Parsing runs without the mutex, but Fail writes lastError_ and needs it.
        std::lock_guard lock(mutex_);
        return Fail(status, "registry import refused: " + error);
    }
    // The views point into keys[i].path, so keys must stay alive and unmodified until Write
    // returns.
    std::vector<std::vector<std::u16string_view>> paths(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (NTSTATUS status = RegistrySplitPath(keys[i].path, &paths[i]); !NT_SUCCESS(status)) return status;
        for (const auto& v : keys[i].values)
            if (NTSTATUS status = CheckValueName(v.name); !NT_SUCCESS(status)) return status;
    }
    return Write([&](Node* root, bool* changed) {
        for (size_t i = 0; i < keys.size(); ++i) {
            Node* node;
            bool created;
            CreateNode(root, paths[i], true, &node, &created);
            for (const auto& v : keys[i].values) SetNodeValue(node, v.name, v.type, v.data.data(), v.data.size());
        }
        *changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryStore::ExportRegFile(std::u16string_view path, const std::string& filePath)
{
    std::vector<BYTE> text;
    // The text is complete before the target is opened, so a failed export does not truncate an
    // existing file.
    NTSTATUS status = ExportReg(path, &text);
    if (!NT_SUCCESS(status)) return status;
    int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text);
    // The message is built before close, which could change errno.
    std::string message = ok ? std::string() : Errno("cannot write", filePath);
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::lock_guard lock(mutex_);
        return Fail(STATUS_UNSUCCESSFUL, message);
    }
    return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::ImportRegFile(const std::string& filePath)
{
    int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<BYTE> text;
    bool ok = fd >= 0 && ReadAll(fd, &text);
    std::string message = ok ? std::string() : Errno("cannot read", filePath);
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::lock_guard lock(mutex_);
        return Fail(STATUS_OBJECT_NAME_NOT_FOUND, message);
    }
    // Called with no lock held, because ImportReg takes the mutex itself.
    return ImportReg(text);
}

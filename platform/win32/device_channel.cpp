/*
 * Turns requests, replies, signals and audio changes into bytes and back, and carries them as
 * frames over a Unix stream socket. A frame is a four-byte length and a body; a body starts with
 * its op, and the fields follow in a fixed order with no tags, so each encoder and its parser must
 * change together. SendMessage, or Frame with SendBytes, puts frames on the socket, and
 * CMessageReader cuts the incoming stream back into bodies for the parsers. File descriptors
 * travel beside the bytes and wait in the reader's queue until taken. Connect opens the client's
 * end after checking who owns the socket.
 */
#include "platform/win32/device_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/named_object_file.h"

namespace device_channel {

namespace {

// Appends fields back to back in the machine's own byte order, without padding. Both ends are on
// one machine, so no order is converted.
class Writer {
public:
    Writer() { bytes.reserve(128); }
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void U64(uint64_t value) { Raw(&value, sizeof value); }
    void F32(float value) { Raw(&value, sizeof value); }
    void Bytes(const uint8_t* data, size_t size) { Raw(data, size); }
    // The parameter hides the member of the same name here; Raw still appends to the member. An
    // empty block is just a zero length.
    void Block(const std::vector<uint8_t>& bytes)
    {
        U32(static_cast<uint32_t>(bytes.size()));
        Raw(bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;

private:
    void Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// Reads fields in order; any field past the end, or a block over its bound, spoils the whole read.
class Reader {
public:
    // Keeps a pointer and no copy, so the data must outlive the reader.
    Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    uint32_t U32() { return Fixed<uint32_t>(); }
    uint64_t U64() { return Fixed<uint64_t>(); }
    float F32() { return Fixed<float>(); }
    void Bytes(uint8_t* out, size_t size)
    {
        // Goes through Fixed byte by byte, so when the data runs out the rest of out is zeros.
        for (size_t i = 0; i < size; ++i) out[i] = Fixed<uint8_t>();
    }
    std::vector<uint8_t> Block(uint32_t bound)
    {
        const uint32_t size = U32();
        // The size is compared with the bound and with the bytes left before the vector is made,
        // so a false length cannot cause a large allocation.
        if (!ok_ || size > bound || size > left_) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> bytes(data_, data_ + size);
        data_ += size;
        left_ -= size;
        return bytes;
    }
    // Every field read and nothing left over.
    bool Complete() const { return ok_ && left_ == 0; }

private:
    template <class T>
    T Fixed()
    {
        T value{};
        // Once a read fails, each later one gives zero and moves nothing. Callers can read a whole
        // message and ask Complete once at the end.
        if (!ok_ || left_ < sizeof(T)) {
            ok_ = false;
            return value;
        }
        // Copied because a field may sit at an unaligned address.
        std::memcpy(&value, data_, sizeof(T));
        data_ += sizeof(T);
        left_ -= sizeof(T);
        return value;
    }
    const uint8_t* data_;
    size_t left_;
    bool ok_ = true;
};

void WriteAudioValue(Writer& w, const AudioValue& value)
{
    w.U32(value.control);
    w.U64(value.version);
    w.U32(value.channels);
    // Every level is written, whatever the channel count, so a value has the same size each time
    // and the reader needs no count to find the next field.
    for (float level : value.level) w.F32(level);
    w.U32(value.on);
    w.U32(value.selection);
}

bool ReadAudioValue(Reader& r, AudioValue& value)
{
    value.control = r.U32();
    value.version = r.U64();
    value.channels = r.U32();
    for (float& level : value.level) level = r.F32();
    value.on = r.U32();
    value.selection = r.U32();
    // Checks ranges only. A read past the end leaves zeros that can pass here, so the caller must
    // also ask Complete.
    return value.control < kMaxAudioControls && value.channels <= kMaxAudioChannels;
}

void WriteAudioChange(Writer& w, const AudioChange& change)
{
    WriteAudioValue(w, change.value);
    w.U32(change.process);
    w.Bytes(change.context, sizeof change.context);
}

bool ReadAudioChange(Reader& r, AudioChange& change)
{
    // The verdict is kept while the remaining fields are read, so the reader ends up just after
    // the change even when the value is out of range.
    const bool good = ReadAudioValue(r, change.value);
    change.process = r.U32();
    r.Bytes(change.context, sizeof change.context);
    return good;
}

// Sends until nothing is left, since one send may take only part. A socket in non-blocking mode
// would fail here when full, as EAGAIN counts as an error.
bool WriteAll(int socket, const uint8_t* data, size_t size)
{
    while (size) {
        // MSG_NOSIGNAL turns a closed peer into an error result; without it SIGPIPE would by
        // default end the process.
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::optional<std::string> InFolder(const char* name)
{
    const std::optional<std::string> folder = NamedObjectFile::RuntimeFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + name;
}

}  // namespace

// The change without an op in front: the form ParseRequest expects as the payload of Op::AudioSet.
// The Encode overload for AudioChange puts the op before the same fields.
std::vector<uint8_t> AudioChangeBytes(const AudioChange& change)
{
    Writer w;
    WriteAudioChange(w, change);
    // A member of a local is not moved implicitly on return, so without std::move the bytes would
    // be copied.
    return std::move(w.bytes);
}

std::optional<AudioChange> ParseAudioChangeBytes(const std::vector<uint8_t>& bytes)
{
    Reader r(bytes.data(), bytes.size());
    AudioChange change;
    if (!ReadAudioChange(r, change) || !r.Complete()) return std::nullopt;
    return change;
}

std::vector<uint8_t> AudioValuesBytes(const std::vector<AudioValue>& values)
{
    Writer w;
    w.U32(static_cast<uint32_t>(values.size()));
    for (const AudioValue& value : values) WriteAudioValue(w, value);
    return std::move(w.bytes);
}

std::optional<std::vector<AudioValue>> ParseAudioValuesBytes(const std::vector<uint8_t>& bytes)
{
    Reader r(bytes.data(), bytes.size());
    const uint32_t count = r.U32();
    // Bounded before the vector is sized by it. If the count itself was missing it reads as 0, and
    // Complete refuses the bytes below.
    if (count > kMaxAudioControls) return std::nullopt;
    std::vector<AudioValue> values(count);
    for (AudioValue& value : values)
        if (!ReadAudioValue(r, value)) return std::nullopt;
    if (!r.Complete()) return std::nullopt;
    return values;
}

// Writes op, id and handle for every request, then the fields of its op in the order ParseRequest
// reads them. Close and AudioValues are those three fields alone. Reply, Signal and AudioChange
// are no requests: ParseRequest refuses a body that starts with their op and is laid out like
// this.
std::vector<uint8_t> Encode(const Request& request)
{
    Writer w;
    w.U32(static_cast<uint32_t>(request.op));
    w.U32(request.id);
    w.U64(request.handle);
    switch (request.op) {
    case Op::Create:
        w.U32(request.access);
        w.U32(request.share);
        w.Block(request.payload);
        break;
    case Op::Control:
        w.U32(request.code);
        w.U32(request.outSize);
        w.Block(request.payload);
        w.Block(request.outData);
        break;
    case Op::StreamWrite:
    case Op::StreamRead:
        w.U64(request.sharedSize);
        w.U32(request.inArena ? 1 : 0);
        w.Block(request.payload);
        break;
    case Op::Arena:
        w.U64(request.sharedSize);
        break;
    case Op::Interfaces:
        w.Block(request.payload);
        break;
    case Op::EventEnable:
        w.U64(request.key);
        w.Block(request.payload);
        w.Block(request.outData);
        break;
    case Op::EventDisable:
        w.U64(request.key);
        w.Block(request.payload);
        break;
    case Op::AudioSet:
        w.Block(request.payload);
        break;
    case Op::InterfaceProperty:
        w.U32(request.code);
        w.Block(request.payload);
        break;
    case Op::Close:
    case Op::AudioValues:
    case Op::Reply:
    case Op::Signal:
    case Op::AudioChange:
        break;
    }
    return std::move(w.bytes);
}

std::vector<uint8_t> Encode(const Reply& reply)
{
    Writer w;
    w.U32(static_cast<uint32_t>(Op::Reply));
    w.U32(reply.id);
    // The signed status travels as its 32 bits and ParseReply casts it back, so negative codes
    // survive.
    w.U32(static_cast<uint32_t>(reply.status));
    w.U64(reply.value);
    w.Block(reply.out);
    return std::move(w.bytes);
}

std::vector<uint8_t> Encode(const Signal& signal)
{
    Writer w;
    w.U32(static_cast<uint32_t>(Op::Signal));
    w.U64(signal.handle);
    w.U64(signal.key);
    return std::move(w.bytes);
}

std::vector<uint8_t> Encode(const AudioChange& change)
{
    Writer w;
    w.U32(static_cast<uint32_t>(Op::AudioChange));
    WriteAudioChange(w, change);
    return std::move(w.bytes);
}

// Gives a request only when its op is known, its fields are within bounds and the body ends
// exactly after them. The checks inside the cases look at values; a field cut short may read as
// zero or empty and is caught by Complete at the latest.
std::optional<Request> ParseRequest(const uint8_t* body, size_t size)
{
    if (size > kMaxBody) return std::nullopt;
    Reader r(body, size);
    Request request;
    const uint32_t op = r.U32();
    request.id = r.U32();
    request.handle = r.U64();
    switch (static_cast<Op>(op)) {
    case Op::Create:
        request.access = r.U32();
        request.share = r.U32();
        request.payload = r.Block(kMaxName);
        // UTF-16: whole code units only, and a name at all.
        if (request.payload.empty() || request.payload.size() % 2) return std::nullopt;
        break;
    case Op::Control:
        request.code = r.U32();
        request.outSize = r.U32();
        request.payload = r.Block(kMaxIn);
        request.outData = r.Block(kMaxOut);
        // The output data is either left out or exactly outSize long: with outSize 16, blocks of 0
        // and 16 bytes pass and one of 8 does not.
        if (request.outSize > kMaxOut || (!request.outData.empty() && request.outData.size() != request.outSize))
            return std::nullopt;
        break;
    case Op::StreamWrite:
    case Op::StreamRead: {
        request.sharedSize = r.U64();
        const uint32_t inArena = r.U32();
        request.inArena = inArena == 1;
        request.payload = r.Block(kMaxIn);
        // The flag must be 0 or 1, and the payload may not be empty. A sharedSize of 0 is accepted
        // here, unlike for Op::Arena.
        if (request.sharedSize > kMaxStreamBytes || request.payload.empty() || inArena > 1) return std::nullopt;
        break;
    }
    case Op::Arena:
        request.sharedSize = r.U64();
        if (request.sharedSize == 0 || request.sharedSize > kMaxStreamBytes) return std::nullopt;
        break;
    case Op::Interfaces:
        request.payload = r.Block(16);
        // The bound in the read refuses longer blocks and this test shorter ones, so exactly 16
        // bytes get through.
        if (request.payload.size() != 16) return std::nullopt;
        break;
    case Op::EventEnable:
        request.key = r.U64();
        request.payload = r.Block(kMaxIn);
        request.outData = r.Block(kMaxEventData);
        if (request.outData.empty()) return std::nullopt;
        break;
    case Op::EventDisable:
        request.key = r.U64();
        request.payload = r.Block(kMaxEventData);
        break;
    case Op::AudioSet:
        request.payload = r.Block(kMaxIn);
        // Parsed only to check it. The payload stays as bytes, and whoever handles the request
        // parses it again.
        if (!ParseAudioChangeBytes(request.payload)) return std::nullopt;
        break;
    case Op::InterfaceProperty:
        request.code = r.U32();
        request.payload = r.Block(kMaxName);
        if (request.payload.empty() || request.payload.size() % 2) return std::nullopt;
        break;
    case Op::Close:
    case Op::AudioValues:
        break;
    default:
        // Unknown numbers end here, and so do the ops that only travel as replies or notices.
        return std::nullopt;
    }
    request.op = static_cast<Op>(op);
    // Refuses bodies that ended early as well as those with bytes left over, such as a Close with
    // anything after its handle.
    if (!r.Complete()) return std::nullopt;
    return request;
}

std::optional<Reply> ParseReply(const uint8_t* body, size_t size)
{
    if (size > kMaxBody) return std::nullopt;
    Reader r(body, size);
    if (r.U32() != static_cast<uint32_t>(Op::Reply)) return std::nullopt;
    Reply reply;
    reply.id = r.U32();
    reply.status = static_cast<int32_t>(r.U32());
    reply.value = r.U64();
    reply.out = r.Block(kMaxOut);
    if (!r.Complete()) return std::nullopt;
    return reply;
}

std::optional<Signal> ParseSignal(const uint8_t* body, size_t size)
{
    Reader r(body, size);
    if (r.U32() != static_cast<uint32_t>(Op::Signal)) return std::nullopt;
    Signal signal;
    signal.handle = r.U64();
    signal.key = r.U64();
    // The layout is fixed at 4 + 8 + 8 = 20 bytes, so a body of another size fails here and needs
    // no limit beforehand.
    if (!r.Complete()) return std::nullopt;
    return signal;
}

std::optional<AudioChange> ParseAudioChange(const uint8_t* body, size_t size)
{
    Reader r(body, size);
    if (r.U32() != static_cast<uint32_t>(Op::AudioChange)) return std::nullopt;
    AudioChange change;
    if (!ReadAudioChange(r, change) || !r.Complete()) return std::nullopt;
    return change;
}

// Both paths are empty optionals when there is no runtime folder.
std::optional<std::string> SocketPath() { return InFolder("kernel-host.socket"); }
std::optional<std::string> LockPath() { return InFolder("kernel-host.lock"); }

// Sends one frame, with a descriptor beside it when passFd is not negative. The caller keeps
// passFd open and still owns it, as the kernel gives the receiver its own duplicate. A frame may
// take several sends, so two threads must not send on one socket at once. After a failed send,
// part of the frame may already be on the stream.
bool SendMessage(int socket, const std::vector<uint8_t>& body, int passFd)
{
    if (body.size() > kMaxBody) return false;
    const uint32_t length = static_cast<uint32_t>(body.size());
    iovec parts[2] = {{const_cast<uint32_t*>(&length), sizeof length},
                      {const_cast<uint8_t*>(body.data()), body.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.empty() ? 1 : 2;
    if (passFd >= 0) {
        // The descriptor rides on the frame's first bytes, so the reader takes it with the frame's start.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    // A stream socket may take only part of the frame. With a 10-byte body, 2 bytes sent leave 2
    // of the length and the whole body; 7 sent leave the body from offset 3, again 7 bytes. The
    // rest goes out by plain send, so the descriptor is passed once.
    size_t done = static_cast<size_t>(sent);
    if (done < sizeof length) {
        if (!WriteAll(socket, reinterpret_cast<const uint8_t*>(&length) + done, sizeof length - done)) return false;
        done = sizeof length;
    }
    return WriteAll(socket, body.data() + (done - sizeof length), body.size() - (done - sizeof length));
}

// The same bytes SendMessage puts on the socket, for callers that send in pieces with SendBytes
// and keep their own place. The size is not checked here; a reader gives up on a body over
// kMaxBody.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body)
{
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::vector<uint8_t> frame(sizeof length + body.size());
    std::memcpy(frame.data(), &length, sizeof length);
    if (!body.empty()) std::memcpy(frame.data() + sizeof length, body.data(), body.size());
    return frame;
}

// With wait, sends everything and returns size, or -1. Without it, returns how many bytes the
// socket took, which may be fewer than size, or 0 when it is full; the caller must go on from
// there, or the peer loses its place in the frames.
long SendBytes(int socket, const uint8_t* data, size_t size, bool wait)
{
    if (wait) return WriteAll(socket, data, size) ? static_cast<long>(size) : -1;
    ssize_t sent;
    do {
        sent = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(sent);
}

namespace {

// The first read's room; it doubles while a message needs more.
constexpr size_t kReadChunk = 4096;
// Stream writes in flight on one connection whose descriptors came ahead of their messages' ends.
constexpr size_t kMostDescriptors = 8;

}  // namespace

// Closes the descriptors nobody took. The socket is not closed here.
CMessageReader::~CMessageReader()
{
    for (int fd : descriptors_) close(fd);
}

// Hands out descriptors in order of arrival, or -1 when none waits. The caller must close what it
// gets.
int CMessageReader::TakeDescriptor()
{
    if (descriptors_.empty()) return -1;
    const int fd = descriptors_.front();
    descriptors_.erase(descriptors_.begin());
    return fd;
}

// Gives the next whole body, reading from the socket only when the buffer does not already hold
// one; several frames from one read come out in successive calls. The unread bytes lie between
// begin_ and end_. False means the stream ended, failed or claimed a body over kMaxBody, and body
// is then left as it was.
bool CMessageReader::Next(std::vector<uint8_t>& body)
{
    for (;;) {
        // Until the four length bytes are there, they are all that is asked for.
        size_t needed = sizeof(uint32_t);
        if (end_ - begin_ >= sizeof(uint32_t)) {
            uint32_t length;
            std::memcpy(&length, buffer_.data() + begin_, sizeof length);
            if (length > kMaxBody) return false;
            needed += length;
            if (end_ - begin_ >= needed) {
                body.assign(buffer_.begin() + static_cast<ptrdiff_t>(begin_ + sizeof length),
                            buffer_.begin() + static_cast<ptrdiff_t>(begin_ + needed));
                begin_ += needed;
                // Starting over at the front when nothing is unread saves moving bytes later.
                if (begin_ == end_) begin_ = end_ = 0;
                return true;
            }
        }
        // Room for the whole frame after its start, moving what is unread to the front first.
        if (begin_ && (buffer_.size() - begin_ < needed || begin_ == end_)) {
            // The unread bytes may overlap their new place, hence memmove.
            if (end_ > begin_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // The buffer grows with what arrives, not with the length a peer claims: four bytes must not
        // make it hold a megabyte.
        if (end_ == buffer_.size())
            buffer_.resize(std::min(std::max(needed, kReadChunk), std::max(kReadChunk, buffer_.size() * 2)));
        // There is always free room at this point; a read into no room would return 0 and look
        // like the end of the stream. For a 10000-byte body an empty buffer grows to 4096, 8192
        // and then 10004, each step only once the one before is full.
        if (!Fill()) return false;
    }
}

// Does one read, appending bytes at end_ and queueing the descriptors that came with them. False
// on end of stream, on error, when control data was cut off, or when more than kMostDescriptors
// are waiting.
bool CMessageReader::Fill()
{
    iovec part{buffer_.data() + end_, buffer_.size() - end_};
    alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_CMSG_CLOEXEC keeps received descriptors from leaking into programs this process
        // starts.
        got = recvmsg(socket_, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len includes the header, which CMSG_LEN(0) takes off. Two descriptors leave 8
        // bytes, so count is 2.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            descriptors_.push_back(fd);
        }
    }
    // Tested after the descriptors are queued, so those that came with a refused read are still
    // owned and get closed by the destructor.
    if (got <= 0 || (message.msg_flags & MSG_CTRUNC) || descriptors_.size() > kMostDescriptors) return false;
    end_ += static_cast<size_t>(got);
    return true;
}

namespace {

std::optional<ucred> PeerCredentials(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A size other than that of ucred means the structure was not filled as expected, and counts
    // as no answer.
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

}  // namespace

std::optional<uint32_t> PeerUid(int socket)
{
    const std::optional<ucred> credentials = PeerCredentials(socket);
    if (!credentials) return std::nullopt;
    return credentials->uid;
}

// The kernel records this when the connection is made, so it does not follow a socket later handed
// to another process.
std::optional<int> PeerPid(int socket)
{
    const std::optional<ucred> credentials = PeerCredentials(socket);
    if (!credentials) return std::nullopt;
    return credentials->pid;
}

// Returns a connected socket that the caller must close, or -1 when the service cannot be reached
// or belongs to another user.
int Connect()
{
    const std::optional<std::string> path = SocketPath();
    if (!path) return -1;
    sockaddr_un address{};
    // A path as long as sun_path would leave no room for its terminator, which comes from the
    // zeroed address.
    if (path->size() >= sizeof address.sun_path) return -1;
    // Only a socket of ours: one another user left in a shared folder is not our service.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path fails the socket test.
    if (lstat(path->c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The path may have changed since lstat, so the connected peer's user is checked too. An empty
    // optional never equals a uid, so a peer without credentials is also refused.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || PeerUid(fd) != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace device_channel

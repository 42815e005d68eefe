#pragma once
// The kernel host service's channel: a Unix-domain socket in the user's runtime folder, and the messages on
// it. A message is a 32-bit length and that many bytes of body; every body is bounded and read field by
// field, and anything that does not parse exactly is refused whole.
//
// Requests: Create (a device-interface path, or a name relative to an open handle), Control (a
// device-control request: its input copied, its output size bounded and, unless the method is buffered,
// its output buffer's bytes copied too), Close, Interfaces (the enabled
// device interfaces of a class), InterfaceProperty (a property of the device behind an interface link, as the
// kernel answers it). Stream writes and reads carry their
// headers in the message and their data in a shared memory file passed beside it (a read's data is there
// once its reply comes). Every request gets one Reply with its id.
//
// Stream data: a client may hand over one shared memory file for its connection (Arena), kept mapped on
// both sides; a write whose data fits in it names offsets there and passes no file of its own.
//
// KS events: EventEnable carries the KSEVENT and the event data, EventDisable the event data; both name the
// registration by the client's key (the address of its event data, as a disable names it in the kernel).
// The service signals an object of its own in the client's stead, and tells the client with a Signal
// message (handle and key), which comes whenever the driver signals, between replies.
//
// The audio service's values (the card's volumes, mutes, switches and selectors) are kept by the service's
// process, so that every program sees one card and the card plays at them. AudioValues answers every
// control's values, and from then on the connection is told of each change (an AudioChange message, between
// replies, whoever made it); AudioSet changes one control and answers its values as they then are. Each
// change of a control raises its version, so a program keeps whichever news is latest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace device_channel {

constexpr uint32_t kMaxBody = 1u << 20;
constexpr uint32_t kMaxName = 4096;  // bytes of a create's UTF-16 name
constexpr uint32_t kMaxIn = kMaxBody / 2 - 64;
constexpr uint32_t kMaxOut = kMaxBody / 2 - 64;
constexpr uint64_t kMaxStreamBytes = uint64_t{1} << 30;  // one write's data in shared memory
constexpr uint32_t kMaxEventData = 256;  // an event's data: a KSEVENTDATA and what a driver reads after it
// Service handles in a client process carry this bit, so they never meet the in-process host's handles.
constexpr uint64_t kServiceHandleBit = uint64_t{1} << 62;

enum class Op : uint32_t {
    Create = 1,
    Control = 2,
    Close = 3,
    StreamWrite = 4,
    Interfaces = 5,
    EventEnable = 6,
    EventDisable = 7,
    Arena = 8,
    StreamRead = 9,
    AudioValues = 10,
    AudioSet = 11,
    InterfaceProperty = 12,
    Reply = 0x80,
    Signal = 0x81,
    AudioChange = 0x82,
};

struct Request {
    Op op = Op::Close;
    uint32_t id = 0;
    uint64_t handle = 0;  // Create: the root (0 for a path); others: the handle
    uint32_t access = 0;  // Create
    uint32_t share = 0;   // Create
    uint32_t code = 0;    // Control; InterfaceProperty: the device property
    uint32_t outSize = 0; // Control; StreamWrite: the headers' bytes
    uint64_t sharedSize = 0;         // StreamWrite, StreamRead, Arena: the shared memory's size
    bool inArena = false;            // StreamWrite, StreamRead: the data lies in the connection's arena, no file passed
    uint64_t key = 0;                // EventEnable, EventDisable: the client's name for the registration
    // Create, InterfaceProperty: the name's bytes; Control: the input; StreamWrite: the headers; Interfaces: the class's GUID;
    // EventEnable: the KSEVENT (and what follows it); EventDisable: the event data
    std::vector<uint8_t> payload;
    // Control, for every method but buffered: what the output buffer holds going in (a KS set's value is
    // there); empty or exactly outSize bytes. EventEnable: the event data.
    std::vector<uint8_t> outData;
};

struct Reply {
    uint32_t id = 0;
    int32_t status = 0;
    uint64_t value = 0;  // Create: the handle; Control: the bytes returned
    std::vector<uint8_t> out;
};

// An enabled event the driver signalled.
struct Signal {
    uint64_t handle = 0;
    uint64_t key = 0;
};

// One control of the audio service: its levels (dB, per channel), its switch and its selection.
constexpr uint32_t kMaxAudioChannels = 8;
constexpr uint32_t kMaxAudioControls = 256;
struct AudioValue {
    uint32_t control = 0;
    uint64_t version = 0;
    uint32_t channels = 0;
    float level[kMaxAudioChannels] = {};
    uint32_t on = 0;
    uint32_t selection = 0;
};

// A change and whom it came from: the process (named by the service, whatever a client says) and the
// event context it passed.
struct AudioChange {
    AudioValue value;
    uint32_t process = 0;
    uint8_t context[16] = {};
};

// AudioSet's payload and AudioValues' reply (a list of values); nullopt unless well formed and bounded.
std::vector<uint8_t> AudioChangeBytes(const AudioChange& change);
std::optional<AudioChange> ParseAudioChangeBytes(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> AudioValuesBytes(const std::vector<AudioValue>& values);
std::optional<std::vector<AudioValue>> ParseAudioValuesBytes(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> Encode(const Request& request);
std::vector<uint8_t> Encode(const Reply& reply);
std::vector<uint8_t> Encode(const Signal& signal);
std::vector<uint8_t> Encode(const AudioChange& change);
// nullopt unless the body is exactly one well-formed request (reply, signal) within the bounds.
std::optional<Request> ParseRequest(const uint8_t* body, size_t size);
std::optional<Reply> ParseReply(const uint8_t* body, size_t size);
std::optional<Signal> ParseSignal(const uint8_t* body, size_t size);
std::optional<AudioChange> ParseAudioChange(const uint8_t* body, size_t size);

// The socket's path in the runtime folder; nullopt when the folder is refused.
std::optional<std::string> SocketPath();
// The lock file that makes the service one per user.
std::optional<std::string> LockPath();

// One framed message in one system call (more only when the socket takes part of it), with a file
// descriptor beside it when passFd >= 0. False when the peer is gone.
bool SendMessage(int socket, const std::vector<uint8_t>& body, int passFd = -1);

// A message's bytes as they go on the socket (its length, then its body), for a sender that may have to
// send them in parts.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);
// Sends what the socket takes of the bytes at once, waiting for nothing (all of them when wait is true): the
// count sent, or -1 when the peer is gone.
long SendBytes(int socket, const uint8_t* data, size_t size, bool wait);

// Reads the framed messages of one connection, as many as a read brings at once: a round trip costs one
// read a side. A descriptor passed beside a message arrives with the read that brings the message's first
// bytes, so descriptors queue in the order their messages come, for the messages that carry them to take.
class CMessageReader {
public:
    explicit CMessageReader(int socket) : socket_(socket) {}
    ~CMessageReader();  // closes the descriptors nobody took
    CMessageReader(const CMessageReader&) = delete;
    CMessageReader& operator=(const CMessageReader&) = delete;

    // The next whole message. False on end of stream, a length over the bound, or more descriptors
    // waiting than a well-behaved peer ever has in flight: the connection is then done.
    bool Next(std::vector<uint8_t>& body);
    // The oldest descriptor not yet taken (the caller owns it), or -1.
    int TakeDescriptor();

private:
    bool Fill();

    int socket_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;  // the unread bytes
    std::vector<int> descriptors_;
};

// Connects to the service of this user; -1 when none runs there, or when the socket or its owner is not
// this user's.
int Connect();
// The uid of the process at the other end of a connected socket; nullopt when it cannot be told.
std::optional<uint32_t> PeerUid(int socket);
// The process at the other end of a connected socket.
std::optional<int> PeerPid(int socket);

}  // namespace device_channel

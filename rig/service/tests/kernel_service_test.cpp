#include "platform/service/kernel_service.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "outside/card/card_pin.h"
#include "outside/card/testing/card_client.h"
#include "platform/base/testing/allocations/allocation_watch.h"
#include "platform/ks/user/ks_user.h"
#include "platform/service/service_limits.h"
#include "platform/wdm/pnp_manager.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/config_manager.h"
#include "platform/win32/device_io.h"
#include "rig/service/tests/service_fixture.h"

namespace service_test {
namespace {

TEST_F(ServiceTest, AClientOpensTheFilterAndAsksAProperty)
{
    RawClient client;
    ASSERT_TRUE(client.Connected());
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    EXPECT_GT(client.PinTypes(filter), 0);
    EXPECT_EQ(service_->OpenHandles(), 1u);

    // A size query: no output room, the size needed comes back with the overflow status.
    KSP_PIN ranges{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
    std::optional<Reply> reply = client.Control(filter, IOCTL_KS_PROPERTY, &ranges, sizeof ranges, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_BUFFER_OVERFLOW);
    EXPECT_GT(reply->value, sizeof(KSMULTIPLE_ITEM));
    EXPECT_TRUE(reply->out.empty());
    reply = client.Control(filter, IOCTL_KS_PROPERTY, &ranges, sizeof ranges, static_cast<uint32_t>(reply->value));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_SUCCESS);
    EXPECT_EQ(reply->out.size(), reply->value);

    Request close;
    close.op = Op::Close;
    close.handle = filter;
    reply = client.Call(close);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_SUCCESS);
    EXPECT_EQ(service_->OpenHandles(), 0u);
    EXPECT_EQ(client.PinTypes(filter), -1);  // closed: the handle names nothing
}

TEST_F(ServiceTest, AnUnknownPathFailsAsTheKernelFailsIt)
{
    RawClient client;
    Request request;
    request.op = Op::Create;
    const std::u16string path = u"\\\\?\\no#such#device";
    request.payload.resize(path.size() * 2);
    std::memcpy(request.payload.data(), path.data(), request.payload.size());
    const std::optional<Reply> reply = client.Call(request);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(NT_SUCCESS(reply->status));
    EXPECT_EQ(service_->OpenHandles(), 0u);
}

TEST_F(ServiceTest, AClientsHandleValuesNeverReachAnotherClientsObjects)
{
    RawClient a, b;
    const uint64_t filterOfA = a.Open(path_);
    ASSERT_NE(filterOfA, 0u);
    EXPECT_EQ(b.PinTypes(filterOfA), -1);
    Request close;
    close.op = Op::Close;
    close.handle = filterOfA;
    const std::optional<Reply> refused = b.Call(close);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, STATUS_INVALID_HANDLE);
    EXPECT_GT(a.PinTypes(filterOfA), 0);
    // Each table counts from its own start: b's first handle has a's value and is b's own.
    const uint64_t filterOfB = b.Open(path_);
    EXPECT_EQ(filterOfB, filterOfA);
    EXPECT_EQ(service_->OpenHandles(), 2u);
}

TEST_F(ServiceTest, AClientThatGoesHasItsHandlesClosed)
{
    const SIZE_T poolBefore = kernel_host::OutstandingPoolBlocks();
    {
        RawClient client;
        ASSERT_NE(client.Open(path_), 0u);
        ASSERT_NE(client.Open(path_), 0u);
        EXPECT_EQ(service_->OpenHandles(), 2u);
        EXPECT_TRUE(service_->WaitForClients(1, 20000));
    }
    EXPECT_TRUE(service_->WaitForClients(0, 20000));
    EXPECT_EQ(service_->OpenHandles(), 0u);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), poolBefore);
}

// Corruptions of valid messages, applied by a fixed-seed generator: the service ends that connection (or
// answers with a failure) and the other client goes on.
TEST_F(ServiceTest, RandomAndTruncatedMessagesDisturbNoOtherClient)
{
    RawClient steady;
    const uint64_t filter = steady.Open(path_);
    ASSERT_NE(filter, 0u);
    const long pins = steady.PinTypes(filter);
    ASSERT_GT(pins, 0);

    KSPROPERTY property{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
    Request control;
    control.op = Op::Control;
    control.handle = 1;
    control.code = IOCTL_KS_PROPERTY;
    control.outSize = 4;
    control.payload.assign(reinterpret_cast<uint8_t*>(&property), reinterpret_cast<uint8_t*>(&property) + sizeof property);
    Request create;
    create.op = Op::Create;
    create.payload.resize(path_.size() * 2);
    std::memcpy(create.payload.data(), path_.data(), create.payload.size());
    const KSEVENT event{KSEVENTSETID_Connection, 0, KSEVENT_TYPE_ENABLE};
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    Request enable;
    enable.op = Op::EventEnable;
    enable.handle = 1;
    enable.key = 0x1000;
    enable.payload.assign(reinterpret_cast<const uint8_t*>(&event), reinterpret_cast<const uint8_t*>(&event) + sizeof event);
    enable.outData.assign(reinterpret_cast<const uint8_t*>(&data), reinterpret_cast<const uint8_t*>(&data) + sizeof data);
    const std::vector<uint8_t> seeds[] = {device_channel::Encode(control), device_channel::Encode(create),
                                          device_channel::Encode(enable)};

    std::mt19937 random(23);
    constexpr int kMessages = 10000;
    RawClient* fuzz = nullptr;
    std::unique_ptr<RawClient> connection;
    for (int i = 0; i < kMessages; ++i) {
        if (!fuzz) {
            connection = std::make_unique<RawClient>();
            ASSERT_TRUE(connection->Connected());
            fuzz = connection.get();
        }
        std::vector<uint8_t> body = seeds[random() % std::size(seeds)];
        switch (random() % 4) {
        case 0: body.resize(random() % body.size()); break;  // truncated
        case 1: body[random() % body.size()] ^= static_cast<uint8_t>(1 + random() % 255); break;
        case 2:
            for (auto& byte : body) byte = static_cast<uint8_t>(random());
            break;
        case 3: {  // the first block's length (after op, id, handle and 8 bytes of fields) past the end
            const uint32_t huge = 0x7FFFFFF0u - static_cast<uint32_t>(random() % 0x10000);
            std::memcpy(body.data() + 24, &huge, 4);
            break;
        }
        }
        if (!fuzz->SendBody(body) || !fuzz->Next()) {
            connection.reset();  // the service ended this one
            fuzz = nullptr;
        }
        if (i % 1000 == 0) {
            ASSERT_EQ(steady.PinTypes(filter), pins) << "after message " << i;
        }
    }
    connection.reset();
    // A frame longer than any body ends only its connection too.
    RawClient oversize;
    const uint32_t length = device_channel::kMaxBody + 1;
    ASSERT_EQ(send(oversize.Fd(), &length, sizeof length, MSG_NOSIGNAL), ssize_t(sizeof length));
    EXPECT_FALSE(oversize.Next());
    EXPECT_EQ(steady.PinTypes(filter), pins);
    EXPECT_TRUE(service_->WaitForClients(1, 20000));  // steady alone
    EXPECT_GT(service_->Malformed(), 0u);
}

TEST_F(ServiceTest, ASecondServiceOfTheUserSaysWhereTheFirstRuns)
{
    std::string error;
    EXPECT_FALSE(CKernelService::Start(error));
    EXPECT_NE(error.find("already running (process " + std::to_string(getpid())), std::string::npos) << error;
    EXPECT_NE(error.find(service_->SocketPath()), std::string::npos) << error;
}

TEST(ServiceFolder, AWorldWritableRuntimeFolderIsRefused)
{
    RuntimeFolderScope folder;
    ASSERT_EQ(chmod(folder.Folder().c_str(), 0777), 0);
    std::string error;
    EXPECT_FALSE(CKernelService::Start(error));
    EXPECT_NE(error.find("runtime folder is refused"), std::string::npos) << error;
    EXPECT_EQ(device_channel::Connect(), -1);
}

TEST_F(ServiceTest, ASocketOfAnotherUserIsNotConnectedTo)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs to make a file of another user";
    ASSERT_EQ(chown(service_->SocketPath().c_str(), 65534, 65534), 0);
    EXPECT_EQ(device_channel::Connect(), -1);
}

TEST_F(ServiceTest, AnotherUsersConnectionIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs to run a process as another user";
    // Let the other user reach the socket at all, so the check under test is the peer's credentials.
    ASSERT_EQ(chmod(folder_.Folder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(service_->SocketPath().c_str(), 0666), 0);
    // Everything the child needs is made before the fork: after it, only system calls.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, service_->SocketPath().c_str(), sizeof address.sun_path - 1);
    Request request;
    request.op = Op::Close;
    request.handle = 1;
    const std::vector<uint8_t> body = device_channel::Encode(request);
    const uint32_t length = static_cast<uint32_t>(body.size());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
        // The service may have ended the connection already: a failed send is a refusal too.
        send(fd, &length, sizeof length, MSG_NOSIGNAL);
        send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        char reply;
        _exit(read(fd, &reply, 1) > 0 ? 5 : 0);  // no reply, the connection ended: refused
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(service_->Refused(), 1u);
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

TEST_F(ServiceTest, ListsTheEnabledInterfacesOfAClassAsTheProcessItselfWould)
{
    RawClient client;
    Request request;
    request.op = Op::Interfaces;
    request.payload.resize(sizeof(GUID));
    std::memcpy(request.payload.data(), &KSCATEGORY_RENDER, sizeof(GUID));
    const std::optional<Reply> reply = client.Call(request);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, STATUS_SUCCESS);
    std::u16string list(reply->out.size() / 2, u'\0');
    std::memcpy(list.data(), reply->out.data(), reply->out.size());
    // The kernel's own form of each link; the user-mode list turns it into the "\\?\" form.
    std::u16string kernelForm = path_;
    kernelForm[1] = u'?';
    EXPECT_NE(list.find(kernelForm + u'\0'), std::u16string::npos);
    const std::vector<std::u16string> paths = DeviceInterfacePaths(KSCATEGORY_RENDER);
    EXPECT_EQ(paths, rig_.RenderInterfacePaths());
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

// The card's description and hardware ids asked of the service are what the configuration manager of this
// (in-process) program answers; an unknown link and a property the device lacks fail as they fail here.
TEST_F(ServiceTest, AnswersAnInterfacesDevicePropertiesAsTheProcessItselfWould)
{
    RawClient client;
    auto ask = [&](const std::u16string& link, ULONG property) {
        Request request;
        request.op = Op::InterfaceProperty;
        request.code = property;
        request.payload.resize(link.size() * 2);
        std::memcpy(request.payload.data(), link.data(), request.payload.size());
        return client.Call(request);
    };
    const std::pair<const DEVPROPKEY*, ULONG> keys[] = {{&DEVPKEY_Device_DeviceDesc, DevicePropertyDeviceDescription},
                                                        {&DEVPKEY_Device_HardwareIds, DevicePropertyHardwareID}};
    for (const auto& [key, property] : keys) {
        DEVPROPTYPE type = 0;
        ULONG size = 0;
        ASSERT_EQ(CM_Get_Device_Interface_PropertyW(path_.c_str(), key, &type, nullptr, &size, 0), CR_BUFFER_SMALL);
        std::vector<uint8_t> here(size);
        ASSERT_EQ(CM_Get_Device_Interface_PropertyW(path_.c_str(), key, &type, here.data(), &size, 0), CR_SUCCESS);
        const std::optional<Reply> reply = ask(path_, property);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, STATUS_SUCCESS);
        EXPECT_EQ(reply->out, here) << property;
    }
    const std::optional<Reply> unknown = ask(u"\\\\?\\NoSuchLink", DevicePropertyDeviceDescription);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, STATUS_OBJECT_NAME_NOT_FOUND);
    const std::optional<Reply> absent = ask(path_, DevicePropertyPhysicalDeviceObjectName);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->status, STATUS_NOT_FOUND);
    EXPECT_TRUE(absent->out.empty());
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

// An event request names the client's objects by its own handles: they never reach the driver as bytes.
TEST_F(ServiceTest, AnEventEnableNeverTakesTheClientsHandleToTheDriver)
{
    RawClient client;
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    const SIZE_T poolBefore = kernel_host::OutstandingPoolBlocks();
    const KSEVENT enable{KSEVENTSETID_Connection, 0, KSEVENT_TYPE_ENABLE};
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = reinterpret_cast<HANDLE>(uint64_t{4});  // a value the service's table may well hold

    // As a plain control request, an enable (and any disable) is refused whole.
    Request control;
    control.op = Op::Control;
    control.handle = filter;
    control.code = IOCTL_KS_ENABLE_EVENT;
    control.outSize = sizeof data;
    control.payload.assign(reinterpret_cast<const uint8_t*>(&enable), reinterpret_cast<const uint8_t*>(&enable) + sizeof enable);
    control.outData.assign(reinterpret_cast<const uint8_t*>(&data), reinterpret_cast<const uint8_t*>(&data) + sizeof data);
    std::optional<Reply> reply = client.Call(control);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_NOT_SUPPORTED);
    control.code = IOCTL_KS_DISABLE_EVENT;
    control.payload = control.outData;
    control.outSize = 0;
    control.outData.clear();
    reply = client.Call(control);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_NOT_SUPPORTED);

    struct Case {
        const char* what;
        std::vector<uint8_t> event, data;
        NTSTATUS status;
    };
    const auto bytes = [](const auto& value) {
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + sizeof value);
    };
    KSEVENT support = enable;
    support.Flags = KSEVENT_TYPE_BASICSUPPORT;
    const Case cases[] = {
        {"event data shorter than a KSEVENTDATA", bytes(enable), std::vector<uint8_t>(sizeof data - 1), STATUS_INVALID_PARAMETER},
        {"no enable flag", bytes(support), bytes(data), STATUS_INVALID_PARAMETER},
        // The card has no events: the driver's own answer, given on the service's object in the client's stead.
        {"an event the card does not have", bytes(enable), bytes(data), STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Request request;
        request.op = Op::EventEnable;
        request.handle = filter;
        request.key = 0x1000;
        request.payload = c.event;
        request.outData = c.data;
        reply = client.Call(request);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what;
    }
    // A disable of a key never enabled is the driver's to answer.
    Request disable;
    disable.op = Op::EventDisable;
    disable.handle = filter;
    disable.key = 0x1000;
    disable.payload = bytes(data);
    reply = client.Call(disable);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_NOT_FOUND);
    disable.handle = filter + 1;
    reply = client.Call(disable);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(service_->EnabledEvents(), 0u);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), poolBefore);
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

// A sealed shared memory file of the given size.
int SealedMemory(uint64_t size)
{
    const int fd = memfd_create("service-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) return -1;
    return fd;
}

// Hands the connection a shared memory file as its arena: the service's answer.
NTSTATUS TakeArena(RawClient& client, int fd, uint64_t size)
{
    Request take;
    take.op = Op::Arena;
    take.sharedSize = size;
    const std::optional<Reply> reply = client.Call(take, fd);
    return reply ? reply->status : STATUS_UNSUCCESSFUL;
}

// Opens the card's render pin (48 kHz stereo) on the client's filter: the service's answer and the handle.
std::pair<NTSTATUS, uint64_t> OpenRenderPin(RawClient& client, uint64_t filter)
{
    const KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(2, 48000, 16);
    const std::vector<BYTE> connect = KsStreamingConnect(kRenderPin, &format, sizeof format);
    const std::u16string name = KsPinCreateName(*reinterpret_cast<const KSPIN_CONNECT*>(connect.data()),
                                                *reinterpret_cast<const KSDATAFORMAT*>(connect.data() + sizeof(KSPIN_CONNECT)));
    Request request;
    request.op = Op::Create;
    request.handle = filter;
    request.access = GENERIC_READ | GENERIC_WRITE;
    request.payload.resize(name.size() * 2);
    std::memcpy(request.payload.data(), name.data(), request.payload.size());
    const std::optional<Reply> reply = client.Call(request);
    if (!reply) return {STATUS_UNSUCCESSFUL, 0};
    return {reply->status, NT_SUCCESS(reply->status) ? reply->value : 0};
}

// A render pin paused, so the card holds what it is given, and an arena of 4096 bytes on the connection.
uint64_t PausedPinWithArena(RawClient& client, uint64_t filter)
{
    const uint64_t pin = OpenRenderPin(client, filter).second;
    EXPECT_NE(pin, 0u);
    EXPECT_EQ(client.SetState(pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(client.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    const int arena = SealedMemory(4096);
    EXPECT_GE(arena, 0);
    EXPECT_EQ(TakeArena(client, arena, 4096), STATUS_SUCCESS);
    close(arena);
    return pin;
}

// A write of 1920 bytes at the start of the connection's arena.
Request ArenaWrite(uint64_t pin)
{
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = header.DataUsed = 1920;
    std::memset(reinterpret_cast<uint8_t*>(&header) + offsetof(KSSTREAM_HEADER, Data), 0, sizeof(uint64_t));
    Request write;
    write.op = Op::StreamWrite;
    write.handle = pin;
    write.inArena = true;
    write.payload.assign(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header) + sizeof header);
    return write;
}

// A write whose data lies in the connection's arena names spans inside it; there is one arena a connection.
TEST_F(ServiceTest, AWriteInTheArenaStaysInsideIt)
{
    RawClient client;
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    const auto write = [&](uint64_t offset, ULONG used) {
        KSSTREAM_HEADER header{};
        header.Size = sizeof header;
        header.FrameExtent = header.DataUsed = used;
        std::memcpy(reinterpret_cast<uint8_t*>(&header) + offsetof(KSSTREAM_HEADER, Data), &offset, sizeof offset);
        Request request;
        request.op = Op::StreamWrite;
        request.handle = filter;
        request.inArena = true;
        request.payload.assign(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header) + sizeof header);
        const std::optional<Reply> reply = client.Call(request);
        return reply ? reply->status : STATUS_UNSUCCESSFUL;
    };
    EXPECT_EQ(write(0, 64), STATUS_INVALID_PARAMETER) << "no arena yet";

    constexpr uint64_t kSize = 4096;
    const int arena = SealedMemory(kSize);
    ASSERT_GE(arena, 0);
    EXPECT_EQ(TakeArena(client, arena, kSize), STATUS_SUCCESS);
    EXPECT_EQ(TakeArena(client, arena, kSize), STATUS_INVALID_PARAMETER) << "a second arena";
    close(arena);

    EXPECT_EQ(write(kSize - 63, 64), STATUS_INVALID_PARAMETER) << "past the end";
    EXPECT_EQ(write(kSize + 1, 0), STATUS_INVALID_PARAMETER) << "starts past the end";
    // Inside: the filter is no pin, so the card's refusal is what comes back.
    EXPECT_EQ(write(kSize - 64, 64), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_GT(client.PinTypes(filter), 0) << "the connection goes on";
}

TEST_F(ServiceTest, AnArenaThatCouldShrinkIsRefusedAndOneWithoutItsFileEndsTheConnection)
{
    RawClient client;
    const int unsealed = memfd_create("service-test", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(ftruncate(unsealed, 4096), 0);
    Request take;
    take.op = Op::Arena;
    take.sharedSize = 4096;
    const std::optional<Reply> reply = client.Call(take, unsealed);
    close(unsealed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, STATUS_INVALID_PARAMETER);
    // Without its file, the message is malformed: that connection ends.
    RawClient bare;
    EXPECT_FALSE(bare.Call(take));
}

// Only a memfd holds seals: a regular file answers the seal query with an error, which must not pass for a
// seal (the client could truncate it under the service's mapping). So is a sealed file shorter than it claims.
TEST_F(ServiceTest, SharedMemoryIsTakenOnlyAsASealedMemfdOfItsSize)
{
    RawClient client;
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    constexpr uint64_t kSize = 4096;
    const std::string path = folder_.Folder() + "/plain-file";
    const int plain = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(ftruncate(plain, kSize), 0);
    const int shorter = SealedMemory(kSize / 2);
    ASSERT_GE(shorter, 0);

    for (const int fd : {plain, shorter}) {
        // As a write's own file: refused by the service (the card would refuse a write on a filter otherwise).
        KSSTREAM_HEADER header{};
        header.Size = sizeof header;
        header.FrameExtent = header.DataUsed = 64;
        std::memset(reinterpret_cast<uint8_t*>(&header) + offsetof(KSSTREAM_HEADER, Data), 0, sizeof(uint64_t));
        Request write;
        write.op = Op::StreamWrite;
        write.handle = filter;
        write.sharedSize = kSize;
        write.payload.assign(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header) + sizeof header);
        const std::optional<Reply> reply = client.Call(write, fd);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, STATUS_INVALID_PARAMETER);
        // As the arena.
        EXPECT_EQ(TakeArena(client, fd, kSize), STATUS_INVALID_PARAMETER);
    }
    close(plain);
    close(shorter);
    EXPECT_GT(client.PinTypes(filter), 0) << "the connection goes on";
}

// What of this process names the memfd: open descriptors and mapped ranges.
size_t NamesOf(const std::string& memfd)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored).string().find(memfd) != std::string::npos;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) count += line.find(memfd) != std::string::npos;
    return count;
}

// A write's own shared memory is let go as the write is done, before its reply: a client that sends
// nothing more leaves nothing of its data mapped in the service.
TEST_F(ServiceTest, AFinishedWritesMemoryIsLetGoBeforeItsReply)
{
    RawClient client;
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    const std::string name = "service-test-own-" + std::to_string(getpid());
    constexpr uint64_t kSize = 1 << 20;
    const int own = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(own, 0);
    ASSERT_EQ(ftruncate(own, kSize), 0);
    ASSERT_EQ(fcntl(own, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = header.DataUsed = kSize;
    std::memset(reinterpret_cast<uint8_t*>(&header) + offsetof(KSSTREAM_HEADER, Data), 0, sizeof(uint64_t));
    Request write;
    write.op = Op::StreamWrite;
    write.handle = filter;
    write.sharedSize = kSize;
    write.payload.assign(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header) + sizeof header);
    ASSERT_EQ(NamesOf(name), 1u) << "the test's own descriptor";
    const std::optional<Reply> reply = client.Call(write, own);
    ASSERT_TRUE(reply);
    // The card answers a write on its filter: the write went to the driver and came back.
    EXPECT_EQ(reply->status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(NamesOf(name), 1u) << "the service holds none of it";
    close(own);
}

// A client's writes the card holds are limited: the one past the limit is refused at once, the connection
// is still read (so its end is seen and cancels what it left), and another client plays on meanwhile.
TEST_F(ServiceTest, AWritePastTheClientsLimitIsRefusedAndTheConnectionIsStillRead)
{
    const SIZE_T poolBefore = kernel_host::OutstandingPoolBlocks();
    RawClient other;
    const uint64_t otherFilter = other.Open(path_);
    ASSERT_NE(otherFilter, 0u);
    {
        RawClient client;
        const uint64_t filter = client.Open(path_);
        ASSERT_NE(filter, 0u);
        Request write = ArenaWrite(PausedPinWithArena(client, filter));
        ASSERT_FALSE(HasFailure());
        for (size_t k = 0; k < service_limits::kMostWrites; ++k) {
            write.id = client.NextId();
            ASSERT_TRUE(client.SendBody(device_channel::Encode(write)));
        }
        ASSERT_TRUE(rig_.Card().WaitForWrites(kRenderPin, service_limits::kMostWrites));
        const std::optional<Reply> refused = client.Call(write);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), service_limits::kMostWrites);
        EXPECT_GT(client.PinTypes(filter), 0) << "the connection is still read";
        EXPECT_GT(other.PinTypes(otherFilter), 0) << "another client is answered";
    }
    EXPECT_TRUE(service_->WaitForClients(1, 20000));
    EXPECT_GT(other.PinTypes(otherFilter), 0);
    Request close;
    close.op = Op::Close;
    close.handle = otherFilter;
    const std::optional<Reply> closed = other.Call(close);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, STATUS_SUCCESS);
    EXPECT_EQ(service_->OpenHandles(), 0u);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), poolBefore);
}

// A client that goes while the card holds its write (a paused pin plays nothing): as a dying thread's
// requests are, the write is cancelled and comes back through the card's cancel routine; the service asks
// the pin for no state of its own. Then the handles close and nothing of the client stays.
TEST_F(ServiceTest, AClientThatGoesHasTheWriteItLeftCancelled)
{
    const SIZE_T poolBefore = kernel_host::OutstandingPoolBlocks();
    size_t steps = 0;
    {
        RawClient client;
        const uint64_t filter = client.Open(path_);
        ASSERT_NE(filter, 0u);
        Request write = ArenaWrite(PausedPinWithArena(client, filter));
        ASSERT_FALSE(HasFailure());
        write.id = client.NextId();
        ASSERT_TRUE(client.SendBody(device_channel::Encode(write)));
        ASSERT_TRUE(rig_.Card().WaitForWrites(kRenderPin, 1));
        ASSERT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), 1u) << "the paused pin holds it";
        steps = rig_.Card().StateSteps().size();
    }
    EXPECT_TRUE(service_->WaitForClients(0, 20000));
    EXPECT_EQ(service_->OpenHandles(), 0u);
    EXPECT_EQ(rig_.Card().StateSteps().size(), steps) << "the pin was stopped, not the write cancelled";
    const std::vector<CardIrpRecord> irps = rig_.Card().Irps();
    EXPECT_TRUE(std::any_of(irps.begin(), irps.end(), [](const CardIrpRecord& r) { return r.Major == IRP_MJ_CLOSE; }));
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), poolBefore);
}

// The service stops whatever its clients do: one holds a write the card keeps (its pin is paused) and reads
// nothing, another has sent half a message and waits. Each connection's thread is woken from what it waits
// on; the held write is cancelled, each client sees its connection end, and nothing stays.
TEST_F(ServiceTest, TheServiceStopsWhileAClientHoldsAWriteAndAnotherHasSentHalfAMessage)
{
    const SIZE_T poolBefore = kernel_host::OutstandingPoolBlocks();
    RawClient holder, halfway;
    const uint64_t filter = holder.Open(path_);
    ASSERT_NE(filter, 0u);
    Request write = ArenaWrite(PausedPinWithArena(holder, filter));
    ASSERT_FALSE(HasFailure());
    write.id = holder.NextId();
    ASSERT_TRUE(holder.SendBody(device_channel::Encode(write)));
    ASSERT_TRUE(rig_.Card().WaitForWrites(kRenderPin, 1));
    ASSERT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), 1u) << "the paused pin holds it";
    // A length that promises 64 bytes, and 10 of them.
    const std::vector<uint8_t> part = {64, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0};
    ASSERT_EQ(device_channel::SendBytes(halfway.Fd(), part.data(), part.size(), true), long(part.size()));
    ASSERT_TRUE(service_->WaitForClients(2, 20000));

    service_.reset();
    // As for a client that went, nothing more is sent: each connection just ends.
    EXPECT_FALSE(holder.Next());
    EXPECT_FALSE(halfway.Next());
    EXPECT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), 0u);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), poolBefore);
}

// What one client may hold: past each limit it is refused with a status, and the others are served.
TEST_F(ServiceTest, AClientPastItsHandlesOrItsSharedMemoryIsRefusedAndAnotherIsServed)
{
    RawClient client, other;
    std::vector<uint64_t> filters;
    for (size_t k = 0; k < service_limits::kMostHandles; ++k) filters.push_back(client.Open(path_));
    EXPECT_EQ(std::count(filters.begin(), filters.end(), 0u), 0);
    Request open;
    open.op = Op::Create;
    open.access = GENERIC_READ | GENERIC_WRITE;
    open.payload.resize(path_.size() * 2);
    std::memcpy(open.payload.data(), path_.data(), open.payload.size());
    std::optional<Reply> refused = client.Call(open);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_NE(other.Open(path_), 0u);
    Request close;
    close.op = Op::Close;
    close.handle = filters.back();
    ASSERT_TRUE(client.Call(close));
    EXPECT_NE(client.Open(path_), 0u) << "a closed handle makes room";

    // Shared memory: an arena past the limit, then writes' own files past what the arena leaves.
    const int huge = SealedMemory(service_limits::kMostSharedBytes + 4096);
    ASSERT_GE(huge, 0);
    EXPECT_EQ(TakeArena(other, huge, service_limits::kMostSharedBytes + 4096), STATUS_INSUFFICIENT_RESOURCES);
    ::close(huge);
    const uint64_t otherFilter = other.Open(path_);
    const uint64_t pin = OpenRenderPin(other, otherFilter).second;
    ASSERT_NE(pin, 0u);
    ASSERT_EQ(other.SetState(pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(other.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    const uint64_t arenaSize = service_limits::kMostSharedBytes - 8192;
    const int arena = SealedMemory(arenaSize);
    ASSERT_EQ(TakeArena(other, arena, arenaSize), STATUS_SUCCESS);
    ::close(arena);
    Request write = ArenaWrite(pin);
    write.inArena = false;
    const auto ownWrite = [&](uint64_t size) {
        write.sharedSize = size;
        const int fd = SealedMemory(size);
        const std::optional<Reply> reply = other.Call(write, fd);
        ::close(fd);
        return reply ? reply->status : STATUS_UNSUCCESSFUL;
    };
    EXPECT_EQ(ownWrite(8192 + 4096), STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_TRUE(rig_.Card().LatestPin(kRenderPin));
    EXPECT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), 0u);
    EXPECT_GT(client.PinTypes(filters.front()), 0) << "the other client is served";
}

class ManyPinServiceTest : public ServiceTest {
protected:
    ManyPinServiceTest() : ServiceTest(CardWithPins(service_limits::kMostPins + 4)) {}
    static CardConfig CardWithPins(ULONG count)
    {
        CardConfig config;
        config.RenderInstances = count;
        return config;
    }
};

TEST_F(ManyPinServiceTest, AClientPastItsPinsIsRefusedAndTheCardsOtherPinsStayForOthers)
{
    RawClient client, other;
    const uint64_t filter = client.Open(path_), otherFilter = other.Open(path_);
    std::vector<uint64_t> pins;
    for (size_t k = 0; k < service_limits::kMostPins; ++k) {
        const auto [status, pin] = OpenRenderPin(client, filter);
        ASSERT_EQ(status, STATUS_SUCCESS) << k;
        pins.push_back(pin);
    }
    EXPECT_EQ(OpenRenderPin(client, filter).first, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(OpenRenderPin(other, otherFilter).first, STATUS_SUCCESS);
    Request close;
    close.op = Op::Close;
    close.handle = pins.back();
    ASSERT_TRUE(client.Call(close));
    EXPECT_EQ(OpenRenderPin(client, filter).first, STATUS_SUCCESS) << "a closed pin makes room";
}

TEST_F(ServiceTest, AProcessPastItsConnectionsIsClosedUnreadAndItsOthersAreServed)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t k = 0; k < service_limits::kMostConnections; ++k) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_NE(clients.back()->Open(path_), 0u) << k;
    }
    const size_t refusedBefore = service_->Refused();
    {
        RawClient extra;
        ASSERT_TRUE(extra.Connected());
        Request open;
        open.op = Op::Create;
        open.payload.resize(path_.size() * 2);
        std::memcpy(open.payload.data(), path_.data(), open.payload.size());
        EXPECT_FALSE(extra.Call(open)) << "closed without an answer";
    }
    EXPECT_EQ(service_->Refused(), refusedBefore + 1);
    EXPECT_NE(clients.front()->Open(path_), 0u);
    clients.pop_back();
    ASSERT_TRUE(service_->WaitForClients(service_limits::kMostConnections - 1, 20000));
    RawClient again;
    EXPECT_NE(again.Open(path_), 0u) << "an ended connection makes room";
}

// A card whose clock the test steps, so that the card completes writes on the test's thread; it plays into
// no sink, so what that thread allocates is the service's.
class SteppedCardServiceTest : public ServiceTest {
protected:
    SteppedCardServiceTest() : ServiceTest(Silent()) {}
    static CardConfig Silent()
    {
        CardConfig config;
        config.Sink = CardSinkKind::None;
        config.PeriodFrames = 480;  // 10 ms: one arena write a period
        return config;
    }
    kernel_host::ManualClockScope manual_;
};

// The thread that completes a client's write (the card's clock here, the driver's render pump in the host,
// which every client shares) only hands it over: the reply is made, the data let go and the client told on
// the connection's side, so that thread allocates nothing and waits on no client. The replies still come in
// the order the writes were done.
TEST_F(SteppedCardServiceTest, TheThreadThatCompletesWritesLeavesTheirRepliesToTheConnection)
{
    if (!base_testing::AllocationWatch::Available()) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    RawClient client;
    const uint64_t filter = client.Open(path_);
    ASSERT_NE(filter, 0u);
    const uint64_t pin = PausedPinWithArena(client, filter);
    ASSERT_FALSE(HasFailure());
    Request write = ArenaWrite(pin);
    constexpr size_t kWrites = 5;
    std::vector<uint32_t> ids;
    for (size_t k = 0; k < kWrites; ++k) {
        write.id = client.NextId();
        ids.push_back(write.id);
        ASSERT_TRUE(client.SendBody(device_channel::Encode(write)));
    }
    ASSERT_TRUE(rig_.Card().WaitForWrites(kRenderPin, kWrites));
    ASSERT_EQ(client.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    constexpr LONGLONG kPeriod = 100000;
    // The first period makes the card's own period lists.
    kernel_host::VirtualClock::Advance(kPeriod);
    {
        base_testing::AllocationWatch watch({std::this_thread::get_id()});
        for (size_t k = 1; k < kWrites + 2; ++k) kernel_host::VirtualClock::Advance(kPeriod);
        EXPECT_EQ(watch.Count(), 0u) << watch.Where();
    }
    for (size_t k = 0; k < kWrites; ++k) {
        const std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply) << k;
        EXPECT_EQ(reply->id, ids[k]);
        EXPECT_EQ(reply->status, STATUS_SUCCESS);
    }
    EXPECT_EQ(rig_.Card().LatestPin(kRenderPin)->QueuedWrites(), 0u);
}

}  // namespace
}  // namespace service_test

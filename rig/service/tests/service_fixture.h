#pragma once
// A service on a card rig in this process, in a runtime folder of the test's own, and raw clients that
// speak the channel's messages directly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "outside/card/card_rig.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"
#include "platform/service/kernel_service.h"
#include "platform/win32/device_channel.h"
#include "platform/win32/named_object_file.h"

namespace service_test {

using device_channel::Op;
using device_channel::Reply;
using device_channel::Request;

// A connection that sends requests and reads their replies in order.
class RawClient {
public:
    RawClient() : fd_(device_channel::Connect()), reader_(fd_) {}
    ~RawClient()
    {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool SendBody(const std::vector<uint8_t>& body, int passFd = -1)
    {
        return device_channel::SendMessage(fd_, body, passFd);
    }
    // The next reply; nullopt when the service ended the connection.
    std::optional<Reply> Next()
    {
        std::vector<uint8_t> body;
        if (!reader_.Next(body)) return std::nullopt;
        return device_channel::ParseReply(body.data(), body.size());
    }
    std::optional<Reply> Call(Request request, int passFd = -1)
    {
        request.id = NextId();
        if (!SendBody(device_channel::Encode(request), passFd)) return std::nullopt;
        return Next();
    }
    // Opens a path, or a name relative to an open handle: the client's handle value, or 0.
    uint64_t Open(const std::u16string& path, uint64_t root = 0)
    {
        Request request;
        request.op = Op::Create;
        request.handle = root;
        request.access = GENERIC_READ | GENERIC_WRITE;
        request.payload.resize(path.size() * 2);
        std::memcpy(request.payload.data(), path.data(), request.payload.size());
        const std::optional<Reply> reply = Call(request);
        return reply && NT_SUCCESS(reply->status) ? reply->value : 0;
    }
    std::optional<Reply> Control(uint64_t handle, ULONG code, const void* in, uint32_t inSize, uint32_t outSize)
    {
        Request request;
        request.op = Op::Control;
        request.handle = handle;
        request.code = code;
        request.outSize = outSize;
        request.payload.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
        return Call(request);
    }
    // KSPROPERTY_CONNECTION_STATE set on a pin handle (the value goes in the output buffer).
    NTSTATUS SetState(uint64_t pin, KSSTATE state)
    {
        KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
        const ULONG value = state;
        Request request;
        request.op = Op::Control;
        request.handle = pin;
        request.code = IOCTL_KS_PROPERTY;
        request.outSize = sizeof value;
        request.payload.assign(reinterpret_cast<const uint8_t*>(&property),
                               reinterpret_cast<const uint8_t*>(&property) + sizeof property);
        request.outData.assign(reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + sizeof value);
        const std::optional<Reply> reply = Call(request);
        return reply ? reply->status : STATUS_UNSUCCESSFUL;
    }
    // KSPROPERTY_PIN_CTYPES of a filter handle: the pin count, or -1.
    long PinTypes(uint64_t filter)
    {
        KSPROPERTY property{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
        const std::optional<Reply> reply = Control(filter, IOCTL_KS_PROPERTY, &property, sizeof property, sizeof(ULONG));
        if (!reply || !NT_SUCCESS(reply->status) || reply->out.size() != sizeof(ULONG)) return -1;
        ULONG count;
        std::memcpy(&count, reply->out.data(), sizeof count);
        return static_cast<long>(count);
    }

private:
    int fd_;
    device_channel::CMessageReader reader_;

public:
    // The id the next request gets.
    uint32_t NextId() { return ++lastId_; }

private:
    uint32_t lastId_ = 0;
};

// A private runtime folder for the test, removed after it.
class RuntimeFolderScope {
public:
    RuntimeFolderScope()
    {
        char pattern[] = "/tmp/spx-service-test-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv(NamedObjectFile::kFolderVariable, folder_.c_str(), 1);
    }
    ~RuntimeFolderScope()
    {
        unsetenv(NamedObjectFile::kFolderVariable);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(CardConfig config = {}) : rig_(std::move(config)) {}
    void SetUp() override
    {
        ASSERT_TRUE(NT_SUCCESS(rig_.Start()));
        std::string error;
        service_ = CKernelService::Start(error);
        ASSERT_TRUE(service_) << error;
        path_ = rig_.InterfacePath(u"Wave");
    }
    void TearDown() override { service_.reset(); }

    RuntimeFolderScope folder_;
    CCardRig rig_;
    std::unique_ptr<CKernelService> service_;
    std::u16string path_;
};

}  // namespace service_test

// libFuzzer target: any bytes as what a client sends the service, read as the service's connection reads
// them: framed messages off a socket, each parsed as a request, a control judged by its whole code, a stream
// request's headers walked and checked against its shared memory's size. A request that parses must encode
// back to exactly its bytes, and a header chain the check lets through must keep each span inside.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ks/ks_types.h"
#include "platform/ks/stream_header_chain.h"
#include "platform/service/request_check.h"
#include "platform/win32/device_channel.h"

namespace {

using device_channel::Op;

// The spans the check let through, each against the size in wide arithmetic.
void CheckInside(const std::vector<uint8_t>& headers, uint64_t size)
{
    const CStreamHeaderChain chain(headers.data(), headers.size());
    if (!chain.Whole()) __builtin_trap();  // let through without being a chain
    size_t walked = 0;
    chain.ForEach([&](size_t at, const KSSTREAM_HEADER& header) {
        if (at != walked || header.Size < sizeof header) __builtin_trap();
        walked += header.Size;
        uint64_t offset;
        std::memcpy(&offset, &header.Data, sizeof offset);
        if (offset == ~uint64_t{0}) return;
        const unsigned __int128 end = static_cast<unsigned __int128>(offset) +
                                      (header.FrameExtent > header.DataUsed ? header.FrameExtent : header.DataUsed);
        if (end > size) __builtin_trap();
    });
    if (walked != headers.size()) __builtin_trap();
}

void Serve(const device_channel::Request& request)
{
    switch (request.op) {
    case Op::Control:
        for (bool enables : {false, true}) {
            const request_check::ControlRoute route = request_check::RouteOfControl(request.code, enables);
            const NTSTATUS refusal = request_check::RefusalOf(route);
            if ((route == request_check::ControlRoute::Plain) != (refusal == STATUS_SUCCESS)) __builtin_trap();
            // Nothing that carries the caller's addresses runs as a plain control, whatever its other bits.
            if (route == request_check::ControlRoute::Plain &&
                (KsIoctlDeviceType(request.code) == KS_DEVICE_TYPE &&
                 (KsIoctlFunction(request.code) == KsIoctlFunction(IOCTL_KS_WRITE_STREAM) ||
                  KsIoctlFunction(request.code) == KsIoctlFunction(IOCTL_KS_READ_STREAM) ||
                  KsIoctlFunction(request.code) == KsIoctlFunction(IOCTL_KS_DISABLE_EVENT) ||
                  (enables && KsIoctlFunction(request.code) == KsIoctlFunction(IOCTL_KS_ENABLE_EVENT)))))
                __builtin_trap();
        }
        break;
    case Op::StreamWrite:
    case Op::StreamRead:
        if (request_check::HeadersInside(request.payload, request.sharedSize)) CheckInside(request.payload, request.sharedSize);
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
    // The whole input goes in before it is read (the fuzzer's inputs are smaller than a socket's buffer),
    // then the client's end closes.
    if (size && device_channel::SendBytes(ends[1], data, size, true) != static_cast<long>(size)) __builtin_trap();
    close(ends[1]);
    {
        device_channel::CMessageReader reader(ends[0]);
        std::vector<uint8_t> body;
        while (reader.Next(body)) {
            const std::optional<device_channel::Request> request = device_channel::ParseRequest(body.data(), body.size());
            // The client's end of the channel reads the same bytes as replies and signals.
            device_channel::ParseReply(body.data(), body.size());
            device_channel::ParseSignal(body.data(), body.size());
            if (!request) break;  // the service ends such a connection
            if (device_channel::Encode(*request) != body) __builtin_trap();  // taken as something it does not say
            Serve(*request);
        }
    }
    close(ends[0]);
    return 0;
}

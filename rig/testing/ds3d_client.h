#pragma once
// For the whole-driver tests: a client of the 3D node's property sets over DeviceIoControl, as an
// application placing listeners and voices is one: the node property with its listener id, DirectSound
// buffer formats, and the value layouts the sets exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "driver/control/filter_context.h"
#include "driver/control/listener_context.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_streams.h"

namespace ds3d_client {

using namespace control_client;

constexpr LONGLONG kFirstListener = 1;
constexpr LONGLONG kSecondListener = 2;
constexpr ULONG kThreeDTemplateNode = 1;
constexpr ULONG kAllocation = 8;
constexpr ULONG kBatch = 7;
// Bit 31 of an id: the deferred form of a set.
constexpr ULONG kDeferred = 0x80000000;
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The node header, then the 64-bit listener id; `size` cuts it.
inline std::vector<BYTE> Ds3dProperty(const GUID& set, ULONG id, ULONG flags, ULONG node, LONGLONG listener, ULONG size)
{
    struct {
        KSP_NODE Node;
        LONGLONG Listener;
    } property{{{set, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, node, 0}, listener};
    static_assert(sizeof(property) == 40);
    std::vector<BYTE> bytes(sizeof(property));
    std::memcpy(bytes.data(), &property, sizeof(property));
    bytes.resize(size);
    return bytes;
}

struct Ds3dBufferFormat {
    KSDATAFORMAT Header;
    KSDSOUND_BUFFERDESC Desc;
};

// A mono DirectSound buffer; control bit 0 makes it a 3D buffer.
inline Ds3dBufferFormat DsoundMono(ULONG control, DWORD rate)
{
    Ds3dBufferFormat f{};
    f.Header = {sizeof(f), 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_DSOUND};
    f.Desc = {0, control, {WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0}};
    return f;
}

inline std::vector<BYTE> Floats(std::initializer_list<float> values)
{
    std::vector<BYTE> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

inline std::vector<BYTE> Ulongs(std::initializer_list<ULONG> values)
{
    std::vector<BYTE> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

inline std::vector<BYTE> Longs(std::initializer_list<LONG> values)
{
    std::vector<BYTE> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

inline std::vector<BYTE> GuidBytes(const GUID& guid)
{
    std::vector<BYTE> bytes(sizeof(guid));
    std::memcpy(bytes.data(), &guid, sizeof(guid));
    return bytes;
}

template <class... Parts> std::vector<BYTE> Concat(const Parts&... parts)
{
    std::vector<BYTE> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

// A started driver and the client's requests to its 3D node.
class Ds3dClient {
public:
    Ds3dClient()
    {
        image.Start();
        filter = image.Filter();
    }
    Reply Ask(HANDLE pin, const GUID& set, ULONG id, ULONG flags, LONGLONG listener, void* value, ULONG valueSize,
              ULONG propertySize = 40)
    {
        return Send(pin, IOCTL_KS_PROPERTY,
                    Ds3dProperty(set, id, flags, filter->NodeIndexMap()[kThreeDTemplateNode], listener, propertySize),
                    value, valueSize);
    }
    Reply Listener(HANDLE pin, ULONG id, ULONG flags, std::vector<BYTE> value, LONGLONG listener = kFirstListener)
    {
        return Ask(pin, KSPROPSETID_DirectSound3DListener, id, flags, listener, value.data(),
                   static_cast<ULONG>(value.size()));
    }
    Reply Buffer(HANDLE pin, ULONG id, ULONG flags, std::vector<BYTE> value, LONGLONG listener = kFirstListener)
    {
        return Ask(pin, KSPROPSETID_DirectSound3DBuffer, id, flags, listener, value.data(),
                   static_cast<ULONG>(value.size()));
    }
    std::vector<BYTE> Get(HANDLE pin, const GUID& set, ULONG id, ULONG size, LONGLONG listener = kFirstListener)
    {
        std::vector<BYTE> value(size + 8, 0xEE);
        const Reply reply = Ask(pin, set, id, KSPROPERTY_TYPE_GET, listener, value.data(), size + 8);
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, size);
        value.resize(size);
        return value;
    }
    void Allocate(HANDLE pin, LONGLONG listener)
    {
        ASSERT_EQ(Listener(pin, kAllocation, KSPROPERTY_TYPE_SET, Ulongs({1}), listener).Error, 0u);
    }
    // The context's own change bit, still waiting for the render thread.
    bool ContextMarked(LONGLONG listener)
    {
        CListenerContext* context = filter->ListenerContexts().Find(listener);
        if (context == nullptr) {
            ADD_FAILURE() << "no context";
            return false;
        }
        const bool marked = (context->ChangeMask.Pending() & CListenerContext::ListenerChanged) != 0;
        context->Release();
        return marked;
    }

    DriverImage image;
    driver_streams::Streams streams{image};
    CFilterContext* filter = nullptr;
};

struct ManualClock {
    kernel_host::ManualClockScope manual;
};

} // namespace ds3d_client

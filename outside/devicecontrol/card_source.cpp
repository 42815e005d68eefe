#include "outside/devicecontrol/card_source.h"

#include <mutex>

#include "outside/card/card_config.h"
#include "platform/com/com_runtime.h"

namespace dcs {

namespace {

constexpr GUID kSpeaker{0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kHeadphones{0xDFF21CE2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kLineConnector{0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kMicrophone{0xDFF21BE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// A stable endpoint GUID from the card's instance id and the endpoint's position.
GUID EndpointGuid(const std::u16string& instance, UINT position)
{
    unsigned long long hash = 1469598103934665603ull;
    for (char16_t c : instance) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ position) * 1099511628211ull;
    GUID guid{};
    guid.Data1 = static_cast<ULONG>(hash >> 32);
    guid.Data2 = static_cast<USHORT>(hash >> 16);
    guid.Data3 = static_cast<USHORT>(0x4000 | (hash & 0x0FFF));
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UCHAR>((hash >> (i * 7)) ^ (position * 31 + i));
    return guid;
}

std::u16string EndpointId(const std::u16string& instance, UINT flow, UINT position)
{
    return std::u16string(u"{0.0.") + (flow ? u"1" : u"0") + u".00000000}." +
           GuidToWideString(EndpointGuid(instance, position));
}

USHORT DeviceIdOf(const std::u16string& instance)
{
    const size_t at = instance.find(u"DEV_");
    if (at == std::u16string::npos || at + 8 > instance.size()) return 0;
    USHORT id = 0;
    for (size_t i = at + 4; i < at + 8; ++i) {
        const char16_t c = instance[i];
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (digit < 0) return 0;
        id = static_cast<USHORT>(id * 16 + digit);
    }
    return id;
}

std::mutex g_lock;
std::function<std::vector<CardDescription>()> g_source;

} // namespace

CardDescription SimulatedCard()
{
    const CardConfig config;
    CardDescription card;
    card.InstanceId = config.InstancePath;
    card.Name = config.Description;
    card.DeviceId = DeviceIdOf(card.InstanceId);
    card.Capabilities.fill(1);
    struct Row {
        UINT Flow;
        const GUID* Type;
        DWORD State;
    } rows[] = {
        {0, &kSpeaker, kEndpointActive},        {0, &kHeadphones, kEndpointUnplugged},
        {0, &KSNODETYPE_SPDIF_INTERFACE, kEndpointActive}, {1, &kLineConnector, kEndpointActive},
        {1, &kMicrophone, kEndpointUnplugged},  {1, &KSNODETYPE_SPDIF_INTERFACE, kEndpointActive},
    };
    UINT position = 0;
    for (const Row& row : rows)
        card.Endpoints.push_back({EndpointId(card.InstanceId, row.Flow, position++), row.Flow, *row.Type, row.State});
    return card;
}

std::vector<CardDescription> PresentCards()
{
    std::function<std::vector<CardDescription>()> source;
    {
        std::lock_guard lock(g_lock);
        source = g_source;
    }
    if (source) return source();
    return {SimulatedCard()};
}

void SetCardSourceForTests(std::function<std::vector<CardDescription>()> source)
{
    std::lock_guard lock(g_lock);
    g_source = std::move(source);
}

bool CoreAudioPresent()
{
    static constexpr CLSID kEnumerator{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
    static constexpr IID kEnumeratorIid{0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
    IUnknown* enumerator = nullptr;
    if (FAILED(CoCreateInstance(kEnumerator, nullptr, CLSCTX_INPROC_SERVER, kEnumeratorIid,
                                reinterpret_cast<void**>(&enumerator))))
        return false;
    if (enumerator) enumerator->Release();
    return true;
}

} // namespace dcs

/*
 * Drives the KV audio routing calls against a simulated sound card and checks the lists, names and
 * status codes they return. Expected endpoints come from dcs::SimulatedCard(), so most tests
 * compare the library's answers with the card's own description. Choices and monitoring are
 * written by one call and read back by another, inside a fixture that brings its own registry.
 * What a successful call fills in is handed back with KVReleaseAudioDevice before the same
 * structure is used again. The last test collects callbacks in a shared list, which it empties
 * after each change.
 */
#include "outside/routekit/routekit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "outside/card/testing/published_card.h"
#include "outside/devicecontrol/card_source.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/registry/temp_registry.h"

namespace {

// TearDown runs before the members are destroyed, so the card source is reset while the registry
// and the card node still exist. registry_ is declared last and therefore goes first.
class RoutekitTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    // The card source is not a member of the fixture, so one set by a test would outlast it. The
    // adapter test below leaves a source without cards, and later tests would find no adapter.
    void TearDown() override { dcs::SetCardSourceForTests(nullptr); }
    TempRegistry registry_;
};

// Reduces a list to the entries marked as counting, in list order. The ids are copied into
// strings, so the result can still be compared after the list is released.
std::vector<std::pair<std::u16string, UINT>> Counted(const KVAudioEndpointList& list)
{
    std::vector<std::pair<std::u16string, UINT>> out;
    for (UINT i = 0; i < list.count; ++i)
        if (list.endpoints[i].counts == 1) out.emplace_back(list.endpoints[i].id, list.endpoints[i].type);
    return out;
}

} // namespace

TEST_F(RoutekitTest, OneAdapterNamedAsTheCardWithCoreAudiosEndpoints)
{
    const dcs::CardDescription card = dcs::SimulatedCard();
    KVAudioAdapterList adapters{};
    // The state mask 9 is active (1) plus unplugged (8), so endpoints with nothing plugged in are
    // asked for too.
    ASSERT_EQ(KVGetAudioAdaptersEx(0, 9, &adapters), KV_ROUTE_OK);
    // An assertion rather than an expectation, because adapters[0] is read next.
    ASSERT_EQ(adapters.count, 1u);
    EXPECT_EQ(std::u16string(adapters.adapters[0].name), card.Name);

    KVAudioEndpointList endpoints{};
    ASSERT_EQ(KVGetAudioEndpointsEx(KV_FLOW_RENDER, 0xFFFFFFFF, &adapters.adapters[0], 0, 9, &endpoints), KV_ROUTE_OK);
    using List = std::vector<std::pair<std::u16string, UINT>>;
    EXPECT_EQ(Counted(endpoints), (List{{card.Endpoints[0].Id, KV_ENDPOINT_SPEAKERS},
                                        {card.Endpoints[1].Id, KV_ENDPOINT_HEADPHONES},
                                        {card.Endpoints[2].Id, KV_ENDPOINT_DIGITAL}}));
    // The same structure is filled again below, so the first list has to be given back before its
    // pointer is overwritten.
    KVReleaseAudioDevice(&endpoints);
    // Active only: the unplugged headphones do not count.
    ASSERT_EQ(KVGetAudioEndpointsEx(KV_FLOW_RENDER, 0xFFFFFFFF, &adapters.adapters[0], 0, 1, &endpoints), KV_ROUTE_OK);
    EXPECT_EQ(Counted(endpoints).size(), 2u);
    KVReleaseAudioDevice(&endpoints);
    // Releasing also clears the pointer, so the structure does not keep pointing at entries that
    // are gone.
    EXPECT_EQ(endpoints.endpoints, nullptr);
    KVReleaseAudioDevice(&adapters);

    // The name field is a non-const LPWSTR, hence the cast for the literal. This adapter was not
    // filled in by the library, so it is not released either.
    KVAudioAdapter unknown{sizeof(KVAudioAdapter), const_cast<LPWSTR>(u"Nobody")};
    EXPECT_EQ(KVGetAudioEndpointsEx(KV_FLOW_RENDER, 0xFFFFFFFF, &unknown, 0, 9, &endpoints), KV_ROUTE_NOT_FOUND);
    // An adapter without a name is a bad argument, unlike the null adapter pointer below, which
    // asks for every card.
    KVAudioAdapter unnamed{sizeof(KVAudioAdapter), nullptr};
    EXPECT_EQ(KVGetAudioEndpointsEx(KV_FLOW_RENDER, 0xFFFFFFFF, &unnamed, 0, 9, &endpoints), KV_ROUTE_BAD_ARGUMENT);

    // No adapter: every card's capture endpoints.
    ASSERT_EQ(KVGetAudioEndpointsEx(KV_FLOW_CAPTURE, 0xFFFFFFFF, nullptr, 0, 9, &endpoints), KV_ROUTE_OK);
    List capture;
    // Builds the expected list from the card: flow 1 is capture, and State & 9 keeps the same
    // states as the mask passed to the call.
    for (const dcs::CardEndpoint& endpoint : card.Endpoints)
        if (endpoint.Flow == 1 && (endpoint.State & 9)) capture.emplace_back(endpoint.Id, 0);
    List counted = Counted(endpoints);
    // The expected pairs carry type 0, so the types are wiped here and only ids and their order
    // are compared.
    for (auto& entry : counted) entry.second = 0;
    EXPECT_EQ(counted, capture);
    // Fixes the number as well, since two empty lists would also be equal.
    EXPECT_EQ(counted.size(), 3u);
    KVReleaseAudioDevice(&endpoints);
}

TEST_F(RoutekitTest, DefaultAndLastSelectedAdapterPerApplication)
{
    const std::u16string name = dcs::SimulatedCard().Name;
    KVAudioAdapter adapter{sizeof(KVAudioAdapter), nullptr};
    KVAudioEndpointList endpoints{};
    // With nothing stored for the application the answer is "not found"; the call does not fall
    // back to the default adapter.
    EXPECT_EQ(KVGetLastSelectedAudioAdapterEx(u"Startdesk", 9, &adapter, 1, &endpoints), KV_ROUTE_NOT_FOUND);
    // Roles 1 to 3 lead to the same single card. Both structures are released in each pass because
    // the next one fills them again.
    for (UINT role = 1; role <= 3; ++role) {
        ASSERT_EQ(KVGetDefaultAudioAdapterEx(KV_FLOW_RENDER, role, &adapter, 1, 9, &endpoints), KV_ROUTE_OK);
        EXPECT_EQ(std::u16string(adapter.name), name);
        EXPECT_EQ(endpoints.count, 3u);
        KVReleaseAudioDevice(&endpoints);
        KVReleaseAudioDevice(&adapter);
    }
    EXPECT_EQ(KVSetAudioAdapter(u"Nobody", u"Startdesk"), KV_ROUTE_NOT_FOUND);
    ASSERT_EQ(KVSetAudioAdapter(name.c_str(), u"Startdesk"), KV_ROUTE_OK);
    ASSERT_EQ(KVGetLastSelectedAudioAdapterEx(u"Startdesk", 9, &adapter, 1, &endpoints), KV_ROUTE_OK);
    EXPECT_EQ(std::u16string(adapter.name), name);
    KVReleaseAudioDevice(&endpoints);
    KVReleaseAudioDevice(&adapter);
    // The choice stored for one application is not seen under another name.
    EXPECT_EQ(KVGetLastSelectedAudioAdapterEx(u"Pivotrun", 9, &adapter, 1, &endpoints), KV_ROUTE_NOT_FOUND);
    // No input is given here, yet the next call finds an adapter for this application: the
    // selection call returns with a choice already stored.
    ASSERT_EQ(KVLaunchAudioAdapterSelectionDlgEx(u"Pivotrun", u"Tavrin Desk Starter", TRUE, 9), KV_ROUTE_OK);
    // The endpoint list is optional: a count of 0 with a null list still yields the adapter.
    ASSERT_EQ(KVGetLastSelectedAudioAdapterEx(u"Pivotrun", 9, &adapter, 0, nullptr), KV_ROUTE_OK);
    KVReleaseAudioDevice(&adapter);

    // The card gone: nothing to choose.
    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{}; });
    EXPECT_EQ(KVGetDefaultAudioAdapterEx(KV_FLOW_RENDER, 1, &adapter, 1, 9, &endpoints), KV_ROUTE_NOT_FOUND);
    // A choice was stored for this application above, but a stored adapter is reported only while
    // its card is present.
    EXPECT_EQ(KVGetLastSelectedAudioAdapterEx(u"Startdesk", 9, &adapter, 1, &endpoints), KV_ROUTE_NOT_FOUND);
    EXPECT_EQ(KVLaunchAudioAdapterSelectionDlgEx(u"Startdesk", u"", TRUE, 9), KV_ROUTE_NOT_FOUND);
}

// Input monitoring (the line into the speakers) and output monitoring (the speakers into the digital output),
// each through its own three calls.
struct MonitorCalls {
    // Goes into SCOPED_TRACE, so a failure tells which of the two rows it came from.
    const char* name;
    int (*start)(LPCWSTR, LPCWSTR);
    int (*stop)(LPCWSTR, LPCWSTR);
    int (*status)(LPCWSTR, LPCWSTR, int*);
    // Indexes into card.Endpoints. In the row 3, 0, 2 endpoint 3 is monitored into endpoint 0, and
    // endpoint 2 serves as a target that was not started.
    size_t source, target, other;  // the simulated card's endpoints
};
// The start calls differ in their trailing parameters, so lambdas without captures fix those and
// convert to the common two-parameter pointer. The stop and status calls already have matching
// signatures and are used directly.
const MonitorCalls kMonitors[] = {
    {"input", [](LPCWSTR s, LPCWSTR t) { return KVStartGlobalMonitorAudioInputEndpoint(s, t, 0xFFFFFFFF); },
     KVStopGlobalMonitorAudioInputEndpoint, KVGetGlobalMonitorAudioInputEndpointStatus, 3, 0, 2},
    {"output", [](LPCWSTR s, LPCWSTR t) { return KVStartGlobalMonitorAudioOutputEndpoint(s, t, 0xFFFFFFFF, 1); },
     KVStopGlobalMonitorAudioOutputEndpoint, KVGetGlobalMonitorAudioOutputEndpointStatus, 0, 2, 1},
};

TEST_F(RoutekitTest, MonitoringIsKeptInTheStoreOutsideAnyProgram)
{
    const dcs::CardDescription card = dcs::SimulatedCard();
    for (const MonitorCalls& calls : kMonitors) {
        SCOPED_TRACE(calls.name);
        const std::u16string source = card.Endpoints[calls.source].Id, target = card.Endpoints[calls.target].Id,
                             other = card.Endpoints[calls.other].Id;
        // Starts at a value that is neither 0 nor 1, so reading 0 afterwards proves that the call
        // wrote it.
        int on = 7;
        EXPECT_EQ(calls.status(source.c_str(), target.c_str(), &on), KV_ROUTE_OK);
        EXPECT_EQ(on, 0);
        ASSERT_EQ(calls.start(source.c_str(), target.c_str()), KV_ROUTE_OK);
        calls.status(source.c_str(), target.c_str(), &on);
        EXPECT_EQ(on, 1);
        calls.status(source.c_str(), other.c_str(), &on);
        EXPECT_EQ(on, 0);  // per target
        // Stopping a pair that is not running counts as success, so a caller need not ask for the
        // status first.
        EXPECT_EQ(calls.stop(source.c_str(), other.c_str()), KV_ROUTE_OK);  // not running
        ASSERT_EQ(calls.stop(source.c_str(), target.c_str()), KV_ROUTE_OK);
        calls.status(source.c_str(), target.c_str(), &on);
        EXPECT_EQ(on, 0);
        EXPECT_EQ(calls.start(nullptr, target.c_str()), KV_ROUTE_BAD_ARGUMENT);
        // No target: nothing is started.
        EXPECT_EQ(calls.start(source.c_str(), u""), KV_ROUTE_BAD_ARGUMENT);
        EXPECT_EQ(calls.status(source.c_str(), target.c_str(), nullptr), KV_ROUTE_BAD_ARGUMENT);
    }
}

// The two kinds are apart: a pair monitored as output is not monitored as input.
TEST_F(RoutekitTest, OutputMonitoringIsNotInputMonitoring)
{
    const dcs::CardDescription card = dcs::SimulatedCard();
    const std::u16string speakers = card.Endpoints[0].Id, digital = card.Endpoints[2].Id;
    ASSERT_EQ(KVStartGlobalMonitorAudioOutputEndpoint(speakers.c_str(), digital.c_str(), 0xFFFFFFFF, 1), KV_ROUTE_OK);
    int on = 7;
    // A pair not monitored in this way is answered with success and 0, not with an error.
    EXPECT_EQ(KVGetGlobalMonitorAudioInputEndpointStatus(speakers.c_str(), digital.c_str(), &on), KV_ROUTE_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(KVGetGlobalMonitorAudioOutputEndpointStatus(speakers.c_str(), digital.c_str(), &on), KV_ROUTE_OK);
    EXPECT_EQ(on, 1);
}

TEST_F(RoutekitTest, EndpointSupportFollowsCoreAudio)
{
    // The support check depends on a registered COM class, so the thread enters COM first;
    // CoUninitialize balances this at the end.
    CoInitialize(nullptr);
    int supported = 7;
    ASSERT_EQ(KVCheckForAudioEndpointSupport(&supported), KV_ROUTE_OK);
    // A missing enumerator is a valid answer of 0 and does not make the call itself fail.
    EXPECT_EQ(supported, 0);  // no core-audio enumerator registered in this process
    EXPECT_EQ(KVCheckForAudioEndpointSupport(nullptr), KV_ROUTE_BAD_ARGUMENT);
    CoUninitialize();
}

TEST_F(RoutekitTest, TheEndpointRememberedPerClientIsSeenByEveryProgram)
{
    const dcs::CardDescription card = dcs::SimulatedCard();
    KVAudioEndpoint chosen{};
    ASSERT_EQ(KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 2, &chosen), KV_ROUTE_OK);
    ASSERT_NE(chosen.id, nullptr);
    // The default capture endpoint is an active capture endpoint of the card.
    bool capture = false;
    // Comparing a std::u16string with a pointer compares the text. State & 1 accepts active
    // endpoints only.
    for (const auto& endpoint : card.Endpoints)
        if (endpoint.Id == chosen.id) capture = endpoint.Flow == 1 && (endpoint.State & 1);
    EXPECT_TRUE(capture);

    KVAudioEndpoint remembered{};
    EXPECT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, u"Desk Starter", &remembered), KV_ROUTE_NOT_FOUND);
    ASSERT_EQ(KVSetAudioEndpoint(chosen.id, KV_FLOW_CAPTURE, u"Desk Starter"), KV_ROUTE_OK);
    ASSERT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, u"Desk Starter", &remembered), KV_ROUTE_OK);
    // Both sides are made strings; comparing the bare pointers would compare addresses.
    EXPECT_EQ(std::u16string(remembered.id), std::u16string(chosen.id));
    // Per flow and per client.
    KVAudioEndpoint other{};
    // The calls that get this structure are all expected to fail, so it is not released.
    EXPECT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_RENDER, u"Desk Starter", &other), KV_ROUTE_NOT_FOUND);
    EXPECT_EQ(KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, u"TC_MEDIACENTER", &other), KV_ROUTE_NOT_FOUND);
    // A render endpoint is not a capture one; an unknown id is refused.
    EXPECT_EQ(KVSetAudioEndpoint(card.Endpoints[0].Id.c_str(), KV_FLOW_CAPTURE, u"Desk Starter"), KV_ROUTE_NOT_FOUND);
    EXPECT_EQ(KVSetAudioEndpoint(u"{no such endpoint}", KV_FLOW_CAPTURE, u"Desk Starter"), KV_ROUTE_NOT_FOUND);
    EXPECT_EQ(KVSetAudioEndpoint(chosen.id, KV_FLOW_CAPTURE, u""), KV_ROUTE_BAD_ARGUMENT);
    // Role 0 lies below the accepted roles and is a bad argument rather than "not found".
    EXPECT_EQ(KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 0, &other), KV_ROUTE_BAD_ARGUMENT);
    KVReleaseAudioDevice(&remembered);
    KVReleaseAudioDevice(&chosen);
    EXPECT_EQ(chosen.id, nullptr);
}

namespace {

struct Change {
    UINT Type;
    DWORD Value;
    bool operator==(const Change& o) const { return Type == o.Type && Value == o.Value; }
};

// The callback and the test body both reach the list, so each takes this lock first.
std::mutex heardLock;
std::vector<Change> heard;

int Record(UINT type, DWORD value, void* context)
{
    // The context must come back as the pointer given at registration. EXPECT is used because the
    // fatal ASSERT macros need a function returning void.
    EXPECT_EQ(context, &heard);
    std::lock_guard lock(heardLock);
    heard.push_back({type, value});
    return 0;
}

std::vector<Change> Heard()
{
    // Flushes before taking the lock: Record needs the same lock, so a flush that waits for
    // callbacks while holding it would not return.
    CoreAudioSim_Flush();
    std::lock_guard lock(heardLock);
    // Hands over the list and leaves it empty, so each call gives just the changes since the one
    // before.
    return std::exchange(heard, {});
}

} // namespace

TEST_F(RoutekitTest, ARegisteredCallbackHearsEndpointStatesUntilItIsUnregistered)
{
    // Reset here and at the end, so that neither earlier simulator state nor the changed
    // headphones carry over between tests.
    CoreAudioSim_Reset();
    const DWORD cookie = CoreAudioSim_Register();
    HANDLE handle = nullptr;
    EXPECT_EQ(KVRegisterNotificationCallback(nullptr, nullptr, &handle), KV_ROUTE_BAD_ARGUMENT);
    ASSERT_EQ(KVRegisterNotificationCallback(&Record, &heard, &handle), KV_ROUTE_OK);
    ASSERT_NE(handle, nullptr);
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
    EXPECT_EQ(Heard(), (std::vector<Change>{{KV_NOTIFY_STATE, DEVICE_STATE_ACTIVE}}));
    ASSERT_EQ(KVUnregisterNotificationCallback(handle), KV_ROUTE_OK);
    // A real change from active to unplugged, which would be heard if the callback were still
    // registered.
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_UNPLUGGED);
    EXPECT_TRUE(Heard().empty());
    CoRevokeClassObject(cookie);
    CoreAudioSim_Reset();
}

// The endpoint wrapper over the device-control server: the render walk, the held endpoint and its card,
// the one registration it keeps across bindings, and the state each build reports.
#include "console/framework/kiva_endpoint.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/ks/ks_guids.h"

using namespace cardaudio;

namespace {

struct Heard {
    std::mutex Lock;
    std::vector<ULONG> P1;
    std::vector<ULONG> Take()
    {
        std::lock_guard lock(Lock);
        return std::exchange(P1, {});
    }
};

HRESULT Hear(ULONG, ULONG p1, ULONG, void* context)
{
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard lock(heard->Lock);
    heard->P1.push_back(p1);
    return S_OK;
}

std::u16string TakeId(LPWSTR id)
{
    std::u16string copy = id ? std::u16string(id) : std::u16string();
    if (id) CoTaskMemFree(id);
    return copy;
}

class EndpointWrapperTest : public DeviceServerFixture {
protected:
    // The walk's endpoint whose id is that endpoint's, with a reference.
    ComRef<IKVEndpoint> Find(CKIVAEndpoint& walk, EndpointIndex which)
    {
        const std::u16string wanted = EndpointId(which);
        ComRef<IKVEndpoint> endpoint;
        for (BOOL more = walk.GetFirstDevice(endpoint.Out()); more; more = walk.GetNextDevice(endpoint.Out())) {
            LPWSTR id = nullptr;
            if (walk.GetDeviceId(endpoint.Get(), &id) && TakeId(id) == wanted) return endpoint;
        }
        return {};
    }
    // The machine's state change, as the server's next poll sees it.
    static void SetState(EndpointIndex which, DWORD state)
    {
        CoreAudioSim_SetEndpointState(which, state);
        DcsTest::AdvanceClock(100);
        DcsTest::Drain();
    }
};

} // namespace

// The walk sees the active render endpoints only (the unplugged headphones are not among them), each with
// its own id, and ends with FALSE; without the enumerator nothing is walked.
TEST_F(EndpointWrapperTest, WalksTheActiveRenderEndpoints)
{
    CKIVAEndpoint walk;
    ComRef<IKVEndpoint> endpoint;
    EXPECT_FALSE(walk.GetFirstDevice(endpoint.Out()));
    EXPECT_EQ(endpoint.Get(), nullptr);
    ASSERT_TRUE(walk.Init());
    std::vector<std::u16string> ids;
    for (BOOL more = walk.GetFirstDevice(endpoint.Out()); more; more = walk.GetNextDevice(endpoint.Out())) {
        LPWSTR id = nullptr;
        ASSERT_TRUE(walk.GetDeviceId(endpoint.Get(), &id));
        ids.push_back(TakeId(id));
    }
    EXPECT_EQ(endpoint.Get(), nullptr);
    EXPECT_EQ(ids, (std::vector<std::u16string>{EndpointId(kSpeakers), EndpointId(kDigitalOutput)}));
    LPWSTR none = reinterpret_cast<LPWSTR>(1);
    EXPECT_FALSE(walk.GetDeviceId(nullptr, &none));
    EXPECT_EQ(none, nullptr);

    walk.Detach();
    EXPECT_FALSE(walk.GetFirstDevice(endpoint.Out()));
}

// Selecting an endpoint holds it and binds its card, whose id is the card's instance id, also for an
// endpoint that is not the held one; a null endpoint is refused and changes nothing.
TEST_F(EndpointWrapperTest, SelectsAnEndpointAndBindsItsCard)
{
    CKIVAEndpoint wrapper;
    ASSERT_TRUE(wrapper.Init());
    ComRef<IKVEndpoint> speakers = Find(wrapper, kSpeakers);
    ASSERT_TRUE(speakers);
    EXPECT_FALSE(wrapper.SelectEndpoint(nullptr));
    EXPECT_EQ(wrapper.Endpoint(), nullptr);
    ASSERT_TRUE(wrapper.SelectEndpoint(speakers.Get()));
    EXPECT_EQ(wrapper.Endpoint(), speakers.Get());
    ASSERT_NE(wrapper.Device(), nullptr);

    LPWSTR id = nullptr;
    ASSERT_EQ(wrapper.GetBoundDeviceId(speakers.Get(), &id), S_OK);
    EXPECT_EQ(TakeId(id), std::u16string(kSimCardInstanceId));
    ComRef<IKVEndpoint> output = Find(wrapper, kDigitalOutput);
    ASSERT_EQ(wrapper.GetBoundDeviceId(output.Get(), &id), S_OK);
    EXPECT_EQ(TakeId(id), std::u16string(kSimCardInstanceId));
    EXPECT_EQ(wrapper.Endpoint(), speakers.Get());
    EXPECT_EQ(wrapper.GetBoundDeviceId(nullptr, &id), E_FAIL);
    EXPECT_EQ(id, nullptr);

    wrapper.Detach();
    EXPECT_EQ(wrapper.Endpoint(), nullptr);
    EXPECT_EQ(wrapper.Device(), nullptr);
}

// Every binding renews the wrapper's registration: the saved cookie is replaced, never added to, so one
// event is heard once; withdrawing another cookie leaves the saved one; the auxiliary build binds once and
// renews nothing.
TEST_F(EndpointWrapperTest, ARebindKeepsExactlyOneRegistration)
{
    for (const EndpointBuild build : {EndpointBuild::MediaCenter, EndpointBuild::Studio, EndpointBuild::Auxiliary}) {
        SCOPED_TRACE(static_cast<int>(build));
        CKIVAEndpoint wrapper(build);
        Heard heard;
        EXPECT_EQ(wrapper.Advise(Hear, &heard), 0u);  // no device yet
        ASSERT_TRUE(wrapper.Init());
        ComRef<IKVEndpoint> speakers = Find(wrapper, kSpeakers);
        ASSERT_TRUE(wrapper.SelectEndpoint(speakers.Get()));
        IKVAdapter* bound = wrapper.Device();
        const UINT first = wrapper.Advise(Hear, &heard);
        ASSERT_NE(first, 0u);

        IKVAdapter* again = wrapper.BindDevice(speakers.Get());
        ASSERT_NE(again, nullptr);
        if (build == EndpointBuild::Auxiliary) {
            EXPECT_EQ(again, bound);
            EXPECT_EQ(wrapper.SavedCookie(), 0u);
        } else {
            EXPECT_NE(wrapper.SavedCookie(), 0u);
            EXPECT_NE(wrapper.SavedCookie(), first);
            EXPECT_FALSE(wrapper.Unadvise(first));  // withdrawn by the rebind
        }
        DcsTest::Inject(0, 2057, 0xC0001101, 1);
        DcsTest::Drain();
        EXPECT_EQ(heard.Take(), (std::vector<ULONG>{0xC0001101}));

        if (build != EndpointBuild::Auxiliary) {
            const UINT saved = wrapper.SavedCookie();
            EXPECT_FALSE(wrapper.Unadvise(saved + 1000));
            EXPECT_EQ(wrapper.SavedCookie(), saved);
            // Selecting the endpoint again drops every registration and renews the saved one.
            ASSERT_TRUE(wrapper.SelectEndpoint(speakers.Get()));
            EXPECT_NE(wrapper.SavedCookie(), 0u);
            DcsTest::Inject(0, 2057, 0xC0001101, 1);
            DcsTest::Drain();
            EXPECT_EQ(heard.Take(), (std::vector<ULONG>{0xC0001101}));
            EXPECT_TRUE(wrapper.Unadvise(wrapper.SavedCookie()));
            EXPECT_EQ(wrapper.SavedCookie(), 0u);
        } else {
            EXPECT_TRUE(wrapper.Unadvise(first));
        }
        DcsTest::Inject(0, 2057, 0xC0001101, 1);
        DcsTest::Drain();
        EXPECT_TRUE(heard.Take().empty());
    }
}

// The media-center build reports the card's last capture endpoint; the Studio and auxiliary builds the
// held endpoint's own state.
TEST_F(EndpointWrapperTest, EachBuildReportsItsOwnState)
{
    CKIVAEndpoint media(EndpointBuild::MediaCenter), studio(EndpointBuild::Studio), aux(EndpointBuild::Auxiliary);
    for (CKIVAEndpoint* wrapper : {&media, &studio, &aux}) {
        EXPECT_EQ(wrapper->GetFeatureState(), E_FAIL);  // no endpoint held
        ASSERT_TRUE(wrapper->Init());
        ComRef<IKVEndpoint> speakers = Find(*wrapper, kSpeakers);
        ASSERT_TRUE(wrapper->SelectEndpoint(speakers.Get()));
        EXPECT_EQ(wrapper->GetFeatureState(), S_OK);
    }

    SetState(kSpeakers, DEVICE_STATE_UNPLUGGED);
    EXPECT_EQ(media.GetFeatureState(), S_OK);  // the digital input, the card's last capture endpoint
    EXPECT_EQ(studio.GetFeatureState(), S_FALSE);
    EXPECT_EQ(aux.GetFeatureState(), S_FALSE);

    SetState(kSpeakers, DEVICE_STATE_ACTIVE);
    SetState(kDigitalInput, DEVICE_STATE_UNPLUGGED);
    EXPECT_EQ(media.GetFeatureState(), S_FALSE);
    EXPECT_EQ(studio.GetFeatureState(), S_OK);
    // An endpoint not present is not scanned: the unplugged microphone is the last capture endpoint now.
    SetState(kDigitalInput, DEVICE_STATE_NOTPRESENT);
    EXPECT_EQ(media.GetFeatureState(), S_FALSE);
    SetState(kMicrophone, DEVICE_STATE_ACTIVE);
    EXPECT_EQ(media.GetFeatureState(), S_OK);
    EXPECT_EQ(studio.GetFeatureState(), S_OK);
}

// The device list handed out one device at a time: the caller owns each, the wrapper keeps none.
TEST_F(EndpointWrapperTest, TheDeviceListHandsEachDeviceToTheCaller)
{
    CKIVADevice list;
    ComRef<IKVApi> device;
    EXPECT_FALSE(list.GetFirstDevice(device.Out()));
    ASSERT_TRUE(list.Create());
    ASSERT_TRUE(list.GetFirstDevice(device.Out()));
    ASSERT_TRUE(device);
    EXPECT_EQ(list.Current(), nullptr);
    KivaDeviceInfo info{};
    EXPECT_TRUE(GetKivaDeviceInfo(device.Get(), &info));
    EXPECT_FALSE(list.GetNextDevice(device.Out()));  // one card
    EXPECT_EQ(device.Get(), nullptr);
}

// The bound card's bus record through the endpoint: binding it as BindDevice does; a short record is the
// server's refusal, a null endpoint binds nothing.
TEST_F(EndpointWrapperTest, TheBoundCardsBusRecord)
{
    CKIVAEndpoint wrapper;
    ASSERT_TRUE(wrapper.Init());
    ComRef<IKVEndpoint> speakers = Find(wrapper, kSpeakers);
    ASSERT_TRUE(speakers);
    KivaBusInfo info{};
    info.Size = sizeof info;
    EXPECT_FALSE(wrapper.CallDeviceMethod7(nullptr, &info));
    EXPECT_EQ(wrapper.Device(), nullptr);
    ASSERT_TRUE(wrapper.CallDeviceMethod7(speakers.Get(), &info));
    EXPECT_NE(wrapper.Device(), nullptr);
    EXPECT_EQ(info.Type, 1u);
    EXPECT_EQ(info.DeviceId & 0xFFFF, kSimCardDeviceId);
    KivaBusInfo shortRecord{};
    shortRecord.Size = sizeof shortRecord - 1;
    EXPECT_FALSE(wrapper.CallDeviceMethod7(speakers.Get(), &shortRecord));
}

// An endpoint's type GUID names its kind.
TEST_F(EndpointWrapperTest, TheEndpointsTypeGuid)
{
    CKIVAEndpoint walk;
    ASSERT_TRUE(walk.Init());
    GUID type{};
    EXPECT_FALSE(GetEndpointGuidOf(nullptr, &type));
    ASSERT_TRUE(GetEndpointGuidOf(Find(walk, kSpeakers).Get(), &type));
    EXPECT_EQ(type, KSNODETYPE_SPEAKER);
    ASSERT_TRUE(GetEndpointGuidOf(Find(walk, kDigitalOutput).Get(), &type));
    EXPECT_EQ(type, KSNODETYPE_SPDIF_INTERFACE);
    ComRef<IKVEndpoint> speakers = Find(walk, kSpeakers);
    EXPECT_FALSE(GetEndpointGuidOf(speakers.Get(), nullptr));  // the server's E_POINTER
}

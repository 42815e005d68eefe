/*
 * Checks how the jack wrapper tells whether a speaker endpoint has a plugged jack, and how it
 * picks a speaker configuration from the channels of the plugged jacks. Some tests run on the
 * simulated card through Device() and speakers_; others build an adapter double that offers a jack
 * list, so jacks can be arranged freely. In both, the wrapper must be attached with Init before
 * its queries work. Control then runs from endpoint to adapter to jack list, and for a choice on
 * to the endpoint's speaker configuration feature. Reference counts are compared at the end of
 * several tests to show that the wrappers let go of what they took.
 */
#include "console/framework/kiva_jack.h"

#include <deque>

#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "outside/card/card_identity.h"
#include "console/framework/tests/feature_doubles.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"
#include "outside/devicecontrol/server_runtime.h"

namespace {

class JackTest : public KivaWrapperTest {};

// The keyed-value feature's "jacks not tested" key, written where the server keeps an installer's values.
void SetJackTestKey(DWORD value)
{
    const std::u16string path = dcs::DeviceStoreKey(kSimCardInstanceId) + u"\\Keys";
    CRegApi(HKEY_LOCAL_MACHINE).SetDword(path.c_str(), u"{CC143DD3-B854-40C4-B4D1-970A05A6C5A7}", value);
}

}  // namespace

TEST_F(JackTest, TheSpeakerEndpointsPluggedFrontJackIsPresent)
{
    CKIVAJackEnum jacks;
    EXPECT_FALSE(jacks.Init(nullptr, nullptr));
    BOOL present = 7;
    EXPECT_EQ(jacks.IsEndpointJackPresent(&present), E_FAIL);  // detached
    ASSERT_TRUE(jacks.Init(Device(), speakers_));
    EXPECT_TRUE(jacks.Init(Device(), speakers_));  // attached already
    // A null result pointer is refused even while attached, so this failure is separate from the
    // detached one above.
    EXPECT_EQ(jacks.IsEndpointJackPresent(nullptr), E_FAIL);
    ASSERT_EQ(jacks.IsEndpointJackPresent(&present), S_OK);
    EXPECT_TRUE(present);

    // Through the device alone no endpoint is bound: nothing to test.
    CKIVAJackEnum unbound;
    ASSERT_TRUE(unbound.Init(Device(), nullptr));
    EXPECT_EQ(unbound.IsEndpointJackPresent(&present), E_FAIL);
    EXPECT_EQ(unbound.SelectSpeakerConfigFromJacks(), E_FAIL);
}

TEST_F(JackTest, TheJackTestKeyAnswersWithoutWalkingTheJacks)
{
    // The value is written before the wrapper is attached. With it at 1 the answer is S_OK with
    // FALSE, although the same front jack reads as present in the test above.
    SetJackTestKey(1);
    CKIVAJackEnum jacks;
    ASSERT_TRUE(jacks.Init(nullptr, speakers_));
    // Starting from TRUE shows that the call itself wrote the FALSE checked below.
    BOOL present = TRUE;
    ASSERT_EQ(jacks.IsEndpointJackPresent(&present), S_OK);
    EXPECT_FALSE(present);
    // The server's call log is the evidence: if one logged call carries this identifier, the jack
    // interface was used and the offending entry is printed.
    for (const std::string& call : DcsTest::CallLog()) EXPECT_EQ(call.find("{53C2CF48"), std::string::npos) << call;
}

TEST_F(JackTest, AnEndpointOtherThanSpeakersHasNoJackTest)
{
    DoubleAdapter adapter;
    DoubleJackList list;
    // Init reaches the list through the endpoint's adapter, so the double is offered there and not
    // on the endpoint.
    adapter.features.Offer(IID_KIVAJackEnum, &list);
    DoubleEndpoint headphones(speakers_, &adapter);
    headphones.SetType(KSNODETYPE_HEADPHONES);
    CKIVAJackEnum jacks;
    // Attaching succeeds for headphones too; the endpoint type matters only when presence is
    // asked.
    ASSERT_TRUE(jacks.Init(nullptr, &headphones));
    EXPECT_FALSE(headphones.features.Asked(IID_KIVAJackEnum));  // the adapter only
    BOOL present = 7;
    EXPECT_EQ(jacks.IsEndpointJackPresent(&present), E_FAIL);
    // The failing call still clears its result: 7 has become FALSE.
    EXPECT_FALSE(present);

    // An endpoint without an adapter gives no list, even when it has one itself.
    DoubleEndpoint orphan(speakers_);
    orphan.features.Offer(IID_KIVAJackEnum, &list);
    CKIVAJackEnum none;
    EXPECT_FALSE(none.Init(Device(), &orphan));
    // The wrapper holds a reference while attached, so it must be detached before the counts can
    // be back at the one each double keeps for itself.
    jacks.Detach();
    EXPECT_EQ(list.Refs(), 1u);
    EXPECT_EQ(headphones.Refs(), 1u);
}

TEST_F(JackTest, AJackOfAnotherEndpointOrUnpluggedIsNotPresent)
{
    DoubleAdapter adapter;
    DoubleJackList list;
    adapter.features.Offer(IID_KIVAJackEnum, &list);
    DoubleEndpoint plain(speakers_, &adapter);
    const std::u16string id = EndpointId(cardaudio::kSpeakers);
    // Each of these three jacks fails one condition only: the first has a foreign endpoint id, the
    // second has no sensing flag, and the third matches in both but cannot give its jack info.
    DoubleJack elsewhere(u"{other}", KIVA_JACK_SENSING, 0x3);
    DoubleJack unplugged(id, 0, 0x30);
    DoubleJack noInfo(id, KIVA_JACK_SENSING, 0x3);
    noInfo.infoOffered = false;
    list.jacks = {&elsewhere, &unplugged, &noInfo};
    CKIVAJackEnum jacks;
    ASSERT_TRUE(jacks.Init(nullptr, &plain));
    BOOL present = 7;
    // With no jack passing, the result is E_FAIL with FALSE. That differs from the registry key's
    // answer, which is S_OK with FALSE.
    EXPECT_EQ(jacks.IsEndpointJackPresent(&present), E_FAIL);
    EXPECT_FALSE(present);
    DoubleJack plugged(id, KIVA_JACK_SENSING, 0xC);
    // The jack is added after Init and is still found, so the list is walked on each query and not
    // remembered from attaching.
    list.jacks.push_back(&plugged);
    EXPECT_EQ(jacks.IsEndpointJackPresent(&present), S_OK);
    EXPECT_TRUE(present);
    for (DoubleJack* jack : list.jacks) EXPECT_EQ(jack->Refs(), 1u);  // every jack wrapper let go
}

namespace {

// One row of the choice table: the jacks of the endpoint, the configurations it lists in order,
// and what the selection must return and set.
struct ChoiceCase {
    const char* Name;
    std::vector<std::pair<DWORD, DWORD>> Jacks;  // flags, channel mask
    std::vector<GUID> Configs;
    HRESULT Result;
    int Chosen;  // index into Configs, -1 none
};

}  // namespace

// The masks of the plugged jacks are joined and compared with each listed configuration. Jacks
// 0x3, 0x30 and 0xC give 0x3F, exactly 5.1. Jacks 0x3 and 0x30 give 0x33: stereo covers only 0x3
// of it while 5.1 covers all, so 5.1 wins. A tie goes to the earlier entry.
TEST_F(JackTest, TheConfigurationChoiceTakesTheExactMatchElseTheBestCover)
{
    const GUID stereo = KIVA_SPKCFG_STEREO, five = KIVA_SPKCFG_FIVE_ONE, seven = KIVA_SPKCFG_SEVEN_ONE,
               phones = KIVA_SPKCFG_HEADPHONES, quad = KIVA_SPKCFG_QUAD;
    const DWORD on = KIVA_JACK_SENSING;
    // A headphone jack overrides the mask comparison: its row also has a 0x3 jack that matches
    // stereo exactly, yet the headphone configuration is chosen. If that configuration is not
    // listed, the mask decides again. A mask that shares no channel with any entry, or jacks that
    // are all unplugged, must fail.
    const ChoiceCase cases[] = {
        {"a 5.1 set of jacks", {{on, 0x3}, {on, 0x30}, {on, 0xC}}, {stereo, five, seven}, S_OK, 1},
        {"front and rear cover 5.1", {{on, 0x3}, {on, 0x30}}, {stereo, five}, S_OK, 1},
        {"equal cover keeps the first", {{on, 0x3}}, {five, seven}, S_OK, 0},
        {"a headphone jack", {{on, 0x3}, {KIVA_JACK_HEADPHONE, 0x3}}, {stereo, phones, five}, S_OK, 1},
        {"headphones not listed", {{KIVA_JACK_HEADPHONE, 0x3}}, {stereo, quad}, S_OK, 0},
        {"no cover at all", {{on, 0x600}}, {stereo, quad, five}, E_FAIL, -1},
        {"unplugged jacks add nothing", {{0, 0x30}, {0, 0xC}}, {stereo, five}, E_FAIL, -1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        DoubleAdapter adapter;
        DoubleJackList list;
        adapter.features.Offer(IID_KIVAJackEnum, &list);
        DoubleSpeakers configs(c.Configs);
        DoubleEndpoint endpoint(nullptr, &adapter);
        endpoint.SetType(KSNODETYPE_SPEAKER);
        endpoint.features.Offer(IID_KIVASpkConfig2, &configs);
        // A deque builds the doubles in place and does not move them when it grows at the end, so
        // the pointers put in the list stay valid.
        std::deque<DoubleJack> jacks;
        for (auto [flags, mask] : c.Jacks) jacks.emplace_back(endpoint.id, flags, mask);
        // Every row also has a plugged jack of a foreign endpoint. If it were counted, the first
        // row's mask would be 0x63F instead of 0x3F and no longer an exact 5.1.
        jacks.emplace_back(u"{another endpoint}", on, 0x600);
        for (DoubleJack& jack : jacks) list.jacks.push_back(&jack);

        CKIVAJackEnum wrapper;
        ASSERT_TRUE(wrapper.Init(nullptr, &endpoint));
        EXPECT_EQ(wrapper.SelectSpeakerConfigFromJacks(), c.Result);
        // A failed selection must leave the endpoint's configuration unset. The row is finished
        // here because -1 cannot index Configs.
        if (c.Chosen < 0) {
            EXPECT_EQ(configs.setMask, 0u);
            continue;
        }
        EXPECT_EQ(configs.setGuid, c.Configs[c.Chosen]);
        EXPECT_EQ(configs.setMask, SpeakerConfigGuidToMask(c.Configs[c.Chosen]));
        // The index stays at -1 because setting by GUID succeeded and the fallback by index was
        // not needed.
        EXPECT_EQ(configs.setIndex, -1);
    }
}

TEST_F(JackTest, AConfigurationRefusedByGuidIsSetByIndex)
{
    DoubleAdapter adapter;
    DoubleJackList list;
    adapter.features.Offer(IID_KIVAJackEnum, &list);
    DoubleSpeakers configs({KIVA_SPKCFG_STEREO, KIVA_SPKCFG_QUAD});
    // The double turns down the GUID call but still records its argument, so both attempts can be
    // checked: first the quad GUID for 0x3 with 0x30, then that entry's position in the list, 1.
    configs.refuseByGuid = true;
    DoubleEndpoint endpoint(nullptr, &adapter);
    endpoint.features.Offer(IID_KIVASpkConfig2, &configs);
    DoubleJack front(endpoint.id, KIVA_JACK_SENSING, 0x3), rear(endpoint.id, KIVA_JACK_SENSING, 0x30);
    list.jacks = {&front, &rear};
    CKIVAJackEnum wrapper;
    ASSERT_TRUE(wrapper.Init(nullptr, &endpoint));
    EXPECT_EQ(wrapper.SelectSpeakerConfigFromJacks(), S_OK);
    EXPECT_EQ(configs.setGuid, KIVA_SPKCFG_QUAD);
    EXPECT_EQ(configs.setIndex, 1);
}

// The simulated card senses only its front jack; a jack list of the test's own plugs rear and centre/LFE
// too, and the server's speaker feature of the real speaker endpoint takes the choice.
TEST_F(JackTest, FrontRearAndCenterJacksMakeTheCardFiveOne)
{
    DoubleAdapter adapter;
    DoubleJackList list;
    adapter.features.Offer(IID_KIVAJackEnum, &list);
    DoubleEndpoint endpoint(speakers_, &adapter);
    const std::u16string id = EndpointId(cardaudio::kSpeakers);
    // The side jack belongs to the endpoint but has no sensing flag, so its 0x600 stays out and
    // the joined mask is 0x3F.
    DoubleJack front(id, KIVA_JACK_SENSING, 0x3), rear(id, KIVA_JACK_SENSING, 0x30),
        center(id, KIVA_JACK_SENSING, 0xC), side(id, 0, 0x600);
    list.jacks = {&front, &rear, &center, &side};
    CKIVAJackEnum wrapper;
    ASSERT_TRUE(wrapper.Init(nullptr, &endpoint));
    ASSERT_EQ(wrapper.SelectSpeakerConfigFromJacks(), S_OK);
    EXPECT_EQ(CurrentSpeakerConfig(), 3u);  // "5.1 Speakers"
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    GUID layout{};
    DWORD physical = 0, fullRange = 0;
    ASSERT_EQ(config.GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
    EXPECT_EQ(layout, KIVA_SPKCFG_FIVE_ONE);
    EXPECT_EQ(physical, 0x3Fu);
}

// On the simulated card only the front jack is sensed: its exact match is stereo.
TEST_F(JackTest, TheCardsOwnJacksChooseStereo)
{
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    // The card is first put on 5.1, so that the later reading of 0 can only come from the
    // selection.
    ASSERT_EQ(config.SetConfigByGuid(&KIVA_SPKCFG_FIVE_ONE, 0x3F, 0, 3), S_OK);
    ASSERT_EQ(CurrentSpeakerConfig(), 3u);
    CKIVAJackEnum jacks;
    ASSERT_TRUE(jacks.Init(Device(), speakers_));
    ASSERT_EQ(jacks.SelectSpeakerConfigFromJacks(), S_OK);
    EXPECT_EQ(CurrentSpeakerConfig(), 0u);
}

TEST_F(JackTest, TheGenericFeatureAndOneJack)
{
    CKIVAFeature feature;
    DWORD value = 9;
    EXPECT_EQ(feature.GetValue(KIVA_KEY_LOGO, &value), E_FAIL);
    EXPECT_FALSE(feature.Init(nullptr, nullptr));
    ASSERT_TRUE(feature.Init(Device(), nullptr));
    // Unlike the jack list wrapper, a second Init here answers FALSE, though the feature held from
    // the first still works.
    EXPECT_FALSE(feature.Init(Device(), nullptr));  // attached already
    ASSERT_EQ(feature.GetValue(KIVA_KEY_LOGO, &value), S_OK);
    EXPECT_EQ(value, 0u);
    // An unknown key is rejected with E_INVALIDARG, which keeps it apart from the E_FAIL of a
    // detached wrapper.
    EXPECT_EQ(feature.GetValue(GUID{1, 2, 3, {4}}, &value), E_INVALIDARG);
    feature.Detach();
    EXPECT_EQ(feature.GetValue(KIVA_KEY_LOGO, &value), E_FAIL);

    DoubleJack jack(u"x", KIVA_JACK_SENSING, 0x3, 5);
    jack.AddRef();  // the reference the wrapper takes over
    {
        CKIVAJack wrapper;
        DWORD info = 0;
        EXPECT_EQ(wrapper.GetJackInfo(&info), E_FAIL);
        ASSERT_TRUE(wrapper.Attach(static_cast<IKVJack*>(&jack)));
        // If the repeated call took over a reference again, the wrapper would owe two releases for
        // the single AddRef above, and the count of 1 after the scope would not hold.
        EXPECT_TRUE(wrapper.Attach(static_cast<IKVJack*>(&jack)));  // held already: nothing changes
        ASSERT_EQ(wrapper.GetJackInfo(&info), S_OK);
        EXPECT_EQ(info, 5u);
    }
    EXPECT_EQ(jack.Refs(), 1u);
    DoubleJack silent(u"x", 0, 0);
    silent.infoOffered = false;
    silent.AddRef();
    // Declared after the double, the wrapper is destroyed first and gives its reference back while
    // the double still exists.
    CKIVAJack wrapper;
    ASSERT_TRUE(wrapper.Attach(static_cast<IKVJack*>(&silent)));
    DWORD info = 0;
    EXPECT_EQ(wrapper.GetJackInfo(&info), E_FAIL);
}

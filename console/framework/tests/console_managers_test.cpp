/*
 * Opens the simulated card through two managers, CConsoleAdapterMgr for core-audio endpoints and
 * CConsoleDeviceMgr for the legacy device, and checks that both report the same card. Init selects
 * the device and builds the endpoint list, lookups by index, type or kind follow, and CloseConsole
 * ends the session. Further tests cover ids that match nothing and buffers that are too small. The
 * last two are tables for the helpers that match names and translate values.
 */
#include <gtest/gtest.h>

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/console_device_mgr.h"
#include "console/framework/device_utilities.h"
#include "console/framework/mm_device.h"
#include "console/framework/spk_config.h"
#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

using ConsoleManagers = DeviceServerFixture;

// The length of -1 makes the conversion include the terminator, so 259 characters fit.
std::u16string Wide(const char* text)
{
    WCHAR wide[260] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 260);
    return wide;
}

// Both device models find the one card and tell the same story about it.
TEST_F(ConsoleManagers, EndpointAndLegacyManagersAgreeOnNameInstanceIdAndSpeakers)
{
    CConsoleAdapterMgr endpoints(nullptr);
    const std::u16string speakersId = EndpointId(kSpeakers);
    ASSERT_TRUE(endpoints.Init(speakersId.c_str(), static_cast<UINT>(speakersId.size())));
    CConsoleDeviceMgr legacy(nullptr);
    ASSERT_TRUE(legacy.Init(kSimCardName, 0));

    // Instance id: the endpoint manager's from core audio, the legacy device's from its description.
    EXPECT_EQ(std::u16string(endpoints.GetDeviceInstanceId()), std::u16string(kSimCardInstanceId));
    EXPECT_EQ(std::u16string(endpoints.AdapterId()), std::u16string(kSimCardInstanceId));
    KivaDeviceInfo info{};
    // The legacy description holds narrow strings, which is why its id and name pass through Wide
    // before they are compared.
    ASSERT_TRUE(GetKivaDeviceInfo(legacy.GetDeviceApi(), &info));
    EXPECT_EQ(Wide(info.deviceId), std::u16string(endpoints.GetDeviceInstanceId()));

    // Name: the legacy device, its winmm mixer and the card behind the core-audio endpoints.
    UINT mixer = 99;
    ASSERT_TRUE(legacy.GetMixerDeviceIndex(0, &mixer));
    MIXERCAPSW caps{};
    ASSERT_EQ(mixerGetDevCapsW(mixer, &caps, sizeof caps), MMSYSERR_NOERROR);
    // A mixer name in MIXERCAPSW has room for 31 characters and a terminator, so these comparisons
    // hold only for a card name that short.
    EXPECT_EQ(Wide(info.name), std::u16string(caps.szPname));
    IMMDevice* speakers = Endpoint(kSpeakers);
    WCHAR cardName[260] = {};
    ASSERT_TRUE(MMGetStringProperty(speakers, PKEY_DeviceInterface_FriendlyName, cardName, 260));
    speakers->Release();
    EXPECT_EQ(std::u16string(cardName), std::u16string(caps.szPname));

    // Speaker configuration: set once through the endpoint, read back through both models.
    IKVEndpoint* speakerEndpoint = endpoints.FindEndpointByType(KSNODETYPE_SPEAKER);
    ASSERT_NE(speakerEndpoint, nullptr);
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakerEndpoint));
    ASSERT_EQ(config.SetConfigByGuid(&SpeakerConfigTable[kFiveOne].guid, 0, 0, 1), S_OK);
    CoreAudioSim_Flush();
    // The same setting is read in three ways: through the legacy device, through the endpoint and
    // from the GUID of the default format. The value -1 is no valid index, so a result that was
    // not written would show.
    int byDevice = -1, byEndpoint = -1, byFormat = -1;
    ASSERT_TRUE(GetSpeakerConfig(legacy.GetDeviceApi(), &byDevice));
    ASSERT_TRUE(GetSpeakerConfig(speakerEndpoint, &byEndpoint));
    SpeakerConfigInfo fromFormat{};
    ASSERT_EQ(config.GetDefaultConfigInfo(&fromFormat), S_OK);
    ASSERT_EQ(SpeakerConfigFromGuid(&fromFormat.guid, &byFormat), S_OK);
    // 5.1 has index 2 in all three readings.
    EXPECT_EQ(byDevice, 2);
    EXPECT_EQ(byEndpoint, 2);
    EXPECT_EQ(byFormat, 2);

    EXPECT_EQ(endpoints.GetDeviceState(), 3u);
    EXPECT_EQ(legacy.GetDeviceState(), 3u);
    // config still refers to the manager's endpoint, so it has to let go before CloseConsole gives
    // the endpoints up.
    config.Detach();
    endpoints.CloseConsole();
    EXPECT_EQ(endpoints.GetDeviceState(), 0u);
}

TEST_F(ConsoleManagers, EndpointManagerKeepsTheCardsRenderEndpointsAndItsFlags)
{
    CConsoleAdapterMgr manager(nullptr);
    const std::u16string speakersId = EndpointId(kSpeakers);
    // A length of 0 is accepted too; the test above passes the real length of the same id.
    ASSERT_TRUE(manager.Init(speakersId.c_str(), 0));
    // The valid indexes are 0 to 2. Index 3 gives a null endpoint and state 0 and no error of its
    // own.
    ASSERT_EQ(manager.GetEndpointCount(), 3u);
    EXPECT_EQ(manager.GetEndpointState(0), DEVICE_STATE_ACTIVE);
    EXPECT_EQ(manager.GetEndpointState(1), DEVICE_STATE_UNPLUGGED);
    EXPECT_EQ(manager.GetEndpoint(3), nullptr);
    EXPECT_EQ(manager.GetEndpointState(3), 0u);

    // The unplugged headphones are still found when nothing active has the type.
    EXPECT_EQ(manager.FindEndpointByType(KSNODETYPE_HEADPHONES), manager.GetEndpoint(1));
    // The list holds the card's render endpoints, so a capture type such as a microphone is not
    // found.
    EXPECT_EQ(manager.FindEndpointByType(KSNODETYPE_MICROPHONE), nullptr);
    // Unlike the Find calls, Open gives the caller a reference of its own, which has to be
    // released.
    IKVEndpoint* digital = manager.OpenEndpointByType(KSNODETYPE_SPDIF_INTERFACE, eRender);
    ASSERT_NE(digital, nullptr);
    digital->Release();

    EXPECT_TRUE(manager.GetEndpointByKind(2));   // the speaker path meets the mix
    EXPECT_TRUE(manager.GetEndpointByKind(3));   // its "Digital Input Switch" plays the Digital IO role
    EXPECT_FALSE(manager.GetEndpointByKind(10));  // the card's jack knob is off
    EXPECT_FALSE(manager.GetEndpointByKind(4));
    EXPECT_TRUE(manager.GetSpeakerEndpoint());
    GUID guid = GUID_NULL;
    EXPECT_TRUE(manager.GetEndpointGuid(0, &guid));
    EXPECT_NE(guid, GUID_NULL);

    // Ids in characters, cut to the buffer; a size that copies nothing is no success.
    WCHAR id[10];
    ASSERT_TRUE(manager.GetEndpointId(0, id, 10, 0));
    EXPECT_EQ(std::u16string(id), speakersId.substr(0, 9));
    WCHAR untouched[4] = u"abc";
    EXPECT_FALSE(manager.GetEndpointId(0, untouched, 0, 0));
    // Counted in bytes, 0x80000000 characters are 0x100000000, which wraps to 0 in 32 bits. Such a
    // size must fail like 0 and leave the buffer alone.
    EXPECT_FALSE(manager.GetEndpointId(0, untouched, 0x80000000u, 0));
    EXPECT_EQ(std::u16string(untouched), u"abc");

    // A reopen rebuilds the list for the stored adapter.
    ASSERT_TRUE(manager.ReopenDevice());
    // Still three and not six: the old entries are replaced, not added to.
    EXPECT_EQ(manager.GetEndpointCount(), 3u);
}

TEST_F(ConsoleManagers, HostIdOfNoEndpointLeavesTheManagerWithoutEndpoints)
{
    CConsoleAdapterMgr manager(nullptr);
    // The id is well formed but belongs to no endpoint. Init succeeds all the same, so callers
    // have to look at the endpoint count or the device state to learn that nothing was opened.
    ASSERT_TRUE(manager.Init(u"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000001}", 0));
    EXPECT_EQ(manager.GetEndpointCount(), 0u);
    EXPECT_EQ(manager.FindEndpointByType(KSNODETYPE_SPEAKER), nullptr);
    EXPECT_EQ(manager.GetDeviceState(), 0u);
}

TEST_F(ConsoleManagers, LegacyManagerRefusesAnUnknownDeviceAndCountsIdsInCharacters)
{
    CConsoleDeviceMgr unknown(nullptr);
    EXPECT_FALSE(unknown.Init(u"Another Card", 0));
    EXPECT_EQ(unknown.GetDeviceApi(), nullptr);
    EXPECT_EQ(unknown.GetEndpointCount(), 0u);

    CConsoleDeviceMgr manager(nullptr);
    // The device id (the instance id) finds the device too; its name is what the manager keeps.
    ASSERT_TRUE(manager.Init(kSimCardInstanceId, 0));
    // The legacy model shows the whole device as a single endpoint, so index 1 below is already
    // out of range.
    EXPECT_EQ(manager.GetEndpointCount(), 1u);
    WCHAR id[8];
    // A cut id is a failure here, although the buffer still receives the part that fits. The
    // endpoint manager answers TRUE in the same case.
    EXPECT_FALSE(manager.GetEndpointId(0, id, 8, 0));  // cut: 7 characters and the terminator
    EXPECT_EQ(std::u16string(id), std::u16string(kSimCardInstanceId).substr(0, 7));
    WCHAR whole[260];
    EXPECT_TRUE(manager.GetEndpointId(0, whole, 260, 0));
    EXPECT_FALSE(manager.GetEndpointId(1, whole, 260, 0));
    manager.CloseConsole();
    // The lookup must still work after the close. The index starts at 7 to show that 0 was really
    // written.
    UINT index = 7;
    EXPECT_TRUE(manager.GetMixerDeviceIndex(0, &index));
    EXPECT_EQ(index, 0u);
}

TEST(DeviceUtilities, BracketTagsMatchOnlyWithFourCharacters)
{
    // A match needs the same four-character tag in brackets in both texts, wherever it stands; the
    // rest of the names may differ. Three or five characters, a missing bracket or no tag fail
    // even when both texts are equal.
    const struct {
        const char16_t *Name, *Text;
        BOOL Match;
    } cases[] = {
        {u"Other Name [0D10]", u"Tavrin Sim Audio [0D10]", TRUE},
        {u"Tavrin Sim Audio [0D10]", u"Mixer [0D10] 2", TRUE},
        {u"Tavrin [0D100]", u"Tavrin [0D100]", FALSE},  // five characters: only an equal name matches, elsewhere
        {u"Tavrin [0D1]", u"Tavrin [0D1]", FALSE},
        {u"No tag", u"No tag", FALSE},
        {u"Open [0D10", u"Open [0D10", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchBracketTag(c.Name, c.Text), c.Match) << Utf16ToUtf8Lossy(c.Name);
    card_testing::PublishedCardNode card;  // the mixer is found by the card's name
    UINT index = 9;
    // No mixer has this name, so only the tag can lead to index 0.
    EXPECT_TRUE(CConsoleDeviceMgr::FindMixerIndex(u"Someone Else [0D10]", &index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(CConsoleDeviceMgr::FindMixerIndex(nullptr, &index));
}

TEST(DeviceUtilities, ValueMapsAndIndexTables)
{
    // Each row gives a function, its input and the expected result. An index just past a table's
    // end yields 65535: 10 for the longer rate table, 5 for the shorter one and 2 for the bit
    // depths.
    const struct {
        UINT (*Map)(UINT);
        UINT In, Out;
    } maps[] = {
        {MapValue4To3, 4, 3},      {MapValue4To3, 3, 2},      {MapValue3To4, 3, 4},      {MapValue3To4, 0, 2},
        {MapValue01Else2, 1, 1},   {MapValue01Else2, 5, 2},   {MapValue0To2Else3, 0, 2}, {MapValue0To2Else3, 1, 1},
        {MapValue0To2Else3, 2, 3}, {MapValue2To0, 2, 0},      {MapValue2To0, 1, 1},      {MapValue2To0, 0, 2},
        {MapValue012Else0, 2, 2},  {MapValue012Else0, 3, 0},  {SampleRateFromIndex, 6, 44100},
        {SampleRateFromIndex, 9, 192000},                     {SampleRateFromIndex, 10, 65535},
        {BitDepthFromIndex, 1, 24}, {BitDepthFromIndex, 2, 65535}, {SampleRateFromIndex5, 4, 192000},
        {SampleRateFromIndex5, 5, 65535},
    };
    for (const auto& m : maps) EXPECT_EQ(m.Map(m.In), m.Out) << m.In;
    // An unknown GUID must leave the caller's value untouched, which 42 makes visible.
    int config = 42;
    EXPECT_EQ(SpeakerConfigFromGuid(&GUID_NULL, &config), E_FAIL);
    EXPECT_EQ(config, 42);
    ASSERT_EQ(SpeakerConfigFromGuid(&SpeakerConfigTable[kSevenOne].guid, &config), S_OK);
    EXPECT_EQ(config, 4);
    EXPECT_EQ(SpeakerConfigGuidToMask(SpeakerConfigTable[kHeadphoneConfig].guid), 0u);
    // 0x13F has seven bits set, one for each speaker of a 6.1 layout. Headphones have no speaker
    // mask and give 0.
    EXPECT_EQ(SpeakerConfigGuidToMask(SpeakerConfigTable[kSixOne].guid), 0x13Fu);
}

}  // namespace

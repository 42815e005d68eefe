/*
 * Checks the device enumeration against the card service's own endpoint list, with core audio
 * registered and with it revoked. Each test passes a recording callback and a listing as its
 * context, then compares the recorded entries by position with what the service reports. The card
 * service is one shared instance, so the fixture resets it before and after each test, and
 * endpoint states changed by one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/testing/test_card.h"
#include "platform/dsound/dsound.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

struct Entry {
    bool hasGuid;
    GUID guid;
    std::u16string description, module;
};

struct Listing {
    std::vector<Entry> entries;
    // The default lets a listing run to the end, since the entry count stays below it.
    size_t stopAfter = SIZE_MAX;
};

BOOL Record(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context)
{
    auto* listing = static_cast<Listing*>(context);
    // The GUID is copied because the pointer refers to an endpoint in the enumerator's loop. A
    // null pointer is stored as GUID_NULL, so hasGuid is what tells the primary driver apart.
    listing->entries.push_back({guid != nullptr, guid ? *guid : GUID_NULL, description, module});
    // The count is taken after the push: with stopAfter 2 the first call gives 1 < 2 and
    // continues, the second 2 < 2 and stops, leaving two entries.
    return listing->entries.size() < listing->stopAfter;
}

class DirectSoundEnumerate : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardAudio::Get().Reset();
        coreAudio_ = CoreAudioSim_Register();
        ASSERT_NE(coreAudio_, 0u);
    }
    void TearDown() override
    {
        // Zero means the test has already revoked the registration itself.
        if (coreAudio_) CoRevokeClassObject(coreAudio_);
        CardAudio::Get().Reset();
    }

    coreaudio_testing::PublishedTestCard card_;  // the card core audio shows
    DWORD coreAudio_ = 0;
};

TEST_F(DirectSoundEnumerate, ThePrimaryDriverThenEveryActiveRenderEndpoint)
{
    Listing listing;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &listing), S_OK);
    std::vector<EndpointInfo> render;
    for (const EndpointInfo& ep : CardAudio::Get().Endpoints())
        if (ep.Flow == eRender && ep.State == DEVICE_STATE_ACTIVE) render.push_back(ep);
    ASSERT_GE(render.size(), 1u);
    ASSERT_EQ(listing.entries.size(), render.size() + 1);
    EXPECT_FALSE(listing.entries[0].hasGuid);
    EXPECT_EQ(listing.entries[0].description, u"Primary Sound Driver");
    for (size_t i = 0; i < render.size(); ++i) {
        const Entry& entry = listing.entries[i + 1];
        EXPECT_TRUE(entry.hasGuid);
        EXPECT_EQ(entry.guid, render[i].EndpointGuid);
        EXPECT_EQ(entry.description, EndpointFriendlyName(render[i]));
        EXPECT_EQ(entry.module, render[i].Id);
    }
    EXPECT_EQ(listing.entries[1].description.rfind(u"Speakers (", 0), 0u);

    // The GUIDs are the endpoints': the same on every enumeration.
    Listing again;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &again), S_OK);
    ASSERT_EQ(again.entries.size(), listing.entries.size());
    // Starts at 1 because entry 0, the primary driver, has no GUID to compare.
    for (size_t i = 1; i < again.entries.size(); ++i) EXPECT_EQ(again.entries[i].guid, listing.entries[i].guid);
}

TEST_F(DirectSoundEnumerate, AnUnpluggedEndpointIsNotADevice)
{
    Listing before;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &before), S_OK);
    ASSERT_GE(before.entries.size(), 2u);
    // An entry's module is its endpoint id, which leads back to the index. Taking the last entry
    // keeps the remaining ones at their old positions for the comparison below.
    const int unplugged = CardAudio::Get().FindEndpoint(before.entries.back().module);
    ASSERT_GE(unplugged, 0);
    CardAudio::Get().SetEndpointState(unplugged, DEVICE_STATE_UNPLUGGED);
    Listing after;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &after), S_OK);
    ASSERT_EQ(after.entries.size() + 1, before.entries.size());
    for (size_t i = 0; i < after.entries.size(); ++i) EXPECT_EQ(after.entries[i].module, before.entries[i].module);
}

TEST_F(DirectSoundEnumerate, TheCallbackStopsIt)
{
    Listing listing;
    listing.stopAfter = 2;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &listing), S_OK);
    EXPECT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(DirectSoundEnumerateW(nullptr, nullptr), E_INVALIDARG);
}

// Without core audio the card is its wave-out device, named as winmm names it, under the GUID of the card's
// first render endpoint (unplugged or not).
TEST_F(DirectSoundEnumerate, WithoutCoreAudioTheCardIsItsWaveOutDeviceByItsWinmmName)
{
    ASSERT_EQ(CoRevokeClassObject(coreAudio_), S_OK);
    coreAudio_ = 0;
    std::vector<EndpointInfo> render;
    for (const EndpointInfo& ep : CardAudio::Get().Endpoints())
        if (ep.Flow == eRender) render.push_back(ep);
    ASSERT_GE(render.size(), 1u);
    // The wave-out path filters on flow alone, so the unplugged endpoint must still supply the
    // GUID.
    CardAudio::Get().SetEndpointState(CardAudio::Get().FindEndpoint(render[0].Id), DEVICE_STATE_UNPLUGGED);
    Listing listing;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &listing), S_OK);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_FALSE(listing.entries[0].hasGuid);
    EXPECT_EQ(listing.entries[0].description, u"Primary Sound Driver");
    EXPECT_TRUE(listing.entries[1].hasGuid);
    EXPECT_EQ(listing.entries[1].guid, render[0].EndpointGuid);
    WAVEOUTCAPSW caps{};
    ASSERT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(listing.entries[1].description, caps.szPname);
    EXPECT_EQ(listing.entries[1].description, coreaudio_testing::kTestCardName);

    Listing first;
    // The primary driver's call already returns FALSE here, so the wave-out device is never
    // offered.
    first.stopAfter = 1;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &first), S_OK);
    EXPECT_EQ(first.entries.size(), 1u);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coreaudio/card_audio.h"
#include "platform/dsound/dsound.h"

using namespace cardaudio;

namespace {

struct Entry {
    bool hasGuid;
    GUID guid;
    std::u16string description, module;
};

struct Listing {
    std::vector<Entry> entries;
    size_t stopAfter = SIZE_MAX;
};

BOOL Record(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context)
{
    auto* listing = static_cast<Listing*>(context);
    listing->entries.push_back({guid != nullptr, guid ? *guid : GUID_NULL, description, module});
    return listing->entries.size() < listing->stopAfter;
}

class DirectSoundEnumerate : public ::testing::Test {
protected:
    void SetUp() override { CardAudio::Get().Reset(); }
    void TearDown() override { CardAudio::Get().Reset(); }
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
    for (size_t i = 1; i < again.entries.size(); ++i) EXPECT_EQ(again.entries[i].guid, listing.entries[i].guid);
}

TEST_F(DirectSoundEnumerate, AnUnpluggedEndpointIsNotADevice)
{
    Listing before;
    ASSERT_EQ(DirectSoundEnumerateW(Record, &before), S_OK);
    ASSERT_GE(before.entries.size(), 2u);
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

}  // namespace

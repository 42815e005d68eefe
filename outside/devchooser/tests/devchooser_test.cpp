/*
 * Checks both calls with the simulated card, which must be the first one present, and then with a
 * source that lists no cards.
 */
#include "outside/devchooser/devchooser.h"

#include <gtest/gtest.h>

#include <string>

#include "outside/devicecontrol/card_source.h"

TEST(Devchooser, GivesTheCardsNameWithoutCuttingIt)
{
    const std::u16string name = dcs::SimulatedCard().Name;
    WCHAR out[260];
    ASSERT_EQ(KVGetAudioDevice(out, 260, nullptr), 0);
    EXPECT_EQ(std::u16string(out), name);
    EXPECT_EQ(KVLaunchTavrinAudioDeviceSelectionUtility(nullptr, 0, nullptr), 0);
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(KVGetAudioDevice(small, 4, nullptr), 3);
    // The buffer is emptied before the name's length is checked, so a refusal leaves an empty
    // string instead of the old text.
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(KVGetAudioDevice(nullptr, 260, nullptr), 3);
    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{}; });
    EXPECT_EQ(KVGetAudioDevice(out, 260, nullptr), 1);
    EXPECT_EQ(KVLaunchTavrinAudioDeviceSelectionUtility(nullptr, 0, nullptr), 1);
    dcs::SetCardSourceForTests(nullptr);
}

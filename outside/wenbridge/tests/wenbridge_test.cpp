// The redirection program stand-in: the switches it takes, its key, and its target test's texts from its own
// resource library.
#include <gtest/gtest.h>

#include "outside/wenbridge/wenbridge.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/message_box.h"

namespace {

struct SwitchCase {
    std::vector<std::u16string> arguments;
    WenbridgeSwitch expected;
};

TEST(Wenbridge, TakesItsSwitchesAndRefusesAnyOther)
{
    // A switch must match letter for letter, case included, and stand alone. No argument at all
    // means Run, but one empty argument is unknown.
    const SwitchCase cases[] = {
        {{}, WenbridgeSwitch::Run},
        {{u"/RegKey"}, WenbridgeSwitch::RegKey},
        {{u"/Config"}, WenbridgeSwitch::Config},
        {{u"/UnRegKey"}, WenbridgeSwitch::UnRegKey},
        {{u"/u"}, WenbridgeSwitch::Unload},
        {{u"/Test"}, WenbridgeSwitch::Test},
        {{u"/regkey"}, WenbridgeSwitch::Unknown},
        {{u"/U"}, WenbridgeSwitch::Unknown},
        {{u""}, WenbridgeSwitch::Unknown},
        {{u"/RegKey", u"/Config"}, WenbridgeSwitch::Unknown},
    };
    for (const SwitchCase& c : cases) EXPECT_EQ(ParseWenbridgeSwitch(c.arguments), c.expected) << c.arguments.size();
    TempRegistry registry;
    // An unknown switch returns 2 and must do nothing more: the key that /RegKey would make is
    // still missing afterwards.
    EXPECT_EQ(RunWenbridge({u"/Unknown"}, u""), 2);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST(Wenbridge, RegKeyMakesTheKeyTheConsolesWriteTo)
{
    TempRegistry registry;
    ASSERT_EQ(RunWenbridge({u"/RegKey"}, u""), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // These only have to succeed; what they do to the key is not checked.
    for (const char16_t* other : {u"/Config", u"/UnRegKey", u"/u"}) EXPECT_EQ(RunWenbridge({other}, u""), 0);
}

// The test offers itself with text 3; accepted, it finds no device of its own to try (text 7). Without its
// resource library it fails and shows nothing.
TEST(Wenbridge, TheTestShowsItsOwnTexts)
{
    // Taking the records also empties them, so boxes from an earlier test do not count here.
    TakeMessageBoxRecords();
    // One answer for each box the run will show, in order: the offer, then the notice that no
    // device was found.
    ScriptMessageBoxAnswer(IDOK);
    ScriptMessageBoxAnswer(IDOK);
    ASSERT_EQ(RunWenbridge({u"/Test"}, LinuxPathToWindows(WENBRIDGE_FOLDER)), 0);
    const std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Wenbridge");
    EXPECT_EQ(boxes[0].text, u"A test sound now plays on each other device in turn. Press OK to start.");
    EXPECT_EQ(boxes[0].type, 0x10041u);
    EXPECT_EQ(boxes[1].text, u"No other device to play through was found.");
    EXPECT_EQ(boxes[1].type, 0x10030u);

    // Cancel at the offer ends the test early: one box instead of two, and still an exit code of
    // 0, since declining is no failure.
    ScriptMessageBoxAnswer(IDCANCEL);
    ASSERT_EQ(RunWenbridge({u"/Test"}, LinuxPathToWindows(WENBRIDGE_FOLDER)), 0);
    EXPECT_EQ(TakeMessageBoxRecords().size(), 1u);
    // No answer is scripted, because a missing resource library must end the run before a box
    // appears.
    EXPECT_EQ(RunWenbridge({u"/Test"}, u"Z:\\nowhere"), 1);
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
}

}  // namespace

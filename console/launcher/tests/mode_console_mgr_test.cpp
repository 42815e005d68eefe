// The launcher's console manager on its own: components by category and name, the records it hands a
// console, the older interface, and commands without a console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/launcher/mode_console_mgr.h"
#include "console/launcher/tests/launcher_fixture.h"
#include "platform/registry/temp_registry.h"

using ::testing::ElementsAre;
using ModeConsoleMgrTest = LauncherTest;

TEST(ModeConsoleMgr, WithoutComponentsOrConsoleEverythingFails)
{
    TempRegistry registry;
    CModeConsoleMgr consoles;
    EXPECT_EQ(consoles.EnumComponents(), E_FAIL);
    EXPECT_EQ(consoles.SelectComponentForMode(2), E_FAIL);
    EXPECT_EQ(consoles.SelectComponentForMode(9), E_FAIL);
    EXPECT_EQ(consoles.SelectComponent(CLSID_LeisureModeConsole), E_FAIL);
    EXPECT_EQ(consoles.CurrentClsid(), GUID_NULL);
    UINT mode = 7;
    EXPECT_EQ(consoles.GetCurrentMode(&mode), S_FALSE);
    EXPECT_EQ(mode, 0u);
    for (UINT code : {0u, 6u, 8u, 12u})
        EXPECT_EQ(consoles.Command(code, nullptr, 0), E_FAIL);
    EXPECT_EQ(consoles.ShowConsole(), E_FAIL);
    EXPECT_EQ(consoles.DeactivateConsole(), E_FAIL);
    EXPECT_EQ(consoles.SetDeviceNames(u"Card", u"id"), S_OK);
    consoles.ReleaseConsole();
    EXPECT_EQ(CModeConsoleMgr::HostCallback(1, 0, 0, nullptr), S_OK);
}

// An empty device id gives a record without an id; a name longer than the field is cut and terminated.
TEST_F(ModeConsoleMgrTest, TheRecordsAConsoleIsHanded)
{
    CModeConsoleMgr consoles;
    ASSERT_EQ(consoles.EnumComponents(), S_OK);
    ASSERT_EQ(consoles.SelectComponentForMode(3), S_OK);
    EXPECT_EQ(consoles.SelectComponent(CLSID_StudioModeConsole), S_OK);
    UINT mode = 0;
    EXPECT_EQ(consoles.GetCurrentMode(&mode), S_OK);
    EXPECT_EQ(mode, 3u);
    WCHAR name[64] = {};
    consoles.GetFriendlyName(name, sizeof name);
    EXPECT_EQ(std::u16string(name), u"Studio Mode");

    EXPECT_EQ(consoles.SetDeviceNames(u"Card", u""), S_OK);
    ASSERT_EQ(consoles.CreateConsole(), S_OK);
    EXPECT_THAT(ProbeCalls(), ElementsAre("CreateW Card id=(null) cch=0 size=" + std::to_string(sizeof(KVMODECREATEW)),
                                          "SetCallback"));
    const std::u16string longName(300, u'n');
    EXPECT_EQ(consoles.SetDeviceNames(longName.c_str(), u"endpoint"), S_OK);
    EXPECT_THAT(ProbeCalls(), ElementsAre("DeviceChangedW " + std::string(255, 'n') + " id=endpoint"));

    // A console with only the older interface gets the 8-bit record: 127 characters at creation, 255 later.
    ProbeOlderOnly(TRUE);
    ASSERT_EQ(consoles.CreateConsole(), S_OK);
    EXPECT_THAT(ProbeCalls(), ElementsAre("Deactivate", "Destroy", "Create " + std::string(127, 'n') + " size=260", "SetCallback"));
    EXPECT_EQ(consoles.SetDeviceNames(longName.c_str(), u""), S_OK);
    EXPECT_THAT(ProbeCalls(), ElementsAre("DeviceChanged " + std::string(255, 'n')));
    // A character of two bytes that would not fit whole is left out.
    const std::u16string accented = std::u16string(126, u'n') + u"\u00e9tude";
    EXPECT_EQ(consoles.SetDeviceNames(accented.c_str(), u""), S_OK);
    ASSERT_EQ(consoles.CreateConsole(), S_OK);
    EXPECT_THAT(ProbeCalls(), ElementsAre("DeviceChanged " + std::string(126, 'n') + "\xC3\xA9tude", "Deactivate", "Destroy",
                                          "Create " + std::string(126, 'n') + " size=260", "SetCallback"));
    consoles.ReleaseConsole();
    EXPECT_THAT(ProbeCalls(), ElementsAre("Deactivate", "Destroy"));
    EXPECT_FALSE(consoles.HasConsole());
}

// A component registered only in the older category under a mode's name is found by that name.
TEST_F(ModeConsoleMgrTest, SelectionByFriendlyNameWithoutRegardToCase)
{
    CModeConsoleMgr consoles;
    ASSERT_EQ(consoles.EnumComponents(), S_OK);
    EXPECT_EQ(consoles.SelectComponentByName(u"studio MODE"), S_OK);
    EXPECT_EQ(consoles.CurrentClsid(), CLSID_StudioModeConsole);
    EXPECT_EQ(consoles.SelectComponentByName(u"Arcade Mode Console"), E_FAIL);
    EXPECT_EQ(consoles.CurrentClsid(), CLSID_StudioModeConsole);  // a name not found leaves the selection
    EXPECT_EQ(consoles.SelectComponentForMode(4), E_FAIL);
    EXPECT_TRUE(consoles.IsRegistered(CLSID_LeisureModeConsole));
    EXPECT_FALSE(consoles.IsRegistered(CLSID_ArcadeModeConsole));
    EXPECT_EQ(consoles.SelectComponent(CLSID_ArcadeModeConsole), E_FAIL);
    EXPECT_EQ(consoles.CurrentClsid(), GUID_NULL);
}

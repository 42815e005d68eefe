// The install step registers component libraries and writes the programs' "App Paths" entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/framework/device_utilities.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "outside/card/card_identity.h"
#include "console/framework/tests/probe/probe_component.h"
#include "console/framework/testing/run_program.h"
#include "outside/linkbase/linkbase.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/path_map.h"

// Runs the installer with one component and one program, then reads the results back through the
// framework's own calls, so writer and reader must agree on the registry layout.
TEST(InstallStep, RegistersComponentsAndWritesAppPaths)
{
    TempRegistry registry;  // the installer, a separate process, finds it through the environment
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", PROBE_COMPONENT_PATH, "--program", "Startdesk.exe", "/opt/suite/Startdesk"}),
              0);
    UINT count = 0;
    // No buffer is passed, so only the number of components in the category is asked for.
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Studio", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 1u);
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_ProbeComponent, name, 128, nullptr), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Framework Probe Component");
    // The host path becomes a path on drive Z:, and ".exe" is added although the argument had no
    // extension.
    EXPECT_EQ(GetAppPath(u"Startdesk.exe"), u"Z:\\opt\\suite\\Startdesk.exe");
}

TEST(InstallStep, RegistersTheSkinFolder)
{
    TempRegistry registry;
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--theme", "/opt/suite/theme"}), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR path[MAX_PATH] = {};
    // The size is in bytes, not characters, and the call overwrites it with the size of the value.
    DWORD size = sizeof path;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    // The stored folder ends in a backslash although the argument had no closing slash.
    EXPECT_EQ(std::u16string(path), u"Z:\\opt\\suite\\theme\\");
}

// The card's mixer roles, which the consoles read by part and line name, and the wave mapper's devices.
TEST(InstallStep, WritesTheCardsMixerRolesAndPreferredDevices)
{
    TempRegistry registry;
    // No options are given, so the roles and the mapper's entry must be written by any plain run.
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH}), 0);
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    WCHAR role[64];
    ASSERT_TRUE(machine.QueryString(kSimCardMixerKey, u"Digital Input Switch", u"Err", role, sizeof role, TRUE));
    EXPECT_EQ(std::u16string(role), u"Digital IO");
    ASSERT_TRUE(machine.QueryString(kSimCardMixerKey, u"SPDIF In", u"Err", role, sizeof role, TRUE));
    EXPECT_EQ(std::u16string(role), u"Tapin");
    // The mapper's device is a per-user setting, unlike the roles, which are kept for the machine.
    ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER)
                    .QueryString(u"Software\\Microsoft\\Multimedia\\Sound Mapper", u"Playback", u"", role, sizeof role, TRUE));
    EXPECT_EQ(std::u16string(role), std::u16string(kSimCardName));
}

// Core audio is there for the consoles once its enumerator's server is registered, as the system has it.
TEST(InstallStep, RegistersTheCoreAudioServer)
{
    TempRegistry registry;
    // Checked first so that the later success can only come from the installer's run.
    EXPECT_FALSE(IsCoreAudioPresent());
    // The class id is that of the system's MMDeviceEnumerator.
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--server", "{BCDE0395-E52F-467C-8E3D-C4579291692E}", CORE_AUDIO_LIBRARY_PATH}), 0);
    EXPECT_TRUE(IsCoreAudioPresent());
    // Text that is no class id must give a failing exit code, even with a valid library.
    EXPECT_NE(RunProgram({INSTALL_SUITE_PATH, "--server", "not-a-class-id", CORE_AUDIO_LIBRARY_PATH}), 0);
}

// Both bad inputs must show in the exit code, which is all that a calling script gets to see.
TEST(InstallStep, FailsOnALibraryThatCannotRegister)
{
    TempRegistry registry;
    EXPECT_NE(RunProgram({INSTALL_SUITE_PATH, "--component", "/nonexistent/Nothing.so"}), 0);
    // A backslash separates keys in the registry, so a program name containing one cannot serve as
    // a single key name.
    EXPECT_NE(RunProgram({INSTALL_SUITE_PATH, "--program", "bad\\name.exe", "/opt/x"}), 0);
}

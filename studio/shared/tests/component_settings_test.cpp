/*
 * Tests CComponentSettings against a registry made for the test: saving and reading values,
 * deleting a component's installed key, finding the module's folder and starting registered
 * programs. The first fixture writes the user's values through the class itself and the machine's
 * through Linkbase directly, so a test can tell which of the two a read returned. The second
 * fixture adds a launch record file and a resource library, and the program tests then check the
 * recorded launches and message boxes instead of anything on screen.
 */
#include "studio/shared/component_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <variant>

#include "outside/linkbase/linkbase.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/message_box.h"

namespace {

// Two component ids, so that the tests can show that one component's values do not appear under
// the other.
inline constexpr CLSID kSources{0x78FFF8E9, 0xAC82, 0x471E, {0xA1, 0x3A, 0xE9, 0x4B, 0x04, 0x93, 0x10, 0xC2}};
inline constexpr CLSID kOutputs{0x25F2ACC3, 0x7F1F, 0x4F96, {0xB0, 0xCA, 0xA2, 0x7C, 0xE1, 0x4C, 0x44, 0x7F}};

using Value = std::variant<std::monostate, DWORD, std::u16string>;

// Bytes a stored string takes, terminator included.
std::u16string OfBytes(size_t bytes) { return std::u16string(bytes / 2 - 1, u'w'); }

class ComponentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { settings_.clsid = kSources; }

    // The machine's value, as an installer writes it (scope 0).
    void SaveMachine(const CLSID& clsid, const char16_t* name, const Value& value)
    {
        // The client name is part of where a value is filed, so it has to be the Studio's for the
        // settings class to find the value.
        tagKVCLIENTID client{};
        WideCopyBounded(client.szName, 64, kStudioClientName);
        // An empty variant matches neither branch and writes nothing, which is how a table row
        // leaves a scope without a value.
        if (const DWORD* number = std::get_if<DWORD>(&value)) {
            ASSERT_EQ(KVSaveObjectPropertyValue(clsid, GUID_NULL, client, 0, name, KVPROPERTY_DWORD, number, 4), KVINTRFC_OK);
        }
        if (const std::u16string* text = std::get_if<std::u16string>(&value)) {
            // The size is in bytes with the terminator: "short" has 5 characters and takes 12
            // bytes.
            ASSERT_EQ(KVSaveObjectPropertyValue(clsid, GUID_NULL, client, 0, name, KVPROPERTY_STRING, text->c_str(),
                                                static_cast<DWORD>(2 * text->size() + 2)),
                      KVINTRFC_OK);
        }
    }
    void SaveUser(const char16_t* name, const Value& value)
    {
        if (const DWORD* number = std::get_if<DWORD>(&value)) {
            ASSERT_EQ(settings_.SaveDword(name, *number), KVINTRFC_OK);
        }
        if (const std::u16string* text = std::get_if<std::u16string>(&value)) {
            ASSERT_EQ(settings_.SaveString(name, text->c_str()), KVINTRFC_OK);
        }
    }

    // Declared before settings_, so it is constructed first and destroyed last.
    TempRegistry registry_;
    CComponentSettings settings_;
};

// Values round-trip through the user's scope; a read falls back to the machine's only when the user's
// has none; strings come back whole, whatever their length or characters.
TEST_F(ComponentSettingsTest, ValuesRoundTripAndFallBackToTheMachine)
{
    // No row stores this number, so finding it after a read proves that the variable was not
    // written.
    const DWORD kDefault = 0xDEFA;
    // The text lengths lie on both sides of a 256-byte buffer: OfBytes(256) is 127 characters and
    // a terminator, OfBytes(300) is 149 and a terminator. The percent signs would change if the
    // text were ever used as a format.
    struct Case {
        const char16_t* name;
        Value user, machine;
        Value expected;  // monostate: nothing found
    } cases[] = {
        {u"Normalise", DWORD{1}, {}, DWORD{1}},
        {u"Monitor", {}, DWORD{2}, DWORD{2}},
        {u"Format", DWORD{0}, DWORD{7}, DWORD{0}},  // the user's 0 is a value: no fallback
        {u"Channel", {}, {}, {}},
        {u"RecBrowseDir", std::u16string(u"Z:\\rec"), std::u16string(u"Z:\\machine"), std::u16string(u"Z:\\rec")},
        {u"PlayList 0", {}, std::u16string(u"Z:\\from the machine.wav"), std::u16string(u"Z:\\from the machine.wav")},
        {u"Percent", std::u16string(u"%s%n%d %%"), {}, std::u16string(u"%s%n%d %%")},
        {u"Exactly256", OfBytes(256), {}, OfBytes(256)},
        {u"Long300", OfBytes(300), std::u16string(u"short"), OfBytes(300)},
        {u"MachineLong", {}, OfBytes(300), OfBytes(300)},
        {u"Empty", std::u16string(), std::u16string(u"machine"), std::u16string()},
        {u"Missing", {}, {}, {}},
    };
    // Every row is saved before the first is read, so a value that landed under another row's name
    // would show up.
    for (const Case& c : cases) {
        SaveUser(c.name, c.user);
        SaveMachine(kSources, c.name, c.machine);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.name));
        // Text in any of the three columns makes a text row. A row with nothing in it has no type,
        // so it is read both ways: first as a number here, then as a string below.
        const bool isText = std::holds_alternative<std::u16string>(c.user) || std::holds_alternative<std::u16string>(c.machine) ||
                            std::holds_alternative<std::u16string>(c.expected);
        if (!isText) {
            DWORD value = kDefault;
            const int result = settings_.ReadDword(c.name, &value);
            if (const DWORD* expected = std::get_if<DWORD>(&c.expected)) {
                EXPECT_EQ(result, KVINTRFC_OK);
                EXPECT_EQ(value, *expected);
            } else {
                EXPECT_NE(result, KVINTRFC_OK);
                EXPECT_EQ(value, kDefault);  // the caller's default stays
            }
        }
        if (isText || std::holds_alternative<std::monostate>(c.expected)) {
            CString text(u"default");
            const int result = settings_.ReadString(c.name, &text);
            if (const std::u16string* expected = std::get_if<std::u16string>(&c.expected)) {
                EXPECT_EQ(result, KVINTRFC_OK);
                EXPECT_EQ(text.Str(), *expected);
            } else {
                EXPECT_NE(result, KVINTRFC_OK);
                // Unlike ReadDword, a failed ReadString does not keep the caller's default: the
                // text comes back empty.
                EXPECT_EQ(text.Str(), u"");
            }
        }
    }
    // Another component's values are its own.
    CComponentSettings outputs;
    outputs.clsid = kOutputs;
    DWORD value = kDefault;
    EXPECT_NE(outputs.ReadDword(u"Normalise", &value), KVINTRFC_OK);
    EXPECT_EQ(value, kDefault);
}

// The reset forgets a component's values and whatever else it keeps under its installed key.
TEST_F(ComponentSettingsTest, DeletingTheInstalledKeyForgetsTheComponentsValues)
{
    EXPECT_EQ(settings_.DeleteInstalledKey(GuidToWideString(kSources).c_str()), kInstalledKeyUnavailable);  // no key yet
    ASSERT_EQ(settings_.SaveDword(u"Normalise", 1), KVINTRFC_OK);
    ASSERT_EQ(settings_.SaveString(u"Inputs", u"<Inputs/>"), KVINTRFC_OK);
    // Differs from the user's 1, so the read after the delete shows which scope answered.
    SaveMachine(kSources, u"Normalise", DWORD{5});
    CComponentSettings outputs;
    outputs.clsid = kOutputs;
    ASSERT_EQ(outputs.SaveDword(u"Monitor", 2), KVINTRFC_OK);
    const std::u16string key = u"Software\\Tavrin Tech\\Component Installed\\" + GuidToWideString(kSources);
    HKEY sub = nullptr;
    // Creates both missing levels at once. The plain registry delete refuses a key that has
    // subkeys, so the reset has to work down through the tree to pass.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + u"\\7 Bands\\Presets").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);

    EXPECT_EQ(settings_.DeleteInstalledKey(GuidToWideString(kSources).c_str()), KVINTRFC_OK);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    DWORD value = 0;
    ASSERT_EQ(settings_.ReadDword(u"Normalise", &value), KVINTRFC_OK);
    EXPECT_EQ(value, 5u);  // the machine's now
    CString text(u"x");
    // No machine value was saved for this name, so once the user's is gone there is nothing to
    // fall back to.
    EXPECT_NE(settings_.ReadString(u"Inputs", &text), KVINTRFC_OK);
    // The neighbour under the same folder must survive the delete.
    ASSERT_EQ(outputs.ReadDword(u"Monitor", &value), KVINTRFC_OK);
    EXPECT_EQ(value, 2u);
    // Not the result of the first call above: by now values have been saved and the other
    // component's remain, and just this component's key is missing.
    EXPECT_EQ(settings_.DeleteInstalledKey(GuidToWideString(kSources).c_str()), KVINTRFC_NOT_REGISTERED);
    EXPECT_EQ(settings_.DeleteInstalledKey(u""), KVINTRFC_BAD_ARGUMENT);  // never the whole folder
}

TEST_F(ComponentSettingsTest, TheModuleFolderIsThePathWithoutTheFileName)
{
    WCHAR file[MAX_PATH];
    // GetModuleFileNameW returns the length without the terminator, which serves as the character
    // count here. The expected folder has no trailing backslash: Z:\bin\true would give Z:\bin.
    const std::u16string path(file, GetModuleFileNameW(nullptr, file, MAX_PATH));
    EXPECT_EQ(CComponentSettings::GetModuleFolder(nullptr).Str(), path.substr(0, path.find_last_of(u'\\')));
}

// Adds what starting a program needs: a file that records launches, and the library that holds the
// message texts.
class RunProgramTest : public ComponentSettingsTest {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the component id is set only if it is called
        // here.
        ComponentSettingsTest::SetUp();
        record_ = (folder_.Path() / "launches").string();
        setenv(kLaunchRecordVariable, record_.c_str(), 1);
        resources_ = LoadLibraryW(LinuxPathToWindows(TEST_RESOURCES_PATH).c_str());
        ASSERT_NE(resources_, nullptr);
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(resources_);
        // Throws away boxes recorded earlier, because the tests count the ones they cause.
        TakeMessageBoxRecords();
    }
    void TearDown() override
    {
        // The old handle goes back before the library is freed, so the resource handle never
        // points to an unloaded module.
        AfxSetResourceHandle(previous_);
        FreeLibrary(resources_);
        unsetenv(kLaunchRecordVariable);
    }
    void SetAppPath(const std::u16string& program, const std::u16string& path)
    {
        HKEY key = nullptr;
        const std::u16string subKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null name writes the key's default value, where App Paths keeps the program's full
        // path. The size is in bytes with the terminator, so 11 characters take 24.
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    TempFolder folder_;
    std::string record_;
    HMODULE resources_ = nullptr;
    HINSTANCE previous_ = nullptr;
};

TEST_F(RunProgramTest, ARegisteredProgramStartsInItsFolder)
{
    const std::u16string program = LinuxPathToWindows("/bin/true", true);
    // The registered name differs from the file's own name, so the launch below can only match if
    // the registry entry was followed.
    SetAppPath(u"Pivotrun.exe", program);
    EXPECT_EQ(CComponentSettings::GetAppPath(u"Pivotrun.exe").Str(), program);
    EXPECT_TRUE(CComponentSettings::RunProgram(nullptr, u"Pivotrun.exe"));
    // An unreadable record counts as no launches, so the size check fails cleanly instead of an
    // empty optional being read.
    const auto launches = ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{});
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, program);
    EXPECT_EQ(launches[0].directory, u"Z:\\bin");
    EXPECT_EQ(launches[0].parameters, u"");
    EXPECT_EQ(launches[0].show, SW_SHOWNORMAL);
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
}

TEST_F(RunProgramTest, AProgramThatIsNotFoundSaysSoUnderItsName)
{
    EXPECT_EQ(CComponentSettings::GetAppPath(u"Nothing.exe").Str(), u"");
    // With no registered path the start is still attempted with the bare name, and its failure is
    // what brings up the box.
    EXPECT_FALSE(CComponentSettings::RunProgram(nullptr, u"Nothing.exe"));
    const auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Nothing.exe");
    EXPECT_EQ(boxes[0].text, u"The program was not found.");  // string 404
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK));
    // The bare name was tried (beside the program only) and not found there.
    const auto launches = ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{});
    // The failed attempt is recorded too; its folder is empty because there was no path to take
    // one from.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, u"Nothing.exe");
    EXPECT_EQ(launches[0].directory, u"");
}

}  // namespace

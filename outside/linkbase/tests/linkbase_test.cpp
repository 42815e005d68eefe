/*
 * Runs the Linkbase functions with a TempRegistry in place and checks their result codes along
 * with what was written or left alone. The cases follow a registration from refused arguments
 * through listing, naming and creation, then turn to the property store and to deleting keys. The
 * fixture is built anew for each test, so no test may count on another's registrations. Out
 * parameters are often given a telling value beforehand, which shows whether the call wrote to
 * them.
 */
#include "outside/linkbase/linkbase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"

namespace {

inline constexpr CLSID CLSID_A{0x10000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID CLSID_B{0x20000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr GUID kNull{};

tagKVCLIENTID Client(const char16_t* name)
{
    tagKVCLIENTID client{};
    // At most 63 characters are copied into a zeroed struct, so the last one stays zero and ends
    // the name.
    std::u16string(name).copy(client.szName, 63);
    return client;
}

class LinkbaseTest : public ::testing::Test {
protected:
    // The running program serves as the module to register, as it has a handle and a path without
    // loading anything.
    HINSTANCE Program() { return GetModuleHandleW(nullptr); }
    TempRegistry registry_;
};

}  // namespace

TEST_F(LinkbaseTest, RegistrationRefusesBadModulesAndArguments)
{
    EXPECT_EQ(KVRegisterServerEx(nullptr, CLSID_A, u"A", u"CATEGORY_Mode2", nullptr, nullptr, TRUE), KVINTRFC_BAD_MODULE);
    int notAModule = 0;
    // Not null, yet only the address of a local variable, so it is the path lookup that turns it
    // away.
    EXPECT_EQ(KVRegisterServerEx(reinterpret_cast<HINSTANCE>(&notAModule), CLSID_A, u"A", u"CATEGORY_Mode2", nullptr,
                                 nullptr, TRUE),
              KVINTRFC_BAD_MODULE);
    EXPECT_EQ(KVRegisterServerEx(Program(), CLSID_A, nullptr, u"CATEGORY_Mode2", nullptr, nullptr, TRUE),
              KVINTRFC_BAD_ARGUMENT);
    EXPECT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"", u"CATEGORY_Mode2", nullptr, nullptr, TRUE), KVINTRFC_BAD_ARGUMENT);
    // A null category means none and would pass; an empty one is no key name.
    EXPECT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"A", u"", nullptr, nullptr, TRUE), KVINTRFC_BAD_ARGUMENT);
    // A category is one key: it cannot reach into another one.
    EXPECT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"A", u"..\\Other", nullptr, nullptr, TRUE), KVINTRFC_BAD_ARGUMENT);
    // Starting at 9 shows that the zero is written by the call. The zero in turn shows that the
    // refused registrations left no entry in this category.
    UINT count = 9;
    EXPECT_EQ(KVEnumComponents(u"CATEGORY_Mode2", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KVEnumComponents(nullptr, nullptr, &count), KVINTRFC_BAD_ARGUMENT);
}

TEST_F(LinkbaseTest, CategoriesCompareWithoutCaseAndArraysMustHoldThemAll)
{
    // B goes in before A, yet A is expected first below, so the list does not follow the order of
    // registration.
    ASSERT_EQ(KVRegisterServerEx(Program(), CLSID_B, u"Second", u"CATEGORY_Studio", nullptr, nullptr, TRUE), KVINTRFC_OK);
    ASSERT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"First", u"CATEGORY_Studio", nullptr, nullptr, TRUE), KVINTRFC_OK);
    ASSERT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"First", u"CATEGORY_Mode", nullptr, nullptr, TRUE), KVINTRFC_OK);
    UINT count = 0;
    ASSERT_EQ(KVEnumComponents(u"Category_Studio", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 2u);
    CLSID one[1];
    count = 1;
    // One slot for two components: the call fails and count changes from 1 to 2.
    EXPECT_EQ(KVEnumComponents(u"Category_Studio", one, &count), KVINTRFC_MORE_DATA);
    EXPECT_EQ(count, 2u);
    CLSID two[2];
    // count still holds the 2 from the refused call, just enough for the array.
    ASSERT_EQ(KVEnumComponents(u"category_studio", two, &count), KVINTRFC_OK);
    EXPECT_EQ(two[0], CLSID_A);
    EXPECT_EQ(two[1], CLSID_B);
    count = 0;
    EXPECT_EQ(KVEnumComponents(u"CATEGORY_Mode2", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(KVUnregisterServer(CLSID_A, u"CATEGORY_STUDIO", nullptr, nullptr), KVINTRFC_OK);
    ASSERT_EQ(KVEnumComponents(u"Category_Studio", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KVUnregisterServer(CLSID_A, u"CATEGORY_STUDIO", nullptr, nullptr), KVINTRFC_OK);  // again: no error
}

TEST_F(LinkbaseTest, FriendlyNameReportsTheSizeItNeeds)
{
    ASSERT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"Leisure Mode Console", u"CATEGORY_Mode2", nullptr, nullptr, TRUE),
              KVINTRFC_OK);
    WCHAR name[128];
    UINT needed = 0;
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_A, name, 128, &needed), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Leisure Mode Console");
    // The name has 20 characters and its terminator makes 21, so the array of 20 below is one
    // short.
    EXPECT_EQ(needed, 21u);
    WCHAR small[20] = {u'#'};
    EXPECT_EQ(KVGetComponentFriendlyName(CLSID_A, small, 20, &needed), KVINTRFC_MORE_DATA);
    // The mark is still there, so a buffer that is too small is not partly filled.
    EXPECT_EQ(small[0], u'#');
    EXPECT_EQ(KVGetComponentFriendlyName(CLSID_B, name, 128, nullptr), KVINTRFC_NOT_REGISTERED);
}

TEST_F(LinkbaseTest, CreationReportsWhyThereIsNoObject)
{
    // A value other than null shows that the failed call clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(KVCreateInstance(CLSID_A, nullptr, 0, IID_IUnknown, &object), KVINTRFC_NOT_REGISTERED);
    EXPECT_EQ(object, nullptr);
    // The program itself is registered as the server: it is no library and cannot be loaded.
    ASSERT_EQ(KVRegisterServerEx(Program(), CLSID_A, u"A", nullptr, nullptr, nullptr, TRUE), KVINTRFC_OK);
    EXPECT_EQ(KVCreateInstance(CLSID_A, nullptr, 0, IID_IUnknown, &object), KVINTRFC_LOAD_FAILED);
    EXPECT_EQ(KVCreateInstance(CLSID_A, nullptr, 0, IID_IUnknown, nullptr), KVINTRFC_BAD_ARGUMENT);
}

TEST_F(LinkbaseTest, PropertyStoreKeepsValuesPerClientAndScope)
{
    const tagKVCLIENTID client = Client(u"KVSDMode");
    const DWORD position = 120;
    ASSERT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, client, 1, u"PosX", KVPROPERTY_DWORD, &position, 4), KVINTRFC_OK);
    const char16_t folder[] = u"Z:\\recordings";
    ASSERT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, client, 0, u"Folder", KVPROPERTY_STRING, folder, sizeof folder),
              KVINTRFC_OK);

    DWORD value = 0, type = KVPROPERTY_DWORD, needed = 0;
    ASSERT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 1, 0, u"PosX", &type, &value, 4, &needed), KVINTRFC_OK);
    EXPECT_EQ(value, 120u);
    EXPECT_EQ(needed, 4u);
    // Each scope is its own store.
    EXPECT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 0, 0, u"PosX", &type, &value, 4, &needed),
              KVINTRFC_NOT_REGISTERED);
    // needed was 4 after the first read and is set back to 0.
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, Client(u"Other"), 1, 0, u"PosX", &type, &value, 4, &needed),
              KVINTRFC_NOT_REGISTERED);

    BYTE small[8];
    type = KVPROPERTY_STRING;
    EXPECT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 0, 0, u"Folder", &type, small, 8, &needed),
              KVINTRFC_MORE_DATA);
    // 13 characters and the terminator, 2 bytes each, make 28, far more than the 8 bytes offered.
    EXPECT_EQ(needed, sizeof folder);
    WCHAR text[32];
    type = 0;
    // Folder is the one value this client has in scope 0, so index 0 finds it; type 0 accepts any
    // kind and comes back as the kind found.
    ASSERT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 0, 0, nullptr, &type, text, sizeof text, &needed),
              KVINTRFC_OK);  // by index
    EXPECT_EQ(type, KVPROPERTY_STRING);
    EXPECT_EQ(std::u16string(text), folder);
    type = KVPROPERTY_DWORD;
    // The buffer is large enough; asking for a number where text is stored is what fails.
    EXPECT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 0, 0, u"Folder", &type, text, sizeof text, &needed),
              KVINTRFC_BAD_ARGUMENT);
}

TEST_F(LinkbaseTest, PropertyStoreRefusesMalformedRequests)
{
    const DWORD value = 1;
    EXPECT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, Client(u"KVSDMode"), 2, u"X", KVPROPERTY_DWORD, &value, 4),
              KVINTRFC_BAD_ARGUMENT);
    EXPECT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, Client(u"KVSDMode"), 1, u"X", KVPROPERTY_DWORD, &value, 2),
              KVINTRFC_BAD_ARGUMENT);
    EXPECT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, Client(u"A\\B"), 1, u"X", KVPROPERTY_DWORD, &value, 4),
              KVINTRFC_BAD_ARGUMENT);
    tagKVCLIENTID unterminated;
    // All 64 characters are filled, so no terminator is found within the field.
    std::fill(std::begin(unterminated.szName), std::end(unterminated.szName), u'x');
    EXPECT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, unterminated, 1, u"X", KVPROPERTY_DWORD, &value, 4),
              KVINTRFC_BAD_ARGUMENT);
}

TEST_F(LinkbaseTest, DeleteRegistryKeyTakesTheWholeTree)
{
    HKEY key = nullptr;
    // Studio gets a subkey, so that deleting it has to take more than one level.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Component Installed\\Studio\\Deep", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Component Installed", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(KVDeleteRegistryKey(key, u"Studio"), KVINTRFC_OK);
    // The key is gone by now, which this function reports, while KVUnregisterServer treats a
    // missing key as success.
    EXPECT_EQ(KVDeleteRegistryKey(key, u"Studio"), KVINTRFC_NOT_REGISTERED);
    EXPECT_EQ(KVDeleteRegistryKey(key, u""), KVINTRFC_BAD_ARGUMENT);
    RegCloseKey(key);
}

// A component's user values live under its key in "Component Installed": deleting that key forgets them,
// the machine's values and other components' stay.
TEST_F(LinkbaseTest, DeletingAComponentsInstalledKeyForgetsItsUserValues)
{
    const tagKVCLIENTID client = Client(u"KVSDMode");
    const DWORD one = 1, two = 2, zero = 0;
    ASSERT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, client, 1, u"X", KVPROPERTY_DWORD, &one, 4), KVINTRFC_OK);
    ASSERT_EQ(KVSaveObjectPropertyValue(CLSID_B, kNull, client, 1, u"X", KVPROPERTY_DWORD, &two, 4), KVINTRFC_OK);
    ASSERT_EQ(KVSaveObjectPropertyValue(CLSID_A, kNull, client, 0, u"X", KVPROPERTY_DWORD, &zero, 4), KVINTRFC_OK);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Component Installed", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // GuidToWideString also builds the component's part of the property path, so the key names
    // match.
    EXPECT_EQ(KVDeleteRegistryKey(key, GuidToWideString(CLSID_A).c_str()), KVINTRFC_OK);
    RegCloseKey(key);

    // 9 is none of the values saved above, so the 0 read from scope 0 further down cannot be a
    // leftover.
    DWORD value = 9, type = KVPROPERTY_DWORD, needed = 0;
    EXPECT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 1, 0, u"X", &type, &value, 4, &needed),
              KVINTRFC_NOT_REGISTERED);
    ASSERT_EQ(KVRetrieveObjectPropertyValue(CLSID_A, kNull, client, 0, 0, u"X", &type, &value, 4, &needed), KVINTRFC_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(KVRetrieveObjectPropertyValue(CLSID_B, kNull, client, 1, 0, u"X", &type, &value, 4, &needed), KVINTRFC_OK);
    EXPECT_EQ(value, 2u);
}

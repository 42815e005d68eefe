/*
 * Exercises the Win32 registry calls against a temporary store that the fixture sets up for each
 * test. The tests build keys through Create, close the handle, and reopen the key by path to see
 * what the store kept. They cover size queries, access rights, path forms, the classes root alias
 * and both kinds of delete. The last test nests a second store to show that the calls follow the
 * one named at the moment.
 */
#include "platform/win32/registry_api.h"

#include <gtest/gtest.h>

#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"

namespace {

// A new fixture object is made for each test, so keys written by one test are not seen by the
// next.
class RegistryApiTest : public ::testing::Test {
protected:
    TempRegistry registry_;
};

// Makes the missing parents along the path too. The caller closes the returned handle; on failure
// the check is reported but the test goes on with whatever key holds.
HKEY Create(HKEY root, const WCHAR* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

}  // namespace

TEST_F(RegistryApiTest, ValuesRoundTripByteExactlyWithSizeQueries)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Test");
    const char16_t text[] = u"value";
    // sizeof counts the terminator: 6 characters of 2 bytes make 12 bytes, the size that the
    // queries below must report.
    ASSERT_EQ(RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks for type and size alone.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof text);
    BYTE small[4];
    size = sizeof small;
    // Four bytes cannot hold twelve: the call fails, but size still tells how much room is needed.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    WCHAR back[8] = {};
    // The size goes in as the room available and comes out as the bytes used, so it is set again
    // before each read.
    size = sizeof back;
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(back), u"value");
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, HandlesKeepTheirAccessAndPathsTheirForm)
{
    // The key stays in the store without an open handle.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\A\\B"));
    HKEY key = nullptr;
    // A trailing backslash is ignored, a leading one is refused.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\B\\", 0, KEY_READ, &key), ERROR_SUCCESS);
    const DWORD one = 1;
    // The key was opened for reading, and the handle keeps that right: writing through it is
    // refused.
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\A", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // The variable still held the closed handle from above, so a failed open must have cleared it.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x80000009), u"x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, ClassesRootIsTheMachinesSoftwareClasses)
{
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}"));
    HKEY key = nullptr;
    // Created through one root and found through the other, in different letter case: key names
    // are compared without regard to case.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\CLASSES\\clsid\\{00000000-0000-0000-0000-000000000001}", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryApiTest, DeleteTreeRemovesEverythingBelow)
{
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\T\\A\\B\\C"));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\T\\A\\D"));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\A"), ERROR_ACCESS_DENIED);  // it has subkeys
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\T\\A"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // An empty name is refused rather than taken to mean the root key itself.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_INVALID_PARAMETER);
}

// A refused delete loses nothing; a key without subkeys goes with its values.
TEST_F(RegistryApiTest, DeleteKeyTakesOnlyAKeyWithoutSubkeys)
{
    const DWORD one = 1;
    // The parent comes first, so the second pass finds it there and adds only D. Both keys get a
    // value, to show later that the refused delete took neither.
    for (const WCHAR* path : {u"Software\\T\\A", u"Software\\T\\A\\D"}) {
        HKEY key = Create(HKEY_CURRENT_USER, path);
        ASSERT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\A"), ERROR_ACCESS_DENIED);
    DWORD value = 0, size = sizeof value;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\A\\D", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\A", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, one);

    // The handle was opened with KEY_READ, yet the delete succeeds: it does not depend on the
    // access of the parent's handle.
    EXPECT_EQ(RegDeleteKeyW(key, u"D"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"D", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // A second delete reports the key as missing instead of succeeding quietly.
    EXPECT_EQ(RegDeleteKeyW(key, u"D"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // With its subkey gone the key itself may go.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\T\\A"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T\\A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, EveryCopyOfTheStoreFollowsTheNamedFile)
{
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\First"));
    {
        TempRegistry other;  // a second store file, as a new test or process would name it
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\First", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
    HKEY key = nullptr;
    // When the inner store goes out of scope the outer one is in force again, with its key intact.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\First", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

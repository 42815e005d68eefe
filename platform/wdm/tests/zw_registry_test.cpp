/*
 * Drives the kernel registry calls end to end against a temporary registry and checks statuses,
 * byte layouts and handle bookkeeping. The fixture's helpers turn a path into object attributes
 * and call ZwCreateKey or ZwOpenKey; the tests then work on the returned handle with the real
 * calls. The table of open handles and the close routine are process-wide, so each test has to
 * close its keys and put the routine back. One test opens a second store on the same file to see
 * the writes from outside.
 */
#include "platform/wdm/zw_registry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"

namespace {

// Owns the characters that us.Buffer points at, so it has to outlive every call given &us. A
// copied or moved Name can leave Buffer pointing at the other object's text, so build it in place.
struct Name {
    std::u16string text;
    UNICODE_STRING us{};
    explicit Name(std::u16string t) : text(std::move(t))
    {
        // Length counts bytes, not characters: "Data" is 4 characters and gives 8. No terminator
        // is counted, and the cast to USHORT limits a name to 32767 characters.
        us.Length = static_cast<USHORT>(text.size() * 2);
        us.MaximumLength = us.Length;
        us.Buffer = text.data();
    }
};

class ZwRegistryTest : public ::testing::Test {
protected:
    TempRegistry temp;

    // With root null the path must be absolute; with a key handle as root it is taken relative to
    // that key. The name is a local, which is enough because the attributes are used only during
    // the call.
    NTSTATUS Create(HANDLE* handle, std::u16string path, HANDLE root = nullptr, ACCESS_MASK access = KEY_ALL_ACCESS,
                    ULONG* disposition = nullptr)
    {
        Name name(std::move(path));
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name.us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        return ZwCreateKey(handle, access, &oa, 0, nullptr, 0, disposition);
    }
    NTSTATUS Open(HANDLE* handle, std::u16string path, ACCESS_MASK access = KEY_READ)
    {
        Name name(std::move(path));
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name.us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        return ZwOpenKey(handle, access, &oa);
    }
    // Runs before temp is destroyed and counts key handles of the whole process, so a handle left
    // open by a test fails here.
    void TearDown() override { EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 0u); }
};

TEST_F(ZwRegistryTest, CreateNeedsParentAndReportsDisposition)
{
    HANDLE key = nullptr;
    // Only the last path component can be created, and Missing does not exist. The call nulls the
    // handle before it resolves the path, which is why key is still null afterwards.
    EXPECT_EQ(Create(&key, u"\\Registry\\Machine\\Missing\\Child"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    ULONG disposition = 0;
    ASSERT_EQ(Create(&key, u"\\Registry\\Machine\\Parent", nullptr, KEY_WRITE, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HANDLE child = nullptr;
    // The relative name is joined to the root's path, giving \Registry\Machine\Parent\Child.
    ASSERT_EQ(Create(&child, u"Child", key, KEY_READ, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(ZwClose(child), STATUS_SUCCESS);
    // The same key spelled absolutely and in other letter case must be found, not created a second
    // time.
    ASSERT_EQ(Create(&child, u"\\REGISTRY\\MACHINE\\parent\\child", nullptr, KEY_READ, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(ZwClose(child), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // The first close removed the handle from the table, and with no close routine installed an
    // unknown handle is invalid.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
    // Closing the last handle leaves the key in the store, so it can be opened again.
    EXPECT_EQ(Open(&key, u"\\Registry\\Machine\\Parent\\Child"), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

TEST_F(ZwRegistryTest, BadArgumentsAreRefused)
{
    HANDLE key = nullptr;
    EXPECT_EQ(ZwOpenKey(&key, KEY_READ, nullptr), STATUS_INVALID_PARAMETER);
    Name odd(u"\\Registry\\Machine");
    // Three bytes are one and a half UTF-16 units, so the counted string is refused before its
    // text is looked at.
    odd.us.Length = 3;
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &odd.us, 0, nullptr, nullptr);
    EXPECT_EQ(ZwOpenKey(&key, KEY_READ, &oa), STATUS_OBJECT_NAME_INVALID);
    // Without a root directory a name has to begin with a backslash.
    EXPECT_EQ(Open(&key, u"Registry\\Machine"), STATUS_OBJECT_NAME_INVALID);
    // The address of a local serves as a handle that was not issued. The calls look the pointer up
    // in their table and do not read through it, so the int is not touched.
    int notAKey = 0;
    EXPECT_EQ(Create(&key, u"Child", &notAKey), STATUS_INVALID_HANDLE);
    Name value(u"V");
    ULONG result = 0;
    EXPECT_EQ(ZwQueryValueKey(&notAKey, &value.us, KeyValuePartialInformation, nullptr, 0, &result),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwClose(&notAKey), STATUS_INVALID_HANDLE);
}

TEST_F(ZwRegistryTest, AccessRightsOfTheHandleAreChecked)
{
    HANDLE key = nullptr;
    // Rights are fixed on the handle when it is made: KEY_READ contains neither KEY_SET_VALUE nor
    // DELETE, so both calls below are denied.
    ASSERT_EQ(Create(&key, u"\\Registry\\Machine\\Rights", nullptr, KEY_READ), STATUS_SUCCESS);
    Name name(u"V");
    DWORD one = 1;
    EXPECT_EQ(ZwSetValueKey(key, &name.us, 0, REG_DWORD, &one, 4), STATUS_ACCESS_DENIED);
    EXPECT_EQ(ZwDeleteKey(key), STATUS_ACCESS_DENIED);
    ZwClose(key);
    // GENERIC_WRITE is mapped to KEY_WRITE, which lets values be set but lacks KEY_QUERY_VALUE, so
    // the query below is denied.
    ASSERT_EQ(Open(&key, u"\\Registry\\Machine\\Rights", GENERIC_WRITE), STATUS_SUCCESS);
    EXPECT_EQ(ZwSetValueKey(key, &name.us, 0, REG_DWORD, &one, 4), STATUS_SUCCESS);
    ULONG result = 0;
    BYTE buffer[32];
    EXPECT_EQ(ZwQueryValueKey(key, &name.us, KeyValuePartialInformation, buffer, sizeof buffer, &result),
              STATUS_ACCESS_DENIED);
    ZwClose(key);
}

// One row per buffer size: the fixed part, the whole answer and everything between.
TEST_F(ZwRegistryTest, PartialInformationBySize)
{
    HANDLE key = nullptr;
    ASSERT_EQ(Create(&key, u"\\Registry\\Machine\\Q"), STATUS_SUCCESS);
    Name name(u"Data");
    BYTE data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(ZwSetValueKey(key, &name.us, 0, REG_BINARY, data, 5), STATUS_SUCCESS);
    constexpr ULONG kFixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    // Three ULONGs precede Data, 3 * 4 = 12, so with 5 data bytes the whole answer takes 17. The
    // rows sit on both sides of 12 and 17.
    static_assert(kFixed == 12);
    struct Row {
        ULONG length;
        NTSTATUS status;
        bool header;
        bool data;
    };
    const Row rows[] = {
        {0, STATUS_BUFFER_TOO_SMALL, false, false},       {11, STATUS_BUFFER_TOO_SMALL, false, false},
        {12, STATUS_BUFFER_OVERFLOW, true, false},        {16, STATUS_BUFFER_OVERFLOW, true, false},
        {17, STATUS_SUCCESS, true, true},                 {64, STATUS_SUCCESS, true, true},
    };
    for (const auto& row : rows) {
        // The 0xEE fill shows which bytes the call wrote. The vector is 64 bytes in every row, so
        // the checks can look past row.length without leaving it.
        std::vector<BYTE> buffer(64, 0xEE);
        ULONG result = 0;
        // A null buffer is accepted only together with length 0, the usual way to ask for the
        // needed size.
        EXPECT_EQ(ZwQueryValueKey(key, &name.us, KeyValuePartialInformation, row.length ? buffer.data() : nullptr,
                                  row.length, &result),
                  row.status)
            << row.length;
        // The needed size is reported in every row, whether or not the buffer was big enough.
        EXPECT_EQ(result, kFixed + 5) << row.length;
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
        if (row.header) {
            EXPECT_EQ(info->Type, REG_BINARY);
            EXPECT_EQ(info->DataLength, 5u);
        } else {
            EXPECT_EQ(buffer[0], 0xEE);
        }
        // Data is copied whole or not at all: at length 16 four of the five bytes would fit, yet
        // bytes 12 to 16 keep their fill.
        EXPECT_EQ(buffer[kFixed] == 1 && buffer[kFixed + 4] == 5, row.data) << row.length;
        // Byte 17 is the first after the answer and must stay untouched even when the buffer has
        // room for 64.
        EXPECT_EQ(buffer[kFixed + 5], 0xEE) << row.length;
    }
    Name missing(u"Missing");
    // Starts at 99 so that the check for 0 proves the call resets it when the value is missing.
    ULONG result = 99;
    BYTE buffer[32];
    EXPECT_EQ(ZwQueryValueKey(key, &missing.us, KeyValuePartialInformation, buffer, sizeof buffer, &result),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(result, 0u);
    ZwClose(key);
}

TEST_F(ZwRegistryTest, FullAndBasicInformationCarryTheName)
{
    HANDLE key = nullptr;
    ASSERT_EQ(Create(&key, u"\\Registry\\Machine\\F"), STATUS_SUCCESS);
    Name name(u"Abc");
    BYTE data[3] = {7, 8, 9};
    ASSERT_EQ(ZwSetValueKey(key, &name.us, 0, REG_BINARY, data, 3), STATUS_SUCCESS);
    // Aligned because the bytes are read back through structure pointers.
    alignas(8) BYTE buffer[64] = {};
    ULONG result = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &name.us, KeyValueFullInformation, buffer, sizeof buffer, &result), STATUS_SUCCESS);
    auto* full = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer);
    EXPECT_EQ(full->NameLength, 6u);
    EXPECT_EQ(std::u16string(full->Name, 3), u"Abc");
    // Here Name starts at 20 and takes 6 bytes, ending at 26; the data is moved up to 28, so
    // result is 28 + 3 = 31 and the last data byte is buffer[30].
    EXPECT_EQ(full->DataOffset % 4, 0u);
    EXPECT_GE(full->DataOffset, offsetof(KEY_VALUE_FULL_INFORMATION, Name) + 6);
    EXPECT_EQ(result, full->DataOffset + 3);
    EXPECT_EQ(buffer[full->DataOffset + 2], 9);
    ASSERT_EQ(ZwQueryValueKey(key, &name.us, KeyValueBasicInformation, buffer, sizeof buffer, &result), STATUS_SUCCESS);
    auto* basic = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer);
    // Name starts at 12 in the basic layout, so the answer takes 12 + 6 = 18 bytes.
    EXPECT_EQ(result, offsetof(KEY_VALUE_BASIC_INFORMATION, Name) + 6);
    EXPECT_EQ(std::u16string(basic->Name, 3), u"Abc");
    // 9 is none of the three known classes, so it is refused although the value exists and the
    // buffer is large enough.
    EXPECT_EQ(ZwQueryValueKey(key, &name.us, static_cast<KEY_VALUE_INFORMATION_CLASS>(9), buffer, sizeof buffer,
                              &result),
              STATUS_INVALID_PARAMETER);
    ZwClose(key);
}

// Values written through the kernel calls are the store's values, seen by any other user of the file.
TEST_F(ZwRegistryTest, WritesLandInTheSharedStore)
{
    HANDLE key = nullptr;
    ASSERT_EQ(Create(&key, u"\\Registry\\Machine\\Shared"), STATUS_SUCCESS);
    Name name(u"Odd");
    // Three bytes are no whole number of UTF-16 units and have no terminator, yet must come back
    // unchanged: the type does not make the calls trim or complete the data.
    BYTE data[3] = {'a', 0, 'b'};
    ASSERT_EQ(ZwSetValueKey(key, &name.us, 0, REG_SZ, data, 3), STATUS_SUCCESS);
    // A separate store object on the same file, so what it finds has really left the store behind
    // the kernel calls.
    RegistryStore other(temp.FilePath());
    RegistryValue v;
    ASSERT_EQ(other.QueryValue(u"\\Registry\\Machine\\shared", u"odd", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(v.data, std::vector<BYTE>(data, data + 3));
    EXPECT_EQ(ZwDeleteValueKey(key, &name.us), STATUS_SUCCESS);
    EXPECT_EQ(other.QueryValue(u"\\Registry\\Machine\\shared", u"odd", &v), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwDeleteKey(key), STATUS_SUCCESS);
    EXPECT_EQ(other.OpenKey(u"\\Registry\\Machine\\Shared"), STATUS_OBJECT_NAME_NOT_FOUND);
    // The handle outlives its deleted key and still has to be closed, or TearDown counts it.
    ZwClose(key);
}

NTSTATUS g_closed = 0;
// Counts its calls in g_closed and reports success, so the test can tell that ZwClose passed the
// handle on.
NTSTATUS CloseOther(HANDLE) { return ++g_closed, STATUS_SUCCESS; }

TEST_F(ZwRegistryTest, OtherHandlesGoToTheKernelHostsClose)
{
    int other = 0;
    kernel_host::SetNonKeyCloseRoutine(&CloseOther);
    EXPECT_EQ(ZwClose(&other), STATUS_SUCCESS);
    EXPECT_EQ(g_closed, 1);
    // The routine is global; left in place it would make the tests that expect
    // STATUS_INVALID_HANDLE from ZwClose fail.
    kernel_host::SetNonKeyCloseRoutine(nullptr);
}

} // namespace

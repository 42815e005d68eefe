/*
 * Drives CRegKey and looks at the result from two sides: through the key object itself, and
 * through the registry store and the count of open handles behind it. Writes made through the key
 * are read back from the store, which shows where a path really landed. The fixture creates the
 * driver key before a test body and expects no open handle after it, so a CRegKey that outlives
 * its scope or loses a handle fails the test that caused it.
 */
#include "driver/core/base/reg_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/pool.h"

namespace {

const char16_t kDriverKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96c}\\0001";

CUnicodeString Str(const char16_t* text) { return CUnicodeString(text, CUnicodeString::kMeasure); }

class RegKeyTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so this object is constructed anew each time.
    // As a member it is destroyed after TearDown has run.
    TempRegistry temp;
    RegistryStore& store = RegistryStore::Default();

    // A failed ASSERT here makes googletest skip the test body, so the bodies may take the driver
    // key as present.
    void SetUp() override { ASSERT_EQ(store.CreateKey(kDriverKey, true), STATUS_SUCCESS); }
    // Runs after the test body has returned, when its local CRegKey objects are already destroyed.
    // A count above zero therefore means a handle was opened and not closed by its owner.
    void TearDown() override { EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 0u); }
};

TEST_F(RegKeyTest, CreateMakesMissingParents)
{
    CRegKey key;
    // Two levels are missing below the driver key, so Create has to make the parent Orvinta before
    // it can make State.
    CUnicodeString path = CUnicodeString::Concat(Str(kDriverKey), Str(u"\\Orvinta\\State"));
    ASSERT_EQ(key.Create(path, KEY_READ), STATUS_SUCCESS);
    EXPECT_NE(key.Handle(), nullptr);
    EXPECT_EQ(store.OpenKey(std::u16string(kDriverKey) + u"\\Orvinta"), STATUS_SUCCESS);
    EXPECT_EQ(store.OpenKey(std::u16string(kDriverKey) + u"\\Orvinta\\State"), STATUS_SUCCESS);
    // The handle carries the access asked for, not the parents' KEY_WRITE.
    DWORD one = 1;
    EXPECT_EQ(key.SetValue(Str(u"V"), &one, 4, REG_DWORD), STATUS_ACCESS_DENIED);
    EXPECT_EQ(key.Close(), STATUS_SUCCESS);
    // Close is not idempotent in its status: with no handle left it reports failure.
    EXPECT_EQ(key.Close(), STATUS_UNSUCCESSFUL);

    // Several missing levels, and a path ending in a backslash.
    ASSERT_EQ(key.Create(Str(u"\\Registry\\Machine\\Software\\A\\B\\C\\"), KEY_ALL_ACCESS), STATUS_SUCCESS);
    // The store is asked without the trailing backslash, so the backslash must not have become
    // part of the name of C.
    EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\Software\\A\\B\\C"), STATUS_SUCCESS);
    // An existing key opens; a path outside the registry fails with the kernel's status.
    ASSERT_EQ(key.Create(Str(u"\\Registry\\Machine\\Software\\a\\b"), KEY_READ), STATUS_SUCCESS);
    EXPECT_EQ(key.Create(Str(u"\\Elsewhere\\Key"), KEY_READ), STATUS_OBJECT_NAME_INVALID);
    // The handle from the successful Create just before is gone too. After a failure the object
    // holds nothing, not its former key.
    EXPECT_EQ(key.Handle(), nullptr);
}

TEST_F(RegKeyTest, CurrentUserIsRedirectedToTheDefaultUser)
{
    CRegKey key;
    ASSERT_EQ(key.Create(Str(u"\\Registry\\User\\CurrentUser\\Software\\Maker"), KEY_ALL_ACCESS), STATUS_SUCCESS);
    DWORD seven = 7;
    ASSERT_EQ(key.SetValue(Str(u"Seven"), &seven, 4, REG_DWORD), STATUS_SUCCESS);
    RegistryValue v;
    // The value was written under CurrentUser and is looked up under .Default, bypassing CRegKey,
    // so a redirection that only hid both ends would not pass.
    ASSERT_EQ(store.QueryValue(u"\\Registry\\User\\.Default\\Software\\Maker", u"Seven", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, REG_DWORD);
    // The literal CurrentUser key must not appear beside the redirected one.
    EXPECT_EQ(store.OpenKey(u"\\Registry\\User\\CurrentUser"), STATUS_OBJECT_NAME_NOT_FOUND);

    CRegKey reader;
    ASSERT_EQ(reader.Open(Str(u"\\Registry\\User\\CurrentUser\\Software\\Maker"), KEY_READ), STATUS_SUCCESS);
    DWORD read = 0;
    ULONG length = 0;
    EXPECT_EQ(reader.QueryValue(Str(u"Seven"), &read, 4, &length), STATUS_SUCCESS);
    EXPECT_EQ(read, 7u);
    // Length counts bytes: the 8 characters of .Default take 16.
    EXPECT_EQ(DefaultUserKeyName().Length, 16);

    // The prefix is compared case-sensitively: other spellings are not redirected.
    ASSERT_EQ(key.Create(Str(u"\\Registry\\User\\currentuser\\X"), KEY_READ), STATUS_SUCCESS);
    EXPECT_EQ(store.OpenKey(u"\\Registry\\User\\.Default\\X"), STATUS_OBJECT_NAME_NOT_FOUND);
    // Open applies the same redirection but does not create what is missing. The handle that
    // reader held before is dropped, as the null handle below shows.
    EXPECT_EQ(reader.Open(Str(u"\\Registry\\User\\CurrentUser\\Missing"), KEY_READ), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(reader.Handle(), nullptr);
}

// A value may exceed the buffer by up to 4 bytes and is then cut: 44 bytes into 40 succeed with 40
// copied, while 45 into 40 overflow and copy nothing. The same slack holds for an empty buffer,
// where 4 succeeds and 5 fails.
TEST_F(RegKeyTest, QueryValueCutsToTheBufferOrOverflows)
{
    CRegKey key;
    ASSERT_EQ(key.Open(Str(kDriverKey), KEY_ALL_ACCESS), STATUS_SUCCESS);
    struct Row {
        ULONG valueBytes;
        ULONG bufferBytes;
        NTSTATUS status;
        ULONG copied;
    };
    const Row rows[] = {
        {44, 40, STATUS_SUCCESS, 40},  {40, 40, STATUS_SUCCESS, 40},         {20, 40, STATUS_SUCCESS, 20},
        {45, 40, STATUS_BUFFER_OVERFLOW, 0}, {4, 0, STATUS_SUCCESS, 0},     {5, 0, STATUS_BUFFER_OVERFLOW, 0},
    };
    for (const auto& row : rows) {
        std::vector<BYTE> data(row.valueBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i + 1);
        ASSERT_EQ(key.SetValue(Str(u"Name"), data.data(), row.valueBytes, REG_SZ), STATUS_SUCCESS);
        // Eight guard bytes follow the part the query is told about. The data runs from 1 to at
        // most 45, so it cannot be mistaken for the 0xEE fill.
        std::vector<BYTE> buffer(row.bufferBytes + 8, 0xEE);
        ULONG length = 0;
        EXPECT_EQ(key.QueryValue(Str(u"Name"), buffer.data(), row.bufferBytes, &length), row.status)
            << row.valueBytes << " into " << row.bufferBytes;
        // The full size of the stored value is reported even when the data was cut or refused, so
        // a caller can tell a cut value by comparing it with the buffer size.
        EXPECT_EQ(length, row.valueBytes);
        for (ULONG i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < row.copied ? data[i] : 0xEE) << row.valueBytes << " byte " << i;
    }
    // Starts at a value the query cannot leave by accident, so the zero below proves it was
    // written on failure.
    ULONG length = 99;
    EXPECT_EQ(key.QueryValue(Str(u"Missing"), nullptr, 0, &length), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(length, 0u);
    // Built before the failure is armed, because constructing a string takes pool memory itself
    // and would use up the single injected failure.
    CUnicodeString name = Str(u"Name");
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_EQ(key.QueryValue(name, nullptr, 0, &length), STATUS_INSUFFICIENT_RESOURCES);
}

// Short values (empty, one byte, odd, unterminated) report exactly their own length.
TEST_F(RegKeyTest, ShortValuesNeverReportMoreThanTheyHold)
{
    CRegKey key;
    ASSERT_EQ(key.Open(Str(kDriverKey), KEY_ALL_ACCESS), STATUS_SUCCESS);
    for (ULONG size : {0u, 1u, 2u, 3u, 5u}) {
        const BYTE data[5] = {'a', 'b', 'c', 'd', 'e'};
        ASSERT_EQ(key.SetValue(Str(u"Short"), data, size, REG_SZ), STATUS_SUCCESS);
        BYTE buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        // Preset so that the size 0 case shows a written zero and not an untouched variable.
        ULONG length = 99;
        EXPECT_EQ(key.QueryValue(Str(u"Short"), buffer, sizeof buffer, &length), STATUS_SUCCESS) << size;
        EXPECT_EQ(length, size);
        EXPECT_EQ(std::memcmp(buffer, data, size), 0) << size;
        // The byte after the value keeps the fill: no terminator is added, although the type is
        // REG_SZ.
        EXPECT_EQ(buffer[size], 0xEE) << size;
    }
}

TEST_F(RegKeyTest, ReopeningClosesTheFormerHandle)
{
    CRegKey key;
    ASSERT_EQ(key.Open(Str(kDriverKey), KEY_READ), STATUS_SUCCESS);
    ASSERT_EQ(key.Open(Str(u"\\Registry\\Machine"), KEY_READ), STATUS_SUCCESS);
    // Two successful opens on one object leave one handle, so the second Open closed the first.
    // Create below must do the same.
    EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 1u);
    ASSERT_EQ(key.Create(Str(u"\\Registry\\Machine\\New"), KEY_READ), STATUS_SUCCESS);
    EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 1u);
    {
        // Nothing calls Close on this object; the count falling from 2 to 1 after the block shows
        // that the destructor does it.
        CRegKey scoped;
        ASSERT_EQ(scoped.Open(Str(u"\\Registry\\Machine"), KEY_READ), STATUS_SUCCESS);
        EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 2u);
    }
    EXPECT_EQ(kernel_host::OpenRegistryKeyHandles(), 1u);
}

} // namespace

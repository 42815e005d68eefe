/*
 * Checks CRegApi's reads and writes of strings and numbers against a temporary registry. The last
 * argument of the queries, like that of OpenKey, chooses read-only access; with FALSE a missing
 * subkey is created. A query that finds no usable value hands back the caller's default. String
 * buffers are measured in bytes.
 */
#include "console/framework/reg_api.h"

#include <gtest/gtest.h>

#include "platform/registry/temp_registry.h"

namespace {

class CRegApiTest : public ::testing::Test {
protected:
    bool KeyExists(HKEY root, const WCHAR* path)
    {
        // Opened read-only, so asking does not create the key. A missing key gives null, which
        // CloseKey has to accept.
        HKEY key = CRegApi::OpenKey(root, path, TRUE);
        CRegApi::CloseKey(key);
        return key != nullptr;
    }
    TempRegistry registry_;
    CRegApi user_{HKEY_CURRENT_USER};
};

}  // namespace

TEST_F(CRegApiTest, MissingStringLeavesTheDefault)
{
    WCHAR buffer[16];
    EXPECT_FALSE(user_.QueryString(u"Software\\Tavrin Tech\\X", u"Missing", u"fallback", buffer, sizeof buffer, TRUE));
    EXPECT_EQ(std::u16string(buffer), u"fallback");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\X"));  // read-only queries create nothing
}

TEST_F(CRegApiTest, WritableQueryCreatesTheSubkeyAndGivesTheDefault)
{
    EXPECT_EQ(user_.QueryDword(u"SOFTWARE\\Tavrin Tech\\Tavrin Mode Picker", u"View", 0xFFFF, FALSE), 0xFFFFu);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Tavrin Tech\\Tavrin Mode Picker"));
}

TEST_F(CRegApiTest, ValuesRoundTripWithTheirSizes)
{
    ASSERT_TRUE(user_.SetDword(u"Software\\T", u"Console", 7));
    EXPECT_EQ(user_.QueryDword(u"Software\\T", u"Console", 1, TRUE), 7u);
    ASSERT_TRUE(user_.SetString(u"Software\\T", u"Empty", u""));
    ASSERT_TRUE(user_.SetString(u"Software\\T", u"Name", u"Mixer1"));
    HKEY key = CRegApi::OpenKey(HKEY_CURRENT_USER, u"Software\\T", TRUE);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u);  // just the terminator
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Six characters and the terminator, two bytes apiece.
    EXPECT_EQ(size, 14u);
    CRegApi::CloseKey(key);
    WCHAR buffer[16];
    EXPECT_TRUE(user_.QueryString(u"Software\\T", u"Name", u"", buffer, sizeof buffer, TRUE));
    EXPECT_EQ(std::u16string(buffer), u"Mixer1");
}

TEST_F(CRegApiTest, StoredTextWithoutTerminatorStillEndsTerminated)
{
    HKEY key = CRegApi::OpenKey(HKEY_CURRENT_USER, u"Software\\T", FALSE);
    const char16_t raw[] = {u'a', u'b', u'c', u'd'};
    // Exactly 8 bytes are stored, with no terminator among them.
    ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw), ERROR_SUCCESS);
    CRegApi::CloseKey(key);
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_TRUE(user_.QueryString(u"Software\\T", u"Raw", u"", buffer, sizeof buffer, TRUE));
    // The four stored characters fill the buffer, and the last one gives way to the terminator.
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // A value larger than the buffer fails and gives the default.
    WCHAR small[2];
    // 8 bytes of data do not fit into 4, so unlike the case above nothing of the value is kept.
    EXPECT_FALSE(user_.QueryString(u"Software\\T", u"Raw", u"d", small, sizeof small, TRUE));
    EXPECT_EQ(std::u16string(small), u"d");
}

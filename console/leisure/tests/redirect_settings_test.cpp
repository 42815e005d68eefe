// The playback-redirection settings in the current user's registry: round trips, what reads as absent, and
// session names that are empty, too long or nested.
#include <gtest/gtest.h>

#include <string>

#include "console/framework/reg_api.h"
#include "console/leisure/redirect_settings.h"
#include "platform/registry/temp_registry.h"

namespace {

// Writes the redirection settings through the functions under test and reads them back two ways:
// with the matching read functions, and directly with CRegApi, which shows the key and value name
// really used. The fixture holds a TempRegistry, and as GoogleTest builds a new fixture for each
// test, the tests can count on values being absent at the start. Outputs are filled with marker
// values beforehand, so an untouched output can be told from a written one.
class RedirectSettingsTest : public ::testing::Test {
protected:
    DWORD UserDword(const std::u16string& key, LPCWSTR name)
    {
        // The default stands for "no such value": getting 0x12345678 back means nothing is stored
        // under that name.
        return CRegApi(HKEY_CURRENT_USER).QueryDword(key.c_str(), name, 0x12345678, TRUE);
    }
    std::u16string UserText(LPCWSTR name)
    {
        WCHAR text[300] = {};
        // The size is passed in bytes, hence sizeof and not the 300 characters.
        CRegApi(HKEY_CURRENT_USER).QueryString(kRedirectKey, name, u"<absent>", text, sizeof text, TRUE);
        return text;
    }

    TempRegistry registry_;
};

TEST_F(RedirectSettingsTest, TheValuesRoundTrip)
{
    EXPECT_TRUE(WriteRedirectRenderEp(u"{0.0.0.00000000}.{target}"));
    WCHAR endpoint[64] = {u'x'};
    EXPECT_TRUE(ReadRedirectRenderEp(endpoint, 64));
    EXPECT_EQ(std::u16string(endpoint), u"{0.0.0.00000000}.{target}");

    EXPECT_TRUE(WriteRedirectHostDevice(u"HDAUDIO#CARD"));
    EXPECT_EQ(UserText(u"HostDevice"), u"HDAUDIO#CARD");

    for (DWORD value : {DWORD{0}, DWORD{1}, DWORD{2}}) {
        EXPECT_TRUE(WriteRedirectSessionConfig(u"HDAUDIO#CARD", value));
        // 77 is none of the values written, so a read that stores nothing fails even for 0.
        DWORD read = 77;
        EXPECT_TRUE(ReadRedirectSessionConfig(u"HDAUDIO#CARD", &read));
        EXPECT_EQ(read, value);
        EXPECT_EQ(UserDword(std::u16string(kRedirectKey) + u"\\Session\\HDAUDIO#CARD", u"Config"), value);
    }
    // Each device has its own state.
    DWORD other = 77;
    // A missing value returns false but still overwrites the output with kRedirectConfigAbsent.
    EXPECT_FALSE(ReadRedirectSessionConfig(u"OTHER", &other));
    EXPECT_EQ(other, kRedirectConfigAbsent);
}

TEST_F(RedirectSettingsTest, AbsentValuesReadAsNotSet)
{
    WCHAR endpoint[16] = {u'x', u'y'};
    EXPECT_FALSE(ReadRedirectRenderEp(endpoint, 16));
    // The buffer held "xy", so a failed read must empty it, not leave old text behind.
    EXPECT_EQ(endpoint[0], 0);
    DWORD config = 77;
    EXPECT_FALSE(ReadRedirectSessionConfig(u"DEVICE", &config));
    EXPECT_EQ(config, kRedirectConfigAbsent);
    // A stored 0xFFFFFFFF reads as absent too.
    ASSERT_TRUE(WriteRedirectSessionConfig(u"DEVICE", 0xFFFFFFFF));
    config = 77;
    EXPECT_FALSE(ReadRedirectSessionConfig(u"DEVICE", &config));
    EXPECT_EQ(config, kRedirectConfigAbsent);
    EXPECT_TRUE(WriteRedirectSessionConfig(u"DEVICE", 1));
    // The output pointer may be null when only presence matters. The value 1 has to be written
    // first, because the 0xFFFFFFFF stored before it counts as absent.
    EXPECT_TRUE(ReadRedirectSessionConfig(u"DEVICE", nullptr));
}

TEST_F(RedirectSettingsTest, AnEmptySessionTouchesNothing)
{
    DWORD config = 77;
    EXPECT_FALSE(ReadRedirectSessionConfig(u"", &config));
    // Unlike an absent value, an empty session leaves the output alone: still 77.
    EXPECT_EQ(config, 77u);
    EXPECT_FALSE(ReadRedirectSessionConfig(nullptr, &config));
    EXPECT_FALSE(WriteRedirectSessionConfig(u"", 1));
    EXPECT_EQ(UserDword(std::u16string(kRedirectKey) + u"\\Session\\", u"Config"), 0x12345678u);
}

// A session whose key would be cut could name another device's key: refused, nothing written.
TEST_F(RedirectSettingsTest, ASessionThatWouldBeCutIsRefused)
{
    const std::u16string prefix = u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge\\Session\\";
    // The prefix is 46 characters, so 213 more make 259, and the terminator fills the
    // 260-character buffer exactly. One character more is too long.
    const std::u16string fits(259 - prefix.size(), u'a');
    const std::u16string cut = fits + u"b";
    WCHAR key[260] = {};
    EXPECT_TRUE(BuildRedirectSessionKey(fits.c_str(), key, 260));
    EXPECT_EQ(std::u16string(key), prefix + fits);
    EXPECT_FALSE(BuildRedirectSessionKey(cut.c_str(), key, 260));
    EXPECT_TRUE(WriteRedirectSessionConfig(fits.c_str(), 1));
    EXPECT_FALSE(WriteRedirectSessionConfig(cut.c_str(), 2));
    DWORD config = 0;
    EXPECT_TRUE(ReadRedirectSessionConfig(fits.c_str(), &config));
    // Cut to fit, the longer name would become exactly this key, and its refused write of 2 would
    // have replaced the 1.
    EXPECT_EQ(config, 1u);
    EXPECT_FALSE(ReadRedirectSessionConfig(cut.c_str(), &config));
}

// A '\' in the device id nests the key, where the redirection program looks for it.
TEST_F(RedirectSettingsTest, AnIdWithASeparatorIsReadAsWritten)
{
    const char16_t* id = u"PCI\\VEN_1102&DEV_0012\\4&1";
    ASSERT_TRUE(WriteRedirectSessionConfig(id, 2));
    DWORD config = 0;
    EXPECT_TRUE(ReadRedirectSessionConfig(id, &config));
    EXPECT_EQ(config, 2u);
    // Spelled out as a path, the id's two separators make three nested keys below Session, with
    // Config in the innermost.
    EXPECT_EQ(UserDword(std::u16string(kRedirectKey) + u"\\Session\\PCI\\VEN_1102&DEV_0012\\4&1", u"Config"), 2u);
}

}  // namespace

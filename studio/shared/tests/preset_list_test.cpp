// The named-preset list over the device-control server in this process: the order of its entries, the
// console's data blocks stored and read back, deletion, and the names a user may give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_runtime.h"
#include "platform/wdm/virtual_clock.h"
#include "studio/shared/preset_list.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/tests/studio_fixture.h"

namespace {

// Checks that a preset list keeps its entries in step with what the server holds. The fixture
// registers the server's class objects, opens the device and initialises the list from the
// device's pointers, in that order, and lets the list go before the device on the way down. The
// tests then save, refresh, select and delete by index. Eight factory presets fill indexes 0 to 7,
// so the first user preset sits at 8. The rules for names are checked last, without a device.
constexpr GUID kStudio{0x20CB2D30, 0xF0DB, 0x498A, {0x8F, 0x0D, 0xD5, 0x88, 0x7C, 0xB6, 0x67, 0xB8}};

class PresetListTest : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(true);
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(device_.Open(&record), S_OK);
        ASSERT_TRUE(list_.Init(device_.GetDevice(), device_.GetEndpoint()));
        ASSERT_TRUE(list_.SetScope(0, 1, &kStudio, 1, 0, 0));
    }
    void TearDown() override
    {
        // The list was initialised from the device's own pointers, so it lets go of them before
        // the device is released; COM is closed last, after everything that uses it.
        list_.Detach();
        device_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }
    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> names;
        for (UINT i = 0; i < list_.GetCount(); ++i) {
            PresetListEntry entry{};
            EXPECT_TRUE(list_.GetEntry(i, &entry));
            // A star marks an entry that is not a factory preset, so one comparison of names
            // checks both order and type.
            names.push_back(entry.displayName.Str() + (entry.type == kFactoryPresetType ? u"" : u"*"));
        }
        return names;
    }
    BOOL SaveText(const std::u16string& name, const std::u16string& text)
    {
        // The size is in bytes and takes in the terminating null: the 7 characters of "<Stdo/>"
        // are passed as 16 bytes. This is what lets a block be read back as a string.
        return list_.Save(name.c_str(), static_cast<UINT>((text.size() + 1) * 2), text.c_str());
    }

    kernel_host::ManualClockScope manual_;
    CStudioDevice device_;
    CPresetList list_;
};

TEST_F(PresetListTest, FactoryPresetsComeFirstThenTheUsersEachInTheOrderOfTheirNamesCaseIgnored)
{
    // Nothing has been listed yet, so the remembered count is 0 although the server already has
    // factory presets.
    EXPECT_EQ(list_.Refresh(0), 0);
    ASSERT_TRUE(SaveText(u"b mix", u"<Stdo/>"));
    ASSERT_TRUE(SaveText(u"A mix", u"<Stdo/>"));
    // A nonzero argument lists anew: 8 factory presets and the 2 just saved.
    EXPECT_EQ(list_.Refresh(1), 10);
    EXPECT_EQ(list_.GetUserPresetCount(), 2u);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Bass", u"Classical", u"Dance", u"Flat", u"Jazz", u"Pop",
                                                    u"Rock", u"Vocal", u"A mix*", u"b mix*"}));
    // The count as it stands, without the server.
    const size_t calls = DcsTest::CallLog().size();
    EXPECT_EQ(list_.Refresh(0), 10);
    EXPECT_EQ(DcsTest::CallLog().size(), calls);
}

TEST_F(PresetListTest, ASavedBlockIsReadBackWholeAndASecondSaveOfTheNameListsItOnce)
{
    list_.Refresh(1);
    const std::u16string text = u"<Stdo><Source/></Stdo>";
    ASSERT_TRUE(SaveText(u"Mix A", text));
    // The name differs in case alone, and the added space tells the second block from the first
    // when it is read back.
    ASSERT_TRUE(SaveText(u"mix a", text + u" "));
    // 8 factory presets and one user preset, with no refresh since the saves: saving updates the
    // list itself.
    ASSERT_EQ(list_.GetCount(), 9u);
    EXPECT_EQ(list_.GetUserPresetCount(), 1u);
    int type = 0;
    // The type tells which kind of preset holds the name, whatever the case of its letters; a
    // caller that does not need it may pass null, as below.
    EXPECT_FALSE(list_.IsNameUnused(u"MIX A", &type));
    EXPECT_EQ(type, static_cast<int>(kUserPresetType));
    EXPECT_FALSE(list_.IsNameUnused(u"rock", &type));
    EXPECT_EQ(type, static_cast<int>(kFactoryPresetType));
    EXPECT_TRUE(list_.IsNameUnused(u"Mix B", nullptr));

    list_.Refresh(1);
    int size = 0;
    // Without a buffer the call gives the size in bytes, hence the halving for the count of
    // characters; a second call with that size fetches the block.
    ASSERT_TRUE(list_.GetPresetData(8, &size, nullptr));
    ASSERT_GT(size, 0);
    std::vector<WCHAR> data(static_cast<size_t>(size) / 2);
    int read = size;
    ASSERT_TRUE(list_.GetPresetData(8, &read, data.data()));
    EXPECT_EQ(std::u16string(data.data()), text + u" ");
    // One past the last entry, which is index 8.
    EXPECT_FALSE(list_.GetPresetData(9, &size, nullptr));
    EXPECT_FALSE(list_.GetPresetData(8, nullptr, nullptr));
}

TEST_F(PresetListTest, DeletingAUserPresetLowersTheUserCountAndMakesTheCustomNameCurrent)
{
    ASSERT_TRUE(SaveText(u"Mine", u"<Stdo/>"));
    list_.Refresh(1);
    ASSERT_TRUE(list_.Select(8));
    UINT index = 0;
    ASSERT_TRUE(list_.FindCurrentIndex(&index));
    EXPECT_EQ(index, 8u);
    CString current;
    ASSERT_TRUE(list_.GetCurrentDisplayName(&current));
    EXPECT_EQ(current.Str(), u"Mine");

    // The deleted preset was the current one, so afterwards no index is current and the lookup
    // overwrites the old 8 with -1.
    ASSERT_TRUE(list_.Delete(8));
    EXPECT_EQ(list_.GetCount(), 8u);
    EXPECT_EQ(list_.GetUserPresetCount(), 0u);
    EXPECT_FALSE(list_.FindCurrentIndex(&index));
    EXPECT_EQ(index, static_cast<UINT>(-1));
    // The server keeps its factory presets.
    EXPECT_FALSE(list_.Delete(0));
    EXPECT_EQ(list_.GetCount(), 8u);
    // Index 8 was valid before the deletion but is now past the end.
    EXPECT_FALSE(list_.Delete(8));
    EXPECT_FALSE(list_.Select(8));
}

TEST_F(PresetListTest, WithoutTheFeatureEveryCallFails)
{
    CPresetList none;
    EXPECT_FALSE(none.Init(nullptr, nullptr));
    EXPECT_EQ(none.Refresh(1), 0);
    EXPECT_FALSE(none.Save(u"Mix", 0, nullptr));
    EXPECT_FALSE(none.SelectCustom());
    EXPECT_EQ(none.GetFeatureState(), E_FAIL);
    PresetListEntry entry{};
    // Filled beforehand to show that a failed call clears the name and leaves no stale text with
    // the caller.
    entry.displayName = u"left over";
    EXPECT_FALSE(none.GetEntry(0, &entry));
    EXPECT_TRUE(entry.displayName.IsEmpty());
}

TEST(PresetName, OneTo128CharactersAfterTrimmingWithoutTheReservedOnes)
{
    // The limit counts what is left after trimming: 128 characters with a space at both ends, 130
    // in all, still pass.
    const std::pair<std::u16string, BOOL> cases[] = {
        {u"Mix A", TRUE},        {u"  Mix A  ", TRUE},   {u"", FALSE},        {u"   ", FALSE},
        {u"a/b", FALSE},         {u"a\\b", FALSE},       {u"a:b", FALSE},     {u"a*b", FALSE},
        {u"a?b", FALSE},         {u"a\"b", FALSE},       {u"a<b", FALSE},     {u"a>b", FALSE},
        {u"a|b", FALSE},         {u"Wow!", FALSE},       {u"a-b_c.d (2)", TRUE},
        {std::u16string(128, u'x'), TRUE},               {std::u16string(129, u'x'), FALSE},
        {u" " + std::u16string(128, u'x') + u" ", TRUE},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidPresetName(CString(name)), valid) << name.size();
}

} // namespace

// The Studio mode component as hosts call it.
#include <cstring>

#include "studio/console/studio_mode.h"
#include "studio/console/tests/studio_console_fixture.h"

namespace {

using StudioModeTest = StudioConsoleTest;

// Until Create or CreateW has succeeded, the component has no console to pass a call to. The calls
// must fail and also leave no trace: after settling, no plug-in has been called and the host's
// callback has not run.
TEST_F(StudioModeTest, EveryCallBeforeCreateFailsAndDoesNothing)
{
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    const KVMODECREATEW wide = WideRecord();
    UINT word = 0;
    EXPECT_EQ(mode_->Show(host_->Window()), E_FAIL);
    EXPECT_EQ(mode_->Destroy(), E_FAIL);
    EXPECT_EQ(mode_->Deactivate(), E_FAIL);
    EXPECT_EQ(mode_->DeviceChanged(&narrow), E_FAIL);
    EXPECT_EQ(mode_->DeviceChangedW(&wide), E_FAIL);
    EXPECT_EQ(mode_->SysCommand(WM_SYSCOMMAND, SC_RESTORE, 0), E_FAIL);
    EXPECT_EQ(mode_->Command(KVMODECMD_GETHWND, &word, 0), E_FAIL);
    EXPECT_EQ(mode_->SetCallback(&StudioConsoleTest::HostCallback, this), E_FAIL);
    Settle();
    EXPECT_TRUE(inputs_.Calls().empty());
    EXPECT_TRUE(hostCalls_.empty());
}

TEST_F(StudioModeTest, ASecondCreateFailsAndTheFirstConsoleStays)
{
    Host();
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    const KVMODECREATEW wide = WideRecord();
    // Both forms of create are refused while a console exists. The window handle is then fetched
    // again and compared, since a replaced console would have a new one.
    EXPECT_EQ(mode_->Create(&narrow), E_FAIL);
    EXPECT_EQ(mode_->CreateW(&wide), E_FAIL);
    UINT word[2] = {};
    ASSERT_EQ(mode_->Command(KVMODECMD_GETHWND, word, 0), S_OK);
    HWND same = nullptr;
    std::memcpy(&same, word, sizeof same);
    EXPECT_EQ(same, window_);
    EXPECT_TRUE(IsWindow(window_));
    // A null callback is refused and the earlier one stays.
    EXPECT_EQ(mode_->SetCallback(nullptr, nullptr), E_FAIL);
    // The click reaches the callback and context set by Host, which shows that the refused null
    // did not overwrite them.
    driver_.Click(window_, kModePickerButton);
    EXPECT_EQ(hostCalls_, std::vector<UINT>({KVMODECB_OPENMODEPICKER}));
}

TEST_F(StudioModeTest, InterfacesInfoAndDescription)
{
    IUnknown* sub = nullptr;
    // The component does not answer for IKVMode, so a host has to ask for IKVMode2.
    EXPECT_EQ(mode_->QueryInterface(IID_IKVMode, reinterpret_cast<void**>(&sub)), E_NOINTERFACE);
    EXPECT_EQ(sub, nullptr);
    ASSERT_EQ(mode_->QueryInterface(IID_IKVMode2, reinterpret_cast<void**>(&sub)), S_OK);
    EXPECT_EQ(sub, static_cast<IUnknown*>(mode_));
    // Gives back the reference QueryInterface added; otherwise the release in TearDown would not
    // be the last and the component would stay alive.
    sub->Release();

    KVPLUGININFO info{};
    ASSERT_EQ(mode_->GetInfo(&info), S_OK);
    EXPECT_EQ(info.nVersionMajor, 2u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);

    // The record lives for the callback only: the test reads what it can keep.
    struct Seen {
        std::u16string name;
        KVPLUGINDESCEX extra;
        UINT size;
        CLSID clsid;
    } seen{};
    // Without captures the lambda converts to a plain function pointer, and its results travel
    // through the context. The name and the extra block are copied, not kept as pointers.
    auto keep = [](UINT, const KVPLUGINDESC* d, void* context) -> HRESULT {
        auto* s = static_cast<Seen*>(context);
        s->name = d->pszName;
        s->extra = *d->pExtra;
        s->size = d->cbSize;
        s->clsid = d->clsid;
        return 0;
    };
    ASSERT_EQ(mode_->Describe(keep, &seen), S_OK);
    EXPECT_EQ(seen.name, ResourceString(2));
    EXPECT_EQ(seen.size, sizeof(KVPLUGINDESC));
    EXPECT_EQ(seen.clsid, CLSID_StudioModeConsole);
    EXPECT_EQ(seen.extra.cbSize, 268u);
    EXPECT_EQ(seen.extra.nOrder, 30u);
    EXPECT_STREQ(seen.extra.szText, "Bitmap");
}

TEST_F(StudioModeTest, DeviceChangedWBracketsEveryPluginAsDeviceChangedDoes)
{
    Host();
    // Discards the calls made while hosting, so that the log starts with the device change.
    inputs_.Calls();
    const KVMODECREATEW wide = WideRecord();
    ASSERT_EQ(mode_->DeviceChangedW(&wide), S_OK);
    Settle();
    const std::vector<std::string> wideCalls = inputs_.Calls();
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    ASSERT_EQ(mode_->DeviceChanged(&narrow), S_OK);
    Settle();
    const std::vector<std::string> narrowCalls = inputs_.Calls();
    EXPECT_EQ(wideCalls, narrowCalls);
    // Two commands carry 0 before the new device is set, and the same two carry 1 after it, in the
    // same order.
    const std::vector<std::string> expected{"Command F0000002 0 0", "Command F0000001 0 0", "SetDevice device",
                                            "Command F0000002 1 0", "Command F0000001 1 0"};
    ASSERT_GE(wideCalls.size(), expected.size());
    // The first five calls are compared and others may follow; the size check above keeps begin()
    // + 5 within the vector.
    EXPECT_EQ(std::vector<std::string>(wideCalls.begin(), wideCalls.begin() + 5), expected);
}

TEST_F(StudioModeTest, TheLastReleaseDeactivatesAndDestroys)
{
    Host();
    EXPECT_EQ(inputs_.LiveCount(), 1);
    inputs_.Calls();
    mode_->Release();
    // Cleared so that TearDown does not release the component a second time.
    mode_ = nullptr;
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(inputs_.LiveCount(), 0);
    const std::vector<std::string> calls = inputs_.Calls();
    ASSERT_FALSE(calls.empty());
    // The plug-in must give up the device before anything else happens to it, and its deletion
    // must be the last entry.
    EXPECT_EQ(calls.front(), "ReleaseDevice");
    EXPECT_EQ(calls.back(), "Deleted");
}

class StudioModeWithoutServerTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which decides there whether to register the server.
        withServer_ = false;
        StudioConsoleTest::SetUp();
    }
};

TEST_F(StudioModeWithoutServerTest, CreateWFailsOnADeviceItCannotOpenWhileCreateSucceeds)
{
    const KVMODECREATEW wide = WideRecord(u"No such card");
    EXPECT_EQ(mode_->CreateW(&wide), E_FAIL);
    KVMODECREATE narrow{};
    narrow.cbSize = sizeof narrow;
    std::strcpy(narrow.szDevice, "No such card");
    // The failed CreateW has left the component without a console, so this create on the same
    // object is not refused as a second one. The narrow form succeeds although the device cannot
    // be opened.
    EXPECT_EQ(mode_->Create(&narrow), S_OK);
    EXPECT_EQ(mode_->Create(nullptr), E_FAIL);
}

// Names are converted within their fields and always terminated.
TEST(StudioDeviceNameTest, ConversionsStayInTheirFieldsAndTerminate)
{
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const std::u16string longWide(256, u'a');                             // fills the field, no terminator
    // In UTF-8 this would need 254 + 2 bytes and a terminator, 257 in a field of 256. The last
    // character is dropped whole rather than cut in half, which leaves the 254 letters.
    const std::u16string accents = std::u16string(254, u'b') + u"\u00e9"; // the last character takes two bytes
    const Case cases[] = {
        {u"Speakers", "Speakers"},
        {longWide, std::string(255, 'a')},
        {accents, std::string(254, 'b')},
        {u"", ""},
    };
    for (const Case& c : cases) {
        KVMODECREATEW wide{};
        // Copies at most the field's 256 characters, so the long case leaves no room for a
        // terminator in the source.
        std::copy_n(c.wide.begin(), std::min<size_t>(c.wide.size(), 256), wide.szDevice);
        KVMODECREATE narrow;
        // Filled with letters so that a missing terminator would show up as extra characters in
        // the comparison below.
        std::memset(&narrow, 'x', sizeof narrow);
        NarrowDeviceName(wide, &narrow);
        EXPECT_EQ(narrow.cbSize, sizeof(KVMODECREATE));
        EXPECT_EQ(std::string(narrow.szDevice), c.narrow);
    }
    KVMODECREATE narrow{};
    std::memset(narrow.szDevice, 'c', sizeof narrow.szDevice); // no terminator in the field
    // Left uninitialised: the conversion has to set every field itself, including the null device
    // ID pointer and its count of 256. The 256 letters of the source become 255 and a terminator.
    KVMODECREATEW wide;
    WidenDeviceName(narrow, &wide);
    EXPECT_EQ(wide.cbSize, sizeof(KVMODECREATEW));
    EXPECT_EQ(std::u16string(wide.szDevice), std::u16string(255, u'c'));
    EXPECT_EQ(wide.pszDeviceId, nullptr);
    EXPECT_EQ(wide.cchDeviceId, 256u);
}

} // namespace

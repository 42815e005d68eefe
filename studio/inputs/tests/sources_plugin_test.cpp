// The sources plug-in as the plug-in manager and the console see it: registered under the Studio category,
// described, initialised once, given a pane, asked whether it may close and released.
#include "studio/inputs/tests/sources_fixture.h"

namespace {

// The starting values differ from what the test expects, so a field the callback did not fill
// cannot pass by chance.
struct PluginDescription {
    int calls = 0;
    UINT code = 99;
    UINT size = 0;
    GUID reserved{1, 0, 0, {}};
    CLSID clsid{};
    bool nameNull = false;
    std::u16string description;
    bool rectNull = false;
    UINT last = 99;
};

// The text is copied into a string, so the checks made after Describe has returned do not depend
// on how long the description lives.
HRESULT RecordDescription(UINT code, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<PluginDescription*>(context);
    ++out->calls;
    out->code = code;
    out->size = d->cbSize;
    out->reserved = d->guidReserved;
    out->clsid = d->clsid;
    out->nameNull = d->pszName == nullptr;
    out->description = d->pszDescription ? d->pszDescription : u"";
    out->rectNull = d->pDefaultRect == nullptr;
    out->last = d->dwReserved;
    return E_FAIL;  // ignored
}

// Takes the plug-in from the installed library. sources_ then stays null, so Pane, Window and
// Strip give null and the tests reach the plug-in by its interface alone.
class SourcesPluginTest : public SourcesFixture {
protected:
    SourcesPluginTest() { inProcess_ = false; }
};

TEST_F(SourcesPluginTest, RegisteredUnderTheStudioCategoryAndDescribesItself)
{
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_StudioInputs, name, 128, nullptr), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Studio Mode Sources Plugin");

    Create();
    PluginDescription d;
    // S_OK although the recorder answers E_FAIL.
    EXPECT_EQ(plugin_->Describe(RecordDescription, &d), S_OK);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.code, 0u);
    EXPECT_EQ(d.size, sizeof(KVPLUGINDESC));
    EXPECT_EQ(d.reserved, GUID_NULL);
    EXPECT_EQ(d.clsid, CLSID_StudioInputs);
    EXPECT_TRUE(d.nameNull);
    EXPECT_EQ(d.description, u"Studio Mode Sources Plugin");
    EXPECT_TRUE(d.rectNull);
    EXPECT_EQ(d.last, 0u);

    // cbSize is the caller's and must come back as 77, while the three nines are overwritten.
    KVPLUGININFO info{77, 9, 9, 9};
    EXPECT_EQ(plugin_->GetInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, 77u);
    EXPECT_EQ(info.nVersionMajor, 1u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);
}

TEST_F(SourcesPluginTest, InitialisesOnceAndNeedsItsPane)
{
    OpenDevices();
    Create();
    EXPECT_EQ(plugin_->SetDevice(&device_), E_FAIL);
    ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
    EXPECT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), E_FAIL);
    RECT rect{};
    // A rectangle set before the pane exists is accepted and kept: the pane created below reports
    // left 1 and bottom 612.
    EXPECT_EQ(plugin_->SetRect(1, 2, 573, 612), S_OK);
    EXPECT_EQ(plugin_->GetRect(&rect), E_FAIL);
    UINT answer = 7;
    EXPECT_EQ(plugin_->Command(KVSDCMD_QUERY_CLOSE, reinterpret_cast<UINT_PTR>(&answer), 0), E_FAIL);
    EXPECT_EQ(plugin_->Show(TRUE), E_FAIL);
    EXPECT_EQ(plugin_->CreateWindow(FALSE, nullptr), E_FAIL);

    ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
    EXPECT_EQ(plugin_->CreateWindow(TRUE, &host_), E_FAIL);
    ASSERT_EQ(plugin_->GetRect(&rect), S_OK);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 612);
    EXPECT_EQ(plugin_->SetDevice(&device_), S_OK);
    EXPECT_EQ(plugin_->Command(KVSDCMD_QUERY_CLOSE, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK);
    EXPECT_EQ(answer, 1u);
    // Set back to 7 before each query, so that an answer of 1 is known to come from that call.
    answer = 7;
    EXPECT_EQ(plugin_->Command(KVSDCMD_QUERY_MODECHANGE, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK);
    EXPECT_EQ(answer, 1u);
    answer = 7;
    // An unknown command succeeds but leaves the answer alone.
    EXPECT_EQ(plugin_->Command(0x1234, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK);
    EXPECT_EQ(answer, 7u);
}

TEST_F(SourcesPluginTest, TheLastReleaseDestroysALivePane)
{
    Host();
    ASSERT_TRUE(IsWindow(pane_));
    // Detach takes the reference out of its holder, so this Release is the last one and teardown
    // does not repeat it.
    plugin_.Detach()->Release();
    EXPECT_FALSE(IsWindow(pane_));
}

}  // namespace

// The auxiliary plug-in as the plug-in manager and the console see it: registered under the Studio
// category, described, initialised once, given a pane, placed, refreshed and released.
#include "studio/aux/tests/aux_pane_fixture.h"

#include <cstring>

namespace {

// What Describe hands to its callback. The starting values of code, reserved, rect and last differ
// from those the test expects, so a field that is never filled in shows up as a failure.
struct PluginDescription {
    int calls = 0;
    UINT code = 99;
    UINT size = 0;
    GUID reserved{1, 0, 0, {}};
    CLSID clsid{};
    bool nameNull = false;
    std::u16string description;
    RECT rect{-1, -1, -1, -1};
    UINT last = 99;
};

HRESULT RecordDescription(UINT code, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<PluginDescription*>(context);
    ++out->calls;
    out->code = code;
    out->size = d->cbSize;
    out->reserved = d->guidReserved;
    out->clsid = d->clsid;
    out->nameNull = d->pszName == nullptr;
    // Text and rectangle are copied, so the test does not rely on the record's pointers after the
    // callback has returned. A null description becomes an empty string.
    out->description = d->pszDescription ? d->pszDescription : u"";
    if (d->pDefaultRect) out->rect = *d->pDefaultRect;
    out->last = d->dwReserved;
    // The test still expects S_OK from Describe, so the callback's failure must not be passed on.
    return E_FAIL;  // ignored
}

using AuxPluginTest = AuxPaneFixture;

TEST_F(AuxPluginTest, RegisteredUnderTheStudioCategoryAndDescribesItself)
{
    UINT count = 0;
    // Without an array the call only counts. The count must be 1 before the second call, which has
    // room for a single CLSID.
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Studio", nullptr, &count), KVINTRFC_OK);
    ASSERT_EQ(count, 1u);
    CLSID found{};
    ASSERT_EQ(KVEnumComponents(u"CATEGORY_Studio", &found, &count), KVINTRFC_OK);
    EXPECT_EQ(found, CLSID_StudioAux);
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_StudioAux, name, 128, nullptr), KVINTRFC_OK);
    // This is the name in the component table; the text Describe gives below is a different one,
    // with "Aux" for "Auxiliary".
    EXPECT_EQ(std::u16string(name), u"Studio Mode Auxiliary Effects Plugin");

    Create();
    PluginDescription d;
    EXPECT_EQ(plugin_->Describe(RecordDescription, &d), S_OK);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.code, 0u);
    EXPECT_EQ(d.size, sizeof(KVPLUGINDESC));
    EXPECT_EQ(d.reserved, GUID_NULL);
    EXPECT_EQ(d.clsid, CLSID_StudioAux);
    EXPECT_TRUE(d.nameNull);
    EXPECT_EQ(d.description, u"Studio Mode Aux Effects Plugin");
    EXPECT_EQ(d.rect.left, 0);
    EXPECT_EQ(d.rect.top, 0);
    EXPECT_EQ(d.rect.right, 300);
    EXPECT_EQ(d.rect.bottom, 215);
    EXPECT_EQ(d.last, 0u);

    KVPLUGININFO info{77, 9, 9, 9};
    EXPECT_EQ(plugin_->GetInfo(&info), S_OK);
    // The size passed in is left alone, while the three 9s are overwritten with the version.
    EXPECT_EQ(info.cbSize, 77u);
    EXPECT_EQ(info.nVersionMajor, 1u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);
}

TEST_F(AuxPluginTest, InitialisesOnceAndNeedsItsPane)
{
    OpenDevices();
    Create();
    // The options themselves are ignored; the result only tells whether Initialise has succeeded.
    EXPECT_EQ(plugin_->SetOptions(1, 2), E_FAIL);
    ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
    EXPECT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), E_FAIL);
    EXPECT_EQ(plugin_->SetOptions(1, 2), S_OK);

    // Without pane: the device calls, the rectangle, the state text and the commands fail; GetState does not.
    EXPECT_EQ(plugin_->SetDevice(&device_), E_FAIL);
    EXPECT_EQ(plugin_->ReleaseDevice(), E_FAIL);
    RECT rect{};
    EXPECT_EQ(plugin_->GetRect(&rect), E_FAIL);
    // Unlike GetRect this succeeds without a pane, because the rectangle is stored for the pane to
    // come.
    EXPECT_EQ(plugin_->SetRect(10, 20, 310, 235), S_OK);
    EXPECT_EQ(plugin_->Show(TRUE), E_FAIL);
    EXPECT_EQ(plugin_->SetState(KVSDSTATE{6, CString(u"<Aux/>")}), E_FAIL);
    UINT answer = 5;
    EXPECT_EQ(plugin_->Command(KVSDCMD_QUERY_CLOSE, reinterpret_cast<UINT_PTR>(&answer), 0), E_FAIL);
    EXPECT_EQ(plugin_->CreateWindow(FALSE, nullptr), E_FAIL);
    // 42 is not the length of "kept", so a GetState that rewrote the record would be noticed.
    KVSDSTATE state{42, CString(u"kept")};
    EXPECT_EQ(plugin_->GetState(&state), S_OK);
    EXPECT_EQ(state.cchText, 42u);
    EXPECT_EQ(state.text.Str(), u"kept");

    // The pane is made hidden; the rectangle stored before is now read back.
    ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
    // One pane at a time: a second creation is refused while the first exists.
    EXPECT_EQ(plugin_->CreateWindow(TRUE, &host_), E_FAIL);
    const HWND pane = GetWindow(host_.m_hWnd, GW_CHILD);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(IsWindowVisible(pane));
    ASSERT_EQ(plugin_->GetRect(&rect), S_OK);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 235);
    EXPECT_EQ(plugin_->GetState(&state), S_OK);
    EXPECT_EQ(state.cchText, 42u);
    // FALSE destroys the pane, and the host window is not needed for that.
    EXPECT_EQ(plugin_->CreateWindow(FALSE, nullptr), S_OK);
    EXPECT_FALSE(IsWindow(pane));
}

TEST_F(AuxPluginTest, PlacingAHiddenPaneKeepsItHidden)
{
    OpenDevices();
    Create();
    ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
    ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
    const HWND pane = GetWindow(host_.m_hWnd, GW_CHILD);
    // 305 - 5 = 300 and 221 - 6 = 215, the sizes checked below. The placement flags do not include
    // showing the window, so only Show makes it visible.
    ASSERT_EQ(plugin_->SetRect(5, 6, 305, 221), S_OK);
    EXPECT_FALSE(IsWindowVisible(pane));
    RECT placed{};
    GetWindowRect(pane, &placed);
    EXPECT_EQ(placed.right - placed.left, 300);
    EXPECT_EQ(placed.bottom - placed.top, 215);
    ASSERT_EQ(plugin_->Show(TRUE), S_OK);
    EXPECT_TRUE(IsWindowVisible(pane));
    ASSERT_EQ(plugin_->Show(FALSE), S_OK);
    EXPECT_FALSE(IsWindowVisible(pane));
}

TEST_F(AuxPluginTest, CommandsAnswerNothingAndRefreshReadsTheDeviceAgain)
{
    Host();
    EXPECT_TRUE(Enabled(1001));  // the reverb's volume
    UINT answer = 5;
    // The query commands get the address of answer but must leave it at 5, and even an unknown
    // code such as 0x1234 succeeds.
    for (UINT code : {KVSDCMD_QUERY_MODECHANGE, KVSDCMD_QUERY_CLOSE, KVSDCMD_BRACKET1, KVSDCMD_BRACKET2, 0x1234u})
        EXPECT_EQ(plugin_->Command(code, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK) << code;
    EXPECT_EQ(answer, 5u);

    // Released, the pane keeps showing what it showed; a refresh without device clears it.
    ASSERT_EQ(plugin_->ReleaseDevice(), S_OK);
    Settle();
    EXPECT_TRUE(Enabled(1001));
    ASSERT_EQ(plugin_->Command(KVSDCMD_REFRESH, 0, 0), S_OK);
    Settle();
    EXPECT_FALSE(Enabled(1001));
    EXPECT_TRUE(Visible(AuxNoVolumeId(1)));

    // The state text is not read: the pane reads the device again.
    ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
    Settle();
    EXPECT_TRUE(Enabled(1001));
    ASSERT_EQ(plugin_->ReleaseDevice(), S_OK);
    // With the device already released, the cleared column proves that this call led to a refresh,
    // and S_OK that the text was not parsed.
    ASSERT_EQ(plugin_->SetState(KVSDSTATE{9, CString(u"not XML")}), S_OK);
    Settle();
    EXPECT_FALSE(Enabled(1001));
}

TEST_F(AuxPluginTest, TheLastReleaseDestroysThePane)
{
    Host();
    ASSERT_TRUE(IsWindow(pane_));
    plugin_->AddRef();
    // The extra reference takes the count to 2, so this release leaves 1 and the pane must survive
    // it.
    EXPECT_EQ(plugin_->Release(), 1u);
    EXPECT_TRUE(IsWindow(pane_));
    // Detach gives up the pointer without releasing it, so the last release happens here and is
    // not repeated when the fixture is torn down.
    EXPECT_EQ(plugin_.Detach()->Release(), 0u);
    EXPECT_FALSE(IsWindow(pane_));
}

}  // namespace

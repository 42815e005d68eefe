// The editor component as its hosts use it: the binding it keeps, its one panel, its answers.
#include "studio/effecteditor/tests/editor_fixture.h"

namespace {

// A second IID under which the editor answers with the very same interface pointer; the test below
// compares the two addresses.
constexpr IID kAlternateIid{0x341D0CF0, 0x4701, 0x46C6, {0x9E, 0x16, 0x44, 0x90, 0xCB, 0x21, 0xB2, 0x48}};

class EffectEditorTest : public EditorFixture {};

TEST_F(EffectEditorTest, TheAlternateIidGivesTheSameInterface)
{
    OpenCard();
    CreateEditor();
    void* alternate = nullptr;
    ASSERT_EQ(editor_->QueryInterface(kAlternateIid, &alternate), S_OK);
    EXPECT_EQ(alternate, static_cast<void*>(editor_));
    // The successful QueryInterface added a reference, which has to be given back or the editor
    // would outlive its last Release.
    static_cast<IUnknown*>(alternate)->Release();
    void* other = nullptr;
    EXPECT_EQ(editor_->QueryInterface(IID_IKVSDPlugin, &other), E_NOINTERFACE);
    KVPLUGININFO info{};
    EXPECT_EQ(editor_->GetInfo(&info), S_OK);
    EXPECT_EQ(info.nVersionMajor, 1u);
    EXPECT_EQ(info.nVersionMinor, 0u);
    EXPECT_EQ(info.nVersionExtra, 1u);
}

TEST_F(EffectEditorTest, ShowNeedsABindingAndANullHalfIsRefused)
{
    OpenCard();
    CreateEditor();
    // Created but not yet bound, the editor refuses both Show and state 12, and no window comes
    // into being.
    EXPECT_EQ(editor_->Show(TRUE), E_FAIL);
    EXPECT_EQ(editor_->QueryState(12, 0, 0), E_FAIL);
    EXPECT_EQ(FindPanel(), nullptr);
    Bind();
    // Neither half may be missing; the binding stays what it was.
    EXPECT_EQ(editor_->SetDevice(nullptr, device_.EffectSlots()[1].Get()), E_FAIL);
    EXPECT_EQ(editor_->SetDevice(other_.GetDevice(), nullptr), E_FAIL);
    EXPECT_EQ(editor_->SetEndpoint(nullptr, device_.EffectSlots()[1].Get()), E_FAIL);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    panel_ = FindPanel();
    ASSERT_NE(panel_, nullptr);
    EXPECT_EQ(Control(28000)->text, u"Effects Editor - Slot 1");
    EXPECT_EQ(editor_->QueryState(12, 0, 0), S_OK);
    EXPECT_EQ(editor_->QueryState(13, 0, 0), S_OK);
    EXPECT_EQ(editor_->QueryState(5, 0, 0), S_OK);
}

TEST_F(EffectEditorTest, ShowTwiceKeepsOneWindowAndReloads)
{
    Open();
    EXPECT_EQ(Control(28002)->text, u"Chorus");
    // The slot's effect changes under a shown panel; the second Show has to reuse the window and
    // read the slot again.
    LoadInSlot(0, KIVA_EFFECT_REVERB);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    EXPECT_EQ(FindPanel(), panel_);
    EXPECT_EQ(Control(28002)->text, u"Reverb");
    // A new binding while the panel is shown rebinds and reloads it at once.
    IUnknown* second = device_.EffectSlots()[1].Get();
    // Both pointers are borrowed, so a reference is added to each before they are handed to
    // SetEndpoint, as ShowFake does for its fake object.
    second->AddRef();
    device_.GetEndpoint()->AddRef();
    ASSERT_EQ(editor_->SetEndpoint(device_.GetEndpoint(), second), S_OK);
    Settle();
    EXPECT_EQ(FindPanel(), panel_);
    EXPECT_EQ(Control(28000)->text, u"Effects Editor - Slot 2");
}

TEST_F(EffectEditorTest, QueryStateRefusesWhileABoxIsOpen)
{
    Open();
    HRESULT during = S_OK;
    // Queued before the click: the click stays inside the preset box's modal loop, and only this
    // callback can ask for the state there and then close the box.
    driver_.WhenIdle([&] {
        during = editor_->QueryState(12, 0, 0);
        HWND dialog = FindWindowW(nullptr, u"Effect Preset");
        driver_.CloseDialog(dialog, IDCANCEL);
    });
    EXPECT_TRUE(driver_.Click(panel_, 28005));
    EXPECT_EQ(during, E_FAIL);
    EXPECT_EQ(editor_->QueryState(12, 0, 0), S_OK);
}

TEST_F(EffectEditorTest, TheLastReleaseDestroysAShownPanel)
{
    Open();
    ASSERT_TRUE(IsWindow(panel_));
    editor_->Release();
    // The reference is gone, so the pointer is cleared and nothing can release it again.
    editor_ = nullptr;
    EXPECT_FALSE(IsWindow(panel_));
    EXPECT_EQ(FindPanel(), nullptr);
}

TEST_F(EffectEditorTest, ShowFalseDestroysThePanel)
{
    Open();
    EXPECT_EQ(editor_->Show(FALSE), S_OK);
    EXPECT_FALSE(IsWindow(panel_));
    // State 13 is S_OK for a shown panel and fails once the window is destroyed.
    EXPECT_EQ(editor_->QueryState(13, 0, 0), E_FAIL);
}

}  // namespace

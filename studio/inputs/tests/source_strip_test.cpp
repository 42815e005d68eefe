// A page's strips driven as a person would: the solo group over three ASIO strips, the strip menu that
// reorders, the effect place and its menu, the send dials and a send written by another client.
#include "studio/inputs/tests/sources_fixture.h"

#include "platform/win32/user32/menu.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/source_levels.h"

namespace {

// Works the strips through clicks, menus and dials, then checks the outcome from the other side:
// other_ is a second client that reads the same sources, so a pass means the change left the pane.
// Click settles after each press, and menu picks or message box answers are queued before the
// action that needs them. Strip positions start at 0, and on the MCW and MIDI pages position 0 is
// the mixer line.
class SourceStripTest : public SourcesFixture {
protected:
    // Three ASIO sources: the card's inputs flagged 0x4.
    void HostAsio()
    {
        // The flags are set in Host's callback so that the pane already finds three ASIO sources
        // when it opens.
        Host([] {
            for (const char* input : {"Line In", "Microphone", "Digital In"}) DcsTest::SetObjectFlags(input, 0x4);
        });
        // The other client opened before the flags: it opens again to see the same lists.
        other_.Release();
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(other_.Open(&record), S_OK);
        SelectTab(CSourcesDlg::kAsioPage);
        ASSERT_NE(Window(CSourcesDlg::kAsioPage), nullptr);
        ASSERT_EQ(Window(CSourcesDlg::kAsioPage)->Panels().size(), 3u);
    }
    // The other client's mute of the ASIO source's left level (method 12).
    bool AsioMuted(size_t index)
    {
        // The index is a place in the other client's list, which these tests take to run in the
        // same order as the strips. EXPECT does not stop the function, hence the null test; a
        // failed lookup is reported and then reads as unmuted.
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(other_.Flag4List()[index].Get(), &left, &right));
        BOOL mute = FALSE;
        if (left) left->GetMute(&mute);
        return mute != FALSE;
    }
    void Click(CSourcePanelDlg* strip, UINT id)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so later checks in
        // the test still run.
        ASSERT_TRUE(driver_.Click(strip->m_hWnd, id)) << id;
        Settle();
    }
    // Reads the one character after P=" as a digit, so P="4" gives 4 but P="12" would give 1: use
    // it only for places 0 to 9. A missing name gives -1. The first match in the whole document
    // counts, so a name must not also appear earlier on another page.
    std::vector<int> Places(KVSDSTATE& state, const std::vector<std::u16string>& names)
    {
        std::vector<int> places;
        for (const std::u16string& name : names) {
            const std::u16string key = u"N=\"" + name + u"\" P=\"";
            const size_t at = state.text.Str().find(key);
            places.push_back(at == std::u16string::npos ? -1 : state.text.Str()[at + key.size()] - u'0');
        }
        return places;
    }
};

TEST_F(SourceStripTest, SoloMutesTheOthersAndItsReleaseRestoresTheMutesSetBefore)
{
    HostAsio();
    CSourcePanelDlg* a = Strip(CSourcesDlg::kAsioPage, 0);
    CSourcePanelDlg* b = Strip(CSourcesDlg::kAsioPage, 1);
    // Strip 0 is muted by hand before the solo so that its mute can be told from the one the solo
    // puts on strip 2.
    Click(a, kStripMute);
    ASSERT_TRUE(AsioMuted(0));

    Click(b, kStripSolo);
    EXPECT_TRUE(Checked(b, kStripSolo));
    EXPECT_TRUE(AsioMuted(0));
    EXPECT_FALSE(AsioMuted(1));
    EXPECT_TRUE(AsioMuted(2));
    EXPECT_EQ(Window(CSourcesDlg::kAsioPage)->GetSoloCount(), 1);

    // The same button releases the solo. Mutes go from on, off, on back to on, off, off: strip 0
    // keeps the mute it had before, and strip 2 loses the one the solo gave it.
    Click(b, kStripSolo);
    EXPECT_FALSE(Checked(b, kStripSolo));
    EXPECT_TRUE(AsioMuted(0));
    EXPECT_FALSE(AsioMuted(1));
    EXPECT_FALSE(AsioMuted(2));
    EXPECT_EQ(Window(CSourcesDlg::kAsioPage)->GetSoloCount(), 0);
}

// With strip 1 soloed, its mute button ends the solo and leaves strip 1 itself muted. Strips 0 and
// 2 were muted only by the solo, so both come back.
TEST_F(SourceStripTest, MutingASoloedStripDropsItsSolo)
{
    HostAsio();
    CSourcePanelDlg* b = Strip(CSourcesDlg::kAsioPage, 1);
    Click(b, kStripSolo);
    ASSERT_TRUE(AsioMuted(2));
    Click(b, kStripMute);
    EXPECT_EQ(b->GetSolo(), 0);
    EXPECT_EQ(Window(CSourcesDlg::kAsioPage)->GetSoloCount(), 0);
    EXPECT_TRUE(AsioMuted(1));
    EXPECT_FALSE(AsioMuted(0));
    EXPECT_FALSE(AsioMuted(2));
}

TEST_F(SourceStripTest, TheStripMenuListsTheStripsAndSwapsTwo)
{
    Host();
    SelectTab(CSourcesDlg::kMidiPage);
    CSourceWnd* midi = Window(CSourcesDlg::kMidiPage);
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(midi->Panels().size(), 17u);
    CSourcePanelDlg* second = Strip(CSourcesDlg::kMidiPage, 2);
    CSourcePanelDlg* fourth = Strip(CSourcesDlg::kMidiPage, 4);
    CString secondName, fourthName;
    second->GetName(&secondName);
    fourth->GetName(&fourthName);
    RECT secondPlace{}, fourthPlace{};
    second->GetWindowRect(&secondPlace);
    fourth->GetWindowRect(&fourthPlace);

    // Empties the record of earlier menus so that the count below covers this click alone. The
    // pick is queued before the menu opens; item ids are the first id plus a strip position, so
    // this one means position 4.
    TakeTrackedMenus();
    driver_.PickMenuItem(kStripMenuFirst + 4);
    ::SendMessageW(second->m_hWnd, WM_RBUTTONDOWN, 0, 0);
    Settle();
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 17u);
    // One item for each strip, in strip order, with the check mark on the strip that was clicked,
    // position 2.
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(menus[0].items[i].id, kStripMenuFirst + i);
        EXPECT_EQ((menus[0].items[i].flags & MF_CHECKED) != 0, i == 2) << i;
    }

    // Comparing pointers shows that the two strips traded places as objects and were not rebuilt.
    // The rectangles below show that their windows moved as well.
    EXPECT_EQ(Strip(CSourcesDlg::kMidiPage, 2), fourth);
    EXPECT_EQ(Strip(CSourcesDlg::kMidiPage, 4), second);
    RECT moved{};
    fourth->GetWindowRect(&moved);
    EXPECT_EQ(moved.left, secondPlace.left);
    second->GetWindowRect(&moved);
    EXPECT_EQ(moved.left, fourthPlace.left);

    KVSDSTATE state{0, CString()};
    ASSERT_EQ(plugin_->GetState(&state), S_OK);
    // The saved document must follow the swap: the strip that was at 2 is now written with place
    // 4, and the other with place 2.
    EXPECT_EQ(Places(state, {secondName.Str(), fourthName.Str()}), (std::vector<int>{4, 2}));
}

TEST_F(SourceStripTest, TheEffectMenuLoadsAndRemovesAnEffect)
{
    Host();
    SelectTab(CSourcesDlg::kMcwPage);
    CSourcePanelDlg* wave = Strip(CSourcesDlg::kMcwPage, 1);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->PanelType(), CSourcePanelDlg::kMcw);
    // Entry 0 of the other client's list is the source behind strip 1, because the mixer line
    // takes strip 0.
    IUnknown* source = other_.Flag1List()[0].Get();

    TakeTrackedMenus();
    driver_.PickMenuItem(u"Chorus");
    Click(wave, kStripInsert);
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_FALSE(menus[0].items.empty());
    EXPECT_EQ(menus[0].items[0].id, kEffectMenuNone);
    EXPECT_EQ(menus[0].items[0].text, u"No Effect");
    // The expected items come from the device, not from a fixed list. "No Effect" takes item 0, so
    // offered effect 0 is item 1, and the menu is one longer than the list.
    std::vector<EffectTypeEntry> offered;
    ASSERT_TRUE(device_.GetEffectTypes(&offered, wave->Source(), 1));
    ASSERT_EQ(menus[0].items.size(), offered.size() + 1);
    for (size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(menus[0].items[i + 1].text, offered[i].DisplayName);
    EXPECT_EQ(GetEffectDisplayName(source), u"Chorus");
    EXPECT_EQ(Control(wave, kStripInsert)->text, u"Chorus");

    driver_.PickMenuItem(kEffectMenuNone);
    Click(wave, kStripInsert);
    // A type code of -1 stands for no effect on the source.
    EXPECT_EQ(GetEffectTypeCode(source), -1);
    EXPECT_EQ(Control(wave, kStripInsert)->text, u"No Effect");
}

TEST_F(SourceStripTest, ASourceThatTakesNoEffectSaysSoInsteadOfAMenu)
{
    Host();
    // Each effect type is turned down for this source before the page is selected, so the strip is
    // already built with nothing to offer.
    for (const auto& type : device_.EffectTypeList()) DcsTest::SetEffectAcceptance("Wave", type->Id, S_OK, 0);
    SelectTab(CSourcesDlg::kMcwPage);
    CSourcePanelDlg* wave = Strip(CSourcesDlg::kMcwPage, 1);
    ASSERT_NE(wave, nullptr);
    // The place's buttons are off; the command itself still says why.
    EXPECT_FALSE(Enabled(wave, kStripInsert));
    TakeTrackedMenus();
    // Queued first because SendMessage does not return until the command has been handled.
    driver_.AnswerNextMessageBox(IDOK);
    ::SendMessageW(wave->m_hWnd, WM_COMMAND, kStripInsert, 0);
    Settle();
    EXPECT_TRUE(TakeTrackedMenus().empty());
    const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"This source takes no effect.");
    EXPECT_EQ(boxes[0].caption, u"Studio Mode");
}

TEST_F(SourceStripTest, ASendDialWritesItsSendOnBothLevelsAndFollowsAnotherClient)
{
    Host();
    SelectTab(CSourcesDlg::kMcwPage);
    CSourcePanelDlg* wave = Strip(CSourcesDlg::kMcwPage, 1);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->SendLink(1).IsEnabled());
    ComRef<IKVChannelLevel> left, right;
    ASSERT_TRUE(GetStereoLevels(other_.Flag1List()[0].Get(), &left, &right));
    float before = 0;
    // Level indexes run one ahead of the dials: dial 1 writes index 2, and dial 0 writes index 1.
    ASSERT_EQ(left->GetIndexed(2, &before), S_OK);
    ASSERT_TRUE(driver_.TurnDial(wave->m_hWnd, kStripSendDial + 1, -20));
    Settle();
    float l = 0, r = 0;
    ASSERT_EQ(left->GetIndexed(2, &l), S_OK);
    ASSERT_EQ(right->GetIndexed(2, &r), S_OK);
    EXPECT_NE(l, before);
    EXPECT_FLOAT_EQ(l, r);
    float other = 0;
    ASSERT_EQ(left->GetIndexed(1, &other), S_OK);
    // Index 1 is compared with the starting value of index 2, so the check relies on both sends
    // starting out equal.
    EXPECT_FLOAT_EQ(other, before);

    const int shown = wave->SendLink(0).GetPos();
    // Written by the other client with no click in the pane, so the dial can move only if the
    // strip hears of the change.
    ASSERT_EQ(left->SetIndexed(1, -6.0f), S_OK);
    Settle();
    EXPECT_NE(wave->SendLink(0).GetPos(), shown);
}

// Two effect slots in the feature order enable dials 0 and 1 and leave 2 and 3 off. The order
// replaces the usual features and names no MIDI source, so the MIDI page has no window at all.
TEST_F(SourceStripTest, WithTwoEffectSlotsTheLastTwoSendsStayDisabled)
{
    Host([] { DcsTest::SetFeatureOrder({"Effect Slot 1", "Effect Slot 2", "Wave", "Line In"}); });
    SelectTab(CSourcesDlg::kMcwPage);
    CSourcePanelDlg* wave = Strip(CSourcesDlg::kMcwPage, 1);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->SendLink(0).IsEnabled());
    EXPECT_TRUE(wave->SendLink(1).IsEnabled());
    EXPECT_FALSE(wave->SendLink(2).IsEnabled());
    EXPECT_FALSE(wave->SendLink(3).IsEnabled());
    EXPECT_EQ(Window(CSourcesDlg::kMidiPage), nullptr);
}

}  // namespace

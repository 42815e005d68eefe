// The themed tab strip's wrapper: each member sends its command with its value, and the strip keeps the
// tabs, the selection and the page area, tells its parent of a click and shows its tabs in a picture.
#include "console/framework/thm_control_wp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "outside/skinwork/skin_geometry.h"
#include "console/framework/testing/themed_screen.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/temp_folder.h"

namespace {

constexpr UINT kTabs = 5100;
constexpr UINT kTabDial = 5101;

// A skinned window that keeps the tab strip's callbacks.
class TabScreen : public CWnd {
public:
    // The tab's index and the strip's window handle, in the order the strip reported them.
    std::vector<std::pair<WPARAM, LPARAM>> callbacks;

protected:
    LRESULT OnTab(WPARAM index, LPARAM strip)
    {
        callbacks.emplace_back(index, strip);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// The callback message gets its number at run time, so the map refers to the variable that holds
// it.
BEGIN_MESSAGE_MAP(TabScreen, CWnd)
    ON_REGISTERED_MESSAGE(g_msgTabCtrlCallback, OnTab)
END_MESSAGE_MAP()

class TabWrapperTest : public ThemedScreenTest<TabScreen> {
protected:
    // The strip is attached by its window, which the control reference carries in byref. The page
    // is a plain child window that stands for a tab's content.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"Probe\\Tabs", 0, 0, 400, 300));
        ASSERT_TRUE(tabs_.Attach(static_cast<CWnd*>(engine_.GetControl(kTabs).byref)));
        ASSERT_TRUE(page_.CreateEx(0, u"#32770", nullptr, WS_CHILD, 10, 30, 300, 180, screen_.m_hWnd, nullptr));
    }
    // The page is a child of the screen, so it is destroyed before the base class takes the screen
    // down.
    void TearDown() override
    {
        page_.DestroyWindow();
        ThemedScreenTest::TearDown();
    }
    SkinWindowData* Strip() { return WindowControl(kTabs); }

public:  // the table's calls reach the wrapper
    CWnd page_;
    ThmTabCtrlWP tabs_;
};

// Sends each command once to a strip that starts empty. Only the message is checked here, so it
// does not matter that most commands find no tab to work on.
TEST_F(TabWrapperTest, EachMemberSendsItsCommandAndValue)
{
    struct Case {
        const char* member;
        std::function<void(TabWrapperTest&)> call;
        WPARAM command;
        LPARAM value;  // -1: a record of the wrapper's own
    };
    // DeleteItem packs both arguments into one value, the index in the low 16 bits and the flag
    // above them: index 3 with TRUE is 0x10003, index 2 with FALSE is just 2.
    const Case cases[] = {
        {"GetCurSel", [](TabWrapperTest& t) { t.tabs_.GetCurSel(); }, 1, 0},
        {"SetCurSel(1)", [](TabWrapperTest& t) { t.tabs_.SetCurSel(1); }, 2, 1},
        {"DeleteItem(3, TRUE)", [](TabWrapperTest& t) { t.tabs_.DeleteItem(3, TRUE); }, 3, 0x10003},
        {"DeleteItem(2, FALSE)", [](TabWrapperTest& t) { t.tabs_.DeleteItem(2, FALSE); }, 3, 2},
        {"DeleteAllItems", [](TabWrapperTest& t) { t.tabs_.DeleteAllItems(); }, 4, 0},
        {"Command6(7)", [](TabWrapperTest& t) { t.tabs_.Command6(7); }, 6, 7},
        {"GetPageRect", [](TabWrapperTest& t) { RECT r; t.tabs_.GetPageRect(&r); }, 7, -1},
        {"InsertItem", [](TabWrapperTest& t) { t.tabs_.InsertItem(0, u"One", &t.page_, 1, 2, 3); }, 8, -1},
        {"Command9", [](TabWrapperTest& t) { t.tabs_.Command9(1, 2, 3, 4, 5); }, 9, -1},
        {"Command10", [](TabWrapperTest& t) { t.tabs_.Command10(); }, 10, 0},
    };
    for (const Case& c : cases) {
        // Each row has to be counted on its own, so the requests of the row before are dropped.
        Strip()->requests.clear();
        c.call(*this);
        const auto& requests = Strip()->requests;
        ASSERT_EQ(requests.size(), 1u) << c.member;
        EXPECT_EQ(requests[0].code, WM_THEMECTL_PRIVATE) << c.member;
        EXPECT_EQ(static_cast<WPARAM>(requests[0].p1), c.command) << c.member;
        if (c.value != -1) { EXPECT_EQ(requests[0].p2, c.value) << c.member; }
    }
    // Counted over the whole table: the ten calls together lead to a single layout.
    EXPECT_EQ(Strip()->layouts, 1);
}

TEST_F(TabWrapperTest, TheStripKeepsItsTabsSelectionAndPageArea)
{
    // An empty strip has no selection, which reads as -1.
    EXPECT_EQ(tabs_.GetCurSel(), -1);
    EXPECT_EQ(tabs_.InsertItem(0, u"Inputs", &page_, 0, 0, 0), 0);
    EXPECT_EQ(tabs_.InsertItem(5, u"MIDI", nullptr, 0, 0, 0), 1);  // past the end: appended
    // Goes in between the two existing tabs and moves "MIDI" from index 1 to 2.
    EXPECT_EQ(tabs_.InsertItem(1, u"ASIO", nullptr, 4, 5, 6), 1);
    ASSERT_EQ(Strip()->tabs.size(), 3u);
    EXPECT_EQ(Strip()->tabs[0].text, u"Inputs");
    EXPECT_EQ(Strip()->tabs[0].page, page_.m_hWnd);
    EXPECT_EQ(Strip()->tabs[1].text, u"ASIO");
    // The three numbers given to InsertItem are kept in order, so the third one, 6, is at index 2.
    EXPECT_EQ(Strip()->tabs[1].values[2], 6);
    EXPECT_EQ(Strip()->tabs[2].text, u"MIDI");
    // The first tab became the selected one when it was added, and the later inserts did not
    // change that.
    EXPECT_EQ(tabs_.GetCurSel(), 0);
    // The result is the previous selection, here 0, and not the new one.
    EXPECT_EQ(tabs_.SetCurSel(2), 0);
    EXPECT_EQ(tabs_.SetCurSel(7), -1);  // no such tab: the selection stays
    EXPECT_EQ(tabs_.GetCurSel(), 2);

    // Deleting a tab before the selected one keeps the same tab selected.
    EXPECT_TRUE(tabs_.DeleteItem(1, TRUE));
    // "MIDI" was selected at index 2. With index 1 deleted it moves down to 1, and the selection
    // follows it.
    EXPECT_EQ(tabs_.GetCurSel(), 1);
    EXPECT_EQ(Strip()->tabs[1].text, u"MIDI");
    EXPECT_FALSE(tabs_.DeleteItem(4, TRUE));

    RECT page{};
    ASSERT_TRUE(tabs_.GetPageRect(&page));
    const RECT strip = Strip()->rect;
    EXPECT_EQ(page.left, strip.left);
    // The page area is the strip's rectangle without the row of tabs at its top; the left and
    // bottom edges stay the same.
    EXPECT_EQ(page.top, strip.top + kTabStripHeight);
    EXPECT_EQ(page.bottom, strip.bottom);
    RECT placed{};
    ASSERT_TRUE(tabs_.GetRectInParent(&placed));
    EXPECT_EQ(placed.left, strip.left);
    EXPECT_EQ(placed.top, strip.top);
    EXPECT_EQ(placed.right, strip.right);

    EXPECT_TRUE(tabs_.DeleteAllItems());
    // Deleting every tab brings the selection back to -1.
    EXPECT_EQ(tabs_.GetCurSel(), -1);
    EXPECT_TRUE(Strip()->tabs.empty());
}

TEST_F(TabWrapperTest, AClickSelectsATabAndTellsTheParent)
{
    tabs_.InsertItem(0, u"Inputs", &page_, 0, 0, 0);
    tabs_.InsertItem(1, u"MIDI", nullptr, 0, 0, 0);
    const RECT strip = Strip()->rect;
    // TabItem is given a rectangle that starts at 0, 0, so its result is relative to the strip.
    // The strip's own corner is added again when the click point is made.
    const RECT second = TabItem(RECT{0, 0, strip.right - strip.left, strip.bottom - strip.top}, 1, 2);
    ASSERT_TRUE(driver_.ClickAt(screen_.m_hWnd, POINT{strip.left + (second.left + second.right) / 2, strip.top + 5}));
    EXPECT_EQ(tabs_.GetCurSel(), 1);
    // One callback for one click: adding the two tabs, which also selected the first, told the
    // parent nothing.
    ASSERT_EQ(screen_.callbacks.size(), 1u);
    EXPECT_EQ(screen_.callbacks[0].first, 1u);
    // The second parameter is the strip's window handle, so a parent with several strips can tell
    // them apart.
    EXPECT_EQ(reinterpret_cast<HWND>(screen_.callbacks[0].second), tabs_.GetWindow()->m_hWnd);

    // The picture's dump names the tabs and the selection.
    TempFolder folder;
    // The snapshot also writes a text file with the same base name next to the picture; that text
    // is what gets read below.
    ASSERT_TRUE(driver_.Snapshot(screen_.m_hWnd, (folder.Path() / "tabs.png").string()));
    std::ifstream in(folder.Path() / "tabs.txt");
    std::stringstream dump;
    dump << in.rdbuf();
    EXPECT_NE(dump.str().find("id 5100 at 10,10 300x200 child is tab selected 1 tab \"Inputs\" tab \"MIDI\""), std::string::npos)
        << dump.str();
}

TEST_F(TabWrapperTest, AttachTakesOnlyATabStrip)
{
    ThmTabCtrlWP other;
    EXPECT_FALSE(other.Attach(nullptr));
    // A themed control from the same skin, but a dial, so a valid window alone is not enough for
    // Attach.
    EXPECT_FALSE(other.Attach(static_cast<CWnd*>(engine_.GetControl(kTabDial).byref)));
    EXPECT_EQ(other.GetWindow(), nullptr);
    // Without a window the result is 0, which an attached strip also gives for its first tab; an
    // attached but empty strip gives -1.
    EXPECT_EQ(other.GetCurSel(), 0);  // nothing sent without window
    RECT r{};
    EXPECT_FALSE(other.GetRectInParent(&r));
}

}  // namespace

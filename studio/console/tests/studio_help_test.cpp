// The console's help menu over Helpframe and the help file shipped beside the console, and its about box
// over Creditbox and Codecprobe.
#include <algorithm>
#include <cstdlib>

#include "outside/creditbox/creditbox_api.h"
#include "outside/helpframe/helpframe_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/menu.h"
#include "studio/console/tests/studio_console_fixture.h"

namespace {

// Opens the help menu with the real button and checks what each item leads to. Help topics and
// about boxes are read from the test interfaces of the two libraries, and opened files from a
// launch record that an environment variable points to.
class StudioHelpTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        StudioConsoleTest::SetUp();
        record_ = registry_.Folder() + "/launches";
        // Set before any test opens a file, and removed in TearDown so that later tests in this
        // process do not write to this record.
        setenv(kLaunchRecordVariable, record_.c_str(), 1);
        // The fixture's own reference keeps the library loaded, and with it the test interface
        // that shown_ points to.
        helpframe_ = LoadLibraryW((UiDriver::EngineFolder() + u"Helpframe.dll").c_str());
        creditbox_ = LoadLibraryW((UiDriver::EngineFolder() + u"Creditbox.dll").c_str());
        ASSERT_TRUE(helpframe_ && creditbox_);
        auto shown = reinterpret_cast<HelpframeTestInterfaceProc>(GetProcAddress(helpframe_, "HelpframeTestInterface"));
        auto boxes = reinterpret_cast<CreditboxTestInterfaceProc>(GetProcAddress(creditbox_, "CreditboxTestInterface"));
        ASSERT_TRUE(shown && boxes);
        shown_ = shown();
        boxes_ = boxes();
        // Taking the list empties it, which drops anything left by an earlier test in the same
        // process.
        shown_->TakeShown();
        boxes_->TakeShown();
    }
    void TearDown() override
    {
        unsetenv(kLaunchRecordVariable);
        StudioConsoleTest::TearDown();
        // Freed after the base TearDown, which releases the console that may still be using the
        // library.
        if (helpframe_) FreeLibrary(helpframe_);
        if (creditbox_) FreeLibrary(creditbox_);
    }
    // The help menu as the help button shows it, its item picked (0: dismissed).
    std::vector<TrackedMenuRecord> HelpMenu(UINT pick = 0)
    {
        // Drops earlier menus, so that the result holds just the one this click opens.
        TakeTrackedMenus();
        // The answer is queued before the click, because a tracked menu holds the caller until an
        // item is picked or the menu is dismissed.
        if (pick)
            driver_.PickMenuItem(pick);
        else
            driver_.DismissMenu();
        EXPECT_TRUE(driver_.Click(window_, kHelpButton));
        Settle();
        return TakeTrackedMenus();
    }

    std::string record_;
    HMODULE helpframe_ = nullptr;
    HMODULE creditbox_ = nullptr;
    IHelpframeTest* shown_ = nullptr;
    ICreditboxTest* boxes_ = nullptr;
};

TEST_F(StudioHelpTest, TheHelpMenuOffersTheFileTheTopicsAndTheAboutBox)
{
    Host();
    const std::vector<TrackedMenuRecord> menus = HelpMenu();
    ASSERT_EQ(menus.size(), 1u);
    const std::vector<TrackedMenuItem>& items = menus[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, 40000u);
    EXPECT_EQ(items[0].text, ResourceString(3));
    EXPECT_TRUE(items[1].flags & MF_POPUP);
    EXPECT_EQ(items[1].text, ResourceString(5));
    EXPECT_TRUE(items[2].flags & MF_SEPARATOR);
    EXPECT_EQ(items[3].id, 40001u);
    EXPECT_EQ(items[3].text, ResourceString(6));
    std::vector<std::pair<UINT_PTR, std::u16string>> topics;
    // The topics sit at position 1, behind the help file's item; GetSubMenu takes a position, not
    // a command.
    const HMENU submenu = GetSubMenu(menus[0].menu, 1);
    for (int i = 0; i < GetMenuItemCount(submenu); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(submenu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        // Each topic's command follows its place in the submenu: 40050 for the first, 40052 for
        // the third.
        topics.emplace_back(GetMenuItemID(submenu, i), text);
    }
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0].first, 40050u);
    EXPECT_EQ(topics[0].second, u"Getting started with the Studio Mode console");
    EXPECT_EQ(topics[2].first, 40052u);
}

TEST_F(StudioHelpTest, ATopicIsShownUnderItsCaptionAndTheFileIsOpenedFromTheConsolesFolder)
{
    Host();
    // One past the first topic's command, so this picks the second topic and the record reads
    // "topic 2".
    HelpMenu(40051);
    const std::vector<std::u16string> shown = shown_->TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], u"caption " + ResourceString(5));
    // Finding the text at position 0 makes this a prefix test; what follows the topic number is
    // left open.
    EXPECT_EQ(shown[1].rfind(u"topic 2 ", 0), 0u);

    HelpMenu(40000);
    // An unreadable record becomes an empty list, so the size check fails cleanly instead of the
    // test reading a missing value.
    const std::vector<LaunchRecord> launches = ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{});
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, LinuxPathToWindows(STUDIO_FOLDER) + u"\\Help\\StuMode.chm");
    // Nothing here opens a document: the failure is said as the settings map it, under the file's name.
    const std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, launches[0].file);
    // Which of the four messages appears depends on the error the failed launch returns, so each
    // of them is accepted.
    const std::vector<std::u16string> failures{ResourceString(401), ResourceString(402), ResourceString(403),
                                               ResourceString(404)};
    EXPECT_NE(std::find(failures.begin(), failures.end(), boxes[0].text), failures.end());
}

TEST_F(StudioHelpTest, TheAboutBoxNamesTheLauncherAndTellsOfMp3Recording)
{
    Host();
    HelpMenu(40001);
    const std::vector<AboutBoxRequest> shown = boxes_->TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    // The title is the launcher's name and not the console's own, while the text below comes from
    // the Studio's resources after a leading line break.
    EXPECT_EQ(std::u16string(shown[0].title), u"Desk Starter");
    EXPECT_EQ(shown[0].flags, 32u);
    EXPECT_EQ(shown[0].first + shown[0].second + shown[0].third + shown[0].fourth + shown[0].fifth, 0);
    EXPECT_EQ(std::u16string(shown[0].text), u"\n" + ResourceString(483));
    // The console may go again once the box is closed.
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);
}

} // namespace

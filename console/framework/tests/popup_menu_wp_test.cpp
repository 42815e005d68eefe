// The popup-menu wrapper's members: each reaches the library's entry with its code and values, and the
// library answers the check marks of the menu it tracked last.
#include "console/framework/popup_menu_wp.h"

#include <gtest/gtest.h>

#include <functional>

#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/menu.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"

namespace {

// Each test runs against the real Flyout.dll, loaded here, and reads back through library_ what
// the wrapper sent. The fixture holds its own reference on the library, so library_ stays valid
// whatever the wrapper does with its own.
class PopupMenuWPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine folder must be registered before a wrapper is used, because without that
        // entry the wrapper finds no library and its members answer 0.
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        flyout_ = LoadLibraryW((UiDriver::EngineFolder() + u"Flyout.dll").c_str());
        ASSERT_NE(flyout_, nullptr);
        library_ = reinterpret_cast<FlyoutTestInterfaceProc>(GetProcAddress(flyout_, "FlyoutTestInterface"))();
        ASSERT_NE(library_, nullptr);
        // Both records are drained first, so nothing left by an earlier test is counted in this
        // one.
        library_->TakeCalls();
        library_->TakePopups();
    }
    void TearDown() override
    {
        // The record is emptied before FreeLibrary, since library_ points into the library and
        // must not be used afterwards.
        library_->TakeCalls();
        FreeLibrary(flyout_);
    }

public:  // the table's calls reach the wrapper
    // Members are destroyed in reverse order, so the wrapper goes first and the registry it relies
    // on goes last.
    TempRegistry registry_;
    UiDriver driver_;
    HMODULE flyout_ = nullptr;
    IFlyoutTest* library_ = nullptr;
    PopupMenuWP menu_;
};

// A made-up handle with no window behind it; the tests just pass it through and compare it.
const HWND kOwner = reinterpret_cast<HWND>(0x5678);

TEST_F(PopupMenuWPTest, EachMemberPassesItsCodeAndValues)
{
    // A real address shows that Command5 hands on a pointer-sized value whole.
    static int pointee = 0;
    const auto pointer = reinterpret_cast<LONG_PTR>(&pointee);
    struct Case {
        const char* member;
        std::function<void(PopupMenuWP&)> call;
        UINT operation;
        UINT_PTR first;
        LONG_PTR second;  // -1: the wrapper's own request
    };
    // Command7 and Command8 pack two arguments into the low and high words of the second value.
    // 0x12345 is cut to 0x2345 and 3 goes above it, giving 0x32345; -1 becomes 0xFFFF and 2 goes
    // above it, giving 0x2FFFF. So no plain value here equals the -1 marker. Command5 swaps its
    // arguments: the 6 travels first and the pointer second.
    const Case cases[] = {
        {"Reset", [](PopupMenuWP& m) { m.Reset(); }, 0, 0, 0},
        {"Command2(7)", [](PopupMenuWP& m) { m.Command2(7); }, 2, 0, 7},
        {"Request3", [](PopupMenuWP& m) { m.Request3(1, 2, 3, 4, 5); }, 3, 0, -1},
        {"Command4(9)", [](PopupMenuWP& m) { m.Command4(9); }, 4, 0, 9},
        {"Command5(pointer, 6)", [pointer](PopupMenuWP& m) { m.Command5(pointer, 6); }, 5, 6, pointer},
        {"IsItemChecked(41100)", [](PopupMenuWP& m) { m.IsItemChecked(41100); }, 6, 0, 41100},
        {"Command7(0x12345, 3, 8)", [](PopupMenuWP& m) { m.Command7(0x12345, 3, 8); }, 7, 8, 0x32345},
        {"Command8(-1, 2)", [](PopupMenuWP& m) { m.Command8(-1, 2); }, 8, 0, 0x2FFFF},
        {"SetLanguage(1031)", [](PopupMenuWP& m) { m.SetLanguage(1031); }, 9, 1031, 0},
        {"SetMinWidth(120)", [](PopupMenuWP& m) { m.SetMinWidth(120); }, 10, 0, 120},
        {"TrackMenuRecord", [](PopupMenuWP& m) { m.TrackMenuRecord(1, 2, 3, TPM_RETURNCMD, 5, 6, kOwner, 8); }, 1, 0, -1},
        {"TrackMenuRecord2", [](PopupMenuWP& m) { m.TrackMenuRecord2(1, 2, 3, TPM_RETURNCMD, 5, 6, kOwner, 8); }, 1, 0, -1},
    };
    // The cases share one wrapper, so their order matters. Reset loads the library, which Command4
    // on a fresh wrapper would not do, and the language set by SetLanguage must survive the
    // tracking cases for the check after the loop.
    for (const Case& c : cases) {
        c.call(menu_);
        // TakeCalls also empties the record, so a size of 1 proves that this member made exactly
        // one call.
        const auto calls = library_->TakeCalls();
        ASSERT_EQ(calls.size(), 1u) << c.member;
        EXPECT_EQ(calls[0].operation, c.operation) << c.member;
        EXPECT_EQ(calls[0].first, c.first) << c.member;
        if (c.second != -1) {
            EXPECT_EQ(calls[0].second, c.second) << c.member;
        } else {
            // The test cannot know the address of the wrapper's request, so it checks the size
            // field the request must carry instead.
            EXPECT_EQ(calls[0].request.size, sizeof(PopupMenuRequest)) << c.member;
        }
    }
    EXPECT_EQ(library_->Language(), 1031);
    // With the library loaded Reset answers 1, and it also puts the language back to 0.
    EXPECT_EQ(menu_.Reset(), 1);
    EXPECT_EQ(library_->Language(), 0);
}

// Distinct numbers make a swapped or dropped argument visible.
TEST_F(PopupMenuWPTest, RequestsCarryTheirValuesInOrder)
{
    menu_.TrackMenuRecord(11, 12, 13, TPM_RETURNCMD, 15, 16, kOwner, 18);
    menu_.Request3(21, 22, 23, 24, 25);
    const auto calls = library_->TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    const PopupMenuRequest& track = calls[0].request;
    EXPECT_EQ(track.menu, nullptr);  // this form names no menu of its own
    EXPECT_EQ(track.words[0], 11u);
    EXPECT_EQ(track.words[1], 12u);
    // The third argument skips this word and lands in words[3].
    EXPECT_EQ(track.words[2], 0u);
    EXPECT_EQ(track.words[3], 13u);
    EXPECT_EQ(track.flags, static_cast<DWORD>(TPM_RETURNCMD));
    EXPECT_EQ(track.x, 15);
    EXPECT_EQ(track.y, 16);
    EXPECT_EQ(track.owner, kOwner);
    EXPECT_EQ(track.extra, 18);
    EXPECT_EQ(calls[0].result, 0);  // nothing to pick from
    const PopupMenuRequest& third = calls[1].request;
    EXPECT_EQ(third.words[0], 21u);
    EXPECT_EQ(third.words[1], 22u);
    EXPECT_EQ(third.words[3], 23u);
    EXPECT_EQ(third.flags, 24u);
    EXPECT_EQ(third.x, 25);
    // Request3 has five values, the last of which goes to x, so y and the owner stay zero.
    EXPECT_EQ(third.y, 0);
    EXPECT_EQ(third.owner, nullptr);
    EXPECT_EQ(calls[1].result, 1);
}

TEST_F(PopupMenuWPTest, IsItemCheckedReadsTheLastTrackedMenu)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING | MF_CHECKED, 41100, u"Mic Boost");
    menu.AppendMenu(MF_STRING, 41101, u"Line In");
    CMenu sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING | MF_CHECKED, 41102, u"Deep");
    // Detach empties sub, so its destructor does not destroy a handle that goes away together with
    // the parent menu.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), u"More");  // the menu owns it now
    EXPECT_EQ(menu_.IsItemChecked(41100), 0);  // no menu tracked yet
    // The pick is arranged before the tracking call, which with TPM_RETURNCMD returns the chosen
    // id itself.
    driver_.PickMenuItem(41101);
    EXPECT_EQ(menu_.TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD, 10, 20, nullptr, 0), 41101);
    menu.DestroyMenu();  // the marks are the library's record of the menu, not the menu itself
    EXPECT_EQ(menu_.IsItemChecked(41100), 1);
    EXPECT_EQ(menu_.IsItemChecked(41101), 0);
    EXPECT_EQ(menu_.IsItemChecked(41102), 1);  // inside the submenu
    EXPECT_EQ(menu_.IsItemChecked(999), 0);
    // Reset also drops the recorded marks, so an item that was checked a moment ago answers 0.
    menu_.Reset();
    EXPECT_EQ(menu_.IsItemChecked(41100), 0);
}

TEST_F(PopupMenuWPTest, Command4AloneDoesNotLoadTheLibrary)
{
    // Loading is a matter of the single wrapper: the fixture already holds Flyout.dll, yet this
    // new object's Command4 reaches nothing until another member has loaded the library for it.
    PopupMenuWP fresh;
    EXPECT_EQ(fresh.Command4(5), 0);
    EXPECT_TRUE(library_->TakeCalls().empty());
    fresh.Command2(1);  // loads it
    EXPECT_EQ(fresh.Command4(5), 1);
    const auto calls = library_->TakeCalls();
    // Command2 and the second Command4; the first Command4 left no record.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, 4u);
    EXPECT_EQ(calls[1].second, 5);
}

// A plain TEST, because the fixture would register the engine folder that has to be absent here.
TEST(PopupMenuWPWithoutLibrary, EveryMemberAnswersZero)
{
    TempRegistry registry;  // no skin folder registered
    PopupMenuWP menu;
    EXPECT_EQ(menu.Reset(), 0);
    EXPECT_EQ(menu.Command2(1), 0);
    EXPECT_EQ(menu.Request3(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(menu.Command4(1), 0);
    EXPECT_EQ(menu.Command5(1, 2), 0);
    EXPECT_EQ(menu.IsItemChecked(41100), 0);
    EXPECT_EQ(menu.Command7(1, 2, 3), 0);
    EXPECT_EQ(menu.Command8(1, 2), 0);
    EXPECT_EQ(menu.SetLanguage(1031), 0);
    EXPECT_EQ(menu.TrackMenuRecord(1, 2, 3, 4, 5, 6, nullptr, 8), 0);
    EXPECT_EQ(menu.TrackMenuRecord2(1, 2, 3, 4, 5, 6, nullptr, 8), 0);
}

}  // namespace

// One launcher per session, its command line and its switch map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/launcher/desk_starter_wnd.h"
#include "console/launcher/single_instance.h"
#include "console/launcher/tests/launcher_fixture.h"
#include "platform/win32/device_io.h"

using ::testing::ElementsAre;

TEST(SwitchCommandLine, SwitchesTakeTheFollowingParameterAndAreCaseSensitive)
{
    CSwitchCommandLineInfo info;
    for (const auto& [param, isSwitch] : std::vector<std::pair<const WCHAR*, BOOL>>{
             {u"stray", FALSE}, {u"Mixer", TRUE}, {u"Level", TRUE}, {u"7", FALSE}, {u"loose", FALSE}})
        info.ParseParam(param, isSwitch, FALSE);
    CString value;
    ASSERT_TRUE(info.Lookup(u"Mixer", value));
    EXPECT_EQ(std::u16string(value), u"TRUE");
    ASSERT_TRUE(info.Lookup(u"Level", value));
    EXPECT_EQ(std::u16string(value), u"7");
    EXPECT_FALSE(info.Lookup(u"mixer"));
    EXPECT_FALSE(info.Lookup(u"stray"));
    EXPECT_FALSE(info.Lookup(u"loose"));
}

TEST(SingleInstanceMutex, TheSecondCallerIsToldAndHoldsNothing)
{
    TempRegistry registry;
    PrivateRuntimeFolder runtime(registry.Folder() + "/runtime");
    HANDLE first = nullptr, second = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(CreateSingleInstanceMutex(u"KVDeskStarterProbe", FALSE, &first));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CreateSingleInstanceMutex(u"KVDeskStarterProbe", FALSE, &second));
    EXPECT_EQ(second, nullptr);
    CloseHandleIfSet(first);
    EXPECT_FALSE(CreateSingleInstanceMutex(u"KVDeskStarterProbe", FALSE, &second));
    CloseHandleIfSet(second);
    CloseHandleIfSet(nullptr);
}

// A second start restores the first instance's console and ends; with "Mixer" the first opens its mixer;
// with both switches only the mixer is asked for; "u" closes the first.
TEST_F(LauncherTest, ASecondStartHandsOverToTheFirstAndEnds)
{
    SetCardMode(3);
    ASSERT_TRUE(Start(app_, {u"/Mixer", u"-Equalizer"}));
    EXPECT_THAT(ProbeCalls(), ::testing::Contains("Command 7 0"));  // Equalizer wins at the start
    const HWND console = ConsoleWindow();
    ShowWindow(console, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(console));

    std::unique_ptr<CDeskStarterApp> second;
    EXPECT_FALSE(Start(second));
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(IsIconic(console));
    EXPECT_TRUE(ProbeCalls().empty());

    EXPECT_FALSE(Start(second, {u"/Mixer", u"/Equalizer"}));
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 6 0"));
    EXPECT_FALSE(Start(second, {u"/Equalizer"}));
    EXPECT_FALSE(Pump());
    EXPECT_THAT(ProbeCalls(), ElementsAre("Command 7 0"));
    // Other restore values do nothing.
    ShowWindow(console, SW_MINIMIZE);
    app_->MainWindow()->SendMessage(1074, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(console));

    EXPECT_FALSE(Start(second, {u"/u"}));
    EXPECT_TRUE(Pump());
    second.reset();
}

// "WENStart" and "WENStop" end the program before it looks for another instance or takes the mutex; "u"
// alone ends a first instance at once.
TEST_F(LauncherTest, SwitchesThatEndTheProgramAtOnce)
{
    ASSERT_TRUE(Start(app_));
    std::unique_ptr<CDeskStarterApp> other;
    EXPECT_FALSE(Start(other, {u"/WENStart"}));
    EXPECT_FALSE(Start(other, {u"/WENStop"}));
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(IsWindow(app_->MainWindow()->GetSafeHwnd()));
    app_->ExitInstance();
    app_.reset();
    EXPECT_FALSE(Start(other, {u"/u"}));
    EXPECT_EQ(FindWindowW(kDeskWindowClass, nullptr), nullptr);
    // The mutex was left: a plain start is a first instance again.
    EXPECT_TRUE(Start(app_));
    other.reset();
}

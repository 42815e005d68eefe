/*
 * Tests how CConsoleMgrBase creates, finds and deletes the controls and screens that a
 * configuration lists. Init opens the device, reads the ids from the configuration and calls its
 * factories; what they return then belongs to the manager. CloseConsole ends the session but keeps
 * the screens, and Term deletes them. The probe classes count their own clean-up in a global,
 * because the objects are gone by the time a test wants to check them.
 */
#include "console/framework/console_mgr_base.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/framework/console_control_screen.h"
#include "outside/skinwork/ui_driver.h"

namespace {

struct Counters {
    int screensDeleted = 0;
    int screensUninitialized = 0;
    int controlsUninitialized = 0;
    int controlsDeleted = 0;
};
Counters g_counts;

class ProbeControl : public CConsoleControl {
public:
    explicit ProbeControl(UINT id) : id_(id) {}
    ~ProbeControl() override { ++g_counts.controlsDeleted; }
    BOOL Uninitialize() override
    {
        // Counted before the base does its part, so the number shows how often the manager asked.
        ++g_counts.controlsUninitialized;
        return CConsoleControl::Uninitialize();
    }
    UINT GetControlId() override { return id_; }

private:
    UINT id_;
};

class ProbeScreen : public CConsoleControlScreen {
public:
    ProbeScreen(UINT id, bool refuse) : CConsoleControlScreen(104, nullptr), id_(id), refuse_(refuse) {}
    ~ProbeScreen() override { ++g_counts.screensDeleted; }
    UINT GetScreenId() override { return id_; }
    // A refusing screen doesn't reach the base class, so it gets no manager and its factory has to
    // delete it.
    BOOL Initialize(CConsoleMgrBase* manager) override { return refuse_ ? FALSE : CConsoleControlScreen::Initialize(manager); }
    void Uninitialize() override { ++g_counts.screensUninitialized; }

private:
    UINT id_;
    bool refuse_;
};

// Controls 35 and 99 (99 has no control), screens 1, 2 (refuses) and 3.
class ProbeConfig : public CConsoleConfig {
public:
    UINT GetControlCount() override { return 2; }
    UINT GetControlId(UINT index) override { return index == 0 ? 35 : 99; }
    UINT GetScreenCount() override { return 3; }
    UINT GetScreenId(UINT index) override { return index + 1; }
    // The factory hands out only initialized objects: if Initialize fails, it deletes the control
    // and returns null. Otherwise the caller owns the result. manager_ must be set by then, which
    // happens when a manager is constructed with this configuration.
    CConsoleControl* CreateControl(UINT id) override
    {
        if (id != 35) return nullptr;
        auto* control = new ProbeControl(id);
        if (!control->Initialize(manager_)) {
            delete control;
            return nullptr;
        }
        return control;
    }
    CConsoleControlScreen* CreateScreen(UINT id) override
    {
        // Only id 2 is told to refuse, so screens 1 and 3 are created.
        auto* screen = new ProbeScreen(id, id == 2);
        if (!screen->Initialize(manager_)) {
            delete screen;
            return nullptr;
        }
        return screen;
    }
    CConsoleMgrBase* Manager() const { return manager_; }
};

class ProbeManager : public CConsoleMgrBase {
public:
    using CConsoleMgrBase::CConsoleMgrBase;
    // Term is called here because a base destructor no longer reaches the overrides of a derived
    // class. It may run a second time after an explicit Term, as in the closing test.
    ~ProbeManager() override { Term(); }
    // Has to be set before Init, which opens the device.
    bool openFails = false;
    BOOL OpenDevice(const WCHAR*) override { return openFails ? FALSE : TRUE; }
    BOOL ReadConfig() override
    {
        modeCount_ = 3;
        return CConsoleMgrBase::ReadConfig();
    }
};

class ConsoleMgrBaseTest : public ::testing::Test {
protected:
    void SetUp() override { g_counts = {}; }
    // Lives in the fixture and so outlasts the managers, which are locals of the test bodies and
    // point to it.
    ProbeConfig config_;
};

TEST_F(ConsoleMgrBaseTest, CreatesWhatTheConfigurationListsAndLeavesRefusedOnesOut)
{
    ProbeManager manager(&config_);
    EXPECT_EQ(config_.Manager(), &manager);
    EXPECT_EQ(manager.GetLanguage(), 1033);
    ASSERT_TRUE(manager.Init(u"{0.0.0.00000000}.{probe}", 0));
    EXPECT_EQ(manager.GetControlCount(), 1u);
    EXPECT_NE(manager.FindControl(35), nullptr);
    EXPECT_EQ(manager.FindControl(99), nullptr);
    // The id lists repeat the configuration, including ids for which nothing was created. Code
    // that walks them must expect null from FindControl or FindScreen, as for 99 and screen 2.
    EXPECT_EQ(manager.ControlIds(), (std::vector<UINT>{35, 99}));
    EXPECT_NE(manager.FindScreen(1), nullptr);
    EXPECT_EQ(manager.FindScreen(2), nullptr);
    EXPECT_NE(manager.FindScreen(3), nullptr);
    EXPECT_EQ(manager.ScreenIds(), (std::vector<UINT>{1, 2, 3}));
    EXPECT_EQ(manager.FindScreen(3)->Manager(), &manager);
    EXPECT_EQ(manager.GetDeviceState(), 3u);
}

TEST_F(ConsoleMgrBaseTest, SecondInitMakesNoSecondSet)
{
    ProbeManager manager(&config_);
    ASSERT_TRUE(manager.Init(u"dev", 0));
    // The set exists already, so creating it again is refused, while a repeated Init still
    // succeeds and leaves one control and two screens.
    EXPECT_FALSE(manager.CreateControls());
    EXPECT_TRUE(manager.Init(u"dev", 0));
    EXPECT_EQ(manager.GetControlCount(), 1u);
    EXPECT_EQ(manager.Screens().size(), 2u);
}

TEST_F(ConsoleMgrBaseTest, DeviceThatWillNotOpenLeavesNothingCreated)
{
    ProbeManager manager(&config_);
    manager.openFails = true;
    EXPECT_FALSE(manager.Init(u"dev", 0));
    EXPECT_EQ(manager.GetControlCount(), 0u);
    EXPECT_TRUE(manager.Screens().empty());
    // Even the ids are missing, because the configuration is read only after the device has
    // opened.
    EXPECT_TRUE(manager.ScreenIds().empty());
}

TEST_F(ConsoleMgrBaseTest, DeviceIdIsCutTo259AndCopiedByBytes)
{
    ProbeManager manager(&config_);
    const std::u16string id(300, u'd');
    ASSERT_TRUE(manager.Init(id.c_str(), static_cast<UINT>(id.size())));
    WCHAR big[260];
    // The size is in bytes: 520 bytes are 260 characters, just enough for the 259 that were kept
    // and the terminator.
    EXPECT_EQ(manager.GetDeviceId(big, 520, 0), 1);
    EXPECT_EQ(std::u16string(big), id.substr(0, 259));
    WCHAR small[50];
    // 100 bytes hold 49 characters and the terminator. The result 0 reports the cut, yet the
    // buffer is filled and terminated.
    EXPECT_EQ(manager.GetDeviceId(small, 100, 0), 0);
    EXPECT_EQ(std::u16string(small), id.substr(0, 49));
    EXPECT_EQ(manager.GetDeviceId(small, 1, 0), 0);  // no room for a character
    EXPECT_EQ(manager.GetDeviceId(nullptr, 520, 0), 0);
}

TEST_F(ConsoleMgrBaseTest, CloseConsoleKeepsScreensAndTermDeletesThem)
{
    ProbeManager manager(&config_);
    ASSERT_TRUE(manager.Init(u"dev", 0));
    const int refused = g_counts.screensDeleted;  // the screen that refused was deleted by the factory
    EXPECT_EQ(refused, 1);
    manager.CloseConsole();
    EXPECT_EQ(manager.GetDeviceState(), 0u);
    // Two and not three: the screen that refused was not taken into the manager's list.
    EXPECT_EQ(g_counts.screensUninitialized, 2);
    EXPECT_EQ(g_counts.controlsUninitialized, 1);
    EXPECT_EQ(g_counts.controlsDeleted, 1);
    EXPECT_EQ(manager.Screens().size(), 2u);
    EXPECT_EQ(g_counts.screensDeleted, refused);
    manager.Term();
    EXPECT_TRUE(manager.Screens().empty());
    // One deletion by the factory and two by Term make three in all.
    EXPECT_EQ(g_counts.screensDeleted, refused + 2);
}

TEST_F(ConsoleMgrBaseTest, WithoutConfigurationNothingIsListed)
{
    // A manager without a configuration still initializes; it just has nothing to create.
    ProbeManager manager(nullptr);
    EXPECT_TRUE(manager.Init(u"dev", 0));
    EXPECT_TRUE(manager.ControlIds().empty());
    EXPECT_EQ(manager.CreateScreen(1), nullptr);
    EXPECT_FALSE(manager.IsCoreAudioPresent());  // no core-audio enumerator is registered here
}

}  // namespace

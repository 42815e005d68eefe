// The Leisure console's screen list and factory over a manager of the test's making: every listed id makes
// a screen of that id once a manager exists, and nothing is made for other ids or without a manager.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "console/framework/console_mgr_base.h"
#include "console/framework/mixer.h"
#include "console/leisure/equalizer_screen.h"
#include "console/leisure/headphone_vol_screen.h"
#include "console/leisure/leisure_console_config.h"
#include "console/leisure/headphone_endpoint_vol_screen.h"
#include "console/leisure/leisure_screens.h"
#include "console/leisure/orb_effect_screen.h"
#include "console/leisure/main_state_screen.h"
#include "console/leisure/notebook_playback_screen.h"
#include "console/leisure/speaker_screen.h"

namespace {

constexpr UINT kListedIds[] = {1,   3,   6,   7,   8,   10,  20,  21,  24,  25,  55,  30,  35,  36,  40, 45,
                               50,  51,  101, 102, 200, 201, 250, 255, 256, 257, 280, 285, 290, 295, 296};

TEST(LeisureScreenList, ListsThe31ScreensAndTheMixerControlInOrder)
{
    CLeisureConsoleConfig config;
    ASSERT_EQ(config.GetScreenCount(), std::size(kListedIds));
    for (UINT i = 0; i < std::size(kListedIds); ++i) EXPECT_EQ(config.GetScreenId(i), kListedIds[i]) << i;
    EXPECT_EQ(config.GetScreenId(31), 0u);
    EXPECT_EQ(config.GetScreenId(~0u), 0u);
    ASSERT_EQ(config.GetControlCount(), 1u);
    EXPECT_EQ(config.GetControlId(0), 35u);
    EXPECT_EQ(config.GetControlId(1), 0u);
}

TEST(LeisureScreenList, EveryListedIdMakesItsScreenOnceAManagerExists)
{
    CLeisureConsoleConfig config;
    for (UINT id : kListedIds) EXPECT_EQ(config.CreateScreen(id), nullptr) << id;  // no manager: refused

    CConsoleMgrBase manager(&config);
    manager.SetLanguage(1031);
    ASSERT_EQ(config.Manager(), &manager);
    for (UINT id : kListedIds) {
        std::unique_ptr<CConsoleControlScreen> screen(config.CreateScreen(id));
        ASSERT_NE(screen, nullptr) << id;
        EXPECT_EQ(screen->GetScreenId(), id);
        EXPECT_EQ(screen->Manager(), &manager);
        EXPECT_EQ(screen->GetSafeHwnd(), nullptr);  // no window before the main window asks for one
    }
    for (UINT id : {0u, 2u, 100u, 297u, 65535u}) EXPECT_EQ(config.CreateScreen(id), nullptr) << id;
}

// The screens that keep something of the manager take it when they are initialised.
TEST(LeisureScreenList, KeepingScreensTakeTheManagersLanguageOrCoreAudioFlag)
{
    CLeisureConsoleConfig config;
    CConsoleMgrBase manager(&config);
    manager.SetLanguage(1031);
    const BOOL coreAudio = manager.IsCoreAudioPresent();

    CMainStateScreen home;
    EXPECT_EQ(home.Language(), 1033);
    ASSERT_TRUE(home.Initialize(&manager));
    EXPECT_EQ(home.Language(), 1031);
    EXPECT_EQ(home.CoreAudio(), coreAudio);
    CEqualizerScreen equalizer;
    ASSERT_TRUE(equalizer.Initialize(&manager));
    EXPECT_EQ(equalizer.Language(), 1031);
    CORBEffectScreen orb;
    ASSERT_TRUE(orb.Initialize(&manager));
    EXPECT_EQ(orb.Language(), 1031);
    CNotebookPlaybackScreen notebook;
    ASSERT_TRUE(notebook.Initialize(&manager));
    EXPECT_EQ(notebook.Language(), 1033);  // it keeps only the flag
    EXPECT_EQ(notebook.CoreAudio(), coreAudio);
    EXPECT_FALSE(notebook.Initialize(nullptr));
    EXPECT_EQ(notebook.Manager(), nullptr);
}

// The classic headphone-volume screen is the main window's own: its id is no listed one.
TEST(LeisureScreenList, TheHeadphoneVolumePairUseTheirOwnTemplate)
{
    CHeadphoneVolScreen classic;
    CHeadphoneEndpointVolScreen endpoint;
    EXPECT_EQ(classic.GetScreenId(), 100u);
    EXPECT_EQ(endpoint.GetScreenId(), 296u);
    EXPECT_EQ(classic.m_lpszTemplateName, MAKEINTRESOURCEW(117));
    EXPECT_EQ(endpoint.m_lpszTemplateName, MAKEINTRESOURCEW(117));
    CSpeakerScreen speakers;
    EXPECT_EQ(speakers.m_lpszTemplateName, MAKEINTRESOURCEW(104));
}

}  // namespace

namespace {

// The one control of the list is the mixer, made with the manager; no other id makes one.
TEST(LeisureScreenList, ControlThirtyFiveIsTheMixerOfTheManager)
{
    CLeisureConsoleConfig config;
    CConsoleMgrBase manager(&config);
    std::unique_ptr<CConsoleControl> control(config.CreateControl(35));
    ASSERT_NE(control, nullptr);
    EXPECT_NE(dynamic_cast<CMixer*>(control.get()), nullptr);
    EXPECT_EQ(control->GetControlId(), 35u);
    EXPECT_EQ(control->Manager(), &manager);
    control->Uninitialize();
    for (UINT id : {0u, 34u, 36u, 65535u}) EXPECT_EQ(config.CreateControl(id), nullptr) << id;
}

}  // namespace

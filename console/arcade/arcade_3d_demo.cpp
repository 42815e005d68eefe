/*
 * Runs the 3D demonstration and the drop-down setting buttons of the Arcade 3D screens. A press
 * enters CDemoCircle::Toggle, which prepares the sound and sets a start timer; when that fires,
 * OnTimer places the source, starts playback and hands over to the motion timer, whose ticks move
 * sound and sprite together until Stop undoes it all. Setup has to come first, because it binds
 * the sprite and fixes the centre and start angle. The menu functions only report a new choice;
 * storing it is left to the screen.
 */
#include "console/arcade/arcade_3d_demo.h"

#include <cmath>
#include <string>
#include <utility>

#include "console/framework/console_control_screen.h"
#include "console/framework/device_utilities.h"
#include "console/framework/program_launch.h"
#include "platform/mfc/menu.h"

namespace arcade {

namespace {

constexpr UINT kDemoIdleCaption = 24;
constexpr UINT kDemoRunningCaption = 103;
// Degrees to radians: 90 * 0.017453292 is about 1.5708, a quarter turn.
constexpr float kDemoRadians = 0.017453292f;
// Commands of the three-way menu with their texts, top to bottom; command c stands for value c - 1.
constexpr std::pair<UINT, UINT> kThreeDMenu[] = {{3, 38}, {2, 36}, {1, 37}};
constexpr std::pair<UINT, UINT> kHoloModeMenu[] = {{3, 32}, {4, 33}};
constexpr UINT kHoloModeSecondCommand = 4;

// Returns the picked command, or 0 when the click only closed an open menu, nothing was picked, or
// the pick equals the button's selection. A menu passed in therefore can't use 0 as a command.
template <size_t N>
int DropMenu(CWnd* screen, CThmButtonCombo& combo, const std::pair<UINT, UINT> (&items)[N])
{
    const BOOL dropped = combo.IsDropped();
    combo.ToggleDropped();
    if (dropped) return 0;
    // Read before the menu runs, so the comparison below is with what the button showed at the
    // click.
    const int kept = combo.GetSelection();
    CMenu menu;
    menu.CreatePopupMenu();
    for (const auto& [command, text] : items) {
        CString item;
        item.LoadString(text);
        menu.AppendMenu(MF_STRING, command, item);
    }
    const LONG_PTR chosen = combo.ShowMenu(screen, &menu, TRUE, 0);
    menu.DestroyMenu();
    return chosen > 0 && chosen != kept ? static_cast<int>(chosen) : 0;
}

}  // namespace

UINT ThreeDValueString(DWORD value)
{
    switch (MapValue01Else2(value)) {
    case 0: return 37;
    case 1: return 36;
    default: return 38;
    }
}

void ShowThreeDValue(CThmButtonCombo& combo, ThemeEngineWP* engine, UINT button, DWORD value)
{
    combo.Init(engine, button, TRUE);
    combo.SetCaptionRes(ThreeDValueString(value));
    combo.SetSelection(static_cast<int>(MapValue01Else2(value)) + 1);
}

int ChooseThreeDValue(CWnd* screen, CThmButtonCombo& combo)
{
    const int chosen = DropMenu(screen, combo, kThreeDMenu);
    // Value 0 is a real choice (command 1), so "nothing chosen" has to become -1.
    return chosen > 0 ? chosen - 1 : -1;
}

int ChooseHoloMode(CWnd* screen, CThmButtonCombo& combo) { return DropMenu(screen, combo, kHoloModeMenu); }

void ShowHoloMode(CThmButtonCombo& combo, ThemeEngineWP* engine, UINT button, DWORD mode)
{
    const UINT command = MapValue4To3(mode) == 3 ? 3 : kHoloModeSecondCommand;
    combo.Init(engine, button, TRUE);
    combo.SetCaptionRes(command == 3 ? kHoloModeMenu[0].second : kHoloModeMenu[1].second);
    combo.SetSelection(static_cast<int>(command));
}

void CDemoCircle::Setup(CThemeUtil& theme, UINT pictureLabel, int startAngle)
{
    if (theme.AttachControl(m_sprite, kDemoSprite)) m_sprite.SetStateFlag1(FALSE, FALSE);
    ZonLabelWP label;
    RECT rect{};
    if (theme.AttachControl(label, pictureLabel)) label.GetRect(&rect);
    m_centreX = (rect.left + rect.right) / 2 - 6;
    m_centreY = (rect.top + rect.bottom) / 2 - 6;
    m_startAngle = startAngle;
    m_angle = startAngle;
    m_step = 1;
    m_wrap = TRUE;
}

void CDemoCircle::Toggle(CConsoleControlScreen* screen, CThemeUtil& theme)
{
    if (m_running) {
        Stop(screen, theme);
        return;
    }
    WCHAR folder[MAX_PATH] = {};
    // Without the launcher's folder there is no wave: the sound stays silent, the sprite still circles.
    const BOOL haveFolder = GetLauncherInstallFolder(folder, sizeof folder) && folder[0];
    // The context needs the device and the sound needs the context, so this order is fixed; Stop
    // takes them down in reverse.
    m_demo.ChooseDemoDevice(screen->Manager());
    m_demo.CreateContext();
    if (haveFolder) {
        const std::u16string wave = std::u16string(folder) + u"\\WaveFile\\ARCADE_3DInteractive.wav";
        m_demo.LoadSound(wave.c_str(), TRUE);
    }
    m_running = TRUE;
    theme.SetButtonCaptionRes(kDemoButton, kDemoRunningCaption);
    m_startTimer = screen->SetTimer(kDemoStartTimer, kDemoStartMilliseconds, nullptr);
}

void CDemoCircle::Place(CThemeUtil& theme)
{
    // With the centre at 100, 100 and an angle of 240 degrees, x is 100 - 19 = 81 and y is 100 -
    // 32.9, cut to 67: up and to the left, as y grows downwards.
    const float radians = static_cast<float>(m_angle) * kDemoRadians;
    m_demo.SetSourcePosition(std::cos(radians), 0.0f, std::sin(radians));
    const LONG x = static_cast<LONG>(static_cast<float>(m_centreX) + static_cast<float>(kDemoRadius) * std::cos(radians));
    const LONG y = static_cast<LONG>(static_cast<float>(m_centreY) + static_cast<float>(kDemoRadius) * std::sin(radians));
    if (theme.HasEngine()) m_sprite.SetRecord24(x, y, 0, 0, 5);
}

void CDemoCircle::OnTimer(CWnd* screen, UINT_PTR id, CThemeUtil& theme, ThemeEngineWP& engine)
{
    // The timer field is tested as well as the id, because a tick already queued can still arrive
    // after KillTimer.
    if (id == kDemoMotionTimer && m_motionTimer) {
        m_angle += m_step;
        if (m_wrap) {
            // 361 becomes 1; 360 itself stays, which is the same place as 0.
            if (m_angle > 360) m_angle -= 360;
            else if (m_angle < 0) m_angle += 360;
        }
        Place(theme);
        if (theme.HasEngine()) engine.Redraw();
    } else if (id == kDemoStartTimer && m_startTimer) {
        m_angle = m_startAngle;
        Place(theme);
        m_demo.Play();
        if (theme.HasEngine()) m_sprite.SetStateFlag1(TRUE, FALSE);
        m_motionTimer = screen->SetTimer(kDemoMotionTimer, kDemoMotionMilliseconds, nullptr);
        screen->KillTimer(kDemoStartTimer);
        m_startTimer = 0;
    }
}

void CDemoCircle::Stop(CWnd* screen, CThemeUtil& theme)
{
    // Timers end first, so no later tick moves a source that is being freed.
    if (m_startTimer && screen->GetSafeHwnd()) screen->KillTimer(kDemoStartTimer);
    if (m_motionTimer && screen->GetSafeHwnd()) screen->KillTimer(kDemoMotionTimer);
    m_startTimer = 0;
    m_motionTimer = 0;
    m_demo.Stop();
    m_demo.FreeSound();
    m_demo.DestroyContext();
    m_demo.CloseDevice();
    m_running = FALSE;
    if (!theme.HasEngine()) return;
    theme.SetButtonCaptionRes(kDemoButton, kDemoIdleCaption);
    m_sprite.SetStateFlag1(FALSE, TRUE);
}

}  // namespace arcade

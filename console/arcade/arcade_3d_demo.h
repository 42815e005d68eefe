#pragma once
// What the Arcade 3D screens share: the three-way settings' texts and menus, and the run of the 3D
// demonstration on a screen (its button, its two timers and the sprite that circles the listener's picture
// in step with the sound).
#include "console/arcade/openal_demo.h"
#include "console/framework/thm_button_combo.h"
#include "console/framework/zon_control_wp.h"

class CConsoleControlScreen;

namespace arcade {

constexpr UINT kDemoButton = 34008;
constexpr UINT kDemoSprite = 34009;
constexpr UINT_PTR kDemoStartTimer = 556;
constexpr UINT_PTR kDemoMotionTimer = 999;
constexpr UINT kDemoStartMilliseconds = 600;
constexpr UINT kDemoMotionMilliseconds = 52;
constexpr int kDemoRadius = 38;

// The text of a three-way value as MapValue01Else2 reads it: 0, 1, anything else.
UINT ThreeDValueString(DWORD value);
// The setting's button shows the value: its text as caption, the value's command as selection.
void ShowThreeDValue(CThmButtonCombo& combo, ThemeEngineWP* engine, UINT button, DWORD value);
// A click on a setting's button: drops its menu (commands 3, 2, 1) unless it was dropped; the chosen value
// when it differs from the one shown, else -1.
int ChooseThreeDValue(CWnd* screen, CThmButtonCombo& combo);
// The same with the menu of HOLO's two modes (commands 3 and 4); the chosen command, else 0.
int ChooseHoloMode(CWnd* screen, CThmButtonCombo& combo);
// HOLO's mode on its button: the text and command of MapValue4To3 of the device's value.
void ShowHoloMode(CThmButtonCombo& combo, ThemeEngineWP* engine, UINT button, DWORD mode);

// The demonstration on a screen: a press starts the sound (through the card's OpenAL device), 600 ms later
// it and the sprite start to circle, one degree every 52 ms; another press, or the screen's stop, ends both.
class CDemoCircle {
public:
    // The sprite bound and hidden, the circle's centre from the picture label, the start angle.
    void Setup(CThemeUtil& theme, UINT pictureLabel, int startAngle);
    BOOL Running() const { return m_running; }
    // The button: starts when idle, else stops.
    void Toggle(CConsoleControlScreen* screen, CThemeUtil& theme);
    // The screen's timers 556 and 999; others are not the demonstration's.
    void OnTimer(CWnd* screen, UINT_PTR id, CThemeUtil& theme, ThemeEngineWP& engine);
    // Nothing plays or circles after it; the button and sprite go back to idle while the skin is bound.
    void Stop(CWnd* screen, CThemeUtil& theme);
    COpenALDemo& Demo() { return m_demo; }
    int Angle() const { return m_angle; }

private:
    void Place(CThemeUtil& theme);

    ZonButtonWP m_sprite;
    UINT_PTR m_startTimer = 0;
    UINT_PTR m_motionTimer = 0;
    int m_angle = 0;
    int m_step = -1;
    int m_centreX = 0;
    int m_centreY = 0;
    int m_startAngle = 0;
    BOOL m_wrap = TRUE;
    COpenALDemo m_demo;
    BOOL m_running = FALSE;
};

}  // namespace arcade

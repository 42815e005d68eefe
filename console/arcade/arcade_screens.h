#pragma once
// The Arcade console's screens as the main window sees them: each makes its window from its dialog template
// inside a pane, knows its id and takes the console manager. The classes carry the names the Leisure console
// gives other screens, so they live in namespace arcade.
#include "console/arcade/arcade_3d_screens.h"
#include "console/framework/bass_screens.h"
#include "console/framework/console_control_screen.h"
#include "console/framework/equalizer_screen.h"
#include "console/framework/headphone_vol_popup.h"
#include "console/framework/premium_screen.h"
#include "console/framework/speaker_screen.h"

namespace arcade {

constexpr UINT kScreenTemplate = 110;
constexpr UINT kHeadphoneVolumeTemplate = 115;

// The CreateScreen of every Arcade screen but the headphone-volume one: dialog 110 of the resource library
// as a child of parent.
BOOL CreateScreenDialog110(CConsoleControlScreen* screen, CWnd* parent);
// Shows or hides the screen's window when it has one; TRUE (the screen may be left).
BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show);

template <UINT Id, UINT Template = kScreenTemplate>
class CArcadeScreen : public CConsoleControlScreen {
public:
    explicit CArcadeScreen(CWnd* parent = nullptr) : CConsoleControlScreen(Template, parent) {}
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
    BOOL CreateScreen(CWnd* parent) override
    {
        return Template == kScreenTemplate ? CreateScreenDialog110(this, parent) : Create(Template, parent);
    }
    BOOL ShowScreen(BOOL show) override { return ShowScreenWindow(this, show); }
};

// The classic (device) model.
// The speakers tab: the framework's speaker screen, in dialog 110 with the Arcade skin, ids and strings, on
// the manager's first endpoint, its pictures and tests following the speakers the endpoint has.
extern const SpeakerScreenStyle kSpeakerStyle;

class CSpeakerScreen final : public CSpeakerScreenBase {
public:
    explicit CSpeakerScreen(CWnd* parent = nullptr) : CSpeakerScreenBase(kSpeakerStyle, kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
};
// The bass tab's two screens: the framework's, in dialog 110 with the Arcade skin, ids and strings, on the
// manager's first endpoint.
extern const BassManagementStyle kBassManagementStyle;
extern const BassBoostStyle kBassBoostStyle;

class CBassManagementScreen final : public CBassManagementScreenBase {
public:
    explicit CBassManagementScreen(CWnd* parent = nullptr) : CBassManagementScreenBase(kBassManagementStyle, kScreenTemplate, parent) {}
    static constexpr UINT kId = 7;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
};

class CBassBoostScreen final : public CBassBoostScreenBase {
public:
    explicit CBassBoostScreen(CWnd* parent = nullptr) : CBassBoostScreenBase(kBassBoostStyle, kScreenTemplate, parent) {}
    static constexpr UINT kId = 8;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
};
// The Glintizer screens: the framework's, in dialog 110 with the Arcade skin, ids and strings, on endpoint 0
// (55 with the classic device too).
extern const PremiumStyle kPremiumStyle;
extern const PremiumStyle kEnhancementEndpointStyle;

template <UINT Id>
class CArcadePremiumScreen : public CPremiumScreenBase {
public:
    CArcadePremiumScreen(const PremiumStyle& style, CWnd* parent) : CPremiumScreenBase(style, kScreenTemplate, parent) {}
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
};
class CVYRPremiumScreen final : public CArcadePremiumScreen<55> {
public:
    explicit CVYRPremiumScreen(CWnd* parent = nullptr) : CArcadePremiumScreen(kPremiumStyle, parent) {}
};
// The equaliser: the framework's, in dialog 110 with the Arcade skin and texts, on the first endpoint, its
// presets those of the Arcade mode, its state posted to the main window for the tab's light.
extern const EqualizerStyle kEqualizerStyle;

class CEqualizerScreen final : public CEqualizerScreenBase {
public:
    explicit CEqualizerScreen(CWnd* parent = nullptr) : CEqualizerScreenBase(kEqualizerStyle, kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
};
// The mixer (35) is in arcade_mixer_screens.h.
// The endpoint (core-audio) model.
// The mixer topology screen (36) is in arcade_mixer_screens.h.
class CHeadphoneEndpointScreen final : public CArcadePremiumScreen<201> {
public:
    explicit CHeadphoneEndpointScreen(CWnd* parent = nullptr) : CArcadePremiumScreen(kEnhancementEndpointStyle, parent) {}
};
// The 3D screens 250 and 257 (arcade_holo3d_screens.h), 255 and 256 (arcade_holo3d_demo_screens.h) have
// headers of their own.
// The headphone-volume dial as a screen of the console (296): the popup of the window's headphone button,
// but an activation brings the dial to the card's value and a deactivation stops it following, while the
// card's events keep coming.
class CHeadphoneEndpointVolScreen final : public CHeadphoneVolPopup {
public:
    explicit CHeadphoneEndpointVolScreen(CWnd* parent = nullptr);
    static constexpr UINT kId = 296;
    UINT GetScreenId() override { return kId; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The popup of the window's headphone button: dialog 115, the plain skin section first, endpoint 0's mixer
// effects, label string 48.
extern const HeadphoneVolStyle kHeadphoneVolStyle;

class CHeadphoneVolScreen final : public CHeadphoneVolPopup {
public:
    explicit CHeadphoneVolScreen(CWnd* parent = nullptr) : CHeadphoneVolPopup(kHeadphoneVolStyle, parent) {}
};

}  // namespace arcade

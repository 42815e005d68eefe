#pragma once
// The Leisure console's screens as the main window sees them: each makes its window from its dialog
// template inside the screen area, knows its id and takes the console manager. What each screen shows
// and does comes with the screen itself.
#include "console/framework/console_control_screen.h"
#include "console/framework/i_notify_sink.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/theme_util.h"

constexpr UINT kScreenTemplate = 104;
constexpr UINT kHeadphoneVolumeTemplate = 117;
constexpr UINT kScreenClassicHeadphoneVolume = 100;
// The headphone-volume popups' skin section.
inline constexpr WCHAR kHeadphoneVolumeSkin[] = u"Leisure\\HpVol";

#include <initializer_list>

class CKIVABase;
class CMixer;
struct IKVEndpoint;

// The CreateScreen of every Leisure screen but the two headphone-volume ones: dialog 104 of the
// resource library as a child of parent.
BOOL CreateScreenDialog104(CConsoleControlScreen* screen, CWnd* parent);
// The Initialize of every Leisure screen without its own.
BOOL ForwardScreenInitialize(CConsoleControlScreen* screen, CConsoleMgrBase* manager);
// Shows or hides the screen's window when it has one; TRUE (the screen may be left).
BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show);
// The endpoint the screens' features attach to: the first of the speakers, the headphones or the digital
// output; NULL (the device) without one.
IKVEndpoint* ScreenFeatureEndpoint(CConsoleMgrBase* manager);
// The premium and volume-levelling screens' feature: attached to the first endpoint of the speakers, the
// headphones or the digital output (else the device) and registered with callback; FALSE, detached, when
// either fails.
BOOL ScreenAttachFeature(CKIVABase& feature, CConsoleMgrBase* manager, NotifyCallback callback, void* screen, UINT& cookie);
// Ends the registration held and detaches the feature; nothing without one.
void ScreenReleaseFeature(CKIVABase* feature, UINT& cookie);
// Asks the main window, the screen's grand-parent, for another screen; from names the asking screen when
// the target needs to know it.
void PostGoToScreen(CWnd* screen, UINT target, LPARAM from = 0);
// The console's mixer (control 35; NULL without one) and the id of the first control of its master playback
// line whose role in the card's mixer registry is one of roles (without regard to case); 0 when none.
DWORD FindMasterLineRoleControl(CConsoleMgrBase* manager, std::initializer_list<const char16_t*> roles, CMixer** mixer);

template <UINT Id>
class CLeisureScreen : public CConsoleControlScreen {
public:
    explicit CLeisureScreen(CWnd* parent = nullptr) : CConsoleControlScreen(kScreenTemplate, parent) {}
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
    BOOL ShowScreen(BOOL show) override { return ShowScreenWindow(this, show); }
};

// Screens that keep the manager's language, its core-audio flag, or both, before the base takes it.
template <UINT Id, bool KeepLanguage, bool KeepCoreAudio>
class CLeisureKeepingScreen : public CLeisureScreen<Id> {
public:
    using CLeisureScreen<Id>::CLeisureScreen;
    BOOL Initialize(CConsoleMgrBase* manager) override;
    LANGID Language() const { return m_language; }
    BOOL CoreAudio() const { return m_bCoreAudio; }

protected:
    LANGID m_language = 1033;
    BOOL m_bCoreAudio = FALSE;
};

// The classic device model's screens (speaker, channel-level, bass, effects, premium, volume-levelling, 3D,
// decoder, digital, bit-accurate, mixer, notebook playback) have headers of their own.
// The endpoint (core-audio) device model.
// The mixer topology screen has a header of its own (mixer_topology_screen.h).
// The mixer endpoint screen has a header of its own (mixer_endpoint_screen.h).

// The two headphone-volume screens: a small window of dialog 117 over the main window's headphone button.
template <UINT Id>
class CHeadphoneVolumeScreenBase : public CConsoleControlScreen {
public:
    explicit CHeadphoneVolumeScreenBase(CWnd* parent = nullptr) : CConsoleControlScreen(kHeadphoneVolumeTemplate, parent) {}
    UINT GetScreenId() override { return Id; }
    BOOL CreateScreen(CWnd* parent) override { return Create(kHeadphoneVolumeTemplate, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
    BOOL ShowScreen(BOOL show) override { return ShowScreenWindow(this, show); }
};

// Each has a header of its own: the classic one (headphone_vol_screen.h), kept by the main window itself and
// no screen of the list, and the endpoint one (headphone_endpoint_vol_screen.h).

#pragma once
// What the consoles' mixer screens of the endpoint model hold alike: their skin, their state, the card's
// capture endpoints and the watch that tells them of endpoints that come and go and of changed descriptions.
// Every change they make to the card carries their event context.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/topology_mixer_parts.h"
#include "console/framework/zon_control_wp.h"

class CMMDevice;

class CCaptureMixerScreenBase : public CConsoleControlScreen {
public:
    // idleTimer: the user's actions restart the idle timer; postRender: the watch tells of render endpoints
    // that come and go too.
    CCaptureMixerScreenBase(UINT templateId, CWnd* parent, const GUID& eventContext, BOOL idleTimer, bool postRender);

    // Shown again: controls enabled and part changes handled once more, without a refresh; hidden: the
    // other way round. The screen may always be left.
    BOOL ShowScreen(BOOL show) override;
    // The console closes: the model is let go; the window may stay.
    void Uninitialize() override { StopDeviceModel(); }

protected:
    void OnDestroy();
    // A slider's percentage once let go (the idle timer restarted), or while it moves.
    void ShowSliderText(ZonScrollBarWP& slider, int position, bool changed);
    void UserActed();
    // The card's endpoints built and followed, the watch started first; and let go, the watch stopped.
    void StartDeviceModel();
    void StopDeviceModel();
    virtual void BuildDeviceModel() = 0;
    virtual void ReleaseDeviceModel() = 0;
    virtual void EnableAllControls(BOOL disable) = 0;
    // Starts or ends following an endpoint's level (and mute) changes.
    virtual void WatchCapture(CTopologyEndpoint* endpoint, BOOL on) = 0;

    CTopologyEndpoint* Capture(UINT index) const;
    UINT CaptureCount() const { return static_cast<UINT>(m_captureEndpoints.size()); }
    // The index of the endpoint with the id (compared case-sensitively); the count when none.
    size_t FindCaptureEndpoint(LPCWSTR id) const;
    // The listed capture endpoints of the device instance that the rule finds usable, in the list's order.
    void AddCaptureEndpoints(CMMDevice& captures, LPCWSTR instance, UsableEndpoint usable);
    // The endpoints as the watch knows them.
    void PublishCaptureIds();
    // The next endpoint the watch reports as added: the one of that id dropped, the new one followed and
    // put at the end. The next reported as removed: dropped. FALSE when none was pending.
    bool TakeAddedEndpoint(UsableEndpoint usable);
    bool TakeRemovedEndpoint();
    // Every changed description copied to its endpoint; the indexes of those changed.
    std::vector<UINT> TakeDescriptions();

    const GUID& m_eventContext;
    const BOOL m_idleTimer;
    const bool m_postRender;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_active = TRUE;
    BOOL m_listening = FALSE;
    CMixerDeviceWatch m_watch;
    std::vector<std::unique_ptr<CTopologyEndpoint>> m_captureEndpoints;

private:
    void RemoveCaptureEndpoint(LPCWSTR id);
};

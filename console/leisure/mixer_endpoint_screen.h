#pragma once
// The Leisure console's recording mixer on the endpoint model, for a card without a playback mix: up to
// three strips over the card's capture endpoints (level, switch menu, spare endpoints when there are more
// than three) and the monitoring of each input on one chosen playback endpoint through Routekit. Others'
// level changes and capture endpoints that come and go are followed.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/channel_db_level.h"
#include "console/framework/capture_mixer_screen.h"
#include "console/leisure/leisure_screens.h"
#include "console/leisure/mixer_screen_common.h"

// The strip a slot shows with n capture endpoints (the shown ones stay centred), and back.
UINT StripOfSlot(UINT slot, UINT count);
UINT SlotOfStrip(UINT strip, UINT count);

class CMixerEndpointScreen final : public CCaptureMixerScreenBase {
public:
    static constexpr UINT kStrips = 3;
    static constexpr UINT kNone = ~0u;

    explicit CMixerEndpointScreen(CWnd* parent = nullptr);
    ~CMixerEndpointScreen() override;

    static constexpr UINT kId = 280;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"CMixerEndpointScreen"; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

    // The playback endpoint monitoring plays on, as kept in the registry.
    static BOOL ReadMonitorTarget(LPWSTR buffer, UINT chars);
    static BOOL WriteMonitorTarget(LPCWSTR id);

protected:
    BOOL OnInitDialog() override;
    void OnSourceButton(UINT id);
    void OnSwitchMenuButton(UINT id);
    void OnMonitorButton(UINT id);
    void OnMonitorOutputButton();
    LRESULT OnScrollChanged(WPARAM control, LPARAM);
    LRESULT OnScrollTracking(WPARAM control, LPARAM);
    LRESULT OnPartControlChange(WPARAM, LPARAM part);
    LRESULT OnEndpointVolumeNotify(WPARAM, LPARAM volume);
    LRESULT OnEndpointAdded(WPARAM flow, LPARAM);
    LRESULT OnEndpointRemoved(WPARAM flow, LPARAM);
    LRESULT OnDescriptionChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void BuildDeviceModel() override;
    void ReleaseDeviceModel() override;
    void RegisterChangeNotify(BOOL on);
    void WatchCapture(CTopologyEndpoint* endpoint, BOOL on) override;
    // The card's capture endpoints as core audio lists them now (ids).
    std::vector<std::u16string> CardCaptureIds() const;
    void SetAllMonitors(BOOL on);
    void MoveMonitors(LPCWSTR newTarget, LPCWSTR oldTarget);
    void StopSharedMuxMonitors(UINT endpoint);

    void SetLabels();
    void UpdateControls();
    void RefreshAllStrips();
    void RefreshStrip(UINT slot, UINT endpoint, BOOL redraw);
    void RefreshStripLevel(UINT slot, UINT endpoint, BOOL redraw);
    void SetBackground(UINT count, BOOL redraw);
    void EnableAllControls(BOOL disable) override;
    void EnableMonitorOutput(BOOL enable);
    BOOL HasSwitchControls(UINT query, UINT endpoint, UINT) const;
    // The endpoint a strip shows; kNone when none.
    UINT EndpointOfStrip(UINT strip) const;
    LRESULT OnScroll(WPARAM control, bool changed);


    std::vector<UINT> m_stripEndpoints;
    std::vector<UINT> m_spareEndpoints;
    CChannelDbLevel m_levels[kStrips];
};

// An endpoint's state through core audio: TRUE when active; its friendly name copied when a buffer is given.
BOOL IsEndpointActive(LPCWSTR id, LPWSTR name, UINT chars);

#pragma once
// The MONITOR page: the monitoring switch, the choice between the playback channels and the recording level,
// and eight meters. Playback meters are fed by the page from the card's per-channel levels, one meter per
// speaker of the layout; the recording level comes from the pane. The choice is kept as "Monitor" (0 off,
// 1 playback, 2 recording).
#include <array>
#include <memory>

#include "console/framework/zon_control_wp.h"
#include "platform/com/com_ref.h"
#include "studio/outputs/outputs_page.h"
#include "studio/outputs/thm_meter_ctrl_wp.h"
#include "studio/shared/theme_host.h"

struct IKVMonitorChannel;

// Sent to the pane: wParam 1 starts record monitoring, 0 stops it.
constexpr UINT WM_KVSD_SETMONITOR = WM_USER + 34;

constexpr UINT kMonitorPageId = 504;
constexpr UINT kMonitorSwitchId = 26000;
constexpr UINT kMonitorPlaybackId = 26002;
constexpr UINT kMonitorRecordingId = 26004;
constexpr UINT kMonitorMeterFirst = 26006;
constexpr UINT kMonitorNameFirst = 26014;
constexpr UINT kMonitorSecondFirst = 26022;
constexpr UINT kMonitorScaleFirst = 26051;
constexpr UINT kMonitorMeters = 8;
constexpr UINT kMonitorChannels = 18;
constexpr UINT kMonitorTimer = 26002;
constexpr UINT kMonitorTimerMs = 128;

// A percent of the level as the meter shows it: the upper third of the percent range fills four fifths.
int MonitorMeterValue(int percent);

class CMonitorTabPage : public COutputsPage {
public:
    CMonitorTabPage();
    ~CMonitorTabPage() override;

    BOOL Attach(CStudioDevice* device) override;
    BOOL Detach() override;
    void Reset() override;

    void SetSpeakerConfig(GUID configuration, BOOL whatYouHear);
    void SetMeterRange(int low, int high);
    void SetMeterLevel(int channel, int percent);
    void RefreshMeters();
    void SetActive(BOOL active);
    BOOL GetMonitorValue(int* value);
    void SetMonitorValue(int value);

    BOOL IsBuilt() const { return built_; }
    // What the pane last said of the record input: the card's what-you-hear line or not.
    BOOL WhatYouHear() const { return whatYouHear_; }
    // The device channel meter k shows (-1: unused).
    int Slot(UINT meter) const { return meter < kMonitorMeters ? slots_[meter] : -1; }
    ThmMeterCtrlWP& Meter(UINT meter) { return meters_[meter]; }

protected:
    void OnTimer(UINT_PTR id);
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    void OnControl(UINT id);
    LRESULT OnBuild(WPARAM, LPARAM);
    LRESULT OnRefreshMessage(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Build();
    void OnSwitch();
    void OnPlayback();
    void OnRecording();
    void PlaybackMeters(bool on);
    void TellMonitor(WPARAM start);
    void StoreValue();
    void ReleaseChannels();
    BOOL FindChannels();
    void ReadChannels();
    void WriteScales(UINT meter, const CString (&texts)[4]);

    CStudioDevice* device_ = nullptr;
    std::unique_ptr<CThemeHost> theme_;
    GUID configuration_{};
    BOOL whatYouHear_ = FALSE;
    std::array<int, kMonitorMeters> slots_{};
    std::array<ComRef<IKVMonitorChannel>, kMonitorChannels> channels_;
    BOOL found_ = FALSE;
    UINT channelGeneration_ = 0;
    BOOL built_ = FALSE;
    BOOL monitoring_ = FALSE;
    BOOL playbackChosen_ = FALSE;
    BOOL scalesWritten_ = FALSE;

    ZonButtonWP switch_, playback_, recording_;
    ZonLabelWP switchLabel_, playbackLabel_, recordingLabel_;
    std::array<ThmMeterCtrlWP, kMonitorMeters> meters_;
    std::array<ZonLabelWP, kMonitorMeters> names_;
    std::array<ZonLabelWP, kMonitorMeters> seconds_;
    std::array<std::array<ZonLabelWP, 4>, kMonitorMeters> scales_;
};

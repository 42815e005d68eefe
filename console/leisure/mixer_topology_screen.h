#pragma once
// The Leisure console's playback mixer on the endpoint model: up to six strips over the paths of the
// card's speaker topology (level, mute, automatic-gain and loudness switches; the last two strips can show
// any spare path) and a recording strip over one of the card's capture endpoints. The paths of strips 4
// and 5 and the recording source are kept in the registry; others' level and mute changes, and capture
// endpoints that come and go, are followed.
#include <memory>
#include <vector>

#include "console/framework/channel_db_level.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/mixer_screen_base.h"

class CMixerTopologyScreen final : public CMixerScreenBase<36> {
public:
    static constexpr UINT kStrips = 7;
    static constexpr UINT kPlaybackStrips = 6;
    static constexpr UINT kRecordStrip = 6;

    explicit CMixerTopologyScreen(CWnd* parent = nullptr);
    ~CMixerTopologyScreen() override;

    void GetScreenName(CString& name) override { name = u"CMixerTopologyScreen"; }

protected:
    BOOL OnInitDialog() override;
    void OnMuteButton(UINT id);
    void OnSourceButton(UINT id);
    void OnRecordSourceButton();
    void OnSwitchMenuButton(UINT id);
    void OnRecordSwitchMenuButton();
    LRESULT OnScrollChanged(WPARAM control, LPARAM);
    LRESULT OnScrollTracking(WPARAM control, LPARAM);
    LRESULT OnPartControlChange(WPARAM, LPARAM part);
    LRESULT OnEndpointVolumeNotify(WPARAM, LPARAM);
    LRESULT OnEndpointAdded(WPARAM flow, LPARAM);
    LRESULT OnEndpointRemoved(WPARAM flow, LPARAM);
    LRESULT OnDescriptionChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void StartDeviceModel();
    void StopDeviceModel() override;
    void BuildTopology();
    void ReleaseTopology();
    void CollectParts();
    void InitStripPaths();
    void LoadSelections();
    void SaveSelections();
    void RebuildControlLists();
    void RegisterChangeNotify(BOOL on);
    void WatchCapture(CTopologyEndpoint* endpoint, BOOL on) override;
    BOOL FindPathByName(const std::u16string& name, UINT* index) const;
    BOOL FindCaptureEndpointByName(const std::u16string& name, UINT* index) const;

    void SetLabels();
    void EnableAllControls(BOOL disable) override;
    void RefreshStrip(UINT strip, UINT index, BOOL redraw);
    void RefreshAllStrips();
    void ShowStrip(UINT strip, BOOL show, BOOL redraw);
    void RefreshMutes();
    void RefreshMute(UINT strip, UINT path, BOOL redraw);
    BOOL FindControlPath(UINT kind, UINT index) const;
    LRESULT OnScroll(WPARAM control, bool changed);
    void OnSwitchMenu(UINT strip, CThmButtonCombo& combo);

    CTopologyPath* SpeakerPath(UINT index) const;

    std::vector<UINT> m_candidatePaths;
    std::vector<UINT> m_stripPaths;
    std::vector<UINT> m_sparePaths;
    UINT m_recordSource = 0;
    CThmButtonCombo m_switchMenus[4];
    CThmButtonCombo m_recordSwitchMenu;
    CChannelDbLevel m_levels[kStrips];
    std::unique_ptr<CTopologyEndpoint> m_speaker;
};

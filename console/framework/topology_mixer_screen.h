#pragma once
// The consoles' playback mixer of the endpoint model, one implementation: strips over the paths of the
// card's speaker topology (level, mute, automatic-gain and loudness switches; two strips can show any spare
// path) and a recording strip over one of the card's capture endpoints. The paths of the two choosing strips
// and the recording source are kept in the registry; others' level and mute changes, and capture endpoints
// that come and go, are followed. A style gives each console's strip count, ids, registry key and event
// context; a console adds its skin, labels and own controls around it.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/capture_mixer_screen.h"
#include "console/framework/channel_db_level.h"
#include "console/framework/thm_button_combo.h"

constexpr UINT kTopologyMaxStrips = 7;

struct TopologyMixerStyle {
    UINT playbackStrips;  // the recording strip follows them
    // By strip (the recording strip last); 0: the strip has no such control.
    UINT sliders[kTopologyMaxStrips];
    UINT names[kTopologyMaxStrips];
    // The recording strip's entry is only shown as present or not.
    UINT mutes[kTopologyMaxStrips];
    UINT choose[kTopologyMaxStrips];   // a spare path for the strip, the recording source
    UINT options[kTopologyMaxStrips];  // the switch menus
    // The two strips whose path the user chooses; kept as "Mixer1" and "Mixer2".
    UINT chosenStrips[2];
    const WCHAR* registryKey;
    const GUID* eventContext;
    // The strips' paths are the manager's speaker endpoint's (else endpoint 0's); FALSE: endpoint 0's.
    BOOL speakerByType;
    BOOL idleTimer;  // the user's actions restart the idle timer
    // A strip without a path is hidden; else it stays, its slider and mute disabled, its name hidden.
    BOOL hideEmptyStrips;
    // Enabled and disabled with the screen.
    const UINT* screenControls;
    size_t screenControlCount;
};

class CTopologyMixerScreenBase : public CCaptureMixerScreenBase {
public:
    CTopologyMixerScreenBase(const TopologyMixerStyle& style, UINT templateId, CWnd* parent);
    ~CTopologyMixerScreenBase() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnScrollChanged(WPARAM control, LPARAM);
    LRESULT OnScrollTracking(WPARAM control, LPARAM);
    LRESULT OnPartControlChange(WPARAM, LPARAM part);
    LRESULT OnEndpointVolumeNotify(WPARAM, LPARAM);
    LRESULT OnEndpointAdded(WPARAM flow, LPARAM);
    LRESULT OnEndpointRemoved(WPARAM flow, LPARAM);
    LRESULT OnDescriptionChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    // A slider that is none of the strips' (a console's own); FALSE when not handled.
    virtual BOOL OnOtherSlider(ZonScrollBarWP&, bool /*changed*/) { return FALSE; }

    // The switch-menu buttons, caption not following.
    void InitSwitchMenus();
    // The strips given their paths (the kept ones too), filled, and the spare paths collected.
    void FillStrips();
    void EnableAllControls(BOOL disable) override;
    UINT RecordStrip() const { return m_style.playbackStrips; }

    const TopologyMixerStyle& m_style;

private:
    void BuildDeviceModel() override;
    void ReleaseDeviceModel() override;
    void CollectParts();
    void InitStripPaths();
    void LoadSelections();
    void SaveSelections();
    void RebuildControlLists();
    void RegisterChangeNotify(BOOL on);
    void WatchCapture(CTopologyEndpoint* endpoint, BOOL on) override;
    BOOL FindPathByName(const std::u16string& name, UINT* index) const;
    BOOL FindCaptureEndpointByName(const std::u16string& name, UINT* index) const;

    void RefreshStrip(UINT strip, UINT index, BOOL redraw);
    void RefreshAllStrips();
    void ShowStrip(UINT strip, BOOL show, BOOL redraw);
    void RefreshMutes();
    void RefreshMute(UINT strip, UINT path, BOOL redraw);
    BOOL FindControlPath(UINT kind, UINT index) const;
    LRESULT OnScroll(WPARAM control, bool changed);
    void OnMuteButton(UINT strip);
    void OnSourceButton(UINT strip);
    void OnRecordSourceButton();
    void OnSwitchMenu(UINT strip);
    UINT StripOf(const UINT (&column)[kTopologyMaxStrips], UINT id, UINT strips) const;

    CTopologyPath* SpeakerPath(UINT index) const;

    std::vector<UINT> m_candidatePaths;
    std::vector<UINT> m_stripPaths;
    std::vector<UINT> m_sparePaths;
    UINT m_recordSource = 0;
    CThmButtonCombo m_switchMenus[kTopologyMaxStrips];
    CChannelDbLevel m_levels[kTopologyMaxStrips];
    std::unique_ptr<CTopologyEndpoint> m_speaker;
};

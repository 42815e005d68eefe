#pragma once
// The sources pane: a themed tab strip whose pages are the source windows the device has sources for
// (Input, MCW, MIDI, ASIO). It binds the device and the mixer lines, hands device events and mixer changes
// to the visible windows, offers once to level the mixer lines, opens the effects editor for a source, and
// turns its settings into the "Source" document and back.
#include <array>
#include <memory>

#include "console/framework/kiva_base.h"
#include "console/framework/thm_control_wp.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/dialog.h"
#include "studio/shared/dont_show_again_dlg.h"
#include "studio/inputs/source_wnd.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/source_mixer.h"
#include "studio/shared/theme_host.h"

constexpr UINT kSourcesTemplate = 515;
constexpr UINT kSourcesTabs = 52360;
constexpr UINT kNormaliseTimer = 475;
// A device event handed from the server's thread to the pane: wParam the event, lParam a packed record.
constexpr UINT WM_KVSD_DEVICEEVENT_FWD = WM_USER + 22;

class CSourcesDlg : public CDialog {
public:
    enum Page : int { kInputPage, kMcwPage, kMidiPage, kAsioPage, kPages };

    CSourcesDlg();
    ~CSourcesDlg() override;

    int SetDevice(CStudioDevice* device);
    int ReleaseDevice();
    int CanClose();
    void SetMixerEventsFlag(BOOL on) { mixerEvents_ = on; }
    void SetDeviceEventsFlag(BOOL on);
    HRESULT GetState(KVSDSTATE* out);
    HRESULT SetState(KVSDSTATE& state);
    BOOL DestroyWindow() override;

    CSourceWnd* Window(int page) const { return page >= 0 && page < kPages ? windows_[static_cast<size_t>(page)].get() : nullptr; }
    ThmTabCtrlWP& Tabs() { return tabs_; }
    CSourceMixer* Mixer() const { return mixer_.get(); }
    IKVSDEffectEditor* Editor() const { return editor_.Get(); }
    CDontShowAgainDlg* Prompt() const { return prompt_; }

    static HRESULT DeviceEventCallback(ULONG event, ULONG p1, ULONG p2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    LRESULT OnMixerControlChange(WPARAM mixer, LPARAM id);
    LRESULT OnMixerLineChange(WPARAM, LPARAM) { return 1; }
    LRESULT OnRefresh(WPARAM, LPARAM stage);
    LRESULT OnOpenEditor(WPARAM, LPARAM effect);
    LRESULT OnForwardedEvent(WPARAM event, LPARAM record);
    DECLARE_MESSAGE_MAP()

    int RefreshWithoutDevice();
    void CreatePage(int page);
    void ReleaseEditor();
    HRESULT ForwardDeviceEvent(UINT event, UINT p1, UINT p2);

private:
    CStudioDevice* device_ = nullptr;
    std::unique_ptr<CSourceMixer> mixer_;
    ComRef<IKVSDEffectEditor> editor_;
    std::array<std::unique_ptr<CSourceWnd>, kPages> windows_;
    CKIVADeviceApi speakers_;
    UINT speakersCookie_ = 0;
    CKIVADeviceApi deviceNotify_;
    CThemeHost theme_;
    ThmTabCtrlWP tabs_;
    BOOL ready_ = FALSE;
    BOOL mixerEvents_ = FALSE;
    BOOL deviceEvents_ = TRUE;
    BOOL promptFinished_ = TRUE;
    BOOL binding_ = FALSE;
    LPARAM lastForwarded_ = -1;
    CDontShowAgainDlg* prompt_ = nullptr;
};

#pragma once
// The Leisure bit-accurate screen: the bit-accurate and bit-matched switches, the S/PDIF output's rate on a
// drop-down, and the name and stream format of the card's two digital inputs. It holds the server's
// interfaces itself, each with a sink of its own.
#include "console/framework/i_notify_sink.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"
#include "platform/com/com_ref.h"

// IEC 60958 consumer channel status: linear PCM unless the non-audio bit (bit 1 of byte 0) is set.
BOOL IsLinearPcmStatus(DWORD status0);
// The sample word length that channel-status byte 4 gives; 0 when not indicated.
UINT WordLengthFromStatus(BYTE byte4);

class CBitAccurateScreen final : public CLeisureScreen<51> {
public:
    explicit CBitAccurateScreen(CWnd* parent = nullptr);
    ~CBitAccurateScreen() override;

    void GetScreenName(CString& name) override { name = u"Bit Accurate Screen"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }

    // Every sink's callback (server thread): posts the screen's refresh for the events it follows.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnSampleRateButton();
    void OnBitAccurateButton();
    void OnBitMatchButton();
    void OnBitAccurateLabel();
    void OnBitMatchLabel();
    LRESULT OnFeatureEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    enum SlotIndex { kBitAccurate, kBitMatch, kInput0, kInput1, kOutput, kSlotCount };
    struct Slot {
        ComRef<IUnknown> feature;
        UINT cookie = 0;
        CINotifySink sink;
    };

    void AttachFeatures();
    void Hold(SlotIndex index, ComRef<IUnknown> feature);
    void ReleaseFeatures();
    void ResumeNotify();
    void SuspendNotify();
    BOOL ApplySkin();
    void SetupControls();
    void RefreshControls();
    void RefreshSwitch(SlotIndex index, UINT button, UINT label);
    void RefreshInput(SlotIndex index, UINT nameLabel, UINT formatLabel);
    void RefreshOutput();
    void Switch(SlotIndex index, UINT button);
    void EnableControls(BOOL hidden);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_rate;
    BOOL m_controlsEnabled = TRUE;
    Slot m_slots[kSlotCount];
};

#pragma once
// The Leisure mixer of the classic device model (the framework's, in dialog 104 with the Leisure skin, ids and
// strings): six playback faders and a recording fader, faders 5 and 6 and the recording fader choosing their
// line, and the playback redirection of a recording input.
#include "console/framework/classic_mixer_screen.h"
#include "console/leisure/leisure_screens.h"

class CMixerScreen final : public CClassicMixerScreenBase {
public:
    explicit CMixerScreen(CWnd* parent = nullptr);

    static constexpr UINT kId = 35;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseMixer(); }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3) override;

protected:
    BOOL OnInitDialog() override;
    void UpdateRecordExtras(UINT line, const MixerLine* item, BOOL redraw) override;
    void OnDestroy();
    void OnRedirectButton();
    DECLARE_MESSAGE_MAP()

private:
    void AttachMixerAccess();
    BOOL IsRedirectCapable();
    void SetupControls();
    BOOL IsRedirectableInput(UINT line);
    BOOL ReadSessionOn(BOOL* on);
    void SetRedirection(BOOL on);

    BOOL m_redirectCapable = FALSE;
};

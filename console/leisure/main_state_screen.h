#pragma once
// The Leisure console's home screen: a toolbar with an icon for every feature the card offers, leading to
// that feature's screen; a status line naming the speaker layout and every feature that is on; and the
// name of the active reverb preset. Device events keep all three current while the screen has a window.
#include <vector>

#include "console/framework/i_notify_sink.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/three_d_hook.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/string.h"

class CAGC;
class CKIVABase;
class CKIVADTS;
class CKIVADolby;
class CKIVAEQ;
class CKIVAORBEnvironment;
class CKIVAORBPresetU;
class CKIVAPdp;
class CSpkConfig2;

// Counts the characters of text up to its terminator, looking at no more than maxChars; E_INVALIDARG when
// maxChars is 0 or no terminator lies within it (length then 0).
HRESULT StringCchLengthW(LPCWSTR text, size_t maxChars, size_t* length);

// The 3D screen of a speaker configuration number; FALSE for a number without one.
BOOL ThreeDScreenFor(int config, UINT* screen);

class CMainStateScreen final : public CLeisureScreen<1> {
public:
    explicit CMainStateScreen(CWnd* parent = nullptr);
    ~CMainStateScreen() override;

    void GetScreenName(CString& name) override { name = u"MAIN"; }
    BOOL Initialize(CConsoleMgrBase* manager) override;
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { DetachFeatures(); }
    LANGID Language() const { return m_language; }
    BOOL CoreAudio() const { return m_bCoreAudio; }

    // The device server's callback for every feature of the screen (any thread): posts the event's
    // message to the screen's window.
    static HRESULT OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context);

    // The texts the status label would show now (for the label and for tests of the layout).
    void BuildStatusText(CString& out);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // A state query's answer: FALSE when the feature is missing or failed; accessible is FALSE when the
    // feature refused access (E_ACCESSDENIED).
    BOOL ReadSwitch(CKIVABase* wrapper, UINT slot, BOOL* state, BOOL* accessible);
    BOOL ReadSpeakerConfig(int* number);
    BOOL ReadOrbState(BOOL* state, BOOL* accessible);
    BOOL ReadGlintizerState(BOOL* state, BOOL* accessible);
    BOOL ReadAgcState(BOOL* state, BOOL* accessible);
    BOOL ReadEqState(BOOL* state, BOOL* accessible);
    BOOL Read3DState(BOOL* state, BOOL* accessible);
    BOOL ReadDolbyState(BOOL* on);
    BOOL ReadDtsState(BOOL* on);
    BOOL PrepareOrbPresets(DWORD* value);
    BOOL ReadOrbPresetName(LPWSTR buffer, UINT chars);

    BOOL AttachFeatures();
    void Attach3D(IKVApi* device, IKVEndpoint* endpoint);
    void AttachBitMatch(IKVApi* device);
    void DetachFeatures();
    BOOL ApplySkin();
    void RefreshStatus();
    void SetOrbPresetLabel(DWORD state);
    void ShowStatusText();
    BOOL IsStatusTooWide(const CString& text);
    void SuspendNotifications();
    void ResumeNotifications();
    void EnableScreenControls(BOOL hidden);

    // Toolbar and navigation.
    void BuildToolbar();
    void ClearToolbar();
    HBITMAP LoadIconBitmap(LPCWSTR file);
    BOOL AddItem(ThmToolBarWP& toolbar, LPCWSTR icon, UINT textId, UINT command, DWORD style);
    BOOL HasSeveralModes();
    BOOL IsEndpointActive(const GUID& nodeType);
    BOOL HasSpdifOutput();
    BOOL HasBitAccurate();
    BOOL HasPerformanceFeature();
    BOOL HasNotebookFeature();
    BOOL HasJackInfo();
    void GoTo(UINT screen);
    void OnCommandSpeakers() { GoTo(3); }
    void OnCommandEffects() { GoTo(10); }
    void OnCommand3D();
    void OnCommandVolumeLevelling() { GoTo(25); }
    void OnCommandEqualizer() { GoTo(30); }
    void OnCommandMixer();
    void OnCommandDolby() { GoTo(40); }
    void OnCommandDts() { GoTo(45); }
    void OnCommandDigital() { GoTo(HasSeveralModes() ? 50 : 51); }
    void OnCommandPremium() { GoTo(55); }
    void OnCommandRedirection() { GoTo(101); }
    void OnCommandBitAccurate() { GoTo(51); }
    void OnCommandPerformance() { GoTo(102); }
    void OnCommandEndpoint200() { GoTo(200); }
    void OnCommandEndpoint201() { GoTo(201); }
    void OnCommandEndpoint250() { GoTo(250); }
    void OnCommandEndpoint280() { GoTo(280); }
    void OnCommandEndpoint290() { GoTo(290); }
    void OnCommandEndpoint285() { GoTo(285); }

    // Handlers of the posted device events.
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    LRESULT OnOrbEvent(WPARAM, LPARAM);
    LRESULT OnOrbPresetEvent(WPARAM, LPARAM);
    LRESULT On3DEvent(WPARAM, LPARAM);
    LRESULT OnPdpEvent(WPARAM, LPARAM);
    LRESULT OnAgcEvent(WPARAM, LPARAM);
    LRESULT OnEqEvent(WPARAM, LPARAM);
    LRESULT OnDolbyEvent(WPARAM, LPARAM);
    LRESULT OnDtsEvent(WPARAM, LPARAM);
    LRESULT OnBitMatchEvent(WPARAM, LPARAM);

    BOOL m_bShown = TRUE;
    BOOL m_bCoreAudio = FALSE;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::vector<HBITMAP> m_bitmaps;
    CSpkConfig2* m_pSpkConfig = nullptr;
    UINT m_spkConfigCookie = 0;
    int m_speakerConfig = 0xFFFF;
    CKIVAORBEnvironment* m_pOrb = nullptr;
    UINT m_orbCookie = 0;
    CKIVAORBPresetU* m_pOrbPresets = nullptr;
    UINT m_orbPresetsCookie = 0;
    LANGID m_language = 1033;
    C3DFeatureHook m_3D;
    BOOL m_b3D = FALSE;
    CKIVAPdp* m_pPdp = nullptr;
    UINT m_pdpCookie = 0;
    BOOL m_bPdp = FALSE;
    CAGC* m_pAgc = nullptr;
    UINT m_agcCookie = 0;
    BOOL m_bAgc = FALSE;
    CKIVAEQ* m_pEq = nullptr;
    UINT m_eqCookie = 0;
    BOOL m_bEq = FALSE;
    CKIVADolby* m_pDolby = nullptr;
    UINT m_dolbyCookie = 0;
    BOOL m_bDolby = FALSE;
    CKIVADTS* m_pDts = nullptr;
    UINT m_dtsCookie = 0;
    BOOL m_bDts = FALSE;
    ComRef<IKVBitMatchToggle> m_pBitMatch;
    UINT m_bitMatchCookie = 0;
    CINotifySink m_sinkB;
    DWORD m_bitMatch = 0;
};

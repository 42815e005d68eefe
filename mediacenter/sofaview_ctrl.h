#pragma once
// The media-center control: a scripted page binds it to the card and reads and changes the card's settings
// through its dispatch interface, and hears every change through its events.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/kiva_base.h"
#include "mediacenter/sofaview_ids.h"
#include "outside/rigbox/rigbox.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/ole_control.h"
#include "platform/mfc/wnd.h"

class CKIVAEndpoint;
class CKIVAEQ;
class CKIVAEQPresetU;
class CKIVAORBPresetU;
class CPreset;
class CKIVAORBEnvironment;
class CKIVAPdp;
class CKIVAUpmix;
class CKIVAHOLOItem;
class CKIVAHOLO3;
class CKIVADolby;
class CKIVADTS;
class CSpkConfig2;
class CSofaviewCtrl;

// The hidden window that carries the server's notifications to the control's thread, where its events fire.
class CSofaviewNotifyWnd : public CWnd {
public:
    CSofaviewCtrl* m_control = nullptr;

protected:
    LRESULT OnSpeaker(WPARAM, LPARAM);
    LRESULT OnMode(WPARAM, LPARAM);
    LRESULT OnORB(WPARAM, LPARAM);
    LRESULT OnUpmix(WPARAM, LPARAM);
    LRESULT OnEQ(WPARAM, LPARAM);
    LRESULT OnGlint(WPARAM, LPARAM);
    LRESULT OnDolby(WPARAM, LPARAM);
    LRESULT OnDTS(WPARAM, LPARAM);
    LRESULT OnBitMatch(WPARAM, LPARAM);
    LRESULT OnEndpoint(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

class CSofaviewCtrl : public COleControl {
public:
    CSofaviewCtrl();
    ~CSofaviewCtrl() override;

    static COleControl* CreateObject();

    // Binds the control to the card's speaker endpoint (else headphone, else S/PDIF).
    long InitDriver();
    // The pages the card offers, each followed by "~@@~", then "0"; page 0 releases the binding.
    BSTR GetMenu(short idxPage);
    long EnumORB();
    long GetORBActPreset();
    long SetORBPreset(long lPresetIdx);
    float GetORBLevel();
    long SetORBLevel(float fLevel);
    long EnumGlint();
    long GetGlintOnOff();
    long SetGlintOnOff(long lGlintOnOff);
    float GetGlintAmount();
    long SetGlintAmount(float fLevel);
    long EnumHOLO();
    long GetHOLOCurrType();
    long SetHOLOType(long lTypeIdx);
    float GetHOLOStereo();
    long SetHOLOStereo(float fLevel);
    long EnumEQ();
    long SetEQPreset(long lPresetIdx);
    float GetEQPreAmp();
    long SetEQPreAmp(float fLevel);
    long EnumEQBands();
    float GetEQBandVal(long lBandIdx);
    // The decoder of the stored page (5 Dolby, 6 DTS), made and advised when missing.
    long InitDecoder();
    // The Dolby decoder's digital-boost interface.
    long InitDolbyBoost();
    // The decoders' settings: -1 on the legacy back-end for the getters, E_NOTIMPL for the setters.
    long GetDecoderOnOff();
    long GetDynRange() { return DolbyValue(9); }
    long GetProLogic() { return DolbyValue(5); }
    long GetDigitalEX() { return DolbyValue(7); }
    long GetDigitalBoost();
    long GetDTS();
    long SetDecoderOnOff(long lOnOff);
    long SetDynRange(long lState) { return SetDolbyValue(10, lState); }
    long SetProLogic(long lState) { return SetDolbyValue(6, lState); }
    long SetDigitalEX(long lState) { return SetDolbyValue(8, lState); }
    long SetDigitalBoost(long lOnOff);
    long SetDTS(long lState);
    long SetEQBandVal(long lBandIdx, float fVal);

    // Runs on the server's threads: only posts to the notification window.
    static HRESULT KIVACallback(ULONG event, ULONG param1, ULONG param2, void* context);
    // Runs on the audio service's thread: an endpoint gone or changed is posted to the notification window.
    static int EndpointNotificationCallback(UINT type, DWORD value, void* context);

    // The event each notification fires, on the control's thread.
    void FireEventId(DISPID id) { FireEvent(id, {}); }
    void FireEventValue(DISPID id, long value) { FireEvent(id, {AfxEventArg(value)}); }

    // Texts and settings kept outside the card.
    BSTR GetString(long lIdx);
    BSTR GetVersion();
    long IsSoundEffectOn();
    long GetSpeaker();
    long SetSpeaker(long lIdx);
    long IsKIVA() { return m_isKIVA ? 1 : 0; }
    long IsMidbeam() { return m_midbeam ? 1 : 0; }
    long IsSupported() { return m_supported; }
    long GetMode();
    long GetEQActPreset();

    // Lists and ranges read by the Enum methods.
    BSTR GetORBPresetList();
    BSTR GetEQPresetList();
    BSTR GetHOLOTypeList();
    BSTR GetEQBandName(long lBandIdx);
    long GetEQNofBands() { return m_bandCount; }
    float GetEQBandMin() { return m_bandMin; }
    float GetEQBandMax() { return m_bandMax; }
    float GetORBLevelMin() { return m_orbMin; }
    float GetORBLevelMax() { return m_orbMax; }
    float GetEQPreAmpMin() { return m_preAmpMin; }
    float GetEQPreAmpMax() { return m_preAmpMax; }
    float GetHOLOStereoMin() { return m_stereoMin; }
    float GetHOLOStereoMax() { return m_stereoMax; }
    float GetGlintAmtMin() { return m_glintMin; }
    float GetGlintAmtMax() { return m_glintMax; }

    // The interface safety the control reports and accepts: only for its dispatch interfaces.
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled);
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled);

    DWORD GetControlFlags() override { return COleControl::GetControlFlags() | windowlessActivate; }

    DECLARE_DISPATCH_MAP()
    DECLARE_EVENT_MAP()

protected:
    HRESULT GetTypeLib(ITypeLib** lib) override;
    IUnknown* QueryExtraInterface(REFIID riid) override;

private:
    class ObjectSafety;

    // The legacy back-end: 0 when the Rigbox object is held and bound to the preferred device.
    HRESULT InitDriverRigbox();
    void UnAdviseRigbox();
    // The script methods' forms on the legacy back-end.
    long RigboxEnumORB();
    long RigboxGetORBActPreset();
    long RigboxSetORBPreset(long index);
    float RigboxGetORBLevel();
    long RigboxSetORBLevel(float level);
    long RigboxEnumEQ();
    long RigboxGetEQActPreset();
    long RigboxSetEQPreset(long index);
    long RigboxEnumEQBands();
    float RigboxGetEQBandVal(long band);
    long RigboxSetEQBandVal(long band, float value);
    float RigboxGetEQPreAmp();
    long RigboxSetEQPreAmp(float level);
    long RigboxEnumHOLO();
    long RigboxGetHOLOCurrType();
    long RigboxSetHOLOType(long index);
    float RigboxGetHOLOStereo();
    long RigboxSetHOLOStereo(float level);
    // The preferred device found without endpoints: the first of the server's devices whose name holds it.
    bool BindDeviceByName(const std::u16string& name);
    // Once a device or an endpoint is bound: the mode, the speakers and the endpoint notifications.
    long BindFeatures();

    // The card's mode wrapper, advised; mode-ready when every step held.
    void EnumMode();
    // Every live registration dropped, then the binding to the card.
    void UnadviseAll();
    void ReleaseBinding();
    bool Bound() const { return m_device || m_endpoint; }
    // The item wrapper at that place of the list, advised, with the stereo range and the Midbeam flag read.
    CKIVAHOLOItem* GetActiveUpmix(DWORD index);
    // Appends the HOLO type names for the speakers and the HOLO3 modes; the number of types.
    long GetHOLOTotalTypes();
    // The type of the item at the active index; above 10 (or none) for no item.
    DWORD ActiveItemType() const;
    long DolbyValue(UINT method);
    long SetDolbyValue(UINT method, long value);

    // Lists the presets of the wrapper into the list and names; false when the scope or language is refused.
    template <class W>
    bool EnumeratePresets(const W& wrapper, std::vector<std::unique_ptr<CPreset>>& list,
                          std::vector<std::u16string>& names);
    // Replaces the wrapper of one page with a new one; kept when initialised, offered and the stored page.
    // The wrapper made, initialised and advised when missing; false when a step fails (it is then dropped).
    template <class W>
    bool Advised(std::unique_ptr<W>& field, UINT& cookie);
    // Advises a wrapper (again); a failed advise detaches and drops it.
    template <class W>
    bool Readvise(std::unique_ptr<W>& field, UINT& cookie);
    template <class W, class Offered>
    bool OfferPage(std::unique_ptr<W>& field, UINT& cookie, int page, Offered offered);

    // Loads Sofaview.crl from this module's folder and makes the version text.
    void QueryResInfo();
    static WORD GetFileLanguage(const std::u16string& path);
    std::u16string LoadText(UINT id) const;

    ObjectSafety* m_safety;
    int m_page = 0;
    std::u16string m_speakerId, m_headphoneId, m_spdifId;
    ComRef<IKVApi> m_device;
    std::unique_ptr<CKIVAEndpoint> m_endpointWrapper;
    ComRef<IKVEndpoint> m_endpoint;
    bool m_endpointSupport = false;
    std::unique_ptr<CKIVADeviceApi> m_modeWrapper;
    std::unique_ptr<CSpkConfig2> m_speakers;
    std::unique_ptr<CKIVAORBEnvironment> m_orb;
    std::unique_ptr<CKIVAEQ> m_eq;
    std::unique_ptr<CKIVAPdp> m_glint;
    std::unique_ptr<CKIVAUpmix> m_upmix;
    std::unique_ptr<CKIVADolby> m_dolby;
    std::unique_ptr<CKIVADTS> m_dts;
    ComRef<IKVDigitalBoost> m_boost;
    HANDLE m_endpointNotification = nullptr;
    UINT m_upmixCookie = 0, m_activeHoloCookie = 0;
    std::vector<std::unique_ptr<CKIVAHOLOItem>> m_holoItems;
    CKIVAHOLOItem* m_activeHolo = nullptr;
    CKIVAHOLO3* m_holo3 = nullptr;
    DWORD m_activeUpmix = 0;
    long m_holoTypeCount = 0, m_holoType = -1;
    bool m_upmixEnabled = false;
    DWORD m_holoModes = 0;
    float m_stereoStep = 0, m_stereoDefault = 0, m_stereoLevel = 0;
    UINT m_orbCookie = 0, m_eqCookie = 0, m_glintCookie = 0, m_modeCookie = 0, m_speakerCookie = 0,
         m_dolbyCookie = 0, m_dtsCookie = 0;
    long m_eqIndex = -1;
    std::unique_ptr<CKIVAEQPresetU> m_eqPresets;
    std::vector<std::unique_ptr<CPreset>> m_eqList;
    UINT m_eqPresetCookie = 0;
    std::unique_ptr<CKIVAORBPresetU> m_orbPresets;
    std::vector<std::unique_ptr<CPreset>> m_orbList;
    UINT m_orbPresetCookie = 0;
    long m_orbIndex = -1;
    bool m_orbEnabled = false, m_orbPresetActive = false;
    float m_orbStep = 0, m_orbDefault = 0, m_orbLevel = 0;
    bool m_glintOn = false;
    float m_glintStep = 0, m_glintDefault = 0, m_glintAmount = 0;
    bool m_eqEnabled = false, m_eqPresetActive = false;
    float m_preAmpStep = 0, m_preAmpDefault = 0, m_preAmp = 0;
    CSofaviewNotifyWnd m_notify;
    long m_supported = 4;  // no card bound yet
    bool m_isKIVA = true;
    bool m_midbeam = true;
    bool m_modeReady = false;
    GUID m_mode{};

    HMODULE m_resources = nullptr;
    WORD m_language = 0;
    std::u16string m_version;

    std::vector<std::u16string> m_orbNames;
    long m_orbCount = 0;
    float m_orbMin = 0, m_orbMax = 0;
    std::vector<std::u16string> m_eqNames;
    long m_eqCount = 0;
    float m_preAmpMin = 0, m_preAmpMax = 0;
    std::vector<std::u16string> m_bandNames;
    long m_bandCount = 0;
    float m_bandMin = 0, m_bandMax = 0;
    std::u16string m_holoTypes;
    float m_stereoMin = 0, m_stereoMax = 0;
    float m_glintMin = 0, m_glintMax = 0;
    DWORD m_speaker = 0;

    std::unique_ptr<CKIVADevice> m_deviceList;
    ComRef<IRigbox> m_rigbox;
    long m_userCount = 0, m_factoryCount = 0;
    DWORD m_longestKey = 0;
    std::vector<std::u16string> m_factoryKeys;
    float m_bandStep = 0;
};

// Lists for the page: entries joined with "~@~".
std::u16string JoinList(const std::vector<std::u16string>& names, size_t count);

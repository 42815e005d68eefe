#pragma once
// The media-center control: a scripted page binds it to the card and reads and changes the card's settings
// through its dispatch interface, and hears every change through its events.
#include <string>
#include <vector>

#include "mediacenter/sofaview_ids.h"
#include "platform/mfc/ole_control.h"

class CSofaviewCtrl : public COleControl {
public:
    CSofaviewCtrl();
    ~CSofaviewCtrl() override;

    static COleControl* CreateObject();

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

    // Loads Sofaview.crl from this module's folder and makes the version text.
    void QueryResInfo();
    static WORD GetFileLanguage(const std::u16string& path);
    std::u16string LoadText(UINT id) const;

    ObjectSafety* m_safety;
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
};

// Lists for the page: entries joined with "~@~".
std::u16string JoinList(const std::vector<std::u16string>& names, size_t count);

#include "mediacenter/sofaview_ctrl.h"

#include <cstring>

#include "mediacenter/sofaview_module.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resources.h"
#include "platform/win32/version.h"

namespace {

constexpr char16_t kListSeparator[] = u"~@~";
constexpr char16_t kVersionKey[] = u"Software\\Tavrin Tech\\Software Installed\\TC MediaCenter";
constexpr char16_t kSpeakerKey[] = u"Software\\Tavrin Tech\\Tonecaster for Media Center\\THX";
constexpr char16_t kSoundEffectsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Settings\\MCE.PerUserSettings";
constexpr UINT kVersionString = 12;
constexpr DWORD kVersionValueBytes = 4096;

BSTR ToBstr(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

bool ReadDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, size = sizeof data;
    const bool ok = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof data;
    RegCloseKey(h);
    if (ok) *value = data;
    return ok;
}

}  // namespace

std::u16string JoinList(const std::vector<std::u16string>& names, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count && i < names.size(); ++i) {
        if (i) out += kListSeparator;
        out += names[i];
    }
    return out;
}

// IObjectSafety of the control: its own QueryInterface, AddRef and Release.
class CSofaviewCtrl::ObjectSafety final : public IObjectSafety {
public:
    explicit ObjectSafety(CSofaviewCtrl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return owner_->QueryInterface(riid, object); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override
    {
        return owner_->GetInterfaceSafetyOptions(iid, supported, enabled);
    }
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override
    {
        return owner_->SetInterfaceSafetyOptions(iid, mask, enabled);
    }

private:
    CSofaviewCtrl* owner_;
};

BEGIN_DISPATCH_MAP(CSofaviewCtrl)
DISP_FUNCTION_ID("GetORBPresetList", 3, GetORBPresetList)
DISP_FUNCTION_ID("GetEQPresetList", 7, GetEQPresetList)
DISP_FUNCTION_ID("GetString", 10, GetString)
DISP_FUNCTION_ID("GetVersion", 11, GetVersion)
DISP_FUNCTION_ID("GetHOLOTypeList", 13, GetHOLOTypeList)
DISP_FUNCTION_ID("IsSoundEffectOn", 16, IsSoundEffectOn)
DISP_FUNCTION_ID("GetEQNofBands", 18, GetEQNofBands)
DISP_FUNCTION_ID("GetEQBandMin", 19, GetEQBandMin)
DISP_FUNCTION_ID("GetEQBandMax", 20, GetEQBandMax)
DISP_FUNCTION_ID("GetORBLevelMin", 23, GetORBLevelMin)
DISP_FUNCTION_ID("GetORBLevelMax", 24, GetORBLevelMax)
DISP_FUNCTION_ID("GetEQPreAmpMin", 25, GetEQPreAmpMin)
DISP_FUNCTION_ID("GetEQPreAmpMax", 26, GetEQPreAmpMax)
DISP_FUNCTION_ID("GetHOLOStereoMin", 28, GetHOLOStereoMin)
DISP_FUNCTION_ID("GetHOLOStereoMax", 29, GetHOLOStereoMax)
DISP_FUNCTION_ID("GetSpeaker", 31, GetSpeaker)
DISP_FUNCTION_ID("SetSpeaker", 32, SetSpeaker)
DISP_FUNCTION_ID("GetGlintAmtMin", 36, GetGlintAmtMin)
DISP_FUNCTION_ID("GetGlintAmtMax", 37, GetGlintAmtMax)
DISP_FUNCTION_ID("GetEQBandName", 39, GetEQBandName)
DISP_FUNCTION_ID("GetMode", 40, GetMode)
DISP_FUNCTION_ID("IsKIVA", 41, IsKIVA)
DISP_FUNCTION_ID("IsMidbeam", 42, IsMidbeam)
DISP_FUNCTION_ID("IsSupported", 63, IsSupported)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CSofaviewCtrl)
EVENT_CUSTOM_ID("EventORBChanged", 1)
EVENT_CUSTOM_ID("EventEQChanged", 2)
EVENT_CUSTOM_ID("EventHOLOChanged", 3)
EVENT_CUSTOM_ID("EventPDChanged", 4)
EVENT_CUSTOM_ID("EventModeChanged", 5)
EVENT_CUSTOM_ID("EventSpkChanged", 6)
EVENT_CUSTOM_ID("DecoderChanged", 7)
EVENT_CUSTOM_ID("DynRangeChanged", 8)
EVENT_CUSTOM_ID("ProLogicChanged", 9)
EVENT_CUSTOM_ID("DigEXChanged", 10)
EVENT_CUSTOM_ID("DigBoostChanged", 11)
EVENT_CUSTOM_ID("DTSChanged", 12)
EVENT_CUSTOM_ID("BitMatchPlaybackChanged", 13)
EVENT_CUSTOM_ID("EndpointChanged", 14)
END_EVENT_MAP()

CSofaviewCtrl::CSofaviewCtrl() : m_safety(new ObjectSafety(this))
{
    InitializeIIDs(&DIID__DSofaview, &DIID__DSofaviewEvents);
    QueryResInfo();
}

CSofaviewCtrl::~CSofaviewCtrl()
{
    if (m_resources) FreeLibrary(m_resources);
    delete m_safety;
}

COleControl* CSofaviewCtrl::CreateObject() { return new CSofaviewCtrl; }

HRESULT CSofaviewCtrl::GetTypeLib(ITypeLib** lib)
{
    return LoadRegTypeLib(LIBID_SOFAVIEWLib, kSofaviewLibMajor, kSofaviewLibMinor, 0, lib);
}

IUnknown* CSofaviewCtrl::QueryExtraInterface(REFIID riid)
{
    if (riid != IID_IObjectSafety) return nullptr;
    m_safety->AddRef();
    return m_safety;
}

HRESULT CSofaviewCtrl::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled) return E_POINTER;
    // Only the interface a page scripts is declared safe; every other one is not, whether the control
    // answers it or not.
    const bool scripted = iid == IID_IDispatch || iid == DIID__DSofaview;
    *supported = *enabled = scripted ? (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA) : 0;
    return scripted ? S_OK : E_NOINTERFACE;
}

HRESULT CSofaviewCtrl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (iid != IID_IDispatch && iid != DIID__DSofaview) return E_NOINTERFACE;
    return mask < 4 && (mask & ~enabled) == 0 ? S_OK : E_FAIL;
}

WORD CSofaviewCtrl::GetFileLanguage(const std::u16string& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!size) return 0;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return 0;
    void* entry = nullptr;
    UINT length = 0;
    // Only a block of one translation entry names the language.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &entry, &length) || length != 4) return 0;
    WORD language = 0;
    std::memcpy(&language, entry, sizeof language);
    return language;
}

void CSofaviewCtrl::QueryResInfo()
{
    WCHAR path[1024] = {};
    const DWORD n = GetModuleFileNameW(SofaviewInstance(), path, 1024);
    std::u16string folder = n && n < 1024 ? std::u16string(path, n) : std::u16string();
    const size_t slash = folder.find_last_of(u'\\');
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
    const std::u16string library = folder + u"\\Sofaview.crl";
    m_resources = LoadLibraryW(library.c_str());
    m_language = m_resources ? GetFileLanguage(library) : 0;

    const std::u16string key = std::u16string(kVersionKey) + u"\\" + Utf8ToUtf16Lossy(std::to_string(m_language));
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    std::vector<WCHAR> value(kVersionValueBytes / sizeof(WCHAR) + 1, 0);
    DWORD type = 0, size = kVersionValueBytes;
    std::u16string version;
    if (RegQueryValueExW(h, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        version = std::u16string(value.data(), WideLength(value.data(), size / sizeof(WCHAR)));
    RegCloseKey(h);
    m_version = LoadText(kVersionString) + u" " + version;
}

std::u16string CSofaviewCtrl::LoadText(UINT id) const
{
    if (!m_resources) return {};
    LPWSTR text = nullptr;
    const int length = LoadStringW(m_resources, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

BSTR CSofaviewCtrl::GetString(long lIdx)
{
    if (lIdx == -1 || lIdx < 0 || lIdx > 0xFFFF) return ToBstr({});
    return ToBstr(LoadText(static_cast<UINT>(lIdx)));
}

BSTR CSofaviewCtrl::GetVersion() { return ToBstr(m_version); }

long CSofaviewCtrl::IsSoundEffectOn()
{
    DWORD on = 0;
    return ReadDword(HKEY_CURRENT_USER, kSoundEffectsKey, u"soundEffectsEnabled", &on) && on ? 1 : 0;
}

long CSofaviewCtrl::GetSpeaker()
{
    ReadDword(HKEY_LOCAL_MACHINE, kSpeakerKey, u"SpeakerSetting", &m_speaker);
    return static_cast<long>(m_speaker);
}

long CSofaviewCtrl::SetSpeaker(long lIdx)
{
    m_speaker = static_cast<DWORD>(lIdx);
    HKEY h = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeakerKey, 0, KEY_WRITE, &h);
    if (opened != ERROR_SUCCESS) return opened;
    RegSetValueExW(h, u"SpeakerSetting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_speaker), sizeof m_speaker);
    RegCloseKey(h);
    return opened;
}

long CSofaviewCtrl::GetMode() { return 0; }

BSTR CSofaviewCtrl::GetORBPresetList() { return ToBstr(JoinList(m_orbNames, static_cast<size_t>(std::max(m_orbCount, 0L)))); }
BSTR CSofaviewCtrl::GetEQPresetList() { return ToBstr(JoinList(m_eqNames, static_cast<size_t>(std::max(m_eqCount, 0L)))); }
BSTR CSofaviewCtrl::GetHOLOTypeList() { return ToBstr(m_holoTypes); }

BSTR CSofaviewCtrl::GetEQBandName(long lBandIdx)
{
    if (lBandIdx < 0 || static_cast<size_t>(lBandIdx) >= m_bandNames.size()) return ToBstr({});
    return ToBstr(m_bandNames[static_cast<size_t>(lBandIdx)]);
}

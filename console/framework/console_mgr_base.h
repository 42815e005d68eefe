#pragma once
// The console manager of one device: binds the device, learns the mode's controls and screens from
// its configuration, creates, owns and tears them down. Subclasses see the device through core-audio
// endpoints or through the device-control server's device.
#include <vector>

#include "console/framework/console_config.h"
#include "console/framework/console_control.h"
#include "platform/base/guid.h"

class CConsoleControlScreen;
struct IKVApi;
struct IKVEndpoint;

class CConsoleMgrBase {
public:
    explicit CConsoleMgrBase(CConsoleConfig* config);
    virtual ~CConsoleMgrBase();
    CConsoleMgrBase(const CConsoleMgrBase&) = delete;
    CConsoleMgrBase& operator=(const CConsoleMgrBase&) = delete;

    virtual UINT GetControlCount();
    virtual BOOL Init(const WCHAR* deviceId, UINT length);
    virtual BOOL Term();
    virtual BOOL ReopenDevice() { return 0; }
    virtual UINT GetEndpointCount() { return 0; }
    // Copies the device id into bytes/2 characters; 1 when it fitted, 0 when cut or the size is unusable.
    virtual BOOL GetDeviceId(WCHAR* buffer, UINT bytes, UINT x);
    virtual BOOL GetEndpointId(UINT, WCHAR*, UINT, UINT) { return 0; }
    virtual BOOL GetEndpointGuid(UINT, GUID*) { return 0; }
    virtual BOOL GetMixerDeviceIndex(UINT, UINT*) { return 0; }
    virtual BOOL CloseConsole();
    virtual UINT GetDeviceState() { return modeCount_; }
    virtual BOOL GetEndpointByKind(UINT) { return 0; }
    virtual BOOL GetSpeakerEndpoint() { return 0; }
    virtual IKVApi* GetDeviceApi() { return nullptr; }
    virtual IKVEndpoint* FindEndpointByType(GUID) { return nullptr; }
    virtual IKVEndpoint* GetEndpoint(UINT) { return nullptr; }
    virtual IKVEndpoint* OpenEndpointByType(GUID, UINT) { return nullptr; }
    virtual const WCHAR* GetDeviceInstanceId() { return nullptr; }
    virtual BOOL GetEndpointGuidOf(IKVEndpoint*, GUID*) { return 0; }
    virtual BOOL EnumEndpointParts(IKVEndpoint*, UINT) { return 0; }
    virtual BOOL OpenDevice(const WCHAR*) { return 1; }
    virtual BOOL CloseDevice() { return 1; }
    virtual BOOL ReadConfig();
    virtual CConsoleControl* CreateControl(UINT id);
    virtual CConsoleControlScreen* CreateScreen(UINT id);

    CConsoleControl* FindControl(UINT id);
    CConsoleControlScreen* FindScreen(UINT id);
    BOOL IsCoreAudioPresent() const { return coreAudio_; }
    void SetLanguage(LANGID language) { language_ = language; }
    LANGID GetLanguage() const { return static_cast<LANGID>(language_); }
    BOOL CreateControls();
    void DestroyControls();
    BOOL CreateScreens();
    void DestroyScreens();
    void UninitializeScreens();

    const std::vector<UINT>& ControlIds() const { return controlIds_; }
    const std::vector<UINT>& ScreenIds() const { return screenIds_; }
    const std::vector<CConsoleControlScreen*>& Screens() const { return screens_; }
    const WCHAR* DeviceId() const { return deviceId_; }

protected:
    WCHAR deviceId_[260] = {};
    UINT modeCount_ = 0;  // filled by a subclass's ReadConfig

private:
    std::vector<UINT> controlIds_;
    std::vector<CConsoleControl*> controls_;
    std::vector<UINT> screenIds_;
    std::vector<CConsoleControlScreen*> screens_;
    DWORD language_ = 1033;
    BOOL coreAudio_ = FALSE;
    CConsoleConfig* config_ = nullptr;
};

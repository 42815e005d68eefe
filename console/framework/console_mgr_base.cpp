/*
 * Runs the life cycle that the console managers share. Init opens the device, reads the control
 * and screen ids from the configuration and builds an object for each id the factory accepts; Term
 * takes it all down. The device steps are virtual, so a subclass supplies the device while the
 * order is kept here. Controls and screens are owned and deleted by this class, the configuration
 * is not.
 */
#include "console/framework/console_mgr_base.h"

#include "console/framework/console_control_screen.h"
#include "console/framework/device_utilities.h"
#include "platform/base/wide_string.h"

CConsoleMgrBase::CConsoleMgrBase(CConsoleConfig* config) : coreAudio_(::IsCoreAudioPresent()), config_(config)
{
    if (config_) config_->SetManager(this);
}

// Virtual calls made from here stop at this class, so a subclass that holds a device must close it
// in its own destructor.
CConsoleMgrBase::~CConsoleMgrBase() { CConsoleMgrBase::Term(); }

UINT CConsoleMgrBase::GetControlCount() { return static_cast<UINT>(controls_.size()); }

BOOL CConsoleMgrBase::Init(const WCHAR* deviceId, UINT)
{
    if (!OpenDevice(deviceId)) return FALSE;
    if (!ReadConfig()) return FALSE;
    // Stored before anything is built, so controls and screens can already read DeviceId() while
    // they are created.
    WideCopyBounded(deviceId_, 260, deviceId ? deviceId : u"");  // cut to 259 characters
    // Controls come first, so FindControl works while a screen is being created.
    CreateControls();
    CreateScreens();
    return TRUE;
}

BOOL CConsoleMgrBase::Term()
{
    DestroyScreens();
    CloseConsole();
    return 1;
}

BOOL CConsoleMgrBase::GetDeviceId(WCHAR* buffer, UINT bytes, UINT)
{
    // Bytes become characters: 520 bytes hold 260, terminator included.
    const UINT capacity = bytes / 2;
    if (!buffer || capacity == 0 || capacity > 0x7FFFFFFF) return 0;
    return WideCopyBounded(buffer, capacity, deviceId_) ? 1 : 0;
}

// Called by itself, this keeps the screen objects and only uninitializes them. Screens let go
// first, then controls, then the device beneath them.
BOOL CConsoleMgrBase::CloseConsole()
{
    UninitializeScreens();
    DestroyControls();
    CloseDevice();
    modeCount_ = 0;
    return 1;
}

BOOL CConsoleMgrBase::ReadConfig()
{
    // Without a configuration the console opens with no controls or screens.
    if (!config_) return 1;
    const UINT controls = config_->GetControlCount();
    for (UINT i = 0; i < controls; ++i) controlIds_.push_back(config_->GetControlId(i));
    const UINT screens = config_->GetScreenCount();
    for (UINT i = 0; i < screens; ++i) screenIds_.push_back(config_->GetScreenId(i));
    return 1;
}

CConsoleControl* CConsoleMgrBase::CreateControl(UINT id) { return config_ ? config_->CreateControl(id) : nullptr; }
CConsoleControlScreen* CConsoleMgrBase::CreateScreen(UINT id) { return config_ ? config_->CreateScreen(id) : nullptr; }

CConsoleControl* CConsoleMgrBase::FindControl(UINT id)
{
    for (CConsoleControl* c : controls_)
        if (c->GetControlId() == id) return c;
    return nullptr;
}

CConsoleControlScreen* CConsoleMgrBase::FindScreen(UINT id)
{
    for (CConsoleControlScreen* s : screens_)
        if (s->GetScreenId() == id) return s;
    return nullptr;
}

BOOL CConsoleMgrBase::CreateControls()
{
    // Existing controls are kept and the call refused, so none is built twice.
    if (!controls_.empty()) return 0;
    for (UINT id : controlIds_)
        if (CConsoleControl* c = CreateControl(id)) controls_.push_back(c);
    return 1;
}

BOOL CConsoleMgrBase::CreateScreens()
{
    if (!screens_.empty()) return 0;
    for (UINT id : screenIds_)
        if (CConsoleControlScreen* s = CreateScreen(id)) screens_.push_back(s);
    return 1;
}

void CConsoleMgrBase::DestroyControls()
{
    for (CConsoleControl* c : controls_) {
        c->Uninitialize();
        delete c;
    }
    controls_.clear();
}

void CConsoleMgrBase::DestroyScreens()
{
    for (CConsoleControlScreen* s : screens_) {
        // The window goes while the derived screen is still whole, so its own handlers can run
        // during destruction.
        if (s->m_hWnd) s->DestroyWindow();
        delete s;
    }
    screens_.clear();
}

void CConsoleMgrBase::UninitializeScreens()
{
    for (CConsoleControlScreen* s : screens_) s->Uninitialize();
}

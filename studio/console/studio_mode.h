#pragma once
// The Studio mode component: the object a host creates to run the Studio console; every call of the
// mode-console interfaces goes to the console core it creates and deletes.
#include <memory>

#include "console/framework/kv_unknown.h"
#include "console/framework/mode_console.h"
#include "console/framework/mode_interface.h"

class CStudioConsole;

class CStudioMode final : public CKVUnknown {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit CStudioMode(IUnknown* outer);
    ~CStudioMode() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override { return S_OK; }
    // Deactivates and destroys a console that is still there, then the base's release.
    void OnFinalRelease() override;

    CStudioConsole* Console() const { return console_.get(); }

    HRESULT GetInfo(KVPLUGININFO* info);
    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context);
    HRESULT Create(const KVMODECREATE* record);
    HRESULT Destroy();
    HRESULT Deactivate();
    HRESULT Show(HWND host);
    HRESULT DeviceChanged(const KVMODECREATE* record);
    HRESULT SysCommand(UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT Command(UINT code, UINT* inout, LPARAM value);
    HRESULT SetCallback(KVMODECALLBACK callback, void* context);
    HRESULT CreateW(const KVMODECREATEW* record);
    HRESULT DeviceChangedW(const KVMODECREATEW* record);

private:
    ModeInterfaceOf<CStudioMode> mode_{this};
    std::unique_ptr<CStudioConsole> console_;
};

// The 8-bit name of a wide device record: the ANSI code page, within the 256-character field into the
// 256-byte one, always terminated.
void NarrowDeviceName(const KVMODECREATEW& wide, KVMODECREATE* narrow);
// The wide name of an 8-bit record, within its fields, always terminated; the id pointer null.
void WidenDeviceName(const KVMODECREATE& narrow, KVMODECREATEW* wide);

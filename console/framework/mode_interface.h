#pragma once
// The IKVMode2 face of a mode-console object: each call goes to the owner's method of the same name with
// the calling library's module state current, and IUnknown goes to the owner's outer object.
#include "console/framework/mode_console.h"
#include "platform/mfc/module_state.h"

// The version every mode console reports of the interface it serves.
inline HRESULT ModeInterfaceVersion(KVPLUGININFO* info)
{
    if (!info) return E_POINTER;
    info->nVersionMajor = 2;
    info->nVersionMinor = 0;
    info->nVersionExtra = 1;
    return S_OK;
}

template <class Owner>
class ModeInterfaceOf final : public IKVMode2 {
public:
    explicit ModeInterfaceOf(Owner* owner) : owner_(owner) {}
    // For an owner that holds this face in a base class: it is named once the owner is whole.
    void Bind(Owner* owner) { owner_ = owner; }
    HRESULT QueryInterface(REFIID riid, void** object) override { return owner_->GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return owner_->GetOwner()->AddRef(); }
    ULONG Release() override { return owner_->GetOwner()->Release(); }
    HRESULT GetInfo(KVPLUGININFO* info) override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->GetInfo(info); }
    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->Describe(callback, context);
    }
    HRESULT Create(const KVMODECREATE* record) override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->Create(record); }
    HRESULT Destroy() override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->Destroy(); }
    HRESULT Deactivate() override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->Deactivate(); }
    HRESULT Show(HWND host) override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->Show(host); }
    HRESULT DeviceChanged(const KVMODECREATE* record) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->DeviceChanged(record);
    }
    HRESULT SysCommand(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->SysCommand(message, wParam, lParam);
    }
    HRESULT Command(UINT code, UINT* inout, LPARAM value) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->Command(code, inout, value);
    }
    HRESULT SetCallback(KVMODECALLBACK callback, void* context) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->SetCallback(callback, context);
    }
    HRESULT CreateW(const KVMODECREATEW* record) override { AFX_MANAGE_STATE(AfxGetStaticModuleState()); return owner_->CreateW(record); }
    HRESULT DeviceChangedW(const KVMODECREATEW* record) override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return owner_->DeviceChangedW(record);
    }

private:
    Owner* owner_;
};

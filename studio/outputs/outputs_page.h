#pragma once
// A feature page of the mixer pane's tab control: a child window bound to the device while the device has
// the page's feature. Pages whose own work has yet to be written show nothing but still follow their feature.
#include "platform/base/guid.h"
#include "platform/mfc/wnd.h"

class CStudioDevice;

class COutputsPage : public CWnd {
public:
    COutputsPage() = default;
    ~COutputsPage() override = default;

    // The window that hears the page's notifications.
    virtual void SetNotifyWindow(HWND window) { notify_ = window; }
    // FALSE when the device lacks the page's feature.
    virtual BOOL Attach(CStudioDevice* device) = 0;
    virtual void SetFeatureId(GUID id) { featureId_ = id; }
    virtual BOOL Detach() = 0;
    // Whether the page may be deleted and the device released now.
    virtual BOOL CanRelease() { return TRUE; }
    // The page's look without device.
    virtual void Reset() {}

    const GUID& FeatureId() const { return featureId_; }
    HWND NotifyWindow() const { return notify_; }

protected:
    HWND notify_ = nullptr;
    GUID featureId_{};
};

// A page bound to one feature of the device (found on the endpoint, else on the device).
class CFeaturePage : public COutputsPage {
public:
    BOOL Attach(CStudioDevice* device) override;
    BOOL Detach() override;
    CStudioDevice* Device() const { return device_; }

private:
    CStudioDevice* device_ = nullptr;
};

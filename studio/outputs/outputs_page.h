#pragma once
// A feature page of the mixer pane's tab control: a child window bound to the device while the device has
// the page's feature.
#include "platform/base/guid.h"
#include "platform/mfc/string.h"
#include "platform/mfc/wnd.h"

class CStudioDevice;

// Posted to a page: build its controls from its skin section; read the device again.
constexpr UINT WM_OUTPUTSPAGE_BUILD = WM_USER + 1;
constexpr UINT WM_OUTPUTSPAGE_REFRESH = WM_USER + 2;
// How a page applies its skin section, and the step of its themed sliders.
constexpr DWORD kPageSkinFlags = 2;
constexpr LONG_PTR kPageSliderStep = 5;
// The caption of the pane's and its pages' message boxes.
constexpr UINT kStudioCaptionString = 1;

// A string of the resource module.
inline CString LoadPageText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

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

/*
 * Hosts single Studio components for the snapshot tool: plug-in panes inside a plain host window,
 * and the effects editor in a window of its own. Each Open function builds a host object, which
 * opens the card, creates the component and finds its window; the script then runs through the
 * continuation, whose result is returned, or 1 if opening failed. The host's destructor releases
 * the component before the device it was given, and asks for unused libraries to be freed only
 * after that.
 */
#include "tools/uishot/studio_targets.h"

#include <algorithm>
#include <memory>

#include "outside/linkbase/linkbase.h"
#include "outside/routekit/routekit.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/user32/user32.h"
#include "studio/aux/aux_plugin.h"
#include "studio/outputs/record_input.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_device.h"

namespace {

// Stands in for the console around one plug-in: it owns the parent window, the device and the
// plug-in reference, and shows the script the pane alone.
class HostedStudioPane final : public UiShotWindow {
public:
    ~HostedStudioPane() override
    {
        // The plug-in gives up the device, then its window, then its last reference here, all
        // before the device and the host window go. It is null when Open stopped early.
        if (plugin_) {
            plugin_->ReleaseDevice();
            plugin_->CreateWindow(FALSE, nullptr);
            plugin_.Reset();
        }
        device_.Release();
        if (host_.m_hWnd) host_.DestroyWindow();
        KVFreeUnusedLibraries();
    }
    HWND Window() const override { return pane_; }

    bool Open(const CLSID& clsid, const RECT& rect, std::string* error)
    {
        // Only the size is taken from the rectangle, since host and pane are both placed at 0,0:
        // RECT{0, 0, 300, 215} gives 300 by 215.
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        if (!host_.CreateEx(0, u"#32770", u"Studio", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr)) {
            *error = "the host window could not be made";
            return false;
        }
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        if (FAILED(device_.Open(&record))) {
            *error = "the card could not be opened";
            return false;
        }
        if (KVCreateInstance(clsid, nullptr, 0, IID_IKVSDPlugin, plugin_.OutVoid()) != KVINTRFC_OK || !plugin_) {
            *error = "the plug-in is not installed or could not be created";
            return false;
        }
        KVSDCLIENTNAME name{};
        constexpr std::u16string_view client = u"KVSDPlugin";
        // Copies the ten characters without a terminator; the zeroed structure supplies it.
        std::copy(client.begin(), client.end(), name.szName);
        // Initialise comes before the window is made, and the rectangle and device are set before
        // Show, so the pane first appears at its full size with the card already given to it.
        plugin_->Initialise(&GUID_NULL, name, 1);
        if (FAILED(plugin_->CreateWindow(TRUE, &host_))) {
            *error = "the plug-in made no pane";
            return false;
        }
        plugin_->SetRect(0, 0, width, height);
        plugin_->SetDevice(&device_);
        plugin_->Show(TRUE);
        // The pane's handle is taken from the host, which has no children of its own, so its first
        // child is the window the plug-in made.
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        return pane_ != nullptr;
    }

private:
    CWnd host_;
    CStudioDevice device_;
    ComRef<IKVSDPlugin> plugin_;
    HWND pane_ = nullptr;
};


// The effects editor on the card's first effect slot, opened as the Studio console opens it; the
// picture is the editor's own window.
class HostedEffectEditor final : public UiShotWindow {
public:
    ~HostedEffectEditor() override
    {
        editor_.Reset();
        device_.Release();
        KVFreeUnusedLibraries();
    }
    HWND Window() const override { return panel_; }

    bool Open(std::string* error)
    {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        if (FAILED(device_.Open(&record)) || device_.EffectSlots().empty()) {
            *error = "the card could not be opened";
            return false;
        }
        if (KVCreateInstance(CLSID_StudioEffectEditor, nullptr, 0, IID_IKVSDEffectEditor, editor_.OutVoid()) != KVINTRFC_OK ||
            !editor_) {
            *error = "the effects editor is not installed or could not be created";
            return false;
        }
        // Index 0 is valid because an empty slot list has already ended Open.
        IUnknown* effect = device_.EffectSlots()[0].Get();
        // Each interface handed to the editor gets an added reference, so the ones device_ holds
        // are not used up.
        effect->AddRef();
        if (IKVEndpoint* endpoint = device_.GetEndpoint()) {
            endpoint->AddRef();
            editor_->SetEndpoint(endpoint, effect);
        } else {
            // Without an endpoint the editor is given the API device, which may itself be null,
            // hence the test before AddRef.
            IKVApi* api = device_.GetDevice();
            if (api) api->AddRef();
            editor_->SetDevice(api, effect);
        }
        if (FAILED(editor_->Show(TRUE))) {
            *error = "the effects editor showed no window";
            return false;
        }
        // Found among the top-level windows by title, so this text must match the editor's
        // caption.
        panel_ = FindWindowW(nullptr, u"Effects Editor");
        return panel_ != nullptr;
    }

private:
    CStudioDevice device_;
    ComRef<IKVSDEffectEditor> editor_;
    HWND panel_ = nullptr;
};

}  // namespace

int OpenStudioside(const UiShotContinuation& rest, std::string* error)
{
    auto pane = std::make_unique<HostedStudioPane>();
    if (!pane->Open(CLSID_StudioAux, RECT{0, 0, 300, 215}, error)) return 1;
    return rest(*pane);
}

int OpenStudiooutputs(const UiShotContinuation& rest, std::string* error)
{
    // The console, claiming the card, makes the default capture endpoint the one the pane records.
    KVAudioEndpoint capture{};
    // Done before the pane is created, so that it starts with this endpoint set; a failed query or
    // a missing id leaves the setting alone.
    if (KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, 2, &capture) == KV_ROUTE_OK && capture.id)
        KVSetAudioEndpoint(capture.id, KV_FLOW_CAPTURE, kRecordInputClient);
    // Called whether or not the query succeeded, and only after the last use of capture.id.
    KVReleaseAudioDevice(&capture);
    auto pane = std::make_unique<HostedStudioPane>();
    if (!pane->Open(CLSID_StudioOutputs, RECT{0, 0, 300, 320}, error)) return 1;
    return rest(*pane);
}

int OpenStudioinputs(const UiShotContinuation& rest, std::string* error)
{
    auto pane = std::make_unique<HostedStudioPane>();
    if (!pane->Open(CLSID_StudioInputs, RECT{0, 0, 572, 610}, error)) return 1;
    return rest(*pane);
}

int OpenStudiotone(const UiShotContinuation& rest, std::string* error)
{
    auto editor = std::make_unique<HostedEffectEditor>();
    if (!editor->Open(error)) return 1;
    return rest(*editor);
}

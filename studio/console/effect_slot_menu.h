#pragma once
// One effect-slot row's object: holds the slot's effect object, hears when its effect changes, lists the
// effect types it takes and puts the chosen one in.
#include <atomic>
#include <vector>

#include "console/framework/kiva_base.h"
#include "console/framework/popup_menu_wp.h"
#include "platform/mfc/string.h"
#include "platform/win32/user32/window_constants.h"
#include "studio/shared/studio_device.h"

// Menu ids: slot s's no-effect item is 40600 + 100 s, its accepted type k 40600 + 100 s + 1 + k.
constexpr UINT kSlotMenuFirst = 40600;
constexpr UINT kSlotMenuLast = 40999;
constexpr UINT kSlotMenuStride = 100;
// Posted to the window when another client changes a slot's effect (wParam: the slot).
constexpr UINT WM_KVSD_SLOTCHANGED = WM_USER + 6;
constexpr UINT kNoEffectString = 16;

class CEffectSlotMenu {
public:
    CEffectSlotMenu() = default;
    ~CEffectSlotMenu();
    CEffectSlotMenu(const CEffectSlotMenu&) = delete;
    CEffectSlotMenu& operator=(const CEffectSlotMenu&) = delete;

    // Binds slot index of the device and names its effect (string 16 when none); 1 also when the device
    // has no such slot (nothing bound), 0 without device or name.
    int Attach(CStudioDevice* device, UINT index, HWND window, CString* name);
    int Detach();
    int SetNotify(BOOL on);
    // The slot's effect may be changed.
    BOOL IsChangeable();
    // Shows the menu under the rectangle (screen coordinates); the choice reaches the window as
    // WM_COMMAND. 0 when no menu could be shown.
    int TrackMenu(HWND window, int left, int top, int right, int bottom, LANGID language);
    // Item c of the menu: 0 removes the effect, k + 1 loads type k. 1 on success (also for a type out of
    // the list, which changes nothing).
    int Choose(UINT item, CString* text);
    size_t TypeCount() const { return types_.size(); }
    UINT Base() const { return kSlotMenuFirst + kSlotMenuStride * index_; }

private:
    static HRESULT OnSlotEvent(ULONG event, ULONG parameter1, ULONG parameter2, void* context);
    IUnknown* Slot() const { return slot_.Feature(); }

    std::vector<EffectTypeEntry> types_;
    PopupMenuWP popup_;
    CStudioDevice* device_ = nullptr;
    UINT index_ = 0;
    HWND window_ = nullptr;
    CKIVADeviceApi slot_;
    UINT cookie_ = 0;
    // Read on the server's thread.
    std::atomic<BOOL> notify_{TRUE};
};

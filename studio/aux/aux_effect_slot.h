#pragma once
// One effect slot of the card as the auxiliary pane shows it: its effect type, return volume and balance,
// mute and the mutes of five speaker pairs. The slot's changes reach the pane's window as posted messages.
#include <array>

#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"
#include "platform/win32/user32/user32.h"
#include "studio/shared/source_levels.h"
#include "studio/shared/studio_device.h"

// wParam the slot index: the slot's effect changed.
constexpr UINT WM_AUX_SLOTCHANGED = WM_USER + 6;
// wParam the change's code, lParam the slot index.
constexpr UINT WM_AUX_SLOTEVENT = WM_USER + 7;

class CAuxEffectSlot {
public:
    static constexpr size_t kLevels = 18;
    static constexpr int kTypeUnread = -2;

    CAuxEffectSlot() = default;
    virtual ~CAuxEffectSlot();
    CAuxEffectSlot(const CAuxEffectSlot&) = delete;
    CAuxEffectSlot& operator=(const CAuxEffectSlot&) = delete;

    // FALSE when the device has no usable slot of that index (what was given stays stored).
    BOOL Bind(CStudioDevice* device, int index, HWND notifyWindow);
    BOOL Unbind();
    BOOL IsBound() const { return node_.Get() != nullptr; }
    // The next GetEffectType reads type, kind and levels again.
    void ForgetEffectType() { effectType_ = kTypeUnread; }

    BOOL GetEffectType(int* type);
    // Positions counted in steps.
    BOOL GetVolume(float* step, int* position, int* minimum, int* maximum);
    // Stereo slots only: -100 (left) .. 100 (right).
    BOOL GetBalance(float* step, int* balance, int* minimum, int* maximum);
    BOOL SetVolumeBalance(int position, int balance);
    int GetMute(BOOL* mute);
    BOOL SetMute(BOOL mute);
    // Pairs 0..4: (0,1), (4,5), (2,3), (8,11), (9,10); only the first channel is read.
    BOOL GetPairMute(UINT pair, BOOL* mute);
    BOOL SetPairMute(UINT pair, BOOL audible);

    static HRESULT OnNotify(ULONG event, ULONG parameter1, ULONG parameter2, void* context);

    DWORD Kind() const { return kind_; }
    int Index() const { return index_; }

private:
    // The level objects of the node by its kind, and the channel controls below them.
    void GatherLevels();
    void ReleaseLevels();
    // The slot's own writes are not heard back.
    class QuietWrite;

    int effectType_ = kTypeUnread;
    CStudioDevice* device_ = nullptr;
    int index_ = 0;
    HWND window_ = nullptr;
    CKIVADeviceApi notify_;
    UINT cookie_ = 0;
    ComRef<IUnknown> node_;
    std::array<ComRef<IKVChannelLevel>, kLevels> levels_{};
    ValueRange volumeRange_{};
    ValueRange balanceRange_{};
    DWORD kind_ = 0;
    std::array<ComRef<IKVChannelLevel>, kLevels> channels_{};
};

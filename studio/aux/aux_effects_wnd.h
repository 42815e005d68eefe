#pragma once
// The auxiliary-effects pane: one column per effect slot of the card (four at most), each with a return
// volume dial (decibel curve), a balance dial (none for a reverb), a mute button and five speaker-pair
// buttons. Everything shown is read from the device; every change goes straight to it.
#include <array>
#include <memory>

#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/dialog.h"
#include "studio/aux/aux_effect_slot.h"
#include "studio/shared/kvsd_plugin.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"

constexpr UINT kAuxPaneTemplate = 520;
constexpr UINT kAuxColumns = 4;
constexpr UINT kAuxPairs = 5;
inline constexpr WCHAR kAuxSkinSection[] = u"Studio\\AuxUI";

// Control ids of column s (1..4).
constexpr UINT AuxVolumeLabelId(UINT s) { return s * 1000 + 1; }
constexpr UINT AuxVolumeDialId(UINT s) { return s * 1000 + 2; }
constexpr UINT AuxBalanceLabelId(UINT s) { return s * 1000 + 3; }
constexpr UINT AuxBalanceDialId(UINT s) { return s * 1000 + 4; }
constexpr UINT AuxMuteId(UINT s) { return s * 1000 + 5; }
constexpr UINT AuxPairId(UINT s, UINT pair) { return s * 1000 + 6 + pair; }
constexpr UINT AuxNoVolumeId(UINT s) { return 22090 + s; }
constexpr UINT AuxNoBalanceId(UINT s) { return 22094 + s; }
constexpr UINT kAuxCaptionFirst = 24000;
constexpr UINT kAuxPairCaptionFirst = 24004;

class CAuxEffectsWnd : public CDialog {
public:
    CAuxEffectsWnd();
    ~CAuxEffectsWnd() override;

    // A non-null device is kept and the pane refreshes from it.
    int SetDevice(CStudioDevice* device);
    // Every slot unbound and the device forgotten; the controls keep their last values.
    int ReleaseSlots();
    // The plug-in's state text is not read: the pane refreshes from the device.
    int Refresh(CString text);

    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;

    BOOL IsBuilt() const { return built_; }
    CAuxEffectSlot* Slot(UINT column) const { return column < kAuxColumns ? slots_[column].get() : nullptr; }
    CThmValueLink& VolumeLink(UINT column) { return columns_[column].volume; }
    CThmValueLink& BalanceLink(UINT column) { return columns_[column].balance; }

protected:
    void BuildControls();
    void ShowLevels(UINT column);
    void ShowMute(UINT column);
    void ShowPairs(UINT column);
    void ResetSlots();

    void OnControl(UINT id);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnSlotChanged(WPARAM column, LPARAM);
    LRESULT OnSlotEvent(WPARAM code, LPARAM column);
    LRESULT OnEditDone(WPARAM labelId, LPARAM);
    LRESULT OnKnob(WPARAM dialId, LPARAM request);
    DECLARE_MESSAGE_MAP()

private:
    struct Column {
        ZonLabelWP volumeText;
        ZonLabelWP balanceText;
        ThmDialCtrlWP volumeDial;
        ThmDialCtrlWP balanceDial;
        ZonButtonWP mute;
        std::array<ZonButtonWP, kAuxPairs> pairs;
        CThmValueLink volume;
        CThmValueLink balance;
        ZonLabelWP noVolume;
        ZonLabelWP noBalance;
    };
    // The column of a control id and its slot object; null when the column is not in use.
    CAuxEffectSlot* SlotOfId(UINT id, UINT* column);
    // Both links of an unused or unreadable column off, its buttons cleared, its placeholders shown.
    void ClearColumn(UINT column);
    // The balance that goes with a new volume: the balance link's position while it is enabled.
    int CurrentBalance(UINT column) const;
    // The volume link's position as the slot's position in steps, within the slot's range.
    int VolumeSteps(UINT column);
    void OpenEdit(UINT column, bool volume);

    std::array<ZonLabelWP, 4> captions_;
    std::array<ZonLabelWP, kAuxPairs> pairCaptions_;
    std::array<Column, kAuxColumns> columns_;
    std::array<std::unique_ptr<CAuxEffectSlot>, kAuxColumns> slots_;
    CStudioDevice* device_ = nullptr;
    CThemeHost theme_;
    BOOL built_ = FALSE;
};

#pragma once
// The Studio console's own window: a skinned top-level dialog with the title-bar controls, the mode-picker
// button, one row per effect slot of the device, the sample rate and the placeholders that give the
// plug-in panes their places. It talks to the core only through the core's request callback.
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "console/framework/popup_menu_wp.h"
#include "outside/helpframe/helpframe_api.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/menu.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/dialog.h"
#include "studio/console/effect_slot_menu.h"
#include "studio/console/studio_console.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/preset_list.h"
#include "studio/shared/theme_host.h"

constexpr UINT kConsoleTemplate = 501;
constexpr UINT kConsoleIcon = 106;
inline constexpr WCHAR kConsoleSkinSection[] = u"Studio\\StdoUI";
constexpr UINT kSlotRows = 4;

// Controls of the skin section.
enum : UINT {
    kClose = 2,
    kMinimise = 5566,
    kSystemMenu = 21001,
    kModePickerButton = 10000,
    kModePickerLabel = 10001,
    kPresetMenu = 21007,
    kSavePreset = 21004,
    kDeletePresets = 21006,
    kHelpButton = 8854,
    kHelpButton2 = 21002,
    kDeviceSettings = 21003,
    kSlotButtonFirst = 21040, // + slot
    kEditButtonFirst = 21011, // + 2 slot
    kSlotLabelFirst = 21044,  // + slot
    kTitleLabel = 21050,
    kInputsPlaceholder = 21030,
    kAuxPlaceholder = 21031,
    kOutputsPlaceholder = 21032,
    kSampleRateLabel = 21055,
};

// The preset menu: resetting to the defaults, then one item per preset; no more than this many are listed,
// and a preset is saved only while the list holds fewer than kPresetSaveLimit.
constexpr UINT kPresetResetItem = 40350;
constexpr UINT kPresetMenuEntries = 52;
constexpr UINT kPresetSaveLimit = 50;
// The help menu: the help file, the topics (from kHelpTopicFirst), the about box.
constexpr UINT kHelpContentsItem = 40000;
constexpr UINT kAboutItem = 40001;
constexpr UINT kHelpTopicFirst = 40050;
constexpr UINT kHelpCommand = 57670;

// Posted to the window: a preset list's change, a device event, an endpoint claim, and the sample-rate and busy events of the
// server's threads, handled here on the window's own.
constexpr UINT WM_KVSD_PRESETEVENT = WM_USER + 5;
constexpr UINT WM_KVSD_DEVICEEVENT = WM_USER + 10;
constexpr UINT WM_KVSD_CLAIMENDPOINT = WM_USER + 12;
constexpr UINT WM_KVSD_RATEEVENT = WM_USER + 13;
constexpr UINT WM_KVSD_BUSYEVENT = WM_USER + 14;

class CStudioModeWnd : public CDialog {
public:
    CStudioModeWnd();
    ~CStudioModeWnd() override;

    // Makes the top-level dialog; the arguments are not used.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL DestroyWindow() override;
    void SetHostWindow(HWND host) { host_ = host; }
    int SetDevice(CStudioDevice* device);
    int SetCallback(KVSDWNDCALLBACK callback, void* context);
    // Asked once whether the device may be released now: not while a dialog, menu, message box or the
    // effects editor is busy. Every device control is disabled.
    BOOL CanRelease();
    int ReleaseDevice();
    // A message box over the window (caption string 1 and the suffix); may-release is 0 while it is open.
    int ShowMessage(UINT stringId, UINT style, const CString& captionSuffix);

    ZonLabelWP* Placeholder(UINT id);
    CWnd* ContainerWindow() { return theme_.GetContainerWindow(); }
    BOOL IsBuilt() const { return built_; }
    BOOL EventsOn() const { return eventsOn_; }
    CEffectSlotMenu* SlotMenu(UINT slot) const { return slot < kSlotRows ? menus_[slot].get() : nullptr; }
    UINT SlotCount() const { return slotCount_; }
    CPresetList* PresetList() const { return presets_.get(); }

    static HRESULT OnDeviceCallback(ULONG event, ULONG wParam, ULONG lParam, void* window);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnSize(UINT type, int width, int height);
    void OnMove(int x, int y);
    void OnOpenModePicker();
    void OnSlotButton(UINT id);
    void OnEditButton(UINT id);
    void OnMinimize();
    void OnSystemMenuButton();
    LRESULT OnDeviceRefresh(WPARAM, LPARAM);
    LRESULT OnSlotChanged(WPARAM slot, LPARAM);
    LRESULT OnDeviceEvent(WPARAM code, LPARAM);
    LRESULT OnRateEvent(WPARAM code, LPARAM);
    LRESULT OnBusyEvent(WPARAM code, LPARAM);
    LRESULT OnClaimEndpoint(WPARAM, LPARAM);
    LRESULT OnPresetEvent(WPARAM event, LPARAM);
    void OnPresetMenu();
    // 0 resets the card and every Studio component; n recalls preset n - 1.
    void ApplyPreset(UINT n);
    void OnSavePreset();
    void OnManagePresets();
    void OnDeviceSettings();
    void BuildHelpMenu();
    void OnHelpMenu();
    void OnHelpContents();
    void OnHelpTopic(UINT n);
    void OnAbout();
    DECLARE_MESSAGE_MAP()

private:
    struct SlotRow {
        ZonButtonWP slot;
        ZonButtonWP edit;
        ZonLabelWP label;
    };

    void BuildWindow();
    void ResetToDefaults();
    void RecallPreset(UINT index);
    // The preset buttons as the list allows: delete with user presets, save below the limit.
    void ShowPresetButtons();
    std::vector<CString> UserPresetNames() const;
    BOOL LoadPlacement(RECT* rect);
    void SavePlacement();
    void EnableNotifications(BOOL on);
    void DisableControls();
    void DisableRows(UINT from);
    void ShowSampleRate();
    int OpenEffectsEditor(UINT slot);
    void OnClose();
    void OnDeviceSelectCommand();
    void OnMenuChoice(UINT id);
    void ReleaseEditor();
    HRESULT Request(UINT code, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND host_ = nullptr;
    CThemeHost theme_;
    ZonButtonWP modePicker_, presetMenu_, savePreset_, deletePresets_, help_, help2_, deviceSettings_, minimise_,
        close_, systemMenu_;
    ZonLabelWP modePickerLabel_, title_, sampleRate_;
    std::array<ZonLabelWP, 14> statics_;
    std::array<ZonLabelWP, 3> placeholders_;
    std::array<SlotRow, kSlotRows> rows_;
    ComRef<IKVSDEffectEditor> editor_;
    CStudioDevice* device_ = nullptr;
    CKIVADeviceApi deviceWrapper_;
    UINT deviceCookie_ = 0;
    UINT featureCookie_ = 0;
    CKIVADeviceApi itemWrapper_;
    UINT itemCookie_ = 0;
    std::array<std::unique_ptr<CEffectSlotMenu>, kSlotRows> menus_;
    std::unique_ptr<CPresetList> presets_;
    UINT presetCookie_ = 0;
    PopupMenuWP presetPopup_;
    // The help frame of the outside library, made on first use; the help menu and its topics, built once.
    HMODULE helpLibrary_ = nullptr;
    ComRef<IHtmlFrame> helpFrame_;
    int helpTopics_ = 0;
    CMenu helpMenu_;
    CMenu helpTopicsMenu_;
    BOOL helpMenuBuilt_ = FALSE;
    PopupMenuWP helpPopup_;
    UINT slotCount_ = 0;
    KVSDWNDCALLBACK callback_ = nullptr;
    void* context_ = nullptr;
    BOOL built_ = FALSE;
    BOOL panesShown_ = FALSE;
    // Read by the server's threads.
    std::atomic<BOOL> eventsOn_{FALSE};
    BOOL mayRelease_ = TRUE;
    BOOL releaseAsked_ = FALSE;
    HICON icon_ = nullptr;
};

/*
 * Runs the console's skinned window: the effect slot rows, the preset, help and system menus, the
 * sample rate and the places of the panes. Request takes its wishes to the core through the
 * callback given to SetCallback. SetDevice subscribes to the device and posts a refresh, and
 * OnDeviceRefresh then fills the controls; later device events pass OnDeviceCallback, which posts
 * them as private messages to the handlers here. eventsOn_ decides whether such events are let
 * through, and mayRelease_ is FALSE while a menu or dialog runs, so that the device is not
 * released under it.
 */
#include "studio/console/studio_mode_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/linkbase/linkbase.h"
#include "outside/routekit/routekit.h"
#include "platform/com/guid_string.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/user32.h"
#include "platform/win32/user32/message_box.h"
#include "studio/console/console_strings.h"
#include "studio/console/device_settings_dlg.h"
#include "console/framework/about_box_loader.h"
#include "console/framework/theme_library.h"
#include "platform/win32/module.h"
#include "studio/shared/encoder_format_query.h"
#include "studio/console/preset_delete_dlg.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/preset_name_dlg.h"

namespace {

constexpr DWORD kSkinFlags = 0;
constexpr UINT kPresetString = 7;
constexpr UINT kEditTipString = 15;
constexpr UINT kModePickerString = 17;
constexpr UINT kDeviceSettingsString = 18;
constexpr UINT kDeviceItemString = 19;
constexpr UINT kModePickerTipString = 25;
constexpr UINT kRateTipString = 198;
constexpr UINT kDeviceItemCommand = 41000;
constexpr UINT kHostDeviceCommand = 32;
constexpr int kNarrowestStored = 200;
constexpr UINT kModeAbandoned = 0xC0001102;
constexpr UINT kCaptureRole = 2;
const WCHAR kLauncherClient[] = u"Desk Starter";
constexpr ULONG kPresetListEvent = 8196;
constexpr UINT kResetString = 104;
constexpr UINT kDeleteQuestionString = 192;
constexpr UINT kReplaceQuestionString = 194;
constexpr UINT kNotStudioString = 461;
constexpr UINT kBadNameString = 464;
constexpr UINT kTakenNameString = 465;
constexpr UINT kApplyFailedString = 481;
// A stored console state larger than this is not one of ours.
constexpr int kPresetDataLimit = 1 << 20;
// The Studio components whose installed settings a reset removes, in this order.
constexpr CLSID kResetComponents[] = {CLSID_StudioModeConsole, CLSID_StudioEffectEditor, CLSID_StudioInputs,
                                      CLSID_StudioOutputs, CLSID_StudioAux};

// The labels of static text and their strings.
constexpr std::pair<UINT, UINT> kStaticTexts[] = {{21009, 10}, {21010, 11}, {21012, 12}, {21014, 13}, {21016, 14},
                                                  {21018, 20}, {21019, 21}, {21020, 22}, {21021, 23}, {21022, 30},
                                                  {21023, 31}, {21024, 32}, {21025, 33}, {21026, 34}};
// Runs parallel to placeholders_: entry i is the control id of placeholders_[i], both when
// BuildWindow attaches the labels and when Placeholder looks one up. The order of both must change
// together.
constexpr UINT kPlaceholders[] = {kInputsPlaceholder, kAuxPlaceholder, kOutputsPlaceholder};

// The mode scope the Studio claims its endpoint for.
constexpr GUID kStudioScope{0x20CB2D30, 0xF0DB, 0x498A, {0x8F, 0x0D, 0xD5, 0x88, 0x7C, 0xB6, 0x67, 0xB8}};

// A packed pair of 16-bit halves, each signed: a window left of or above the primary screen stays there.
LONG LowHalf(DWORD value) { return static_cast<int16_t>(value & 0xFFFF); }
LONG HighHalf(DWORD value) { return static_cast<int16_t>(value >> 16); }
// The low half is masked because a negative value is sign-extended and would overwrite the high
// half. Pack(-8, 100) gives 0x0064FFF8, from which LowHalf reads -8 and HighHalf 100 again.
DWORD Pack(LONG low, LONG high) { return (static_cast<DWORD>(low) & 0xFFFF) | (static_cast<DWORD>(high) << 16); }

CComponentSettings ConsoleSettings()
{
    CComponentSettings settings;
    settings.clsid = CLSID_StudioModeConsole;
    return settings;
}

// The wait cursor for a scope.
using WaitCursor = CWaitCursor;

} // namespace

// Not every command is routed here. WindowProc takes close and minimise before the map sees them,
// and OnCommand takes the ids that depend on the current slots, help topics and presets. The edit
// range also spans the ids between two edit buttons, which OnEditButton drops.
BEGIN_MESSAGE_MAP(CStudioModeWnd, CDialog)
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
ON_WM_MOVE()
ON_COMMAND(kModePickerLabel, OnOpenModePicker)
ON_COMMAND(kModePickerButton, OnOpenModePicker)
ON_COMMAND_RANGE(kSlotButtonFirst, kSlotButtonFirst + kSlotRows - 1, OnSlotButton)
ON_COMMAND_RANGE(kEditButtonFirst, kEditButtonFirst + 2 * (kSlotRows - 1), OnEditButton)
ON_COMMAND(SC_MINIMIZE, OnMinimize)
ON_COMMAND(kSystemMenu, OnSystemMenuButton)
ON_MESSAGE(WM_KVSD_REFRESH, OnDeviceRefresh)
ON_MESSAGE(WM_KVSD_SLOTCHANGED, OnSlotChanged)
ON_MESSAGE(WM_KVSD_DEVICEEVENT, OnDeviceEvent)
ON_MESSAGE(WM_KVSD_CLAIMENDPOINT, OnClaimEndpoint)
ON_MESSAGE(WM_KVSD_RATEEVENT, OnRateEvent)
ON_MESSAGE(WM_KVSD_BUSYEVENT, OnBusyEvent)
ON_MESSAGE(WM_KVSD_PRESETEVENT, OnPresetEvent)
ON_COMMAND(kPresetMenu, OnPresetMenu)
ON_COMMAND(kSavePreset, OnSavePreset)
ON_COMMAND(kDeletePresets, OnManagePresets)
ON_COMMAND(kDeviceSettings, OnDeviceSettings)
ON_COMMAND(kHelpButton, OnHelpMenu)
ON_COMMAND(kHelpButton2, OnHelpMenu)
ON_COMMAND(kHelpContentsItem, OnHelpContents)
ON_COMMAND(kHelpCommand, OnHelpContents)
ON_COMMAND(kAboutItem, OnAbout)
END_MESSAGE_MAP()

CStudioModeWnd::CStudioModeWnd() : CDialog(kConsoleTemplate, nullptr) {}

CStudioModeWnd::~CStudioModeWnd()
{
    // The object goes: its window goes with it, whatever was still busy.
    ReleaseEditor();
    // The editor is already gone, so CanRelease has nothing left that could turn this back to
    // FALSE, and DestroyWindow below is not refused.
    mayRelease_ = TRUE;
    if (GetSafeHwnd()) DestroyWindow();
}

BOOL CStudioModeWnd::Create(LPCWSTR, LPCWSTR, DWORD, const RECT&, CWnd*, UINT)
{
    // The arguments of the override are not used: class, style, size and parent all come from the
    // dialog template or the lines below.
    if (!CDialog::Create(kConsoleTemplate, nullptr)) return FALSE;
    ModifyStyle(WS_CAPTION | WS_MAXIMIZEBOX, WS_SYSMENU | WS_MINIMIZEBOX);
    CenterWindow();
    icon_ = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kConsoleIcon));
    if (icon_) SetIcon(icon_, TRUE);
    // Without its text the device item is left out, and the greying of Restore, Size and Maximize
    // with it. The item's command comes back as WM_SYSCOMMAND and is picked up in WindowProc.
    const CString item = LoadConsoleText(kDeviceItemString);
    if (CMenu* menu = GetSystemMenu(FALSE); menu && !item.IsEmpty()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kDeviceItemCommand, item);
        menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    return TRUE;
}

BOOL CStudioModeWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

int CStudioModeWnd::SetCallback(KVSDWNDCALLBACK callback, void* context)
{
    callback_ = callback;
    context_ = context;
    return 1;
}

HRESULT CStudioModeWnd::Request(UINT code, WPARAM wParam, LPARAM lParam)
{
    // No callback counts as a failure, so callers that test the result take their fallback;
    // OnClose, for one, then turns to the host window.
    return callback_ ? callback_(code, wParam, lParam, context_) : E_FAIL;
}

int CStudioModeWnd::SetDevice(CStudioDevice* device)
{
    if (!device) return 0;
    ReleaseDevice();
    device_ = device;
    presets_.reset();
    presetCookie_ = 0;
    deviceWrapper_.Detach();
    deviceCookie_ = featureCookie_ = 0;
    // One of the two pointers is enough to subscribe. Without either, both cookies stay 0 and no
    // device events arrive, but the window is still built and refreshed.
    if (device->GetDevice() || device->GetEndpoint()) {
        deviceWrapper_.Init(device->GetDevice(), device->GetEndpoint());
        deviceCookie_ = deviceWrapper_.Advise(&CStudioModeWnd::OnDeviceCallback, this);
        featureCookie_ = device->AdviseFeatureList(&CStudioModeWnd::OnDeviceCallback, this);
    }
    BuildWindow();
    // Posted and not called, so SetDevice returns to its caller before panes are asked for and
    // slots are read.
    PostMessage(WM_KVSD_REFRESH, 0, 0);
    return 1;
}

BOOL CStudioModeWnd::CanRelease()
{
    // Asking has effects of its own: the request is remembered and the controls are disabled
    // whatever the answer. An open editor can veto through its close query, and a menu or dialog
    // in progress has already set mayRelease_ to FALSE.
    releaseAsked_ = TRUE;
    if (editor_ && FAILED(editor_->QueryState(KVSDCMD_QUERY_CLOSE, 0, 0))) mayRelease_ = FALSE;
    DisableControls();
    return mayRelease_;
}

void CStudioModeWnd::ReleaseEditor()
{
    editor_.Reset();
}

int CStudioModeWnd::ReleaseDevice()
{
    // A refusal leaves the device, the menus and the subscriptions in place. Past this point
    // everything that refers to the device is let go first; the feature subscription lives in the
    // device's own list, so it has to be removed while device_ is still set.
    if (!CanRelease()) return 0;
    for (auto& menu : menus_)
        if (menu) menu->Detach();
    ReleaseEditor();
    presets_.reset();
    presetCookie_ = 0;
    itemWrapper_.Detach();
    itemCookie_ = 0;
    deviceWrapper_.Detach();
    deviceCookie_ = 0;
    if (device_ && featureCookie_) device_->FeatureList().Unadvise(featureCookie_);
    featureCookie_ = 0;
    device_ = nullptr;
    return 1;
}

BOOL CStudioModeWnd::DestroyWindow()
{
    // The window stays, and the caller gets FALSE, as long as the device cannot be released. Only
    // after that are the menus, skin, help library and icon given up, so a refused call leaves a
    // usable window behind.
    if (!ReleaseDevice()) return FALSE;
    for (auto& menu : menus_) menu.reset();
    ReleaseEditor();
    theme_.Close();
    helpFrame_.Reset();  // before its library goes
    if (helpLibrary_) FreeLibrary(helpLibrary_);
    helpLibrary_ = nullptr;
    if (icon_) DestroyIcon(icon_);
    icon_ = nullptr;
    built_ = FALSE;
    return CDialog::DestroyWindow();
}

int CStudioModeWnd::ShowMessage(UINT stringId, UINT style, const CString& captionSuffix)
{
    const CString caption(std::u16string(static_cast<LPCWSTR>(LoadConsoleText(kCaptionString))) +
                          std::u16string(static_cast<LPCWSTR>(captionSuffix)));
    // A message box runs its own message loop, so a request to release the window can arrive while
    // this method is still on the stack; CanRelease then says no. The former value is put back,
    // not TRUE, so that a hold set by a caller further up survives. The menus and dialogs below
    // use the same pattern.
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    const int answer = MessageBoxW(GetSafeHwnd(), LoadConsoleText(stringId), caption, style);
    mayRelease_ = was;
    return answer;
}

ZonLabelWP* CStudioModeWnd::Placeholder(UINT id)
{
    for (size_t i = 0; i < placeholders_.size(); ++i)
        if (kPlaceholders[i] == id) return &placeholders_[i];
    return nullptr;
}

BOOL CStudioModeWnd::LoadPlacement(RECT* rect)
{
    CComponentSettings settings = ConsoleSettings();
    // WindowSize holds the lower right corner and not a width and height, as SavePlacement writes
    // it. Both values must be readable, or the caller centres the window instead.
    DWORD position = 0;
    DWORD size = 0;
    if (settings.ReadDword(u"WindowPos", &position) != 0 || settings.ReadDword(u"WindowSize", &size) != 0) return FALSE;
    *rect = RECT{LowHalf(position), HighHalf(position), LowHalf(size), HighHalf(size)};
    // The height is forced, the width only repaired. A stored (100, 50) to (990, 700) is 650 high
    // and becomes (100, 50) to (990, 777), while its width of 890 stays. A width of 150 lies below
    // the 200 limit and is replaced by 890.
    if (rect->bottom - rect->top != kConsoleHeight) rect->bottom = rect->top + kConsoleHeight;
    if (rect->right - rect->left < kNarrowestStored) rect->right = rect->left + kConsoleWidth;
    return TRUE;
}

void CStudioModeWnd::SavePlacement()
{
    if (!GetSafeHwnd()) return;
    RECT rect{};
    GetWindowRect(&rect);
    CComponentSettings settings = ConsoleSettings();
    settings.SaveDword(u"WindowPos", Pack(rect.left, rect.top));
    settings.SaveDword(u"WindowSize", Pack(rect.right, rect.bottom));
}

void CStudioModeWnd::BuildWindow()
{
    // Builds once for each window. DestroyWindow clears built_, and a call without a window handle
    // does nothing, so SetDevice may come before the window exists; OnShowWindow then builds it.
    if (built_ || !GetSafeHwnd()) return;
    RECT placement{};
    if (!LoadPlacement(&placement)) {
        const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
        placement.left = (screenWidth - kConsoleWidth) / 2;
        placement.top = (screenHeight - kConsoleHeight) / 2;
        placement.right = placement.left + kConsoleWidth;
        placement.bottom = placement.top + kConsoleHeight;
        // Centring gives a negative corner on a small screen. At 800 pixels the left edge would be
        // -45, so the window takes 0 to 800. The height is not reduced: on a low screen it starts
        // at 0 and keeps its 727.
        if (screenWidth < kConsoleWidth) {
            placement.left = 0;
            placement.right = screenWidth;
        }
        if (screenHeight < kConsoleHeight) {
            placement.top = 0;
            placement.bottom = kConsoleHeight;
        }
    }
    const CString title = LoadConsoleText(kTitleString);
    SetWindowText(title);
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    // A skin that cannot be applied leaves the window unbuilt: refreshes then only disable the controls.
    if (!theme_.LoadTheme(this, path, kConsoleSkinSection, kSkinFlags)) return;

    theme_.AttachButton(&modePicker_, kModePickerButton);
    theme_.AttachLabel(&modePickerLabel_, kModePickerLabel, kModePickerString);
    theme_.AttachButton(&presetMenu_, kPresetMenu);
    theme_.SetButtonTextRes(&presetMenu_, kPresetString);
    theme_.AttachButton(&savePreset_, kSavePreset);
    savePreset_.SetStateFlag4(TRUE, FALSE);
    theme_.AttachButton(&deletePresets_, kDeletePresets);
    deletePresets_.SetStateFlag4(FALSE, FALSE);
    theme_.AttachButton(&help_, kHelpButton);
    theme_.AttachButton(&help2_, kHelpButton2);
    theme_.AttachButton(&deviceSettings_, kDeviceSettings);
    theme_.SetButtonTextRes(&deviceSettings_, kDeviceSettingsString);
    deviceSettings_.SetStateFlag1(FALSE, FALSE);
    theme_.AttachButton(&minimise_, kMinimise);
    theme_.AttachButton(&close_, kClose);
    theme_.AttachButton(&systemMenu_, kSystemMenu);
    // Slot buttons and labels have consecutive ids, edit buttons every second one: row 2 has its
    // slot button at kSlotButtonFirst + 2 and its edit button at kEditButtonFirst + 4.
    // OnSlotButton and OnEditButton undo this arithmetic.
    for (UINT s = 0; s < kSlotRows; ++s) {
        SlotRow& row = rows_[s];
        theme_.AttachButton(&row.slot, kSlotButtonFirst + s);
        row.slot.SetStateFlag4(FALSE, FALSE);
        theme_.AttachButton(&row.edit, kEditButtonFirst + 2 * s);
        row.edit.SetStateFlag4(FALSE, FALSE);
        theme_.AttachLabel(&row.label, kSlotLabelFirst + s, 0);
        row.label.SetStateFlag1(FALSE, FALSE);
    }
    theme_.AttachLabel(&title_, kTitleLabel, 0);
    std::u16string upper(static_cast<LPCWSTR>(title));
    for (auto& c : upper) c = static_cast<char16_t>(std::towupper(c));
    title_.SetText(upper.c_str(), FALSE);
    for (size_t i = 0; i < statics_.size(); ++i)
        theme_.AttachLabel(&statics_[i], kStaticTexts[i].first, kStaticTexts[i].second);
    for (size_t i = 0; i < placeholders_.size(); ++i) theme_.AttachLabel(&placeholders_[i], kPlaceholders[i], 0);
    theme_.AttachLabel(&sampleRate_, kSampleRateLabel, 0);
    MoveWindow(&placement, FALSE);
    // Set last, once all controls are attached to the skin. DisableControls and OnDeviceRefresh
    // test it before they touch a control.
    built_ = TRUE;
}

void CStudioModeWnd::OnShowWindow(BOOL show, UINT status)
{
    if (show) {
        // A window that got its device before it had a handle, or whose skin failed to load, gets
        // another try each time it is shown.
        if (!built_) BuildWindow();
        PostMessage(WM_KVSD_REFRESH, 0, 0);
    }
    CDialog::OnShowWindow(show, status);
}

void CStudioModeWnd::OnSize(UINT, int width, int height)
{
    Default();
    Request(KVSDWND_LAYOUT, static_cast<WPARAM>(width), height);
}

void CStudioModeWnd::OnMove(int x, int y)
{
    Default();
    // The window has no frame: where its client area went, the window is.
    RECT rect{};
    GetWindowRect(&rect);
    // The comparison also ends the cycle: moving the window brings another WM_MOVE, which finds
    // the corner where it should be and moves nothing.
    if (rect.left != x || rect.top != y) SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CStudioModeWnd::DisableRows(UINT from)
{
    // Rows before from are left alone. With from at kSlotRows or above the loop does not run,
    // which is the case of a device that fills all rows.
    for (UINT s = from; s < kSlotRows; ++s) {
        rows_[s].slot.SetStateFlag4(FALSE, TRUE);
        rows_[s].edit.SetStateFlag4(FALSE, TRUE);
    }
}

void CStudioModeWnd::DisableControls()
{
    if (!built_) return;
    for (SlotRow& row : rows_) {
        row.slot.SetStateFlag4(FALSE, TRUE);
        row.edit.SetStateFlag4(FALSE, TRUE);
        row.label.SetStateFlag4(FALSE, TRUE);
    }
    for (ZonButtonWP* button :
         {&modePicker_, &presetMenu_, &savePreset_, &deletePresets_, &help_, &help2_, &deviceSettings_})
        button->SetStateFlag4(FALSE, TRUE);
    modePickerLabel_.SetStateFlag4(FALSE, TRUE);
    sampleRate_.SetStateFlag4(FALSE, TRUE);
}

void CStudioModeWnd::EnableNotifications(BOOL on)
{
    // Three places are switched together: the core, the gate in OnDeviceCallback and each slot
    // menu. Events that arrive while eventsOn_ is FALSE are dropped and not kept for later, so
    // whoever switches back on has to bring the controls up to date itself.
    Request(KVSDWND_BRACKET2, on, 0);
    eventsOn_ = on;
    for (auto& menu : menus_)
        if (menu) menu->SetNotify(on);
}

void CStudioModeWnd::ShowSampleRate()
{
    DWORD rate = 0;
    if (device_ && device_->GetCurrentItem(&rate)) {
        sampleRate_.SetText(RateText(rate), TRUE);
        sampleRate_.SetStateFlag1(TRUE, TRUE);
        sampleRate_.SetStateFlag4(TRUE, TRUE);
    } else {
        sampleRate_.SetStateFlag1(FALSE, TRUE);
        sampleRate_.SetStateFlag4(FALSE, TRUE);
    }
}

LRESULT CStudioModeWnd::OnDeviceRefresh(WPARAM, LPARAM)
{
    if (!built_ || !device_) {
        DisableControls();
        return 0;
    }
    if (!releaseAsked_) mayRelease_ = FALSE;
    WaitCursor wait;
    // The panes are placed before they are shown, and only once; later refreshes leave them as
    // they are. OnDeviceEvent sets the flag as well when it rebinds the device.
    if (!panesShown_) {
        Request(KVSDWND_LAYOUT);
        Request(KVSDWND_SHOWPANES);
        panesShown_ = TRUE;
    }
    MSG msg;
    // Works off the pending messages up to WM_USER for this window and its children, so that what
    // placing and showing the panes has queued is handled before the rows are rebuilt.
    while (PeekMessageW(&msg, GetSafeHwnd(), 0, WM_USER, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    for (auto& menu : menus_) menu.reset();
    // Slots beyond the window's rows are not shown, and rows beyond the device's slots are
    // disabled. Handlers compare a slot number with slotCount_ before they use menus_, since
    // entries from there on are null.
    slotCount_ = static_cast<UINT>(std::min<size_t>(device_->EffectSlots().size(), kSlotRows));
    DisableRows(slotCount_);
    for (UINT s = 0; s < slotCount_; ++s) {
        menus_[s] = std::make_unique<CEffectSlotMenu>();
        CString name;
        menus_[s]->Attach(device_, s, GetSafeHwnd(), &name);
        // Button and label stand in for each other: a changeable slot shows its name on the
        // button, a fixed one on the label. The edit button is enabled for both.
        const BOOL changeable = menus_[s]->IsChangeable();
        SlotRow& row = rows_[s];
        row.slot.SetStateFlag1(changeable, TRUE);
        row.slot.SetStateFlag4(changeable, TRUE);
        row.slot.SetCaption(name);
        row.label.SetStateFlag1(!changeable, TRUE);
        row.label.SetStateFlag4(!changeable, TRUE);
        row.label.SetText(name, TRUE);
        row.edit.SetStateFlag4(TRUE, TRUE);
    }
    // Called directly with the item code, which OnRateEvent accepts even while notifications are
    // off. It shows the rate and asks the core for KVSDWND_BRACKET1 with 1.
    OnRateEvent(KIVA_P1_ITEM, 0);
    itemWrapper_.Detach();
    if (device_->GetItemInterface()) {
        itemWrapper_.AttachObject(device_->GetItemInterface());
        itemCookie_ = itemWrapper_.Advise(&CStudioModeWnd::OnDeviceCallback, this);
    }
    deviceSettings_.SetStateFlag1(TRUE, TRUE);
    deviceSettings_.SetStateFlag4(TRUE, TRUE);
    help_.SetStateFlag4(TRUE, TRUE);
    help2_.SetStateFlag4(TRUE, TRUE);
    const BOOL picker = !CComponentSettings::GetAppPath(u"Pivotrun.exe").IsEmpty();
    modePicker_.SetStateFlag1(picker, TRUE);
    modePicker_.SetStateFlag4(picker, TRUE);
    modePickerLabel_.SetStateFlag1(picker, TRUE);
    modePickerLabel_.SetStateFlag4(picker, TRUE);
    // The list outlives a refresh and is made anew only after SetDevice or ReleaseDevice dropped
    // it. If Init fails, presets_ stays null, so the next refresh tries again.
    if (!presets_) {
        auto list = std::make_unique<CPresetList>();
        if (!list->Init(device_->GetDevice(), device_->GetEndpoint())) {
            // No presets on this device: the preset menu offers its first item only.
            presetMenu_.SetStateFlag4(TRUE, TRUE);
            savePreset_.SetStateFlag4(FALSE, TRUE);
            deletePresets_.SetStateFlag4(FALSE, TRUE);
            EnableNotifications(TRUE);
            if (!releaseAsked_) mayRelease_ = TRUE;
            return 1;
        }
        presetCookie_ = list->Advise(&CStudioModeWnd::OnDeviceCallback, this);
        presets_ = std::move(list);
    }
    // Language and scope are set before the next call reloads the list. Nothing was really added:
    // the code is passed because it makes OnPresetEvent call Refresh(1) and then set the buttons.
    presets_->SetLanguage(theme_.GetLanguageId());
    presets_->SetScope(0, 1, &kStudioScope, 1, 0, 0);
    OnPresetEvent(KIVA_P1_PRESET_ADDED, 0);
    EnableNotifications(TRUE);
    if (!releaseAsked_) mayRelease_ = TRUE;
    return 1;
}

HRESULT CStudioModeWnd::OnDeviceCallback(ULONG event, ULONG wParam, ULONG lParam, void* window)
{
    auto* self = static_cast<CStudioModeWnd*>(window);
    if (!self) return E_FAIL;
    // The device wrapper, the feature list, the item wrapper and the preset list all report here
    // with the window as context. While notifications are off an event is answered with 0 and
    // lost. Messages the window posts to itself do not pass this gate.
    if (!self->eventsOn_) return 0;
    // Every event goes to the window's own thread.
    const HWND hwnd = self->GetSafeHwnd();
    switch (event) {
    case KIVASPI_EVENT_ACTIVITY_MODE:
        return PostMessageW(hwnd, WM_KVSD_DEVICEEVENT, wParam, lParam);
    case KIVASPI_EVENT_SAMPLE_RATE:
        return PostMessageW(hwnd, WM_KVSD_RATEEVENT, wParam, lParam);
    case KIVASPI_EVENT_FEATURE_CHANGE:
    case KIVASPI_EVENT_EFFECT_PARAMETER:
        return PostMessageW(hwnd, WM_KVSD_SLOTCHANGED, wParam, lParam);
    case KIVASPI_EVENT_BUSY:
        return PostMessageW(hwnd, WM_KVSD_BUSYEVENT, wParam, lParam);
    case KIVASPI_EVENT_CONSOLE_PRESET:
    case kPresetListEvent:
        return PostMessageW(hwnd, WM_KVSD_PRESETEVENT, wParam, lParam);
    default:
        return E_FAIL;
    }
}

LRESULT CStudioModeWnd::OnRateEvent(WPARAM code, LPARAM)
{
    // The item code is let through even when notifications are off, because OnDeviceRefresh calls
    // this before it turns them on. KIVA_P1_RATE_BEGIN sends KVSDWND_BRACKET1 with 0, and the item
    // code that follows a change sends it with 1.
    if (!eventsOn_ && code != KIVA_P1_ITEM) return 0;
    if (!device_) return 0;
    if (code == KIVA_P1_ITEM) {
        ShowSampleRate();
        Request(KVSDWND_BRACKET1, 1);
    } else if (code == KIVA_P1_RATE_BEGIN) {
        Request(KVSDWND_BRACKET1, 0);
    }
    return 1;
}

LRESULT CStudioModeWnd::OnBusyEvent(WPARAM code, LPARAM)
{
    WaitCursor wait;
    if (code == KIVA_P1_BUSY)
        Request(KVSDWND_BRACKET1, 0);
    else if (code == KIVA_P1_DONE)
        Request(KVSDWND_BRACKET1, 1);
    return 0;
}

LRESULT CStudioModeWnd::OnDeviceEvent(WPARAM code, LPARAM)
{
    if (!device_ || !callback_) return 0;
    WaitCursor wait;
    LRESULT answer = 0;
    switch (code) {
    case KIVA_P1_MODE_BEGIN:
    case kModeAbandoned:
        Request(KVSDWND_BRACKET1, 0);
        break;
    case KIVA_P1_MODE_END:
        Request(KVSDWND_BRACKET1, 1);
        break;
    case KIVA_P1_REBIND: {
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        const std::u16string name = device_->GetIdOrName();
        // The name is cut to 255 units so that the terminator fits at index 255 at the latest. The
        // record lives on this stack frame, so its address is good only until Request returns.
        const size_t length = std::min<size_t>(name.size(), 255);
        std::copy_n(name.begin(), length, record.szDevice);
        record.szDevice[length] = 0;
        // Keeps the refresh that follows a device change from asking for layout and panes a second
        // time.
        panesShown_ = TRUE;
        answer = SUCCEEDED(Request(KVSDWND_DEVICECHANGEDW, reinterpret_cast<WPARAM>(&record))) ? 1 : 0;
        Request(KVSDWND_BRACKET1, 1);
        // Ends the quiet period that ResetToDefaults began: it turned notifications off and posted
        // the rebind code that leads here.
        EnableNotifications(TRUE);
        break;
    }
    default:
        break;
    }
    return answer;
}

LRESULT CStudioModeWnd::OnSlotChanged(WPARAM slot, LPARAM)
{
    if (!device_) return E_FAIL;
    // A slot number outside the current rows does not build a new row; it only disables the rows
    // beyond the device's present slot count. A known slot has its existing menu attached again,
    // which also yields the new name for the button.
    if (slot >= slotCount_ || !menus_[slot]) {
        DisableRows(static_cast<UINT>(std::min<size_t>(device_->EffectSlots().size(), kSlotRows)));
        return 0;
    }
    CString name;
    menus_[slot]->Attach(device_, static_cast<UINT>(slot), GetSafeHwnd(), &name);
    rows_[slot].slot.SetStateFlag4(TRUE, TRUE);
    rows_[slot].edit.SetStateFlag4(TRUE, TRUE);
    rows_[slot].slot.SetCaption(name);
    return 0;
}

LRESULT CStudioModeWnd::OnClaimEndpoint(WPARAM, LPARAM)
{
    if (!device_) return 0;
    // The endpoint is asked for the claim feature first, the device only when there is no
    // endpoint. Where the feature is missing the claim is skipped, and the recording endpoint
    // below is still handled.
    ComRef<IKVClaim> claim;
    if (device_->GetEndpoint())
        device_->GetEndpoint()->GetFeature(IID_IKVClaim, claim.OutVoid());
    else if (device_->GetDevice())
        device_->GetDevice()->GetFeature(IID_IKVClaim, claim.OutVoid());
    if (claim) claim->Request(KVScopeRecord{0, 1, &kStudioScope, 1, 0, 0});
    if (device_->GetEndpoint()) {
        // The launcher's remembered recording endpoint becomes the default one.
        KVAudioEndpoint endpoint{};
        if (KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, kCaptureRole, &endpoint) == KV_ROUTE_OK && endpoint.id)
            KVSetAudioEndpoint(endpoint.id, KV_FLOW_CAPTURE, kLauncherClient);
        KVReleaseAudioDevice(&endpoint);
    }
    return 1;
}

void CStudioModeWnd::OnSlotButton(UINT id)
{
    const UINT s = id - kSlotButtonFirst;
    if (s >= slotCount_ || !menus_[s]) return;
    RECT rect{};
    rows_[s].slot.GetRect(&rect);
    ClientToScreen(&rect);
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    const int shown =
        menus_[s]->TrackMenu(GetSafeHwnd(), rect.left, rect.top, rect.right, rect.bottom, theme_.GetLanguageId());
    mayRelease_ = was;
    // A menu that could not be shown takes the row out of use: both its buttons are disabled until
    // a refresh or a slot event enables them again.
    if (!shown) {
        rows_[s].slot.SetStateFlag4(FALSE, TRUE);
        rows_[s].edit.SetStateFlag4(FALSE, TRUE);
    }
}

void CStudioModeWnd::OnMenuChoice(UINT id)
{
    // Each slot owns a block of kSlotMenuStride ids, so the quotient is the slot and the distance
    // from Base() the choice. The choice runs from 0 to TypeCount() inclusive; an id below Base()
    // wraps to a huge unsigned number and is dropped by the same test.
    const UINT s = (id - kSlotMenuFirst) / kSlotMenuStride;
    if (s >= slotCount_ || !menus_[s]) return;
    const UINT c = id - menus_[s]->Base();
    if (c > menus_[s]->TypeCount()) return;
    CString text;
    if (menus_[s]->Choose(c, &text)) rows_[s].slot.SetCaption(text);
}

void CStudioModeWnd::OnEditButton(UINT id)
{
    // Only even offsets are edit buttons: offset 4 opens slot 2, offset 5 is ignored.
    if ((id - kEditButtonFirst) % 2) return;
    OpenEffectsEditor((id - kEditButtonFirst) / 2);
}

int CStudioModeWnd::OpenEffectsEditor(UINT slot)
{
    if (!device_) {
        if (slot < kSlotRows) {
            rows_[slot].label.SetStateFlag4(FALSE, TRUE);
            rows_[slot].slot.SetStateFlag4(FALSE, TRUE);
            rows_[slot].edit.SetStateFlag4(FALSE, TRUE);
        }
        return 0;
    }
    // One editor at a time: the earlier one is let go before the new one is created. A slot number
    // past the device's list is not refused; the editor is then given a null effect.
    ReleaseEditor();
    IUnknown* effect = slot < device_->EffectSlots().size() ? device_->EffectSlots()[slot].Get() : nullptr;
    void* created = nullptr;
    if (KVCreateInstance(CLSID_StudioEffectEditor, nullptr, 0, IID_IKVSDEffectEditor, &created) != KVINTRFC_OK || !created)
        return 0;
    editor_ = ComRef<IKVSDEffectEditor>(static_cast<IKVSDEffectEditor*>(created));
    // The slot list still owns its pointer, so the effect gets an extra reference before it is
    // handed to the editor, as do the endpoint and the device below. This method releases none of
    // them itself.
    if (effect) effect->AddRef();
    if (IKVEndpoint* endpoint = device_->GetEndpoint()) {
        endpoint->AddRef();
        editor_->SetEndpoint(endpoint, effect);
    } else {
        IKVApi* device = device_->GetDevice();
        if (device) device->AddRef();
        editor_->SetDevice(device, effect);
    }
    editor_->Show(TRUE);
    return 1;
}

void CStudioModeWnd::OnOpenModePicker() { Request(KVSDWND_OPENMODEPICKER, 0, 0); }

void CStudioModeWnd::OnClose()
{
    // The position is stored first, while the window is certain to exist. If the core fails the
    // request, the close is passed on to the host window instead.
    SavePlacement();
    if (FAILED(Request(KVSDWND_RELEASEDONE))) ::PostMessageW(host_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Goes by way of WM_SYSCOMMAND so that WindowProc also adjusts the system menu's Restore and
// Minimize items.
void CStudioModeWnd::OnMinimize() { PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CStudioModeWnd::OnSystemMenuButton()
{
    RECT rect{};
    systemMenu_.GetRect(&rect);
    ClientToScreen(&rect);
    CMenu* menu = GetSystemMenu(FALSE);
    if (!menu) return;
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    // With TPM_RETURNCMD the choice is returned and not sent, and 0 means that nothing was chosen.
    // It is posted, so it is carried out after mayRelease_ has been put back; a close chosen here
    // would otherwise meet the hold.
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu->GetSafeHmenu(), TPM_RETURNCMD, rect.left, rect.bottom, 0, GetSafeHwnd(), nullptr));
    mayRelease_ = was;
    if (command) PostMessage(WM_SYSCOMMAND, command, 0);
}

void CStudioModeWnd::OnDeviceSelectCommand() { ::PostMessageW(host_, WM_SYSCOMMAND, kHostDeviceCommand, 0); }

BOOL CStudioModeWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == kDeviceItemCommand) {
        OnDeviceSelectCommand();
        return TRUE;
    }
    if (id >= kSlotMenuFirst && id <= kSlotMenuLast) {
        OnMenuChoice(id);
        return TRUE;
    }
    // The range follows the number of topics the help frame reported, so with none it is empty and
    // the id falls through to the base class.
    if (id >= kHelpTopicFirst && id < kHelpTopicFirst + static_cast<UINT>(helpTopics_)) {
        OnHelpTopic(id - kHelpTopicFirst);
        return TRUE;
    }
    // The reset item counts as offset 0 and the presets follow it, hence the inclusive upper end:
    // with 3 presets the offsets 0 to 3 are accepted.
    if (id >= kPresetResetItem && id <= kPresetResetItem + (presets_ ? presets_->GetCount() : 0)) {
        ApplyPreset(id - kPresetResetItem);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CStudioModeWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case kClose:
            OnClose();
            return 0;
        case kMinimise:
            OnMinimize();
            return 0;
        case kHostDeviceCommand:
        case 2023:
            OnDeviceSelectCommand();
            break;
        default:
            break;
        }
    } else if (message == WM_SYSCOMMAND) {
        CMenu* menu = GetSystemMenu(FALSE);
        // Windows uses the low four bits of a system command itself, so they are masked before
        // comparing. The device item, 41000 or 0xA028, must be masked in the same way and is
        // compared as 0xA020.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // The window does not close itself: the request goes to the host, and returning here
            // keeps the default handling from closing the dialog.
            SavePlacement();
            ::PostMessageW(host_, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case kDeviceItemCommand & 0xFFF0:
            OnDeviceSelectCommand();
            break;
        case SC_MINIMIZE:
            // The menu is switched by hand to match the state about to be entered: a minimised
            // window offers Restore and not Minimize, a restored one the reverse.
            if (menu) {
                menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
                menu->EnableMenuItem(SC_MOVE, MF_BYCOMMAND | MF_ENABLED);
                menu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
            }
            break;
        case SC_RESTORE:
            if (menu) {
                menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
                menu->EnableMenuItem(SC_MOVE, MF_BYCOMMAND | MF_ENABLED);
                menu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | MF_ENABLED);
            }
            break;
        default:
            break;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// ---- presets ----

void CStudioModeWnd::ShowPresetButtons()
{
    // The preset menu stays usable without a list because its first item, the reset, needs none.
    // Deleting needs at least one user preset, and saving needs room below kPresetSaveLimit.
    presetMenu_.SetStateFlag4(TRUE, TRUE);
    if (!presets_) {
        savePreset_.SetStateFlag4(FALSE, TRUE);
        deletePresets_.SetStateFlag4(FALSE, TRUE);
        return;
    }
    deletePresets_.SetStateFlag4(presets_->GetUserPresetCount() > 0, TRUE);
    savePreset_.SetStateFlag4(presets_->GetCount() < kPresetSaveLimit, TRUE);
}

LRESULT CStudioModeWnd::OnPresetEvent(WPARAM event, LPARAM)
{
    if (!presets_) {
        ShowPresetButtons();
        return 0;
    }
    if (event == KIVA_P1_PRESET_ADDED || event == KIVA_P1_PRESET_REMOVED)
        presets_->Refresh(1);
    else if (event == KIVA_P1_PRESET_ACTIVE)
        presets_->Refresh(0);
    ShowPresetButtons();
    return 0;
}

std::vector<CString> CStudioModeWnd::UserPresetNames() const
{
    std::vector<CString> names;
    for (UINT i = 0; presets_ && i < presets_->GetCount(); ++i) {
        PresetListEntry entry{};
        // Entries that cannot be read are left out along with the factory ones, and without a list
        // the result is empty.
        if (presets_->GetEntry(i, &entry) && entry.type != kFactoryPresetType) names.push_back(entry.displayName);
    }
    return names;
}

void CStudioModeWnd::OnPresetMenu()
{
    if (!presets_) ShowPresetButtons();
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    menu.AppendMenu(MF_STRING, kPresetResetItem, LoadConsoleText(kResetString));
    for (UINT n = 0; presets_ && n < presets_->GetCount(); ++n) {
        // A list longer than the menu may be is cut off here, and saving is disabled as well.
        if (n >= kPresetMenuEntries) {
            savePreset_.SetStateFlag4(FALSE, TRUE);
            break;
        }
        PresetListEntry entry{};
        // The id follows the list index and not the menu position, so an unreadable entry leaves a
        // gap but does not shift the others. Index 2 gets kPresetResetItem + 3, OnCommand turns
        // that into 3, and ApplyPreset recalls 3 - 1 = 2.
        if (presets_->GetEntry(n, &entry)) menu.AppendMenu(MF_STRING, kPresetResetItem + 1 + n, entry.displayName);
    }
    RECT rect{};
    presetMenu_.GetRect(&rect);
    ClientToScreen(&rect);
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    presetPopup_.SetLanguage(theme_.GetLanguageId());
    presetPopup_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, rect.left, rect.bottom, GetSafeHwnd(), 0);
    mayRelease_ = was;
    menu.DestroyMenu();
}

void CStudioModeWnd::ApplyPreset(UINT n)
{
    if (n == 0)
        ResetToDefaults();
    else if (presets_)
        RecallPreset(n - 1);
}

void CStudioModeWnd::ResetToDefaults()
{
    WaitCursor wait;
    // The core is bracketed and notifications are off before the mode is reset, so the events the
    // reset sets off do not reach half-reset controls. On failure both are undone before the
    // message appears.
    Request(KVSDWND_BRACKET1, 0);
    EnableNotifications(FALSE);
    if (FAILED(deviceWrapper_.ResetMode(kStudioScope))) {
        EnableNotifications(TRUE);
        Request(KVSDWND_BRACKET1, 1);
        ShowMessage(kApplyFailedString, MB_ICONEXCLAMATION, CString());
        return;
    }
    PostMessage(WM_KVSD_CLAIMENDPOINT, 0, 0);
    // The inputs' normalising choices outlive the reset.
    CComponentSettings inputs;
    inputs.clsid = CLSID_StudioInputs;
    DWORD normaliseMsg = 0;
    DWORD normalise = 0;
    // The reset list includes the inputs component, so its two values have to be read before the
    // loop deletes the keys and written back after it.
    inputs.ReadDword(u"NormaliseMsg", &normaliseMsg);
    inputs.ReadDword(u"Normalise", &normalise);
    CComponentSettings settings;
    for (const CLSID& component : kResetComponents) {
        WCHAR text[64] = {};
        // A GUID in text form takes 38 characters with its braces plus the terminator, which fits
        // the 64.
        StringFromGUID2(component, text, 64);
        settings.DeleteInstalledKey(text);
    }
    inputs.SaveDword(u"NormaliseMsg", normaliseMsg);
    inputs.SaveDword(u"Normalise", normalise);
    // The rebind is posted straight to the window, past the gate in OnDeviceCallback. Its handler
    // gives the core the device again, sends KVSDWND_BRACKET1 with 1 and turns eventsOn_ back on;
    // the request below reaches only the core.
    PostMessage(WM_KVSD_DEVICEEVENT, KIVA_P1_REBIND, 0);
    Request(KVSDWND_BRACKET2, 1);
}

void CStudioModeWnd::RecallPreset(UINT index)
{
    WaitCursor wait;
    // Relies on ApplyPreset having checked presets_. The preset is selected on the device first,
    // and its stored console state is read and passed to the panes afterwards.
    if (!presets_->Select(index)) {
        ShowMessage(kApplyFailedString, MB_ICONEXCLAMATION, CString());
        return;
    }
    // The first call, with a null buffer, only asks for the size. A preset without console data
    // ends here with no message, since selecting it was all there was to do.
    int size = 0;
    if (!presets_->GetPresetData(index, &size, nullptr) || size == 0) return;
    // The state is wide text with its terminator: a byte count that is odd or past any state of ours, or
    // text that does not end inside it, is no state of ours and reaches no pane.
    if (size < 0 || size % 2 || size > kPresetDataLimit) {
        ShowMessage(kApplyFailedString, MB_ICONEXCLAMATION, CString());
        return;
    }
    std::vector<WCHAR> text(static_cast<size_t>(size) / 2, 0);
    int read = size;
    if (!presets_->GetPresetData(index, &read, text.data())) return;
    if (std::find(text.begin(), text.end(), WCHAR{0}) == text.end()) {
        ShowMessage(kApplyFailedString, MB_ICONEXCLAMATION, CString());
        return;
    }
    // The length is passed in characters and not bytes: 10 stored bytes arrive as 5. The buffer
    // belongs to this method, so the core has it only for the duration of the call. On success the
    // controls are refreshed at once.
    if (SUCCEEDED(Request(KVSDWND_IMPORTSTATE, reinterpret_cast<WPARAM>(text.data()), static_cast<LPARAM>(text.size()))))
        OnDeviceRefresh(0, 0);
}

void CStudioModeWnd::OnSavePreset()
{
    if (!presets_) {
        OnPresetEvent(0, 0);
        return;
    }
    std::vector<CString> names = UserPresetNames();
    CString name;
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    CPresetNameDlg dialog(this, &name, 1, &names);
    const INT_PTR answer = dialog.DoModal();
    mayRelease_ = was;
    if (answer != IDOK) return;
    GUID mode{};
    // Saving is refused only when the current mode is known and is not the Studio's; if the query
    // fails, saving goes on.
    if (SUCCEEDED(deviceWrapper_.GetCurrentMode(&mode)) && mode != kStudioScope) {
        ShowMessage(kNotStudioString, MB_ICONEXCLAMATION, CString());
        return;
    }
    if (!IsValidPresetName(name)) {
        ShowMessage(kBadNameString, MB_ICONEXCLAMATION, CString());
        return;
    }
    int type = 0;
    // The reset item's own text is not allowed as a name, whatever its case, because the preset
    // menu would then show two entries that read alike.
    if (name.CompareNoCase(LoadConsoleText(kResetString)) == 0) {
        ShowMessage(kTakenNameString, MB_ICONEXCLAMATION, CString());
        return;
    }
    // type is filled in for a name already in use. A factory preset cannot be replaced, while a
    // user's own is overwritten only after a yes.
    if (!presets_->IsNameUnused(name, &type)) {
        if (type == static_cast<int>(kFactoryPresetType)) {
            ShowMessage(kTakenNameString, MB_ICONEXCLAMATION, CString());
            return;
        }
        if (ShowMessage(kReplaceQuestionString, MB_ICONQUESTION | MB_YESNO, CString()) != IDYES) return;
    }
    CString state;
    int bytes = 0;
    if (FAILED(Request(KVSDWND_EXPORTSTATE, reinterpret_cast<WPARAM>(&state), reinterpret_cast<LPARAM>(&bytes))) ||
        bytes < 0) {
        ShowMessage(kNotStudioString, MB_ICONEXCLAMATION, CString());
        return;
    }
    BOOL stored = FALSE;
    {
        WaitCursor wait;
        Request(KVSDWND_BRACKET1, 0);
        // The buffer has the size the core reported and starts as zeros; the copy takes no more
        // than the text and its terminator. For 10 characters that is 22 bytes: with 30 reported
        // the last 8 stay zero, with 20 reported only 20 are copied.
        std::vector<BYTE> buffer(static_cast<size_t>(bytes), 0);
        std::memcpy(buffer.data(), state.GetString(),
                    std::min(buffer.size(), (static_cast<size_t>(state.GetLength()) + 1) * sizeof(WCHAR)));
        stored = presets_->Save(name, static_cast<UINT>(buffer.size()), buffer.data());
    }
    if (!stored) ShowMessage(kNotStudioString, MB_ICONEXCLAMATION, CString());
    Request(KVSDWND_BRACKET1, 1);
}

void CStudioModeWnd::OnManagePresets()
{
    if (!presets_) {
        OnPresetEvent(0, 0);
        return;
    }
    std::vector<CString> names = UserPresetNames();
    RECT button{};
    deletePresets_.GetRect(&button);
    std::vector<DWORD> selected;
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    CPresetDeleteDlg dialog(this, &names, &selected, button);
    const INT_PTR answer = dialog.DoModal();
    mayRelease_ = was;
    if (answer != IDOK) return;
    // The user presets are the last entries.
    const UINT first = presets_->GetCount() - presets_->GetUserPresetCount();
    std::u16string question = LoadConsoleText(kDeleteQuestionString).Str() + u"\n";
    for (DWORD index : selected) {
        PresetListEntry entry{};
        presets_->GetEntry(first + index, &entry);
        question += entry.displayName.Str() + u"\n";
    }
    mayRelease_ = FALSE;
    const int sure = MessageBoxW(GetSafeHwnd(), question.c_str(), LoadConsoleText(kPresetString),
                                 MB_ICONQUESTION | MB_YESNO);
    mayRelease_ = was;
    if (sure != IDYES) return;
    // The list's own notifications are off during the loop, so deletions do not reload it halfway;
    // the single event after the loop does that once.
    presets_->EnableNotify(FALSE, presetCookie_);
    // Going backwards keeps the remaining positions valid, given that selected is in ascending
    // order: removing entry 6 before entry 4 does not move entry 4. The type is checked again so
    // that a factory preset is not deleted.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        PresetListEntry entry{};
        if (presets_->GetEntry(first + *it, &entry) && entry.type != kFactoryPresetType) presets_->Delete(first + *it);
    }
    presets_->EnableNotify(TRUE, presetCookie_);
    OnPresetEvent(KIVA_P1_PRESET_REMOVED, 0);
}

void CStudioModeWnd::OnDeviceSettings()
{
    if (!device_) return;
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    CDeviceSettingsDlg dialog(this, device_);
    dialog.DoModal();
    mayRelease_ = was;
}

// ---- help and about ----

namespace {

constexpr UINT kHelpContentsString = 3;
constexpr UINT kHelpTopicsString = 5;
constexpr UINT kAboutString = 6;
constexpr UINT kMp3String = 483;
constexpr DWORD kStudioAboutFlags = 32;
// A size in bytes: the topic buffer holds 130 characters, while GetTopic is told 260.
constexpr UINT kTopicBytes = 260;
const WCHAR kTopicsFile[] = u"\\Help\\StuMode.ini";
const WCHAR kHelpFile[] = u"\\Help\\StuMode.chm";

CString ModulePath(LPCWSTR file)
{
    return CString(CComponentSettings::GetModuleFolder(AfxGetInstanceHandle()).Str() + file);
}

} // namespace

void CStudioModeWnd::BuildHelpMenu()
{
    // Frame and menu are made on first use. A frame that could not be created is tried again on
    // the next call, whereas the menu, once built, is kept as it is.
    if (!helpFrame_) {
        if (!helpLibrary_) helpLibrary_ = LoadThemeLibrary(u"Helpframe.dll");
        auto create = helpLibrary_ ? reinterpret_cast<CreateHtmlFrameProc>(GetProcAddress(helpLibrary_, "CreateHtmlFrame"))
                                   : nullptr;
        helpFrame_ = ComRef<IHtmlFrame>(create ? create() : nullptr);
        helpTopics_ = 0;
        // A negative count is treated as none, because helpTopics_ also sets the range of topic
        // ids that OnCommand accepts.
        if (helpFrame_ && helpFrame_->Initialize(ModulePath(kTopicsFile), 0, 0, 0, 0))
            helpTopics_ = std::max(helpFrame_->GetTopicCount(), 0);
    }
    if (helpMenuBuilt_) return;
    if (!helpMenu_.CreatePopupMenu()) return;
    helpMenu_.AppendMenu(MF_STRING, kHelpContentsItem, LoadConsoleText(kHelpContentsString));
    if (helpTopics_ > 0 && helpTopicsMenu_.CreatePopupMenu()) {
        for (int i = 0; i < helpTopics_; ++i) {
            WCHAR topic[kTopicBytes / sizeof(WCHAR)] = {};
            // The frame counts topics from 1, the menu ids from 0. OnHelpTopic adds the 1 again,
            // so the first menu entry shows topic 1.
            helpFrame_->GetTopic(i + 1, topic, kTopicBytes);
            helpTopicsMenu_.AppendMenu(MF_STRING, kHelpTopicFirst + static_cast<UINT>(i), topic);
        }
        helpMenu_.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(helpTopicsMenu_.GetSafeHmenu()),
                             LoadConsoleText(kHelpTopicsString));
    }
    helpMenu_.AppendMenu(MF_SEPARATOR);
    helpMenu_.AppendMenu(MF_STRING, kAboutItem, LoadConsoleText(kAboutString));
    helpMenuBuilt_ = TRUE;
}

void CStudioModeWnd::OnHelpMenu()
{
    BuildHelpMenu();
    if (!helpMenuBuilt_) return;
    RECT rect{};
    // Both help buttons lead here, and the menu opens below the first one for either.
    help_.GetRect(&rect);
    ClientToScreen(&rect);
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    helpPopup_.SetLanguage(theme_.GetLanguageId());
    helpPopup_.TrackPopupMenu(helpMenu_.GetSafeHmenu(), TPM_LEFTALIGN, rect.left, rect.bottom, GetSafeHwnd(), 0);
    mayRelease_ = was;
}

void CStudioModeWnd::OnHelpContents()
{
    const BOOL was = mayRelease_;
    mayRelease_ = FALSE;
    CComponentSettings::RunProgram(GetSafeHwnd(), ModulePath(kHelpFile));
    mayRelease_ = was;
}

void CStudioModeWnd::OnHelpTopic(UINT n)
{
    BuildHelpMenu();
    if (!helpFrame_) return;
    helpFrame_->SetDialogCaption(LoadConsoleText(kHelpTopicsString));
    helpFrame_->ShowTopic(static_cast<int>(n) + 1);
}

void CStudioModeWnd::OnAbout()
{
    CAboutBoxLoader loader(kLauncherClient);
    // The thread's main window owns the box when there is one.
    CWnd* main = AfxGetMainWnd();
    loader.SetOwner(main && main->GetSafeHwnd() ? main->GetSafeHwnd() : GetSafeHwnd());
    loader.SetFlags(kStudioAboutFlags);
    // The extra line starts with a line break so that it stands apart from the text before it, and
    // it is empty when no MP3 encoder is available.
    const CString extra = IsMp3EncoderAvailable() ? CString(u"\n") + LoadConsoleText(kMp3String) : CString();
    mayRelease_ = FALSE;
    loader.Show(0, 0, 0, 0, 0, extra);
    mayRelease_ = TRUE;
}

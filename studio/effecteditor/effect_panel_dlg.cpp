/*
 * Runs the dialog in which one effect object's parameters, presets and on/off state are edited.
 * Binding attaches the model to a device or endpoint and an object, then sends the load message;
 * its handler refreshes title, logo, presets, pages and the Cancel snapshot together, and the view
 * toggle and reload events come back to that handler. Callbacks post messages, so the controls
 * change when the window handles them. The skin has to be attached before a load does anything.
 * Closing handlers share one cleanup, which stores the position, drops the registrations, destroys
 * the pages and stops the test wave.
 */
#include "studio/effecteditor/effect_panel_dlg.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/com/guid_string.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/file_dialog.h"
#include "platform/win32/text.h"
#include "platform/win32/user32/user32.h"
#include "studio/effecteditor/dial_lock_page.h"
#include "studio/effecteditor/distortion_page.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/effecteditor/para_eq_page.h"
#include "studio/effecteditor/vox_morph_page.h"
#include "studio/effecteditor/param_dial_page.h"
#include "studio/effecteditor/switch_page.h"
#include "studio/shared/dont_show_again_dlg.h"
#include "studio/shared/preset_name_dlg.h"

namespace {

// Caps the total given to the layout, mix dial included: a mix dial and 30 group parameters make a
// total of 30, so the last parameter gets no page.
constexpr int kMaxPages = CEffectModel::kMaxGroupSlots;
constexpr UINT kEffectParameterEvent = KIVASPI_EVENT_EFFECT_PARAMETER;
constexpr UINT kEffectPresetEvent = KIVASPI_EVENT_EFFECT_PRESET;
constexpr UINT kPresetEvent8195 = 8195;
// Compared with the wParam of WM_PANEL_PARAMETER, which carries the callback's data1. Both are
// unsigned, so the set top bit is not sign-extended where WPARAM has 64 bits.
constexpr WPARAM kParameterChanged = 0xC0000701;
constexpr WPARAM kParameterChangedToo = 0xC0000702;
constexpr WPARAM kEffectReloaded = 0xC0000703;
// Added to the template height of a page before it is placed, so it also sets the distance between
// rows.
constexpr int kPageExtraHeight = 16;
constexpr WCHAR kTestWaveDefault[] = u"WaveFile\\SDTest.wav";
// Follows the effect's GUID text in the settings key, so that effects with different GUIDs
// remember different test waves.
constexpr WCHAR kTestSuffix[] = u"\\Test";

struct LogoName {
    int code;
    const char16_t* file;
};
// A type code without a row here leaves the logo hidden; ShowLogo treats that as a normal case.
constexpr LogoName kLogos[] = {
    {EFFECT_TYPE_REVERB, u"Logo_Reverb.bmp"},         {EFFECT_TYPE_CHORUS, u"Logo_Chorus.bmp"},
    {EFFECT_TYPE_FLANGER, u"Logo_Flanger.bmp"},       {EFFECT_TYPE_PITCH, u"Logo_PitchShifter.bmp"},
    {EFFECT_TYPE_AUTOWAH, u"Logo_AutoWah.bmp"},       {EFFECT_TYPE_VOCAL, u"Logo_VocalMorpher.bmp"},
    {EFFECT_TYPE_DISTORTION, u"Logo_Distortion.bmp"}, {EFFECT_TYPE_BANDEQ, u"Logo_ParaEQ.bmp"},
    {EFFECT_TYPE_ECHO, u"Logo_DigitalDelay.bmp"},     {EFFECT_TYPE_COMPRESSOR, u"Logo_Compressor.bmp"},
};

void SetText(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

void SetText(ZonButtonWP& button, LPCWSTR text)
{
    button.SetCaption(text);
    button.SetText30(text);
}

// Half-open like Windows rectangles: with left 0 and right 10, x = 9 is inside and x = 10 is not,
// so two touching rectangles do not both claim a point.
bool Inside(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// The text keeps its braces and takes 38 characters and a terminator, so 64 is ample. It begins
// the settings key of the test wave; changing its form would orphan the stored paths.
CString GuidText(const GUID& id)
{
    WCHAR buffer[64] = {};
    StringFromGUID2(id, buffer, 64);
    return CString(buffer);
}

// "WindowPos" halves as signed 16-bit coordinates: a monitor left of or above the primary one is negative.
POINT PositionOf(DWORD packed)
{
    // The cast to SHORT brings the sign back: 0xFF38 becomes -200, where LOWORD alone would give
    // 65336.
    return POINT{static_cast<SHORT>(LOWORD(packed)), static_cast<SHORT>(HIWORD(packed))};
}

// Each coordinate is cut to a WORD before it is widened, or the sign bits of a negative left would
// overwrite top. Left -200 and top 50 pack to 0x0032FF38, which PositionOf turns back into the
// same pair.
DWORD PackPosition(int left, int top)
{
    return static_cast<DWORD>(static_cast<WORD>(left)) | (static_cast<DWORD>(static_cast<WORD>(top)) << 16);
}

// Keeps the may-close flag off while a modal dialog or message box of the panel is open.
class ModalScope {
public:
    explicit ModalScope(BOOL& flag) : flag_(flag) { flag_ = FALSE; }
    // Sets TRUE instead of the value found on entry, so scopes must not nest: the inner one would
    // allow closing while the outer dialog is still open. The callers therefore close their block
    // right after the dialog returns.
    ~ModalScope() { flag_ = TRUE; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    BOOL& flag_;
};

}  // namespace

// Preset and effect menu items have no entries here because their ids depend on the menu built
// last; OnCommand takes them first. The double click has an entry of its own that unpacks the
// signed coordinates for its handler.
BEGIN_MESSAGE_MAP(CEffectPanelDlg, CDialog)
    ON_COMMAND(kBrowseButton, OnBrowseTestWave)
    ON_COMMAND(kDeleteButton, OnDeletePreset)
    ON_COMMAND(kSaveButton, OnSavePreset)
    ON_COMMAND(kTestButton, OnTestWave)
    ON_COMMAND(kOnOffToggle, OnOnOff)
    ON_COMMAND(kViewButton, OnView)
    ON_COMMAND(kPresetButton, OnPresetMenu)
    ON_COMMAND(kEffectButton, OnEffectMenu)
    ON_COMMAND(kOkButton, OnOkButton)
    ON_COMMAND(kCancelButton, OnCancelButton)
    ON_COMMAND(kOnOffCaption, OnOnOffCaption)
    ON_WM_CLOSE()
    ON_WM_MOVE()
    ON_MESSAGE(WM_PANEL_SKIN, OnSkin)
    ON_MESSAGE(WM_PANEL_LOAD, OnLoad)
    ON_MESSAGE(WM_PANEL_PRESETS, OnPresetEvent)
    ON_MESSAGE(WM_EFFECT_OBJECT_EVENT, OnObjectEvent)
    ON_MESSAGE(WM_PANEL_PARAMETER, OnParameterEvent)
    ON_MESSAGE(WM_PARAMPAGE_NOTIFY, OnPageNotify)
    ON_MESSAGE(WM_KVSD_GRAPHEVENT, OnGraphEvent)
    AFX_ENTRY(WM_LBUTTONDBLCLK, 0, 0, 0, nullptr,
              self_->OnLButtonDblClk(static_cast<UINT>(wParam_), POINT{GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)});
              return TRUE;)
END_MESSAGE_MAP()

CEffectPanelDlg::CEffectPanelDlg() : CDialog(kPanelTemplate, nullptr) {}

// The registrations hold a plain pointer to this panel, so they are dropped before the pages and
// members go.
CEffectPanelDlg::~CEffectPanelDlg()
{
    AdviseOff();
    DestroyPages();
}

// Leaves the endpoint empty, as AttachEndpoint leaves the device empty; the model is bound through
// whichever one is given.
HRESULT CEffectPanelDlg::AttachDevice(ComRef<IKVApi> device, ComRef<IUnknown> effect)
{
    return Bind(std::move(device), {}, std::move(effect));
}

HRESULT CEffectPanelDlg::AttachEndpoint(ComRef<IKVEndpoint> endpoint, ComRef<IUnknown> effect)
{
    return Bind({}, std::move(endpoint), std::move(effect));
}

// Needs an existing window, because the model is given m_hWnd as the target of the object's events
// and the load is a message to it. A failure leaves before the load. S_OK tells that the object
// was attached; the load's own result is not passed on.
HRESULT CEffectPanelDlg::Bind(ComRef<IKVApi> device, ComRef<IKVEndpoint> endpoint, ComRef<IUnknown> effect)
{
    RestorePosition(FALSE);
    // The old effect's registration goes before the model lets the effect go.
    AdviseOff();
    if (FAILED(model_.AttachDevice(std::move(device), std::move(endpoint)))) {
        effect.Reset();
        return E_FAIL;
    }
    if (FAILED(model_.AttachEffectObject(std::move(effect), m_hWnd))) return E_FAIL;
    // Sent, not posted, so the handler has finished by the time Bind returns.
    SendMessage(WM_PANEL_LOAD, 0, 0);
    return S_OK;
}

BOOL CEffectPanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // WM_PANEL_SKIN may have attached the skin already. DestroyWindow clears the flag, so a window
    // created again gets its skin here.
    if (!skinned_) OnSkin(0, 0);
    return TRUE;
}

// Loads the theme and ties the controls to it. skinned_ is set last because OnLoad, OnMove and
// StopTestWave take it as proof that the controls are usable; when the theme cannot be loaded it
// stays unset and OnLoad returns at once.
LRESULT CEffectPanelDlg::OnSkin(WPARAM, LPARAM)
{
    if (!theme_) theme_ = std::make_unique<CThemeHost>();
    if (!theme_->LoadTheme(this, EditorResourcePath(), kPanelSkinSection, kPanelSkinFlags)) return 0;
    theme_->AttachLabel(&title_, kTitleLabel, kCaptionString);
    theme_->AttachLabel(&kind_, kKindLabel, kSourceKindString);
    theme_->AttachLabel(&presetCaption_, kPresetCaption, kPresetCaptionString);
    theme_->AttachLabel(&onOffCaption_, kOnOffCaption, 0);
    onOffCaption_.SetStateFlag1(FALSE, TRUE);
    theme_->AttachLabel(&pageArea_, kPageArea, 0);
    // Remembers the page area before any page has stretched it. ResetLayout measures its way back
    // to this rectangle, so it must be read before the first GrowPanel.
    pageArea_.GetRect(&areaHome_);
    theme_->AttachLabel(&effectName_, kEffectLabel, 0);
    theme_->AttachLabel(&logo_, kLogoLabel, 0);
    theme_->AttachButton(&effectButton_, kEffectButton);
    theme_->AttachButton(&presetButton_, kPresetButton);
    theme_->AttachButton(&save_, kSaveButton);
    theme_->AttachButton(&delete_, kDeleteButton);
    theme_->AttachButton(&onOff_, kOnOffToggle);
    onOff_.SetStateFlag1(FALSE, TRUE);
    theme_->AttachButton(&test_, kTestButton);
    theme_->SetButtonTextRes(&test_, kPlayString);
    theme_->AttachButton(&browse_, kBrowseButton);
    theme_->AttachButton(&ok_, kOkButton);
    theme_->AttachButton(&view_, kViewButton);
    view_.SetStateFlag1(FALSE, TRUE);
    theme_->AttachButton(&cancel_, kCancelButton);
    theme_->AttachButton(&close_, kCloseButton);
    theme_->AttachButton(&titleArea_, kTitleArea);
    skinned_ = TRUE;
    return 0;
}

// The name goes to both a button and a label, and flag 1 is set on one of them: the button if the
// object lets its effect be changed, otherwise the label.
void CEffectPanelDlg::SetEffectName(const CString& name)
{
    SetText(effectButton_, name);
    SetText(effectName_, name);
    const BOOL changeable = model_.CanChangeEffect();
    effectButton_.SetStateFlag1(changeable, TRUE);
    effectName_.SetStateFlag1(changeable ? FALSE : TRUE, TRUE);
}

// The effect button is left out so that an effect can still be picked when none is loaded. OnLoad
// calls this before OnPresetEvent, which then narrows the preset, save and delete buttons by the
// list; the other order would undo that.
void CEffectPanelDlg::EnableEffectControls(BOOL enable)
{
    presetCaption_.SetStateFlag4(enable, TRUE);
    onOffCaption_.SetStateFlag4(enable, TRUE);
    for (ZonButtonWP* button : {&presetButton_, &save_, &delete_, &onOff_, &test_, &browse_, &view_})
        button->SetStateFlag4(enable, TRUE);
}

void CEffectPanelDlg::ShowPresetControls(BOOL show)
{
    presetCaption_.SetStateFlag1(show, TRUE);
    for (ZonButtonWP* button : {&presetButton_, &save_, &delete_}) button->SetStateFlag1(show, TRUE);
}

// The first matching row sets the picture and returns; running off the end of the table hides the
// logo, so the previous effect's picture does not stay.
void CEffectPanelDlg::ShowLogo(int code)
{
    for (const LogoName& logo : kLogos)
        if (logo.code == code) {
            const CString path = EditorFolder() + u"\\Theme\\Studio\\" + logo.file;
            logo_.Command5(path, TRUE);
            logo_.SetStateFlag1(TRUE, TRUE);
            return;
        }
    logo_.SetStateFlag1(FALSE, TRUE);
}

// Brings the whole panel in line with the object's current effect. Returns 1 after a full load, 0
// without a skin, an effect or a playback graph, and E_FAIL when the object cannot be read or is
// of another kind. It may run any number of times while the panel is open, so each step replaces
// what the last load left.
LRESULT CEffectPanelDlg::OnLoad(WPARAM, LPARAM)
{
    if (!skinned_) return 0;
    CWaitCursor wait;
    int kind = 0;
    if (FAILED(model_.GetObjectKind(&kind))) {
        SendMessage(WM_CLOSE, 0, 0);
        return static_cast<LRESULT>(E_FAIL);
    }
    objectKind_ = kind;
    // Drops the registration on the effect shown so far; AdviseOn at the end registers with the
    // one found now.
    AdviseOff();
    DWORD type = 0, value = 0;
    FeatureInfo info{};
    CString title = LoadEditorText(kCaptionString) + u" - ";
    if (SUCCEEDED(model_.GetObjectInfo(&type, &value, &info)) && type == KIVA_FEATURE_EFFECT_SLOT) {
        CString slot;
        // Order counts from zero, so the slot with Order 0 is titled 1.
        slot.Format(u" %d", static_cast<int>(info.Order) + 1);
        title += LoadEditorText(kSlotWordString) + slot;
    } else {
        title += model_.GetObjectName();
    }
    SetText(title_, title);
    if (kind != kSourceEffectKind && kind != kSlotEffectKind) return static_cast<LRESULT>(E_FAIL);
    SetText(kind_, LoadEditorText(kind == kSourceEffectKind ? kSourceKindString : kSlotKindString) + u":");

    EffectTypeInfo effect{};
    if (FAILED(model_.GetCurrentEffect(&effect))) {
        // Cleared before BuildPages, which then removes the old pages and resets the layout but
        // adds nothing. AdviseOn is not reached; an effect loaded later is noticed through the
        // object's own event.
        hasEffect_ = FALSE;
        loaded_ = EffectTypeInfo{};
        SetEffectName(LoadEditorText(kNoEffectString));
        EnableEffectControls(FALSE);
        logo_.SetStateFlag1(FALSE, TRUE);
        BuildPages(nullptr);
        if (testPlaying_) StopTestWave();
        return 0;
    }
    hasEffect_ = TRUE;
    // Kept for later use: BuildPages picks the pages by its type name, the test wave is started
    // with it, and its Id keys the stored wave path.
    loaded_ = effect;
    const int code = EffectTypeCodeOfName(effect.TypeName, std::size(effect.TypeName));
    SetEffectName(CString(EffectTypeDisplayString(code)));
    EnableEffectControls(TRUE);
    ShowLogo(code);

    BOOL presets = FALSE;
    model_.SetLanguage(theme_ ? theme_->GetLanguageId() : 0);
    // The effect scope is set only once the general scope is accepted. If either fails, the preset
    // controls are hidden and the rest of the load goes on.
    if (model_.SetScope(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0)) {
        WCHAR name[260] = {};
        const size_t length = strnlen(info.Name, sizeof info.Name);
        // Length is bounded by the size of info.Name, so a name that fills its array without a
        // terminator is not read past the end. The limit of 259 leaves the last element of name
        // zero.
        if (length) MultiByteToWideChar(CP_ACP, 0, info.Name, static_cast<int>(length), name, 259);
        presets = model_.SetEffectScope(effect.Id, type, value, info.Order, name);
        // Calls the handler directly, as if a preset had been added, to refresh the list and fill
        // in the preset name and button states.
        if (presets) OnPresetEvent(KIVA_P1_PRESET_ADDED, 0);
    }
    ShowPresetControls(presets);

    BOOL advanced = FALSE;
    if (SUCCEEDED(model_.IsGroupAvailable(FALSE, &advanced)) && advanced) {
        theme_->SetButtonTextRes(&view_, basicView_ ? kBasicViewString : kAdvancedViewString);
        view_.SetStateFlag1(TRUE, TRUE);
    } else {
        view_.SetStateFlag1(FALSE, TRUE);
    }
    BuildPages(&effect);
    // Taken on each load that finds an effect. Without a snapshot there is nothing to put back, so
    // Cancel is disabled.
    cancel_.SetStateFlag4(SUCCEEDED(model_.TakeSnapshot()) ? TRUE : FALSE, TRUE);

    // A wave still playing was started for the effect loaded before, so it is stopped;
    // StopTestWave also sets up a new graph. Otherwise the graph is created here, and if that
    // fails the test controls are hidden while the panel keeps listening for changes.
    if (testPlaying_) {
        StopTestWave();
    } else {
        if (!playback_) playback_ = std::make_unique<CMediaPlayback>();
        if (!playback_->Create(m_hWnd)) {
            test_.SetStateFlag1(FALSE, TRUE);
            browse_.SetStateFlag1(FALSE, TRUE);
            AdviseOn();
            return 0;
        }
    }
    CString stored;
    // ReadString returns 0 when the key was found; otherwise the path falls back to the wave under
    // the editor's folder.
    if (model_.ReadString(GuidText(effect.Id) + kTestSuffix, &stored) == 0) testPath_ = stored;
    else testPath_ = EditorFolder() + u"\\" + kTestWaveDefault;
    // Done once the pages and the snapshot exist, so that notifications are meant for the new
    // pages.
    AdviseOn();
    return 1;
}

// Does nothing without a loaded effect. A preset cookie of 0 means not registered; the test keeps
// a repeated call from registering twice and losing the first cookie.
void CEffectPanelDlg::AdviseOn()
{
    if (!model_.Effect()) return;
    advise_.On(model_.Effect(), &CEffectPanelDlg::EffectPanelEventCallback, this);
    if (!presetCookie_) presetCookie_ = model_.Advise(&CEffectPanelDlg::EffectPanelEventCallback, this);
}

// Called from Bind, OnLoad, Cleanup and the destructor, often twice in a row, so the cookie is
// zeroed once it has been used.
void CEffectPanelDlg::AdviseOff()
{
    if (presetCookie_) model_.Unadvise(presetCookie_);
    presetCookie_ = 0;
    advise_.Off();
}

// One function serves both the effect and the preset registration and tells them apart by code.
// Unknown codes are ignored and still answer S_OK; only a null context fails.
HRESULT CEffectPanelDlg::EffectPanelEventCallback(ULONG code, ULONG data1, ULONG data2, void* context)
{
    // The call comes from outside the module, so its own module state is made current for the
    // length of the call.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* panel = static_cast<CEffectPanelDlg*>(context);
    if (!panel) return E_FAIL;
    // Posted, never sent: the server's thread must not wait for the panel, which may be in a call to it.
    if (code == kEffectParameterEvent || code == KIVA_P1_ITEM)
        ::PostMessageW(panel->m_hWnd, WM_PANEL_PARAMETER, data1, static_cast<LPARAM>(data2));
    else if (code == kEffectPresetEvent || code == kPresetEvent8195)
        ::PostMessageW(panel->m_hWnd, WM_PANEL_PRESETS, data1, static_cast<LPARAM>(data2));
    return S_OK;
}

LRESULT CEffectPanelDlg::OnPageNotify(WPARAM on, LPARAM)
{
    advise_.Notify(on ? TRUE : FALSE);
    return 0;
}

// The event's data packs the object in two bytes, type in the low one and Order in the next:
// 0x0203 means type 3, Order 2. Events about other objects are ignored; a match reloads the panel.
LRESULT CEffectPanelDlg::OnObjectEvent(WPARAM, LPARAM data)
{
    DWORD type = 0, value = 0;
    FeatureInfo info{};
    if (FAILED(model_.GetObjectInfo(&type, &value, &info))) return 0;
    const DWORD d = static_cast<DWORD>(data);
    if ((d & 0xFF) == (type & 0xFF) && ((d >> 8) & 0xFF) == (info.Order & 0xFF)) OnLoad(0, 0);
    return 0;
}

// A reload is honoured whatever forwarding_ says. Value changes are passed on only while
// forwarding_ is set, which BuildPages clears for the vocal and band EQ pages.
LRESULT CEffectPanelDlg::OnParameterEvent(WPARAM code, LPARAM data)
{
    if (code == kEffectReloaded) {
        OnLoad(0, 0);
        return 0;
    }
    if (!forwarding_ || (code != kParameterChanged && code != kParameterChangedToo)) return 0;
    // The high word is the parameter index and the low word goes to the page as it is: 0x00050002
    // is index 5 with 2.
    const int index = static_cast<int>(HIWORD(static_cast<DWORD>(data)));
    const LPARAM low = LOWORD(static_cast<DWORD>(data));
    BOOL locked = FALSE;
    int first = -1;
    // S_OK only for one of the reverb's five lock-state parameters.
    if (model_.GetLockState(index, &locked, &first) != S_OK) {
        for (const auto& entry : pages_) {
            // The mix page carries index -1 and answers to the effect's last parameter: with
            // paramCount_ 8, a change of index 7 reloads it.
            const bool mine = entry->index == index || (entry->index == -1 && index + 1 == paramCount_);
            if (mine && entry->page) entry->page->SendMessage(WM_PARAMPAGE_LOAD, static_cast<WPARAM>(index), low);
        }
    } else {
        // One lock-state change concerns the whole set of locked dials, so each such page is told,
        // with its own index instead of the changed one.
        for (const auto& entry : pages_)
            if (entry->page && model_.IsLockedParam(entry->index) == S_OK)
                entry->page->SendMessage(WM_PARAMPAGE_LOCKSTATE, static_cast<WPARAM>(entry->index), low);
    }
    model_.MirrorParam(index);
    return 0;
}

// Keeps the preset name and the three preset buttons in step with the list. A change of the active
// preset refreshes with 0, a preset added or removed with 1; other codes are dropped.
LRESULT CEffectPanelDlg::OnPresetEvent(WPARAM code, LPARAM)
{
    if (code != KIVA_P1_PRESET_ADDED && code != KIVA_P1_PRESET_REMOVED && code != KIVA_P1_PRESET_ACTIVE) return 0;
    EffectTypeInfo effect{};
    const BOOL hasEffect = SUCCEEDED(model_.GetCurrentEffect(&effect));
    const int count = model_.Refresh(code == KIVA_P1_PRESET_ACTIVE ? 0 : 1);
    CString name;
    BOOL deletable = FALSE;
    if (model_.GetCurrentDisplayName(&name) && hasEffect) {
        int type = 0;
        // Called for the type it writes; whether the name is unused does not matter here. Factory
        // presets cannot be deleted.
        model_.IsNameUnused(name, &type);
        deletable = count != 0 && type != static_cast<int>(kFactoryPresetType);
    } else {
        name = LoadEditorText(kNoPresetString);
    }
    delete_.SetStateFlag4(deletable, TRUE);
    SetText(presetButton_, name);
    presetButton_.SetStateFlag4(count != 0 && hasEffect, TRUE);
    // Saving stops at 50 presets: with 49 in the list the button is still enabled, with 50 it is
    // not.
    save_.SetStateFlag4(count < 50 && hasEffect, TRUE);
    return 0;
}

// Fills typeMenu_ and shows it as a popup. The list is a member because the choice arrives later
// as a command, and OnCommand uses the id as an index into it; it must not be reordered once the
// menu is built.
void CEffectPanelDlg::OnEffectMenu()
{
    FreeTypeMenu();
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    menu.AppendMenu(MF_STRING, kNoEffectItem, LoadEditorText(kNoEffectString));
    model_.ListEffectTypes(objectKind_, &typeMenu_);
    for (EffectTypeEntry& entry : typeMenu_) {
        const std::u16string display = EffectTypeDisplayString(EffectTypeCodeOfName(entry.TypeName.c_str(), entry.TypeName.size()));
        if (!display.empty()) entry.DisplayName = display;
    }
    // Bubble sort by display name, ordinal: equal names keep their order.
    const size_t n = typeMenu_.size();
    // Pass 1 compares up to the last pair and each later pass stops one earlier: three names take
    // two comparisons, then one. With an empty list or a single type the loop does not start, so n
    // - pass cannot wrap below zero.
    for (size_t pass = 1; pass < n; ++pass)
        for (size_t i = 1; i <= n - pass; ++i)
            if (typeMenu_[i].DisplayName < typeMenu_[i - 1].DisplayName) std::swap(typeMenu_[i], typeMenu_[i - 1]);
    for (size_t j = 0; j < n; ++j) {
        const EffectTypeEntry& entry = typeMenu_[j];
        // Types without a display string get no menu item but stay in the list. j counts them too,
        // so an id minus kEffectItemFirst is still the right position.
        if (EffectTypeDisplayString(EffectTypeCodeOfName(entry.TypeName.c_str(), entry.TypeName.size())).empty()) continue;
        menu.AppendMenu(MF_STRING, kEffectItemFirst + j, entry.DisplayName.c_str());
    }
    RECT rect{};
    effectButton_.GetRect(&rect);
    // The menu hangs from the button's lower left corner, converted because TrackPopupMenu takes
    // screen coordinates.
    POINT corner{rect.left, rect.bottom};
    ClientToScreen(&corner);
    typeMenuPopup_.SetLanguage(theme_ ? theme_->GetLanguageId() : 0);
    typeMenuPopup_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, corner.x, corner.y, m_hWnd, 0);
    menu.DestroyMenu();
}

void CEffectPanelDlg::OnPresetMenu()
{
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    const int count = model_.Refresh(0);
    presetItems_ = 0;
    for (int i = 0; i < count; ++i) {
        PresetListEntry entry{};
        if (!model_.GetEntry(static_cast<UINT>(i), &entry)) continue;
        menu.AppendMenu(MF_STRING, kPresetItemFirst + static_cast<UINT>(i), entry.displayName);
        // Holds the highest listed index plus one, not the number of items: if entry 1 of three
        // cannot be read, items 0 and 2 are shown and this becomes 3. OnCommand uses it as its
        // upper bound.
        presetItems_ = static_cast<UINT>(i) + 1;
        if (presetItems_ == kMaxPresetItems) {
            save_.SetStateFlag4(FALSE, FALSE);
            break;
        }
    }
    RECT rect{};
    presetButton_.GetRect(&rect);
    POINT corner{rect.left, rect.bottom};
    ClientToScreen(&corner);
    presetPopup_.SetLanguage(theme_ ? theme_->GetLanguageId() : 0);
    presetPopup_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, corner.x, corner.y, m_hWnd, 0);
    menu.DestroyMenu();
}

// Takes the ids of the two popup menus before the message map sees the command. A preset id is an
// index into the preset list, an effect id an index into typeMenu_.
BOOL CEffectPanelDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= kPresetItemFirst && id < kPresetItemFirst + std::min(presetItems_, kMaxPresetItems)) {
        model_.Select(id - kPresetItemFirst);
        return TRUE;
    }
    if (id == kNoEffectItem) {
        // Just the button text changes here. Pages, logo and snapshot follow when the object's
        // reload event brings OnLoad.
        if (SUCCEEDED(model_.LoadEffect(GUID_NULL))) SetText(effectButton_, LoadEditorText(kNoEffectString));
        return TRUE;
    }
    // The lower bound is tested first, since the ids are unsigned and the subtraction would wrap
    // for a smaller one.
    if (id >= kEffectItemFirst && id - kEffectItemFirst < typeMenu_.size()) {
        CWaitCursor wait;
        const EffectTypeEntry& entry = typeMenu_[id - kEffectItemFirst];
        if (SUCCEEDED(model_.LoadEffect(entry.Id))) SetText(effectButton_, entry.DisplayName.c_str());
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

int CEffectPanelDlg::MessageBoxRes(UINT stringId, UINT type)
{
    ModalScope modal(mayClose_);
    return ::MessageBoxW(m_hWnd, LoadEditorText(stringId), LoadEditorText(kCaptionString), type);
}

// Asks for a name, then checks it. A factory preset's name is refused, a user preset is
// overwritten after a yes, and any refusal ends the whole attempt. The dialog is handed the names
// of the user presets alone.
void CEffectPanelDlg::OnSavePreset()
{
    std::vector<CString> names;
    const int count = model_.Refresh(0);
    for (int i = 0; i < count; ++i) {
        PresetListEntry entry{};
        if (model_.GetEntry(static_cast<UINT>(i), &entry) && entry.type == kUserPresetType) names.push_back(entry.displayName);
    }
    CString name;
    INT_PTR answer = IDCANCEL;
    {
        // The block ends with the dialog, so the message boxes below can open scopes of their own.
        ModalScope modal(mayClose_);
        CPresetNameDlg dialog(this, &name, 0, &names);
        answer = dialog.DoModal();
    }
    if (answer == IDCANCEL) return;
    if (!IsValidPresetName(name)) {
        MessageBoxRes(kInvalidNameString, MB_ICONEXCLAMATION);
        return;
    }
    int type = 0;
    if (!model_.IsNameUnused(name, &type)) {
        if (type == static_cast<int>(kFactoryPresetType)) {
            MessageBoxRes(kFactoryExistsString, MB_ICONEXCLAMATION);
            return;
        }
        if (MessageBoxRes(kOverwriteString, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
    }
    // The modified mark goes only when the save worked, so after a failure OnOK still treats the
    // values as unsaved.
    if (model_.Save(name, 0, nullptr)) model_.SetModified(FALSE);
    else MessageBoxRes(kSaveFailedString, MB_ICONEXCLAMATION);
}

// Works on the current preset, not on a selection. The factory type is tested here as well, so the
// rule does not hang on the state of the button.
void CEffectPanelDlg::OnDeletePreset()
{
    UINT index = 0;
    if (!model_.FindCurrentIndex(&index) || index == static_cast<UINT>(-1)) return;
    PresetListEntry entry{};
    if (!model_.GetEntry(index, &entry) || entry.type == kFactoryPresetType) return;
    int answer = IDNO;
    {
        ModalScope modal(mayClose_);
        const CString text = LoadEditorText(kDeleteQuestionString) + u"\n" + entry.displayName;
        answer = ::MessageBoxW(m_hWnd, text, LoadEditorText(kDeleteCaptionString), MB_YESNO | MB_ICONQUESTION);
    }
    if (answer != IDNO) model_.Delete(index);
}

// Ends playback and gives up the test effect or routing. The graph is released and created again
// so that the next RenderFile starts from an empty one.
void CEffectPanelDlg::StopTestWave()
{
    if (playback_) {
        playback_->Stop();
        playback_->ReleaseAll();
        playback_->Create(m_hWnd);
    }
    testPlaying_ = FALSE;
    // Both are stopped without asking which was started: objectKind_ may have changed since then,
    // as OnLoad sets it before it comes here.
    model_.StopTestEffect();
    model_.StopTestRouting();
    // DestroyWindow clears skinned_ before its cleanup, which keeps this from touching the button
    // and theme during teardown.
    if (skinned_) theme_->SetButtonTextRes(&test_, kPlayString);
}

// Works as a toggle: a second press stops the wave. The file is rendered first, then the effect or
// routing is set up, and the graph runs last, so that the sound goes through the effect from its
// start.
void CEffectPanelDlg::OnTestWave()
{
    if (testPlaying_) {
        StopTestWave();
        return;
    }
    if (!playback_) return;
    if (!playback_->RenderFile(testPath_)) {
        MessageBoxRes(kNoTestWaveString, MB_ICONEXCLAMATION);
        OnBrowseTestWave();
        // Nothing was rendered: running the graph would play nothing and show Stop.
        return;
    }
    if (hasEffect_) {
        // A source's effect is tested on the wave source's own effect place, a slot's effect by a
        // send to that slot.
        if (objectKind_ == kSourceEffectKind) model_.StartTestEffect(loaded_);
        else if (objectKind_ == kSlotEffectKind) model_.StartTestRouting(loaded_);
    }
    BOOL running = FALSE;
    {
        CWaitCursor wait;
        running = playback_->Run();
    }
    if (running) {
        theme_->SetButtonTextRes(&test_, kStopString);
        testPlaying_ = TRUE;
        return;
    }
    if (MessageBoxRes(kPlaybackFailedString, MB_YESNO | MB_ICONINFORMATION) == IDYES) OnBrowseTestWave();
}

LRESULT CEffectPanelDlg::OnGraphEvent(WPARAM, LPARAM)
{
    // The test wave repeats until it is stopped.
    if (playback_) playback_->OnGraphEvent(TRUE);
    return 0;
}

void CEffectPanelDlg::OnBrowseTestWave()
{
    CString filter = LoadEditorText(kFileFilterString);
    std::u16string filterText = filter.Str();
    // The resource separates filter parts with bars, while the file dialog wants zero characters
    // and two at the end. The pushed zero and the one c_str adds make that pair: "Wave|*.wav"
    // becomes Wave, zero, *.wav, zero, zero.
    std::replace(filterText.begin(), filterText.end(), u'|', u'\0');
    filterText.push_back(u'\0');
    WCHAR file[MAX_PATH] = {};
    const std::u16string& current = testPath_.Str();
    // Copies at most MAX_PATH - 1 characters; the zeroed array supplies the terminator.
    current.copy(file, std::min<size_t>(current.size(), MAX_PATH - 1));
    // A relative folder is the library's own, never the current directory.
    std::u16string folder;
    // The folder is the path up to its last backslash, so C:\Waves\a.wav opens in C:\Waves; a bare
    // file name gives an empty folder.
    if (current.empty()) folder = EditorFolder().Str() + u"\\Media";
    else folder = current.substr(0, current.find_last_of(u'\\') == std::u16string::npos ? 0 : current.find_last_of(u'\\'));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filterText.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = folder.c_str();
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    dialog.nFilterIndex = 1;
    BOOL chosen = FALSE;
    {
        ModalScope modal(mayClose_);
        chosen = GetOpenFileNameW(&dialog);
    }
    if (!chosen) return;
    testPath_ = CString(file);
    // Stored under the loaded effect's key, where OnLoad looks it up. Without an effect the choice
    // is kept in memory alone.
    if (hasEffect_) model_.SaveString(GuidText(loaded_.Id) + kTestSuffix, testPath_);
    if (testPlaying_) StopTestWave();
}

// Goes through a full load, so the snapshot is taken again and a playing test wave stops.
void CEffectPanelDlg::OnView()
{
    basicView_ = basicView_ ? FALSE : TRUE;
    SendMessage(WM_PANEL_LOAD, 0, 0);
}

// A click on the caption does not move the toggle, so the check is flipped here before the shared
// handler reads it.
void CEffectPanelDlg::OnOnOffCaption()
{
    onOff_.SetCheck(onOff_.GetCheck() ? FALSE : TRUE);
    OnOnOff();
}

void CEffectPanelDlg::OnOnOff()
{
    const BOOL on = onOff_.GetCheck() ? TRUE : FALSE;
    model_.SetEffectOn(on);
    for (const auto& entry : pages_)
        if (entry->page) entry->page->Enable(on);
}

void CEffectPanelDlg::OnOkButton() { OnOK(); }

// A double click on the title area closes the panel in the same way as OK.
void CEffectPanelDlg::OnLButtonDblClk(UINT, POINT point)
{
    RECT rect{};
    if (skinned_ && titleArea_.GetRect(&rect) && Inside(rect, point)) OnOK();
}

// Unsaved changes bring up the reminder unless "PresetSaveMsg" is set. Its answer is kept in
// "PresetSave", which decides silently once the reminder is suppressed: 1 opens the save dialog, 0
// closes without saving. Missing keys leave both at 0, so the first time the question is asked.
void CEffectPanelDlg::OnOK()
{
    if (model_.IsModified()) {
        DWORD suppressed = 0;
        model_.ReadDword(u"PresetSaveMsg", &suppressed);
        if (suppressed == 0) {
            INT_PTR answer = IDCANCEL;
            {
                ModalScope modal(mayClose_);
                CDontShowAgainDlg reminder(this, kSaveReminderString, model_, u"PresetSaveMsg");
                answer = reminder.DoModal();
            }
            if (answer != IDOK) {
                // Declining ends with IDCANCEL but does not restore the snapshot: the edited
                // values stay in the effect, just not as a preset.
                model_.SaveDword(u"PresetSave", 0);
                Cleanup();
                EndDialog(IDCANCEL);
                return;
            }
            model_.SaveDword(u"PresetSave", 1);
        }
        DWORD save = 0;
        model_.ReadDword(u"PresetSave", &save);
        if (save) OnSavePreset();
    }
    Cleanup();
    EndDialog(IDOK);
}

void CEffectPanelDlg::OnCancelButton() { OnCancel(); }

void CEffectPanelDlg::OnCancel()
{
    // Comes before Cleanup, while the panel is still fully attached to the effect.
    model_.RestoreSnapshot();
    Cleanup();
    EndDialog(IDCANCEL);
}

void CEffectPanelDlg::OnClose()
{
    Cleanup();
    Default();
}

// May run twice for one closing, first from a button handler and then from DestroyWindow, so its
// steps have to tolerate being repeated. The position is saved first, as it needs the window; the
// registrations go before the pages they feed.
void CEffectPanelDlg::Cleanup()
{
    SavePosition();
    AdviseOff();
    DestroyPages();
    if (testPlaying_) StopTestWave();
    FreeTypeMenu();
    objectKind_ = kSlotEffectKind;
    layoutX_ = 0;
    layoutY_ = 16;
    testPath_ = CString();
}

BOOL CEffectPanelDlg::DestroyWindow()
{
    // Cleared before anything else, so that neither a late move nor the stopping of the test wave
    // uses the skin that is about to go.
    skinned_ = FALSE;
    Cleanup();
    theme_.reset();
    return CDialog::DestroyWindow();
}

// Without a skin the window is still being set up, moved by RestorePosition or torn down, and such
// moves must not be stored.
void CEffectPanelDlg::OnMove(int, int)
{
    if (skinned_) SavePosition();
}

// Stores the corner alone; the size follows from the pages and is worked out again at each build.
void CEffectPanelDlg::SavePosition()
{
    if (!m_hWnd) return;
    RECT rect{};
    GetWindowRect(&rect);
    model_.SaveDword(u"WindowPos", PackPosition(rect.left, rect.top));
}

// Puts the window at the stored corner, or in the middle of the screen when nothing is stored.
// With keepSize FALSE it also returns to the standard panel size, undoing earlier growth.
void CEffectPanelDlg::RestorePosition(BOOL keepSize)
{
    if (!m_hWnd) return;
    RECT rect{};
    GetWindowRect(&rect);
    const int width = keepSize ? Width(rect) : static_cast<int>(kPanelWidth);
    const int height = keepSize ? Height(rect) : static_cast<int>(kPanelHeight);
    DWORD packed = 0;
    POINT at{};
    if (model_.ReadDword(u"WindowPos", &packed) == 0) {
        at = PositionOf(packed);
    } else {
        // On a 1920 pixel wide screen a panel 800 wide would start at (1920 - 800) / 2 = 560.
        at.x = (GetSystemMetrics(SM_CXFULLSCREEN) - static_cast<int>(kPanelWidth)) / 2;
        at.y = (GetSystemMetrics(SM_CYFULLSCREEN) - static_cast<int>(kPanelHeight)) / 2;
    }
    // Moving the window must not store the position before it is the stored one.
    const BOOL skinned = skinned_;
    // MoveWindow sends WM_MOVE before it returns, so OnMove sees the cleared flag. The old value
    // is put back instead of TRUE, because the skin may not be attached yet.
    skinned_ = FALSE;
    MoveWindow(at.x, at.y, width, height, TRUE);
    skinned_ = skinned;
}

// ---- pages ----

void CEffectPanelDlg::DestroyPages()
{
    // Windows are destroyed while their page objects still exist; clearing the list then frees the
    // objects.
    for (auto& entry : pages_)
        if (entry->page && entry->page->m_hWnd) entry->page->DestroyWindow();
    pages_.clear();
}

// Widens window and page area by the same amount and shifts the bottom buttons along: dy = 40
// makes both 40 taller and the buttons 40 lower. A rectangle read from PageArea beforehand is out
// of date afterwards.
void CEffectPanelDlg::GrowPanel(int dx, int dy)
{
    RECT window{};
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, Width(window) + dx, Height(window) + dy, SWP_NOMOVE | SWP_NOZORDER);
    // The page area stretches with the window; the row of buttons under it keeps its place at the bottom.
    const RECT area = PageArea();
    pageArea_.SetPlacement24(area.left, area.top, Width(area) + dx, Height(area) + dy, 0);
    for (ZonButtonWP* button : {&test_, &browse_, &view_, &ok_, &cancel_}) {
        RECT rect{};
        if (button->GetRect(&rect)) button->SetPlacement24(rect.left + dx, rect.top + dy, Width(rect), Height(rect), 0);
    }
}

// Undoes the growth of the controls; the window itself must already be back at its standard size,
// which RestorePosition(FALSE) does just before. If the area grew from 600 to 700, dx is -100 and
// the buttons move back by 100.
void CEffectPanelDlg::ResetLayout()
{
    const RECT area = PageArea();
    const int dx = Width(areaHome_) - Width(area);
    const int dy = Height(areaHome_) - Height(area);
    if (dx == 0 && dy == 0) return;
    pageArea_.SetPlacement24(areaHome_.left, areaHome_.top, Width(areaHome_), Height(areaHome_), 0);
    for (ZonButtonWP* button : {&test_, &browse_, &view_, &ok_, &cancel_}) {
        RECT rect{};
        if (button->GetRect(&rect)) button->SetPlacement24(rect.left + dx, rect.top + dy, Width(rect), Height(rect), 0);
    }
}

RECT CEffectPanelDlg::PageArea()
{
    RECT rect{};
    pageArea_.GetRect(&rect);
    return rect;
}

// Replaces the pages with those for the loaded effect. It works from hasEffect_ and loaded_, not
// from its argument, so both must be set first. Old pages go, then window and layout return to
// their standard size, and only then is the area measured.
void CEffectPanelDlg::BuildPages(const EffectTypeInfo*)
{
    DestroyPages();
    RestorePosition(FALSE);
    ResetLayout();
    paramCount_ = 0;
    if (FAILED(model_.GetParamCount(&paramCount_))) paramCount_ = 0;
    forwarding_ = TRUE;
    const RECT area = PageArea();
    // The placing position starts at the top left of the area; PlacePage moves it on with each
    // page.
    layoutX_ = area.left;
    layoutY_ = area.top;
    if (!hasEffect_) return;
    const std::u16string typeName(loaded_.TypeName, WideLength(loaded_.TypeName, std::size(loaded_.TypeName)));
    // "Vocal" first: a type named "Vocal Band EQ" is a vocal morpher.
    if (typeName.find(u"Vocal") != std::u16string::npos) {
        // This page stands for all the parameters, so OnParameterEvent must not spread single
        // changes over it.
        forwarding_ = FALSE;
        auto page = std::make_unique<CVoxMorphPage>();
        if (page->Create(kVoxMorphTemplate, this)) PlaceSinglePage(std::move(page));
        return;
    }
    if (typeName.find(u"Band EQ") != std::u16string::npos) {
        // The page hears the effect itself.
        forwarding_ = FALSE;
        auto page = std::make_unique<CParaEQPage>();
        if (page->Create(kParaEqTemplate, this)) PlaceSinglePage(std::move(page));
        return;
    }
    if (typeName.find(u"Distortion") != std::u16string::npos) {
        BuildDistortion();
        return;
    }
    BOOL mix = FALSE, grouped = FALSE;
    int n = 0;
    const int total = BuildTotal(basicView_, &mix, &grouped, &n);
    if (mix) AddPage(-1, TRUE, total);
    // The mix dial is part of total and already placed: a mix and five parameters give 6, and the
    // loop runs from 0 to 4. With groups i is a slot to be translated into a parameter index,
    // without them it is the index itself.
    for (int i = 0; i < total - (mix ? 1 : 0); ++i) {
        if (!grouped) {
            AddPage(i, FALSE, total);
            continue;
        }
        int index = -1;
        if (SUCCEEDED(model_.GetGroupParam(basicView_, i, &index))) AddPage(index, FALSE, total);
    }
}

// Gives the parameters dials, except for two that share one page. The two must be neighbours: once
// one half is found, no page is made until the other turns up.
void CEffectPanelDlg::BuildDistortion()
{
    const BOOL mix = model_.IsMixShown();
    int n = 0;
    model_.GetGroupCount(basicView_, &n);
    // The pair shares one page.
    const int total = std::min(n + (mix ? 1 : 0) - 1, kMaxPages);
    if (total <= 0) return;
    if (mix) AddPage(-1, TRUE, total);
    int a = -1, b = -1;
    for (int i = 0; i < n; ++i) {
        EffectParamInfo info;
        // A parameter that cannot be shown ends the build.
        if (FAILED(model_.GetParamInfo(i, &info)) || info.hidden) return;
        if (model_.IsDistortionFieldA(i) == S_OK) a = i;
        else if (model_.IsDistortionFieldB(i) == S_OK) b = i;
        if (a == -1 && b == -1) {
            AddDialPage(i, info, total);
        } else if (a != -1 && b != -1) {
            auto entry = std::make_unique<ParamPageEntry>();
            entry->info = info;
            entry->index = b;
            auto page = std::make_unique<CDistortionPage>();
            if (!page->Create(kDistortionPageTemplate, this)) return;
            PlacePage(page.get(), total);
            page->Init(&model_, FALSE, b);
            page->SetSecondParam(a);
            page->ShowWindow(SW_SHOW);
            entry->page = std::move(page);
            pages_.push_back(std::move(entry));
            // Reset so that the parameters after the pair get dials again.
            a = b = -1;
        }
    }
}

// For effects shown on one page of their own. The panel grows until the page fits, first in height
// and then in width, and the area is read again after each step because GrowPanel changes it.
void CEffectPanelDlg::PlaceSinglePage(std::unique_ptr<CParamPage> page)
{
    RECT pageRect{};
    page->GetWindowRect(&pageRect);
    const int w = Width(pageRect);
    const int h = Height(pageRect) + kPageExtraHeight;
    RECT area = PageArea();
    if (Height(area) < h) GrowPanel(0, h - Height(area));
    area = PageArea();
    if (Width(area) < w) GrowPanel(w - Width(area), 0);
    area = PageArea();
    // Centred across, at the top: a page 400 wide in an area of 600 starts 100 from its left edge.
    page->MoveWindow(area.left + (Width(area) - w) / 2, area.top, w, h, TRUE);
    page->Init(&model_, FALSE, 0);
    auto entry = std::make_unique<ParamPageEntry>();
    entry->index = 0;
    page->ShowWindow(SW_SHOW);
    entry->page = std::move(page);
    pages_.push_back(std::move(entry));
}

void CEffectPanelDlg::AddDialPage(int index, const EffectParamInfo& info, int total)
{
    auto entry = std::make_unique<ParamPageEntry>();
    entry->info = info;
    entry->index = index;
    auto page = std::make_unique<CParamDialPage>();
    // A page that cannot be created drops its entry too, so the list holds no entry without a
    // page.
    if (!page->Create(kDialPageTemplate, this)) return;
    PlacePage(page.get(), total);
    page->Init(&model_, FALSE, index);
    page->ShowWindow(SW_SHOW);
    entry->page = std::move(page);
    pages_.push_back(std::move(entry));
}

// Counts the pages before any is made, because PlacePage needs the total to work out rows and
// gaps. groupCount is written only when groups are in use.
int CEffectPanelDlg::BuildTotal(BOOL basic, BOOL* mix, BOOL* grouped, int* groupCount)
{
    *mix = model_.IsMixShown();
    BOOL available = FALSE;
    *grouped = SUCCEEDED(model_.IsGroupAvailable(basic, &available)) && available;
    const int shownMix = *mix ? 1 : 0;
    if (*grouped) {
        model_.GetGroupCount(basic, groupCount);
        return std::min(shownMix + *groupCount, kMaxPages);
    }
    return std::min(shownMix + paramCount_, kMaxPages);
}

// Chooses the kind of page for one parameter. Hidden parameters and unknown types get none,
// although total has counted them, so the spacing still allows for them.
void CEffectPanelDlg::AddPage(int index, BOOL isMix, int total)
{
    auto entry = std::make_unique<ParamPageEntry>();
    if (isMix) {
        entry->index = -1;
        entry->info.name = LoadEditorText(kMixNameString);
    } else {
        if (FAILED(model_.GetParamInfo(index, &entry->info)) || entry->info.hidden) return;
        entry->index = index;
        UINT first = 0, second = 0;
        // Tested before the type, so a waveform parameter becomes a switch with its own two
        // captions whatever its type is. A nonzero first is what selects the switch page below.
        if (model_.IsFlangerWaveform(index) == S_OK) {
            first = kWaveformFirstString;
            second = kWaveformSecondString;
        } else if (entry->info.type == KIVA_PARAM_SWITCH) {
            first = kSwitchOffString;
            second = kSwitchOnString;
        } else if (entry->info.type != KIVA_PARAM_REAL && entry->info.type != KIVA_PARAM_INTEGER) {
            return;
        }
        if (first) {
            auto page = std::make_unique<CSwitchPage>(this, first, second);
            if (!page->Create(kSwitchPageTemplate, this)) return;
            PlacePage(page.get(), total);
            page->Init(&model_, index);
            page->ShowWindow(SW_SHOW);
            entry->page = std::move(page);
            pages_.push_back(std::move(entry));
            return;
        }
    }
    std::unique_ptr<CParamDialPage> page;
    if (!isMix && model_.IsLockedParam(index) == S_OK) page = std::make_unique<CDialLockPage>();
    else page = std::make_unique<CParamDialPage>();
    if (!page->Create(kDialPageTemplate, this)) return;
    PlacePage(page.get(), total);
    // The mix has no parameter index; its entry keeps -1 for OnParameterEvent, while the page gets
    // 0 together with the mix flag.
    page->Init(&model_, isMix, isMix ? 0 : index);
    page->ShowWindow(SW_SHOW);
    entry->page = std::move(page);
    pages_.push_back(std::move(entry));
}

// Places a page after the one before it and wraps at the right edge. count must be the same for
// all pages of a build, as columns and gap are worked out afresh from it each time.
void CEffectPanelDlg::PlacePage(CParamPage* page, int count)
{
    if (count <= 0) return;
    RECT pageRect{};
    page->GetWindowRect(&pageRect);
    const int w = Width(pageRect);
    const int h = Height(pageRect) + kPageExtraHeight;
    RECT area = PageArea();
    int columns = 5;
    if (count > 20) {
        columns = 6;
        // Above 20 pages there are six columns, and the panel is widened until six pages fit side
        // by side; after such growth the gap is 0.
        if (6 * w >= Width(area)) {
            GrowPanel(6 * w - Width(area), 0);
            area = PageArea();
        }
    }
    const int rows = (count + columns - 1) / columns;
    // Spreads the pages evenly over the rows: 7 pages in up to 5 columns need 2 rows and go 4 and
    // 3, not 5 and 2. In an area 600 wide with pages of 100 the gap is (600 - 400) / 5 = 40.
    const int perRow = (count + rows - 1) / rows;
    const int gap = (Width(area) - perRow * w) / (perRow + 1);
    // Makes room for the first row. Later rows are covered by the wrap below, which adds a full
    // page height each time.
    if (area.bottom < layoutY_ + h) GrowPanel(0, area.top + h - area.bottom);
    // With those numbers and a left edge of 0, four pages end at 560; a fifth would reach 700, so
    // it starts the next row.
    if (layoutX_ + gap + w > area.right) {
        layoutX_ = area.left;
        layoutY_ += h;
        GrowPanel(0, h);
    }
    page->MoveWindow(layoutX_ + gap, layoutY_, w, h, TRUE);
    layoutX_ = layoutX_ + gap + w;
}

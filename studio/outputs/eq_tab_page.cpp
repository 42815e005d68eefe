/*
 * Shows the card's equaliser as a themed page and writes the user's changes back to it. Attach
 * opens the band and preset features of a device, Build binds the themed controls, and Refresh
 * copies the card's values into them. Card events enter through OnEvent and are posted to the
 * window; slider moves enter through OnWndMsg and go straight to the card. Subscriptions last only
 * while the page is shown, and each showing posts a Refresh to catch up. Controls are usable once
 * built_ is set, and bands_ and presets_ live between Attach and the release of the features.
 */
#include "studio/outputs/eq_tab_page.h"

#include <algorithm>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/skinwork/theme_engine_api.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/preset_name_dlg.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kPresetStateMessage = WM_USER + 5;
// An equaliser event handed to the window's thread: wParam the code, lParam its parameter.
constexpr UINT kEqualiserMessage = WM_USER + 6;
inline constexpr WCHAR kEqSection[] = u"Studio\\EQTabP";

constexpr UINT kEqualiserClass = KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ;
constexpr UINT kPresetClass = KIVASPI_EVENT_EQ_PRESET;
// Handled exactly like kPresetClass.
constexpr UINT kPresetClassB = 8193;
// PresetState accepts the range from the first of these codes to the last, so they must stay
// consecutive. The first two make it reload the list; the third only redraws from what is loaded.
constexpr UINT kPresetsRead = 0x80000001;
constexpr UINT kPresetsChanged = 0x80000002;
constexpr UINT kPresetsShown = 0x80000003;

constexpr UINT kUnitString = 41;
constexpr UINT kScaleCaptionString = 42;
constexpr UINT kSwitchString = 91;
constexpr UINT kPreAmpString = 94;
constexpr UINT kCustomString = 179;
constexpr UINT kDeleteQuestionString = 180;
constexpr UINT kDeleteCaptionString = 190;
constexpr UINT kReplaceString = 194;
constexpr UINT kSaveFailedString = 461;
constexpr UINT kBadNameString = 464;
constexpr UINT kFactoryNameString = 465;

// A level as the page shows it: the value with one decimal and the unit.
CString LevelText(int position, float step)
{
    CString text;
    // Position 7 with a step of 0.5 gives "3.5" before the unit.
    text.Format(u"%.1f", static_cast<double>(static_cast<float>(position) * step));
    return CString(text.Str() + LoadPageText(kUnitString).Str());
}

// A whole number for the scale: position 24 with a step of 0.5 gives "+12" when a plus is asked
// for. A negative value brings its own sign.
CString ScaleText(int position, float step, bool plus)
{
    CString text;
    text.Format(u"%.0f", static_cast<double>(static_cast<float>(position) * step));
    return CString((plus ? std::u16string(u"+") : std::u16string()) + text.Str() + LoadPageText(kUnitString).Str());
}

}  // namespace

BEGIN_MESSAGE_MAP(CEqTabPage, COutputsPage)
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_OUTPUTSPAGE_BUILD, OnBuild)
    ON_MESSAGE(WM_OUTPUTSPAGE_REFRESH, OnRefresh)
    ON_MESSAGE(kPresetStateMessage, OnPresetState)
    ON_MESSAGE(kEqualiserMessage, OnEqualiserEvent)
    ON_COMMAND(kEqSwitchId, OnSwitch)
    ON_COMMAND(kEqSwitchLabelId, OnSwitchLabel)
    ON_COMMAND(kEqPresetButtonId, OnPresetMenu)
    ON_COMMAND(kEqSaveId, OnSave)
    ON_COMMAND(kEqDeleteId, OnDelete)
END_MESSAGE_MAP()

CEqTabPage::~CEqTabPage() { ReleaseFeatures(); }

// Lets go of the former device first, so a failure leaves the page with no features. A card whose
// equaliser has no enabled state is refused. Nothing is subscribed here: OnShowWindow does that,
// and the values are filled in by the posted refresh.
BOOL CEqTabPage::Attach(CStudioDevice* device)
{
    ReleaseFeatures();
    if (!device) return FALSE;
    auto bands = std::make_unique<CKIVAEQBands>();
    if (!bands->Init(device->GetDevice(), device->GetEndpoint()) || !bands->HasEnabledState()) return FALSE;
    bands_ = std::move(bands);
    presets_ = std::make_unique<CPresetList>();
    presets_->Init(device->GetDevice(), device->GetEndpoint());
    window_.store(m_hWnd);
    PostMessage(WM_OUTPUTSPAGE_REFRESH, 0, 0);
    return TRUE;
}

// Refuses, and keeps the features, when the page may not be released at the moment.
BOOL CEqTabPage::Detach()
{
    if (!CanRelease()) return FALSE;
    ReleaseFeatures();
    return TRUE;
}

// Ends each subscription before its feature is detached and destroyed, so no event is asked for on
// behalf of an object that is gone. It may run again with nothing held; a cookie of 0 means not
// subscribed.
void CEqTabPage::ReleaseFeatures()
{
    if (bands_) {
        if (bandCookie_) bands_->Unadvise(bandCookie_);
        bands_->Detach();
    }
    if (presets_) {
        if (presetCookie_) presets_->Unadvise(presetCookie_);
        presets_->Detach();
    }
    bandCookie_ = presetCookie_ = 0;
    bands_.reset();
    presets_.reset();
}

// The context is the page given to Advise. The events are posted, so the caller does not wait for
// the page; when the window has gone they are dropped and still count as handled. Other kinds of
// event give E_FAIL.
HRESULT CEqTabPage::OnEvent(ULONG event, ULONG code, ULONG parameter, void* context)
{
    auto* page = static_cast<CEqTabPage*>(context);
    const HWND window = page ? page->window_.load() : nullptr;
    // Both kinds touch the controls: they are handled on the window's thread.
    if (event == kEqualiserClass) {
        if (window) ::PostMessageW(window, kEqualiserMessage, code, static_cast<LPARAM>(parameter));
        return S_OK;
    }
    if (event == kPresetClass || event == kPresetClassB) {
        if (window) ::PostMessageW(window, kPresetStateMessage, code, static_cast<LPARAM>(parameter));
        return S_OK;
    }
    return E_FAIL;
}

void CEqTabPage::OnShowWindow(BOOL show, UINT status)
{
    COutputsPage::OnShowWindow(show, status);
    if (show) {
        window_.store(m_hWnd);
        // The cookie test prevents a second subscription when the page is told twice that it is
        // shown.
        if (bands_ && !bandCookie_) bandCookie_ = bands_->Advise(OnEvent, this);
        if (presets_ && !presetCookie_) presetCookie_ = presets_->Advise(OnEvent, this);
        // Posted ahead of the refresh because Refresh does nothing until the controls are built.
        if (!built_) PostMessage(WM_OUTPUTSPAGE_BUILD, 0, 0);
        PostMessage(WM_OUTPUTSPAGE_REFRESH, 0, 0);
        return;
    }
    // A hidden page hears no events; the refresh posted at the next showing makes up for those it
    // missed.
    if (bands_ && bandCookie_) bands_->Unadvise(bandCookie_);
    if (presets_ && presetCookie_) presets_->Unadvise(presetCookie_);
    bandCookie_ = presetCookie_ = 0;
}

void CEqTabPage::OnDestroy()
{
    // Cleared first, so an event that arrives during the rest of the teardown finds no window to
    // post to.
    window_.store(nullptr);
    Detach();
    if (theme_) theme_->Close();
    theme_.reset();
    // Lets a new window of the same page build its controls again.
    built_ = FALSE;
    COutputsPage::OnDestroy();
}

LRESULT CEqTabPage::OnBuild(WPARAM, LPARAM)
{
    Build();
    return 0;
}

// Works once for each window. The theme file is looked for in the module's own folder, and the
// controls must be attached after the theme is loaded because they come from it.
void CEqTabPage::Build()
{
    if (built_ || !m_hWnd) return;
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    theme_ = std::make_unique<CThemeHost>();
    theme_->LoadTheme(this, path, kEqSection, kPageSkinFlags);
    theme_->AttachButton(&switch_, kEqSwitchId);
    theme_->AttachLabel(&switchLabel_, kEqSwitchLabelId, kSwitchString);
    theme_->AttachButton(&presetButton_, kEqPresetButtonId);
    theme_->AttachButton(&save_, kEqSaveId);
    theme_->AttachButton(&delete_, kEqDeleteId);
    theme_->AttachScrollBar(&preAmp_, kEqPreAmpId);
    preAmp_.SetStep(kPageSliderStep);
    theme_->AttachLabel(&preAmpLabel_, kEqPreAmpLabelId, 0);
    theme_->AttachLabel(&preAmpCaption_, kEqPreAmpCaptionId, kPreAmpString);
    // The ids of a band's controls run in parallel: band 3 has slider kEqBandSliderFirst + 3 and
    // reset kEqBandResetFirst + 3. OnWndMsg and OnCommand get the band back by subtracting the
    // first id.
    for (UINT i = 0; i < kEqBands; ++i) {
        theme_->AttachScrollBar(&sliders_[i], kEqBandSliderFirst + i);
        sliders_[i].SetStep(kPageSliderStep);
        theme_->AttachButton(&resets_[i], kEqBandResetFirst + i);
        theme_->AttachLabel(&decors_[i], kEqBandDecorFirst + i, 0);
        theme_->AttachLabel(&names_[i], kEqBandNameFirst + i, 0);
    }
    // Attached with 0 for the string, since Refresh writes the scale texts from the card's range.
    theme_->AttachLabel(&scaleMax_, kEqScaleMaxId, 0);
    theme_->AttachLabel(&scaleMid_, kEqScaleMidId, 0);
    theme_->AttachLabel(&scaleMin_, kEqScaleMinId, 0);
    theme_->AttachLabel(&scaleCaption_, kEqScaleCaptionId, kScaleCaptionString);
    built_ = TRUE;
}

LRESULT CEqTabPage::OnRefresh(WPARAM, LPARAM)
{
    Refresh();
    return 0;
}

// Reads everything anew from the card: presets, switch, pre-amplifier, then bands. Flag 1 is set
// by whether the card offers the thing behind a control, flag 4 by whether it can be used in the
// present state.
void CEqTabPage::Refresh()
{
    if (!built_ || !bands_ || !theme_) return;
    if (presets_) {
        presets_->SetLanguage(theme_->GetLanguageId());
        const GUID studio = KIVA_MODE_STUDIO;
        // The presets are limited to studio mode; if that fails, the three preset controls lose
        // flag 1 and the list is not read.
        const BOOL scoped = presets_->SetScope(0, 1, &studio, 1, 0, 0);
        presetButton_.SetStateFlag1(scoped, TRUE);
        save_.SetStateFlag1(scoped, TRUE);
        delete_.SetStateFlag1(scoped, TRUE);
        if (scoped) PresetState(kPresetsRead);
    }
    if (!bands_->HasEnabledState()) {
        switch_.SetStateFlag4(FALSE, TRUE);
        switchLabel_.SetStateFlag4(FALSE, TRUE);
        ApplyEnable(FALSE);
        return;
    }
    switch_.SetStateFlag4(TRUE, TRUE);
    switchLabel_.SetStateFlag4(TRUE, TRUE);
    switch_.SetCheck(bands_->GetEnabled());
    // FALSE because the check was just read from the card and need not be written back. This also
    // redraws the presets, which were shown above against the earlier check.
    ApplyEnable(FALSE);

    int min = 0, max = 0, position = 0;
    // Both the range and the level must be readable for the pre-amplifier to count as present.
    const BOOL preAmp = bands_->GetPreAmpRange(&min, &max) && bands_->GetPreAmpLevel(&position);
    if (preAmp) {
        preAmp_.SetRange(min, max);
        preAmp_.SetPos(position);
        preAmp_.SetText30(LevelText(position, bands_->PreAmpStep()));
    }
    preAmp_.SetStateFlag1(preAmp, TRUE);
    preAmpLabel_.SetStateFlag1(preAmp, TRUE);
    preAmpCaption_.SetStateFlag1(preAmp, TRUE);

    // At most ten bands have controls, whatever more the card reports.
    const UINT count = std::min(static_cast<UINT>(bands_->LoadBandNames(1)), kEqBands);
    // The one scale beside the sliders is taken from band 0. With a range of -24 to 24 and a step
    // of 0.5 it reads -12, 0 and +12; a maximum of 0 gets no plus.
    if (count > 0 && bands_->GetBandRange(0, &min, &max)) {
        const float step = bands_->BandStep(0);
        scaleMin_.SetText(ScaleText(min, step, false), TRUE);
        scaleMax_.SetText(ScaleText(max, step, max > 0), TRUE);
        scaleMid_.SetText(ScaleText(min + (max - min) / 2, step, false), TRUE);
    }
    for (UINT i = 0; i < count; ++i) {
        if (bands_->GetBandRange(i, &min, &max) && bands_->GetBandLevel(i, &position)) {
            sliders_[i].SetRange(min, max);
            sliders_[i].SetPos(position);
            sliders_[i].SetText30(LevelText(position, bands_->BandStep(i)));
        }
        names_[i].SetText(bands_->BandName(i), TRUE);
        sliders_[i].SetStateFlag1(TRUE, TRUE);
        names_[i].SetStateFlag1(TRUE, TRUE);
        decors_[i].SetStateFlag1(TRUE, TRUE);
        resets_[i].SetStateFlag1(TRUE, TRUE);
    }
    // Controls beyond the card's bands are switched off: with five bands, those of 5 to 9.
    for (UINT i = count; i < kEqBands; ++i) {
        sliders_[i].SetStateFlag1(FALSE, TRUE);
        names_[i].SetStateFlag1(FALSE, TRUE);
        decors_[i].SetStateFlag1(FALSE, TRUE);
        resets_[i].SetStateFlag1(FALSE, TRUE);
    }
}

// Brings the controls in line with the switch. With write set, the switch position goes to the
// card first; if the card refuses it, the switch falls back to off and the controls follow that.
void CEqTabPage::ApplyEnable(BOOL write)
{
    if (!bands_) return;
    const BOOL a = bands_->HasEnabledState();
    switch_.SetStateFlag4(a, TRUE);
    switchLabel_.SetStateFlag4(a, TRUE);
    BOOL b = switch_.GetCheck() ? TRUE : FALSE;
    if (write && !bands_->SetEnabled(b)) {
        switch_.SetCheck(FALSE);
        b = FALSE;
    }
    const BOOL bands = a && b;
    // The pre-amplifier slider follows the switch alone, while the bands and labels also need the
    // card's enabled state.
    preAmp_.SetStateFlag4(b, TRUE);
    for (UINT i = 0; i < kEqBands; ++i) {
        sliders_[i].SetStateFlag4(bands, TRUE);
        names_[i].SetStateFlag4(bands, TRUE);
        resets_[i].SetStateFlag4(bands, TRUE);
    }
    for (ZonLabelWP* label : {&scaleMax_, &scaleMid_, &scaleMin_, &scaleCaption_, &preAmpCaption_})
        label->SetStateFlag4(bands, TRUE);
    PresetState(kPresetsShown);
}

void CEqTabPage::OnSwitch() { ApplyEnable(TRUE); }

// A click on the label turns the switch over and then acts as a click on the switch does.
void CEqTabPage::OnSwitchLabel()
{
    switch_.SetCheck(switch_.GetCheck() ? FALSE : TRUE);
    ApplyEnable(TRUE);
}

// The name in angle brackets that stands on the preset button when no named preset is current.
CString CEqTabPage::CustomName() const
{
    return CString(u"<" + LoadPageText(kCustomString).Str() + u">");
}

LRESULT CEqTabPage::OnPresetState(WPARAM code, LPARAM)
{
    PresetState(static_cast<UINT>(code));
    return 0;
}

// Sets the preset button's caption and decides which preset actions are open. All three need the
// switch on; the button also needs a non-empty list, saving needs room below kEqPresetLimit, and
// deleting needs a current preset that is not a factory one.
void CEqTabPage::PresetState(UINT code)
{
    if (!built_ || !bands_ || !presets_) return;
    if (code < kPresetsRead || code > kPresetsShown) return;
    const bool reload = code == kPresetsRead || code == kPresetsChanged;
    const int count = presets_->Refresh(reload ? 1 : 0);
    const BOOL on = switch_.GetCheck() ? TRUE : FALSE;
    CString name;
    if (presets_->GetCurrentDisplayName(&name) && !name.IsEmpty() && on) {
        int type = 0;
        // Called only for the type of the preset with this name; whether the name is free does not
        // matter here.
        presets_->IsNameUnused(name, &type);
        delete_.SetStateFlag4(count > 0 && static_cast<UINT>(type) != kFactoryPresetType, TRUE);
    } else {
        name = CustomName();
        delete_.SetStateFlag4(FALSE, TRUE);
    }
    presetButton_.SetCaption(name);
    presetButton_.SetStateFlag4(count > 0 && on, TRUE);
    save_.SetStateFlag4(count < static_cast<int>(kEqPresetLimit) && on, TRUE);
}

// The band indexes the controls unchecked, so the caller must have kept it below the number of
// bands shown.
void CEqTabPage::ShowBandLevel(UINT band, int position)
{
    sliders_[band].SetPos(position);
    // Until band 0's range was read no step is known for the text.
    if (bands_->BandStep(0) == 0.0f) return;
    const CString text = LevelText(position, bands_->BandStep(band));
    sliders_[band].SetValueText(text);
    sliders_[band].SetText30(text);
}

void CEqTabPage::ShowPreAmpLevel(int position)
{
    preAmp_.SetPos(position);
    const CString text = LevelText(position, bands_->PreAmpStep());
    preAmp_.SetValueText(text);
    preAmp_.SetText30(text);
}

LRESULT CEqTabPage::OnEqualiserEvent(WPARAM code, LPARAM parameter)
{
    if (!built_ || !bands_) return 0;
    const auto p = static_cast<UINT>(parameter);
    switch (static_cast<UINT>(code)) {
    // The event's parameter sets the check at once; Refresh then reads the state from the card,
    // which has the last word.
    case KIVA_P1_ONOFF:
        if (p == KIVA_P2_ON) switch_.SetCheck(TRUE);
        else if (p == KIVA_P2_OFF) switch_.SetCheck(FALSE);
        Refresh();
        break;
    case KIVA_P1_ITEM:
        Refresh();
        break;
    // The parameter is the band's index, and only that slider is updated, not the whole page.
    case KIVA_P1_EQ_BAND: {
        // A band without controls, or one the card did not name, is not the page's.
        const UINT count = std::min(static_cast<UINT>(bands_->LoadBandNames(0)), kEqBands);
        int position = 0;
        if (p < count && bands_->GetBandLevel(p, &position)) ShowBandLevel(p, position);
        break;
    }
    case KIVA_P1_EQ_PREAMP: {
        int position = 0;
        if (bands_->GetPreAmpLevel(&position)) ShowPreAmpLevel(position);
        break;
    }
    default:
        break;
    }
    return 0;
}

BOOL CEqTabPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The themed sliders tell their moves; the position is the slider's.
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && wParam && bands_) {
        ZonScrollBarWP sender;
        // The sender's interface comes in the message and is only borrowed: Detach gives it up
        // before the wrapper goes out of scope.
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const UINT id = sender.GetId();
        const int position = static_cast<int>(sender.GetPos());
        sender.Detach();
        BOOL moved = FALSE;
        // The id of the fourth slider, kEqBandSliderFirst + 3, gives band 3.
        if (id >= kEqBandSliderFirst && id < kEqBandSliderFirst + kEqBands) {
            bands_->SetBandLevel(id - kEqBandSliderFirst, position);
            moved = TRUE;
        } else if (id == kEqPreAmpId) {
            bands_->SetPreAmpLevel(position);
            moved = TRUE;
        }
        // Values moved by hand no longer match the chosen preset.
        if (moved && presets_) presets_->SelectCustom();
    }
    return COutputsPage::OnWndMsg(message, wParam, lParam, result);
}

// Reset buttons and preset menu items have ids in ranges, which are matched here before the
// message map sees the rest. A menu id counts only while its index is below the present number of
// presets.
BOOL CEqTabPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= kEqBandResetFirst && id < kEqBandResetFirst + kEqBands) {
        ResetBand(id - kEqBandResetFirst);
        return TRUE;
    }
    if (presets_ && id >= kEqPresetMenuFirst && id - kEqPresetMenuFirst < presets_->GetCount()) {
        ChoosePreset(id - kEqPresetMenuFirst);
        return TRUE;
    }
    return COutputsPage::OnCommand(wParam, lParam);
}

// Puts the band in the middle of the range its slider holds: -24 to 24 gives 0, and 0 to 41 gives
// 20 because the half is cut off. The card is written directly, without waiting for a slider
// message.
void CEqTabPage::ResetBand(UINT band)
{
    if (!bands_ || band >= std::min(static_cast<UINT>(bands_->LoadBandNames(0)), kEqBands)) return;
    int min = 0, max = 0;
    sliders_[band].GetRange(&min, &max);
    const int middle = min + (max - min) / 2;
    sliders_[band].SetPos(middle);
    bands_->SetBandLevel(band, middle);
    if (presets_) presets_->SelectCustom();
}

void CEqTabPage::OnPresetMenu()
{
    if (!bands_ || !presets_) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    // The item's id carries the index of the entry, which OnCommand turns back into a choice.
    for (UINT n = 0; n < presets_->GetCount(); ++n) {
        PresetListEntry entry{};
        presets_->GetEntry(n, &entry);
        menu.AppendMenu(MF_STRING, kEqPresetMenuFirst + n, entry.displayName);
    }
    RECT rect{};
    presetButton_.GetRect(&rect);
    // The menu opens at the button's lower left corner, in screen coordinates.
    POINT corner{rect.left, rect.bottom};
    ClientToScreen(&corner);
    menu_.SetLanguage(theme_ ? theme_->GetLanguageId() : 0);
    menu_.TrackPopupMenu(menu.m_hMenu, 0, corner.x, corner.y, m_hWnd, 0);
}

void CEqTabPage::ChoosePreset(UINT index)
{
    if (!bands_ || !presets_) return;
    presets_->Select(index);
    PresetListEntry entry{};
    presets_->GetEntry(index, &entry);
    // An entry without a name is shown under the custom name and cannot be deleted.
    const bool named = !entry.displayName.IsEmpty();
    presetButton_.SetCaption(named ? entry.displayName : CustomName());
    delete_.SetStateFlag4(named, TRUE);
}

// Shows the string textId, or the given text when textId is 0. A message box handles messages
// while it is open, so a request to detach can arrive in the middle; the flag covers just that
// time.
int CEqTabPage::Ask(UINT textId, const CString& text, UINT captionId, UINT style)
{
    const CString message = textId ? LoadPageText(textId) : text;
    const CString caption = LoadPageText(captionId);
    // The pane may not let the page go while the box is open.
    mayRelease_ = FALSE;
    const int answer = ::MessageBoxW(m_hWnd, message, caption, style);
    mayRelease_ = TRUE;
    return answer;
}

// Saves the present settings under a name the user gives. The checks run in order: a malformed
// name is refused, then a factory preset's name; a user preset's name needs consent to replace it.
// Cancelling the dialog ends it without a message.
void CEqTabPage::OnSave()
{
    if (!bands_ || !presets_) return;
    // Only the user's own presets are offered to the dialog.
    std::vector<CString> users;
    for (UINT n = 0; n < presets_->GetCount(); ++n) {
        PresetListEntry entry{};
        if (presets_->GetEntry(n, &entry) && entry.type == kUserPresetType) users.push_back(entry.displayName);
    }
    CString name;
    CPresetNameDlg dialog(this, &name, 0, &users);
    // The same hold as in Ask, as this dialog also handles messages while open.
    mayRelease_ = FALSE;
    const INT_PTR answer = dialog.DoModal();
    mayRelease_ = TRUE;
    if (answer != IDOK) return;
    if (!IsValidPresetName(name)) {
        Ask(kBadNameString, CString(), kStudioCaptionString, MB_ICONEXCLAMATION);
        return;
    }
    int type = 0;
    if (!presets_->IsNameUnused(name, &type)) {
        if (static_cast<UINT>(type) == kFactoryPresetType) {
            Ask(kFactoryNameString, CString(), kStudioCaptionString, MB_ICONEXCLAMATION);
            return;
        }
        if (Ask(kReplaceString, CString(), kStudioCaptionString, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
    }
    if (!presets_->Save(name, 0, nullptr)) Ask(kSaveFailedString, CString(), kStudioCaptionString, MB_ICONEXCLAMATION);
}

// Deletes the current preset after asking. With no current preset, or a factory one, nothing
// happens.
void CEqTabPage::OnDelete()
{
    if (!bands_ || !presets_) return;
    // Starts at one past the last entry, so an index the lookup leaves alone fails the range test.
    UINT index = presets_->GetCount();
    if (!presets_->FindCurrentIndex(&index) || index >= presets_->GetCount()) return;
    PresetListEntry entry{};
    if (!presets_->GetEntry(index, &entry) || entry.type == kFactoryPresetType) return;
    // The name stands on a second line, so the text is built here and handed to Ask with a text id
    // of 0.
    const CString question(LoadPageText(kDeleteQuestionString).Str() + u"\n" + entry.displayName.Str());
    if (Ask(0, question, kDeleteCaptionString, MB_YESNO | MB_ICONQUESTION) != IDNO) presets_->Delete(index);
}

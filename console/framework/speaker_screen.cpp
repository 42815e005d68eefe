/*
 * Runs a themed speaker screen: choosing the speaker configuration, showing its layout, switching
 * headphones and playing test tones. OnInitDialog applies the skin, creates the feature objects,
 * fills the controls and only then opens the tone player. The style passed to the constructor
 * selects sections, texts, control ids and which of the device interfaces is used. Feature
 * callbacks do no work themselves but post window messages, whose handlers bring the controls up
 * to date. m_configuration holds the layout number that drawing and tone tests share. Teardown
 * stops the tones before the player goes, and ends notifications before the features are detached.
 */
#include "console/framework/speaker_screen.h"

#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/feature_screen_messages.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "console/framework/thm_control_wp.h"
#include "outside/chanwav/chanwav_api.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/files.h"

namespace {

// Certconsole's registered names: its short form first.
constexpr char16_t kCertconsoleShort[] = u"CERTCO~1.EXE";
constexpr char16_t kCertconsoleLong[] = u"Certconsole.exe";

constexpr UINT kSpkConfigButton = 38001;
constexpr UINT kSpkVoiceTest = 38013;
constexpr UINT kSpkNoiseTest = 38014;
constexpr UINT kSpkCertconsole = 38016;
constexpr UINT kSpkStartMark = 38019;
constexpr UINT kSpkSpeakersMark = 38020;

constexpr int kSpkHeadphonesConfig = 5;
// With all bits set, each mask test in ShowLayout passes and no speaker is drawn as absent.
constexpr DWORD kSpkEverySpeaker = 0xFFFFFFFF;
constexpr UINT kSpkCtrlHeadphones = 1;

const GUID* const kSpkSpeakerEndpoints[] = {&KSNODETYPE_SPEAKER};
const GUID* const kSpkPlayerEndpoints[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES};

// Both lists are the speaker type alone for the endpoint model; otherwise the second list also
// admits headphones. The result points at the arrays above, which live as long as the module.
TestToneEndpoints SpeakerTestEndpoints(const SpeakerScreenStyle& style)
{
    if (style.endpointModel)
        return TestToneEndpoints{kSpkSpeakerEndpoints, std::size(kSpkSpeakerEndpoints), kSpkSpeakerEndpoints, std::size(kSpkSpeakerEndpoints)};
    return TestToneEndpoints{kSpkSpeakerEndpoints, std::size(kSpkSpeakerEndpoints), kSpkPlayerEndpoints, std::size(kSpkPlayerEndpoints),
                             style.firstEndpoint};
}

}  // namespace

// The GUID becomes a layout number that indexes names; text id 0 marks a layout without a name. On
// FALSE the string is left alone, so callers that ignore the result show whatever it held, here an
// empty CString.
BOOL LoadSpeakerConfigName(const GUID& guid, const SpeakerConfigNames& names, CString* name)
{
    int layout = -1;
    if (FAILED(SpeakerConfigFromGuid(&guid, &layout)) || layout < 0 || layout >= static_cast<int>(names.size())) return FALSE;
    const UINT text = names[static_cast<size_t>(layout)];
    if (!text) return FALSE;
    name->LoadString(text);
    return TRUE;
}

ConfigMenuResult RunSpeakerConfigMenu(CSpkConfig2* config, CThmButtonCombo& button, CWnd* owner, CSpeakerTestTones& tones,
                                      const SpeakerConfigNames& names)
{
    // A click while the list is open only closes it; tones and configuration stay as they are.
    if (button.IsDropped()) {
        button.ToggleDropped();
        return ConfigMenuResult::kClosed;
    }
    button.ToggleDropped();
    tones.Stop();
    // The button's selection is one-based and the configuration index zero-based: selection 3
    // means index 2.
    const int current = button.GetSelection() - 1;
    UINT count = 0;
    if (FAILED(config->GetShownConfigCount(&count))) return ConfigMenuResult::kNoList;
    CMenu menu;
    menu.CreatePopupMenu();
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        // Stopping here, rather than skipping an entry, keeps the list an unbroken run from index
        // 0.
        if (FAILED(config->GetConfigInfoAt(i, &info))) break;
        CString name;
        LoadSpeakerConfigName(info.guid, names, &name);
        // Item ids start at 1 because a result of 0 or less is taken as no choice.
        menu.AppendMenu(MF_STRING, i + 1, name);
    }
    const LONG_PTR chosen = button.ShowMenu(owner, &menu, TRUE, 0);
    ConfigMenuResult result = ConfigMenuResult::kUnchanged;
    // Picking the entry that is already current sends nothing to the device: with index 2 current,
    // item 3 gives 3 - 1 = 2 and the result stays kUnchanged.
    if (chosen > 0 && chosen - 1 != current) {
        CWaitCursor wait;
        config->SetCurrentIndex(static_cast<UINT>(chosen - 1), 0);
        result = ConfigMenuResult::kChanged;
    }
    menu.DestroyMenu();
    return result;
}

// A registered path alone is not enough: the file must also exist, so an entry left over from a
// removed program does not count.
BOOL IsCertconsoleInstalled()
{
    for (const char16_t* program : {kCertconsoleShort, kCertconsoleLong}) {
        const std::u16string path = GetAppPath(program);
        if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return TRUE;
    }
    return FALSE;
}

void LaunchCertconsole(HWND owner)
{
    // The long name is tried only when the short one did not start, so at most one of them is
    // launched.
    if (!LaunchProgram(owner, kCertconsoleShort, nullptr)) LaunchProgram(owner, kCertconsoleLong, nullptr);
}

// The headphones button, its label and the speaker pictures are missing here because OnCommand
// handles them; the first two have ids that are known only from the style.
BEGIN_MESSAGE_MAP(CSpeakerScreenBase, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_COMMAND(kSpkConfigButton, OnConfigButton)
    ON_COMMAND(kSpkCertconsole, OnLaunchCertconsole)
    ON_COMMAND(kSpkVoiceTest, OnVoiceTest)
    ON_COMMAND(kSpkNoiseTest, OnNoiseTest)
    ON_MESSAGE(WM_TESTTONE_DONE, OnTestToneDone)
    ON_MESSAGE(WM_CONSOLE_SPKCFG_EVENT, OnSpeakerConfigEvent)
END_MESSAGE_MAP()

CSpeakerScreenBase::CSpeakerScreenBase(const SpeakerScreenStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent),
      m_tones(this, &m_theme, SpeakerTestEndpoints(style)),
      m_style(style)
{
}

CSpeakerScreenBase::~CSpeakerScreenBase()
{
    ReleaseFeatures();
    m_tones.Sequence().clear();
}

// The answer is in shown; the return value is TRUE in every case. Without Core Audio the registry
// is not read and the selection counts as shown.
BOOL CSpeakerScreenBase::ReadSpeakerSelectionNoShow(CConsoleMgrBase* manager, BOOL* shown)
{
    *shown = TRUE;
    // A missing value reads as 0 and so means shown; any other number hides the selection.
    if (manager && manager->IsCoreAudioPresent())
        *shown = CRegApi(HKEY_LOCAL_MACHINE).QueryDword(kSpeakerSelectionKey, u"NoShow", 0, TRUE) == 0;
    return TRUE;
}

HRESULT CSpeakerScreenBase::OnFeatureEvent(CSpeakerScreenBase* screen, ULONG event, ULONG param1, ULONG param2, void*)
{
    // The call comes in from outside MFC's own dispatch, so the module state is switched for MFC
    // code that runs until the return.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Posting returns at once and leaves the update to the window's message loop, so no control is
    // touched inside the callback.
    if (event == KIVASPI_EVENT_ACTIVITY_SPKCFG) ::PostMessageW(screen->GetSafeHwnd(), WM_CONSOLE_SPKCFG_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_HEADPHONE && screen->m_style.headphoneEvents)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_HEADPHONE_EVENT, param1, param2);
    return S_OK;
}

void CSpeakerScreenBase::RestartIdle(UINT milliseconds)
{
    if (m_style.idleTimer) RestartIdleTimer(milliseconds);
}

BOOL CSpeakerScreenBase::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // The tones need the manager before OpenPlayer is called below.
    m_tones.SetManager(manager_);
    const BOOL skinned = ApplySkin();
    if (!skinned && m_style.needsSkin) return FALSE;
    // Without a skin no feature objects exist, and later code has to cope with m_pSpkConfig being
    // null.
    if (skinned) CreateFeatures();
    SetupControls();
    RefreshControls();
    // Comes after RefreshControls, since ShowLayout may enable pictures by speaker mask; the
    // disabling below must have the last word. From then on m_playerFailed keeps ShowLayout from
    // enabling them again.
    m_playerFailed = !m_tones.OpenPlayer();
    if (m_playerFailed) {
        m_engine.EnableControl(FALSE, kSpkVoiceTest, FALSE);
        m_engine.EnableControl(FALSE, kSpkNoiseTest, FALSE);
        for (UINT id : kSpeakerPictureIds) m_engine.EnableControl(FALSE, id, FALSE);
        m_engine.Redraw();
    }
    if (m_style.idleTimer) StartIdleTimer();
    return TRUE;
}

// The section depends first on Core Audio, then on whether the selection is shown. A style with a
// section for the missing device state overrides both when there is no manager or its state is 0.
// The fallback section is tried only after the chosen one failed.
BOOL CSpeakerScreenBase::ApplySkin()
{
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    BOOL shown = TRUE;
    ReadSpeakerSelectionNoShow(manager_, &shown);
    m_theme.SetEngine(&m_engine);
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    const WCHAR* section = !coreAudio ? m_style.sectionClassic : shown ? m_style.sectionShown : m_style.sectionHidden;
    if (m_style.sectionNoDeviceState && (!manager_ || manager_->GetDeviceState() == 0)) section = m_style.sectionNoDeviceState;
    if (m_theme.ApplyTheme(this, section, language, FALSE)) return TRUE;
    if (!m_style.fallbackSection) return FALSE;
    return m_theme.ApplyTheme(this, m_style.fallbackSection, language, FALSE);
}

void CSpeakerScreenBase::CreateFeatures()
{
    // The speaker configuration comes first because the speaker control attaches to its feature;
    // when it fails, none of the other features are created.
    if (!CreateSpeakerConfig()) return;
    if (m_style.endpointModel) {
        CreateMoreFeatures();
        return;
    }
    auto control = std::make_unique<CKIVASpeakerCtrl>();
    // A control that cannot attach is dropped, and RefreshControls tests the null pointer to
    // disable the headphones controls.
    if (control->AttachInterface(m_pSpkConfig->Feature())) m_pSpeakerCtrl = std::move(control);
    CreateMoreFeatures();
}

// The members are set only once both Init and the advise have succeeded, so a failure leaves no
// half-ready configuration behind.
BOOL CSpeakerScreenBase::CreateSpeakerConfig()
{
    if (!manager_) return FALSE;
    IKVEndpoint* endpoint = m_style.firstEndpoint ? manager_->GetEndpoint(0) : manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    auto config = std::make_unique<CSpkConfig2>();
    if (!config->Init(m_style.endpointModel ? nullptr : manager_->GetDeviceApi(), endpoint)) return FALSE;
    const UINT cookie = KivaAdvise(config->Feature(), &m_notify, nullptr);
    // Cookie 0 means that no notification was set up; the configuration is then detached before
    // its unique_ptr deletes it.
    if (!cookie) {
        config->Detach();
        return FALSE;
    }
    m_pSpkConfig = std::move(config);
    m_spkConfigCookie = cookie;
    return TRUE;
}

// Unadvising needs the feature pointer, so it precedes Detach. The pointers and the cookie are
// cleared, which lets Uninitialize, OnDestroy and the destructor each call this.
void CSpeakerScreenBase::ReleaseFeatures()
{
    if (m_pSpkConfig) {
        if (m_spkConfigCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_spkConfigCookie);
        m_pSpkConfig->Detach();
        m_pSpkConfig.reset();
    }
    m_spkConfigCookie = 0;
    if (m_pSpeakerCtrl) m_pSpeakerCtrl->Detach();
    m_pSpeakerCtrl.reset();
    ReleaseMoreFeatures();
}

void CSpeakerScreenBase::SetupControls()
{
    for (const SpeakerScreenText& label : m_style.labels) m_theme.SetLabelTextRes(label.id, label.text, TRUE);
    for (const SpeakerScreenText& caption : m_style.captions) m_theme.SetButtonCaptionRes(caption.id, caption.text);
    for (const SpeakerScreenText& text : m_style.secondTexts) m_theme.SetButtonText30Res(text.id, text.text);
    m_theme.SetLabelFlag1(kSpkStartMark, TRUE, FALSE);
    for (UINT id : kSpeakerPictureIds) {
        // The wrapper is only a way to reach the control and is dropped after each round;
        // ShowLayout attaches its own again.
        ThmPictureCtrlWP picture;
        if (!m_theme.AttachPicture(picture, id)) continue;
        picture.SetFrame(0);
        picture.Show(FALSE);
    }
    m_configButton.Init(&m_engine, kSpkConfigButton, TRUE);
}

// When the selection is shown, the name goes on the button and index 2 becomes selection 3, which
// RunSpeakerConfigMenu turns back into 2. Otherwise the name goes into a plain label, the only
// case that uses redraw.
void CSpeakerScreenBase::ShowConfigName(const GUID& guid, UINT index, BOOL shown, BOOL redraw)
{
    CString name;
    LoadSpeakerConfigName(guid, m_style.names, &name);
    if (shown) {
        m_configButton.SetCaption(name);
        m_configButton.SetSelection(static_cast<int>(index) + 1);
    } else {
        m_theme.SetLabelText(m_style.configName, name, redraw);
    }
}

// Falls back to every speaker when the style ignores physical speakers, there is no configuration
// object or the query fails, so that missing information does not grey anything out.
DWORD CSpeakerScreenBase::PhysicalSpeakers()
{
    GUID configuration{};
    DWORD physical = 0, fullRange = 0;
    if (!m_style.physicalSpeakers || !m_pSpkConfig || FAILED(m_pSpkConfig->GetSpeakerLayout(&configuration, &physical, &fullRange)))
        return kSpkEverySpeaker;
    return physical;
}

void CSpeakerScreenBase::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    BOOL shown = TRUE;
    if (m_style.extensionLabel && m_pSpkConfig) {
        // Starts at 0, so a call that writes nothing is treated like an answer of 0.
        DWORD value = 0;
        m_pSpkConfig->CallConfigExt3(&value);
        if (value == 0) m_theme.SetLabelFlag1(m_style.extensionLabel, FALSE, FALSE);
    }
    if (m_pSpkConfig) {
        UINT index = 0;
        SpeakerConfigInfo info{};
        if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return;
        // Starting from the present number keeps the old layout when the GUID is not recognised.
        int number = m_configuration;
        if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &number))) m_configuration = number;
        m_pSpkConfig->IsSelectionShown(&shown);
        ShowConfigName(info.guid, index, shown, FALSE);
        ShowLayout(m_configuration, PhysicalSpeakers(), FALSE);
    }
    if (coreAudio || m_style.endpointModel) {
        BOOL headphones = FALSE;
        // The check box mirrors the device only while the selection is hidden; when it is shown,
        // headphones are one of the listed configurations and the box and its label have their
        // flag cleared.
        if (m_pSpkConfig && SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)) && !shown) {
            m_theme.SetButtonCheck(m_style.headphones, headphones);
            m_theme.SetLabelTextRes(m_style.headphonesLabel, m_style.headphonesHiddenText, TRUE);
            if (m_style.heading) m_theme.SetLabelTextRes(m_style.heading, m_style.headingHiddenText, FALSE);
        } else {
            m_theme.SetButtonFlag1(m_style.headphones, FALSE, FALSE);
            m_theme.SetLabelFlag1(m_style.headphonesLabel, FALSE, FALSE);
        }
    } else if (m_pSpeakerCtrl) {
        // On the classic path the state comes from the speaker control; only the value 1 counts as
        // checked.
        DWORD state = 0;
        if (SUCCEEDED(m_pSpeakerCtrl->CallFeature4x2(kSpkCtrlHeadphones, &state))) m_theme.SetButtonCheck(m_style.headphones, state == 1);
    } else {
        m_engine.EnableControl(FALSE, m_style.headphones, FALSE);
        m_engine.EnableControl(FALSE, m_style.headphonesLabel, FALSE);
    }
    if (!IsCertconsoleInstalled()) m_theme.SetButtonFlag1(kSpkCertconsole, FALSE, FALSE);
    RefreshMoreControls();
    // ShowConfigName and ShowLayout were told not to redraw, so their changes appear together
    // here.
    m_engine.Redraw();
}

// Resets all pictures to hidden on frame 0, marks absent speakers, then shows those of the layout.
// The frame is set on hidden pictures too, so it is already right when one is shown.
void CSpeakerScreenBase::ShowLayout(int configuration, DWORD mask, BOOL redraw)
{
    ThmPictureCtrlWP pictures[kSpeakerPictures];
    for (UINT i = 0; i < kSpeakerPictures; ++i) {
        if (!m_theme.AttachPicture(pictures[i], kSpeakerPictureIds[i])) continue;
        pictures[i].SetFrame(0);
        pictures[i].Show(FALSE);
    }
    if (m_style.physicalSpeakers)
        for (UINT i = 0; i < kSpeakerPictures; ++i)
            if (kSpeakerPictureMaskBits[i] && !(mask & kSpeakerPictureMaskBits[i]))
                pictures[i].SetFrame(i == kPictureSubwoofer ? m_style.absentSubwooferFrame : m_style.absentFrame);
    // True for 0 to 5 and 7 to 9. The endpoint model also shows the pictures of other numbers,
    // such as 12, but leaves the speakers mark as it was.
    const BOOL named = configuration >= 0 && configuration <= 9 && configuration != 6;
    if (named || (m_style.endpointModel && configuration >= 0))
        for (UINT index : SpeakerPicturesOf(static_cast<UINT>(configuration))) pictures[index].Show(TRUE);
    if (named) m_theme.SetLabelFlag1(kSpkSpeakersMark, configuration != kSpkHeadphonesConfig, FALSE);
    // Without a player the pictures stay disabled.
    if (m_style.physicalSpeakers && !m_playerFailed)
        for (UINT i = 0; i < kSpeakerPictures; ++i)
            if (kSpeakerPictureMaskBits[i]) m_engine.EnableControl((mask & kSpeakerPictureMaskBits[i]) != 0, kSpeakerPictureIds[i], FALSE);
    if (redraw) m_engine.Redraw();
}

// FALSE means that the device could not be read. An unknown GUID still gives TRUE and keeps the
// previous layout number.
BOOL CSpeakerScreenBase::ReadCurrentConfig()
{
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (!m_pSpkConfig || FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info)))
        return FALSE;
    int number = m_configuration;
    if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &number))) m_configuration = number;
    return TRUE;
}

BOOL CSpeakerScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // OnInitDialog has already advised and enabled everything, so the first show skips this;
        // it runs only after a hide.
        if (!m_controlsEnabled) {
            if (m_pSpkConfig && !m_spkConfigCookie) m_spkConfigCookie = KivaAdvise(m_pSpkConfig->Feature(), &m_notify, nullptr);
            AdviseMoreFeatures(TRUE);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        m_tones.Stop();
        // Only the notification ends here; the configuration object stays, so that showing the
        // screen again can advise on it without a new Init.
        if (m_pSpkConfig && m_spkConfigCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_spkConfigCookie);
        m_spkConfigCookie = 0;
        AdviseMoreFeatures(FALSE);
        EnableControls(FALSE);
    }
    return TRUE;
}

void CSpeakerScreenBase::EnableControls(BOOL enable)
{
    // ShowScreen reads this flag to tell whether the screen must be woken up again.
    m_controlsEnabled = enable;
    for (UINT id : m_style.controls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

// Frees the player and the features while the window may still exist; OnDestroy can follow and
// repeat the same steps.
void CSpeakerScreenBase::Uninitialize()
{
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
}

void CSpeakerScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_style.idleTimer) StopIdleTimer();
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
    // Last, because the tones were built with a pointer to this theme and are stopped first.
    m_theme.Detach();
}

void CSpeakerScreenBase::OnTimer(UINT_PTR id)
{
    // The tones see each timer first; one they claim does not reach the base class.
    if (m_tones.OnTimer(id)) return;
    CConsoleControlScreen::OnTimer(id);
}

void CSpeakerScreenBase::OnConfigButton()
{
    if (!m_pSpkConfig) return;
    const ConfigMenuResult result = RunSpeakerConfigMenu(m_pSpkConfig.get(), m_configButton, this, m_tones, m_style.names);
    if (result == ConfigMenuResult::kNoList) return;
    if (result == ConfigMenuResult::kChanged) {
        // The layout is read back from the device instead of being taken from the menu, since a
        // list index is not a layout number.
        ReadCurrentConfig();
        ShowLayout(m_configuration, PhysicalSpeakers(), TRUE);
    }
    RestartIdle();
}

void CSpeakerScreenBase::OnHeadphones()
{
    if (m_pSpkConfig) {
        const BOOL on = m_theme.GetButtonCheck(m_style.headphones) ? TRUE : FALSE;
        BOOL headphones = FALSE;
        // The query serves only as a test of whether the configuration object can handle
        // headphones; its value is not used. When it fails, the speaker control takes the new
        // state instead.
        if (SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr))) m_pSpkConfig->SetHeadphones(on);
        else if (m_pSpeakerCtrl) m_pSpeakerCtrl->CallFeature5x2(kSpkCtrlHeadphones, static_cast<DWORD>(on != 0));
    }
    if (!m_style.endpointModel) RestartIdle();
}

void CSpeakerScreenBase::OnHeadphonesLabel()
{
    // A click on the label does not change the box, so it is flipped here before OnHeadphones
    // reads it.
    m_theme.SetButtonCheck(m_style.headphones, !m_theme.GetButtonCheck(m_style.headphones));
    OnHeadphones();
}

void CSpeakerScreenBase::OnLaunchCertconsole()
{
    LaunchCertconsole(m_hWnd);
    RestartIdle();
}

void CSpeakerScreenBase::StartSequenceTest(CSpeakerTestTones::Mode mode)
{
    m_tones.StartSequence(m_configuration, mode, PhysicalSpeakers());
    // The idle time grows by one second per speaker, so that a longer sequence has more time:
    // configuration 2 has six speakers and adds 6000 milliseconds.
    RestartIdle(kScreenIdleMilliseconds + 1000 * CSpeakerLayoutPictures::SpeakerCountOfConfiguration(static_cast<UINT>(m_configuration)));
}

void CSpeakerScreenBase::OnVoiceTest() { StartSequenceTest(CSpeakerTestTones::kVoice); }

void CSpeakerScreenBase::OnNoiseTest() { StartSequenceTest(CSpeakerTestTones::kNoise); }

// The headphones ids are fully handled here. A click on a speaker picture starts its tone and
// still goes on to the base class, like any other command.
BOOL CSpeakerScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == m_style.headphones) {
        OnHeadphones();
        return TRUE;
    }
    if (id == m_style.headphonesLabel && !m_style.endpointModel) {
        OnHeadphonesLabel();
        return TRUE;
    }
    if (SpeakerPictureIndex(id) >= 0) {
        m_tones.StartPicture(id, m_configuration);
        RestartIdle();
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

LRESULT CSpeakerScreenBase::OnTestToneDone(WPARAM, LPARAM)
{
    m_tones.OnWaveDone();
    return 0;
}

LRESULT CSpeakerScreenBase::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    // Such a style rebuilds the whole screen on each event; the others update only what differs.
    if (m_style.refreshOnEveryEvent) {
        if (m_theme.HasEngine()) {
            m_tones.Stop();
            RefreshControls();
        }
        return 0;
    }
    if (!m_pSpkConfig) return 0;
    BOOL shown = TRUE;
    if ((manager_ && manager_->IsCoreAudioPresent()) || m_style.endpointModel) {
        BOOL headphones = FALSE;
        // The box follows the device only while the selection is hidden, as in RefreshControls.
        if (SUCCEEDED(m_pSpkConfig->IsSelectionShown(&shown)) && !shown &&
            SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)))
            m_theme.SetButtonCheck(m_style.headphones, headphones);
    } else if (m_pSpeakerCtrl) {
        DWORD state = 0;
        if (SUCCEEDED(m_pSpeakerCtrl->CallFeature4x2(kSpkCtrlHeadphones, &state))) m_theme.SetButtonCheck(m_style.headphones, state == 1);
    }
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return 0;
    int number = m_configuration;
    SpeakerConfigFromGuid(&info.guid, &number);
    // An unchanged or unrecognised layout ends here and leaves a running tone alone; an
    // endpoint-model screen goes on and redraws even then.
    if (number == m_configuration && !m_style.endpointModel) return 0;
    m_configuration = number;
    // A running sequence was started for the old layout, so it stops before the new pictures are
    // shown.
    m_tones.Stop();
    ShowConfigName(info.guid, index, shown, TRUE);
    ShowLayout(m_configuration, PhysicalSpeakers(), TRUE);
    return 0;
}

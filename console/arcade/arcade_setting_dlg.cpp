/*
 * Lets the user choose the digital or jack switch, two headphone options and the Dolby and DTS
 * decoder settings, in one dialog with two option pages. Opening the dialog binds whatever the
 * card offers, asks for its events and puts the values read on the controls. Clicks in the dialog
 * only move check marks until OK writes them, while an option page writes its own choices as soon
 * as it is confirmed. Device events are posted to the dialog's thread, which reads the value again
 * and corrects both the controls and the members OK compares with. Closing the window revokes the
 * events and drops the bindings, so the next opening starts afresh.
 */
#include "console/arcade/arcade_setting_dlg.h"

#include <algorithm>
#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/mixer.h"
#include "console/framework/mode_console.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/string.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"

namespace {

constexpr UINT kSettingTemplate = 116;
constexpr UINT kDolbyTemplate = 119;
constexpr UINT kDtsTemplate = 120;

// The switch: its label, frame and two ways.
constexpr UINT kSwitchOn = 1002;
constexpr UINT kSwitchOff = 1003;
constexpr UINT kSwitchFrame = 1004;
constexpr UINT kSwitchLabel = 1006;
// The headphone options.
constexpr UINT kHeadphoneFrame = 1008;
constexpr UINT kHeadphoneLabel = 1009;
constexpr UINT kHeadphoneOption1 = 1010;
constexpr UINT kHeadphoneOption2 = 1011;
constexpr DWORD kHeadphoneItem1 = 1;
constexpr DWORD kHeadphoneItem2 = 2;
// The decoders: the mode (on: the card decodes, off: the output choice and the pages apply).
constexpr UINT kDecoderFrame = 1012;
constexpr UINT kDecoderLabel = 1013;
constexpr UINT kDecoderOn = 1014;
constexpr UINT kDecoderOff = 1015;
constexpr UINT kDolbyPageButton = 1017;
constexpr UINT kDtsPageButton = 1018;
constexpr UINT kOutputCombo = 1019;
constexpr UINT kOutputLabel = 1021;
// The controls that apply only while the decoder mode is off; EnableOutputGroup switches them
// together.
constexpr UINT kOutputGroup[] = {kOutputLabel, kOutputCombo, kDolbyPageButton, kDtsPageButton};
// The order matters: the combo's index is used as the output value itself, so text 99 stands for
// output 0, 100 for 1 and 101 for 2.
constexpr UINT kOutputTexts[] = {99, 100, 101};

// Jack-function texts.
constexpr UINT kJackLabelText = 130;
constexpr UINT kJackLineText = 131;
constexpr UINT kJackDigitalText = 132;
constexpr UINT kJackFlags28Text = 133;
constexpr UINT kJackFlags14Text = 134;
constexpr UINT kJackFlags02Text = 112;

// Feature methods.
constexpr UINT kStateGet = 3, kStateSet = 4;
constexpr UINT kProLogicGet = 5, kProLogicSet = 6;
constexpr UINT kDigitalExGet = 7, kDigitalExSet = 8;
constexpr UINT kDynamicRangeGet = 9, kDynamicRangeSet = 10;
constexpr UINT kDolbyOutputGet = 11, kDolbyOutputSet = 12;
constexpr UINT kDtsModeGet = 5, kDtsModeSet = 6;
constexpr UINT kDtsOutputGet = 9, kDtsOutputSet = 10;
constexpr UINT kHeadphoneGet = 5, kHeadphoneSet = 6;

// The features' events, posted to the dialog's thread: wParam the event, lParam its first parameter.
constexpr UINT WM_SETTING_FEATURE_EVENT = WM_APP + 920;
constexpr UINT WM_SCREEN_DIGITALIO_EVENT = WM_APP + 910;
// Taken by the headphone, Dolby, DTS and jack events alike: the values of that feature are to be
// read again.
constexpr ULONG kRefreshAll = 0x80000202;
constexpr ULONG kDolbyStateEvent = 0xC0000B01;
constexpr ULONG kProLogicEvent = 0xC0000B02;
constexpr ULONG kDigitalExEvent = 0xC0000B03;
constexpr ULONG kDynamicRangeEvent = 0xC0000B04;
constexpr ULONG kDolbyOutputEvent = 0xC0000B05;
constexpr ULONG kDtsStateEvent = 0xC0000C01;
constexpr ULONG kDtsModeEvent = 0xC0000C02;
constexpr ULONG kDtsOutputEvent = 0xC0000C03;
constexpr ULONG kJackFunctionEvent = 0xC0002301;

const WCHAR kDigitalIoRole[] = u"Digital IO";
constexpr DWORD kActiveEndpoints = 1;
constexpr UINT kNameChars = 260;

// The endpoints whose card may carry the jack-function switch, in the order they are tried.
const GUID kJackEndpointTypes[] = {KSNODETYPE_SPEAKER, KSNODETYPE_HEADPHONES, KSNODETYPE_SPDIF_INTERFACE,
                                   KSNODETYPE_DIGITAL_AUDIO_INTERFACE};

// The first match wins, so the order of the tests is part of the result. Flags 0x44 give text 134,
// because 0x04 is found before 0x40 is looked at; 0x40 alone gives 131.
UINT JackFunctionText(DWORD flags)
{
    if ((flags & 0x14) != 0) return kJackFlags14Text;
    if ((flags & 0x28) != 0) return kJackFlags28Text;
    if ((flags & 0x2) != 0) return kJackFlags02Text;
    // Bit 0x1 holds back the line and digital texts: 0x41 gives 0 where 0x40 gives 131.
    if ((flags & 0x1) == 0) {
        if ((flags & 0x40) != 0) return kJackLineText;
        if ((flags & 0x80) != 0) return kJackDigitalText;
    }
    // Zero means no string, and SetText then empties the control.
    return 0;
}

}  // namespace

// ---- the option pages ----

CDecoderOptionPage::CDecoderOptionPage(UINT templateId, std::vector<Group> groups, std::vector<DWORD> defaults)
    : CDialog(templateId), m_groups(std::move(groups)), m_values(std::move(defaults))
{
}

// Only stores the value; an open page shows it after UpdateButtons, a closed one when it is next
// opened. A group the page does not have is ignored. The value itself is not checked: one above 2
// leaves all three buttons of its group clear.
void CDecoderOptionPage::SetValue(size_t group, DWORD value)
{
    if (group < m_values.size()) m_values[group] = value;
}

// The page object keeps its values while it has no window, so they have to be put on the new
// buttons at every opening.
BOOL CDecoderOptionPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateButtons();
    return TRUE;
}

void CDecoderOptionPage::UpdateButtons()
{
    // The settings dialog calls this on decoder events whether or not the page is open.
    if (!m_hWnd) return;
    // A button's position in its group is the value it stands for: in the group {2030, 2029, 1016}
    // the value 2 checks 1016 and clears the other two.
    for (size_t g = 0; g < m_groups.size(); ++g)
        for (DWORD value = 0; value < 3; ++value)
            ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(m_groups[g][value])), BM_SETCHECK,
                           m_values[g] == value ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A click on an option button becomes its position in the group: in the DTS group {2030, 2029,
// 2031}, button 2031 stores 2. The choice stays in the page until the settings dialog fetches it
// after OK.
BOOL CDecoderOptionPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const auto at = std::find(m_groups[g].begin(), m_groups[g].end(), id);
        if (at == m_groups[g].end()) continue;
        m_values[g] = static_cast<DWORD>(at - m_groups[g].begin());
        UpdateButtons();
        return TRUE;
    }
    // Commands of no group, OK and Cancel among them, are left to the base class.
    return CDialog::OnCommand(wParam, lParam);
}

// The ids of a group stand in value order, so the defaults {0, 2, 2} check 2054, 1016 and 1015.
// The settings dialog uses one group number for this page and for its own option array, so the
// groups must stay in the order of the class's group constants.
CDolbySettingDlg::CDolbySettingDlg()
    : CDecoderOptionPage(kDolbyTemplate, {{2054, 2055, 2056}, {2030, 2029, 1016}, {2028, 2027, 1015}}, {0, 2, 2})
{
}

// One group only; its default 2 checks button 2031.
CDTSSettingDlg::CDTSSettingDlg() : CDecoderOptionPage(kDtsTemplate, {{2030, 2029, 2031}}, {2}) {}

// ---- the settings dialog ----

BEGIN_MESSAGE_MAP(CSettingDlg, CDialog)
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(kSwitchOn, kSwitchOff, OnSwitchWay)
    ON_COMMAND(kDecoderOn, OnDecoderOn)
    ON_COMMAND(kDecoderOff, OnDecoderOff)
    ON_COMMAND(kDolbyPageButton, OnDolbyPage)
    ON_COMMAND(kDtsPageButton, OnDtsPage)
    ON_MESSAGE(WM_SCREEN_DIGITALIO_EVENT, OnSwitchPartChange)
    ON_MESSAGE(WM_SETTING_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CSettingDlg::CSettingDlg() : CDialog(kSettingTemplate) {}

// Usually finds nothing left to do, since OnDestroy releases the same members and clears them.
CSettingDlg::~CSettingDlg() { ReleaseFeatures(); }

// A control that does not exist reads as unchecked, because the message to a null window returns
// 0.
BOOL CSettingDlg::Checked(UINT id) const
{
    return ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(id)), BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

void CSettingDlg::Check(UINT id, BOOL on)
{
    ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(id)), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CSettingDlg::Show(UINT id, BOOL show)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id))) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void CSettingDlg::Enable(UINT id, BOOL enable)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id))) ::EnableWindow(control, enable);
}

// String id 0 loads nothing, so the control's text becomes empty.
void CSettingDlg::SetText(UINT id, UINT stringId)
{
    CString text;
    if (stringId) text.LoadString(stringId);
    ::SetWindowTextW(::GetDlgItem(m_hWnd, static_cast<int>(id)), text.GetString());
}

// The context is the dialog pointer handed to Advise. An advise must therefore be revoked before
// the dialog object goes, which is the work of ReleaseFeatures.
HRESULT CSettingDlg::OnDeviceEvent(ULONG event, ULONG param1, ULONG, void* context)
{
    // The server's thread only hands the event over; the dialog's thread handles it.
    auto* dialog = static_cast<CSettingDlg*>(context);
    // Without a window there is nobody to post to and the event is dropped; the next opening reads
    // all values anyway.
    if (dialog && dialog->GetSafeHwnd()) ::PostMessageW(dialog->GetSafeHwnd(), WM_SETTING_FEATURE_EVENT, event, param1);
    return S_OK;
}

// The order counts: features are bound first, then read, and only then can the controls and pages
// be filled or hidden according to what was found.
BOOL CSettingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IKVApi* device = m_pManager ? m_pManager->GetDeviceApi() : nullptr;
    IKVEndpoint* endpoint = m_pManager ? m_pManager->GetEndpoint(0) : nullptr;

    // The jack is tried only when there is no digital switch.
    const BOOL found = FindDigitalSwitch() || FindJackSwitch();
    if (found) ShowSwitchState(TRUE);
    // Without a switch the four controls stay visible but disabled.
    for (UINT id : {kSwitchLabel, kSwitchFrame, kSwitchOn, kSwitchOff}) Enable(id, found);

    // The wrapper becomes a member only after Init succeeds, so a null member means the feature is
    // absent. The decoders below follow the same pattern.
    auto headphones = std::make_unique<CKIVAHeadphoneCtrl>();
    if (m_pManager && headphones->Init(device, endpoint)) {
        // Advising comes before the first read, so a change made after that read still arrives as
        // an event.
        m_headphoneCookie = headphones->Advise(OnDeviceEvent, this);
        m_pHeadphones = std::move(headphones);
        ReadHeadphoneOptions();
    }

    auto dolby = std::make_unique<CKIVADolby>();
    if (m_pManager && dolby->Init(device, endpoint)) {
        m_dolbyCookie = dolby->Advise(OnDeviceEvent, this);
        m_pDolby = std::move(dolby);
    }
    auto dts = std::make_unique<CKIVADTS>();
    if (m_pManager && dts->Init(device, endpoint)) {
        m_dtsCookie = dts->Advise(OnDeviceEvent, this);
        m_pDts = std::move(dts);
    }
    // A decoder whose state cannot be read is not offered.
    if (!ReadDolby(kStateGet, &m_dolbyState)) {
        // The advise has to be revoked while the wrapper still exists. The null member left behind
        // then hides the page button and makes later reads return FALSE.
        if (m_pDolby && m_dolbyCookie) m_pDolby->Unadvise(m_dolbyCookie);
        m_pDolby.reset();
        m_dolbyCookie = 0;
    }
    if (!ReadDts(kStateGet, &m_dtsState)) {
        if (m_pDts && m_dtsCookie) m_pDts->Unadvise(m_dtsCookie);
        m_pDts.reset();
        m_dtsCookie = 0;
    }
    // A failed read leaves its member unchanged, so the results need no check here.
    ReadDolbyOptions();
    ReadDolby(kDolbyOutputGet, &m_dolbyOutput);
    ReadDts(kDtsModeGet, &m_dtsMode);
    ReadDts(kDtsOutputGet, &m_dtsOutput);

    ShowDecoderMode();
    const HWND combo = ::GetDlgItem(m_hWnd, kOutputCombo);
    for (UINT text : kOutputTexts) {
        CString entry;
        entry.LoadString(text);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString()));
    }
    // Without DTS the output shown is Dolby's own choice: OK must not overwrite it with a stand-in value.
    m_shownOutput = m_pDts ? m_dtsOutput : m_pDolby ? m_dolbyOutput : 1;
    // OnOK compares the combo with m_shownOutput to tell whether the user made a choice, so the
    // selection and that member must always be set together.
    SelectOutput(m_shownOutput);

    // One decoder is enough for the shared controls, while a page button needs its own decoder.
    const BOOL decoders = m_pDolby || m_pDts;
    for (UINT id : {kDecoderFrame, kDecoderLabel, kDecoderOn, kDecoderOff, kOutputLabel, kOutputCombo}) Show(id, decoders);
    Show(kDolbyPageButton, m_pDolby != nullptr);
    Show(kDtsPageButton, m_pDts != nullptr);
    // The pages have no window yet; these values appear when DoModal runs their OnInitDialog.
    for (size_t g = 0; g < m_dolbyOptions.size(); ++g) m_dolbyPage.SetValue(g, m_dolbyOptions[g]);
    m_dtsPage.SetValue(CDTSSettingDlg::kMode, m_dtsMode);
    return TRUE;
}

// With core audio the switch is a part with the role "Digital IO" on endpoint 0; without it, a
// control of the mixer's master playback line with that role. The result is kept in m_switch or in
// m_pMixer with m_switchControlId.
BOOL CSettingDlg::FindDigitalSwitch()
{
    if (!m_pManager) return FALSE;
    if (IsCoreAudioPresent()) {
        // The window and message passed here bring the part's changes to OnSwitchPartChange.
        return OpenRoleSwitch(m_pManager->GetEndpoint(0), kActiveEndpoints, {kDigitalIoRole}, m_hWnd,
                              WM_SCREEN_DIGITALIO_EVENT, &m_switch) &&
               m_switch.control;
    }
    // The cast gives null when control 35 is missing or is no CMixer, and the search then ends
    // without a switch.
    auto* mixer = dynamic_cast<CMixer*>(m_pManager->FindControl(35));
    const MixerLine* master = mixer ? mixer->GetItem(kMixerMasterPlayback, 0) : nullptr;
    if (!master) return FALSE;
    MixerRegPathHolder holder;
    CTopologyEndpoint::Bind(&holder, m_pManager->GetDeviceApi(), nullptr);
    BOOL found = FALSE;
    for (const MixerCtrlInfo& control : master->controls) {
        // Emptied for each control, so that a role left unfilled cannot match by the previous
        // control's text.
        WCHAR role[kNameChars] = {};
        ReadPartRole(holder.text, control.name, role, kNameChars);
        if (WideEqualNoCase(role, kDigitalIoRole)) {
            // The mixer is only borrowed: ReleaseFeatures clears the pointer and frees nothing.
            m_pMixer = mixer;
            m_switchControlId = control.controlId;
            found = TRUE;
            break;
        }
    }
    return found;
}

// Takes the first jack whose function 0 can be read, and advises on that one alone.
BOOL CSettingDlg::FindJackSwitch()
{
    IKVEndpoint* endpoint = nullptr;
    // The first endpoint found settles the search; later types are not tried, even if it turns out
    // to have no usable jack.
    for (const GUID& type : kJackEndpointTypes)
        if (!endpoint && m_pManager) endpoint = m_pManager->FindEndpointByType(type);
    if (!endpoint) return FALSE;
    CKIVAJackEnum jacks;
    if (!jacks.Init(nullptr, endpoint)) return FALSE;
    // The loop has no count to go by: it ends when the enumerator fails or hands out no item.
    for (UINT index = 0;; ++index) {
        IUnknown* item = nullptr;
        if (FAILED(jacks.CallFeature3x2(index, &item)) || !item) return FALSE;
        auto jack = std::make_unique<CKIVAJack>();
        jack->Attach(item);
        DWORD flags = 0, kind = 0;
        // An unreadable jack is dropped with its wrapper, and the next index is tried.
        if (FAILED(jack->GetControl(0, &flags, &kind))) continue;
        m_jackCookie = jack->Advise(OnDeviceEvent, this);
        m_pJack = std::move(jack);
        return TRUE;
    }
}

// Puts the bound switch's state on the two buttons. If the state cannot be read, they stay as they
// were; with neither checked, OnOK leaves the switch alone.
void CSettingDlg::ShowSwitchState(BOOL first)
{
    if (m_pJack) {
        DWORD function = 0;
        if (FAILED(m_pJack->GetControlState(&function))) return;
        // The jack counts the other way round from a plain switch: function 0 is the "on" button.
        Check(kSwitchOn, function == 0);
        Check(kSwitchOff, function != 0);
        if (!first) return;
        SetText(kSwitchLabel, kJackLabelText);
        // Function 0 names the "on" button and function 1 the "off" button, the same numbers OnOK
        // writes. A function that cannot be read keeps the text its button has.
        for (UINT i = 0; i < 2; ++i) {
            DWORD flags = 0, kind = 0;
            if (SUCCEEDED(m_pJack->GetControl(i, &flags, &kind))) SetText(i == 0 ? kSwitchOn : kSwitchOff, JackFunctionText(flags));
        }
        return;
    }
    BOOL on = FALSE;
    if (m_switch.control) {
        if (FAILED(m_switch.control->GetEnabled(&on))) return;
    } else if (m_pMixer) {
        UINT kind = 0, line = 0, index = 0;
        // The record is looked up by id at each call instead of being kept.
        const MixerCtrlInfo* control = m_pMixer->FindControlAnywhere(m_switchControlId, &kind, &line, &index);
        if (!control) return;
        on = control->value != 0;
    } else {
        return;
    }
    Check(kSwitchOn, on);
    Check(kSwitchOff, !on);
}

void CSettingDlg::ReadHeadphoneOptions()
{
    if (!m_pHeadphones) return;
    DWORD first = 0, second = 0;
    // Both options must be readable. If either fails, the check marks stay and the whole group is
    // disabled; a later event with two good reads enables it again.
    const BOOL read = SUCCEEDED(m_pHeadphones->CallFeature(kHeadphoneGet, kHeadphoneItem1, &first)) &&
                      SUCCEEDED(m_pHeadphones->CallFeature(kHeadphoneGet, kHeadphoneItem2, &second));
    if (read) {
        Check(kHeadphoneOption1, first == 1);
        Check(kHeadphoneOption2, second == 1);
    }
    for (UINT id : {kHeadphoneFrame, kHeadphoneLabel, kHeadphoneOption1, kHeadphoneOption2}) Enable(id, read);
}

// Reads into a local first, so on failure the caller's value survives. It also returns FALSE
// without a Dolby wrapper, which spares the callers a null test.
BOOL CSettingDlg::ReadDolby(UINT slot, DWORD* value)
{
    DWORD read = 0;
    if (!m_pDolby || FAILED(m_pDolby->CallFeature(slot, &read))) return FALSE;
    *value = read;
    return TRUE;
}

// Keeps the same contract as ReadDolby, with the slots of the DTS feature.
BOOL CSettingDlg::ReadDts(UINT slot, DWORD* value)
{
    DWORD read = 0;
    if (!m_pDts || FAILED(m_pDts->CallFeature(slot, &read))) return FALSE;
    *value = read;
    return TRUE;
}

void CSettingDlg::ReadDolbyOptions()
{
    ReadDolby(kDynamicRangeGet, &m_dolbyOptions[CDolbySettingDlg::kDynamicRange]);
    ReadDolby(kProLogicGet, &m_dolbyOptions[CDolbySettingDlg::kProLogic]);
    ReadDolby(kDigitalExGet, &m_dolbyOptions[CDolbySettingDlg::kDigitalEx]);
}

// One decoder in state 1 is enough: with Dolby at 0 and DTS at 1, "on" is checked and the output
// group is disabled.
void CSettingDlg::ShowDecoderMode()
{
    const BOOL decoding = (m_pDolby && m_dolbyState == 1) || (m_pDts && m_dtsState == 1);
    Check(kDecoderOn, decoding);
    Check(kDecoderOff, !decoding);
    EnableOutputGroup(!decoding);
}

void CSettingDlg::EnableOutputGroup(BOOL enable)
{
    for (UINT id : kOutputGroup) Enable(id, enable);
}

// A choice past the last entry clears the selection. CB_GETCURSEL then returns -1, which OnOK does
// not write.
void CSettingDlg::SelectOutput(DWORD choice)
{
    ::SendMessageW(::GetDlgItem(m_hWnd, kOutputCombo), CB_SETCURSEL, choice, 0);
}

// Changes only the check marks; the device is written in OnOK, so Cancel leaves it untouched.
void CSettingDlg::OnSwitchWay(UINT id)
{
    // The two ways are one group: choosing one clears the other.
    Check(kSwitchOn, id == kSwitchOn);
    Check(kSwitchOff, id == kSwitchOff);
}

// The mode is not stored in m_dolbyState or m_dtsState: OnOK takes it from the buttons.
void CSettingDlg::OnDecoderOn()
{
    Check(kDecoderOn, TRUE);
    Check(kDecoderOff, FALSE);
    EnableOutputGroup(FALSE);
}

void CSettingDlg::OnDecoderOff()
{
    Check(kDecoderOn, FALSE);
    Check(kDecoderOff, TRUE);
    EnableOutputGroup(TRUE);
}

// Writes the switch, the headphone options, the decoder mode and the output. The option pages'
// values are not among them: they went to the card when their page was confirmed, and cancelling
// this dialog does not take them back.
void CSettingDlg::OnOK()
{
    // Neither button checked means the state was never shown, so there is no choice to write.
    if (Checked(kSwitchOn) || Checked(kSwitchOff)) {
        const BOOL on = Checked(kSwitchOn);
        if (m_pJack) {
            // Function 0 is "on", matching ShowSwitchState.
            m_pJack->SetControlState(on ? 0 : 1);
        } else if (m_switch.control) {
            m_switch.control->SetEnabled(on, &GUID_NULL);
        } else if (m_pMixer) {
            m_pMixer->SetOnOff(m_switchControlId, on ? 1 : 0);
        }
    }
    if (m_pHeadphones) {
        m_pHeadphones->CallFeature(kHeadphoneSet, kHeadphoneItem1, static_cast<DWORD>(Checked(kHeadphoneOption1) ? 1 : 0));
        m_pHeadphones->CallFeature(kHeadphoneSet, kHeadphoneItem2, static_cast<DWORD>(Checked(kHeadphoneOption2) ? 1 : 0));
    }
    // Gives -1 when nothing is selected, hence the test for a negative value before the
    // comparison.
    const LRESULT selected = ::SendMessageW(::GetDlgItem(m_hWnd, kOutputCombo), CB_GETCURSEL, 0, 0);
    const BOOL modeChosen = Checked(kDecoderOn) || Checked(kDecoderOff);
    const DWORD state = Checked(kDecoderOn) ? 1 : 0;
    // The output choice is written only when the user changed it: the choice shown is one decoder's, and
    // writing it unchanged would overwrite the other's own.
    const BOOL outputChanged = selected >= 0 && static_cast<DWORD>(selected) != m_shownOutput;
    // If the combo opened at 2 from DTS while Dolby holds 0, an untouched combo writes neither;
    // choosing 1 writes 1 to both.
    if (m_pDolby) {
        if (modeChosen) m_pDolby->CallFeature(kStateSet, state);
        if (outputChanged) m_pDolby->CallFeature(kDolbyOutputSet, static_cast<DWORD>(selected));
    }
    if (m_pDts) {
        if (modeChosen) m_pDts->CallFeature(kStateSet, state);
        if (outputChanged) m_pDts->CallFeature(kDtsOutputSet, static_cast<DWORD>(selected));
    }
    CDialog::OnOK();
}

// OK copies the page's values and writes all three to the card at once, without waiting for this
// dialog's OK.
void CSettingDlg::OnDolbyPage()
{
    if (m_dolbyPage.DoModal() == IDOK) {
        for (size_t g = 0; g < m_dolbyOptions.size(); ++g) m_dolbyOptions[g] = m_dolbyPage.Value(g);
        if (m_pDolby) {
            m_pDolby->CallFeature(kDynamicRangeSet, m_dolbyOptions[CDolbySettingDlg::kDynamicRange]);
            m_pDolby->CallFeature(kProLogicSet, m_dolbyOptions[CDolbySettingDlg::kProLogic]);
            m_pDolby->CallFeature(kDigitalExSet, m_dolbyOptions[CDolbySettingDlg::kDigitalEx]);
        }
        return;
    }
    // The page object outlives its window and still holds the cancelled clicks, so it is set back
    // to the last accepted values.
    for (size_t g = 0; g < m_dolbyOptions.size(); ++g) m_dolbyPage.SetValue(g, m_dolbyOptions[g]);
}

// Works as OnDolbyPage does, with the single mode value.
void CSettingDlg::OnDtsPage()
{
    if (m_dtsPage.DoModal() == IDOK) {
        m_dtsMode = m_dtsPage.Value(CDTSSettingDlg::kMode);
        if (m_pDts) m_pDts->CallFeature(kDtsModeSet, m_dtsMode);
        return;
    }
    m_dtsPage.SetValue(CDTSSettingDlg::kMode, m_dtsMode);
}

// Handles the core-audio switch only. The message merely names the part, so the state is read from
// the control; a failed read leaves the buttons alone.
LRESULT CSettingDlg::OnSwitchPartChange(WPARAM part, LPARAM)
{
    BOOL on = FALSE;
    if (m_switch.control && part == m_switch.partId && SUCCEEDED(m_switch.control->GetEnabled(&on))) {
        Check(kSwitchOn, on);
        Check(kSwitchOff, !on);
    }
    return 0;
}

// The mixer's counterpart of OnSwitchPartChange. The record carries the new value, so nothing is
// read again; records of other controls, and calls while the dialog has no window, are ignored.
void CSettingDlg::OnMixerControl(const MixerCtrlInfo* record)
{
    if (!m_hWnd || !record || !m_pMixer || record->controlId != m_switchControlId) return;
    Check(kSwitchOn, record->value != 0);
    Check(kSwitchOff, record->value == 0);
}

// The event names the feature and the parameter names what changed in it. The value is not in the
// message, so the handlers read it from the card; where a read fails, the last known value stays.
LRESULT CSettingDlg::OnFeatureEvent(WPARAM eventParam, LPARAM parameter)
{
    const auto event = static_cast<ULONG>(eventParam);
    const auto what = static_cast<ULONG>(parameter);
    switch (event) {
    case KIVASPI_EVENT_HEADPHONE:
        if (what == kRefreshAll) ReadHeadphoneOptions();
        break;
    case KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL:
        if (what == kRefreshAll || what == kDolbyStateEvent) {
            ReadDolby(kStateGet, &m_dolbyState);
            ShowDecoderMode();
        }
        // m_shownOutput moves along with the combo. If another program sets the output to 2, both
        // become 2, and OK does not mistake that for the user's choice.
        if ((what == kRefreshAll || what == kDolbyOutputEvent) && ReadDolby(kDolbyOutputGet, &m_dolbyOutput))
            SelectOutput(m_shownOutput = m_dolbyOutput);
        if (what == kRefreshAll) ReadDolbyOptions();
        if (what == kDynamicRangeEvent) ReadDolby(kDynamicRangeGet, &m_dolbyOptions[CDolbySettingDlg::kDynamicRange]);
        if (what == kProLogicEvent) ReadDolby(kProLogicGet, &m_dolbyOptions[CDolbySettingDlg::kProLogic]);
        if (what == kDigitalExEvent) ReadDolby(kDigitalExGet, &m_dolbyOptions[CDolbySettingDlg::kDigitalEx]);
        // All groups are passed on whichever one changed, and UpdateButtons then shows them if the
        // page is open.
        for (size_t g = 0; g < m_dolbyOptions.size(); ++g) m_dolbyPage.SetValue(g, m_dolbyOptions[g]);
        m_dolbyPage.UpdateButtons();
        break;
    case KIVASPI_EVENT_ACTIVITY_DTS:
        if (what == kRefreshAll || what == kDtsStateEvent) {
            ReadDts(kStateGet, &m_dtsState);
            ShowDecoderMode();
        }
        // Both decoders share the one combo, so it shows the output of whichever reported last.
        if ((what == kRefreshAll || what == kDtsOutputEvent) && ReadDts(kDtsOutputGet, &m_dtsOutput))
            SelectOutput(m_shownOutput = m_dtsOutput);
        if ((what == kRefreshAll || what == kDtsModeEvent) && ReadDts(kDtsModeGet, &m_dtsMode))
            m_dtsPage.SetValue(CDTSSettingDlg::kMode, m_dtsMode);
        m_dtsPage.UpdateButtons();
        break;
    case KIVASPI_EVENT_JACK:
        // The function is read back only while a jack is bound.
        if (m_pJack && (what == kRefreshAll || what == kJackFunctionEvent)) {
            DWORD function = 0;
            if (SUCCEEDED(m_pJack->GetControlState(&function))) {
                Check(kSwitchOn, function == 0);
                Check(kSwitchOff, function == 1);
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

// The dialog object can be opened again after its window is gone, so the bindings end with the
// window and OnInitDialog makes new ones.
void CSettingDlg::OnDestroy()
{
    ReleaseFeatures();
    CDialog::OnDestroy();
}

// Can be called repeatedly: a second call finds null wrappers and zero cookies. The page values
// and decoder states are kept.
void CSettingDlg::ReleaseFeatures()
{
    m_switch = RoleSwitch{};
    m_pMixer = nullptr;
    m_switchControlId = 0;
    // Unadvise needs the live wrapper, so it comes before the reset. Cookie 0 stands for no advise
    // and is skipped.
    auto release = [](auto& wrapper, UINT& cookie) {
        if (wrapper && cookie) wrapper->Unadvise(cookie);
        wrapper.reset();
        cookie = 0;
    };
    release(m_pHeadphones, m_headphoneCookie);
    release(m_pDolby, m_dolbyCookie);
    release(m_pDts, m_dtsCookie);
    release(m_pJack, m_jackCookie);
}

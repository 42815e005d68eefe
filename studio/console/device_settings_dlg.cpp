/*
 * Fills the dialog's controls from one device, keeps the wrapper objects that answered, and on OK
 * writes the controls back through those same objects. A wrapper left null makes OnOK skip its
 * group. The digital switch has three possible backends, tried in order: a jack, the endpoint's
 * gain control, then a mixer switch. The wrappers are released in DestroyWindow and again in the
 * destructor, where a second reset finds nothing to do.
 */
#include "studio/console/device_settings_dlg.h"

#include "platform/mfc/win_app.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"
#include "studio/console/console_strings.h"
#include "studio/shared/topology_finder.h"

namespace {

constexpr UINT kDecodersString = 46;
constexpr UINT kNoEndpointString = 210;
constexpr UINT kLineString = 212;
constexpr UINT kDigitalString = 213;
constexpr UINT kDigitalIoString = 220;
constexpr UINT kHeadphoneSwitchType1 = 1;
constexpr UINT kHeadphoneSwitchType2 = 2;
constexpr WCHAR kDigitalIoData[] = u"Digital IO";

} // namespace

// Each range runs from its lower to its higher id, and the pairs differ in order: 2109 is off and
// 2110 on for the decoders, 2113 is on and 2114 off for the digital switch. Renumbering must keep
// each pair adjacent.
BEGIN_MESSAGE_MAP(CDeviceSettingsDlg, CDialog)
ON_COMMAND_RANGE(kDecoderOff, kDecoderOn, OnDecoderRadio)
ON_COMMAND_RANGE(kDigitalOn, kDigitalOff, OnDigitalRadio)
END_MESSAGE_MAP()

CDeviceSettingsDlg::~CDeviceSettingsDlg() { ReleaseWrappers(); }

BOOL CDeviceSettingsDlg::Checked(int id) const
{
    // The third state, BST_INDETERMINATE, counts as not checked.
    return ::SendMessageW(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

// BM_SETCHECK changes this one button only, so callers clear the other radio of a pair themselves.
void CDeviceSettingsDlg::Check(int id, BOOL on)
{
    ::SendMessageW(::GetDlgItem(m_hWnd, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CDeviceSettingsDlg::Show(int id, BOOL show)
{
    // A control that the template lacks is skipped.
    if (const HWND control = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void CDeviceSettingsDlg::Enable(int id, BOOL enable)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, enable);
}

BOOL CDeviceSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Without a device the controls stay as the template made them, and no wrapper is created.
    if (!device_) return FALSE;
    InitRates();
    InitToggle();
    DWORD state = 0;
    const BOOL digital = InitDigitalIo(&state);
    // The four digital controls appear or vanish together. The state is only meaningful when
    // InitDigitalIo returned TRUE.
    for (int id : {kDigitalLabel, kDigitalFrame, kDigitalOn, kDigitalOff}) Show(id, digital);
    if (digital) {
        Check(kDigitalOn, state != 0);
        Check(kDigitalOff, state == 0);
    }
    InitDecoders();
    InitHeadphones();
    return TRUE;
}

// OnOK passes the combo box's index straight to SelectIndex, so the rows must stay in the order of
// Items(); a sorted box would select the wrong rate.
void CDeviceSettingsDlg::InitRates()
{
    const HWND box = ::GetDlgItem(m_hWnd, kRate);
    if (device_->Items().empty()) {
        Enable(kRate, FALSE);
        return;
    }
    for (DWORD rate : device_->Items())
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RateText(rate).GetString()));
    int selected = -1;
    if (device_->GetSelectedIndex(&selected)) ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void CDeviceSettingsDlg::InitToggle()
{
    DWORD state = 0;
    if (!device_->GetToggleState(&state)) {
        Enable(kToggle, FALSE);
    } else {
        Check(kToggle, state != 0);
        Enable(kToggle, TRUE);
    }
    // This hint depends on the endpoint alone, whether or not the toggle could be read.
    if (!device_->GetEndpoint())
        if (const HWND text = ::GetDlgItem(m_hWnd, kNoEndpointText))
            ::SetWindowTextW(text, LoadConsoleText(kNoEndpointString));
}

// Returns TRUE when there is a digital control to show, with its state in *state. At most one
// backend ends up driving the switch, and OnOK tests them in the same order as they are tried
// here.
BOOL CDeviceSettingsDlg::InitDigitalIo(DWORD* state)
{
    BOOL shown = FALSE;
    if (IKVEndpoint* endpoint = device_->GetEndpoint()) {
        CKIVAJackEnum jacks;
        if (jacks.Init(nullptr, endpoint)) {
            // Neither jacks nor their controls have a count here: both loops advance the index
            // until a call fails.
            for (UINT j = 0;; ++j) {
                IUnknown* object = nullptr;
                if (FAILED(jacks.CallFeature(3, j, &object)) || !object) break;
                CKIVAJack jack;
                jack.Attach(object);
                for (UINT i = 0;; ++i) {
                    DWORD value = 0, kind = 0;
                    if (FAILED(jack.GetControl(i, &value, &kind))) break;
                    if (const HWND label = ::GetDlgItem(m_hWnd, kDigitalLabel))
                        ::SetWindowTextW(label, LoadConsoleText(kDigitalIoString));
                    // The kind picks the caption and the position picks the button. For example,
                    // control 1 with kind 64 puts string 212 on kDigitalOn, while control 2 and
                    // later ones label no button.
                    const UINT caption = kind == 128 ? kDigitalString : kind == 64 ? kLineString : kDigitalIoString;
                    const int radio = i == 0 ? kDigitalOff : i == 1 ? kDigitalOn : 0;
                    if (radio)
                        if (const HWND button = ::GetDlgItem(m_hWnd, radio))
                            ::SetWindowTextW(button, LoadConsoleText(caption));
                    DWORD current = 0;
                    if (SUCCEEDED(jack.GetControlState(&current))) {
                        *state = current;
                        // The first jack whose state can be read is the one kept for OnOK. It
                        // outlives the local wrapper, which is detached below, so it takes a
                        // reference of its own before the second Attach.
                        if (!jack_) {
                            object->AddRef();
                            jack_ = std::make_unique<CKIVAJack>();
                            jack_->Attach(object);
                        }
                    }
                    shown = TRUE;
                }
                jack.Detach();
            }
        }
    }
    // A jack whose state could not be read does not count, even if its captions were set; the
    // fallbacks below then decide the result.
    if (jack_) return shown;
    // No jack to switch: the control named in the card's mixer key, in core audio, else in the mixer.
    const std::u16string name = device_->ReadMixerRegList(kDigitalIoData);
    const std::u16string endpointId = device_->GetEndpointId();
    if (!endpointId.empty() && FindEndpointAgc(endpointId.c_str(), name.c_str(), agc_.Out()) && agc_) {
        BOOL enabled = FALSE;
        if (FAILED(agc_->GetEnabled(&enabled))) return FALSE;
        *state = enabled ? 1 : 0;
        return TRUE;
    }
    // The mixer is dropped on either failure below, so a non-null mixer_ in OnOK means that it was
    // opened and the switch was found.
    mixer_ = std::make_unique<CSourceMixer>();
    const std::u16string device = device_->GetIdOrName();
    if (!mixer_->Open(device.c_str(), m_hWnd)) {
        mixer_.reset();
        return FALSE;
    }
    if (!mixer_->FindSwitch(name.c_str(), state)) {
        mixer_.reset();
        return FALSE;
    }
    return TRUE;
}

// A decoder counts only if its wrapper initializes and its state can be read. Those that fail are
// dropped, so OnOK writes to the working ones alone.
void CDeviceSettingsDlg::InitDecoders()
{
    dolby_ = std::make_unique<CKIVADolby>();
    dts_ = std::make_unique<CKIVADTS>();
    DWORD dolbyState = 0, dtsState = 0;
    const BOOL dolby = dolby_->Init(device_->GetDevice(), device_->GetEndpoint()) &&
                       SUCCEEDED(dolby_->CallFeature(3, &dolbyState));
    const BOOL dts = dts_->Init(device_->GetDevice(), device_->GetEndpoint()) &&
                     SUCCEEDED(dts_->CallFeature(3, &dtsState));
    if (dolby && dts) {
        if (const HWND label = ::GetDlgItem(m_hWnd, kDecoderLabel))
            ::SetWindowTextW(label, LoadConsoleText(kDecodersString));
    } else if (dolby) {
        dts_.reset();
    } else if (dts) {
        dolby_.reset();
    } else {
        for (int id : {kDecoderOff, kDecoderOn, kDecoderLabel}) {
            Enable(id, FALSE);
            Show(id, FALSE);
        }
        Show(kDecoderFrame, FALSE);
        dolby_.reset();
        dts_.reset();
    }
    const BOOL read = dolby || dts;
    Enable(kDecoderOff, read);
    Enable(kDecoderOn, read);
    if (read) {
        // Both decoders share one pair of radios, and a nonzero state of either selects
        // kDecoderOff. With states 0 and 1, kDecoderOff is checked, and OK then writes 1 to both.
        const BOOL nonzero = (dolby && dolbyState) || (dts && dtsState);
        Check(kDecoderOff, nonzero);
        Check(kDecoderOn, !nonzero);
    }
}

void CDeviceSettingsDlg::InitHeadphones()
{
    // With neither interface there is nothing to ask; headphones_ and speakers_ stay null and OnOK
    // skips them.
    if (!device_->GetDevice() && !device_->GetEndpoint()) {
        Enable(kHeadphoneSwitch1, FALSE);
        Enable(kHeadphoneSwitch2, FALSE);
        Show(kHeadphones, FALSE);
        return;
    }
    headphones_ = std::make_unique<CKIVAHeadphoneCtrl>();
    if (headphones_->Init(device_->GetDevice(), device_->GetEndpoint())) {
        UINT type = 0;
        // Switches are listed by index until the call fails. Type 1 maps to the first box and type
        // 2 to the second; another type gives 0 and is passed over without ending the loop.
        for (UINT i = 0; SUCCEEDED(headphones_->CallFeature(4, i, &type)); ++i) {
            const int box = type == kHeadphoneSwitchType1 ? kHeadphoneSwitch1
                            : type == kHeadphoneSwitchType2 ? kHeadphoneSwitch2
                                                            : 0;
            if (!box) continue;
            DWORD value = 0;
            if (SUCCEEDED(headphones_->CallFeature(5, type, &value)))
                Check(box, value != 0);
            else
                Enable(box, FALSE);
        }
    } else {
        Enable(kHeadphoneSwitch1, FALSE);
        Enable(kHeadphoneSwitch2, FALSE);
        headphones_.reset();
    }
    speakers_ = std::make_unique<CSpkConfig2>();
    if (speakers_->Init(device_->GetDevice(), device_->GetEndpoint())) {
        BOOL selectionShown = TRUE;
        BOOL isHeadphones = FALSE;
        // The order matters: the configuration is read only after the first query succeeded and
        // answered FALSE. A failure of either call hides the box.
        if (FAILED(speakers_->IsSelectionShown(&selectionShown)) || selectionShown ||
            FAILED(speakers_->GetCurrentConfigInfo(&isHeadphones, nullptr))) {
            Show(kHeadphones, FALSE);
        } else {
            Show(kHeadphones, TRUE);
            Check(kHeadphones, isHeadphones);
        }
    } else {
        Show(kHeadphones, FALSE);
        speakers_.reset();
    }
}

void CDeviceSettingsDlg::OnDecoderRadio(UINT id)
{
    // At least one decoder must have survived InitDecoders for the radios to respond.
    if (!dolby_ && !dts_) return;
    Check(kDecoderOff, id == kDecoderOff);
    Check(kDecoderOn, id == kDecoderOn);
}

void CDeviceSettingsDlg::OnDigitalRadio(UINT id)
{
    if (!jack_) return;
    Check(kDigitalOn, id == kDigitalOn);
    Check(kDigitalOff, id == kDigitalOff);
}

void CDeviceSettingsDlg::OnOK()
{
    CWaitCursor wait;
    // Every write's result is left: a group that fails keeps what the device has.
    if (device_) {
        // With no row selected this is CB_ERR, which is -1, and SelectIndex receives it as such.
        const LRESULT rate = ::SendMessageW(::GetDlgItem(m_hWnd, kRate), CB_GETCURSEL, 0, 0);
        device_->SelectIndex(static_cast<int>(rate));
        device_->SetToggle(Checked(kToggle));
    }
    // The inverse of InitDecoders: kDecoderOff stands for a nonzero state, so checking it writes
    // 1.
    const DWORD decoderState = Checked(kDecoderOff) ? 1 : 0;
    if (dolby_) dolby_->CallFeature(4, decoderState);
    if (dts_) dts_->CallFeature(4, decoderState);
    if (headphones_) {
        headphones_->CallFeature(6, kHeadphoneSwitchType1, static_cast<DWORD>(Checked(kHeadphoneSwitch1)));
        headphones_->CallFeature(6, kHeadphoneSwitchType2, static_cast<DWORD>(Checked(kHeadphoneSwitch2)));
    }
    if (speakers_) speakers_->SetHeadphones(Checked(kHeadphones));
    if (jack_)
        jack_->SetControlState(Checked(kDigitalOn) ? 1 : 0);
    else if (agc_)
        agc_->SetEnabled(Checked(kDigitalOn), &GUID_NULL);
    else if (mixer_)
        mixer_->SetSwitch(Checked(kDigitalOn));
    EndDialog(IDOK);
}

void CDeviceSettingsDlg::ReleaseWrappers()
{
    dolby_.reset();
    dts_.reset();
    headphones_.reset();
    mixer_.reset();
    speakers_.reset();
    jack_.reset();
    agc_.Reset();
}

BOOL CDeviceSettingsDlg::DestroyWindow()
{
    // The mixer was opened with this window's handle, so it is let go while the window still
    // exists.
    ReleaseWrappers();
    return CDialog::DestroyWindow();
}

/*
 * Ties one themed knob to two items of the mixer-effects feature and writes the same value to
 * both. Init obtains the feature, OnInitDialog attaches the controls, and each showing of the
 * window posts a refresh that reads the stored value into the knob. Knob messages then write
 * straight back to the feature. Refresh and OnKnob act only while both the feature and the
 * attached controls are present. Losing activation merely hides the window, so those two last
 * until DestroyWindow.
 */
#include "studio/outputs/headphone_volume_dlg.h"

#include <cstdio>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kHeadphoneSkinSetup = WM_USER + 1;
constexpr UINT kHeadphoneRefresh = WM_USER + 2;
constexpr UINT kHeadphoneTitleString = 83;
constexpr DWORD kKnobTrackBits = 0x70;
inline constexpr WCHAR kHeadphoneSection[] = u"Studio\\HPVol";

}  // namespace

BEGIN_MESSAGE_MAP(CHeadphoneVolumeDlg, CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_ACTIVATE()
    ON_MESSAGE(kHeadphoneSkinSetup, OnSkinSetup)
    ON_MESSAGE(kHeadphoneRefresh, OnRefresh)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
    ON_NOTIFY(TTN_GETDISPINFOW, 0, OnToolTip)
END_MESSAGE_MAP()

CHeadphoneVolumeDlg::CHeadphoneVolumeDlg(CWnd* parent) : CDialog(kHeadphoneTemplate, parent) {}

CHeadphoneVolumeDlg::~CHeadphoneVolumeDlg() = default;

BOOL CHeadphoneVolumeDlg::Init(CStudioDevice* device)
{
    device_ = device;
    if (!device) return FALSE;
    feature_.Reset();
    // The device is asked only when there is no endpoint; an endpoint that refuses the feature
    // does not lead to a second try on the device.
    if (device->GetEndpoint()) feature_.Received(device->GetEndpoint()->GetFeature(IID_IKVMixerFx, feature_.OutVoid()));
    else if (device->GetDevice()) feature_.Received(device->GetDevice()->GetFeature(IID_IKVMixerFx, feature_.OutVoid()));
    if (!feature_) return FALSE;
    DWORD value = 0;
    // This read is a probe and its value is dropped. On failure feature_ stays held, so a later
    // Refresh can still take the value from the second item and enable the knob.
    if (SUCCEEDED(feature_->Get(kHeadphoneItemA, &value))) return TRUE;
    knob_.Enable(FALSE, FALSE);
    return FALSE;
}

int CHeadphoneVolumeDlg::ReleaseFeature()
{
    feature_.Reset();
    return 1;
}

BOOL CHeadphoneVolumeDlg::DestroyWindow()
{
    // The feature and theme go while the window still exists, and clearing skinned_ keeps Refresh
    // from touching the knob afterwards.
    ReleaseFeature();
    if (theme_) theme_->Close();
    theme_.reset();
    skinned_ = FALSE;
    return CDialog::DestroyWindow();
}

BOOL CHeadphoneVolumeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    skinned_ = FALSE;
    SkinSetup();
    return TRUE;
}

LRESULT CHeadphoneVolumeDlg::OnSkinSetup(WPARAM, LPARAM)
{
    SkinSetup();
    return 0;
}

void CHeadphoneVolumeDlg::SkinSetup()
{
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    // The theme is loaded once; a repeated skin-setup message only attaches the controls again.
    if (!theme_) {
        theme_ = std::make_unique<CThemeHost>();
        theme_->LoadTheme(this, path, kHeadphoneSection, 2);
    }
    theme_->AttachLabel(&title_, kHeadphoneTitleId, kHeadphoneTitleString);
    theme_->AttachButton(&button_, kHeadphoneButtonId);
    button_.SetStateFlag1(FALSE, TRUE);
    LONG_PTR object = 0;
    theme_->GetControlObject(&object, kHeadphoneKnobId);
    knob_.Assign(reinterpret_cast<CWnd*>(object));
    // Set last, because Refresh and OnKnob take it to mean that knob_ is already bound to its
    // control.
    skinned_ = TRUE;
}

void CHeadphoneVolumeDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (!show) return;
    // Posted, not called, so the value is read after the show handling has finished.
    PostMessage(kHeadphoneRefresh, 0, 0);
    BringWindowToTop();
    SetForegroundWindow();
    SetActiveWindow();
}

void CHeadphoneVolumeDlg::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    if (state == WA_INACTIVE) ShowWindow(SW_HIDE);
    CDialog::OnActivate(state, other, minimized);
}

LRESULT CHeadphoneVolumeDlg::OnRefresh(WPARAM, LPARAM) { return Refresh(); }

void CHeadphoneVolumeDlg::ShowValue(DWORD value)
{
    knob_.SetRange(0, 100, FALSE);
    knob_.SetPos(static_cast<int>(value), FALSE);
    knob_.Enable(TRUE, FALSE);
}

int CHeadphoneVolumeDlg::Refresh()
{
    if (!skinned_ || !feature_) return 0;
    DWORD value = 0;
    // The first item wins: if it reads 40 and the second holds 70, both end at 40. The second is
    // consulted only when the first cannot be read, and is then copied over it.
    if (SUCCEEDED(feature_->Get(kHeadphoneItemA, &value))) {
        feature_->Set(kHeadphoneItemB, value);
        ShowValue(value);
        return 1;
    }
    if (SUCCEEDED(feature_->Get(kHeadphoneItemB, &value))) {
        feature_->Set(kHeadphoneItemA, value);
        ShowValue(value);
    } else {
        knob_.Enable(FALSE, FALSE);
    }
    button_.SetStateFlag1(FALSE, TRUE);
    return 1;
}

LRESULT CHeadphoneVolumeDlg::OnKnob(WPARAM id, LPARAM request)
{
    if (!feature_) return 0;
    const auto* dial = reinterpret_cast<const ThmDialRequest*>(request);
    // Any one of the bits 0x10, 0x20 or 0x40 in the mask is enough for the position to be written.
    if (id == kHeadphoneKnobId && skinned_ && dial && (dial->mask & kKnobTrackBits)) {
        feature_->Set(kHeadphoneItemA, static_cast<DWORD>(dial->position));
        feature_->Set(kHeadphoneItemB, static_cast<DWORD>(dial->position));
    }
    return 1;
}

void CHeadphoneVolumeDlg::OnToolTip(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // With TTF_IDISHWND set, idFrom holds a window handle and the control id must be looked up;
    // otherwise idFrom is the id itself.
    const UINT id = (info->uFlags & TTF_IDISHWND) ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                                                  : static_cast<UINT>(info->hdr.idFrom);
    if (id == kHeadphoneKnobId) {
        char text[16];
        // The longest int, -2147483648, gives 12 characters with its percent sign, so 16 bytes
        // hold any result and its terminator.
        std::snprintf(text, sizeof text, "%d%%", knob_.GetPos());
        WideCopyBounded(info->szText, 80, Utf8ToUtf16Lossy(text).c_str());
        // A null instance tells the tooltip that the text is in the buffer and not a string
        // resource.
        info->hinst = nullptr;
    }
    *result = 1;
}

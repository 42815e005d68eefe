// The mixer pane's Rec strip: the record input (its menu, its name on the input button, the S/PDIF status
// of a digital input) and its level slider, opened again whenever the capture endpoints change.
#include <cmath>
#include <cstdio>

#include "outside/skinwork/theme_engine_api.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/menu.h"
#include "studio/outputs/outputs_page.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/playlist_dlg.h"
#include "studio/recorder/kv_rec.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kDecibelString = 41;
constexpr int kRecordDeviceChars = 256;

}  // namespace

// Gives the position as a rounded percentage of the slider's range, then the decibel value if the
// device can supply one. On a range of 0 to 65535, position 16384 becomes 25%.
CString COutputsWnd::RecordVolumeText(int position)
{
    int low = 0, high = 0;
    recordVolume_.GetRange(&low, &high);
    // A range without width would mean a division by zero below, so the text is then empty.
    if (high == low) return CString();
    char text[48];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(position * 100.0 / (high - low))));
    std::u16string result = Utf8ToUtf16Lossy(text);
    CString name;
    float db = 0.0f;
    // The decibel part needs a device, a selected input name and a successful mixer call; if one
    // of them fails, the percentage stands alone.
    if (device_ && input_.GetSelectedName(&name) && device_->CallMixerAccess(1, name.Str(), &db, TRUE)) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(db));
        result += u" (" + Utf8ToUtf16Lossy(text) + LoadPageText(kDecibelString).Str() + u")";
    }
    return CString(result.c_str());
}

// Opens the record input again and sets the strip from it, then prepares playback and finally
// hands the input to the recorder. It is both posted as a message and called directly after a new
// input is chosen.
LRESULT COutputsWnd::OnRecordInput(WPARAM, LPARAM)
{
    if (!skinBound_ || !device_) return 0;
    const bool endpoint = device_->GetEndpoint() != nullptr;
    const bool opened = input_.Open(m_hWnd, device_->GetIdOrName().c_str()) != FALSE;
    if (opened) {
        input_.eventContext = kOutputsRecordContext;
        recordInput_.SetStateFlag4(TRUE, TRUE);
        recordVolume_.SetStateFlag1(TRUE, TRUE);
        // With an endpoint, the state set just above is replaced: the input button is enabled only
        // while the channel setting is below 3.
        if (endpoint) recordInput_.SetStateFlag4(recordWords_.channel < 3, TRUE);
        RefreshRecordSource();
        OnRecordFormatState(0, 0);
        DWORD low = 0, high = 0;
        input_.GetRange(&low, &high);
        recordVolume_.SetRange(static_cast<int>(low), static_cast<int>(high));
        RefreshRecordVolume();
    } else {
        recordInput_.SetStateFlag4(FALSE, TRUE);
        recordVolume_.SetStateFlag1(FALSE, TRUE);
    }
    // With an endpoint, an input that did not open ends the setup here. Without one, the recorder
    // alone is enough to go on.
    if (!recorder_ || (!opened && endpoint)) {
        for (ZonButtonWP* button : {&stop_, &record_, &play_, &playlist_, &recordFormat_}) button->SetStateFlag4(FALSE, TRUE);
        return 1;
    }
    if (playback_.Create(m_hWnd)) {
        PlacePlaylist();
        stop_.SetStateFlag4(FALSE, TRUE);
    } else {
        for (ZonButtonWP* button : {&play_, &playlist_, &stop_}) button->SetStateFlag4(FALSE, TRUE);
    }
    // These starting values read as an idle recorder, and they stand if GetRecordStatus writes
    // nothing.
    DWORD state = KVREC_STATE_IDLE;
    DWORD mode = KVREC_MODE_RECORDING;
    recorder_->GetRecordStatus(&state, &mode, nullptr, nullptr);
    if (state == KVREC_STATE_IDLE && mode == KVREC_MODE_RECORDING) {
        stop_.SetStateFlag4(FALSE, TRUE);
        record_.SetStateFlag4(TRUE, TRUE);
    }
    // The recorder is handed the input by the name the input button shows.
    const CString name = RecordInputName();
    WCHAR device[kRecordDeviceChars] = {};
    WideCopyBounded(device, kRecordDeviceChars, name.Str().c_str());
    recorder_->SetRecordingDevice(device);
    if (input_.HasEndpointVolume() && state == KVREC_STATE_RECORDING && mode == 517) {
        OnSetMonitor(0, 0);
        OnSetMonitor(1, 0);
    }
    recorder_->SetARVLState(0);
    recorder_->SetMonitorRange(100);
    ShowRecordFormat();
    return 1;
}

// Brings the input button in line with the selected input and looks up its digital status feature.
// The result stays in inputStatus_, which OnRecord and OnRecordFormatState test later.
void COutputsWnd::RefreshRecordSource()
{
    const CString caption = RecordInputName();
    CString name;
    if (!input_.GetSelectedName(&name) || name.IsEmpty()) {
        recordInput_.SetStateFlag4(FALSE, TRUE);
        return;
    }
    if (device_) {
        std::u16string mapped = device_->ReadMixerRegString(name.Str());
        // An input without a mapped name in the mixer settings is looked up by its own name.
        if (mapped.empty()) mapped = name.Str();
        inputStatus_ = device_->FindFeatureByName(mapped);
        const BOOL held = inputStatus_ ? TRUE : FALSE;
        bitAccurate_.SetStateFlag1(held, TRUE);
        labels_[kBitAccurateLabel].SetStateFlag1(held, TRUE);
        // The check is cleared before ApplyBitAccurate reads it, so an input without the feature
        // does not keep the choice made for another one.
        if (!held) bitAccurate_.SetCheck(FALSE);
        ApplyBitAccurate(FALSE);
    }
    if (!WideEqualNoCase(caption.Str(), name.Str())) {
        recordInput_.SetCaption(name);
        recordInput_.SetText30(name);
    }
}

void COutputsWnd::RefreshRecordVolume()
{
    DWORD value = 0;
    if (!input_.GetVolume(&value)) {
        recordVolume_.SetStateFlag4(FALSE, TRUE);
        return;
    }
    recordVolume_.SetStateFlag4(TRUE, TRUE);
    recordVolume_.SetPos(static_cast<int>(value));
    int low = 0, high = 0;
    recordVolume_.GetRange(&low, &high);
    // The text is asked for with the distance from the low end: value 30 on a range of 10 to 110
    // passes 20, which gives 20%.
    recordVolume_.SetText30(RecordVolumeText(static_cast<int>(value) - low));
}

// Catches the scroll messages of the record slider before the normal dispatch. Messages from other
// scroll bars go on to CDialog.
BOOL COutputsWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && wParam) {
        ZonScrollBarWP sender;
        // The wrapper borrows the control from the message just to read its id, and lets go of it
        // again before it leaves scope.
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const bool ours = sender.GetId() == kRecordVolumeId;
        sender.Detach();
        if (ours) {
            const int position = static_cast<int>(recordVolume_.GetPos());
            input_.SetVolume(static_cast<DWORD>(position));
            const CString text = RecordVolumeText(position);
            recordVolume_.SetValueText(text);
            recordVolume_.SetText30(text);
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

// Each name gets the command id kRecordInputMenuFirst plus its index, so the third name has the
// first id plus 2. OnCommand subtracts the same base to find the name again, and the two must stay
// in step.
void COutputsWnd::OnRecordSourceMenu()
{
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    const std::vector<CString>& names = input_.Names();
    for (size_t i = 0; i < names.size(); ++i) menu.AppendMenu(MF_STRING, kRecordInputMenuFirst + i, names[i]);
    RECT rect{};
    recordInput_.GetRect(&rect);
    POINT corner{rect.left, rect.bottom};
    ClientToScreen(&corner);
    inputMenu_.SetLanguage(theme_.GetLanguageId());
    inputMenu_.TrackPopupMenu(menu.m_hMenu, 0, corner.x, corner.y, m_hWnd, 0);
}

void COutputsWnd::OnRecordInputChosen(UINT index)
{
    if (index >= input_.Names().size()) return;
    input_.Select(input_.Names()[index]);
    // With an endpoint, a new choice means opening the input again; without one, refreshing the
    // name and the level is enough.
    if (device_ && device_->GetEndpoint()) {
        OnRecordInput(0, 0);
    } else {
        RefreshRecordSource();
        RefreshRecordVolume();
    }
}

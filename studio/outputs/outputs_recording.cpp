// The mixer pane's recording settings: the format words, their text on the format button, and the
// pane's "Mixer" document.
#include "console/framework/kiva_jack.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/mfc/module_state.h"
#include "studio/outputs/record_format_dlg.h"
#include "studio/outputs/mixer_document.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_device.h"
#include "studio/recorder/kv_rec.h"

namespace {

constexpr UINT kFormatTitleString = 129;
constexpr WORD kStoreLanguage = 1033;

// Loading and saving both build their store here, so they address the same class id.
CComponentSettings RecordingStore()
{
    CComponentSettings settings;
    settings.clsid = CLSID_StudioOutputs;
    return settings;
}

}  // namespace

BOOL COutputsWnd::LoadRecordingSettings()
{
    CComponentSettings settings = RecordingStore();
    return recordWords_.Load(settings);
}

BOOL COutputsWnd::SaveRecordingSettings()
{
    CComponentSettings settings = RecordingStore();
    return recordWords_.Save(settings);
}

// Asks the free function of the same name for the text. If that reports the MP3 encoder missing,
// the pane's own format changes to WMA as a side effect, so even showing the text can alter
// recordWords_.
CString COutputsWnd::FormatRecordFormatText(DWORD format, DWORD channel, DWORD type, DWORD quality)
{
    bool mp3Missing = false;
    const CString text = ::FormatRecordFormatText(format, channel, type, quality, &mp3Missing);
    if (mp3Missing) recordWords_.format = kRecordWma;
    return text;
}

void COutputsWnd::ShowRecordFormat()
{
    const CString text = FormatRecordFormatText(recordWords_.format, recordWords_.channel, recordWords_.type, recordWords_.quality);
    recordFormat_.SetCaption(text);
    recordFormat_.SetText30(text);
}

// Brings the bit-accurate check and the format button in line with the device. It runs on a device
// event and whenever the record input is opened.
LRESULT COutputsWnd::OnRecordFormatState(WPARAM, LPARAM)
{
    if (!device_) return 0;
    const BOOL bitAccurate = device_->GetBitAccurate() ? TRUE : FALSE;
    bitAccurate_.SetCheck(bitAccurate);
    const bool spdifHeld = inputStatus_ ? true : false;
    // The button is off only when the input has a digital status and, besides that, bit-accurate
    // is on or there is no recorder.
    recordFormat_.SetStateFlag4((!bitAccurate && recorder_) || !spdifHeld, TRUE);
    if (bitAccurate && spdifHeld) {
        // A stand-by format of 44100 Hz, 16 bits and stereo, shown while the digital signal sets
        // the real one. OnRecord replaces the rate and the bits with those of the signal.
        recordWords_ = RecordSettings{kRecordWav, 2, 44100, 16};
        recordFormat_.SetCaption(u"");
        recordFormat_.SetText30(FormatRecordFormatText(kRecordWav, 2, 44100, 16));
    } else {
        ShowRecordFormat();
    }
    return 1;
}

// The dialog edits recordWords_ through the pointer it is given. Its limits start low and are
// raised only where the device's features allow it.
void COutputsWnd::OnRecordFormat()
{
    if (!recorder_ || !device_) return;
    CString title;
    title.LoadString(kFormatTitleString);
    CRecordFormatDlg dialog(this, title, &recordWords_, kStoreLanguage);
    dialog.SetMaxFormatRow(5);
    dialog.SetMaxBitsIndex(1);
    dialog.SetMaxSampleRateIndex(8);
    CKIVAFeature feature;
    if (feature.Init(device_->GetDevice(), device_->GetEndpoint())) {
        // Starting at 1 keeps the limits low if the call succeeds without writing a value, because
        // it is 0 that raises them.
        DWORD value = 1;
        if (SUCCEEDED(feature.GetValue(KIVA_KEY_MULTICHANNEL_RATES, &value)) && value == 0) {
            int multiRate = 0;
            // The call must succeed and also report a nonzero value before the sixth format row is
            // offered.
            const bool several = recorder_->IsMultiRateSupported(&multiRate) && multiRate;
            dialog.SetMultichannelRates(several ? TRUE : FALSE);
            dialog.SetMaxFormatRow(several ? 6 : 5);
        }
        value = 1;
        if (SUCCEEDED(feature.GetValue(KIVA_KEY_EXTRA_RATES, &value)) && value == 0) {
            dialog.SetMaxBitsIndex(2);
            dialog.SetMaxSampleRateIndex(9);
        }
        feature.Detach();
    }
    // Keeps CanRelease from agreeing while the dialog still holds a pointer to the pane's words.
    notInDialog_ = FALSE;
    dialog.DoModal();
    notInDialog_ = TRUE;
    ShowRecordFormat();
    // The new format may have more than two channels, and with an endpoint the input button is
    // then disabled.
    if (device_->GetEndpoint()) recordInput_.SetStateFlag4(recordWords_.channel < 3, TRUE);
}

// Collects the monitor value, the format words and the play levels into one document. The monitor
// value is left unset when there is no monitor page or it has no value to give.
HRESULT COutputsWnd::GetState(KVSDSTATE* out)
{
    MixerDocument document;
    int monitor = 0;
    if (MonitorPage() && MonitorPage()->GetMonitorValue(&monitor)) document.monitor = monitor;
    document.words = recordWords_;
    ReadPlayLevels(volume_, &document);
    return WriteMixerDocument(AfxGetInstanceHandle(), document, out);
}

HRESULT COutputsWnd::SetState(const KVSDSTATE& state)
{
    MixerDocument document;
    // The text is read in full before anything is applied, so an unreadable document leaves the
    // pane as it was.
    if (FAILED(ReadMixerDocument(AfxGetInstanceHandle(), state.text, &document))) return E_FAIL;
    if (document.monitor && MonitorPage()) MonitorPage()->SetMonitorValue(*document.monitor);
    // A document without format words keeps the ones the pane has.
    if (document.words) {
        recordWords_ = *document.words;
        ShowRecordFormat();
    }
    ApplyPlayLevels(volume_, document);
    OnSpeakerConfigChanged(0, 0);
    return S_OK;
}

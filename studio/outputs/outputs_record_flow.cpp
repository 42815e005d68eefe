// The mixer pane's recording flow: Record and Stop, the recorder's events, the save dialog after a
// recording and the move of the file to where the user put it.
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/device_io.h"
#include "platform/win32/file_changes.h"
#include "platform/win32/named_object_file.h"
#include "platform/win32/system_message.h"
#include "platform/win32/user32/user32.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/playlist_dlg.h"
#include "studio/outputs/record_names.h"
#include "studio/outputs/record_save_dlg.h"
#include "studio/recorder/kv_rec.h"
#include "studio/shared/spdif_status.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kRecordInputCaptionLength = 256;
constexpr UINT kNoDigitalFormatString = 410;
// The three parts of the advice to record every speaker from the what-you-hear line.
constexpr UINT kWhatYouHearAdvice[] = {411, 412, 413};
// The part name the card's mixer key gives its what-you-hear line.
constexpr char16_t kWhatYouHearPart[] = u"Tapin";

// Levels travel in the message itself: the range in wParam, the first two levels in lParam.
static_assert(sizeof(WPARAM) >= 8 && sizeof(LPARAM) >= 8);
// Puts two signed 32-bit values into one 64-bit word, the first in the low half. The cast through
// uint32_t stops a negative first value from spreading its sign into the upper half: the pair -1
// and 2 becomes 0x00000002FFFFFFFF.
WPARAM PackPair(LONG first, LONG second)
{
    return static_cast<WPARAM>(static_cast<uint32_t>(first)) | (static_cast<WPARAM>(static_cast<uint32_t>(second)) << 32);
}
// Cuts the word down to its low half and reads it as signed, so 0x00000002FFFFFFFF gives -1 again.
LONG FirstOf(UINT_PTR packed) { return static_cast<LONG>(static_cast<uint32_t>(packed)); }
LONG SecondOf(UINT_PTR packed) { return static_cast<LONG>(static_cast<uint32_t>(packed >> 32)); }

}  // namespace

// The user value is the window handle that AttachRecorder registered. Levels are copied into the
// message, so the recorder's block is not needed once this returns, and a block of an unexpected
// size is dropped.
DWORD COutputsWnd::OnRecorderCallback(DWORD code, DWORD value, void* data, ULONG_PTR user)
{
    // Any thread: the event goes to the pane's own thread, whose window may already be gone.
    const HWND window = reinterpret_cast<HWND>(user);
    if (code == KVREC_ELAPSED || code == KVREC_ERROR) {
        ::PostMessageW(window, WM_KVSD_RECORDEREVENT, code, value);
    } else if (code == KVREC_LEVELS && data && value == sizeof(RecordLevelBlock)) {
        const auto* block = static_cast<const RecordLevelBlock*>(data);
        ::PostMessageW(window, WM_KVSD_RECORDERLEVELS, PackPair(block->nRangeLow, block->nRangeHigh),
                       static_cast<LPARAM>(PackPair(block->nLevels[0], block->nLevels[1])));
    }
    return 0;
}

// Both the state and the mode must say recording. The idle starting value makes the answer FALSE
// if the status call writes nothing.
BOOL COutputsWnd::IsRecording() const
{
    if (!recorder_) return FALSE;
    DWORD state = KVREC_STATE_IDLE;
    DWORD mode = KVREC_MODE_RECORDING;
    recorder_->GetRecordStatus(&state, &mode, nullptr, nullptr);
    return state == KVREC_STATE_RECORDING && mode == KVREC_MODE_RECORDING;
}

// Takes the name from the button's caption, so it is the input that RefreshRecordSource last
// showed.
CString COutputsWnd::RecordInputName()
{
    WCHAR caption[kRecordInputCaptionLength] = {};
    recordInput_.GetText14(caption, kRecordInputCaptionLength);
    return CString(caption);
}

int COutputsWnd::Inform(const CString& text, UINT type)
{
    // A message box runs its own message loop, in which the pane can be asked to give up its
    // device. While this flag is FALSE, CanRelease refuses.
    notInDialog_ = FALSE;
    const int answer = ::MessageBoxW(m_hWnd, text, LoadPageText(kStudioCaptionString), type);
    notInDialog_ = TRUE;
    return answer;
}

// The speaker code is not a channel count: code 5 means 6 channels, 6 means 7 and 7 means 8, while
// 4 means 4. Other codes, and a configuration that cannot be read, count as stereo.
UINT COutputsWnd::RecordChannelCount()
{
    SpeakerConfigInfo info{};
    BOOL headphones = FALSE;
    if (FAILED(speakers_.GetCurrentConfigInfo(&headphones, &info))) return 2;
    switch (info.speakers) {
    case 4:
        return 4;
    case 5:
        return 6;
    case 6:
        return 7;
    case 7:
        return 8;
    default:
        return 2;
    }
}

// Zero stands for a configuration that could not be read.
DWORD COutputsWnd::RecordChannelMask()
{
    SpeakerConfigInfo info{};
    BOOL headphones = FALSE;
    return SUCCEEDED(speakers_.GetCurrentConfigInfo(&headphones, &info)) ? SpeakerConfigGuidToMask(info.guid) : 0;
}

// Works as a toggle: a press during a recording stops it. Otherwise the path and the format are
// settled first and the recorder is started last, so a refusal on the way leaves it unstarted.
void COutputsWnd::OnRecord()
{
    if (!recorder_) return;
    if (IsRecording()) {
        OnStop();
        return;
    }
    WCHAR folder[MAX_PATH] = {};
    // GetTempPathW returns 0 when it fails and the size it needs when the buffer is too small,
    // which is why both ends are tested before the folder is used.
    const DWORD folderLength = GetTempPathW(MAX_PATH, folder);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CString path = RecordingTempName(folderLength && folderLength < MAX_PATH ? CString(folder) : CString(), RecordInputName(), local);
    // The recorder takes the path in a buffer of MAX_PATH characters: a longer one is refused whole.
    path += RecordingExtension(recordWords_.format);
    // With MAX_PATH at 260, the longest accepted path has 259 characters, which leaves one place
    // for the closing zero.
    if (folderLength == 0 || folderLength >= MAX_PATH || static_cast<DWORD>(path.GetLength()) >= MAX_PATH) {
        record_.SetCheck(FALSE);
        WCHAR* text = nullptr;
        // Windows allocates this text, so it has to be given back with LocalFree. If the call
        // fails the pointer stays null, which LocalFree accepts.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       ERROR_FILENAME_EXCED_RANGE, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        Inform(text ? CString(text) : CString(), MB_ICONINFORMATION);
        LocalFree(text);
        return;
    }
    if (device_ && device_->GetBitAccurate() && inputStatus_) {
        // Bit-accurate: the digital input's own format, which needs a signal to be known.
        DWORD bits = 0, rate = 0;
        if (!GetSpdifInFormat(inputStatus_.Get(), &bits, &rate) || bits == 0 || rate == 0) {
            record_.SetCheck(FALSE);
            Inform(LoadPageText(kNoDigitalFormatString), MB_ICONINFORMATION);
            return;
        }
        // The signal's bits and rate replace the user's words, and the formats built below are
        // made from them. A signal of 24 bits at 96000 Hz sets quality to 24 and type to 96000.
        recordWords_.quality = bits;
        recordWords_.type = rate;
    }
    // Needs a device, the WAV format and a channel setting above 2, so the code below may use
    // device_ without testing it again once this is 1.
    const int multichannel = device_ && recordWords_.format == kRecordWav && recordWords_.channel > 2 ? 1 : 0;
    if (multichannel && !device_->GetEndpoint() && !RecordsWhatYouHear()) {
        // Every speaker at once comes only from the what-you-hear line on a card without endpoints.
        CString advice;
        for (UINT id : kWhatYouHearAdvice) advice += LoadPageText(id);
        if (Inform(advice, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
            record_.SetCheck(FALSE);
            return;
        }
        SelectWhatYouHear();
    }
    // Kept in the pane because OfferSave needs the path after the recording has ended.
    recordPath_ = path;
    if (recordWords_.format == kRecordWav) {
        const WAVEFORMATEX format = RecordWaveFormat(recordWords_, static_cast<WORD>(RecordChannelCount()));
        // The speaker mask goes along only with a channel setting above 2; other WAV recordings
        // pass 0.
        recorder_->SetRecordFormatEx(&format, recordWords_.channel > 2 ? RecordChannelMask() : 0);
    } else {
        // An encoded file is captured with two channels, and the encoder gets its own format and
        // channel setting separately.
        const WAVEFORMATEX capture = RecordWaveFormat(recordWords_, 2);
        recorder_->SetRecordFormatEx(&capture, 0);
        const _KVSTRUCT_ENCODER_FORMAT encoder = RecordEncoderFormat(recordWords_);
        recorder_->SetFileWriterFormat(&encoder, static_cast<int>(recordWords_.channel));
    }
    WCHAR buffer[MAX_PATH] = {};
    const std::u16string& text = recordPath_.Str();
    // The copy has no bound of its own. It relies on the length test above, and the zeroed buffer
    // supplies the terminator.
    std::copy(text.begin(), text.end(), buffer);
    recorder_->SetOutputFile(buffer);
    if (!recorder_->Record(reinterpret_cast<ULONG_PTR>(m_hWnd), multichannel)) return;
    stop_.SetStateFlag4(TRUE, TRUE);
    // With an endpoint, the input cannot be changed during a recording; OnStop enables the button
    // again.
    if (device_ && device_->GetEndpoint()) recordInput_.SetStateFlag4(FALSE, TRUE);
}

BOOL COutputsWnd::RecordsWhatYouHear()
{
    CString name;
    if (!device_ || !input_.GetSelectedName(&name) || name.IsEmpty()) return FALSE;
    const std::u16string part = device_->ReadMixerRegString(name.Str());
    return WideEqualNoCase(part, kWhatYouHearPart) ? TRUE : FALSE;
}

// Needs device_ to be set. The first input whose mapped part matches is selected and the strip is
// refreshed; without a match the selection stays as it was.
void COutputsWnd::SelectWhatYouHear()
{
    for (const CString& name : input_.Names())
        if (device_->ReadMixerRegString(name.Str()) == kWhatYouHearPart) {
            input_.Select(name);
            RefreshRecordSource();
            RefreshRecordVolume();
            return;
        }
}

// The dialog works on the two local paths, and the recording is moved only when it is closed with
// OK. The flag makes CanRelease refuse while the dialog is open.
void COutputsWnd::OfferSave()
{
    CString source;
    CString destination;
    CRecordSaveDlg dialog(this, &source, &destination);
    dialog.SetSourcePath(recordPath_);
    notInDialog_ = FALSE;
    const INT_PTR answer = dialog.DoModal();
    notInDialog_ = TRUE;
    if (answer == IDOK) OnRecordingMoved(source, destination);
}

// Ends playback as well as a recording, so one Stop button serves both. ReleaseDevice calls it
// too, which means that releasing the device can bring up the save dialog.
void COutputsWnd::OnStop()
{
    if (!recorder_) return;
    StopPlayback();
    if (IsRecording()) {
        // The recorder has to finish the file before OfferSave can move it.
        recorder_->StopRecording();
        if (skinBound_) {
            stop_.SetStateFlag4(FALSE, TRUE);
            record_.SetCheck(FALSE);
        }
        OfferSave();
        ShowElapsed(0);
    }
    if (skinBound_ && device_ && device_->GetEndpoint()) recordInput_.SetStateFlag4(recordWords_.channel <= 2, TRUE);
}

LRESULT COutputsWnd::OnRecordingMovedMessage(WPARAM source, LPARAM destination)
{
    // The two parameters are read as string pointers when the message is handled, so the strings
    // must live until then.
    return OnRecordingMoved(reinterpret_cast<LPCWSTR>(source), reinterpret_cast<LPCWSTR>(destination));
}

LRESULT COutputsWnd::OnRecordingMoved(LPCWSTR source, LPCWSTR destination)
{
    // The user agreed to replace a file of that name: it goes in the same step the recording arrives, so
    // a move that fails leaves both where they were.
    if (MoveFileExW(source, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        // Added before OnRecordingAdded runs, because that handler sets the buttons from the
        // playlist's count.
        if (skinBound_ && playlistDlg_) playlistDlg_->AddRecording(destination);
        OnRecordingAdded(0, 0);
        return 1;
    }
    WCHAR* text = nullptr;
    // The error code is read before another API call can overwrite it.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                   reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    Inform(text ? CString(text) : CString(), MB_ICONINFORMATION);
    LocalFree(text);
    return 1;
}

LRESULT COutputsWnd::OnRecorderEvent(WPARAM code, LPARAM value)
{
    if (code == KVREC_ELAPSED) ShowElapsed(static_cast<std::time_t>(static_cast<DWORD>(value)));
    else if (code == KVREC_ERROR) ShowRecorderError(static_cast<DWORD>(value));
    return 0;
}

// Passes the levels to the monitor page as percentages of the range. The low end is not allowed
// below kRecordMeterFloor, and a level under the low end is raised to it: with a low end of -60, a
// level of -75 counts as -60.
LRESULT COutputsWnd::OnRecorderLevels(WPARAM range, LPARAM levels)
{
    CMonitorTabPage* page = MonitorPage();
    if (!page || !page->m_hWnd) return 0;
    LONG low = FirstOf(range);
    const LONG high = SecondOf(range);
    if (low <= kRecordMeterFloor) low = kRecordMeterFloor;
    const LONG level[2] = {std::max(FirstOf(static_cast<UINT_PTR>(levels)), low), std::max(SecondOf(static_cast<UINT_PTR>(levels)), low)};
    page->SetMeterRange(low, high);
    for (int channel = 0; channel < 2; ++channel) page->SetMeterLevel(channel, RecordMeterPercent(level[channel], low, high));
    return 0;
}

// Stops the recorder after an error and sets the pane back to rest. The message comes last, since
// its box blocks until the user answers.
void COutputsWnd::ShowRecorderError(DWORD code)
{
    if (!recorder_) return;
    const UINT message = RecorderErrorString(code);
    DWORD state = KVREC_STATE_IDLE;
    DWORD mode = KVREC_MODE_RECORDING;
    // The status is taken before StopRecording, so SetActive below gets the state the recorder had
    // when the error arrived.
    recorder_->GetRecordStatus(&state, &mode, nullptr, nullptr);
    recorder_->StopRecording();
    // The file is finished before anyone may move it.
    if (code == 14) OfferSave();
    if (CMonitorTabPage* page = MonitorPage()) {
        page->SetActive(state == KVREC_STATE_RECORDING);
        page->RefreshMeters();
    }
    if (skinBound_) {
        stop_.SetStateFlag4(FALSE, TRUE);
        record_.SetCheck(FALSE);
        if (device_ && device_->GetEndpoint()) recordInput_.SetStateFlag4(TRUE, TRUE);
    }
    // A zero string id means there is no text for the code, and the recording then ends without a
    // message.
    if (message) Inform(LoadPageText(message), MB_ICONINFORMATION);
}

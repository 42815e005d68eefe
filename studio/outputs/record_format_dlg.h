#pragma once
// Chooses how the next recording is written: MP3 (only with its encoder), WMA or WAV; mono, stereo or
// (WAV) every speaker; the bit rate, the MP3 quality or the WAV rate and sample size. It edits the
// caller's words in place. Without the MP3 encoder it may offer the store's page as a link.
#include <memory>

#include "platform/mfc/dialog.h"
#include "platform/mfc/string.h"
#include "studio/outputs/record_settings.h"

class CHyperlinkCtrl;

class CRecordFormatDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 508;
    enum : int {
        kFormatBox = 10036,
        kOptionBox = 10037,
        kWmaOption = 10038,
        kSlider = 10039,
        kLowLabel = 10040,
        kOptionLabel = 10042,
        kValueText = 10043,
        kHighLabel = 10044,
        kFixedText = 10045,
        kStoreLink = 23009,
    };
    static constexpr int kMultichannelRow = 6;

    CRecordFormatDlg(CWnd* parent, LPCWSTR title, RecordSettings* settings, WORD language);
    ~CRecordFormatDlg() override;

    void SetMaxFormatRow(int row) { maxRow_ = row; }
    void SetMaxSampleRateIndex(int index) { maxRateIndex_ = index; }
    void SetMaxBitsIndex(int index) { maxBitsIndex_ = index; }
    // The device records several rates in multichannel mode.
    void SetMultichannelRates(BOOL on) { multichannelRates_ = on; }

    // The store page's address for the language, every value percent-encoded.
    static CString StoreAddress(WORD language);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnFormatChange();
    void OnOptionChange();
    void OnWmaOption();
    void OnStoreLink();
    void OnDestroy();
    LRESULT OnHScroll(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // The row of the format box's selection; -1 when none is selected.
    int SelectedRow();
    void ShowRow(int row);
    void ShowMp3(int channelCode);
    void ShowWma(int channelCode);
    void ShowWav(bool multichannel);
    void SetText(int id, const CString& text);
    void Show(int id, bool shown);
    void SetValueText(const CString& value);

    CString title_;
    RecordSettings* settings_;
    WORD language_;
    int maxRow_ = 5;
    int maxRateIndex_ = 7;
    int maxMultichannelRateIndex_ = 2;
    int maxBitsIndex_ = 1;
    BOOL multichannelRates_ = FALSE;
    int firstRow_ = 0;
    std::unique_ptr<CHyperlinkCtrl> link_;
};

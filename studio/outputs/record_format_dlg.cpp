/*
 * Runs the recording format dialog, in which one format box decides what the other controls mean.
 * Its selection is turned into an index into kRows, and ShowRow hands that row to ShowMp3, ShowWma
 * or ShowWav, which refill the option box and the slider. The handlers write the user's choices
 * into g_remembered, not into the caller's settings; OnOK copies the chosen row and its remembered
 * values there. OnInitDialog goes the other way, first loading the caller's values into
 * g_remembered and then showing the matching row.
 */
#include "studio/outputs/record_format_dlg.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/registry/registry_types.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/trackbar.h"
#include "platform/win32/user32/user32.h"
#include "studio/outputs/hyperlink_ctrl.h"
#include "studio/outputs/outputs_page.h"
#include "studio/shared/encoder_format_query.h"

namespace {

constexpr UINT kMp3OptionString = 125;
constexpr UINT kValueString = 126;
constexpr UINT kRateString = 127;
// Indexed by a row's channel less one, so the order must stay mono, stereo, multichannel.
constexpr UINT kChannelStrings[] = {kRecordMonoString, kRecordStereoString, kRecordMultichannelString};
constexpr UINT kLowString = 136;
constexpr UINT kHighString = 137;
constexpr UINT kStoreLinkString = 144;

constexpr WCHAR kStoreKey[] = u"SOFTWARE\\Tavrin Tech\\Online Store\\";
constexpr WCHAR kStoreValue[] = u"Tavrin Sonipak";
constexpr WCHAR kStoreBase[] = u"https://store.tavrintech.example/cmsredirect.asp";
constexpr WCHAR kSoftwareName[] = u"Desk Starter";

struct FormatRow {
    DWORD format;
    DWORD channel;
};
// The order carries meaning: the two MP3 rows come first so that they can be left out by starting
// at row 2, and the multichannel row must stay at kMultichannelRow, 6.
constexpr FormatRow kRows[] = {{kRecordMp3, 1}, {kRecordMp3, 2}, {kRecordWma, 1}, {kRecordWma, 2},
                               {kRecordWav, 1}, {kRecordWav, 2}, {kRecordWav, 3}};
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// What the user chose last, for every format: it outlives each dialog.
struct Remembered {
    // 0 means a constant bit rate taken from mp3BitRate, 1 a quality taken from mp3Quality. The
    // number is also the entry's index in the option box.
    DWORD mp3Mode = 0;
    DWORD mp3BitRate = 128000;
    DWORD mp3Quality = 60;
    DWORD wmaOption = 0;
    DWORD wmaBitRate = 128000;
    DWORD wavRate = 44100;
    DWORD wavBits = 16;
};
// Handlers change this at once, so a choice made in a cancelled dialog is still remembered for
// formats that the next dialog does not load from its settings.
Remembered g_remembered;

// A view of a table that it does not own. The count may be smaller than the table, which is how
// the device's limits shorten a list.
struct List {
    const DWORD* values;
    int count;  // entries offered
};
template <size_t N>
List Whole(const DWORD (&values)[N])
{
    return List{values, static_cast<int>(N)};
}

// The index of the entry equal to the value, else the nearer end (0 between two entries); the value
// becomes that entry.
int Fit(const List& list, DWORD* value)
{
    // With no entries the value is left as it is.
    if (list.count <= 0) return 0;
    const DWORD* end = list.values + list.count;
    const DWORD* at = std::find(list.values, end, *value);
    // The last entry is taken as the largest, so lists must ascend. For 64000, 96000 and 128000, a
    // value of 200000 gives index 2 and becomes 128000, while 80000 gives index 0 and becomes
    // 64000.
    const int index = at != end ? static_cast<int>(at - list.values) : *value > end[-1] ? list.count - 1 : 0;
    *value = list.values[index];
    return index;
}

CString DecimalText(DWORD value)
{
    CString text;
    text.Format(u"%d", static_cast<int>(value));
    return text;
}

CString KiloText(DWORD rate) { return DecimalText(rate / 1000); }

// Works on UTF-8 bytes, so one character can give several escapes: a space becomes %20 and é
// becomes %C3%A9.
CString PercentEncoded(const CString& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    // The byte must be unsigned: a negative one would make the shift below index outside kHex.
    for (unsigned char byte : Utf16ToUtf8Lossy(value.Str())) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '_' || byte == '.' || byte == '~';
        if (plain) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += static_cast<char16_t>(kHex[byte >> 4]);
            out += static_cast<char16_t>(kHex[byte & 0xF]);
        }
    }
    return CString(out);
}

// Code 1 takes the mono table and any other code the stereo one. The slider's position is an index
// into the result, so ShowMp3, ShowWma and OnHScroll must all get their list here.
List BitRates(DWORD format, int channelCode)
{
    if (format == kRecordMp3) return channelCode == 1 ? Whole(kMp3MonoBitRates) : Whole(kMp3StereoBitRates);
    return channelCode == 1 ? Whole(kWmaMonoBitRates) : Whole(kWmaStereoBitRates);
}

}  // namespace

BEGIN_MESSAGE_MAP(CRecordFormatDlg, CDialog)
ON_CONTROL(CBN_SELCHANGE, kFormatBox, OnFormatChange)
ON_CONTROL(CBN_SELCHANGE, kOptionBox, OnOptionChange)
ON_CONTROL(BN_CLICKED, kWmaOption, OnWmaOption)
ON_COMMAND(kStoreLink, OnStoreLink)
ON_MESSAGE(WM_HSCROLL, OnHScroll)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CRecordFormatDlg::CRecordFormatDlg(CWnd* parent, LPCWSTR title, RecordSettings* settings, WORD language)
    : CDialog(kTemplate, parent), title_(title), settings_(settings), language_(language)
{}

CRecordFormatDlg::~CRecordFormatDlg() = default;

void CRecordFormatDlg::SetText(int id, const CString& text)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, id)) ::SetWindowTextW(control, text);
}

void CRecordFormatDlg::Show(int id, bool shown)
{
    if (const HWND control = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

void CRecordFormatDlg::SetValueText(const CString& value)
{
    CString text;
    // The resource string is itself a format, with a place for one string.
    text.Format(kValueString, value.GetString());
    SetText(kValueText, text);
}

BOOL CRecordFormatDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(title_);
    Remembered& r = g_remembered;
    switch (settings_->format) {
    case kRecordMp3:
        // Only the caller's own format is loaded; the other formats keep what was last chosen. For
        // MP3 the type tells whether the quality word is a percentage or a bit rate, so it is read
        // first.
        r.mp3Mode = settings_->type;
        (r.mp3Mode ? r.mp3Quality : r.mp3BitRate) = settings_->quality;
        break;
    case kRecordWma:
        r.wmaOption = settings_->type;
        r.wmaBitRate = settings_->quality;
        break;
    default:
        r.wavRate = settings_->type;
        r.wavBits = settings_->quality;
        break;
    }
    // Rows 0 and 1 are the MP3 ones; without the encoder the box starts at row 2.
    firstRow_ = IsMp3EncoderAvailable() ? 0 : 2;
    if (firstRow_ != 0) {
        HKEY key = nullptr;
        DWORD store = 0, type = 0, size = sizeof store;
        // The link needs a DWORD value of exactly 1; a missing key, a missing value or another
        // type means no link.
        const bool offered = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, 0, KEY_READ, &key) == ERROR_SUCCESS &&
                             RegQueryValueExW(key, kStoreValue, nullptr, &type, reinterpret_cast<BYTE*>(&store), &size) == ERROR_SUCCESS &&
                             type == REG_DWORD && store == 1;
        if (key) RegCloseKey(key);
        if (const HWND placeholder = ::GetDlgItem(m_hWnd, kStoreLink); offered && placeholder) {
            const CString text = LoadPageText(kStoreLinkString);
            ::SetWindowTextW(placeholder, text);
            // The placeholder's rectangle comes in screen coordinates, but a child window is
            // placed in its parent's client coordinates, so both corners are converted.
            RECT place{};
            ::GetWindowRect(placeholder, &place);
            ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&place.left));
            ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&place.right));
            auto link = std::make_unique<CHyperlinkCtrl>();
            // The link is kept only once its window exists, so OnDestroy may find none.
            if (link->Create(text, place, this, kStoreLink)) link_ = std::move(link);
        }
        // An MP3 setting would match no row in the shortened box. As WMA it keeps its channel: MP3
        // stereo, row 1, becomes WMA stereo, row 3, which is entry 1 of the box.
        if (settings_->format == kRecordMp3) settings_->format = kRecordWma;
    }
    const HWND formats = ::GetDlgItem(m_hWnd, kFormatBox);
    // maxRow_ is inclusive: its default of 5 leaves out only row 6, the multichannel one.
    for (int row = firstRow_; row <= maxRow_ && row < kRowCount; ++row) {
        CString item;
        item.Format(u"%s, %s", kRows[row].format == kRecordMp3 ? u"MP3" : kRows[row].format == kRecordWma ? u"WMA" : u"WAV",
                    LoadPageText(kChannelStrings[kRows[row].channel - 1]).GetString());
        ::SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.GetString()));
    }
    int selected = 0;
    // The search runs over table rows; the box's own index is the row less firstRow_.
    for (int row = 0; row < kRowCount; ++row)
        if (kRows[row].format == settings_->format && kRows[row].channel == settings_->channel) {
            selected = row;
            break;
        }
    ::SendMessageW(formats, CB_SETCURSEL, static_cast<WPARAM>(selected - firstRow_), 0);
    // Setting a combo box's selection from code sends no CBN_SELCHANGE, so the controls have to be
    // set up here.
    ShowRow(SelectedRow());
    return TRUE;
}

int CRecordFormatDlg::SelectedRow()
{
    const LRESULT selection = ::SendMessageW(::GetDlgItem(m_hWnd, kFormatBox), CB_GETCURSEL, 0, 0);
    // A box with no selection answers CB_ERR, which is negative.
    if (selection < 0) return -1;
    // Undoes the shift made when the box was filled: without the encoder, entry 1 is row 3, WMA
    // stereo.
    const int row = static_cast<int>(selection) + (IsMp3EncoderAvailable() ? 0 : 2);
    return row < kRowCount ? row : -1;
}

void CRecordFormatDlg::ShowRow(int row)
{
    // With no row chosen nothing can be set, so all the format's controls are hidden.
    if (row < 0) {
        for (int id : {kWmaOption, kOptionLabel, kOptionBox, kSlider, kLowLabel, kValueText, kHighLabel, kFixedText}) Show(id, false);
    } else if (kRows[row].format == kRecordMp3) {
        ShowMp3(static_cast<int>(kRows[row].channel));
    } else if (kRows[row].format == kRecordWma) {
        ShowWma(static_cast<int>(kRows[row].channel));
    } else {
        ShowWav(row == kMultichannelRow);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Also called by OnOptionChange when the mode changes, because the slider then gets another range
// and meaning. Selecting the option from code sends no notification, so this does not call itself
// again.
void CRecordFormatDlg::ShowMp3(int channelCode)
{
    Remembered& r = g_remembered;
    const HWND slider = ::GetDlgItem(m_hWnd, kSlider);
    Show(kWmaOption, false);
    Show(kFixedText, false);
    SetText(kOptionLabel, LoadPageText(kMp3OptionString));
    const HWND options = ::GetDlgItem(m_hWnd, kOptionBox);
    ::SendMessageW(options, CB_RESETCONTENT, 0, 0);
    // The order must match mp3Mode: the bit rate at index 0, the quality at index 1.
    for (UINT id : {kRecordBitRateModeString, kRecordQualityModeString})
        ::SendMessageW(options, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadPageText(id).GetString()));
    ::SendMessageW(options, CB_SETCURSEL, r.mp3Mode, 0);
    if (r.mp3Mode == 1) {
        // In this mode the slider's position is the percentage itself, from 1 to 100.
        SetText(kLowLabel, LoadPageText(kLowString));
        SetText(kHighLabel, LoadPageText(kHighString));
        ::SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(1, 100));
        ::SendMessageW(slider, TBM_SETPOS, TRUE, static_cast<LPARAM>(r.mp3Quality));
        CString value;
        value.Format(u"%d %%", static_cast<int>(r.mp3Quality));
        SetValueText(value);
    } else {
        // In this mode the slider's position is an index into the list, and the end labels show
        // its first and last rates in thousands, 128000 as 128.
        const List list = BitRates(kRecordMp3, channelCode);
        SetText(kLowLabel, KiloText(list.values[0]));
        SetText(kHighLabel, KiloText(list.values[list.count - 1]));
        // Fit also rewrites the remembered rate when this channel's list lacks it, so the text
        // below and OnOK use a rate that is offered. Going back to the former channel does not
        // restore the old one.
        const int index = Fit(list, &r.mp3BitRate);
        ::SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, static_cast<WORD>(list.count - 1)));
        ::SendMessageW(slider, TBM_SETPOS, TRUE, index);
        SetValueText(KbpsText(r.mp3BitRate));
    }
    for (int id : {kOptionLabel, kOptionBox, kValueText, kLowLabel, kHighLabel, kSlider}) Show(id, true);
    ::EnableWindow(slider, TRUE);
}

void CRecordFormatDlg::ShowWma(int channelCode)
{
    Remembered& r = g_remembered;
    const HWND slider = ::GetDlgItem(m_hWnd, kSlider);
    for (int id : {kOptionLabel, kOptionBox, kFixedText}) Show(id, false);
    ::SendMessageW(::GetDlgItem(m_hWnd, kWmaOption), BM_SETCHECK, r.wmaOption ? BST_CHECKED : BST_UNCHECKED, 0);
    const List list = BitRates(kRecordWma, channelCode);
    // Mono leaves both end labels blank; the value text still shows the rate.
    SetText(kLowLabel, channelCode == 1 ? CString() : KiloText(list.values[0]));
    SetText(kHighLabel, channelCode == 1 ? CString() : KiloText(list.values[list.count - 1]));
    // As for MP3, the fitted rate replaces the remembered one before it is shown.
    const int index = Fit(list, &r.wmaBitRate);
    ::SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, static_cast<WORD>(list.count - 1)));
    ::SendMessageW(slider, TBM_SETPOS, TRUE, index);
    SetValueText(KbpsText(r.wmaBitRate));
    for (int id : {kValueText, kLowLabel, kHighLabel, kSlider}) Show(id, true);
    ::EnableWindow(slider, TRUE);
}

void CRecordFormatDlg::ShowWav(bool multichannel)
{
    Remembered& r = g_remembered;
    const HWND slider = ::GetDlgItem(m_hWnd, kSlider);
    // The limit is an index, so the count is one more, capped at the table's size: the default of
    // 1 offers at most two sizes.
    const List sizes{kSampleSizes, std::min<int>(maxBitsIndex_ + 1, static_cast<int>(std::size(kSampleSizes)))};
    // With a single multichannel rate there is nothing to choose, so the option box and the slider
    // are hidden.
    if (multichannel && !multichannelRates_) {
        for (int id : {kOptionLabel, kOptionBox, kValueText, kLowLabel, kHighLabel, kSlider}) Show(id, false);
        // The highest rate and size allowed are put into the remembered values, from where OnOK
        // takes them like a user's choice.
        r.wavRate = kMultichannelSampleRates[std::min<int>(maxMultichannelRateIndex_, static_cast<int>(std::size(kMultichannelSampleRates)) - 1)];
        r.wavBits = sizes.values[sizes.count - 1];
        SetText(kFixedText, CString());
        Show(kFixedText, true);
        return;
    }
    Show(kWmaOption, false);
    Show(kFixedText, false);
    SetText(kOptionLabel, LoadPageText(kRateString));
    // Both lists are the beginning of their table, so an index in the box is also an index in the
    // whole table; OnOptionChange relies on that.
    const List rates = multichannel
                           ? List{kMultichannelSampleRates, std::min<int>(maxMultichannelRateIndex_ + 1, static_cast<int>(std::size(kMultichannelSampleRates)))}
                           : List{kSampleRates, std::min<int>(maxRateIndex_ + 1, static_cast<int>(std::size(kSampleRates)))};
    const HWND options = ::GetDlgItem(m_hWnd, kOptionBox);
    ::SendMessageW(options, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < rates.count; ++i) {
        CString number;
        // A rate of 44100 is shown as 44.100 kHz.
        number.Format(u"%.3f", rates.values[i] * 0.001);
        CString item;
        item.Format(u"%s kHz", number.GetString());
        ::SendMessageW(options, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.GetString()));
    }
    ::SendMessageW(options, CB_SETCURSEL, static_cast<WPARAM>(Fit(rates, &r.wavRate)), 0);
    // In multichannel mode only the rate can be chosen; the sample size stays as remembered.
    if (multichannel) {
        for (int id : {kSlider, kLowLabel, kValueText, kHighLabel}) Show(id, false);
    } else {
        SetText(kLowLabel, DecimalText(sizes.values[0]));
        SetText(kHighLabel, DecimalText(sizes.values[sizes.count - 1]));
        // The slider's position is an index into kSampleSizes, which OnHScroll turns back into the
        // size.
        const int index = Fit(sizes, &r.wavBits);
        ::SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, static_cast<WORD>(sizes.count - 1)));
        ::SendMessageW(slider, TBM_SETPOS, TRUE, index);
        CString bits;
        bits.Format(kRecordBitsString, static_cast<int>(r.wavBits));
        SetText(kValueText, bits);
        for (int id : {kSlider, kLowLabel, kValueText, kHighLabel}) Show(id, true);
        ::EnableWindow(slider, TRUE);
    }
    Show(kOptionLabel, true);
    Show(kOptionBox, true);
}

void CRecordFormatDlg::OnFormatChange() { ShowRow(SelectedRow()); }

// Stores the option box's choice. For MP3 that is the mode and the controls are rebuilt; for WAV
// it is the sample rate and nothing else changes. WMA does not use the box.
void CRecordFormatDlg::OnOptionChange()
{
    const int row = SelectedRow();
    if (row < 0) return;
    const LRESULT selection = ::SendMessageW(::GetDlgItem(m_hWnd, kOptionBox), CB_GETCURSEL, 0, 0);
    if (selection < 0) return;
    if (kRows[row].format == kRecordMp3) {
        g_remembered.mp3Mode = static_cast<DWORD>(selection);
        ShowMp3(static_cast<int>(kRows[row].channel));
    } else if (kRows[row].format == kRecordWav) {
        const bool multichannel = row == kMultichannelRow;
        const DWORD* list = multichannel ? kMultichannelSampleRates : kSampleRates;
        const int count = multichannel ? static_cast<int>(std::size(kMultichannelSampleRates)) : static_cast<int>(std::size(kSampleRates));
        if (selection < count) g_remembered.wavRate = list[selection];
    }
}

// Takes the position from the slider itself, not from the message, stores what it stands for in
// the current format and updates the value text.
LRESULT CRecordFormatDlg::OnHScroll(WPARAM, LPARAM)
{
    const int row = SelectedRow();
    if (row < 0) return 0;
    const int position = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, kSlider), TBM_GETPOS, 0, 0));
    Remembered& r = g_remembered;
    const DWORD format = kRows[row].format;
    const int channelCode = static_cast<int>(kRows[row].channel);
    // This test must come before the next one, which would take an MP3 percentage for an index
    // into the bit rates.
    if (format == kRecordMp3 && r.mp3Mode == 1) {
        r.mp3Quality = static_cast<DWORD>(position);
        CString value;
        value.Format(u"%d %%", position);
        SetValueText(value);
    } else if (format == kRecordMp3 || format == kRecordWma) {
        const List list = BitRates(format, channelCode);
        // A position outside the list changes nothing.
        if (position < 0 || position >= list.count) return 0;
        (format == kRecordMp3 ? r.mp3BitRate : r.wmaBitRate) = list.values[position];
        SetValueText(KbpsText(list.values[position]));
    } else {
        // Bounded both by the device's limit and by the table, as the range set in ShowWav is.
        if (position < 0 || position > maxBitsIndex_ || position >= static_cast<int>(std::size(kSampleSizes))) return 0;
        r.wavBits = kSampleSizes[position];
        CString bits;
        bits.Format(kRecordBitsString, static_cast<int>(r.wavBits));
        SetText(kValueText, bits);
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return 0;
}

void CRecordFormatDlg::OnWmaOption()
{
    g_remembered.wmaOption = ::SendMessageW(::GetDlgItem(m_hWnd, kWmaOption), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void CRecordFormatDlg::OnOK()
{
    const int row = SelectedRow();
    // With no row selected the caller's settings stay as they are, though the dialog still ends
    // with IDOK.
    if (row >= 0) {
        const Remembered& r = g_remembered;
        settings_->format = kRows[row].format;
        settings_->channel = kRows[row].channel;
        if (settings_->format == kRecordMp3) {
            settings_->type = r.mp3Mode;
            // The reverse of the loading in OnInitDialog: a quality of 60 % gives type 1 and
            // quality 60, a rate of 128 kbps gives type 0 and quality 128000.
            settings_->quality = r.mp3Mode == 1 ? r.mp3Quality : r.mp3BitRate;
        } else if (settings_->format == kRecordWma) {
            settings_->type = r.wmaOption;
            settings_->quality = r.wmaBitRate;
        } else {
            settings_->type = r.wavRate;
            settings_->quality = r.wavBits;
        }
    }
    EndDialog(IDOK);
}

// Starts from the base address with action=1 and adds the software's name, version and language as
// far as the registry has them.
CString CRecordFormatDlg::StoreAddress(WORD language)
{
    CString address;
    address.Format(u"%s?action=%lu", kStoreBase, 1ul);
    CString subKey;
    subKey.Format(u"SOFTWARE\\Tavrin Tech\\Software Installed\\%s\\%d", kSoftwareName, static_cast<int>(language));
    HKEY key = nullptr;
    // Without the software's key for this language the address carries the action alone.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return address;
    address += u"&swid=" + PercentEncoded(kSoftwareName);
    WCHAR version[130] = {};
    // The size is in bytes: 130 characters of two bytes each.
    DWORD type = 0, size = 260;
    if (RegQueryValueExW(key, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(version), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // A registry string may lack its closing zero, so one is set after the data. The size
        // comes back in bytes: 6 bytes of "1.2" put it at index 3, and a full buffer at the last
        // index, 129.
        version[std::min<DWORD>(size / sizeof(WCHAR), 129)] = 0;
        address += u"&swver=" + PercentEncoded(CString(version));
    }
    // Only the presence of SoftwareID matters: no buffer is passed, and what is added is the
    // language the caller gave.
    size = 0;
    if (RegQueryValueExW(key, u"SoftwareID", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        CString lang;
        lang.Format(u"%lu", static_cast<unsigned long>(language));
        address += u"&swlang=" + lang;
    }
    RegCloseKey(key);
    return address;
}

void CRecordFormatDlg::OnStoreLink() { ::ShellExecuteW(nullptr, nullptr, StoreAddress(language_), nullptr, nullptr, SW_SHOW); }

void CRecordFormatDlg::OnDestroy()
{
    // The link's window is destroyed before the object that wraps it is freed, and both go before
    // the base class handles the message.
    if (link_ && link_->m_hWnd) link_->DestroyWindow();
    link_.reset();
    CDialog::OnDestroy();
}

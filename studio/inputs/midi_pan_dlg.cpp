/*
 * Drives the popup that places a MIDI channel by moving a puck on a round pad, a height slider, a
 * spread slider and typed numbers. Input from mouse, wheel, sliders and edits becomes percent and
 * degrees, and WritePlace or WriteSpread turn these into a SourcePosition for the channel's
 * control. Changes come back through EventCallback, which posts them to the window, where
 * RefreshPosition reads the device again and redraws. The value labels double as storage:
 * ApplyFromLabels takes distance and height from their text, so a caller sets the label first.
 * Attach must run before the popup is shown, since the first show builds the skin and fills the
 * controls from the device.
 */
#include "studio/inputs/midi_pan_dlg.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"
#include "studio/inputs/source_panel.h"

namespace {

inline constexpr WCHAR kPanSection[] = u"Studio\\MIDIPan";
constexpr double kRadiansPerDegree = 0.017453292;
constexpr double kDegreesPerRadian = 57.295776;
// 600 slider positions over 180 degrees: a spread of 90 degrees stands at position 300.
// WriteSpread does the reverse conversion and must change together with this.
constexpr double kSpreadPerDegree = 3.3333333;
// WritePlace puts this mask on its write in place of the full one used for its read; the fields it
// changes are Distance, Azimuth and Elevation.
constexpr DWORD kPlaceMask = 67;
// Ids of the repeat timers that move the height after a wheel turn with the middle button down.
// PumpPanTimers names them too, so that they keep ticking during a drag.
constexpr UINT kWheelUpTimer = 22080;
constexpr UINT kWheelDownTimer = 22081;
constexpr UINT kWheelPeriodMs = 150;
constexpr int kWheelTimerStep = 25;
constexpr int kWheelDelta = 120;
// Enough for the longest azimuth in the label's own format, such as -179.9.
constexpr int kEditChars = 6;
constexpr DWORD kEditStyle = 0x40810000;
inline constexpr WCHAR kEditClass[] = u"Edit";
// Byte 3 of a position event: what moved.
constexpr DWORD kSpreadChange = 10;
// The pad's picture beside the skin sections, and the pen of the spread arc drawn on it.
inline constexpr WCHAR kPadPicture[] = u"\\Theme\\Studio\\MIDIPad.bmp";
// A COLORREF holds blue, green, red from the high byte down, so this is cyan and not yellow.
constexpr COLORREF kSpreadArcColour = 0xFFFF00;
constexpr UINT kPadCaptionFirst = 25024;
constexpr UINT kPadCaptionLast = 25027;

// Strings of the resource library: the title, the captions by control, the buttons.
constexpr UINT kTitleString = 170;
constexpr UINT kAzimuthString = 169;
constexpr UINT kDegreesString = 52;
constexpr UINT kResetString = 177;
constexpr UINT kCloseString = 178;
struct Caption {
    UINT id;
    UINT string;
};
constexpr Caption kCaptions[] = {{25012, 171}, {25013, 172}, {25022, 161}, {25023, 162},
                                 {25024, 163}, {25025, 164}, {25026, 165}, {25027, 166}};
// Kept apart from kCaptions because SetupSkin appends the percent sign to these texts itself.
constexpr Caption kPercentCaptions[] = {{25015, 174}, {25016, 175}, {25017, 176}};
constexpr UINT kAzimuthCaption = 25014;
constexpr UINT kBlankCaption = 25028;
// What a popup without a source control hides.
constexpr UINT kInteractiveOnly[] = {25024, 25025, 25026, 25027, 25012, 25013, 25014, 25015, 25016, 25017, 25028,
                                     kPanAzimuthText, kPanDistanceText, kPanToHorizontal, kPanToVertical,
                                     kPanHeightZero, kPanReset};

// A NaN would pass through unchanged; LabelValue and OnEditDone filter non-finite numbers before
// they get here.
double Clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Left and top edges belong to the rectangle, right and bottom do not, so adjoining rectangles
// share no point.
bool Inside(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

// 2.5 gives 3, -2.5 gives -3 and -2.4 gives -2; a plain cast would pull every fraction towards
// zero.
int RoundAway(double value) { return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5); }

// One C() from the centre counts as 400 %, on both axes, so the pad has to be square. With C() at
// 100, a point 50 pixels right of the centre is 50 * 400 / 100 = 200 %. Points beyond the rim give
// more than 400; the callers limit that.
double PanPad::DistanceOf(POINT point) const
{
    const int c = C();
    const double dx = std::abs(point.x - pad.left - c) * kPanTopPercent / c;
    const double dy = std::abs(point.y - pad.top - c) * kPanTopPercent / c;
    return std::sqrt(dx * dx + dy * dy);
}

// The horizontal offset is the first argument of atan2 and the upward one the second, so 0 degrees
// points up, 90 right and -90 left. The exact centre gives 0.
double PanPad::AzimuthOf(POINT point) const
{
    const int c = C();
    return std::atan2(static_cast<double>(point.x - pad.left - c), static_cast<double>(c + pad.top - point.y)) * kDegreesPerRadian;
}

// Inverse of DistanceOf and AzimuthOf, with 0.0025 standing for 1/400. With C() at 100, azimuth 90
// and distance 200 move the centre 50 pixels right. The half puck and one pixel subtracted here
// are what CentreOf adds back; change both together. Rounding to pixels makes one pixel worth 4 %
// on such a pad.
POINT PanPad::CornerFor(double azimuth, double distance) const
{
    const int c = C();
    const double angle = azimuth * kRadiansPerDegree;
    return {RoundAway(c * std::sin(angle) * distance * 0.0025) + pad.left + c - puck.cx / 2 - 1,
            pad.top + c - puck.cy / 2 - 1 - RoundAway(c * distance * std::cos(angle) * 0.0025)};
}

BEGIN_MESSAGE_MAP(CMidiPanDlg, CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_MESSAGE(WM_KVSD_PANEVENT, OnPanEvent)
END_MESSAGE_MAP()

CMidiPanDlg::CMidiPanDlg() = default;

// Events carry this object as their context, so the subscription has to end before the members go,
// also for a popup that never went through DestroyWindow.
CMidiPanDlg::~CMidiPanDlg() { ReleaseObjects(); }

// Without an owner the call fails before anything is released, so an earlier attachment stays. A
// null control is accepted: the popup then shows its title and Refresh hides the interactive
// controls.
BOOL CMidiPanDlg::Attach(CStudioDevice* device, IUnknown* source, IKVChannelLevel* control, HWND owner)
{
    if (!owner) return FALSE;
    ReleaseObjects();
    device_ = device;
    source_ = ComRef<IUnknown>::Share(source);
    control_ = ComRef<IKVChannelLevel>::Share(control);
    owner_ = owner;
    if (control_) {
        notify_.AttachObject(control_.Get());
        cookie_ = notify_.Advise(&CMidiPanDlg::EventCallback, this);
    }
    return TRUE;
}

// The subscription ends first, while the control it was made on is still held.
void CMidiPanDlg::ReleaseObjects()
{
    notify_.Detach();
    cookie_ = 0;
    source_.Reset();
    control_.Reset();
}

// The timer and the number edit depend on this window, so they are dealt with before the base
// class destroys it.
BOOL CMidiPanDlg::DestroyWindow()
{
    if (wheelTimer_) KillTimer(wheelTimer_);
    wheelTimer_ = 0;
    ReleaseObjects();
    CloseEdit();
    return CDialog::DestroyWindow();
}

// Passes on position changes and ignores other events. The top byte of p2 says what moved and is
// what RefreshPosition switches on.
HRESULT CMidiPanDlg::EventCallback(ULONG event, ULONG p1, ULONG p2, void* context)
{
    auto* self = static_cast<CMidiPanDlg*>(context);
    // Runs on the server's thread: the change is handed to the window.
    if (self && event == kEventFeatureChange && p1 == kP1Position) self->PostMessage(WM_KVSD_PANEVENT, 0, static_cast<LPARAM>(p2));
    return 0;
}

LRESULT CMidiPanDlg::OnPanEvent(WPARAM, LPARAM p2)
{
    // The user's own change is under way, or this is the device's echo of the change just let go.
    if (dragging_) return 0;
    // The flag works once: it swallows a single event after a release, and the next one refreshes
    // the display again.
    if (released_) {
        released_ = FALSE;
        return 0;
    }
    RefreshPosition(static_cast<DWORD>(p2));
    return 0;
}

// The skin is built at the first show; if that failed, built_ is still FALSE and the next show
// tries again. Hiding ends a drag, because OnPanEvent ignores device changes as long as dragging_
// is set.
void CMidiPanDlg::OnShowWindow(BOOL show, UINT)
{
    if (show) {
        if (!built_) SetupSkin();
        Refresh();
    } else {
        dragging_ = FALSE;
    }
    Default();
}

void CMidiPanDlg::SetupSkin()
{
    theme_ = std::make_unique<CThemeHost>();
    if (!theme_->LoadTheme(this, SourcesResourcePath(AfxGetInstanceHandle()), kPanSection, kSourcesSkinFlags)) return;
    CThemeHost& t = *theme_;
    ZonLabelWP label;
    t.AttachLabel(&label, kPanTitle, kTitleString);
    for (const Caption& caption : kCaptions) t.AttachLabel(&label, caption.id, caption.string);
    for (const Caption& caption : kPercentCaptions) {
        t.AttachLabel(&label, caption.id, 0);
        label.SetText(CString(LoadSourcesText(caption.string).Str() + u" (%)"), TRUE);
    }
    t.AttachLabel(&label, kAzimuthCaption, 0);
    label.SetText(CString(LoadSourcesText(kAzimuthString).Str() + u" (" + LoadSourcesText(kDegreesString).Str() + u")"), TRUE);
    t.AttachLabel(&label, kBlankCaption, 0);
    label.SetText(u"", TRUE);
    ZonButtonWP button;
    t.AttachButton(&button, kPanReset);
    t.SetButtonTextRes(&button, kResetString);
    t.AttachButton(&button, kPanClose);
    t.SetButtonTextRes(&button, kCloseString);
    t.AttachButton(&puck_, kPanPuck);
    t.AttachLabel(&heightText_, kPanHeightText, 0);
    t.AttachScrollBar(&heightSlider_, kPanHeightSlider);
    heightSlider_.SetStep(0);
    height_.SetSliderAndLabel(&heightSlider_, &heightText_);
    t.AttachLabel(&spreadText_, kPanSpreadText, 0);
    t.AttachScrollBar(&spreadSlider_, kPanSpreadSlider);
    spreadSlider_.SetStep(0);
    spread_.SetSliderAndLabel(&spreadSlider_, &spreadText_);
    t.AttachLabel(&label, kPanPad, 0);
    label.GetRect(&padLabel_);
    label.Command5(CString(CComponentSettings::GetModuleFolder(AfxGetInstanceHandle()).Str() + kPadPicture), FALSE);
    // RedrawPad draws on copies of this image, so it must be taken before the first arc. Zero
    // sizes keep the image's own size. Without an image cleanPad_ stays empty and RedrawPad does
    // nothing.
    if (HBITMAP image = label.GetImage())
        cleanPad_.reset(static_cast<HBITMAP>(CopyImage(image, IMAGE_BITMAP, 0, 0, 0)));
    built_ = TRUE;
}

// The flag is stored even without a skin, since clicks, drags and the wheel test it as well. The
// puck, the pad and the close button are not in the list and stay visible.
void CMidiPanDlg::SetInteractive(BOOL on)
{
    interactive_ = on;
    if (!theme_) return;
    ZonLabelWP control;
    for (UINT id : kInteractiveOnly) {
        theme_->AttachLabel(&control, id, 0);
        control.SetStateFlag1(on, TRUE);
    }
    height_.Show(on, TRUE);
    spread_.Show(on, TRUE);
}

// Fills the whole popup from the device, on each show and after a reset. Geometry comes first
// because placing the puck needs it, and the slider ranges are set before the positions.
void CMidiPanDlg::Refresh()
{
    if (!built_) return;
    RECT puck{};
    puck_.GetRect(&puck);
    geometry_.puck = {puck.right - puck.left, puck.bottom - puck.top};
    // The inset keeps the puck within the pad label at full distance. A label from 0 to 221 and a
    // puck 20 wide give an inset of 11, a pad from 11 to 210 and a C() of 100: the centre then
    // runs from 11 to 211 and the puck covers 0 to 20 at the far left.
    const int inset = geometry_.puck.cx / 2 + 1;
    geometry_.pad = {padLabel_.left + inset, padLabel_.top + inset, padLabel_.right - inset, padLabel_.bottom - inset};
    FeatureInfo info{};
    if (source_ && SUCCEEDED(CallMethod(source_.Get(), 3, &info))) {
        ZonLabelWP title;
        theme_->AttachLabel(&title, kPanTitle, 0);
        title.SetText(CString(LoadSourcesText(kTitleString).Str() + u" - " + FieldText(info.DisplayName, sizeof info.DisplayName).Str()), TRUE);
    }
    if (!control_) return SetInteractive(FALSE);
    minimum_ = SourcePosition{};
    minimum_.Mask = KIVA_POSITION_ALL;
    minimum_.Azimuth = minimum_.Elevation = minimum_.Spread = -180.0f;
    maximum_ = SourcePosition{};
    maximum_.Azimuth = maximum_.Spread = 180.0f;
    maximum_.Scale = 1000.0f;
    step_ = SourcePosition{};
    step_.Azimuth = step_.Elevation = step_.Scale = step_.Spread = 0.1f;
    // default_ is kept for the reset button, which writes it back as a whole position.
    if (FAILED(control_->PositionRanges(&minimum_, &maximum_, &step_, &default_))) return;
    height_.SetRange(0, static_cast<int>(kPanTopPercent), 1.0f);
    spread_.SetRange(0, kSpreadTop, 1.0f);
    SourcePosition position{};
    double horizontal = 0, heightPercent = 0;
    int spread = 0;
    if (!ReadPosition(&position, &horizontal, &heightPercent, &spread)) return SetInteractive(FALSE);
    // Must come before ShowPlace: RedrawPad repaints the directions on the pad only when
    // interactive_ is set.
    SetInteractive(TRUE);
    ShowPlace(position, horizontal);
    ShowHeight(static_cast<int>(heightPercent));
    ShowSpread(spread);
}

// Splits the distance by the elevation into a horizontal and a vertical part, both in percent of
// Reference. Distance 2, Reference 1 and elevation 30 give 173 % horizontally and 100 % in height.
// The absolute value shows a negative elevation as a positive height. A zero Reference or Scale
// gives 0 for both instead of a division by zero. On failure the outputs stay untouched.
BOOL CMidiPanDlg::ReadPosition(SourcePosition* position, double* horizontal, double* heightPercent, int* spreadPosition)
{
    if (!control_) return FALSE;
    SourcePosition r{};
    r.Mask = KIVA_POSITION_ALL;
    r.Reserved40 = 0;
    if (FAILED(control_->GetPosition(&r))) return FALSE;
    const double elevation = r.Elevation * kRadiansPerDegree;
    const bool scaled = r.Reference * r.Scale != 0.0f;
    *horizontal = scaled ? std::abs(RoundAway(std::cos(elevation) * r.Distance * 100.0 / r.Reference)) : 0;
    *heightPercent = scaled ? std::abs(RoundAway(std::sin(elevation) * r.Distance * 100.0 / r.Reference)) : 0;
    *spreadPosition = std::abs(RoundAway(r.Spread * kSpreadPerDegree));
    *position = r;
    return TRUE;
}

// Changes the display and writes nothing to the device, so it can answer device events without
// causing new ones.
void CMidiPanDlg::ShowPlace(const SourcePosition& position, double horizontal)
{
    MovePuck(geometry_.CornerFor(position.Azimuth, horizontal));
    RedrawPad(TRUE);
    SetValueText(kPanAzimuthText, u"%.1f", position.Azimuth);
    SetValueText(kPanDistanceText, u"%.1f", horizontal);
}

void CMidiPanDlg::MovePuck(POINT corner)
{
    puck_.SetRecord24(corner.x, corner.y, geometry_.puck.cx, geometry_.puck.cy, SWP_NOSIZE);
    Invalidate(FALSE);
}

// Each call starts from a fresh copy of the clean image, so old arcs do not pile up. If the
// position cannot be read, it returns before the label is touched and the former picture stays.
BOOL CMidiPanDlg::RedrawPad(BOOL withArc)
{
    if (!theme_ || !cleanPad_) return FALSE;
    std::unique_ptr<HBITMAP__, BitmapDeleter> pad(static_cast<HBITMAP>(CopyImage(cleanPad_.get(), IMAGE_BITMAP, 0, 0, 0)));
    if (!pad) return FALSE;
    if (withArc) {
        SourcePosition position{};
        double horizontal = 0, heightPercent = 0;
        int spread = 0;
        if (!ReadPosition(&position, &horizontal, &heightPercent, &spread)) return FALSE;
        // Arc draws a full circle when start and end coincide, so a spread of zero must not reach
        // it.
        if (spread > 0) DrawSpreadArc(pad.get(), position, static_cast<int>(horizontal));
    }
    ZonLabelWP label;
    theme_->AttachLabel(&label, kPanPad, 0);
    label.Command(ZON_LABEL_BITMAP, reinterpret_cast<LONG_PTR>(pad.get()), TRUE);
    // The directions written on the pad paint over the new image.
    if (interactive_)
        for (UINT id = kPadCaptionFirst; id <= kPadCaptionLast; ++id) {
            ZonLabelWP caption;
            theme_->AttachLabel(&caption, id, 0);
            caption.SetStateFlag1(FALSE, FALSE);
            caption.SetStateFlag1(TRUE, TRUE);
        }
    ::InvalidateRect(m_hWnd, &padLabel_, FALSE);
    return TRUE;
}

void CMidiPanDlg::DrawSpreadArc(HBITMAP pad, const SourcePosition& position, int horizontal)
{
    // In the bitmap's coordinates: the circle about the pad's centre at the puck's distance, from the
    // direction of azimuth + spread counterclockwise to azimuth - spread.
    const int a = (padLabel_.right - padLabel_.left) / 2;
    // With a label 221 wide, a puck of 20 and 200 %, a is 110 and the radius is (110 - 10) * 200 /
    // 400 + 2 = 52.
    const int radius = (a - geometry_.puck.cx / 2) * horizontal / 400 + 2;
    const auto onBitmap = [&](double azimuth) {
        const POINT corner = geometry_.CornerFor(azimuth, horizontal);
        return POINT{corner.x + geometry_.puck.cx - geometry_.pad.left, corner.y + geometry_.puck.cy - geometry_.pad.top};
    };
    // Arc uses these points as directions from the centre, so they need not lie exactly on the
    // circle. At azimuth 0 and spread 45 it runs from 45 degrees over the top to -45.
    const POINT start = onBitmap(position.Azimuth + position.Spread);
    const POINT end = onBitmap(position.Azimuth - position.Spread);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, kSpreadArcColour);
    SelectObject(dc, pad);
    SelectObject(dc, pen);
    Arc(dc, a + radius + 1, a + radius + 1, a - radius + 1, a - radius + 1, start.x, start.y, end.x, end.y);
    // A pen cannot be deleted while selected. Deleting the DC first frees both the pen and the
    // bitmap, which the pad label takes next.
    DeleteDC(dc);
    DeleteObject(pen);
}

// Height changes from the slider, the wheel and the zero button take the horizontal place from the
// puck as drawn, not from the labels.
POINT CMidiPanDlg::PuckCentre()
{
    RECT rect{};
    puck_.GetRect(&rect);
    return geometry_.CentreOf({rect.left, rect.top});
}

void CMidiPanDlg::ShowHeight(int position)
{
    height_.SetPos(position);
    SetValueText(kPanHeightText, u"%.0f", position);
}

void CMidiPanDlg::ShowSpread(int position)
{
    spread_.SetPos(position);
    SetValueText(kPanSpreadText, u"%.0f", position);
}

// The value is a double so that callers may pass an int: Format takes variable arguments, and a %f
// there needs a real double.
void CMidiPanDlg::SetValueText(UINT id, LPCWSTR format, double value)
{
    if (!theme_) return;
    ZonLabelWP label;
    theme_->AttachLabel(&label, id, 0);
    CString text;
    text.Format(format, value);
    label.SetText(text, TRUE);
}

// Text that gives no finite number counts as 0, as does a popup without a skin, so callers can
// calculate with the result directly.
double CMidiPanDlg::LabelValue(UINT id)
{
    if (!theme_) return 0;
    ZonLabelWP label;
    theme_->AttachLabel(&label, id, 0);
    WCHAR text[32] = {};
    label.GetText14(text, 32);
    const double value = WideToDouble(text);
    return std::isfinite(value) ? value : 0.0;
}

// Common path of drags, typed numbers, axis buttons and the double-click. Distance and height out
// of range are clamped and their labels corrected. The azimuth is not clamped, but what goes to
// the device is computed from the puck's centre in pixels: a typed 270 is written as -90, and with
// C() at 100 a typed 201 % as 200 %.
void CMidiPanDlg::ApplyFromLabels(double azimuth)
{
    SetValueText(kPanAzimuthText, u"%.1f", azimuth);
    double distance = LabelValue(kPanDistanceText);
    if (distance < 0 || distance > kPanTopPercent) {
        distance = Clamp(distance, 0, kPanTopPercent);
        SetValueText(kPanDistanceText, u"%.1f", distance);
    }
    double heightPercent = LabelValue(kPanHeightText);
    if (heightPercent < 0 || heightPercent > kPanTopPercent) {
        heightPercent = Clamp(heightPercent, 0, kPanTopPercent);
        SetValueText(kPanHeightText, u"%.0f", heightPercent);
    }
    const POINT corner = geometry_.CornerFor(azimuth, distance);
    const POINT centre = geometry_.CentreOf(corner);
    // The puck's centre stays on the pad (at most the pad's radius from its centre).
    if (!Inside(padLabel_, centre)) return;
    MovePuck(corner);
    RedrawPad(TRUE);
    if (WritePlace(centre, RoundAway(heightPercent))) ShowHeight(RoundAway(heightPercent));
}

// Inverse of ReadPosition. The current position is read first because Reference is needed to turn
// percent into a distance: height 150, horizontal 200 and Reference 2 give 250 * 2 * 0.01 = 5, at
// an elevation of about 36.9 degrees.
BOOL CMidiPanDlg::WritePlace(POINT centre, int heightPercent)
{
    if (!control_) return FALSE;
    SourcePosition r{};
    r.Mask = KIVA_POSITION_ALL;
    if (FAILED(control_->GetPosition(&r))) return FALSE;
    r.Mask = kPlaceMask;
    const double d = geometry_.DistanceOf(centre);
    r.Distance = static_cast<float>(std::sqrt(static_cast<double>(heightPercent) * heightPercent + d * d) * r.Reference * 0.01);
    r.Azimuth = static_cast<float>(geometry_.AzimuthOf(centre));
    const int level = RoundAway(d);
    // With the puck at the centre the source is straight above, so the elevation is 90 even at
    // height 0, where atan2 would give 0.
    r.Elevation = level == 0 ? 90.0f : static_cast<float>(std::atan2(static_cast<double>(heightPercent), static_cast<double>(level)) * kDegreesPerRadian);
    r.Reserved40 = 0;
    return SUCCEEDED(control_->SetPosition(r));
}

BOOL CMidiPanDlg::WriteSpread(int position)
{
    if (!control_) return FALSE;
    SourcePosition r{};
    r.Mask = KIVA_POSITION_SPREAD;
    // Integer division writes whole degrees: positions 300 to 303 all give 90, and 304 gives 91.
    r.Spread = static_cast<float>(position * 180 / kSpreadTop);
    return SUCCEEDED(control_->SetPosition(r));
}

// The device is read whatever the event says, so an unreadable position hides the controls even
// for an event that is otherwise ignored; Refresh is what brings them back. A p of 0x0A000000 has
// 10 in its top byte and updates the spread alone.
HRESULT CMidiPanDlg::RefreshPosition(DWORD p)
{
    SourcePosition position{};
    double horizontal = 0, heightPercent = 0;
    int spread = 0;
    if (!ReadPosition(&position, &horizontal, &heightPercent, &spread)) {
        SetInteractive(FALSE);
        return E_FAIL;
    }
    switch ((p >> 24) & 0xFF) {
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
        ShowPlace(position, horizontal);
        ShowHeight(static_cast<int>(heightPercent));
        break;
    case kSpreadChange:
        ShowSpread(spread);
        break;
    default: break;
    }
    return S_OK;
}

// The popup does not destroy itself but asks its owner. SendMessage returns after the owner has
// handled the request, so callers must not touch members afterwards.
void CMidiPanDlg::Close()
{
    if (owner_) ::SendMessageW(owner_, WM_KVSD_CLOSEPAN, 0, 0);
}

void CMidiPanDlg::OnClose() { Close(); }

BOOL CMidiPanDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // The number edit over a label has the label's id: its notifications are no clicks.
    if (HIWORD(wParam) != 0) return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case kPanClose:
    case IDCANCEL:
        Close();
        return TRUE;
    case kPanToHorizontal:
    case kPanToVertical: {
        if (!interactive_) return TRUE;
        RECT rect{};
        puck_.GetRect(&rect);
        POINT corner{rect.left, rect.top};
        const POINT centreCorner = geometry_.CornerFor(0, 0);
        // One coordinate is taken from the pad's centre and the other kept, which drops the puck
        // onto an axis. From 50 right and 50 up with C() at 100, the horizontal button leaves 50
        // right: 282.8 % becomes 200 % at azimuth 90.
        if (id == kPanToHorizontal) corner.y = centreCorner.y;
        else corner.x = centreCorner.x;
        const POINT centre = geometry_.CentreOf(corner);
        SetValueText(kPanDistanceText, u"%.1f", geometry_.DistanceOf(centre));
        ApplyFromLabels(geometry_.AzimuthOf(centre));
        return TRUE;
    }
    case kPanHeightZero:
        ShowHeight(0);
        WritePlace(PuckCentre(), 0);
        return TRUE;
    case kPanReset:
        if (control_) {
            SourcePosition reset = default_;
            reset.Mask = KIVA_POSITION_ALL;
            reset.Reserved40 = 0;
            control_->SetPosition(reset);
        }
        // Reads the position back, so the popup shows what the device holds and not what was asked
        // for.
        Refresh();
        return TRUE;
    case kPanAzimuthText:
    case kPanDistanceText:
    case kPanSpreadText:
    case kPanHeightText:
        if (interactive_) OpenEdit(id);
        return TRUE;
    default: break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// One edit is open at a time, and opening another discards what was typed in the first. The edit
// kept in closed_ is freed here, when its notification is long over. edit_ is set after the window
// exists, so a failed creation leaves no edit behind.
void CMidiPanDlg::OpenEdit(UINT id)
{
    CloseEdit();
    closed_.reset();
    ZonLabelWP label;
    theme_->AttachLabel(&label, id, 0);
    RECT rect{};
    label.GetRect(&rect);
    auto edit = std::make_unique<CNumEdit>();
    if (!edit->CreateEx(0, kEditClass, u"", kEditStyle, rect, this, id)) return;
    edit_ = std::move(edit);
    editId_ = id;
    edit_->SendMessage(WM_SETFONT, static_cast<WPARAM>(label.GetValueC()), TRUE);
    edit_->SendMessage(EM_LIMITTEXT, kEditChars, 0);
    WCHAR text[32] = {};
    label.GetText14(text, 32);
    edit_->SetWindowText(text);
    edit_->SetFocus();
    edit_->SendMessage(EM_SETSEL, 0, -1);
    edit_->SendMessage(EM_SCROLLCARET, 0, 0);
}

void CMidiPanDlg::CloseEdit()
{
    if (!edit_) return;
    // edit_ is emptied before the window goes: a notification sent during DestroyWindow then finds
    // no edit in OnEditDone and is ignored.
    std::unique_ptr<CNumEdit> closing = std::move(edit_);
    if (closing->m_hWnd) closing->DestroyWindow();
    closed_ = std::move(closing);
    editId_ = 0;
}

LRESULT CMidiPanDlg::OnEditDone(WPARAM wParam, LPARAM)
{
    const UINT id = static_cast<UINT>(wParam);
    if (!edit_ || id != editId_) return 0;
    // Both the modified flag and the value must be read before CloseEdit destroys the window. An
    // edit opened and left unchanged writes nothing to the device.
    const bool typed = edit_->m_hWnd && edit_->SendMessage(EM_GETMODIFY, 0, 0);
    const double value = edit_->GetValue();
    CloseEdit();
    if (!typed || !std::isfinite(value)) return 0;
    switch (id) {
    case kPanAzimuthText: ApplyFromLabels(value); break;
    case kPanDistanceText:
        // The raw number goes into the label, and ApplyFromLabels reads it back and limits it: a
        // typed 500 ends as 400.0.
        SetValueText(kPanDistanceText, u"%.1f", value);
        ApplyFromLabels(LabelValue(kPanAzimuthText));
        break;
    case kPanHeightText:
        if (dragging_) break;
        SetValueText(kPanHeightText, u"%.0f", value);
        ApplyFromLabels(LabelValue(kPanAzimuthText));
        break;
    case kPanSpreadText: {
        // Typed spread is in slider positions, not degrees: 700 becomes 600, which WriteSpread
        // sends as 180 degrees.
        const double spread = Clamp(value, 0, kSpreadTop);
        if (spread != value) SetValueText(kPanSpreadText, u"%.0f", spread);
        if (WriteSpread(static_cast<int>(spread))) {
            ShowSpread(static_cast<int>(spread));
        }
        break;
    }
    default: break;
    }
    return 0;
}

// Capture keeps the moves coming when the pointer leaves the window. A press elsewhere gives the
// dialog the focus, taking it from an open number edit.
BOOL CMidiPanDlg::OnMouseDown(POINT point)
{
    RECT puck{};
    puck_.GetRect(&puck);
    if (interactive_ && Inside(puck, point)) {
        dragging_ = TRUE;
        ::SetCapture(m_hWnd);
        return TRUE;
    }
    SetFocus();
    return FALSE;
}

BOOL CMidiPanDlg::OnDoubleClick(POINT point)
{
    RECT puck{};
    puck_.GetRect(&puck);
    if (!interactive_ || !Inside(puck, point)) return FALSE;
    // The puck goes back to the centre.
    SetValueText(kPanDistanceText, u"%.1f", 0.0);
    // At distance 0 CornerFor gives the same corner for every azimuth, so the label's value serves
    // as it is.
    ApplyFromLabels(LabelValue(kPanAzimuthText));
    return TRUE;
}

// Each move goes to the device through ApplyFromLabels, which reads the distance label, so that is
// set first. Beyond the rim the puck stays at 400 % in the pointer's direction: with C() at 100, a
// pointer 150 pixels to the right gives 600 % and the puck stops at 100 pixels.
void CMidiPanDlg::OnMouseMove(POINT point)
{
    if (!dragging_) return;
    const double distance = geometry_.DistanceOf(point);
    const double azimuth = geometry_.AzimuthOf(point);
    if (distance > kPanTopPercent) {
        MovePuck(geometry_.CornerFor(azimuth, kPanTopPercent));
        SetValueText(kPanDistanceText, u"%.1f", kPanTopPercent);
    } else {
        MovePuck({point.x - geometry_.puck.cx / 2 - 1, point.y - geometry_.puck.cy / 2 - 1});
        SetValueText(kPanDistanceText, u"%.1f", distance);
    }
    ApplyFromLabels(azimuth);
    PumpPanTimers();
}

// Runs on every left button release, with or without a drag, and so also stops a running wheel
// timer.
void CMidiPanDlg::EndDrag()
{
    if (dragging_) ::ReleaseCapture();
    dragging_ = FALSE;
    if (wheelTimer_) KillTimer(wheelTimer_);
    wheelTimer_ = 0;
}

void CMidiPanDlg::PumpPanTimers()
{
    // A long drag must not starve the wheel and the skin's own timers; other ticks are dropped.
    MSG message{};
    bool dispatched = false;
    // The null window takes timer messages of all windows of this thread. At most one listed tick
    // is dispatched per call and the rest are removed, so a new timer that has to run during drags
    // needs its id here.
    while (PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        const UINT_PTR id = message.wParam;
        if (!dispatched && (id == kWheelUpTimer || id == kWheelDownTimer || id == 26002 || id == 26004)) {
            DispatchMessageW(&message);
            dispatched = true;
        }
    }
}

void CMidiPanDlg::StepHeight(int delta)
{
    const int next = std::clamp(height_.GetPos() + delta, 0, static_cast<int>(kPanTopPercent));
    ShowHeight(next);
    WritePlace(PuckCentre(), next);
}

// With the middle button down, a turn starts a timer that repeats the step, and further turns are
// ignored while it runs. Otherwise a notch moves the height by 10, by 20 with Ctrl or by 50 with
// Shift, and Ctrl wins over Shift. Two notches with Shift give 240 / 120 * 50 = 100; a delta below
// 120 divides to 0.
void CMidiPanDlg::OnWheel(short delta, UINT keys)
{
    if (!interactive_) return;
    if (keys & MK_MBUTTON) {
        if (wheelTimer_) return;
        wheelTimer_ = delta > 0 ? kWheelUpTimer : kWheelDownTimer;
        SetTimer(wheelTimer_, kWheelPeriodMs, nullptr);
        return;
    }
    if (wheelTimer_) KillTimer(wheelTimer_);
    wheelTimer_ = 0;
    const int step = (keys & MK_CONTROL) ? 20 : ((keys & MK_SHIFT) ? 50 : 10);
    released_ = FALSE;
    StepHeight(delta / kWheelDelta * step);
    // Set after the write so that OnPanEvent skips the device's echo of this step, which arrives
    // as a posted message.
    released_ = TRUE;
}

void CMidiPanDlg::OnTimer(UINT_PTR id)
{
    if (id == kWheelUpTimer || id == kWheelDownTimer) {
        StepHeight(id == kWheelUpTimer ? kWheelTimerStep : -kWheelTimerStep);
        const int now = height_.GetPos();
        // The timer ends itself at either limit. From 0 to 400 in steps of 25 takes 16 ticks,
        // about 2.4 seconds.
        if (now <= 0 || now >= static_cast<int>(kPanTopPercent)) {
            KillTimer(id);
            wheelTimer_ = 0;
        }
        return;
    }
    Default();
}

// Mouse and key-up messages handled here do not reach the base class. Wheel coordinates are
// relative to the screen, unlike those of the other mouse messages, but the wheel case does not
// use the point.
BOOL CMidiPanDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN: OnMouseDown(point); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(point); return TRUE;
    case WM_LBUTTONUP: EndDrag(); return TRUE;
    case WM_KEYUP:
        if (wParam == VK_SPACE && dragging_) EndDrag();
        return TRUE;
    case WM_LBUTTONDBLCLK: OnDoubleClick(point); return TRUE;
    case WM_MOUSEWHEEL:
        OnWheel(static_cast<short>(HIWORD(wParam)), LOWORD(wParam));
        if (result) *result = 0;
        return TRUE;
    default: break;
    }
    if (message == g_msgThemeCtrlNotify && lParam) {
        // A press on the puck is the start of a drag; a double-click on 25030 closes.
        const auto& offer = *reinterpret_cast<const ThemeCtrlNotify*>(lParam);
        const POINT at{GET_X_LPARAM(offer.lParam), GET_Y_LPARAM(offer.lParam)};
        BOOL taken = FALSE;
        if (offer.id == kPanPuck && offer.message == WM_LBUTTONDOWN) taken = OnMouseDown(at);
        else if (offer.id == kPanPuck && offer.message == WM_LBUTTONDBLCLK) taken = OnDoubleClick(at);
        else if (offer.id == kPanCloseArea && offer.message == WM_LBUTTONDBLCLK) {
            Close();
            taken = TRUE;
        }
        // Tells the control that sent the notification whether its message was used here.
        if (result) *result = taken;
        return TRUE;
    }
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && built_ && wParam) {
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const UINT id = sender.GetId();
        const int position = static_cast<int>(sender.GetPos());
        sender.Detach();
        dragging_ = FALSE;
        // Set before the write below: letting go makes OnPanEvent skip the next event, while
        // events during the movement still refresh the display.
        released_ = message == WM_ZONSCROLL_B201 ? TRUE : FALSE;
        if (id == kPanHeightSlider) {
            ShowHeight(position);
            WritePlace(PuckCentre(), position);
        } else if (id == kPanSpreadSlider) {
            ShowSpread(position);
            WriteSpread(position);
            // The arc follows the spread once the thumb is let go.
            RedrawPad(released_);
        }
        PumpPanTimers();
        if (result) *result = 0;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

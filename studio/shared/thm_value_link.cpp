/*
 * Converts between the position of a linked dial or slider, the text shown for it and the number
 * typed into a small edit. UpdateText goes from position to text, CommitEdit from typed number to
 * position, and both use the step and the curve mode kept here, while the range is read back from
 * the control. SetPos moves the control but leaves the text alone; UpdateText writes the text but
 * does not move the control; both store the position. Link a control before SetRange, because the
 * limits are held only there.
 */
#include "studio/shared/thm_value_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "console/framework/kiva_base.h"
#include "platform/mfc/string.h"
#include "platform/win32/user32/edit_control.h"

namespace {

// The points of the curve, joined by straight lines. They must rise strictly, since DbToPermille
// divides by the distance between neighbours.
constexpr float kCurveDb[] = {-144.0f, -40.0f, -10.0f, 0.0f, 12.0f};
// 0 dB sits at 750, so the last quarter of the travel covers 0 to 12 dB.
constexpr float kCurvePermille[] = {0.0f, 125.0f, 500.0f, 750.0f, 1000.0f};
// A control whose maximum is 0 spreads the lower part of the curve wider.
constexpr float kCurvePermilleToZero[] = {0.0f, 300.0f, 700.0f, 1000.0f, 1000.0f};
constexpr size_t kCurvePoints = std::size(kCurveDb);
// One index serves all three tables, so a point added to one must be added to the others too.
static_assert(std::size(kCurvePermille) == kCurvePoints && std::size(kCurvePermilleToZero) == kCurvePoints);

constexpr LONG_PTR kLinearSliderStep = 5;
// Without WS_VISIBLE the edit is created hidden; ShowEdit shows it once it exists.
constexpr DWORD kEditStyle = WS_CHILD | WS_BORDER | WS_TABSTOP;
// Enough for the lowest curve value with one decimal, "-144.0".
constexpr WPARAM kEditChars = 6;

}  // namespace

CThmValueLink::~CThmValueLink() { ShowEdit(FALSE, RECT{}, nullptr, 0); }

BOOL CThmValueLink::SetDialAndLabel(ThmDialCtrlWP* dial, ZonLabelWP* label)
{
    dial_ = dial;
    label_ = label;
    return 1;
}

BOOL CThmValueLink::SetSliderAndLabel(ZonScrollBarWP* slider, ZonLabelWP* label)
{
    slider_ = slider;
    label_ = label;
    // The mode is looked at only here, so a curve slider needs SetCurveMode before this call to
    // keep its own step.
    if (slider_ && curveMode_ == 0) slider_->SetStep(kLinearSliderStep);
    return 1;
}

BOOL CThmValueLink::SetCurveMode(int mode)
{
    curveMode_ = mode;
    return 1;
}

BOOL CThmValueLink::SetPercentText(BOOL on)
{
    percentText_ = on;
    return 1;
}

BOOL CThmValueLink::Enable(BOOL enable, BOOL redraw)
{
    // The dial takes its second flag the other way round from the slider and the label.
    if (dial_) dial_->Enable(enable, redraw ? FALSE : TRUE);
    if (slider_) slider_->SetStateFlag4(enable, redraw);
    if (label_) label_->SetStateFlag4(enable, redraw);
    enabled_ = enable;
    return 1;
}

BOOL CThmValueLink::Show(BOOL show, BOOL redraw)
{
    if (dial_) dial_->Show(show);
    if (slider_) slider_->SetStateFlag1(show, redraw);
    if (label_) label_->SetStateFlag1(show, redraw);
    return 1;
}

BOOL CThmValueLink::SetRange(int minimum, int maximum, float step)
{
    if (dial_) dial_->SetRange(minimum, maximum, FALSE);
    if (slider_) slider_->SetRange(minimum, maximum);
    step_ = step;
    return 1;
}

// Asks the controls each time; with both linked the slider answers last and wins, and with neither
// the result is 0.
int CThmValueLink::GetMin()
{
    int minimum = 0, maximum = 0;
    if (dial_) dial_->GetRange(&minimum, &maximum);
    if (slider_) slider_->GetRange(&minimum, &maximum);
    return minimum;
}

int CThmValueLink::GetMax()
{
    int minimum = 0, maximum = 0;
    if (dial_) dial_->GetRange(&minimum, &maximum);
    if (slider_) slider_->GetRange(&minimum, &maximum);
    return maximum;
}

int CThmValueLink::GetPos() const { return (dial_ || slider_) ? position_ : 0; }

// Stores the position as given, with no clamp to the range; CommitEdit clamps before it calls
// this.
BOOL CThmValueLink::SetPos(int position)
{
    position_ = position;
    if (dial_) dial_->SetPos(position, TRUE);
    if (slider_) slider_->SetPos(position);
    return 1;
}

int CThmValueLink::ValueToPos(float value)
{
    if (curveMode_) {
        const int minimum = GetMin();
        const int maximum = GetMax();
        // With a range of 0 to 200, 0 dB gives 750 per mille and so position 150. Values outside
        // the curve stop at its ends.
        return RoundPosition(minimum + static_cast<double>(maximum - minimum) * DbToPermille(value) * 0.001);
    }
    return RoundPosition(static_cast<double>(value / step_));
}

int CThmValueLink::PermilleOf(int position, int minimum, int maximum) const
{
    // An empty range has no share: the division would trap.
    if (maximum == minimum) return 0;
    // Widened before the subtraction, so a large range times 1000 does not overflow. The share is
    // cut, not rounded: position 1 of 0 to 300 gives 3.
    return static_cast<int>((static_cast<long long>(position) - minimum) * 1000 /
                            (static_cast<long long>(maximum) - minimum));
}

int CThmValueLink::PosToValue()
{
    // In linear mode one position is one step, so the position already is the count.
    if (!curveMode_) return position_;
    const int minimum = GetMin();
    const int maximum = GetMax();
    if (maximum == minimum) return 0;
    // Position 100 of 0 to 200 is 500 per mille, or -10 dB; with a step of 0.5 that is -20 steps.
    const double value = static_cast<double>(PermilleToDb(static_cast<float>(PermilleOf(position_, minimum, maximum))) / step_);
    // A step of 0 makes the quotient infinite or not a number, which must not reach the rounding.
    return std::isfinite(value) ? RoundPosition(value) : 0;
}

BOOL CThmValueLink::UpdateText(int position)
{
    const int minimum = GetMin();
    const int maximum = GetMax();
    if (slider_ && percentText_ && maximum != minimum) {
        CString percent;
        percent.Format(u"%d%%", static_cast<int>((static_cast<long long>(position) - minimum) * 100 /
                                                 (static_cast<long long>(maximum) - minimum)));
        slider_->SetValueText(percent);
        slider_->Command(ZON_SET_TEXT30, reinterpret_cast<LONG_PTR>(static_cast<LPCWSTR>(percent)), 0);
    }
    // Stored before the early return, so GetPos and CommitEdit know the position even when there
    // is nowhere to write text.
    position_ = position;
    if (!label_ && !edit_) return FALSE;
    // An empty range has no place on the curve, so curve mode falls back to position times step
    // there.
    const float value = (curveMode_ && maximum != minimum)
                            ? PermilleToDb(static_cast<float>(PermilleOf(position, minimum, maximum)))
                            : static_cast<float>(position) * step_;
    CString text;
    text.Format(step_ >= 0.1f ? u"%.1f" : u"%.2f", static_cast<double>(value));
    return SetText(text) ? TRUE : FALSE;
}

BOOL CThmValueLink::SetText(LPCWSTR text)
{
    if (label_) label_->SetText(text, TRUE);
    // The edit object can outlive its window, hence the check of the handle as well.
    if (edit_ && edit_->m_hWnd) edit_->SetWindowText(text);
    return 1;
}

BOOL CThmValueLink::SetLabelText(LPCWSTR text)
{
    if (label_) label_->Command(ZON_SET_TEXT30, reinterpret_cast<LONG_PTR>(text), 0);
    return 1;
}

// Chosen at each call, so a new range takes effect at once. With no control linked the maximum
// reads as 0 too.
const float* CThmValueLink::Column() { return GetMax() == 0 ? kCurvePermilleToZero : kCurvePermille; }

// Finds the first point at or above the value and interpolates from the one before. For -25 dB in
// the normal column that is point 2: 125 + 15 * 375 / 30 = 312.5.
float CThmValueLink::DbToPermille(float db)
{
    const float* column = Column();
    db = std::clamp(db, kCurveDb[0], kCurveDb[kCurvePoints - 1]);
    size_t i = 0;
    while (i < kCurvePoints - 1 && kCurveDb[i] < db) ++i;
    // The lowest value has no point before it to interpolate from.
    if (i == 0) return column[0];
    return column[i - 1] + (db - kCurveDb[i - 1]) * (column[i] - column[i - 1]) / (kCurveDb[i] - kCurveDb[i - 1]);
}

// The inverse of DbToPermille. In the normal column 600 stops at point 3: -10 + 100 * 10 / 250 =
// -6 dB.
float CThmValueLink::PermilleToDb(float permille)
{
    const float* column = Column();
    permille = std::clamp(permille, 0.0f, 1000.0f);
    size_t i = 1;
    while (i < kCurvePoints - 1 && column[i] < permille) ++i;
    // Keeps the division from a zero divisor where two points share a per mille, as the last two
    // do in the column for a maximum of 0.
    if (column[i] == column[i - 1]) return kCurveDb[i - 1];
    return kCurveDb[i - 1] + (permille - column[i - 1]) * (kCurveDb[i] - kCurveDb[i - 1]) / (column[i] - column[i - 1]);
}

BOOL CThmValueLink::ShowEdit(BOOL create, const RECT& rect, CWnd* parent, UINT id)
{
    if (!label_) return FALSE;
    if (edit_) {
        // Taken out of the member before the window goes, so a call that comes back in during
        // DestroyWindow finds no open edit.
        std::unique_ptr<CNumEdit> closing = std::move(edit_);
        if (closing->m_hWnd) closing->DestroyWindow();
        closed_ = std::move(closing);
    }
    if (!create) return TRUE;
    closed_.reset();
    auto edit = std::make_unique<CNumEdit>();
    if (!edit->CreateEx(0, kEditClassName, u"", kEditStyle, rect, parent, id)) return FALSE;
    // Only a created window gets into the member; after a failed create Edit() is null.
    edit_ = std::move(edit);
    edit_->ShowWindow(SW_SHOW);
    edit_->BringWindowToTop();
    edit_->SendMessage(WM_SETFONT, static_cast<WPARAM>(label_->GetValueC()), TRUE);
    // The limit holds for typing only; longer text set by UpdateText is not cut.
    edit_->SendMessage(EM_LIMITTEXT, kEditChars, 0);
    // Must follow the assignment of edit_, which SetText writes to, and come before the selection
    // below, which covers this text.
    UpdateText(GetPos());
    edit_->SetFocus();
    edit_->SendMessage(EM_SETSEL, 0, -1);
    edit_->SendMessage(EM_SCROLLCARET, 0, 0);
    return TRUE;
}

// With a step of 0.5 and a range of 0 to 100, a typed 12.5 gives 25, and 80 gives 160, which apply
// clamps to 100. Without apply the result is the rounded position unclamped, and nothing moves.
int CThmValueLink::CommitEdit(BOOL apply)
{
    if (!dial_ && !slider_) return 0;
    const bool typed = edit_ && edit_->m_hWnd && edit_->SendMessage(EM_GETMODIFY, 0, 0);
    const double value = typed ? edit_->GetValue() : 0.0;
    const int minimum = GetMin();
    const int maximum = GetMax();
    // The same conversion as ValueToPos, but kept as a double so it can be tested before it is
    // rounded to an int.
    const double converted = !typed      ? 0.0
                             : curveMode_ ? minimum + static_cast<double>(maximum - minimum) *
                                                          DbToPermille(static_cast<float>(value)) * 0.001
                                          : value / step_;
    // Nothing typed, or no finite number (too large for a double, or a step of 0): what was shown stays.
    if (!typed || !std::isfinite(value) || !std::isfinite(converted)) {
        if (apply) SetPos(position_);
        return position_;
    }
    if (!apply) return RoundPosition(converted);
    int position = RoundPosition(converted);
    // Compares the double, not the rounded int, so a number too large for an int still ends at the
    // right limit.
    if (converted > maximum) position = maximum;
    else if (converted < minimum) position = minimum;
    SetPos(position);
    return position;
}

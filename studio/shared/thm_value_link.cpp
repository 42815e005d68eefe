#include "studio/shared/thm_value_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "console/framework/kiva_base.h"
#include "platform/mfc/string.h"

namespace {

constexpr float kCurveDb[] = {-144.0f, -40.0f, -10.0f, 0.0f, 12.0f};
constexpr float kCurvePermille[] = {0.0f, 125.0f, 500.0f, 750.0f, 1000.0f};
// A control whose maximum is 0 spreads the lower part of the curve wider.
constexpr float kCurvePermilleToZero[] = {0.0f, 300.0f, 700.0f, 1000.0f, 1000.0f};
constexpr size_t kCurvePoints = std::size(kCurveDb);
static_assert(std::size(kCurvePermille) == kCurvePoints && std::size(kCurvePermilleToZero) == kCurvePoints);

constexpr LONG_PTR kLinearSliderStep = 5;

}  // namespace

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
        return RoundPosition(minimum + static_cast<double>(maximum - minimum) * DbToPermille(value) * 0.001);
    }
    return RoundPosition(static_cast<double>(value / step_));
}

int CThmValueLink::PermilleOf(int position, int minimum, int maximum) const
{
    // An empty range has no share: the division would trap.
    if (maximum == minimum) return 0;
    return static_cast<int>((static_cast<long long>(position) - minimum) * 1000 /
                            (static_cast<long long>(maximum) - minimum));
}

int CThmValueLink::PosToValue()
{
    if (!curveMode_) return position_;
    const int minimum = GetMin();
    const int maximum = GetMax();
    if (maximum == minimum) return 0;
    const double value = static_cast<double>(PermilleToDb(static_cast<float>(PermilleOf(position_, minimum, maximum))) / step_);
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
    position_ = position;
    if (!label_) return FALSE;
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
    return 1;
}

BOOL CThmValueLink::SetLabelText(LPCWSTR text)
{
    if (label_) label_->Command(ZON_SET_TEXT30, reinterpret_cast<LONG_PTR>(text), 0);
    return 1;
}

const float* CThmValueLink::Column() { return GetMax() == 0 ? kCurvePermilleToZero : kCurvePermille; }

float CThmValueLink::DbToPermille(float db)
{
    const float* column = Column();
    db = std::clamp(db, kCurveDb[0], kCurveDb[kCurvePoints - 1]);
    size_t i = 0;
    while (i < kCurvePoints - 1 && kCurveDb[i] < db) ++i;
    if (i == 0) return column[0];
    return column[i - 1] + (db - kCurveDb[i - 1]) * (column[i] - column[i - 1]) / (kCurveDb[i] - kCurveDb[i - 1]);
}

float CThmValueLink::PermilleToDb(float permille)
{
    const float* column = Column();
    permille = std::clamp(permille, 0.0f, 1000.0f);
    size_t i = 1;
    while (i < kCurvePoints - 1 && column[i] < permille) ++i;
    if (column[i] == column[i - 1]) return kCurveDb[i - 1];
    return kCurveDb[i - 1] + (permille - column[i - 1]) * (kCurveDb[i] - kCurveDb[i - 1]) / (column[i] - column[i - 1]);
}

#pragma once
// One value shown three ways: the position of a themed dial or slider, a text label under it and, on a
// click on the label, a small number edit over it. Positions are converted to displayed values linearly
// (position x step) or along the decibel curve.
#include <memory>

#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "studio/shared/num_edit.h"

class CThmValueLink {
public:
    CThmValueLink() = default;
    virtual ~CThmValueLink();
    CThmValueLink(const CThmValueLink&) = delete;
    CThmValueLink& operator=(const CThmValueLink&) = delete;

    // The controls stay the caller's.
    BOOL SetDialAndLabel(ThmDialCtrlWP* dial, ZonLabelWP* label);
    BOOL SetSliderAndLabel(ZonScrollBarWP* slider, ZonLabelWP* label);
    // Non-zero: positions follow the decibel curve.
    BOOL SetCurveMode(int mode);
    BOOL SetPercentText(BOOL on);

    BOOL Enable(BOOL enable, BOOL redraw);
    BOOL IsEnabled() const { return enabled_; }
    BOOL Show(BOOL show, BOOL redraw);
    BOOL SetRange(int minimum, int maximum, float step);
    int GetMin();
    int GetMax();
    int GetPos() const;
    BOOL SetPos(int position);

    int ValueToPos(float value);
    // The remembered position as a value counted in steps.
    int PosToValue();
    BOOL UpdateText(int position);
    BOOL SetText(LPCWSTR text);
    BOOL SetLabelText(LPCWSTR text);

    // Opens the number edit over rect as parent's child with that id (create), or closes it. FALSE without label.
    BOOL ShowEdit(BOOL create, const RECT& rect, CWnd* parent, UINT id);
    // The position the typed value gives, clamped to the range and set with apply; the remembered position
    // when nothing was typed or the text is no finite number.
    int CommitEdit(BOOL apply);
    CNumEdit* Edit() const { return edit_.get(); }

    // The decibel curve in per mille of the control's range, and back; the column depends on whether the
    // linked control's maximum is 0.
    float DbToPermille(float db);
    float PermilleToDb(float permille);

private:
    // The position's per mille of the range (integer division); 0 for an empty range.
    int PermilleOf(int position, int minimum, int maximum) const;
    const float* Column();

    ThmDialCtrlWP* dial_ = nullptr;
    ZonScrollBarWP* slider_ = nullptr;
    ZonLabelWP* label_ = nullptr;
    std::unique_ptr<CNumEdit> edit_;
    // A closed edit whose own message may still be on the stack (the close answers its notification); it
    // goes at the next open or with the link.
    std::unique_ptr<CNumEdit> closed_;
    BOOL enabled_ = TRUE;
    float step_ = 1.0f;
    int position_ = 0;
    int curveMode_ = 0;
    BOOL percentText_ = TRUE;
};

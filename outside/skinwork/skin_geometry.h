#pragma once
// Where the parts of the engine's controls lie inside their rectangles: what the painter draws and what
// the mouse hits are the same places.
#include "platform/win32/user32/user_types.h"

// A slider's thumb: along the longer side (a horizontal slider has its minimum at the left, a vertical one
// its maximum at the top), kSliderThumbLength long, across the whole slider.
constexpr int kSliderThumbLength = 10;
constexpr int kSliderTrackThickness = 4;
// A dial's pointer sweeps 270 degrees, from lower left (minimum) to lower right (maximum).
constexpr double kDialSweepDegrees = 270.0;

// Where position lies between minimum and maximum, 0 to 1 (0 for an empty range).
double RangeFraction(int position, int minimum, int maximum);
RECT SliderThumb(const RECT& slider, int position, int minimum, int maximum);
// The position whose thumb is centred on the point (along the slider), within the range.
int SliderPositionAt(const RECT& slider, int minimum, int maximum, POINT point);
// The pointer's direction, degrees clockwise from straight up.
double DialAngle(int position, int minimum, int maximum);
// The position whose pointer points at the point from the dial's centre; beyond either end of the sweep,
// that end.
int DialPositionAt(const RECT& dial, int minimum, int maximum, POINT point);
// A toolbar's index-th item of count: the items stand side by side from the bar's left, each as wide as
// two heights (at least 48 pixels), narrower when that many would not fit.
RECT ToolBarItem(const RECT& bar, size_t index, size_t count);
// The tab of that index in a tab strip's rectangle: side by side in the strip at its top, each as wide as
// its share (at most 100 pixels).
RECT TabItem(const RECT& strip, size_t index, size_t count);

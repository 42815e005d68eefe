/*
 * Converts between control values and pixels in both directions: a position becomes a thumb
 * rectangle or pointer angle, and a point becomes a position again. Both directions pass through a
 * fraction from 0 to 1, made by RangeFraction and turned back by PositionOf, so drawing and hit
 * testing agree. Tab and toolbar rectangles are computed from index and count alone. The functions
 * keep no state and can be called in any order.
 */
#include "outside/skinwork/skin_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "outside/skinwork/theme_engine_api.h"

namespace {

int Span(LONG a, LONG b) { return std::max<LONG>(0, b - a); }

// Going through double keeps maximum - minimum from overflowing int for very wide ranges.
int PositionOf(double fraction, int minimum, int maximum)
{
    if (maximum <= minimum) return minimum;
    const double f = std::clamp(fraction, 0.0, 1.0);
    return minimum + static_cast<int>(std::lround(f * (static_cast<double>(maximum) - minimum)));
}

}  // namespace

double RangeFraction(int position, int minimum, int maximum)
{
    if (maximum <= minimum) return 0.0;
    return std::clamp(static_cast<double>(position - minimum) / static_cast<double>(maximum - minimum), 0.0, 1.0);
}

RECT SliderThumb(const RECT& r, int position, int minimum, int maximum)
{
    const double f = RangeFraction(position, minimum, maximum);
    const int width = Span(r.left, r.right);
    const int height = Span(r.top, r.bottom);
    // A square slider counts as horizontal; SliderPositionAt must make the same choice, or the
    // thumb would not follow the mouse.
    if (width >= height) {
        const int length = std::min(kSliderThumbLength, width);
        // The thumb travels over width - length, so it stays inside at both ends: a 110 pixel
        // slider at 50 of 0 to 100 gives left = 50.
        const LONG left = r.left + static_cast<LONG>(std::lround(f * (width - length)));
        return RECT{left, r.top, left + length, r.bottom};
    }
    const int length = std::min(kSliderThumbLength, height);
    const LONG top = r.top + static_cast<LONG>(std::lround((1.0 - f) * (height - length)));
    return RECT{r.left, top, r.right, top + length};
}

int SliderPositionAt(const RECT& r, int minimum, int maximum, POINT p)
{
    const int width = Span(r.left, r.right);
    const int height = Span(r.top, r.bottom);
    if (width >= height) {
        const int length = std::min(kSliderThumbLength, width);
        // A slider no longer than its thumb has no travel, and the division below would be by
        // zero.
        if (width == length) return minimum;
        return PositionOf((p.x - r.left - length / 2.0) / (width - length), minimum, maximum);
    }
    const int length = std::min(kSliderThumbLength, height);
    if (height == length) return minimum;
    return PositionOf(1.0 - (p.y - r.top - length / 2.0) / (height - length), minimum, maximum);
}

double DialAngle(int position, int minimum, int maximum)
{
    return -kDialSweepDegrees / 2 + kDialSweepDegrees * RangeFraction(position, minimum, maximum);
}

int DialPositionAt(const RECT& r, int minimum, int maximum, POINT p)
{
    const double dx = p.x - (r.left + Span(r.left, r.right) / 2.0);
    const double dy = p.y - (r.top + Span(r.top, r.bottom) / 2.0);
    if (dx == 0 && dy == 0) return PositionOf(0.5, minimum, maximum);
    // Screen y grows downward, hence -dy. A point directly right of the centre gives 90 degrees,
    // (90 + 135) / 270 = 0.83, so position 83 of 0 to 100.
    const double degrees = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;  // clockwise from up, -180 to 180
    return PositionOf((degrees + kDialSweepDegrees / 2) / kDialSweepDegrees, minimum, maximum);
}

RECT TabItem(const RECT& r, size_t index, size_t count)
{
    const long long room = Span(r.left, r.right);
    const long long width = count ? std::min<long long>(100, room / static_cast<long long>(count)) : 0;
    // An index past the end, or more tabs than pixels, yields an empty rectangle that no point can
    // hit.
    if (index >= count || width <= 0) return RECT{r.right, r.top, r.right, r.top};
    const long long left = r.left + static_cast<long long>(index) * width;
    const LONG bottom = static_cast<LONG>(std::min<long long>(r.top + kTabStripHeight, r.bottom));
    return RECT{static_cast<LONG>(left), r.top, static_cast<LONG>(left + width), bottom};
}

RECT ToolBarItem(const RECT& r, size_t index, size_t count)
{
    const long long height = Span(r.top, r.bottom);
    const long long room = std::max<long long>(0, Span(r.left, r.right) - 2);
    const long long shared = count ? room / static_cast<long long>(count) - 2 : room;
    // The 2 pixel gap is already taken off the share: a bar 200 wide and 24 high with 5 items
    // gives 198 / 5 - 2 = 37, below the preferred 48.
    const long long itemWidth = std::max<long long>(0, std::min(std::max<long long>(height * 2, 48), shared));
    const long long left = r.left + 2 + static_cast<long long>(index) * (itemWidth + 2);
    if (index >= count || left + itemWidth > r.right - 2) return RECT{r.right, r.top, r.right, r.top};
    return RECT{static_cast<LONG>(left), r.top + 2, static_cast<LONG>(left + itemWidth), r.bottom - 2};
}

#pragma once
// Design routines for second-order sections and the first-order high-pass. Single precision
// throughout; frequencies normalised to the sample rate, gains linear. A redesign keeps the
// section's state, so a gliding parameter does not click.
#include "driver/engine/filter_sections.h"

void DesignOnePoleFilter(OnePoleSection& section, float fn);
void DesignPeakFilter(BiquadSection& section, float G, float fn, float Q);
void DesignLowShelf(BiquadSection& section, float G, float fn);
void DesignHighShelf(BiquadSection& section, float G, float fn);
// The graphic equaliser's bands: exactly G at the centre of a peak band, 1 at 0 Hz and Nyquist.
void DesignEqPeakBand(BiquadSection& section, float G, float fn, float Q);
void DesignEqLowShelfBand(BiquadSection& section, float G, float fn, float Q);
void DesignEqHighShelfBand(BiquadSection& section, float G, float fn, float Q);

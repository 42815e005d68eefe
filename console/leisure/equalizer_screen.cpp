#include "console/leisure/equalizer_screen.h"

#include "outside/devicecontrol/kiva_interfaces.h"

namespace {

constexpr EqualizerLabelText kLeisureEqLabels[] = {{31050, 6}, {31001, 30}, {31047, 32}, {31060, 43}};
// The panel, the presets, the pre-amp, the scales and the heading go with the equaliser's state.
constexpr UINT kLeisureEqStateControls[] = {31051, 31002, 31003, 31004, 31047, 31055, 31056, 31045, 31052, 31053, 31054, 31060};
constexpr UINT kLeisureEqHiddenControls[] = {31047, 31052, 31053, 31054, 31055, 31056, 31051, 31060};

}  // namespace

const EqualizerStyle kLeisureEqualizerStyle{
    u"Leisure\\LeiEQ", u"LeiEQ", FALSE, &KIVA_MODE_LEISURE, FALSE, TRUE, 0,
    kLeisureEqLabels, {31052, 31053, 31054}, {31055, 31056},
    kLeisureEqStateControls, kLeisureEqHiddenControls,
    16, 42, 117, 92, 112, 91, 113, 103,
    116,
};

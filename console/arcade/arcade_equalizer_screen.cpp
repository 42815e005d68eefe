#include "console/arcade/arcade_mode_wnd.h"
#include "console/arcade/arcade_screens.h"
#include "outside/devicecontrol/kiva_interfaces.h"

namespace arcade {

namespace {

constexpr EqualizerLabelText kArcadeEqLabels[] = {{31001, 10}, {31047, 12}, {31051, 20}};
// The presets, the scales, the pre-amp and its label go with the equaliser's state.
constexpr UINT kArcadeEqStateControls[] = {31002, 31003, 31004, 31048, 31049, 31050, 31051, 31047, 31045};
constexpr UINT kArcadeEqHiddenControls[] = {31001, 31047, 31048, 31049, 31050, 31051};

}  // namespace

const EqualizerStyle kEqualizerStyle{
    u"ArEQ", u"Arcade\\ArEQ", TRUE, &KIVA_MODE_ARCADE, TRUE, FALSE, WM_ARCADE_NOTIFYSCREEN30,
    kArcadeEqLabels, {31048, 31049, 31050}, {0, 0},
    kArcadeEqStateControls, kArcadeEqHiddenControls,
    11, 21, 79, 53, 75, 52, 76, 65,
    114,
};

}  // namespace arcade

#include "tools/uishot/uishot_target.h"

#include "tools/uishot/console_targets.h"
#include "tools/uishot/framework_probe.h"

namespace {

constexpr UiShotTarget kTargets[] = {
    {"FrameworkProbe", "the framework's probe section, one control of each kind", false, OpenFrameworkProbe},
    {"Startdesk", "the launcher, with the console of the card's mode (Leisure)", false, OpenStartdesk},
    {"Leisuredesk", "the Leisure console alone, hosted as the launcher hosts it, on the upmix card model", true, OpenLeisuredesk},
    {"Pivotrun", "the mode picker", false, OpenPivotrun},
};

}  // namespace

std::span<const UiShotTarget> UiShotTargets() { return kTargets; }

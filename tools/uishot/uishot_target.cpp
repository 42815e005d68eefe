#include "tools/uishot/uishot_target.h"

#include "tools/uishot/framework_probe.h"

namespace {

constexpr UiShotTarget kTargets[] = {
    {"FrameworkProbe", "the framework's probe section, one control of each kind", OpenFrameworkProbe},
};

}  // namespace

std::span<const UiShotTarget> UiShotTargets() { return kTargets; }

/*
 * Ties each name a script can open to the function that opens it, the card model it needs and its
 * screens, in one constant table handed out whole or searched by name.
 */
#include "tools/uishot/uishot_target.h"

#include "tools/uishot/console_targets.h"
#include "tools/uishot/framework_probe.h"
#include "tools/uishot/studio_targets.h"

namespace {

// Rows are filled by position, so their order must follow UiShotTarget's fields. "Studiotone",
// with false and a last nullptr, gets the driver's first card model and has no screens for "goto".
constexpr UiShotTarget kTargets[] = {
    {"FrameworkProbe", "the framework's probe section, one control of each kind", false, OpenFrameworkProbe, nullptr},
    {"Startdesk", "the launcher, with the console of the card's mode (Leisure)", false, OpenStartdesk, LeisureScreens},
    {"Leisuredesk", "the Leisure console alone, hosted as the launcher hosts it, on the upmix card model", true,
     OpenLeisuredesk, LeisureScreens},
    {"Pivotrun", "the mode picker", false, OpenPivotrun, nullptr},
    {"Studiodesk", "the launcher hosting the Studio console, the card in the Studio mode", false, OpenStudiodesk,
     nullptr},
    {"Arcadedesk", "the launcher hosting the Arcade console, the upmix card model in the Arcade mode", true, OpenArcadedesk,
     ArcadeScreens},
    {"Studioside", "the Studio's auxiliary-effects pane alone, hosted as the Studio console hosts it", false,
     OpenStudioside, nullptr},
    {"Studiooutputs", "the Studio's mixer pane alone, hosted as the Studio console hosts it, on the upmix card model",
     true, OpenStudiooutputs, nullptr},
    {"Studioinputs", "the Studio's sources pane alone, hosted as the Studio console hosts it", false, OpenStudioinputs,
     nullptr},
    {"Studiotone", "the Studio's effects editor on the card's first effect slot, opened as the Studio console opens it",
     false, OpenStudiotone, nullptr},
};

} // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const UiShotTarget> UiShotTargets() { return kTargets; }

// The match is exact, case included: "Pivotrun" is found, "pivotrun" gives null.
const UiShotTarget* FindUiShotTarget(const std::string& name)
{
    // Iterates by reference because the address returned must be the table's own row, not a loop
    // copy's.
    for (const auto& target : kTargets)
        if (name == target.name) return &target;
    return nullptr;
}

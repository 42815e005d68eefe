/*
 * Tells the framework which controls and screens this console has and builds them on request. Two
 * constant tables hold the facts: counts and ids are read from them by index, and CreateScreen
 * looks an id up and calls the maker stored beside it. A new object is handed out once its
 * Initialize with manager_ succeeds; otherwise it is deleted here and the caller gets nullptr.
 */
#include "console/arcade/arcade_console_config.h"

#include <iterator>
#include <new>

#include "console/arcade/arcade_holo3d_demo_screens.h"
#include "console/arcade/arcade_holo3d_screens.h"
#include "console/arcade/arcade_mixer_screens.h"
#include "console/arcade/arcade_screens.h"
#include "console/framework/console_control.h"
#include "console/framework/mixer.h"

namespace {

using namespace arcade;

using ScreenMaker = CConsoleControlScreen* (*)();

// Gives the screen constructors one plain function type, so that the table can hold them. A failed
// allocation comes back as nullptr, not as an exception.
template <class Screen>
CConsoleControlScreen* Make()
{
    return new (std::nothrow) Screen(nullptr);
}

struct ScreenEntry {
    UINT id;
    ScreenMaker make;
};

// In the order the manager keeps them (55 stands before 30, as in the Leisure list).
const ScreenEntry kScreens[] = {
    {3, Make<CSpeakerScreen>},
    {7, Make<CBassManagementScreen>},
    {8, Make<CBassBoostScreen>},
    {20, Make<CVYR3DHeadphoneScreen>},
    {21, Make<CVYR3DStereoScreen>},
    {22, Make<CVYR3DSurroundScreen>},
    {23, Make<CVYR3DSurroundXScreen>},
    {55, Make<CVYRPremiumScreen>},
    {30, Make<CEqualizerScreen>},
    {35, Make<CMixerScreen>},
    {36, Make<CMixerTopologyScreen>},
    {201, Make<CHeadphoneEndpointScreen>},
    {250, Make<CVelaHOLO3DScreen>},
    {255, Make<CVela3DHeadphoneEndpointScreen>},
    {256, Make<CVelaHOLO3DVirtualEndpointScreen>},
    {257, Make<CVela3DSurroundEndpointScreen>},
    {296, Make<CHeadphoneEndpointVolScreen>},
};
static_assert(std::size(kScreens) == 17);

constexpr UINT kMixerControl = 35;
const UINT kControls[] = {kMixerControl};

}  // namespace

UINT CArcadeConsoleConfig::GetControlCount() { return static_cast<UINT>(std::size(kControls)); }

UINT CArcadeConsoleConfig::GetControlId(UINT index) { return index < std::size(kControls) ? kControls[index] : 0; }

UINT CArcadeConsoleConfig::GetScreenCount() { return static_cast<UINT>(std::size(kScreens)); }

// An index past the end gives 0, which is no screen's id in the table: index 16 gives 296, index
// 17 gives 0.
UINT CArcadeConsoleConfig::GetScreenId(UINT index) { return index < std::size(kScreens) ? kScreens[index].id : 0; }

CConsoleControl* CArcadeConsoleConfig::CreateControl(UINT id)
{
    if (id != kMixerControl) return nullptr;
    auto* mixer = new (std::nothrow) CMixer;
    if (mixer && !mixer->Initialize(manager_)) {
        delete mixer;
        return nullptr;
    }
    return mixer;
}

CConsoleControlScreen* CArcadeConsoleConfig::CreateScreen(UINT id)
{
    for (const ScreenEntry& entry : kScreens) {
        if (entry.id != id) continue;
        CConsoleControlScreen* screen = entry.make();
        // The null test comes first because the maker may have failed to allocate; that null is
        // then returned as it is.
        if (screen && !screen->Initialize(manager_)) {
            delete screen;
            return nullptr;
        }
        return screen;
    }
    return nullptr;
}

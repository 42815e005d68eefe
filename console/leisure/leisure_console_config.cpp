/*
 * Serves the console's fixed lists of control and screen ids and builds the object behind an id. A
 * caller can walk a list by index, from 0 up to the count, and hand an id to the matching create
 * method. Both create methods look the id up, construct the object, initialize it with the shared
 * manager_, and return it only if that succeeds. Control ids and screen ids are separate sets, so
 * 35 is valid in both and gives a different object in each.
 */
#include "console/leisure/leisure_console_config.h"

#include <iterator>

#include "console/framework/console_control.h"
#include "console/framework/mixer.h"
#include "console/leisure/bass_screens.h"
#include "console/leisure/bit_accurate_screen.h"
#include "console/leisure/decoder_screens.h"
#include "console/leisure/digital_screen.h"
#include "console/leisure/equalizer_screen.h"
#include "console/leisure/headphone_endpoint_screen.h"
#include "console/leisure/headphone_endpoint_vol_screen.h"
#include "console/leisure/holo3d_classic_screens.h"
#include "console/leisure/holo3d_endpoint_screen.h"
#include "console/leisure/holo3d_screen.h"
#include "console/leisure/holo3d_surround_classic_screen.h"
#include "console/leisure/holo3d_surround_screen.h"
#include "console/leisure/jack_connection_screen.h"
#include "console/leisure/leisure_screens.h"
#include "console/leisure/main_state_screen.h"
#include "console/leisure/mixer_classic_screen.h"
#include "console/leisure/mixer_endpoint_screen.h"
#include "console/leisure/mixer_topology_screen.h"
#include "console/leisure/notebook_playback_screen.h"
#include "console/leisure/orb_effect_screen.h"
#include "console/leisure/performance_screen.h"
#include "console/leisure/premium_screen.h"
#include "console/leisure/speaker_endpoint_channel_screen.h"
#include "console/leisure/speaker_channel_screen.h"
#include "console/leisure/speaker_endpoint_screen.h"
#include "console/leisure/speaker_screen.h"
#include "console/leisure/volume_levelling_screen.h"

namespace {

using ScreenMaker = CConsoleControlScreen* (*)();

// Gives the screen classes plain functions of one signature, so the table can hold their
// constructors as pointers; a class listed there needs a constructor that accepts a null parent.
template <class Screen>
CConsoleControlScreen* Make()
{
    return new Screen(nullptr);
}

struct ScreenEntry {
    UINT id;
    ScreenMaker make;
};

// In the order the manager keeps them (not sorted: 55 stands between 25 and 30).
const ScreenEntry kScreens[] = {
    {1, Make<CMainStateScreen>},
    {3, Make<CSpeakerScreen>},
    {6, Make<CSpeakerChannelScreen>},
    {7, Make<CBassManagementScreen>},
    {8, Make<CBassBoostScreen>},
    {10, Make<CORBEffectScreen>},
    {20, Make<CVYR3DHeadphoneScreen>},
    {21, Make<CVYR3DStereoScreen>},
    {24, Make<CVYR3DSurroundScreen>},
    {25, Make<CVYRVolumeScreen>},
    {55, Make<CVYRPremiumScreen>},
    {30, Make<CEqualizerScreen>},
    {35, Make<CMixerScreen>},
    {36, Make<CMixerTopologyScreen>},
    {40, Make<CDolbyScreen>},
    {45, Make<CDTSScreen>},
    {50, Make<CDigitalScreen>},
    {51, Make<CBitAccurateScreen>},
    {101, Make<CNotebookPlaybackScreen>},
    {102, Make<CPerformanceScreen>},
    {200, Make<CSpeakerEndpointScreen>},
    {201, Make<CHeadphoneEndpointScreen>},
    {250, Make<CVelaHOLO3DScreen>},
    {255, Make<CVelaHOLO3DHeadphoneEndpointScreen>},
    {256, Make<CVela3DVirtualEndpointScreen>},
    {257, Make<CVela3DSurroundEndpointScreen>},
    {280, Make<CMixerEndpointScreen>},
    {285, Make<CPerformanceEndpointScreen>},
    {290, Make<CJackConnectionScreen>},
    {295, Make<CSpeakerEndpointChannelScreen>},
    {296, Make<CHeadphoneEndpointVolScreen>},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kScreens) == 31);

constexpr UINT kMixerControl = 35;
const UINT kControls[] = {kMixerControl};

}  // namespace

UINT CLeisureConsoleConfig::GetControlCount() { return static_cast<UINT>(std::size(kControls)); }

UINT CLeisureConsoleConfig::GetControlId(UINT index) { return index < std::size(kControls) ? kControls[index] : 0; }

UINT CLeisureConsoleConfig::GetScreenCount() { return static_cast<UINT>(std::size(kScreens)); }

// Index 10 gives 55, index 30 gives 296, and 31 or more gives 0, an id no row uses.
UINT CLeisureConsoleConfig::GetScreenId(UINT index) { return index < std::size(kScreens) ? kScreens[index].id : 0; }

CConsoleControl* CLeisureConsoleConfig::CreateControl(UINT id)
{
    if (id != kMixerControl) return nullptr;
    auto* mixer = new CMixer;
    // A control that fails to initialize is deleted here, so the caller gets either a ready one or
    // null.
    if (!mixer->Initialize(manager_)) {
        delete mixer;
        return nullptr;
    }
    return mixer;
}

// Walks the rows until the id matches; an id outside the table gives null before any replacement
// is asked for.
CConsoleControlScreen* CLeisureConsoleConfig::CreateScreen(UINT id)
{
    for (const ScreenEntry& entry : kScreens) {
        if (entry.id != id) continue;
        // The replacement is asked for first and goes through the same Initialize as a table
        // screen, so it must be a heap object that can be deleted below on failure.
        CConsoleControlScreen* screen = MakeReplacementScreen(id);
        if (!screen) screen = entry.make();
        if (!screen->Initialize(manager_)) {
            delete screen;
            return nullptr;
        }
        return screen;
    }
    return nullptr;
}

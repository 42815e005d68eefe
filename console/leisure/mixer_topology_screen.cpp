/*
 * Fits the framework's topology mixer to the Leisure console. A style table hands the base class
 * the control ids and options, and OnInitDialog brings the screen up in order: skin, device model,
 * labels, strips, idle timer.
 */
#include "console/leisure/mixer_topology_screen.h"

#include <iterator>

#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/mixer_screen_common.h"

namespace topology_mixer {

constexpr UINT kLeisureTitle = 30030;
constexpr UINT kLeisureHeading = 30031;
constexpr UINT kLeisureNote = 30000;
constexpr UINT kLeisureHiddenControls[] = {30056, 30057};
constexpr UINT kLeisureSourceText = 28;
constexpr UINT kLeisureNoteText = 85;
// Every control the screen enables and disables with itself.
constexpr UINT kLeisureStripControls[] = {30012, 30013, 30014, 30015, 30038, 30039, 30019, 30020, 30041, 30051,
                                          30052, 30053, 30054, 30055, 30005, 30006, 30007, 30008, 30035, 30036,
                                          30037, 30000, 30031, 30001, 30002, 30003, 30004, 30032, 30033, 30034};

}  // namespace topology_mixer

using namespace topology_mixer;

// In the per-strip columns the index is the strip number, so an entry must keep its place in each
// of them. Strip 4 has slider 30035, name 30032, mute 30038, source button 30019 and switch menu
// 30053. Index 6 is the recording strip, whose 30041 stands in both button columns.
const TopologyMixerStyle kLeisureTopologyMixerStyle{
    6,
    {30005, 30006, 30007, 30008, 30035, 30036, 30037},  // sliders
    {30001, 30002, 30003, 30004, 30032, 30033, 30034},  // names
    // The recording strip has its source button where the others have their mute.
    {30012, 30013, 30014, 30015, 30038, 30039, 30041},
    {0, 0, 0, 0, 30019, 30020, 30041},               // source buttons
    {0, 0, 30051, 30052, 30053, 30054, 30055},       // switch menus
    {4, 5},
    kMixerRegistryKey,
    &kLeisureMixerEventContext,
    TRUE,  // the speaker endpoint's paths
    TRUE,  // idle timer
    TRUE,  // strips without a path hidden
    kLeisureStripControls,
    std::size(kLeisureStripControls),
};

CMixerTopologyScreen::CMixerTopologyScreen(CWnd* parent)
    : CTopologyMixerScreenBase(kLeisureTopologyMixerStyle, kScreenTemplate, parent)
{
}

BOOL CMixerTopologyScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    // Without either skin section the screen stops here, before the device model or the idle timer
    // is started.
    if (!ApplyMixerThemeSection(m_theme, m_engine, this, manager_)) return FALSE;
    StartDeviceModel();
    SetLabels();
    if (m_theme.HasEngine()) FillStrips();
    StartIdleTimer();
    return TRUE;
}

void CMixerTopologyScreen::SetLabels()
{
    SetMixerHeadings(m_theme, kLeisureTitle, kLeisureHeading);
    m_theme.SetLabelTextRes(kLeisureNote, kLeisureNoteText, TRUE);
    // These are the nonzero ids of the source-button column and must follow it when it changes.
    for (UINT id : {30019u, 30020u, 30041u}) m_theme.SetButtonText30Res(id, kLeisureSourceText);
    InitSwitchMenus();
    for (UINT id : kLeisureHiddenControls) m_theme.SetButtonFlag1(id, FALSE, FALSE);
}

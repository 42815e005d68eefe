/*
 * Applies the skin section and headings that the Leisure mixers share, and translates between
 * strip numbers and control ids. The translation searches the columns of
 * kLeisureTopologyMixerStyle, so an id changed in that table is followed here without further
 * edits.
 */
#include "console/leisure/mixer_screen_common.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/mixer_topology_screen.h"

namespace mixer_common {

// A zero in a column marks a strip without that control, so id 0 must not match. In the
// source-button column 30019 stands at index 4 and gives strip 4.
template <size_t N>
BOOL IdToStrip(const UINT (&column)[N], UINT id, UINT* strip)
{
    for (UINT s = 0; s < N; ++s)
        if (id && column[s] == id) {
            *strip = s;
            return TRUE;
        }
    return FALSE;
}

// The bound is tested before the column is read. In the switch-menu column strip 2 gives 30051,
// while strip 0 holds a zero and gives FALSE.
template <size_t N>
BOOL StripToId(const UINT (&column)[N], UINT strip, UINT* id)
{
    if (strip >= N || !column[strip]) return FALSE;
    *id = column[strip];
    return TRUE;
}

}  // namespace mixer_common

using namespace mixer_common;

BOOL ApplyMixerThemeSection(CThemeUtil& theme, ThemeEngineWP& engine, CWnd* window, CConsoleMgrBase* manager)
{
    theme.SetEngine(&engine);
    const LANGID language = manager ? manager->GetLanguage() : 1033;
    if (theme.ApplyTheme(window, u"Leisure\\LeiMixer", language, FALSE)) return TRUE;
    return theme.ApplyTheme(window, u"LeiMixer", language, FALSE);
}

void SetMixerHeadings(CThemeUtil& theme, UINT title, UINT heading)
{
    theme.SetLabelTextRes(title, 27, TRUE);
    CString text;
    text.LoadString(29);
    text.MakeUpper();
    theme.SetLabelText(heading, text, TRUE);
}

BOOL ControlIdToChannelA(UINT id, UINT* strip) { return IdToStrip(kLeisureTopologyMixerStyle.choose, id, strip); }
BOOL ChannelToControlIdA(UINT strip, UINT* id) { return StripToId(kLeisureTopologyMixerStyle.choose, strip, id); }
BOOL ControlIdToChannelB(UINT id, UINT* strip) { return IdToStrip(kLeisureTopologyMixerStyle.options, id, strip); }
BOOL ChannelToControlIdB(UINT strip, UINT* id) { return StripToId(kLeisureTopologyMixerStyle.options, strip, id); }

const WCHAR kMixerRegistryKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Leisure Mode Console\\Mixer";

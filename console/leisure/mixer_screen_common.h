#pragma once
// What the Leisure console's mixers share: the skin section of the mixer, its headings, the control-id maps
// of its strips and the registry key of their kept choices.
#include <string>

#include "console/framework/topology_mixer_parts.h"

class CConsoleMgrBase;
class CThemeUtil;
class CWnd;
class ThemeEngineWP;

// The classic mixer screen's skin section, which the topology mixer applies to itself too:
// "Leisure\LeiMixer", else "LeiMixer", in the manager's language (1033 without one).
BOOL ApplyMixerThemeSection(CThemeUtil& theme, ThemeEngineWP& engine, CWnd* window, CConsoleMgrBase* manager);

// The mixers' title (string 27) and their heading (string 29 in upper case), redrawn.
void SetMixerHeadings(CThemeUtil& theme, UINT title, UINT heading);

// The strips' source buttons (A) and switch-menu buttons (B), both ways; FALSE leaves *out as it was.
BOOL ControlIdToChannelA(UINT id, UINT* strip);
BOOL ChannelToControlIdA(UINT strip, UINT* id);
BOOL ControlIdToChannelB(UINT id, UINT* strip);
BOOL ChannelToControlIdB(UINT strip, UINT* id);

// "SOFTWARE\...\Mixer" under the current user: the mixers' kept choices.
extern const WCHAR kMixerRegistryKey[];
inline BOOL ReadMixerValue(LPCWSTR name, std::u16string* text) { return ReadMixerKeyValue(kMixerRegistryKey, name, text); }
inline BOOL WriteMixerValue(LPCWSTR name, LPCWSTR text) { return WriteMixerKeyValue(kMixerRegistryKey, name, text); }

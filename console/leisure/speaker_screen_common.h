#pragma once
// What the speaker screens of both device models share: the configuration menu, the configurations'
// names, the bass features' probe of the bass button, and the certified-audio console.
#include "console/framework/spk_config.h"
#include "console/framework/thm_button_combo.h"
#include "platform/mfc/wnd.h"

class CConsoleMgrBase;
class CSpeakerTestTones;
struct IKVApi;

// The name string of a configuration GUID's layout loaded into name; FALSE (name untouched) for a GUID
// without a named layout.
BOOL LoadSpeakerConfigName(const GUID& guid, CString* name);

// The configuration button's click: a second click while the menu is dropped only closes it; otherwise the
// test stops and the menu of the offered configurations opens, and another one chosen is set.
enum class ConfigMenuResult { kClosed, kNoList, kUnchanged, kChanged };
ConfigMenuResult RunSpeakerConfigMenu(CSpkConfig2* config, CThmButtonCombo& button, CWnd* owner, CSpeakerTestTones& tones);

// Whether the card has a bass feature for the bass button on the speaker (else headphone) endpoint or the
// device: bass boost, else bass management; both refused access still shows the button, disabled.
BOOL QuerySpeakerBassFeatures(CConsoleMgrBase* manager, IKVApi* device, BOOL* enabled);

// The certified-audio console: installed when an App Paths entry of its short or long name names a file.
BOOL IsCertconsoleInstalled();
void LaunchCertconsole(HWND owner);

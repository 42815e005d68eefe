#pragma once
// What the Leisure speaker screens of both device models share: the configurations' names in the menu, and
// the bass features' probe of the bass button.
#include "console/framework/speaker_screen.h"

class CConsoleMgrBase;
struct IKVApi;

// The Leisure console's names of the configurations.
extern const SpeakerConfigNames kLeisureSpeakerConfigNames;

// The name string of a configuration GUID's layout loaded into name; FALSE (name untouched) for a GUID
// without a named layout.
inline BOOL LoadSpeakerConfigName(const GUID& guid, CString* name) { return LoadSpeakerConfigName(guid, kLeisureSpeakerConfigNames, name); }

// Whether the card has a bass feature for the bass button on the speaker (else headphone) endpoint or the
// device: bass boost, else bass management; both refused access still shows the button, disabled.
BOOL QuerySpeakerBassFeatures(CConsoleMgrBase* manager, IKVApi* device, BOOL* enabled);

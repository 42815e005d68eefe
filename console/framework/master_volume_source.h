#pragma once
// The card's master volume as a console's title dial and mute show it: the speaker endpoint's volume where
// core audio is, else the classic mixer's master line, its channels moved together in their balance.
#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

class CEPVolume;
class CMasterVolEx;
class CMixer;

struct MasterVolumeSource {
    CEPVolume* endpoint;
    CMixer* mixer;
    CMasterVolEx* channels;
};

// The dial's range: 0 to 100 on the endpoint, 0 to the fader's steps on the mixer; FALSE without either.
BOOL MasterVolumeMaximum(const MasterVolumeSource& source, int* maximum);
// The volume's place on that range; FALSE where it cannot be read.
BOOL MasterVolumePosition(const MasterVolumeSource& source, int* position);
// Writes a place on that range (the endpoint's clients hear it under `context`); FALSE with nothing to write to.
BOOL SetMasterVolumePosition(const MasterVolumeSource& source, int position, const GUID& context);
// The mute; FALSE where it cannot be read.
BOOL MasterVolumeMuted(const MasterVolumeSource& source, BOOL* muted);
void SetMasterVolumeMute(const MasterVolumeSource& source, BOOL muted, const GUID& context);

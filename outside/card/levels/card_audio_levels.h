#pragma once
// Keeps a simulated card's playback levels at the audio service's values: the speaker endpoint's volume
// per channel and its mute, and the "Wave" source's volume and mute (what a render stream plays into).
// A host that wants the card to sound as the service says makes one for the card's record; without one
// the card plays at unity.
#include "outside/card/card_record.h"

class CCardAudioLevels {
public:
    explicit CCardAudioLevels(CCardRecord& record);
    ~CCardAudioLevels();
    CCardAudioLevels(const CCardAudioLevels&) = delete;
    CCardAudioLevels& operator=(const CCardAudioLevels&) = delete;

private:
    void Update();

    CCardRecord& record_;
    int observer_ = 0;
};

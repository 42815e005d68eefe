#include "console/arcade/arcade_screens.h"

namespace arcade {

namespace {

constexpr UINT kArcadeSpkHeadphones = 38032;
constexpr UINT kArcadeSpkHeadphonesLabel = 38033;
constexpr SpeakerScreenText kArcadeSpkLabels[] = {{kArcadeSpkHeadphonesLabel, 93}};
constexpr SpeakerScreenText kArcadeSpkCaptions[] = {{38013, 22}, {38014, 23}};
constexpr SpeakerScreenText kArcadeSpkSecondTexts[] = {{38016, 25}, {38013, 80}, {38014, 81}};
constexpr UINT kArcadeSpkControls[] = {38016, 38001, kArcadeSpkHeadphones, kArcadeSpkHeadphonesLabel, 38013, 38014, 38021, 38022,
                                       38023, 38024, 38025, 38026, 38027, 38028, 38029, 38030, 38031};

}  // namespace

const SpeakerScreenStyle kSpeakerStyle{
    u"Arcade\\ArSpkV02", u"Arcade\\ArSpkV01", u"Arcade\\ArSpk", nullptr, u"ArSpk",
    FALSE,  // the screen goes on without its skin
    TRUE,   // the manager's first endpoint
    TRUE,   // the endpoint's physical speakers
    FALSE,  // no idle timer
    TRUE,   // every configuration event stops the test and refreshes
    FALSE,  // no headphone control
    38035,  // the configuration's name
    kArcadeSpkHeadphones, kArcadeSpkHeadphonesLabel, 113,
    0, 0,   // no heading
    38034,  // the extension's label
    kArcadeSpkLabels, kArcadeSpkCaptions, kArcadeSpkSecondTexts, kArcadeSpkControls,
    {114, 115, 116, 117, 118, 112, 0, 115, 116, 117},
};

}  // namespace arcade

#pragma once
// The simulated card's device node published with no driver behind it, for programs that only need the
// machine to show the card (its name and ids in core audio and winmm): the node as the card's rig makes it,
// with the interfaces the card's driver enables.
#include "outside/card/card_config.h"
#include "platform/wdm/testing/published_device.h"

namespace card_testing {

class PublishedCard : public wdm_testing::PublishedDevice {
public:
    explicit PublishedCard(const CardConfig& config = {});
};

}  // namespace card_testing

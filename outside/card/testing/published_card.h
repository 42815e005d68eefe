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

// The card's node with one audio interface of its own instead: all core audio and winmm need to show the card,
// for the fixtures of programs whose tests may run the card too. Beside a running card its render and capture
// links stay its driver's alone, and the tree shows one card (one instance) either way.
class PublishedCardNode : public wdm_testing::PublishedDevice {
public:
    explicit PublishedCardNode(const CardConfig& config = {});
};

}  // namespace card_testing

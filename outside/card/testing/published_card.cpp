/*
 * Builds the interface lists with which the base class publishes the card's node: a render
 * interface for each configured reference plus one for capture, or a single audio interface for
 * the bare node.
 */
#include "outside/card/testing/published_card.h"

#include "outside/card/card_rig.h"
#include "platform/ks/ks_guids.h"

namespace card_testing {
namespace {

std::vector<wdm_testing::PublishedInterface> CardInterfaces(const CardConfig& config)
{
    std::vector<wdm_testing::PublishedInterface> interfaces;
    for (const std::u16string& reference : config.RenderInterfaces) interfaces.push_back({KSCATEGORY_RENDER, reference});
    // Added whatever the config holds, even with no render references.
    interfaces.push_back({KSCATEGORY_CAPTURE, kSimCardCaptureReference});
    return interfaces;
}

}  // namespace

PublishedCard::PublishedCard(const CardConfig& config)
    : wdm_testing::PublishedDevice(CardNodeProperties(config), CardInterfaces(config))
{
}

PublishedCardNode::PublishedCardNode(const CardConfig& config)
    : wdm_testing::PublishedDevice(CardNodeProperties(config), {{KSCATEGORY_AUDIO, u"Node"}})
{
}

}  // namespace card_testing

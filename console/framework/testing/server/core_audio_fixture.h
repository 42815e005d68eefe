#pragma once
// The card's core-audio endpoints for the framework's tests: the card's node in the device tree (no driver),
// the enumerator registered in this process, the card as it starts, and a window that records what is posted
// to it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/card/testing/published_card.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "platform/coreaudio/core_audio_sim.h"

class CoreAudioFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the audio service queued is delivered, and what was posted to the window is handled.
    std::vector<MSG> Posted();
    IMMDevice* Endpoint(cardaudio::EndpointIndex index);
    std::u16string EndpointId(cardaudio::EndpointIndex index);

    card_testing::PublishedCardNode card_;  // the card core audio learns from the device tree
    std::unique_ptr<MessageRecorder> recorder_;
    HWND window_ = nullptr;
    DWORD cookie_ = 0;
};

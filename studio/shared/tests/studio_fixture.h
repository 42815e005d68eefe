#pragma once
// The machine a Studio component's shared layer runs on in these tests: a registry of the test's own
// with the outside libraries' folder registered, the simulated card as it starts, a window that keeps
// what is posted to it, and the core-audio API present or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/card/testing/published_card.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/registry/temp_registry.h"
#include "platform/winmm/mmsystem.h"

class StudioFixture : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    // coreAudio: the machine has the core-audio API (the device enumerator can be created).
    void Start(bool coreAudio);
    void TearDown() override;

    // What the audio service queued is delivered, and what was posted to the window is handled.
    std::vector<MSG> Posted();
    static std::u16string EndpointId(cardaudio::EndpointIndex index);

    // Another winmm client's view of a control: its two channel values, or its switch.
    std::vector<DWORD> Raw(DWORD controlId);
    void SetRaw(DWORD controlId, std::vector<DWORD> values);
    BOOL RawSwitch(DWORD controlId);
    // The winmm id of the control of that type on the line of that name (0 when none).
    DWORD WinmmControl(const std::u16string& line, DWORD type, DWORD destination = 0);

    TempRegistry registry_;
    std::unique_ptr<MessageRecorder> recorder_;
    HWND window_ = nullptr;
    HMIXER mixer_ = nullptr;
    DWORD cookie_ = 0;
};

// The machine without the core-audio API: the Studio reaches the card through Faderkit and winmm.
class ClassicModelTest : public StudioFixture {
protected:
    void SetUp() override { Start(false); }
};

// The machine with the core-audio API and the card's endpoints.
class EndpointModelTest : public StudioFixture {
protected:
    void SetUp() override { Start(true); }
};

#pragma once
// The command line of spatifex-play: the files to play, where the card's output goes, the simulated card
// and the stored control values the driver starts with.
#include <array>
#include <string>
#include <vector>

#include "driver/control/control_state.h"
#include "outside/card/card_config.h"
#include "outside/card/client/voice_client.h"
#include "tools/play/prop_sets.h"

// A --set control value, its bytes as the stored field (and its registry value) holds them.
struct StoredSetting {
    ULONG Index = 0;  // in StateValueTable
    std::array<BYTE, 12> Data{};
    std::string Text;  // as given: NAME=VALUE
};

// A --set value of the driver's configuration: read from the registry once, as the driver's filter is made.
struct ConfigurationSetting {
    std::u16string Name;  // the registry value's name
    ULONG Value = 0;
    std::string Text;  // as given: NAME=VALUE
};

// The simulated card a tool runs the driver on (spatifex-play, spatifex-host).
struct CardOptions {
    ULONG cardRate = 48000;
    WORD cardChannels = 2;
    bool cardMaskGiven = false;
    DWORD cardMask = 0;
    WORD cardBits = 16;
    ULONG cardModel = 1;  // row of the supported-device table, from 1
    // What the card's inputs hear (--card-input NAME=FILE.wav|loopback|silence).
    std::array<CardInput, kInputStereoMix> cardInputs = CardConfig{}.Inputs;
};

struct PlayCommand : CardOptions {
    std::vector<std::string> inputs;
    std::string output;  // empty: the service's sink plays them
    std::vector<StoredSetting> settings;
    std::vector<ConfigurationSetting> configuration;
    bool inProcess = false;  // the driver in this process even while a service runs
    // --3d: every voice a DirectSound 3D buffer, bound to listener 1; --prop values sent to the 3D node.
    bool threeD = false;
    std::vector<PropSetting> props;
    bool help = false;
};

// The supported-device table's rows in order (the choices of --card-model).
std::vector<const DeviceCapabilityEntry*> CardModels();

// Whether arg is a card option (it takes a value).
bool IsCardOption(const std::string& arg);
// One card option and its value; false with a message in `error` when the value is not valid.
bool ParseCardOption(const std::string& arg, const std::string& value, CardOptions& card, std::string& error);
// After the last option: the default speaker mask, and the mask checked against the channels.
bool FinishCardOptions(CardOptions& card, std::string& error);
// The lines of the usage text that describe the card options.
std::string CardUsage();
// The simulated card the options describe (its sink left to the caller).
CardConfig CardConfigOf(const CardOptions& card);
// The card for a person: its name, model and format, e.g.
// "Tavrin Sim Audio [0D10] (model 1, PCI\VEN_5C1A&DEV_0D10), 16-bit PCM, 2 channels, 48000 Hz".
std::string DescribeCard(const CardOptions& card);

// Returns false with a message in `error` when the command line is not valid.
bool ParsePlayCommand(int argc, const char* const* argv, PlayCommand& command, std::string& error);
// Reads NAME=VALUE against the control state's table; false with a message naming what is wrong.
bool ParseSetting(const std::string& text, StoredSetting& setting, std::string& error);
// Reads NAME=VALUE when NAME is a configuration value --set takes (true; `error` says what is wrong with the
// value, else it is empty); false for any other name.
bool ParseConfigurationSetting(const std::string& text, ConfigurationSetting& setting, std::string& error);
std::string PlayUsage();

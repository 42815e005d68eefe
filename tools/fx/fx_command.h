#pragma once
// The command line of spatifex-fx: a mono signal at unity into slot 1 of an in-process render engine,
// whose effect is loaded as a client loads it and set through its version-5 record; what comes back is the
// effect's output alone.
#include <ostream>
#include <string>
#include <vector>

#include "driver/effects/slot_effect.h"

// One row per effect type: the name the command line takes and the channels the effect renders (its
// processor's output on a slot bus).
struct FxType {
    const char* Name;
    EffectType Type;
    ULONG Channels;
};
extern const FxType FxTypes[EffectTypeCount - 1];

// The type of a name or of a number 1 to 12, or null.
const FxType* FindFxType(const std::string& nameOrNumber);

struct FxParam {
    std::string Field;  // the record field's name
    std::string Value;  // as given; a vector as X,Y,Z
};

struct FxCommand {
    const FxType* Effect = nullptr;
    std::vector<FxParam> Params;  // in the order given
    double Tail = 0.0;            // seconds rendered after the input
    std::string Input;
    std::string Output;
    bool Help = false;
};

// Returns false with a message in `error` when the command line is not valid.
bool ParseFxCommand(int argc, const char* const* argv, FxCommand& command, std::string& error);
const char* FxUsage();

// Exit codes of a run.
constexpr int FxDone = 0;
constexpr int FxFailed = 1;      // unreadable input, unwritable output, an effect the driver cannot load
constexpr int FxBadCommand = 2;  // a field the effect's record does not have, or a value it refuses

// The effect's output for `input` (mono, at `rate`: 22050, 44100 or 48000 Hz) and `Tail` seconds after it:
// one vector per output channel, sample n answering input sample n. Messages go to `log`.
int RenderFx(const FxCommand& command, const std::vector<float>& input, ULONG rate,
             std::vector<std::vector<float>>& output, std::ostream& log);
// The whole run: IN's channels summed to mono, rendered, OUT written as 32-bit float.
int RunFx(const FxCommand& command, std::ostream& log);

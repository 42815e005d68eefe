/*
 * Turns the argument vector of the recorder tool into a filled RecCommand, or into one error
 * sentence for the caller to print. ParseRecCommand reads the options in a single loop and checks
 * each value by itself. Rules that join two options wait until the loop is over, because the file
 * kind is known only from the extension of --out. Local flags note which format options were
 * typed, since a field that holds its default cannot tell.
 */
#include "tools/rec/rec_command.h"

#include <cctype>
#include <cstdlib>

#include "outside/card/client/voice_client.h"
#include "platform/base/wide_string.h"

namespace {

// Reads a whole number in decimal or 0x hexadecimal and accepts it from `low` to `high` inclusive.
// Twelve characters at most keep strtoull far from overflow. `value` is written even when the
// answer is false, so callers use it only after true.
bool ParseNumber(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long& value)
{
    if (text.empty() || text.size() > 12) return false;
    // A bare "0x" counts as decimal and then fails, since the parse stops at the x. "010" is ten,
    // because a leading zero does not select octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // strtoull alone would skip leading blanks and take a sign, so "-1" would wrap to a huge
    // number; decimal text must therefore be digits only.
    return end && *end == 0 && (hex || text.find_first_not_of("0123456789") == std::string::npos) && value >= low &&
           value <= high;
}

bool Refuse(std::string& error, std::string text)
{
    error = std::move(text);
    return false;
}

// Only `text` is lowered, so `suffix` must be given in lower case: "a.MP3" ends with ".mp3". The
// cast keeps bytes above 127 within what tolower accepts.
bool EndsWith(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

} // namespace

std::string RecUsage()
{
    // The defaults quoted here restate the initialisers of RecCommand, and the ranges restate the
    // checks in ParseRecCommand; a change to either has to be made here too.
    return "usage: spatifex-rec --list [card options]\n"
           "       spatifex-rec --device NAME --out FILE.wav|.mp3|.wma [--seconds S] [--rate R --channels C --bits B\n"
           "                    --mask M] [--bitrate BPS | --quality PCT] [--play IN.wav]... [card options]\n"
           "  --list             the recording devices, one name a line\n"
           "  --device NAME      the recording device (a name --list prints)\n"
           "  --input NAME       the input the card's wave-in device records: \"Line In\", \"Microphone\",\n"
           "                     \"Digital Input\" or \"Stereo Mix\" (what the card plays)\n"
           "  --out FILE         the recording: WAV, MP3 or WMA by its extension\n"
           "  --seconds S        how long, in whole seconds (default 10)\n"
           "  --rate R           WAV: the sample rate (default 48000)\n"
           "  --channels C       the channels: WAV 1 to 8 (default 2), MP3 and WMA 1 or 2 (default 2)\n"
           "  --bits B           WAV: 16, 24 or 32 (default 16)\n"
           "  --mask M           WAV above two channels: the speaker mask (default: the usual one)\n"
           "  --bitrate BPS      MP3 and WMA: the bit rate in bits per second (default 128000)\n"
           "  --quality PCT      MP3: a variable bit rate of this quality, 0 to 100\n"
           "  --play IN.wav      a file played through the driver while the recording runs (repeatable)\n"
           "  --in-process       the driver and the card in this process even while spatifex-host runs\n" +
           CardUsage();
}

// Expects a freshly constructed command: the flags are only ever set here, not cleared. After
// false it may be partly filled.
bool ParseRecCommand(int argc, const char* const* argv, RecCommand& command, std::string& error)
{
    bool rateGiven = false, bitsGiven = false, bitrateGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Ends the parse at once, so nothing after it is checked and no device or file is needed;
        // a bad option before it is still refused first.
        if (arg == "--help" || arg == "-h") {
            command.help = true;
            return true;
        }
        if (arg == "--list") {
            command.list = true;
            continue;
        }
        if (arg == "--in-process") {
            command.inProcess = true;
            continue;
        }
        // Names are checked before a value is looked for, so an unknown last option is called
        // unknown rather than short of a value. A new option with a value needs an entry here as
        // well as a branch below, or it is refused before it gets there.
        static const char* const kValued[] = {"--device", "--input", "--out",     "--seconds", "--rate",  "--channels",
                                              "--bits",   "--mask",  "--bitrate", "--quality", "--play"};
        bool valued = IsCardOption(arg);
        for (const char* option : kValued) valued = valued || arg == option;
        if (!valued) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        unsigned long long number = 0;
        if (arg == "--device") {
            command.device = value;
        } else if (arg == "--input") {
            bool known = false;
            // Case is ignored in the comparison, but the spelling as typed is what gets stored.
            for (const char16_t* name : kSimCardInputNames) known = known || WideEqualNoCase(Utf8ToUtf16Lossy(value), name);
            if (!known) return Refuse(error, "--input must be \"Line In\", \"Microphone\", \"Digital Input\" or \"Stereo Mix\", not " + value);
            command.input = value;
        } else if (arg == "--out") {
            command.output = value;
        } else if (arg == "--play") {
            command.plays.push_back(value);
        } else if (arg == "--seconds") {
            if (!ParseNumber(value, 1, 86400, number)) return Refuse(error, "--seconds must be whole seconds from 1, not " + value);
            command.seconds = static_cast<unsigned>(number);
        } else if (arg == "--rate") {
            if (!ParseNumber(value, 8000, 192000, number)) return Refuse(error, "--rate must be 8000 to 192000, not " + value);
            command.rate = static_cast<ULONG>(number);
            rateGiven = true;
        } else if (arg == "--channels") {
            if (!ParseNumber(value, 1, 8, number)) return Refuse(error, "--channels must be 1 to 8, not " + value);
            command.channels = static_cast<WORD>(number);
        } else if (arg == "--bits") {
            // The range and the multiple of 8 together leave 16, 24 and 32; 20 fails because 20 %
            // 8 is 4.
            if (!ParseNumber(value, 16, 32, number) || number % 8) return Refuse(error, "--bits must be 16, 24 or 32, not " + value);
            command.bits = static_cast<WORD>(number);
            bitsGiven = true;
        } else if (arg == "--mask") {
            if (!ParseNumber(value, 0, 0x3FFFF, number)) return Refuse(error, "--mask must be a speaker mask to 0x3FFFF, not " + value);
            command.mask = static_cast<DWORD>(number);
            // Tells an explicit --mask 0 from no mask at all: only the latter gets the default
            // mask below.
            command.maskGiven = true;
        } else if (arg == "--bitrate") {
            if (!ParseNumber(value, 8000, 320000, number)) return Refuse(error, "--bitrate must be 8000 to 320000, not " + value);
            command.bitrate = static_cast<unsigned long>(number);
            bitrateGiven = true;
        } else if (arg == "--quality") {
            if (!ParseNumber(value, 0, 100, number)) return Refuse(error, "--quality must be 0 to 100, not " + value);
            command.quality = static_cast<unsigned long>(number);
            command.qualityMode = true;
        } else if (!ParseCardOption(arg, value, command, error)) {
            return false;
        }
    }
    // Done for --list too, since the listing may start a card from these options.
    if (!FinishCardOptions(command, error)) return false;
    if (command.list) return true;
    if (command.device.empty()) return Refuse(error, "--device NAME is needed (--list names the devices)");
    if (command.output.empty()) return Refuse(error, "--out FILE is needed");
    if (EndsWith(command.output, ".wav")) {
        command.kind = RecFileKind::Wav;
    } else if (EndsWith(command.output, ".mp3")) {
        command.kind = RecFileKind::Mp3;
    } else if (EndsWith(command.output, ".wma")) {
        command.kind = RecFileKind::Wma;
    } else {
        return Refuse(error, "--out must end in .wav, .mp3 or .wma");
    }
    if (command.kind == RecFileKind::Wav) {
        if (bitrateGiven || command.qualityMode) return Refuse(error, "--bitrate and --quality are for MP3 and WMA");
        // Six channels without --mask give 0x3F; one or two channels leave the mask 0.
        if (!command.maskGiven) command.mask = command.channels > 2 ? DefaultChannelMask(command.channels) : 0;
        // Counts the speakers as set bits: 0x3F names six, too many for two channels. Fewer
        // speakers than channels pass.
        if (static_cast<WORD>(__builtin_popcount(command.mask)) > command.channels)
            return Refuse(error, "--mask names more speakers than the " + std::to_string(command.channels) + " channels");
    } else {
        // These kinds are recorded from a fixed 44100 Hz, 16-bit stereo format in
        // Recording::Record, so the three options would have no effect.
        if (rateGiven || bitsGiven || command.maskGiven) return Refuse(error, "--rate, --bits and --mask are for WAV");
        if (command.channels > 2) return Refuse(error, "MP3 and WMA take 1 or 2 channels");
        if (command.qualityMode && bitrateGiven) return Refuse(error, "--bitrate or --quality, not both");
        if (command.qualityMode && command.kind == RecFileKind::Wma) return Refuse(error, "--quality is for MP3");
    }
    return true;
}

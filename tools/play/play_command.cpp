/*
 * Turns the arguments of spatifex-play into a PlayCommand, and its card options into the
 * CardConfig the simulated card is built from. ParsePlayCommand walks the arguments left to right
 * and hands the value of an option to the parser for its kind, which checks the text before the
 * value is kept in the command. The card functions work on CardOptions alone, so a tool without a
 * PlayCommand can use them too. Their order matters: ParseCardOption for the options given, then
 * FinishCardOptions, and then CardConfigOf or DescribeCard, which index the model table with no
 * check of their own. Problems with the user's text come back as a message in `error` rather than
 * as exceptions.
 */
#include "tools/play/play_command.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "outside/card/alsa_sink.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/wave_format.h"
#include "platform/wavefile/wave_file.h"

namespace {

// A whole number, decimal or 0x hexadecimal, with nothing after it.
bool ParseWhole(const std::string& text, long long& value)
{
    // strtoll skips leading blanks and turns empty text into 0 with `end` at the text's end, so
    // both would pass the test below if they were not refused here. The cast keeps isspace defined
    // for bytes above 127.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x1F is 31, and a leading 0 alone means octal, so
    // 010 is 8.
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end == text.c_str() + text.size();
}

// The same rules as ParseWhole, for a float: 1e99 overflows and is refused through errno, and
// "1.5x" because `end` stops at the x. strtof also reads inf and nan, and those pass here.
bool ParseReal(const std::string& text, float& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

// What a value of this kind must be, for the message that refuses one.
std::string Expected(const StateValueInfo& info)
{
    // Real limits print with the six decimals of to_string, so 0.5 shows as 0.500000. A kind with
    // no limits to state leaves the switch for the general text at the end.
    switch (info.Check) {
    case StateCheck::Range:
        return "a whole number from " + std::to_string(info.Min) + " to " + std::to_string(info.Max);
    case StateCheck::Real:
        return "a number from " + std::to_string(info.FMin) + " to " + std::to_string(info.FMax);
    case StateCheck::Finite:
        return "three finite numbers X,Y,Z";
    case StateCheck::Geometry:
        return "-1 (headphones) or 20";
    case StateCheck::Any:
        break;
    }
    return "a 32-bit whole number";
}

// The value's bytes as its field holds them; false when the text is no value of this kind.
bool ValueBytes(const StateValueInfo& info, const std::string& text, BYTE* data)
{
    // `data` needs room for 12 bytes when the kind is Finite and 4 otherwise. A refused triple may
    // leave its first numbers written, so the bytes mean something only after true.
    if (info.Check == StateCheck::Real || info.Check == StateCheck::Finite) {
        const size_t count = info.Check == StateCheck::Finite ? 3 : 1;
        size_t start = 0;
        for (size_t i = 0; i < count; ++i) {
            // The last number runs to the end of the text, the others to the next comma. "1,2,3"
            // splits at 1 and 3. "1,2" finds no second comma and is refused, and "1,2,3,4" leaves
            // "3,4" as the third number, which ParseReal refuses.
            const size_t comma = i + 1 < count ? text.find(',', start) : text.size();
            if (comma == std::string::npos) return false;
            float value = 0;
            if (!ParseReal(text.substr(start, comma - start), value)) return false;
            std::memcpy(data + 4 * i, &value, 4);
            start = comma + 1;
        }
        return true;
    }
    long long value = 0;
    // Signed and unsigned spellings of a 32-bit field are both taken, from -2147483648 to
    // 4294967295. Limits narrower than that are left to StateValueValid, which ParseSetting calls
    // next.
    if (!ParseWhole(text, value) || value < std::numeric_limits<LONG>::min() ||
        value > std::numeric_limits<ULONG>::max())
        return false;
    // The conversion wraps modulo 2^32, so -1 and 0xFFFFFFFF give the same four bytes.
    const ULONG bits = static_cast<ULONG>(value);
    std::memcpy(data, &bits, 4);
    return true;
}

// Both ends are allowed. `value` may be overwritten even when the result is false, so callers use
// it after true alone.
bool ParseCount(const std::string& text, long long low, long long high, long long& value)
{
    return ParseWhole(text, value) && value >= low && value <= high;
}

// NAME=FILE.wav|loopback|silence for one of the inputs with a jack.
bool ParseCardInput(const std::string& text, CardOptions& card, std::string& error)
{
    const size_t equals = text.find('=');
    // With no '=' the name is the whole text and the value is empty; the test below then refuses
    // it.
    const std::string name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    // kInputStereoMix doubles as the mark for "no such name". It is also the size of cardInputs,
    // so an index that gets past the test below is within the array.
    ULONG input = kInputStereoMix;
    for (ULONG i = 0; i < kInputStereoMix; ++i)
        if (WideEqualNoCase(Utf8ToUtf16Lossy(name), kSimCardInputNames[i])) input = i;
    if (equals == std::string::npos || input == kInputStereoMix || value.empty()) {
        error = "--card-input takes NAME=FILE.wav|loopback|silence with NAME \"Line In\", \"Microphone\" or "
                "\"Digital Input\", not " + text;
        return false;
    }
    // A reference into the options: a second --card-input for the same name replaces the first.
    CardInput& heard = card.cardInputs[input];
    // The two words are matched exactly, before the value is tried as a file. A file called
    // "silence" has to be given as ./silence.
    if (value == "loopback") {
        heard = {CardInputKind::Loopback, 0, 0, {}};
    } else if (value == "silence") {
        heard = {};
    } else {
        // Opened here so that a missing or unreadable file is reported with the command line. What
        // is kept is the path, not the reader or its data.
        CWaveFileReader reader;
        const WaveFileError opened = reader.Open(value);
        if (opened != WaveFileError::None) {
            error = "--card-input " + name + ": " + value + ": " + WaveFileErrorText(opened);
            return false;
        }
        heard = {CardInputKind::File, 0, 0, value};
    }
    return true;
}

// The driver's configuration values --set takes, each a switch: 1 on, 0 off.
constexpr const char16_t* kConfigurationSwitches[] = {
    u"DynamicMix",  // the card follows the highest rate its players run at (on by default)
};

} // namespace

// Flattens the tables into one list, and the position in it is the model number less one. With
// tables of 3 and 2 rows, the second table's first row is index 3, model 4. The pointers lead into
// SupportedDevices itself, so they stay good after the vector is gone.
std::vector<const DeviceCapabilityEntry*> CardModels()
{
    std::vector<const DeviceCapabilityEntry*> rows;
    const DeviceCapabilityTableList& list = SupportedDevices;
    for (ULONG t = 0; t < list.Count; ++t)
        for (ULONG e = 0; e < list.Tables[t]->Count; ++e) rows.push_back(&list.Tables[t]->Entries[e]);
    return rows;
}

// The result says whose name it is, not whether the value is good: true with a message means a
// known name with a bad value, so the caller has to look at `error` as well. False sends the
// caller on to ParseSetting.
bool ParseConfigurationSetting(const std::string& text, ConfigurationSetting& setting, std::string& error)
{
    // An empty `error` is the sign of success here, so text left from an earlier call must go.
    error.clear();
    const size_t equals = text.find('=');
    // Text without '=' is left to ParseSetting, which has the message for it.
    if (equals == std::string::npos) return false;
    const std::string name = text.substr(0, equals), value = text.substr(equals + 1);
    for (const char16_t* stored : kConfigurationSwitches) {
        if (Utf16ToUtf8Lossy(stored) != name) continue;
        long long number = 0;
        if (!ParseCount(value, 0, 1, number)) {
            error = "--set " + name + ": '" + value + "' is not a valid value (0 or 1)";
            return true;
        }
        setting = {stored, static_cast<ULONG>(number), text};
        return true;
    }
    return false;
}

// The name is compared whole and with its case, an index in brackets included:
// EqualiserBandLevel[3] is looked up as one name. On false, `setting` may be partly filled and
// should be dropped.
bool ParseSetting(const std::string& text, StoredSetting& setting, std::string& error)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        error = "--set needs NAME=VALUE, not '" + text + "'";
        return false;
    }
    const std::string name = text.substr(0, equals), value = text.substr(equals + 1);
    for (ULONG i = 0; i < StateValueTable.size(); ++i) {
        const StateValueInfo& info = StateValueTable[i];
        if (Utf16ToUtf8Lossy(info.Name) != name) continue;
        // Clears all 12 data bytes, since most kinds write just the first four and the rest should
        // be zero.
        setting = {};
        // The run uses this index to find the value's table row and its property again.
        setting.Index = i;
        setting.Text = text;
        // The order matters: StateValueValid reads the bytes that ValueBytes has just written, and
        // is skipped when the text did not parse.
        if (!ValueBytes(info, value, setting.Data.data()) || !StateValueValid(info, setting.Data.data())) {
            error = "--set " + name + ": '" + value + "' is not a valid value (" + Expected(info) + ")";
            return false;
        }
        return true;
    }
    error = "--set: no control value is named '" + name + "'";
    return false;
}

std::string CardUsage()
{
    std::string usage =
        "  --card-rate N      the card's sample rate (default 48000)\n"
        "  --card-channels N  the card's channels, 1 to 8 (default 2)\n"
        "  --card-mask M      the card's speaker mask (default: the usual one for its channels)\n"
        "  --card-bits B      the card's sample size: 16, 24 or 32 (default 16)\n"
        "  --card-model N     the card model, a row of the driver's supported-device table (default 1):\n";
    const std::vector<const DeviceCapabilityEntry*> rows = CardModels();
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row without a hardware id is still listed, with an empty id, so the printed numbers
        // stay those that --card-model takes.
        const std::string id = rows[i]->HardwareIdPrefix ? Utf16ToUtf8Lossy(rows[i]->HardwareIdPrefix) : "";
        usage += "                       " + std::to_string(i + 1) + "  " + id + "\n";
    }
    usage += "  --card-input NAME=FILE.wav|loopback|silence\n"
             "                     what the input \"Line In\", \"Microphone\" or \"Digital Input\" hears: a WAV\n"
             "                     file at the capture rate, what the card plays (as \"Stereo Mix\"), or nothing\n"
             "                     (default: Line In a 1 kHz tone at -20 dBFS, Microphone 440 Hz at -30 dBFS,\n"
             "                     Digital Input silence)\n";
    return usage;
}

std::string PlayUsage()
{
    // The card's lines are joined on after --out, which puts them ahead of --set and the 3D
    // options.
    std::string usage =
        "usage: spatifex-play [--out OUT.wav] [card options] [--set NAME=VALUE]... INPUT...\n"
        "  INPUT              a WAV file (8, 16, 24 or 32-bit integer or floating point, 1 to 8 channels),\n"
        "                     played as a voice; several play together. Or one file of IEC 61937 bursts,\n"
        "                     played alone through the compressed pin to the card's S/PDIF output\n"
        "  --out OUT.wav      what the card plays; OUT.1.wav, ... follow it when the card's format changes.\n"
        "                     Needed unless spatifex-host runs (the files then play into its sink)\n" +
        CardUsage();
    usage += "  --set NAME=VALUE   a control value by its stored name, e.g. EqualiserBandLevel[3]=600, set through\n"
             "                     its property on the filter before the first stream\n"
             "  --3d               every input a DirectSound 3D buffer, bound to listener 1 (allocated on the first)\n"
             "  --prop SET.NAME=VALUE\n"
             "                     a value of a 3D property set, sent with listener 1 before the streams run, in\n"
             "                     order (buffer, source and extent values to every voice); implies --3d. SET:\n"
             "                     ds3d-listener, ds3d-buffer, source-extent, orbN-listener, orbN-buffer (N 1-3),\n"
             "                     i3dl2-listener, i3dl2-buffer, orbN-context, orbN-source, orbN-slotK (N 4-5, K\n"
             "                     0-3); NAME: the id's or its field's name, or its number (bit 31: deferred);\n"
             "                     VALUE: comma-separated numbers (records of an array separated by ;), GUIDs as\n"
             "                     null, primary, slot0 to slot3 or {...}\n"
             "  --in-process       the driver and the card in this process even while spatifex-host runs (with\n"
             "                     spatifex-host running, the files play on its card, into its sink)\n";
    return usage;
}

bool IsCardOption(const std::string& arg)
{
    // Keep this list in step with the branches of ParseCardOption: a name added here without a
    // branch there would be read as a card model.
    static const char* const kCardOptions[] = {"--card-rate", "--card-channels", "--card-mask", "--card-bits",
                                               "--card-model", "--card-input"};
    for (const char* option : kCardOptions)
        if (arg == option) return true;
    return false;
}

// Call it with names IsCardOption accepts, since the last branch takes whatever is left as
// --card-model. A field is written after its value has passed, so a refused value leaves `card` as
// it was.
bool ParseCardOption(const std::string& arg, const std::string& value, CardOptions& card, std::string& error)
{
    long long number = 0;
    if (arg == "--card-rate") {
        if (!ParseCount(value, 8000, 192000, number)) {
            error = "--card-rate must be a rate from 8000 to 192000, not " + value;
            return false;
        }
        card.cardRate = static_cast<ULONG>(number);
    } else if (arg == "--card-channels") {
        if (!ParseCount(value, 1, 8, number)) {
            error = "--card-channels must be 1 to 8, not " + value;
            return false;
        }
        card.cardChannels = static_cast<WORD>(number);
    } else if (arg == "--card-mask") {
        if (!ParseCount(value, 0, 0x3FFFF, number)) {
            error = "--card-mask must be a speaker mask from 0 to 0x3FFFF, not " + value;
            return false;
        }
        // Tells a mask of 0 that was asked for from no mask at all; FinishCardOptions fills in a
        // default for the second case.
        card.cardMaskGiven = true;
        card.cardMask = static_cast<DWORD>(number);
    } else if (arg == "--card-bits") {
        if (!ParseWhole(value, number) || (number != 16 && number != 24 && number != 32)) {
            error = "--card-bits must be 16, 24 or 32, not " + value;
            return false;
        }
        card.cardBits = static_cast<WORD>(number);
    } else if (arg == "--card-input") {
        return ParseCardInput(value, card, error);
    } else {
        const long long rows = static_cast<long long>(CardModels().size());
        if (!ParseCount(value, 1, rows, number)) {
            error = "--card-model must be a row from 1 to " + std::to_string(rows) + ", not " + value;
            return false;
        }
        card.cardModel = static_cast<ULONG>(number);
    }
    return true;
}

// Waits for the last option because --card-mask and --card-channels may come in either order, and
// both the default and the check need the final channel count.
bool FinishCardOptions(CardOptions& card, std::string& error)
{
    if (!card.cardMaskGiven) card.cardMask = DefaultChannelMask(card.cardChannels);
    // Each set bit is one speaker. 0x3F names six, so it is refused on a 2-channel card, while 0x3
    // on 8 channels passes: channels without a speaker are allowed.
    if (static_cast<ULONG>(__builtin_popcount(card.cardMask)) > card.cardChannels) {
        error = "--card-mask names more speakers than the card's " + std::to_string(card.cardChannels) + " channels";
        return false;
    }
    return true;
}

// Needs a cardModel from 1 to the number of rows and the mask FinishCardOptions has settled.
CardConfig CardConfigOf(const CardOptions& card)
{
    CardConfig config;
    // The sample size goes in twice, so all bits of a sample's container count as valid. The last
    // member is true for a nonzero mask or more than two channels.
    config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM,
                        card.cardChannels,
                        card.cardMask,
                        card.cardBits,
                        card.cardBits,
                        card.cardRate,
                        card.cardMask != 0 || card.cardChannels > 2};
    // The vector is a temporary, but the row it points to belongs to the device table and outlives
    // it.
    const DeviceCapabilityEntry* model = CardModels()[card.cardModel - 1];
    config.ComponentId.Product = *model->ProductId;
    config.Inputs = card.cardInputs;
    // A row with a null or empty prefix leaves HardwareIds as CardConfig sets them by default.
    if (model->HardwareIdPrefix && *model->HardwareIdPrefix) config.HardwareIds = {model->HardwareIdPrefix};
    return config;
}

std::string DescribeCard(const CardOptions& card)
{
    // Built through CardConfigOf, so the text shows the same format the card is given.
    const CardConfig config = CardConfigOf(card);
    const DeviceCapabilityEntry* model = CardModels()[card.cardModel - 1];
    std::string text = Utf16ToUtf8Lossy(config.Description) + " (model " + std::to_string(card.cardModel);
    if (model->HardwareIdPrefix && *model->HardwareIdPrefix) text += ", " + Utf16ToUtf8Lossy(model->HardwareIdPrefix);
    return text + "), " + DescribeCardFormat(config.Preferred);
}

bool ParsePlayCommand(int argc, const char* const* argv, PlayCommand& command, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parsing at once, before the test for inputs, so it works with no file
        // named. A bad argument ahead of it is still reported first.
        if (arg == "--help" || arg == "-h") {
            command.help = true;
            return true;
        }
        if (arg == "--in-process") {
            command.inProcess = true;
            continue;
        }
        if (arg == "--3d") {
            command.threeD = true;
            continue;
        }
        const bool valued = arg == "--out" || arg == "--set" || arg == "--prop" || IsCardOption(arg);
        if (!valued) {
            // A lone "-" is not taken for an option; it goes on to the inputs as a file name.
            if (arg.size() > 1 && arg[0] == '-') {
                error = "unknown option " + arg;
                return false;
            }
            command.inputs.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is the value whatever it looks like, so a negative number works, and
        // "--out --3d" names a file "--3d".
        const std::string value = argv[++i];
        if (arg == "--out") {
            command.output = value;
        } else if (arg == "--prop") {
            PropSetting prop;
            if (!ParseProp(value, prop, error)) return false;
            command.props.push_back(prop);
            // Property values need the 3D voices, so --prop turns them on without --3d.
            command.threeD = true;
        } else if (arg == "--set") {
            ConfigurationSetting configuration;
            // Configuration names are tried first. Those values are stored before the driver
            // starts, while the others go to the open filter, hence the two lists.
            if (ParseConfigurationSetting(value, configuration, error)) {
                if (!error.empty()) return false;
                command.configuration.push_back(configuration);
                continue;
            }
            StoredSetting setting;
            if (!ParseSetting(value, setting, error)) return false;
            command.settings.push_back(setting);
        } else if (!ParseCardOption(arg, value, command, error)) {
            return false;
        }
    }
    if (command.inputs.empty()) {
        error = "no file to play";
        return false;
    }
    // `command` is passed as its CardOptions base. A missing --out is not refused here, since the
    // output may go to a running service's sink.
    return FinishCardOptions(command, error);
}

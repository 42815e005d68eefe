/*
 * Turns the host's arguments into a HostCommand and supplies the usage text. ParseHostCommand
 * reads them from left to right, handles the help, verbose and sink options itself and hands what
 * IsCardOption knows to ParseCardOption; FinishCardOptions runs once, after the last argument. The
 * first error ends the parse and can leave the command partly filled.
 */
#include "tools/host/host_command.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test must come first: without it the subtraction wraps for a short text and compare
    // throws. Case counts, so .WAV does not match.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// --sink's value: an ALSA device, or the WAV file it names; false with a message for anything else.
bool ParseSink(const std::string& value, HostCommand& command, std::string& error)
{
    std::string& wavPath = command.wavPath;
    // Prefixes are tried before the ending, so alsa:x.wav names a device, and wav:take1 a file
    // without the ending.
    if (value.rfind("alsa:", 0) == 0) {
        command.alsaDevice = value.substr(5);
        if (command.alsaDevice.empty()) {
            error = "--sink alsa: needs a device name (e.g. alsa:default)";
            return false;
        }
        return true;
    }
    if (value.rfind("wav:", 0) == 0) {
        wavPath = value.substr(4);
    } else if (EndsWith(value, ".wav")) {
        wavPath = value;
    } else {
        error = "--sink must be FILE.wav, wav:FILE or alsa:DEVICE, not " + value;
        return false;
    }
    // Only a bare wav: gets here empty, as the other branch needs at least the four characters of
    // its ending.
    if (wavPath.empty()) {
        error = "--sink wav: needs a file name";
        return false;
    }
    return true;
}

}  // namespace

std::string HostUsage()
{
    return "usage: spatifex-host --sink SINK [card options]\n"
           "  Runs the driver on the simulated card for every program of this user until SIGTERM or SIGINT.\n"
           "  --sink FILE.wav     what the card plays, written to a WAV file (also wav:FILE)\n"
           "  --sink alsa:DEVICE  what the card plays, to an ALSA device (alsa:default), at the device's pace\n"
           "  --verbose           the driver's filter, the handles, pool blocks and events the host holds, and\n"
           "                      where the WAV sink holds silence because the driver's data came late\n" +
           CardUsage();
}

bool ParseHostCommand(int argc, const char* const* argv, HostCommand& command, std::string& error)
{
    bool sinkGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns before --sink is required, so a caller must look at help before it uses the
            // sink.
            command.help = true;
            return true;
        }
        if (arg == "--verbose") {
            command.verbose = true;
            continue;
        }
        // Refused before a value is looked for, so an unknown option in last place is reported as
        // unknown, not as lacking a value.
        if (arg != "--sink" && !IsCardOption(arg)) {
            error = arg[0] == '-' ? "unknown option " + arg : "unexpected argument " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like: --sink --verbose fails in ParseSink
        // with --verbose as the sink.
        const std::string value = argv[++i];
        if (arg == "--sink") {
            if (!ParseSink(value, command, error)) return false;
            sinkGiven = true;
        } else if (!ParseCardOption(arg, value, command, error)) {
            return false;
        }
    }
    if (!sinkGiven) {
        error = "--sink is needed";
        return false;
    }
    return FinishCardOptions(command, error);
}

/*
 * Turns a command line into settings, reads an AC-3 or DTS file whole and writes the decoded sound
 * as a WAV file. ParseDecodeCommand fills a DecodeCommand; RunDecode has the data split into
 * frames and hands them to RunAc3Decode or RunDtsDecode. Both settle the channels and speaker
 * mask, probing the stream with a throwaway decoder where needed, then set up the real decoder,
 * open the WAV file, and decode and write frame by frame. The WAV format is given before the first
 * frame is decoded, so rate, channel count and mask must be final by then. A frame the decoder
 * refuses does not end the run.
 */
#include "tools/decode/decode_command.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/dts_decoder.h"
#include "tools/decode/compressed_input.h"
#include "platform/wavefile/wave_file.h"

namespace {

// Succeeds when from_chars uses up the whole text: "6x" stops at the x and fails, as do an empty
// string, a leading plus or space, and a number too large for int. A minus sign passes, so the
// caller has to check the range.
bool ParseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

}  // namespace

const char* DecodeUsage()
{
    return "usage: spatifex-decode [--channels N] [--mode M] [--bits B] INPUT OUTPUT.wav\n"
           "  INPUT         AC-3 or DTS elementary stream, or IEC 61937 bursts\n"
           "  --channels N  output channels, 1 to 8 (AC-3 default 6; DTS default: the stream's own layout)\n"
           "  --mode M      AC-3 output mode, 0 to 9 (default 7: left, centre, right, two surrounds);\n"
           "                DTS output layout 0, 2, 6, 7, 8 or 9 (default: the one that fits the channels)\n"
           "  --bits B      sample width: 16, 20, 24, 32, or 64 for 64-bit floating point (default 16;\n"
           "                DTS: 16, 24 or 32)\n";
}

// Options and file names may come in any order, a repeated option keeps its last value, and the
// first bad argument ends the parse. The command may be partly filled by then, so its fields mean
// nothing after a false return.
bool ParseDecodeCommand(int argc, const char* const* argv, DecodeCommand& command, std::string& error)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            command.help = true;
            return true;
        }
        if (arg == "--channels" || arg == "--mode" || arg == "--bits") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // Moves i past the value, so the -1 of "--mode -1" is refused by the range check
            // instead of being reported as an unknown option.
            std::string value = argv[++i];
            int v = 0;
            if (!ParseInt(value, v)) {
                error = arg + ": '" + value + "' is not a whole number";
                return false;
            }
            if (arg == "--channels") {
                // Zero is refused although it is the field's default: there it means that no count
                // was given.
                if (v < 1 || v > 8) {
                    error = "--channels must be 1 to 8, not " + value;
                    return false;
                }
                command.channels = v;
            } else if (arg == "--mode") {
                if (v < 0 || v > 9) {
                    error = "--mode must be 0 to 9, not " + value;
                    return false;
                }
                command.mode = v;
            } else {
                if (v != 16 && v != 20 && v != 24 && v != 32 && v != 64) {
                    error = "--bits must be 16, 20, 24, 32 or 64, not " + value;
                    return false;
                }
                command.bits = v;
            }
            continue;
        }
        // A lone "-" counts as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        }
        files.push_back(arg);
    }
    if (files.size() != 2) {
        error = files.size() < 2 ? "an input and an output file are needed" : "too many files: " + files[2];
        return false;
    }
    command.input = files[0];
    command.output = files[1];
    return true;
}

// WAV channels must follow the order of the mask's bits, so slots are handed out as left, right,
// centre, LFE, then surrounds. Five channels in mode 6 give left 0, right 1, LFE 2 and the
// surrounds 3 and 4, with the mask 0x1 + 0x2 + 0x8 + 0x10 + 0x20 = 0x3B.
OutputLayout LayoutFor(int channels, int mode)
{
    // Already complete for seven and eight channels. Narrower layouts replace the first six map
    // entries, the mask, lfe and written further down.
    OutputLayout layout{{0, 2, 1, 4, 5, 3, 6, 7}, 0, true, channels};
    const int capped = ac3::CapOutputMode(channels, mode);
    if (capped >= 8 && channels >= 7) {
        // The decoder's own order: L R C LFE Ls Rs, then the back surround (and, arranged, the side pair).
        layout.mask = channels == 7 ? 0x13F : capped == 9 ? 0x63F : 0x33F;
        return layout;
    }
    int effective = std::min(capped, 7);
    struct Slot {
        int position;
        uint32_t bit;
    } slots[6];
    int count = 0;
    auto has = [&](int position) {
        for (int i = 0; i < ac3::kModeChannels[effective]; ++i)
            if (ac3::kModePositions[effective][i] == position)
                return true;
        return false;
    };
    if (has(0))
        slots[count++] = {0, 0x1};
    if (has(2))
        slots[count++] = {2, 0x2};
    if (has(1))
        slots[count++] = {1, 0x4};
    // The mode tables leave the LFE out, so a channel beyond the mode's own is taken as the LFE:
    // mode 7 has five, and a sixth channel is the LFE.
    layout.lfe = ac3::kModeChannels[effective] < channels;
    if (layout.lfe)
        slots[count++] = {5, 0x8};
    // Modes 4 and 5 have one surround, named as the back centre; from mode 6 on there is a pair,
    // named as back left and back right.
    if (effective == 4 || effective == 5) {
        slots[count++] = {3, 0x100};
    } else if (effective >= 6) {
        slots[count++] = {3, 0x10};
        slots[count++] = {4, 0x20};
    }
    // Has to run before the loop below, which then replaces the entries of the positions in use.
    for (int p = 0; p < 6; ++p)
        layout.map[p] = std::min(count, 5);  // positions this mode never writes share a silent slot
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        layout.map[slots[i].position] = i;
        mask |= slots[i].bit;
    }
    // A mask must name as many speakers as there are channels. Six channels in mode 6 fill five
    // slots, so the mask becomes 0, and written tells RunAc3Decode to go down to five.
    layout.mask = count == channels ? mask : 0;
    layout.written = count;
    return layout;
}

namespace {

// Decoded audio always goes out with the extensible header: it states the speaker mask and valid bits.
WaveFileFormat DecodedWaveFormat(int channels, int rate, int container, int validBits, bool isFloat, uint32_t mask)
{
    return {static_cast<WORD>(channels), static_cast<DWORD>(rate), static_cast<WORD>(container),
            static_cast<WORD>(validBits), isFloat, mask, true};
}

// Closes the file and reports how the decode went; the process exit code.
int FinishDecode(CWaveFileWriter& wav, const DecodeCommand& command, const CompressedInput& input, const char* codec,
                 int rate, size_t rateChanges, size_t failed, std::ostream& log)
{
    // Closing can fail too, so success is reported after it. Failed frames and rate changes are
    // warnings and leave the exit code at 0.
    if (!wav.Close()) {
        log << "spatifex-decode: writing " << command.output << " failed\n";
        return 1;
    }
    if (rateChanges)
        log << "spatifex-decode: warning: " << rateChanges << " frames at another sample rate than " << rate << " Hz\n";
    if (failed)
        log << "spatifex-decode: warning: " << failed << " frames could not be decoded and are silent\n";
    log << "spatifex-decode: " << input.payloads.size() << " frames (" << (input.iec61937 ? "IEC 61937" : codec)
        << ", " << rate << " Hz) to " << command.output << "\n";
    return 0;
}

// The stream's own layout: the first frame's audio coding mode and LFE, as the decoder reads them.
bool Ac3StreamLayout(const std::vector<CompressedPayload>& payloads, int& mode, bool& lfe)
{
    // Decodes one frame, the first that states a sample rate, and then asks the decoder for the
    // coding mode and LFE; the sound is thrown away. On a false return mode and lfe are untouched,
    // so the caller's starting values stand.
    auto probe = std::make_unique<CAc3Decoder>();
    Ac3Options options;
    if (!probe || probe->Open(&options) < 0)
        return false;
    std::vector<uint16_t> words;
    std::vector<uint8_t> pcm(static_cast<size_t>(CAc3Decoder::kFrames) * 2 * 2);
    for (const CompressedPayload& p : payloads) {
        if (Ac3FrameRate(p.bytes) == 0)
            continue;
        // An odd byte count is rounded up to whole words, with a zero in the spare byte. The bytes
        // are copied in file order, without a swap.
        words.assign((p.bytes.size() + 1) / 2, 0);
        std::copy(p.bytes.begin(), p.bytes.end(), reinterpret_cast<uint8_t*>(words.data()));
        probe->DecodeFrame(words.data(), static_cast<ULONG>(p.bytes.size()), pcm.data());
        // A dual-mono stream plays both programmes on left and right.
        mode = probe->StreamAcmod() == 0 ? 2 : probe->StreamAcmod();
        lfe = probe->StreamLfe();
        return true;
    }
    return false;
}

// Takes the command by value because channels and mode are settled here. Given neither, both come
// from the stream; given channels alone, the table picks the mode (4 gives mode 6, two front and
// two surround speakers); given a mode alone, the count follows from it and the stream's LFE.
int RunAc3Decode(DecodeCommand command, const CompressedInput& input, std::ostream& log)
{
    // The output mode that fits N speakers, the LFE counted in from six.
    static constexpr int kModeForChannels[9] = {0, 1, 2, 3, 6, 7, 7, 8, 9};
    const bool asked = command.channels > 0;
    if (command.channels == 0) {
        int mode = 7;
        bool lfe = true;
        Ac3StreamLayout(input.payloads, mode, lfe);
        if (command.mode < 0)
            command.mode = mode;
        // Modes 8 and 9 mean seven and eight channels with the LFE counted in. Below that the LFE
        // is added if the stream has one: mode 3 gives three channels, or four with it.
        command.channels = command.mode >= 8 ? command.mode - 1 : ac3::kModeChannels[command.mode] + (lfe ? 1 : 0);
    } else if (command.mode < 0) {
        command.mode = kModeForChannels[command.channels];
    }
    // Learns how many channels the mode fills. For --channels 6 --mode 3 it is four (left, right,
    // centre, LFE), so the count drops to 4 and the second LayoutFor call below gives the mask 0xF
    // instead of 0.
    OutputLayout fits = LayoutFor(command.channels, command.mode);
    if (fits.written < command.channels) {
        // Only the channels the mode fills are written, so the speaker mask names each of them.
        if (asked)
            log << "spatifex-decode: warning: output mode " << command.mode << " writes " << fits.written
                << " channels, not " << command.channels << "\n";
        command.channels = fits.written;
    }
    int rate = 0;
    for (const CompressedPayload& p : input.payloads)
        if ((rate = Ac3FrameRate(p.bytes)) != 0)
            break;
    if (input.payloads.empty() || rate == 0) {
        log << "spatifex-decode: no AC-3 frames in " << command.input << "\n";
        return 1;
    }

    IAc3Decoder* raw = nullptr;
    if (CreateAc3Decoder(&raw) < 0) {
        log << "spatifex-decode: out of memory\n";
        return 1;
    }
    std::unique_ptr<IAc3Decoder> decoder(raw);
    Ac3Options options;
    if (decoder->Open(&options) < 0) {
        log << "spatifex-decode: the decoder could not be opened\n";
        return 1;
    }
    OutputLayout layout = LayoutFor(command.channels, command.mode);
    options.OutputChannels = command.channels;
    options.OutputMode = command.mode;
    // The decoder takes 1 for 64-bit floating point; integer widths are passed as their bit count.
    options.OutputFormat = command.bits == 64 ? 1 : command.bits;
    std::copy(layout.map, layout.map + 8, options.OutputMap);
    std::copy(layout.map, layout.map + 6, options.MatrixRouting);
    options.LfeOutput = layout.lfe ? 1 : 0;
    options.MatrixOutputMode = 7;
    options.SurroundDelay = 0.0f;  // a plain decode: no speaker-distance delays
    options.BackSurroundDelay = 0.0f;
    if (decoder->SetOptions(&options) < 0) {
        log << "spatifex-decode: the decoder refused the settings\n";
        return 1;
    }

    // 20-bit samples travel in three bytes with 20 valid bits; the other widths fill their
    // container.
    const int container = command.bits == 20 ? 24 : command.bits;
    CWaveFileWriter wav;
    if (!wav.Open(command.output, DecodedWaveFormat(command.channels, rate, container, command.bits, command.bits == 64,
                                                    layout.mask))) {
        log << "spatifex-decode: cannot write " << command.output << "\n";
        return 1;
    }
    // An AC-3 frame holds 1536 samples a channel, so one size serves the whole run: six channels
    // at 16 bits take 1536 * 6 * 2 = 18432 bytes.
    const size_t frameBytes = static_cast<size_t>(1536) * command.channels * (container / 8);
    std::vector<uint8_t> pcm(frameBytes);
    std::vector<uint16_t> words;
    size_t failed = 0, rateChanges = 0;
    for (const CompressedPayload& p : input.payloads) {
        words.assign((p.bytes.size() + 1) / 2, 0);
        std::copy(p.bytes.begin(), p.bytes.end(), reinterpret_cast<uint8_t*>(words.data()));
        // A frame at another rate is written without resampling and counted for the warning. A
        // rate of 0 means that none is stated, so it is no change.
        int frameRate = Ac3FrameRate(p.bytes);
        if (frameRate != 0 && frameRate != rate)
            ++rateChanges;
        if (decoder->DecodeFrame(words.data(), static_cast<ULONG>(p.bytes.size()), pcm.data()) < 0) {
            // The buffer may still hold earlier sound, so it is cleared; writing the silence keeps
            // the following frames at their proper time.
            ++failed;
            std::fill(pcm.begin(), pcm.end(), 0);
        }
        if (!wav.Write(pcm.data(), pcm.size())) {
            log << "spatifex-decode: writing " << command.output << " failed\n";
            return 1;
        }
    }
    return FinishDecode(wav, command, input, "AC-3", rate, rateChanges, failed, log);
}

// WAV speaker bit of each decoder speaker; speaker 6 alone is the back centre (layout 8), with speaker 7 the
// side pair (layout 9).
uint32_t DtsSpeakerBit(int speaker, LONG layout)
{
    // The bits rise with the speaker number, also when speaker 6 becomes 0x100, so channels
    // written in speaker order are in the order the mask demands.
    static constexpr uint32_t kBits[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x200, 0x400};
    return speaker == 6 && layout == 8 ? 0x100 : kBits[speaker];
}

// What the stream's first decodable frame carries beyond its core: a back channel (channel extension) and
// the doubled rate (frequency extension).
struct DtsExtras {
    bool back = false;
    bool highRate = false;
};
DtsExtras DtsStreamExtras(const std::vector<CompressedPayload>& payloads)
{
    // Probes with layout 8, eight channels and the high rate switched on, and reads the flags
    // after the first frame that decodes. If none does, both stay false and the stream is treated
    // as a plain core.
    DtsExtras extras;
    auto probe = std::make_unique<CDtsDecoder>();
    DtsOptions options{};
    if (probe->Open(&options) < 0)
        return extras;
    options.outputLayout = 8;
    options.outputChannels = 8;
    options.esMatrixMode = 2;
    options.highRateEnable = 1;
    probe->SetOptions(&options);
    std::vector<uint8_t> pcm(4096 * 2 * 8 * 2);
    for (const CompressedPayload& p : payloads) {
        ULONG produced = 0;
        if (probe->DecodeFrame(p.bytes.data(), static_cast<ULONG>(p.bytes.size()), pcm.data(),
                               static_cast<ULONG>(pcm.size()), &produced) == 0) {
            extras.back = probe->State()->xchPresent;
            extras.highRate = probe->State()->x96Present;
            break;
        }
    }
    return extras;
}

int RunDtsDecode(const DecodeCommand& command, const CompressedInput& input, std::ostream& log)
{
    dts::DtsSyncInfo first{};
    const CompressedPayload* start = nullptr;
    for (const CompressedPayload& p : input.payloads)
        if (dts::ReadSyncInfo(p.bytes.data(), p.bytes.size(), first)) {
            start = &p;
            break;
        }
    if (!start || first.sampleRate == 0) {
        log << "spatifex-decode: no DTS frames in " << command.input << "\n";
        return 1;
    }
    if (command.bits != 16 && command.bits != 24 && command.bits != 32) {
        log << "spatifex-decode: --bits " << command.bits << " is not available for DTS streams (16, 24 or 32)\n";
        return 2;
    }
    const bool lfe = first.lff > 0;
    const DtsExtras extras = DtsStreamExtras(input.payloads);
    const int rate = first.sampleRate * (extras.highRate ? 2 : 1);
    LONG layout;
    if (command.mode >= 0) {
        layout = command.mode;
        // An empty speaker set marks a number that is no DTS layout. Mode 3 passes the parser's 0
        // to 9 check and is turned away here.
        if (dts::ActiveSpeakers(first.amode, lfe, layout, 1, extras.back, false) == 0) {
            log << "spatifex-decode: --mode " << command.mode << " is not a DTS output layout (0, 2, 6, 7, 8 or 9)\n";
            return 2;
        }
    } else if (command.channels > 0) {
        // The largest layout whose speakers (the LFE included) fit the channels asked for.
        static constexpr LONG kLayouts[] = {9, 8, 7, 6, 2};
        // Stands when no layout fits. Sizes are counted for a full 3/2 stream (9), not for this
        // stream's own arrangement. With --channels 2 and an LFE even stereo counts three
        // speakers, so the loop finds nothing and the LFE is dropped further down.
        layout = 2;
        for (LONG l : kLayouts) {
            int speakers = __builtin_popcount(dts::ActiveSpeakers(9, lfe, l, 1, extras.back, false));
            if (speakers <= command.channels) {
                layout = l;
                break;
            }
        }
    } else {
        // The stream's own layout: its channels and nothing derived.
        static constexpr LONG kOwn[10] = {7, 2, 2, 2, 2, 7, 8, 8, 6, 8};
        // The coding mode must be 0 to 9 here. Mono (0) takes layout 7, which plays it on the
        // centre.
        layout = kOwn[first.amode];
    }
    // Layout 9 takes the stream's surrounds to the side pair: nothing is written twice.
    uint32_t active = dts::ActiveSpeakers(first.amode, lfe, layout, 1, extras.back, false);
    // For --channels 2 on a 5.1 stream the set is left, right and LFE, 0xB, and clearing bit 3
    // leaves 0x3. Nothing more is removed: if there are still too many, they are all written and
    // the warning below says so.
    if (command.channels > 0 && __builtin_popcount(active) > command.channels)
        active &= ~(1u << 3);  // the LFE gives way first
    int speakers[8], count = 0, highest = 0;
    uint32_t mask = 0;
    // Lists the speakers to keep in rising order. A 5.1 stream in layout 9 gives 0, 1, 2, 3, 6 and
    // 7: six channels, but highest is 7, so the decoder is asked for eight.
    for (int sp = 0; sp < 8; ++sp)
        if (active & (1u << sp)) {
            speakers[count++] = sp;
            highest = sp;
            mask |= DtsSpeakerBit(sp, layout);
        }
    if (command.channels > 0 && count != command.channels)
        log << "spatifex-decode: warning: output layout " << layout << " of this stream writes " << count
            << " channels, not " << command.channels << "\n";

    IDtsDecoder* raw = nullptr;
    if (CreateDtsDecoder(&raw) < 0) {
        log << "spatifex-decode: out of memory\n";
        return 1;
    }
    std::unique_ptr<IDtsDecoder> decoder(raw);
    DtsOptions options{};
    if (decoder->Open(&options) < 0) {
        log << "spatifex-decode: the decoder could not be opened\n";
        return 1;
    }
    options.sampleBits = command.bits;
    options.outputLayout = layout;
    options.monoSurroundRoute = 1;
    // Four channels would take the surround pair into slots 2 and 3: ask for five and keep what is needed.
    options.outputChannels = highest + 1 == 4 ? 5 : highest + 1;
    // These two repeat the probe's settings. The rate and speaker list were worked out from what
    // the probe saw, so other values here could give sound that does not match the WAV header.
    options.esMatrixMode = 2;
    options.stereoMatrixUpmix = 0;
    options.highRateEnable = 1;
    if (decoder->SetOptions(&options) < 0) {
        log << "spatifex-decode: the decoder refused the settings\n";
        return 1;
    }
    CWaveFileWriter wav;
    if (!wav.Open(command.output, DecodedWaveFormat(count, rate, command.bits, command.bits, false, mask))) {
        log << "spatifex-decode: cannot write " << command.output << "\n";
        return 1;
    }
    const int width = command.bits / 8;
    const size_t stride = static_cast<size_t>(options.outputChannels) * static_cast<size_t>(width);
    // 32 * (nblks + 1) reaches 4096 at nblks 127, and the factor 2 allows for the high rate, so
    // the silence written for a refused frame fits as well.
    std::vector<uint8_t> pcm(4096 * 2 * stride), picked;
    size_t failed = 0, rateChanges = 0;
    for (const CompressedPayload& p : input.payloads) {
        dts::DtsSyncInfo info{};
        const bool known = dts::ReadSyncInfo(p.bytes.data(), p.bytes.size(), info);
        if (known && info.sampleRate != first.sampleRate)
            ++rateChanges;
        ULONG produced = 0;
        LONG status = decoder->DecodeFrame(p.bytes.data(), static_cast<ULONG>(p.bytes.size()), pcm.data(),
                                           static_cast<ULONG>(pcm.size()), &produced);
        size_t frames = produced / stride;
        if (status != 0) {
            // A refused frame plays as silence of its announced length.
            ++failed;
            // With nblks 15 this is 32 * 16 = 512 samples, or 1024 at the doubled rate. Without a
            // readable header the length is unknown and the frame adds nothing.
            frames = known ? static_cast<size_t>(32 * (info.nblks + 1) * (extras.highRate ? 2 : 1)) : 0;
            std::fill(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(frames * stride), 0);
        }
        picked.resize(frames * static_cast<size_t>(count) * static_cast<size_t>(width));
        uint8_t* out = picked.data();
        // Drops the slots of unused speakers. For speakers 0, 1, 2, 3, 6, 7 at 24 bits each sample
        // shrinks from 24 bytes to 18, and channel 4 is read from byte 6 * 3 = 18.
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < count; ++c, out += width)
                std::memcpy(out, pcm.data() + f * stride + static_cast<size_t>(speakers[c] * width), static_cast<size_t>(width));
        if (!wav.Write(picked.data(), picked.size())) {
            log << "spatifex-decode: writing " << command.output << " failed\n";
            return 1;
        }
    }
    return FinishDecode(wav, command, input, "DTS", rate, rateChanges, failed, log);
}

}  // namespace

// A file with no frames, such as plain text, ends up on the AC-3 path and gets its "no AC-3
// frames" error. Settings that do not suit a DTS stream give the exit code 2.
int RunDecode(const DecodeCommand& command, std::ostream& log)
{
    std::ifstream file(command.input, std::ios::binary);
    if (!file) {
        log << "spatifex-decode: cannot open " << command.input << "\n";
        return 1;
    }
    // The extra parentheses around the first iterator keep this a variable; without them it would
    // declare a function.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CompressedInput input = ReadCompressedInput(data);
    for (const std::string& w : input.warnings)
        log << "spatifex-decode: warning: " << w << "\n";
    if (input.otherBursts)
        log << "spatifex-decode: warning: " << input.otherBursts << " bursts of other data types skipped\n";
    if (input.codec == Codec::Dts)
        return RunDtsDecode(command, input, log);
    return RunAc3Decode(command, input, log);
}

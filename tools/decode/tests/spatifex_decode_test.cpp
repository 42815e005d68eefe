// spatifex-decode: input framing, command line, channel layout and the program end to end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/testing/build_files.h"
#include "platform/base/testing/command_output.h"
#include "tools/decode/compressed_input.h"
#include "tools/decode/decode_command.h"
#ifdef SPATIFEX_DTS_WRITER
#include "driver/decoders/testing/dts_frame_writer.h"
#endif

namespace {

// Files live in the build folder; each test process writes its own.
std::string TempDir()
{
    static const std::string dir = base_testing::BuildFolder("decode");
    return dir;
}

// Names made without this prefix are shared between test processes, so those files are reused;
// names with it can be overwritten freely.
std::string Own(const std::string& name) { return TempDir() + "/" + std::to_string(getpid()) + "-" + name; }

// A file of plain text: readable, but not a single AC-3 frame in it.
std::string TextFile()
{
    std::string path = Own("text.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << "A text file, no sync word anywhere in it.\n";
    return path;
}

// A missing file reads as empty, which Stream51 and DtsStream take as the sign that a stream still
// has to be made.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Without a status pointer the exit code is dropped, as in the ffmpeg calls that make the streams.
std::string Shell(const std::string& command, int* status = nullptr)
{
    base_testing::CommandOutput run = base_testing::RunCommand(command);
    if (status) *status = run.status;
    return run.output;
}

// A short 5.1 stream, and the same frames in IEC 61937 bursts.
const std::string& Stream51()
{
    static const std::string path = [] {
        // Made under private names and renamed, so parallel test processes never read half a file.
        std::string p = TempDir() + "/s51.ac3";
        // The burst file is renamed last, so finding it means the AC-3 file is in place too;
        // swapping the two renames below would break that. The noise has a fixed seed, so
        // processes that race here make the same sound.
        if (ReadFile(TempDir() + "/s51.spdif").empty()) {
            std::string a = Own("s51.ac3"), b = Own("s51.spdif");
            Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.4:s=11\" "
                  "-filter_complex \"pan=5.1|c0=c0|c1=0.8*c0|c2=0.5*c0|c3=0.2*c0|c4=0.4*c0|c5=0.3*c0\" "
                  "-c:a ac3 -b:a 448k -f ac3 " + a);
            // -c copy wraps the frames without encoding them again, which the byte for byte
            // comparison depends on.
            Shell("ffmpeg -nostdin -loglevel error -y -i " + a + " -c copy -f spdif " + b);
            std::rename(a.c_str(), p.c_str());
            std::rename(b.c_str(), (TempDir() + "/s51.spdif").c_str());
        }
        return p;
    }();
    return path;
}

TEST(CompressedInput, BurstsFromFfmpegCarryTheFramesByteForByte)
{
    std::vector<uint8_t> ac3 = ReadFile(Stream51());  // makes the bursts too
    std::vector<uint8_t> spdif = ReadFile(TempDir() + "/s51.spdif");
    ASSERT_FALSE(ac3.empty());
    ASSERT_TRUE(LooksLikeIec61937(spdif));
    CompressedInput bursts = ReadIec61937(spdif);
    CompressedInput frames = ReadAc3Elementary(ac3);
    EXPECT_TRUE(bursts.iec61937);
    EXPECT_TRUE(bursts.warnings.empty());
    EXPECT_TRUE(frames.warnings.empty());
    ASSERT_EQ(bursts.payloads.size(), frames.payloads.size());
    size_t total = 0;
    for (size_t i = 0; i < frames.payloads.size(); ++i) {
        std::vector<uint8_t> payload = bursts.payloads[i].bytes;
        for (size_t k = 0; k + 1 < payload.size(); k += 2)
            std::swap(payload[k], payload[k + 1]);  // the bursts carry little-endian words
        EXPECT_EQ(payload, frames.payloads[i].bytes) << "frame " << i;
        // A burst spans 1536 samples * 2 channels * 2 bytes = 6144 bytes, and its four 16-bit
        // preamble words take 8, so payload 2 starts at 2 * 6144 + 8 = 12296.
        EXPECT_EQ(bursts.payloads[i].offset, i * 6144 + 8);  // one burst per 1536 samples
        total += payload.size();
    }
    EXPECT_EQ(total, ac3.size());
}

TEST(CompressedInput, ElementaryStreamSkipsGarbageAndACutFrame)
{
    std::vector<uint8_t> ac3 = ReadFile(Stream51());
    // At 448 kbit/s and 48000 Hz a frame is 1792 bytes, so the cut reaches the last frame alone.
    // The 37 bytes put in front move the first frame to an odd offset.
    std::vector<uint8_t> messy(ac3.begin(), ac3.end() - 100);
    messy.insert(messy.begin(), 37, 0x5A);
    EXPECT_FALSE(LooksLikeIec61937(messy));
    CompressedInput in = ReadCompressedInput(messy);
    CompressedInput clean = ReadAc3Elementary(ac3);
    ASSERT_EQ(in.payloads.size() + 1, clean.payloads.size());
    EXPECT_EQ(in.payloads[0].offset, 37u);
    EXPECT_EQ(in.payloads[0].bytes, clean.payloads[0].bytes);
    EXPECT_EQ(in.warnings.size(), 2u);  // the cut frame and the skipped bytes

    // In sync, a frame with a broken CRC is still handed on (the decoder conceals it); gaining sync on
    // it is refused, and the next intact frame is taken instead.
    std::vector<uint8_t> damaged = ac3;
    size_t frame = clean.payloads[2].offset;
    // Byte 3 belongs to the checksum behind the two-byte sync word, so the sync word stays intact
    // and the CRC fails.
    damaged[frame + 3] ^= 0xFF;
    EXPECT_EQ(ReadAc3Elementary(damaged).payloads.size(), clean.payloads.size());
    std::vector<uint8_t> first = ac3;
    first[3] ^= 0xFF;
    CompressedInput resynced = ReadAc3Elementary(first);
    ASSERT_EQ(resynced.payloads.size() + 1, clean.payloads.size());
    EXPECT_EQ(resynced.payloads[0].offset, clean.payloads[1].offset);
}

TEST(CompressedInput, BurstRunningPastTheFileIsDropped)
{
    // Called for its side effect: it also makes the burst file read below.
    Stream51();
    std::vector<uint8_t> spdif = ReadFile(TempDir() + "/s51.spdif");
    // Makes sure that the resize below cuts the data; on a shorter file it would pad with zeros
    // instead.
    ASSERT_GT(spdif.size(), 6144u * 2);
    // Keeps one full burst and 500 bytes of the next: 8 of preamble and 492 of a 1792-byte
    // payload. The incomplete one is the single warning.
    spdif.resize(6144 + 500);
    CompressedInput in = ReadIec61937(spdif);
    EXPECT_EQ(in.payloads.size(), 1u);
    EXPECT_EQ(in.warnings.size(), 1u);
}

struct CommandCase {
    std::vector<const char*> args;
    bool ok;
    // Placeholders in rows where ok is false; they are compared for accepted commands alone.
    int channels, mode, bits;
};

TEST(DecodeCommand, ChecksEveryArgument)
{
    // The accepted rows cover the defaults, all three options together and an option between the
    // files. The refused ones cover values just out of range, trailing text, a missing value, an
    // unknown option and a wrong number of files.
    const CommandCase cases[] = {
        {{"in.ac3", "out.wav"}, true, 0, -1, 16},
        {{"--channels", "2", "--mode", "0", "--bits", "24", "in", "out"}, true, 2, 0, 24},
        {{"in", "--bits", "64", "out"}, true, 0, -1, 64},
        {{"--channels", "9", "in", "out"}, false, 0, 0, 0},
        {{"--channels", "0", "in", "out"}, false, 0, 0, 0},
        {{"--channels", "6x", "in", "out"}, false, 0, 0, 0},
        {{"--mode", "-1", "in", "out"}, false, 0, 0, 0},
        {{"--mode", "10", "in", "out"}, false, 0, 0, 0},
        {{"--bits", "8", "in", "out"}, false, 0, 0, 0},
        {{"--bits"}, false, 0, 0, 0},
        {{"--speed", "2", "in", "out"}, false, 0, 0, 0},
        {{"in"}, false, 0, 0, 0},
        {{"a", "b", "c"}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The parser starts at index 1, so a program name has to come first.
        std::vector<const char*> argv = {"spatifex-decode"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        DecodeCommand command;
        std::string error;
        bool ok = ParseDecodeCommand(static_cast<int>(argv.size()), argv.data(), command, error);
        EXPECT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << error;
        EXPECT_EQ(error.empty(), c.ok);
        if (ok && c.ok) {
            EXPECT_EQ(command.channels, c.channels);
            EXPECT_EQ(command.mode, c.mode);
            EXPECT_EQ(command.bits, c.bits);
        }
    }
}

TEST(DecodeCommand, LayoutsFollowTheWaveChannelOrder)
{
    // Unused positions share one slot past the written ones: five channels in mode 6 have no
    // centre, so it gets slot 5. In mode 5 the single surround takes slot 4 and adds 0x100 to 0xF.
    // Two channels in mode 7 come out as plain stereo because the mode is capped to the channels.
    struct {
        int channels, mode;
        LONG map[6];  // slots of L C R Ls Rs LFE
        uint32_t mask;
        bool lfe;
    } rows[] = {
        {6, 7, {0, 2, 1, 4, 5, 3}, 0x3F, true},
        {2, 7, {0, 2, 1, 2, 2, 2}, 0x3, false},
        {1, 0, {1, 0, 1, 1, 1, 1}, 0x4, false},
        {3, 3, {0, 2, 1, 3, 3, 3}, 0x7, false},
        {4, 3, {0, 2, 1, 4, 4, 3}, 0xF, true},
        {5, 6, {0, 5, 1, 3, 4, 2}, 0x3B, true},
        {5, 5, {0, 2, 1, 4, 5, 3}, 0x10F, true},
        {6, 6, {0, 5, 1, 3, 4, 2}, 0, true},  // one channel more than the mode fills
    };
    for (const auto& r : rows) {
        OutputLayout layout = LayoutFor(r.channels, r.mode);
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(layout.map[p], r.map[p]) << r.channels << "/" << r.mode << " position " << p;
        EXPECT_EQ(layout.mask, r.mask) << r.channels << "/" << r.mode;
        EXPECT_EQ(layout.lfe, r.lfe) << r.channels << "/" << r.mode;
    }
    // Seven and eight channels take LayoutFor's early return: 0x3F plus the back centre 0x100, or
    // plus the side pair 0x600.
    EXPECT_EQ(LayoutFor(8, 9).mask, 0x63Fu);
    EXPECT_EQ(LayoutFor(7, 8).mask, 0x13Fu);
}

TEST(SpatifexDecode, WritesAWavFileThatFfmpegReadsAsFivePointOne)
{
    std::string wav = Own("s51.wav");
    int status = -1;
    // With no options the stream's own coding mode and LFE decide, here six channels, at the
    // default 16 bits.
    std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + Stream51() + " " + wav, &status);
    ASSERT_EQ(status, 0) << out;
    std::string probe = Shell("ffprobe -v error -show_entries stream=channels,channel_layout,sample_rate,bits_per_sample "
                            "-of default=nw=1 " + wav);
    EXPECT_NE(probe.find("channels=6"), std::string::npos) << probe;
    // The newline in the search text rules out longer names such as 5.1(side).
    EXPECT_NE(probe.find("channel_layout=5.1\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bits_per_sample=16"), std::string::npos) << probe;

    // The bursts decode to the same file.
    std::string fromBursts = Own("s51-bursts.wav");
    // The comma expression runs the program first and then yields status, so the exit code is
    // compared after it has been set.
    ASSERT_EQ((Shell(std::string(SPATIFEX_DECODE_PATH) + " " + TempDir() + "/s51.spdif " + fromBursts, &status), status), 0);
    // Equality covers the WAV header too, and holds although the bursts carry their words in the
    // other byte order.
    EXPECT_EQ(ReadFile(fromBursts), ReadFile(wav));
}

TEST(SpatifexDecode, Ac3PlaysInTheStreamsOwnLayoutAndSaysWhenAModeWritesFewer)
{
    std::string stream = TempDir() + "/s30.ac3";
    if (ReadFile(stream).empty()) {
        std::string own = Own("s30.ac3");
        Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.3:s=4\" "
              "-filter_complex \"pan=3.0|c0=c0|c1=0.7*c0|c2=0.4*c0\" -c:a ac3 -b:a 192k " + own);
        std::rename(own.c_str(), stream.c_str());
    }
    // In the last row count and mode disagree: mode 3 fills left, right, centre and LFE, so four
    // channels are written and a warning follows. The stream has no LFE, yet the slot is there
    // because more than three channels were asked for.
    struct {
        const char* args;
        const char* expect;
        bool warns;
    } rows[] = {
        {"", "channels=3\nchannel_layout=3.0\n", false},             // left, right, centre
        {"--channels 4", "channels=4\nchannel_layout=quad\n", false},  // the mode that fits four speakers
        {"--channels 6 --mode 3", "channels=4\nchannel_layout=3.1\n", true},
    };
    for (const auto& r : rows) {
        std::string wav = Own("own.wav");
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + r.args + " " + stream + " " + wav, &status);
        ASSERT_EQ(status, 0) << r.args << ": " << out;
        std::string probe = Shell("ffprobe -v error -show_entries stream=channels,channel_layout -of default=nw=1 " + wav);
        EXPECT_NE(probe.find(r.expect), std::string::npos) << r.args << ": " << probe;
        // Looks for a word of the program's own warning, "output mode 3 writes 4 channels, not 6",
        // so rewording that message affects this check.
        EXPECT_EQ(out.find("writes") != std::string::npos, r.warns) << r.args << ": " << out;
    }
}

TEST(SpatifexDecode, OtherWidthsAndLayoutsReadBack)
{
    // The last row names no mode; one channel picks mode 1, a lone centre, which ffprobe calls
    // mono. 64 bits mean floating point, so this row checks the codec name instead of the bit
    // count.
    struct {
        const char* args;
        const char* expect[3];
    } rows[] = {
        {"--channels 2 --mode 2 --bits 24", {"channels=2", "channel_layout=stereo", "bits_per_sample=24"}},
        {"--channels 8 --mode 9 --bits 32", {"channels=8", "channel_layout=7.1\n", "bits_per_sample=32"}},
        {"--channels 1 --bits 64", {"channels=1", "channel_layout=mono", "codec_name=pcm_f64le"}},
    };
    for (const auto& r : rows) {
        std::string wav = Own("other.wav");
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + r.args + " " + Stream51() + " " + wav, &status);
        ASSERT_EQ(status, 0) << out;
        std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,channels,channel_layout,bits_per_sample "
                                "-of default=nw=1 " + wav);
        for (const char* e : r.expect)
            EXPECT_NE(probe.find(e), std::string::npos) << r.args << ": " << probe;
    }
}

// A DTS stream of `layout` from ffmpeg's encoder, made once per build folder.
std::string DtsStream(const std::string& name, const std::string& layout, int channels)
{
    // An existing file is used whatever layout it holds, so calls with the same name must ask for
    // the same layout and channel count.
    std::string path = TempDir() + "/" + name + ".dts";
    if (ReadFile(path).empty()) {
        std::string pan = "pan=" + layout;
        for (int c = 0; c < channels; ++c)
            pan += "|c" + std::to_string(c) + "=" + std::to_string(1.0 - 0.1 * c) + "*c0";
        std::string own = Own(name + ".dts");
        // -strict -2 is needed because ffmpeg marks its DTS encoder as experimental.
        Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"anoisesrc=c=pink:r=44100:a=0.3:d=0.3:s=5\" "
              "-filter_complex \"" + pan + "\" -c:a dca -strict -2 " + own);
        std::rename(own.c_str(), path.c_str());
    }
    return path;
}

// Callers search for the channel count and the layout as one text, so ffprobe has to print these
// two lines next to each other.
std::string Probe(const std::string& wav)
{
    return Shell("ffprobe -v error -show_entries stream=channels,channel_layout,sample_rate,bits_per_sample "
                 "-of default=nw=1 " + wav);
}

TEST(SpatifexDecode, DtsPlaysInTheStreamsOwnLayoutFromEveryWordFormAndBursts)
{
    // No options are given, so the stream's coding mode picks the layout. The surrounds land on
    // the back pair, which is why 5.1(side) comes out as 5.1 and quad(side) as quad.
    struct {
        const char* name;
        const char* layout;
        int channels;
        const char* expect;
    } rows[] = {
        {"dts51", "5.1(side)", 6, "channels=6\nchannel_layout=5.1\n"},
        {"dtsquad", "quad(side)", 4, "channels=4\nchannel_layout=quad\n"},
        {"dtsstereo", "stereo", 2, "channels=2\nchannel_layout=stereo\n"},
        {"dtsmono", "mono", 1, "channels=1\nchannel_layout=mono\n"},
    };
    for (const auto& r : rows) {
        std::string stream = DtsStream(r.name, r.layout, r.channels);
        std::string wav = Own(std::string(r.name) + ".wav");
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + stream + " " + wav, &status);
        ASSERT_EQ(status, 0) << out;
        std::string probe = Probe(wav);
        EXPECT_NE(probe.find(r.expect), std::string::npos) << r.name << ": " << probe;
        EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    }

    // Little-endian words and IEC 61937 bursts decode to the same file.
    std::string stream = DtsStream("dts51", "5.1(side)", 6);
    // Written by the first row of the loop above, so the comparisons below depend on that row and
    // its name.
    std::string wav = Own("dts51.wav");
    std::vector<uint8_t> swapped = ReadFile(stream);
    for (size_t k = 0; k + 1 < swapped.size(); k += 2)
        std::swap(swapped[k], swapped[k + 1]);
    std::string little = Own("dts51-le.dts");
    std::ofstream(little, std::ios::binary).write(reinterpret_cast<const char*>(swapped.data()),
                                                  static_cast<std::streamsize>(swapped.size()));
    std::string bursts = Own("dts51.spdif");
    Shell("ffmpeg -nostdin -loglevel error -y -i " + stream + " -c copy -f spdif " + bursts);
    for (const std::string& other : {little, bursts}) {
        std::string again = Own("again.wav");
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + other + " " + again, &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(ReadFile(again), ReadFile(wav)) << other;
    }
}

TEST(SpatifexDecode, DtsChannelsAndModesPickALayoutAndSayWhenTheyWriteFewer)
{
    std::string stream = DtsStream("dts51", "5.1(side)", 6);
    // Two channels leave no room for the LFE, so it is dropped and the counts agree. Eight
    // channels pick layout 9, which moves the surrounds to the side pair and leaves two of the
    // eight unwritten. The last two rows ask for no count, so there is nothing to warn about.
    struct {
        const char* args;
        const char* expect;
        bool warns;
    } rows[] = {
        {"--channels 2", "channels=2\nchannel_layout=stereo\n", false},
        {"--channels 8 --bits 24", "channels=6\nchannel_layout=5.1(side)\n", true},  // a 3/2 stream fills six of eight
        {"--mode 9 --bits 32", "channels=6\n", false},
        {"--mode 2", "channels=3\n", false},  // stereo and the LFE
    };
    for (const auto& r : rows) {
        std::string wav = Own("dtsopt.wav");
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + r.args + " " + stream + " " + wav, &status);
        ASSERT_EQ(status, 0) << r.args << ": " << out;
        EXPECT_NE(Probe(wav).find(r.expect), std::string::npos) << r.args << ": " << Probe(wav);
        EXPECT_EQ(out.find("writes") != std::string::npos, r.warns) << r.args << ": " << out;
    }
    int status = -1;
    // Mode 3 is within the parser's 0 to 9, so the refusal comes from RunDtsDecode, after the
    // stream has been read.
    std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " --mode 3 " + stream + " " + Own("x.wav"), &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("not a DTS output layout"), std::string::npos) << out;
}

#ifdef SPATIFEX_DTS_WRITER
// Streams with a back channel (6.1) and with the frequency extension (twice the rate), built by the
// decoders' test writer.
TEST(SpatifexDecode, DtsExtensionsGiveSixOneAndTheDoubledRate)
{
    using namespace dtstest;
    const StreamCase five{"tool_five44", "5.0(side)", 5, 44100, "1280k", ""};
    const StreamCase fiveOne{"tool_five1_48", "5.1(side)", 6, 48000, "1509k", ""};
    auto core50 = Frames(five), core51 = Frames(fiveOne);
    ASSERT_GT(core50.size(), 4u);
    ASSERT_GT(core51.size(), 4u);
    auto mixed = [](size_t i) { return OneBack(static_cast<uint32_t>(i)); };
    // The back channel adds one to the core's count: seven for 5.1, six for 5.0, which has no LFE.
    // The frequency extension keeps the count and doubles both the rate and the samples per frame.
    struct {
        const char* name;
        std::vector<dtstest::Bytes> frames;
        int rate;
        int samplesPerFrame;
        const char* expect;
    } rows[] = {
        // L R C LFE, the surround pair and the back centre.
        {"xch51.dts", WithXch(core51, 1, mixed), 48000, 512, "channels=7\nchannel_layout=6.1(back)\n"},
        {"xch50.dts", WithXch(core50, 0, mixed), 44100, 512, "channels=6\n"},
        {"x96.dts", WithX96(core51, [](size_t i) { return Extension(static_cast<uint32_t>(i), 5, 0, false); }),
         96000, 1024, "channels=6\nchannel_layout=5.1\n"},
        {"x96_44.dts", WithX96(core50, [](size_t i) { return Extension(static_cast<uint32_t>(i), 5, 4, false); }),
         88200, 1024, "channels=5\n"},
    };
    for (const auto& r : rows) {
        const std::string stream = Own(r.name), wav = stream + ".wav";
        std::ofstream file(stream, std::ios::binary);
        for (const dtstest::Bytes& f : r.frames)
            file.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        // Closed here so that the bytes are on disk before the decoder starts; the stream would
        // otherwise stay open until the end of the loop body.
        file.close();
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + stream + " " + wav, &status);
        ASSERT_EQ(status, 0) << r.name << ": " << out;
        // Failed frames leave the exit code at 0, so it takes the absence of warnings to show that
        // all were decoded.
        EXPECT_EQ(out.find("warning"), std::string::npos) << out;
        std::string probe = Probe(wav);
        EXPECT_NE(probe.find(r.expect), std::string::npos) << r.name << ": " << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(r.rate) + "\n"), std::string::npos)
            << r.name << ": " << probe;
        // Every frame's samples are written: twice as many at twice the rate.
        std::string duration = Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + wav, &status);
        // In the 88200 Hz row a frame lasts 1024 / 88200 s, about 11.6 ms, well above the 1 ms
        // tolerance, so a frame more or less is noticed.
        EXPECT_NEAR(std::stod(duration), double(r.samplesPerFrame) * double(r.frames.size()) / r.rate, 1e-3) << r.name;
    }
}

#endif

TEST(SpatifexDecode, BadInputGivesAClearErrorAndNonZeroExit)
{
    // Exit code 2 marks a command line the parser refused, before a file is opened; 1 marks a
    // failure during the run. The fourth row feeds the decoder its own program file, which is
    // readable but holds no frames. The last row has good input and fails when the output is
    // opened in a folder that does not exist.
    struct {
        std::string args;
        int status;
        const char* message;
    } rows[] = {
        {"--channels 12 in.ac3 out.wav", 2, "--channels must be 1 to 8"},
        {"only-one-file", 2, "an input and an output file are needed"},
        {TempDir() + "/missing.ac3 " + Own("x.wav"), 1, "cannot open"},
        {std::string(SPATIFEX_DECODE_PATH) + " " + Own("x.wav"), 1, "no AC-3 frames"},
        {TextFile() + " " + Own("x.wav"), 1, "no AC-3 frames"},
        {Stream51() + " /nonexistent-folder/x.wav", 1, "cannot write"},
    };
    for (const auto& r : rows) {
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + r.args, &status);
        EXPECT_EQ(status, r.status) << r.args << ": " << out;
        EXPECT_NE(out.find(r.message), std::string::npos) << r.args << ": " << out;
    }
}

}  // namespace

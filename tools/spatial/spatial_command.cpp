/*
 * Turns a command line into a render of one WAV file as a positional voice, done in-process and
 * not in real time. RunSpatial reads the whole input into memory, FilePin feeds it to a voice of
 * the render engine, PathModel gives that voice its position as time passes, and a loop pulls
 * blocks from the engine and writes them interleaved. The loop and the model share the elapsed
 * time: the loop advances it after a block and the model reads it during the next. The samples and
 * the command are held by reference, so they must outlive the pin and the model.
 */
#include "tools/spatial/spatial_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/control/listener_context.h"
#include "driver/control/voice_params.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"
#include "platform/wavefile/wave_file.h"

namespace {

// Counted in units of 100 ns: 30000 x 100 ns = 3 ms.
constexpr ULONG Period = 30000;  // 3 ms, as the driver's engine

struct LayoutName {
    const char* name;
    ULONG mask;
};
// The channel count is not stored, since CountBits gets it from the mask: 0x33 has 4 bits set,
// 0x3F has 6 and 0x63F has 8.
constexpr LayoutName Layouts[] = {{"stereo", 0x3}, {"quad", 0x33}, {"5.1", 0x3F}, {"7.1", 0x63F}};

// Accepts the text only if the whole of it is one finite number. The first test refuses empty
// text, the second a tail as in "1x", and the last refuses "nan", "inf" and numbers too large for
// a float. The value is written even when the result is false.
bool ParseFloat(const char* text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

bool ParseVector(const char* text, Ds3dVector& value)
{
    std::string parts[3];
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ',') {
            // n counts commas and is also the index of the part being filled, so the third comma
            // must return before parts[3] could be touched. "1,0" ends with n at 1 and fails the
            // check below.
            if (++n > 2) {
                return false;
            }
        } else {
            parts[n] += *p;
        }
    }
    return n == 2 && ParseFloat(parts[0].c_str(), value.X) && ParseFloat(parts[1].c_str(), value.Y) &&
           ParseFloat(parts[2].c_str(), value.Z);
}

// Names are tried first, then a number in C notation: "0x33" and "51" are both the quad mask. Zero
// is refused, and so is anything above 31 bits, which keeps out the top bit that FilePin uses for
// a file without a channel mask.
bool ParseLayout(const char* text, ULONG& mask)
{
    for (const LayoutName& layout : Layouts) {
        if (std::strcmp(text, layout.name) == 0) {
            mask = layout.mask;
            return true;
        }
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value == 0 || value > 0x7FFFFFFFul) {
        return false;
    }
    mask = static_cast<ULONG>(value);
    return true;
}

ULONG CountBits(ULONG mask)
{
    ULONG n = 0;
    // Each step clears the lowest set bit, so the loop runs once per bit: 0x33, 0x32, 0x30, 0x20,
    // 0 gives 4.
    for (; mask != 0; mask &= mask - 1) {
        ++n;
    }
    return n;
}

// The client stream above the voice: the input's float frames, then silence.
class FilePin : public INodeOutput {
public:
    // Keeps a reference to the samples, not a copy.
    FilePin(const std::vector<float>& samples, const WaveFileFormat& format) : m_Samples(samples)
    {
        m_Channels = format.Channels;
        OutputFormat = SampleFormat{format.SampleRate, SampleTypeFloat, format.Channels,
                                    format.ChannelMask != 0 ? format.ChannelMask : 0x80000000u};
    }
    NTSTATUS RequestFormat(SampleFormat&) override { return STATUS_SUCCESS; }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        // Maps the n-th interleaved channel of the file to its channel in the render buffer, as
        // the two orders need not match.
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        // Counted in whole frames, so stereo data of 9601 samples has 4800.
        const size_t total = m_Samples.size() / m_Channels;
        // m_Next lives across calls and keeps counting past the end, which is what makes the
        // silence after the input last as long as the engine asks for data.
        for (ULONG i = 0; i < buffer.Frames; ++i, ++m_Next) {
            for (ULONG c = 0; c < n; ++c) {
                buffer.Channel[positions[c]][i] = m_Next < total ? m_Samples[m_Next * m_Channels + c] : 0.0f;
            }
        }
        return STATUS_SUCCESS;
    }

private:
    const std::vector<float>& m_Samples;
    ULONG m_Channels = 1;
    size_t m_Next = 0;
};

// A stream node for the engine with no real stream behind it: state and format changes are
// accepted and do nothing.
class NullChain : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat&) override { return STATUS_SUCCESS; }
};

// Each period: the source moved along its path, then the voice's own per-period update turns it into the
// positional voice's parameters. The voice is heard through one listener context with the default listener.
class PathModel : public IParamModel {
public:
    PathModel(const SpatialCommand& command, double seconds) : m_Command(command), m_Seconds(seconds)
    {
        m_Voice.Ds3d.SetMode(Ds3dBufferParams::ModeNormal);
        // Set once for the whole run and not worked out from the path, so --to alone moves the
        // source without giving it a velocity.
        m_Voice.Ds3d.SetVelocity(command.velocity);
        // The voice is attached only when Add returns 1 and the context is then found; otherwise
        // m_Attached stays false and RunSpatial gives up through Ready. The context from Find is
        // released again after use.
        if (m_Contexts.Add(ListenerId) == 1) {
            if (CListenerContext* context = m_Contexts.Find(ListenerId)) {
                m_Attached = context->AddVoice(m_Voice);
                context->Release();
            }
        }
    }
    ~PathModel() { m_Contexts.Remove(ListenerId); }
    PathModel(const PathModel&) = delete;
    PathModel& operator=(const PathModel&) = delete;

    // False when the voice found no listener to be heard through.
    bool Ready() const { return m_Attached; }

    void UpdatePeriod(CParamClient& client) override
    {
        // The fraction of the path covered, held at 1 during the tail so the source rests at its
        // end point. An input without frames gives 0 and avoids a division by zero. With X going
        // from -3 to 3 over 1 s, an elapsed 0.5 s gives X = 0.
        const double t = m_Seconds > 0.0 ? std::min(1.0, Elapsed / m_Seconds) : 0.0;
        const Ds3dVector& a = m_Command.from;
        const Ds3dVector& b = m_Command.to;
        m_Voice.Ds3d.SetPosition({static_cast<float>(a.X + (b.X - a.X) * t), static_cast<float>(a.Y + (b.Y - a.Y) * t),
                                  static_cast<float>(a.Z + (b.Z - a.Z) * t)});
        // As a 3D buffer request does after storing its values.
        if (CListenerContext* context = m_Contexts.Find(ListenerId)) {
            context->MarkChanged(CListenerContext::ListenerChanged);
            context->Release();
        }
        // The order matters: the position is stored and the context marked first, then the
        // contexts are updated, and only then does the voice pass its parameters to the client.
        m_Contexts.UpdateAll();
        m_Voice.UpdatePeriod(client);
    }
    // Starts at 0 and is set by the render loop after a block, so updates made during a block see
    // the time at which it began.
    double Elapsed = 0.0;  // seconds of output rendered

private:
    static constexpr LONGLONG ListenerId = 1;

    const SpatialCommand& m_Command;
    const double m_Seconds;
    CListenerContextList m_Contexts{nullptr};
    CVoiceParams m_Voice;  // after the list: it leaves its context before the list goes
    bool m_Attached = false;
};

}  // namespace

const char* SpatialUsage()
{
    return "usage: spatifex-3d [--rate HZ] [--layout stereo|quad|5.1|7.1|MASK] --position X,Y,Z [--to X,Y,Z]\n"
           "                   [--velocity X,Y,Z] IN.wav OUT.wav\n"
           "  Plays IN.wav as one positional voice heard by a listener at the origin facing +z (x to the\n"
           "  right, y up), moving from --position to --to over the file, and writes the float output.\n";
}

// Options and file names may come in any order, and a repeated option replaces the earlier value.
// On false, the command may already be partly filled. Help returns at once without looking at the
// arguments after it, but an error before it is reported first.
bool ParseSpatialCommand(int argc, const char* const* argv, SpatialCommand& command, std::string& error)
{
    bool position = false, to = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            command.help = true;
            return true;
        }
        const bool takesValue = arg == "--rate" || arg == "--layout" || arg == "--position" || arg == "--to" ||
                                arg == "--velocity";
        // Checked once for the options with a value, so that the argv[++i] below stays in range.
        // The value is taken as it is, even with a leading minus, which lets "--to -1,0,2.5" work.
        if (takesValue && i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--rate") {
            float rate = 0.0f;
            // Whole rates in this range are exact in a float, so comparing with floor refuses
            // 44100.5 without harming 44100.
            if (!ParseFloat(argv[++i], rate) || rate < 8000.0f || rate > 192000.0f || rate != std::floor(rate)) {
                error = "bad rate: " + std::string(argv[i]);
                return false;
            }
            command.rate = static_cast<ULONG>(rate);
        } else if (arg == "--layout") {
            if (!ParseLayout(argv[++i], command.mask)) {
                error = "bad layout: " + std::string(argv[i]);
                return false;
            }
        } else if (arg == "--position" || arg == "--to" || arg == "--velocity") {
            Ds3dVector& v = arg == "--position" ? command.from : arg == "--to" ? command.to : command.velocity;
            if (!ParseVector(argv[++i], v)) {
                error = "bad vector for " + arg + ": " + std::string(argv[i]) + " (X,Y,Z)";
                return false;
            }
            position = position || arg == "--position";
            to = to || arg == "--to";
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        error = "expected IN.wav and OUT.wav";
        return false;
    }
    if (!position) {
        error = "--position is required";
        return false;
    }
    // Without this the source would travel to the default (0, 0, 1) instead of staying where
    // --position put it.
    if (!to) {
        command.to = command.from;
    }
    command.input = files[0];
    command.output = files[1];
    return true;
}

// The returns before the engine is created need no cleanup. After that, control runs on to the
// deletes at the end, and the result stays 1 until the output has been written and closed.
int RunSpatial(const SpatialCommand& command, std::ostream& log)
{
    CWaveFileReader reader;
    const WaveFileError opened = reader.Open(command.input);
    if (opened != WaveFileError::None) {
        log << "spatifex-3d: " << command.input << ": " << WaveFileErrorText(opened) << "\n";
        return 1;
    }
    std::vector<float> samples;
    if (!ReadWaveFloat(reader, samples)) {
        log << "spatifex-3d: " << command.input << ": sample type not supported\n";
        return 1;
    }
    const WaveFileFormat& in = reader.Format();
    const double seconds = static_cast<double>(samples.size() / in.Channels) / in.SampleRate;

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto* engine = new CRenderEngine(Period, false, &status);
    auto* chain = new NullChain(engine);
    SampleFormat format{command.rate, SampleTypeFloat, CountBits(command.mask), command.mask};
    // A stereo output is heard on headphones; wider layouts are speakers.
    engine->Settings.SetHeadphones(command.mask == 0x3);
    int result = 1;
    // The engine's own creation status is tested first, so no format is asked of one that failed
    // to set up.
    if (!NT_SUCCESS(status) || !NT_SUCCESS(engine->RequestFormat(format))) {
        log << "spatifex-3d: the engine takes no output of " << command.rate << " Hz with layout 0x" << std::hex
            << command.mask << std::dec << "\n";
    } else {
        // The pin and the model live in this inner block, so they are gone before the chain and
        // the engine are deleted.
        FilePin pin(samples, in);
        PathModel model(command, seconds);
        auto* voice = static_cast<CVoice*>(engine->CreateVoice(&pin, true));
        CWaveFileWriter writer;
        WaveFileFormat out{};
        out.Channels = static_cast<WORD>(format.Channels);
        out.SampleRate = command.rate;
        out.ContainerBits = 32;
        out.ValidBits = 32;
        out.Float = true;
        out.ChannelMask = command.mask;
        out.Extensible = format.Channels > 2;
        // A null voice is caught before SetState is called on it. The output file is opened only
        // once the voice runs, so a failed setup leaves no file behind.
        if (voice == nullptr || !model.Ready() || !NT_SUCCESS(voice->SetState(KSSTATE_RUN))) {
            log << "spatifex-3d: no positional voice\n";
        } else if (!writer.Open(command.output, out)) {
            log << "spatifex-3d: cannot write " << command.output << "\n";
        } else {
            voice->AttachModel(&model);
            // Keeps a block at about 2.7 ms at 48, 96 and 192 kHz: 128, 256 and 512 frames.
            const ULONG frames = command.rate > 96000 ? 512 : command.rate > 48000 ? 256 : 128;
            CPeriodBuffer buffer;
            buffer.Allocate(frames, 48);
            // The whole input and a short tail for the filters and the resampler.
            const auto total = static_cast<ULONGLONG>(std::ceil((seconds + 0.01) * command.rate));
            ULONG positions[RenderBufferChannels];
            const ULONG channels = WalkPositions(format, positions);
            std::vector<float> interleaved(static_cast<size_t>(frames) * channels);
            bool written = true;
            for (ULONGLONG done = 0; done < total && written; done += frames) {
                RenderBuffer b = buffer.Buffer;
                b.Frames = frames;
                engine->Render(b, PeriodContext(0));
                model.Elapsed = static_cast<double>(done + frames) / command.rate;
                // Full blocks are rendered, but the last one is cut to the length wanted: with a
                // total of 14880 and blocks of 128, the 117th block keeps 32 frames.
                const ULONG keep = static_cast<ULONG>(std::min<ULONGLONG>(frames, total - done));
                for (ULONG i = 0; i < keep; ++i) {
                    for (ULONG c = 0; c < channels; ++c) {
                        interleaved[i * channels + c] = b.Channel[positions[c]][i];
                    }
                }
                written = writer.Write(interleaved.data(), static_cast<size_t>(keep) * channels * sizeof(float));
            }
            // The model is detached while the voice still exists; the voice is destroyed further
            // down.
            voice->DetachModel(&model);
            // Close stands first so that it is called even when a write has failed.
            if (writer.Close() && written) {
                result = 0;
            } else {
                log << "spatifex-3d: writing " << command.output << " failed\n";
            }
        }
        // Placed outside the branches above, so a voice that was created is also destroyed when
        // the output could not be opened. The engine finds it by the pin it was created with.
        if (voice != nullptr) {
            engine->DestroyVoice(&pin);
        }
    }
    // The chain was built on the engine, so it goes first.
    delete chain;
    delete engine;
    return result;
}

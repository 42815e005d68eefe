#include "tools/fx/fx_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "driver/control/effect_slot_host.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"
#include "platform/wavefile/wave_file.h"

const FxType FxTypes[EffectTypeCount - 1] = {
    {"compressor", EffectTypeAgcCompressor, 1},
    {"auto-wah", EffectTypeAutoWah, 1},
    {"chorus", EffectTypeChorus, 2},
    {"distortion", EffectTypeDistortion, 1},
    {"echo", EffectTypeEcho, 2},
    {"equaliser", EffectTypeEqualizer, 1},
    {"flanger", EffectTypeFlanger, 1},
    {"frequency-shifter", EffectTypeFrequencyShifter, 1},
    {"pitch-shifter", EffectTypePitchShifter, 1},
    {"reverb", EffectTypeReverb, 2},
    {"ring-modulator", EffectTypeRingModulator, 1},
    {"vocal-morpher", EffectTypeVocalMorpher, 1},
};

namespace {

constexpr ULONG FxPeriod = 30000;  // 3 ms, as the driver's engine
constexpr ULONG FxPeriodFrames = 128;
constexpr ULONG FxSlot = 1;
constexpr LONGLONG FxSlotOwner = 1;

bool ParseDouble(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

// A record value from its text: integers in decimal, floats as C writes them, vectors as X,Y,Z.
bool ParseValue(const char* text, LONGLONG& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}
bool ParseValue(const char* text, ULONG& value)
{
    LONGLONG v = 0;
    if (!ParseValue(text, v) || v < -0x80000000ll || v > 0xFFFFFFFFll) return false;
    value = static_cast<ULONG>(v);  // a negative value reaches the record as the word it is, and is refused
    return true;
}
bool ParseValue(const char* text, LONG& value)
{
    LONGLONG v = 0;
    if (!ParseValue(text, v) || v < -0x80000000ll || v > 0x7FFFFFFFll) return false;
    value = static_cast<LONG>(v);
    return true;
}
bool ParseValue(const char* text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == '\0';
}
bool ParseValue(const char* text, ReverbVector& value)
{
    const char* first = std::strchr(text, ',');
    const char* second = first != nullptr ? std::strchr(first + 1, ',') : nullptr;
    if (second == nullptr || std::strchr(second + 1, ',') != nullptr) return false;
    const std::string x(text, first), y(first + 1, second);
    return ParseValue(x.c_str(), value.X) && ParseValue(y.c_str(), value.Y) && ParseValue(second + 1, value.Z);
}

// The reverb's record is set through its own setters, which scale and mark as a client's set does.
template <class T>
struct SetterArgument;
template <class R, class A>
struct SetterArgument<bool (R::*)(A)> {
    using Type = std::remove_cvref_t<A>;
};

struct ReverbField {
    const char* Name;
    // False with `parsed` clear when the text is no value of the field's type, with `parsed` set when the
    // record refused it.
    bool (*Set)(ReverbParams& record, const char* text, bool& parsed);
};

template <auto Setter>
bool SetReverbField(ReverbParams& record, const char* text, bool& parsed)
{
    typename SetterArgument<decltype(Setter)>::Type value{};
    parsed = ParseValue(text, value);
    return parsed && (record.*Setter)(value);
}

constexpr ReverbField ReverbFields[] = {
    {"Environment", &SetReverbField<&ReverbParams::SetEnvironment>},
    {"EnvironmentSize", &SetReverbField<&ReverbParams::SetEnvironmentSize>},
    {"EnvironmentDiffusion", &SetReverbField<&ReverbParams::SetEnvironmentDiffusion>},
    {"Room", &SetReverbField<&ReverbParams::SetRoom>},
    {"RoomHF", &SetReverbField<&ReverbParams::SetRoomHF>},
    {"RoomLF", &SetReverbField<&ReverbParams::SetRoomLF>},
    {"DecayTime", &SetReverbField<&ReverbParams::SetDecayTime>},
    {"DecayHFRatio", &SetReverbField<&ReverbParams::SetDecayHFRatio>},
    {"DecayLFRatio", &SetReverbField<&ReverbParams::SetDecayLFRatio>},
    {"Reflections", &SetReverbField<&ReverbParams::SetReflections>},
    {"ReflectionsDelay", &SetReverbField<&ReverbParams::SetReflectionsDelay>},
    {"ReflectionsPan", &SetReverbField<&ReverbParams::SetReflectionsPan>},
    {"Reverb", &SetReverbField<&ReverbParams::SetReverb>},
    {"ReverbDelay", &SetReverbField<&ReverbParams::SetReverbDelay>},
    {"ReverbPan", &SetReverbField<&ReverbParams::SetReverbPan>},
    {"EchoTime", &SetReverbField<&ReverbParams::SetEchoTime>},
    {"EchoDepth", &SetReverbField<&ReverbParams::SetEchoDepth>},
    {"ModulationTime", &SetReverbField<&ReverbParams::SetModulationTime>},
    {"ModulationDepth", &SetReverbField<&ReverbParams::SetModulationDepth>},
    {"AirAbsorptionHF", &SetReverbField<&ReverbParams::SetAirAbsorptionHF>},
    {"HFReference", &SetReverbField<&ReverbParams::SetHFReference>},
    {"LFReference", &SetReverbField<&ReverbParams::SetLFReference>},
    {"RoomRolloffFactor", &SetReverbField<&ReverbParams::SetRoomRolloffFactor>},
    {"Flags", &SetReverbField<&ReverbParams::SetFlags>},
};

// A field of a plain type's record from its text, as the property's 32-bit word.
bool ParseFieldWord(const EffectField& field, const char* text, ULONG& word)
{
    switch (field.Kind) {
    case EffectFieldKind::Uint:
        return ParseValue(text, word);
    case EffectFieldKind::Int: {
        LONG v = 0;
        if (!ParseValue(text, v)) return false;
        word = static_cast<ULONG>(v);
        return true;
    }
    case EffectFieldKind::Float: {
        float v = 0.0f;
        if (!ParseValue(text, v)) return false;
        std::memcpy(&word, &v, sizeof(word));
        return true;
    }
    }
    return false;
}

// The version-5 record to its defaults, then each given field; FxBadCommand naming the first field the
// record does not have or whose value it refuses.
int ConfigureRecord(CSlotEffect& effect, const FxCommand& command, std::ostream& log)
{
    const char* name = command.Effect->Name;
    if (auto* reverb = dynamic_cast<CReverbSlotEffect*>(&effect)) {
        ReverbParams& record = *reverb->Record(5);
        record.SetDefaults();
        for (const FxParam& p : command.Params) {
            const auto field = std::find_if(std::begin(ReverbFields), std::end(ReverbFields),
                                            [&](const ReverbField& f) { return p.Field == f.Name; });
            if (field == std::end(ReverbFields)) {
                log << "spatifex-fx: the " << name << " has no field " << p.Field << "\n";
                return FxBadCommand;
            }
            bool parsed = false;
            if (!field->Set(record, p.Value.c_str(), parsed)) {
                log << "spatifex-fx: " << p.Field << "=" << p.Value << ": "
                    << (parsed ? "refused by the effect" : "not a value of the field") << "\n";
                return FxBadCommand;
            }
        }
        return FxDone;
    }
    auto* records = dynamic_cast<IEffectTypeRecords*>(&effect);
    const EffectRecordView record = records != nullptr ? records->RecordView(5) : EffectRecordView();
    if (!record) {
        log << "spatifex-fx: the " << name << " has no record to set\n";
        return FxFailed;
    }
    record.SetDefaults();
    for (const FxParam& p : command.Params) {
        const ULONG n = record.FindField(p.Field);
        if (n == record.PropertyCount()) {
            log << "spatifex-fx: the " << name << " has no field " << p.Field << "\n";
            return FxBadCommand;
        }
        ULONG word = 0;
        if (!ParseFieldWord(record.Field(n), p.Value.c_str(), word)) {
            log << "spatifex-fx: " << p.Field << "=" << p.Value << ": not a value of the field\n";
            return FxBadCommand;
        }
        if (!record.SetProperty(n, word)) {
            log << "spatifex-fx: " << p.Field << "=" << p.Value << ": refused by the effect\n";
            return FxBadCommand;
        }
    }
    return FxDone;
}

// The left channel's constant: the smallest normal float. A voice whose period is all zeros stops sending,
// and its slot bus pauses for that period; on a one-channel engine the effect then leaves its return in the
// bus's block, which the next period's send adds to. Never quite silent, the voice keeps sending, and the
// fold to one channel (value + input) gives the input unchanged wherever it is not 0.
constexpr float KeepAlive = 1.17549435e-38f;

// The client stream above the voice: a stereo stream whose left channel is (next to) silent and whose right
// carries the input, then silence.
class FxPin : public INodeOutput {
public:
    FxPin(const std::vector<float>& samples, ULONG rate) : m_Samples(samples)
    {
        OutputFormat = SampleFormat{rate, SampleTypeFloat, 2, 0x3};
    }
    NTSTATUS RequestFormat(SampleFormat&) override { return STATUS_SUCCESS; }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        for (ULONG i = 0; i < buffer.Frames; ++i, ++m_Next) {
            buffer.Channel[0][i] = KeepAlive;
            buffer.Channel[1][i] = m_Next < m_Samples.size() ? m_Samples[m_Next] : 0.0f;
        }
        return STATUS_SUCCESS;
    }

private:
    const std::vector<float>& m_Samples;
    size_t m_Next = 0;
};

// The voice's send is its channels folded to one (KeepAlive + input) at its first channel's gain (1), so it
// reaches slot 1 at unity; its direct path adds the left channel (nothing the output can hold beside the
// engine's own +-1e-8) and has the right muted, so the output holds the effect's return alone. The other
// slots get nothing.
class SendOnlyModel : public IParamModel {
public:
    void UpdatePeriod(CParamClient& client) override
    {
        CVoice& voice = static_cast<CVoice&>(client);
        voice.MixParams.SetChannelGain(1, 0.0f);
        for (ULONG slot = 0; slot < 4; ++slot) {
            if (slot == FxSlot) continue;
            for (ULONG p = 0; p < RenderBufferChannels; ++p) voice.SendParams[slot].SetChannelGain(p, 0.0f);
        }
    }
};

class FxChainEnd : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat&) override { return STATUS_SUCCESS; }
};

// Renders the periods once the effect is loaded and set.
int RenderThroughSlot(CRenderEngine& engine, CEffectSlotHost& host, const FxCommand& command,
                      const std::vector<float>& input, ULONG rate, std::vector<std::vector<float>>& output,
                      std::ostream& log)
{
    CEffectSlot& slot = *host.GetSlot(FxSlot);
    // A voice's channels are folded to one in the format of the first slot bus (slot 0 here), and an empty
    // bus of a stereo engine takes front left alone: slot 0 holds the same effect, which nothing sends to,
    // so the fold sums both channels.
    host.GetSlot(0)->LoadEffect(FxSlotOwner, command.Effect->Type);
    if (!slot.LoadEffect(FxSlotOwner, command.Effect->Type)) {
        log << "spatifex-fx: the driver has no " << command.Effect->Name << " effect\n";
        return FxFailed;
    }
    CSlotEffect* effect = slot.GetEffect();
    const int configured = effect != nullptr ? ConfigureRecord(*effect, command, log) : FxFailed;
    if (effect != nullptr) effect->Release();
    if (configured != FxDone) {
        return configured;
    }
    slot.MarkChanged();

    FxPin pin(input, rate);
    SendOnlyModel model;
    auto* voice = static_cast<CVoice*>(engine.CreateVoice(&pin, false));
    if (voice == nullptr) {
        log << "spatifex-fx: no voice\n";
        return FxFailed;
    }
    voice->AttachModel(&model);
    int result = FxDone;
    if (!NT_SUCCESS(voice->SetState(KSSTATE_RUN))) {
        log << "spatifex-fx: the voice does not run\n";
        result = FxFailed;
    } else {
        const auto total = static_cast<size_t>(input.size() + std::llround(command.Tail * rate));
        CPeriodBuffer buffer;
        buffer.Allocate(FxPeriodFrames, 48);
        ULONG positions[RenderBufferChannels];
        const ULONG channels = WalkPositions(engine.OutputFormat, positions);
        output.assign(channels, {});
        for (auto& channel : output) channel.reserve(total);
        for (size_t done = 0; done < total; done += FxPeriodFrames) {
            RenderBuffer b = buffer.Buffer;
            b.Frames = FxPeriodFrames;
            engine.Render(b, PeriodContext(0));
            const size_t keep = std::min<size_t>(FxPeriodFrames, total - done);
            for (ULONG c = 0; c < channels; ++c) {
                output[c].insert(output[c].end(), b.Channel[positions[c]], b.Channel[positions[c]] + keep);
            }
        }
    }
    voice->DetachModel(&model);
    engine.DestroyVoice(&pin);
    return result;
}

}  // namespace

const FxType* FindFxType(const std::string& nameOrNumber)
{
    for (const FxType& t : FxTypes) {
        if (nameOrNumber == t.Name || nameOrNumber == std::to_string(t.Type)) return &t;
    }
    return nullptr;
}

const char* FxUsage()
{
    return "usage: spatifex-fx --effect NAME|TYPE [--param FIELD=VALUE]... [--tail SECONDS] IN.wav OUT.wav\n"
           "  Plays IN.wav (22050, 44100 or 48000 Hz; its channels summed to mono) at unity into effect slot 1\n"
           "  and writes the effect's output alone as 32-bit float (sample n answers input sample n), then\n"
           "  SECONDS more. The effect's record starts from its defaults; each FIELD is a field of its record.\n"
           "  NAME: compressor, auto-wah, chorus, distortion, echo, equaliser, flanger, frequency-shifter,\n"
           "        pitch-shifter, reverb, ring-modulator, vocal-morpher (TYPE: their numbers 1 to 12).\n";
}

bool ParseFxCommand(int argc, const char* const* argv, FxCommand& command, std::string& error)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            command.Help = true;
            return true;
        }
        const bool takesValue = arg == "--effect" || arg == "--param" || arg == "--tail";
        if (takesValue && i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--effect") {
            command.Effect = FindFxType(argv[++i]);
            if (command.Effect == nullptr) {
                error = "no effect named " + std::string(argv[i]);
                return false;
            }
        } else if (arg == "--param") {
            const std::string param = argv[++i];
            const size_t equals = param.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "bad --param " + param + " (FIELD=VALUE)";
                return false;
            }
            command.Params.push_back({param.substr(0, equals), param.substr(equals + 1)});
        } else if (arg == "--tail") {
            if (!ParseDouble(argv[++i], command.Tail) || command.Tail < 0.0 || command.Tail > 3600.0) {
                error = "bad tail: " + std::string(argv[i]) + " (seconds, 0 to 3600)";
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (command.Effect == nullptr) {
        error = "--effect is required";
        return false;
    }
    if (files.size() != 2) {
        error = "expected IN.wav and OUT.wav";
        return false;
    }
    command.Input = files[0];
    command.Output = files[1];
    return true;
}

int RenderFx(const FxCommand& command, const std::vector<float>& input, ULONG rate,
             std::vector<std::vector<float>>& output, std::ostream& log)
{
    if (command.Effect == nullptr) {
        log << "spatifex-fx: no effect\n";
        return FxBadCommand;
    }
    if (rate != 22050 && rate != 44100 && rate != 48000) {
        log << "spatifex-fx: a slot runs at 22050, 44100 or 48000 Hz, not " << rate << "\n";
        return FxFailed;
    }
    InstallSlotEffectClasses();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto* engine = new CRenderEngine(FxPeriod, false, &status);
    auto* end = engine != nullptr ? new FxChainEnd(engine) : nullptr;
    const ULONG channels = command.Effect->Channels;
    SampleFormat format{rate, SampleTypeFloat, channels, channels == 2 ? 0x3u : 0u};
    int result = FxFailed;
    if (end == nullptr || !NT_SUCCESS(status) || !NT_SUCCESS(engine->RequestFormat(format))) {
        log << "spatifex-fx: no engine at " << rate << " Hz\n";
    } else {
        CEffectSlotHost host(*engine);
        result = RenderThroughSlot(*engine, host, command, input, rate, output, log);
    }
    delete end;
    delete engine;
    return result;
}

int RunFx(const FxCommand& command, std::ostream& log)
{
    CWaveFileReader reader;
    const WaveFileError opened = reader.Open(command.Input);
    if (opened != WaveFileError::None) {
        log << "spatifex-fx: " << command.Input << ": " << WaveFileErrorText(opened) << "\n";
        return FxFailed;
    }
    std::vector<float> samples;
    if (!ReadWaveFloat(reader, samples)) {
        log << "spatifex-fx: " << command.Input << ": sample type not supported\n";
        return FxFailed;
    }
    const WaveFileFormat& in = reader.Format();
    // The slot bus carries one channel: every send of a voice is folded into it.
    std::vector<float> mono(samples.size() / in.Channels, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) mono[i / in.Channels] += samples[i];

    std::vector<std::vector<float>> output;
    const int result = RenderFx(command, mono, in.SampleRate, output, log);
    if (result != FxDone) {
        return result;
    }
    WaveFileFormat out{};
    out.Channels = static_cast<WORD>(output.size());
    out.SampleRate = in.SampleRate;
    out.ContainerBits = 32;
    out.ValidBits = 32;
    out.Float = true;
    CWaveFileWriter writer;
    std::vector<float> interleaved(output.empty() ? 0 : output[0].size() * output.size());
    for (size_t c = 0; c < output.size(); ++c) {
        for (size_t i = 0; i < output[c].size(); ++i) interleaved[i * output.size() + c] = output[c][i];
    }
    if (!writer.Open(command.Output, out) || !writer.Write(interleaved.data(), interleaved.size() * sizeof(float)) ||
        !writer.Close()) {
        log << "spatifex-fx: cannot write " << command.Output << "\n";
        return FxFailed;
    }
    return FxDone;
}

// Recording to a file (bench_recording): a second of the simulated card's Line In read from its capture pin
// and written through Weftenc's encoder per format, as the recording schema does, in multiples of real time;
// beside it libmp3lame and libavcodec's wmav2 encoding the same second of PCM directly.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <string>
#include <vector>

#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/paced_clock.h"
#include "outside/card/recording/capture_client.h"
#include "outside/weft/component.h"
#include "outside/weft/encoder.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

using namespace tavrin;

constexpr char16_t kLineIn[] = u"Line In (Tavrin Sim Audio [0D10])";

// The process id keeps two benchmark processes from writing the same file; the extension keeps the
// formats apart within one.
std::string OutputFile(const char* extension)
{
    return "/tmp/bench-recording-" + std::to_string(getpid()) + "." + extension;
}

// Line In captured at the rate and written by the encoder of the name, a second of audio an iteration.
void CaptureToFile(benchmark::State& state, const char* encoderName, const char* extension, DWORD rate)
{
    // Loaded once, on the first capture benchmark, and kept for the others. A failed load is
    // remembered too, so each of them is then skipped.
    static HMODULE encoders = LoadLibraryW(LinuxPathToWindows(WEFTENC_PATH).c_str());
    if (!encoders) return state.SkipWithError("Weftenc did not load");
    // Time on this clock moves by the Advance call in the loop, so a second of audio need not take
    // a second to capture.
    kernel_host::ManualClockScope manual;
    CCardRig rig;
    if (!NT_SUCCESS(rig.Start())) return state.SkipWithError("the card did not start");
    CCaptureClient client;
    const CardFormat format{KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, rate, false};
    if (client.Open(kLineIn, format) != CaptureOpen::Ok || !client.Run()) return state.SkipWithError("Line In did not open");
    CComponent* component = CComponent::CreateComponentExternal(encoderName);
    // The cast of a null component is also null, so the one test of encoder below covers both a
    // missing component and one that is no encoder.
    auto* encoder = dynamic_cast<IEncoder*>(component);
    EncoderSettings settings;
    settings.RateOrQuality = 128000;
    const std::string file = OutputFile(extension);
    if (!encoder || encoder->Open(file, {2, rate, 16, 0}, settings) != EncoderResult::Ok)
        return state.SkipWithError("the encoder did not open");
    // Ten milliseconds: 480 frames at 48 kHz or 441 at 44.1 kHz, so 100 blocks make exactly one
    // second.
    const ULONG block = rate / 100;
    std::vector<BYTE> data;
    CPeriodGrid grid;
    grid.Reset(CardPeriodFrames(0, rate), rate);
    // Each target below is measured from this start and not from the previous iteration, so
    // rounding to whole periods does not add up over a long run.
    const LONGLONG start = kernel_host::VirtualClock::Now();
    long long seconds = 0;
    for (auto _ : state) {
        ++seconds;
        // Every period that holds a frame of the second has fired: its reads are served from what the pin holds.
        const ULONG period = CardPeriodFrames(0, rate);
        // Rounds up over all the seconds so far. If a period were 480 frames, 44100 frames would
        // need (44100 + 479) / 480 = 92 periods, and two seconds 184, not 2 * 92 by rule but by
        // counting from the start.
        const long long periods = (seconds * rate + period - 1) / period;
        kernel_host::VirtualClock::Advance(start + grid.At(periods) - kernel_host::VirtualClock::Now());
        for (ULONG got = 0; got < rate; got += block) {
            // A frame is two 16-bit channels, hence 4 bytes. Write gets its frame count from what
            // data holds after the read, not from the size asked for.
            client.Read(data, block * 4);
            encoder->Write(data.data(), data.size() / 4);
        }
    }
    // The encoder is another view of component, so it is closed before the release, and the file
    // is deleted only after it is closed.
    encoder->Close();
    component->ReleaseObject();
    client.Close();
    unlink(file.c_str());
    // Seconds of audio divided by the measured time: 200 seconds encoded in 4 give 50.
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(seconds), benchmark::Counter::kIsRate);
}

void BM_CaptureToWave(benchmark::State& state) { CaptureToFile(state, "CWaveEncoder", "wav", 48000); }
// 44.1 kHz here and for WMA matches the direct encoder runs; all of them ask for 128 kbit/s.
void BM_CaptureToMp3(benchmark::State& state) { CaptureToFile(state, "CMp3Encoder", "mp3", 44100); }
void BM_CaptureToWma(benchmark::State& state) { CaptureToFile(state, "CWmaEncoder", "wma", 44100); }

// A second of the Line In tone at 44.1 kHz, 16-bit stereo.
std::vector<short> ToneSecond()
{
    std::vector<short> pcm(44100 * 2);
    // About a tenth of full scale. At 1000 Hz the second holds whole cycles, so repeating it makes
    // no jump.
    for (size_t f = 0; f < 44100; ++f) pcm[2 * f] = pcm[2 * f + 1] = static_cast<short>(3277 * __builtin_sin(6.283185307179586 * 1000 * f / 44100));
    return pcm;
}

void BM_LameDirect(benchmark::State& state)
{
    const std::vector<short> pcm = ToneSecond();
    lame_global_flags* lame = lame_init();
    // The settings have to come before lame_init_params, which puts them into effect. The bit rate
    // is in kbit/s here, unlike the 128000 given to the other encoders.
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    lame_init_params(lame);
    // LAME's worst case of 1.25 bytes per sample plus 7200, taken for a whole second: 62325 bytes.
    // Each call passes only 441 frames and writes from the start again.
    std::vector<unsigned char> out(44100 * 5 / 4 + 7200);
    long long seconds = 0;
    for (auto _ : state) {
        ++seconds;
        for (int at = 0; at < 44100; at += 441)
            benchmark::DoNotOptimize(lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()) + at * 2, 441,
                                                                    out.data(), static_cast<int>(out.size())));
    }
    lame_close(lame);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(seconds), benchmark::Counter::kIsRate);
}

void BM_LibavcodecWmav2Direct(benchmark::State& state)
{
    const std::vector<short> pcm = ToneSecond();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) return state.SkipWithError("no wmav2 encoder");
    // The wmav2 encoder takes planar float, so the loop splits the interleaved samples into one
    // plane per channel.
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = 44100;
    av_channel_layout_default(&context->ch_layout, 2);
    context->bit_rate = 128000;
    if (avcodec_open2(context, codec, nullptr) < 0) return state.SkipWithError("wmav2 did not open");
    AVFrame* frame = av_frame_alloc();
    // frame_size is known only after avcodec_open2, so the frame is set up after it.
    frame->nb_samples = context->frame_size;
    frame->format = context->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    long long seconds = 0, pts = 0;
    for (auto _ : state) {
        ++seconds;
        for (int at = 0; at + frame->nb_samples <= 44100; at += frame->nb_samples) {
            // The encoder may still hold a reference to the buffer sent last time; this gives the
            // frame a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            for (int i = 0; i < frame->nb_samples; ++i) {
                reinterpret_cast<float*>(frame->data[0])[i] = pcm[2 * (at + i)] / 32768.0f;
                reinterpret_cast<float*>(frame->data[1])[i] = pcm[2 * (at + i) + 1] / 32768.0f;
            }
            // Counted in samples and carried across iterations, so the encoder sees one continuous
            // stream with rising timestamps.
            frame->pts = pts;
            pts += frame->nb_samples;
            // Packets are drained after every frame, because an encoder whose output is not taken
            // can refuse more input.
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(seconds), benchmark::Counter::kIsRate);
}

// One iteration is one second of audio, so a time of 10 ms means 100 times real time.
BENCHMARK(BM_CaptureToWave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToWma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LameDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecWmav2Direct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

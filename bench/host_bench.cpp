// spatifex-host as its users meet it, in real time:
// - under load: N players started together, each a continuous sine of its own, through one host writing its
//   card's output to a WAV sink; each run reports the sink's dropouts (silent gaps inside the sounding region:
//   their count and the longest, in frames) and the CPU time the host used;
// - its memory over a long stream: the host's resident size while one client streams for minutes, beside
//   its idle size. The card runs on the wall clock whatever its sink (ALSA's null device paces it too), so
//   this is a run of minutes, not a test.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/testing/child_process.h"
#include "platform/wavefile/wave_file.h"

namespace {

constexpr double kSeconds = 5;  // what each player plays

// A frame is silent when every channel holds less than one 16-bit step; a gap is a run of at least 8 such
// frames (the players' sines never sit that long below a step, even summed).
constexpr double kSilent = 1.0 / 32768;
constexpr size_t kLeastGap = 8;

struct Dropouts {
    size_t Count = 0;
    size_t Worst = 0;       // frames
    size_t Sounding = 0;    // frames from the first sounding one to the last
    double Rate = 0;
};

// A stereo 16-bit 48 kHz WAV file of a sine.
bool WriteTone(const std::string& path, double frequency, double seconds, double amplitude)
{
    std::vector<int16_t> samples(2 * static_cast<size_t>(seconds * 48000));
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * double(i) / 48000)));
    CWaveFileWriter writer;
    return writer.Open(path, {2, 48000, 16, 16, false, 0, false}) && writer.Write(samples.data(), samples.size() * 2) &&
           writer.Close();
}

Dropouts FindDropouts(const std::string& sink)
{
    CWaveFileReader reader;
    std::vector<float> samples;
    if (reader.Open(sink) != WaveFileError::None || !ReadWaveFloat(reader, samples)) return {};
    const size_t channels = reader.Format().Channels;
    const size_t frames = samples.size() / channels;
    std::vector<bool> silent(frames, true);
    for (size_t i = 0; i < frames * channels; ++i)
        if (std::abs(samples[i]) >= kSilent) silent[i / channels] = false;
    const auto first = std::find(silent.begin(), silent.end(), false);
    if (first == silent.end()) return {};
    const size_t from = static_cast<size_t>(first - silent.begin());
    const size_t to = frames - static_cast<size_t>(std::find(silent.rbegin(), silent.rend(), false) - silent.rbegin());
    Dropouts result;
    result.Rate = reader.Format().SampleRate;
    result.Sounding = to - from;
    for (size_t i = from; i < to;) {
        size_t run = 0;
        while (i + run < to && silent[i + run]) ++run;
        if (run >= kLeastGap) {
            ++result.Count;
            result.Worst = std::max(result.Worst, run);
        }
        i += run ? run : 1;
    }
    return result;
}

// A folder of the run's own: the host's runtime folder, its registry and its sink, removed at the end.
struct HostFolder {
    HostFolder()
    {
        char pattern[] = "/tmp/spx-host-bench-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        environment = base_testing::ChildEnvironment(runtime(), path + "/registry.dat", false);
    }
    ~HostFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string runtime() const { return path + "/run"; }

    std::string path;
    std::vector<std::string> environment;
};

double CpuSeconds(const struct rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_HostLoad(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const HostFolder folder;
    const std::string sink = folder.path + "/card.wav";
    const std::vector<std::string>& environment = folder.environment;
    // Distinct frequencies, levels that sum to half of full scale.
    std::vector<std::string> tones;
    for (int c = 0; c < clients; ++c) {
        tones.push_back(folder.path + "/tone" + std::to_string(c) + ".wav");
        if (!WriteTone(tones.back(), 220 + 37.0 * c, kSeconds, 0.5 / clients)) {
            state.SkipWithError(("cannot write " + tones.back()).c_str());
            return;
        }
    }

    Dropouts dropouts;
    double hostCpu = 0;
    int failed = 0;
    for (auto _ : state) {
        std::filesystem::remove(sink);
        base_testing::Child host({SPATIFEX_HOST_PATH, "--sink", sink}, environment);
        if (!host.WaitForLine("spatifex-host: ready")) {
            state.SkipWithError(("the host did not start: " + host.Text()).c_str());
            break;
        }
        std::vector<std::unique_ptr<base_testing::Child>> players;
        for (const std::string& tone : tones)
            players.push_back(std::make_unique<base_testing::Child>(
                std::vector<std::string>{SPATIFEX_PLAY_PATH, "--out", folder.path + "/unused.wav", tone}, environment));
        for (auto& player : players)
            failed += player->Wait() != 0 || player->Text().find("played through the service") == std::string::npos;
        kill(host.Pid(), SIGTERM);
        struct rusage usage {};
        if (host.Wait(&usage) != 0) {
            state.SkipWithError(("the host did not end well: " + host.Text()).c_str());
            break;
        }
        hostCpu = CpuSeconds(usage);
        dropouts = FindDropouts(sink);
    }
    state.counters["dropouts"] = double(dropouts.Count);
    state.counters["worst_gap_frames"] = double(dropouts.Worst);
    state.counters["sounding_s"] = dropouts.Rate ? double(dropouts.Sounding) / dropouts.Rate : 0;
    state.counters["host_cpu_s"] = hostCpu;
    state.counters["failed_players"] = failed;
}
// One run each: a run is seconds of real playing, and its figures are counts, not a mean of times.
BENCHMARK(BM_HostLoad)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One client streams for the run's seconds (four writes of a tenth of a second in flight, each in shared
// memory of its own). Idle is the host's size after a first one-second stream, since the driver keeps a few
// things once it has made its first pin; the largest is sampled through the stream and once after it.
void BM_HostMemory(benchmark::State& state)
{
    const HostFolder folder;
    const std::vector<std::string>& environment = folder.environment;
    size_t idle = 0, largest = 0;
    double hostCpu = 0;
    for (auto _ : state) {
        base_testing::Child host({SPATIFEX_HOST_PATH, "--verbose", "--sink", folder.path + "/card.wav"}, environment);
        if (!host.WaitForLine("spatifex-host: the filter is ")) {
            state.SkipWithError(("the host did not start: " + host.Text()).c_str());
            break;
        }
        const std::string filter = host.Text().substr(host.Text().rfind("the filter is ") + 14);
        const std::string path = filter.substr(0, filter.find_first_of(";\n"));
        const auto stream = [&](const std::string& seconds) {
            return std::make_unique<base_testing::Child>(
                std::vector<std::string>{HOST_TEST_CLIENT_PATH, path, "stream", seconds}, environment);
        };
        if (stream("1")->Wait() != 0 || !host.WaitForLine("a client ended")) {
            state.SkipWithError(("the first stream failed: " + host.Text()).c_str());
            break;
        }
        idle = largest = base_testing::ResidentKiB(host.Pid());
        const auto streamer = stream(std::to_string(state.range(0)));
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                largest = std::max(largest, base_testing::ResidentKiB(host.Pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const int code = streamer->Wait();
        done = true;
        sampler.join();
        if (code != 0 || !host.WaitForLine("a client ended")) {
            state.SkipWithError(("the stream failed: " + streamer->Text()).c_str());
            break;
        }
        largest = std::max(largest, base_testing::ResidentKiB(host.Pid()));
        kill(host.Pid(), SIGTERM);
        struct rusage usage {};
        host.Wait(&usage);
        hostCpu = CpuSeconds(usage);
    }
    state.counters["idle_rss_kib"] = double(idle);
    state.counters["largest_rss_kib"] = double(largest);
    state.counters["growth_kib"] = double(largest) - double(idle);
    state.counters["host_cpu_s"] = hostCpu;
}
// Ten minutes of sound; the mark to hold is a growth within 16 MiB.
BENCHMARK(BM_HostMemory)->Arg(600)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

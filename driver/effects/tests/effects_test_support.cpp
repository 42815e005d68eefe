/*
 * Supplies the measuring tools and chain ends behind the effect tests. Reference responses come
 * either from evaluating filter coefficients on the unit circle or from ffmpeg filtering an
 * impulse. For the node under test, a source generates samples by position and frame, aligned
 * blocks carry one period at a time, and a pull loop joins the periods into one vector per
 * position. Failures of ffmpeg or of a render come back as an empty result, which callers have to
 * check before indexing.
 */
#include "effects_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/testing/build_files.h"

namespace effects_test {

double PolynomialResponseDb(const std::vector<double>& b, const std::vector<double>& a, double f, double rate)
{
    const double w = 2.0 * M_PI * f / rate;
    auto eval = [&](const std::vector<double>& c) {
        std::complex<double> sum = 0;
        for (size_t k = 0; k < c.size(); ++k) {
            // Each coefficient is weighted by z^-k at z = e^(jw). At f = 0 the weights are all 1,
            // so the result is the ratio of the coefficient sums.
            sum += c[k] * std::polar(1.0, -w * static_cast<double>(k));
        }
        return sum;
    };
    return 20.0 * std::log10(std::abs(eval(b)) / std::abs(eval(a)));
}

double SectionResponseDb(const BiquadSection& s, double f, double rate)
{
    // The section stores its feedback coefficients with the sign used in the recursion, so they
    // are negated to form the denominator 1 - A1 z^-1 - A2 z^-2.
    return PolynomialResponseDb({s.b0, s.b1, s.b2}, {1.0, -static_cast<double>(s.A1), -static_cast<double>(s.A2)}, f,
                                rate);
}

bool PolesInside(const BiquadSection& s)
{
    // z^2 - A1 z - A2: the stability triangle.
    const double a1 = -static_cast<double>(s.A1), a2 = -static_cast<double>(s.A2);
    // For A1 = 1.8 and A2 = -0.81, a double pole at 0.9, this checks 0.81 < 1 and 1.8 < 1.81. The
    // strict comparisons reject poles on the circle itself.
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

std::vector<double> FfmpegImpulseResponse(const std::string& filters, int rate, int samples)
{
    // The commas inside the expression are escaped because ffmpeg would otherwise read them as
    // separators between filters.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'aevalsrc=if(eq(n\\,0)\\,1\\,0):s=" +
                                std::to_string(rate) + ":d=" + std::to_string(static_cast<double>(samples) / rate) +
                                "' -af 'aformat=sample_fmts=dbl," + filters + "' -f f64le";
    const std::vector<uint8_t> bytes = base_testing::CachedCommandFile(command, "response.f64");
    std::vector<double> h(static_cast<size_t>(samples));
    // Too few bytes count as a failure; bytes beyond the requested samples are ignored.
    if (bytes.size() < h.size() * sizeof(double)) return {};
    std::memcpy(h.data(), bytes.data(), h.size() * sizeof(double));
    return h;
}

std::vector<std::vector<double>> FfmpegImpulseResponses(const std::vector<std::string>& chains, int rate, int samples)
{
    // A start of ffmpeg costs more than a chain's work: the chains share one run, merged into one channel each.
    std::string graph = "[0:a]aformat=sample_fmts=dbl,asplit=" + std::to_string(chains.size());
    for (size_t i = 0; i < chains.size(); ++i) graph += "[in" + std::to_string(i) + "]";
    for (size_t i = 0; i < chains.size(); ++i) {
        graph += ";[in" + std::to_string(i) + "]" + chains[i] + ",aformat=sample_fmts=dbl:channel_layouts=mono[out" +
                 std::to_string(i) + "]";
    }
    graph += ";";
    for (size_t i = 0; i < chains.size(); ++i) graph += "[out" + std::to_string(i) + "]";
    graph += "amerge=inputs=" + std::to_string(chains.size()) + ",aformat=sample_fmts=dbl";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'aevalsrc=if(eq(n\\,0)\\,1\\,0):s=" +
                                std::to_string(rate) + ":d=" + std::to_string(static_cast<double>(samples) / rate) +
                                "' -filter_complex '" + graph + "' -f f64le";
    const std::vector<uint8_t> bytes = base_testing::CachedCommandFile(command, "responses.f64");
    const size_t n = chains.size();
    // The empty case needs its own test: with no chains zero bytes are required, so the size check
    // alone would pass.
    if (n == 0 || bytes.size() < static_cast<size_t>(samples) * n * sizeof(double)) return {};
    std::vector<std::vector<double>> h(n, std::vector<double>(static_cast<size_t>(samples)));
    for (size_t i = 0; i < static_cast<size_t>(samples); ++i) {
        // Samples are interleaved by frame: with three chains, frame 2 of chain 1 is value 2 x 3 +
        // 1 = 7, at byte 56.
        for (size_t c = 0; c < n; ++c) std::memcpy(&h[c][i], bytes.data() + (i * n + c) * sizeof(double), sizeof(double));
    }
    return h;
}

SignalSource::SignalSource(const SampleFormat& format) { OutputFormat = format; }

NTSTATUS SignalSource::RequestFormat(SampleFormat& format)
{
    OutputFormat = format;
    return STATUS_SUCCESS;
}

NTSTATUS SignalSource::Render(RenderBuffer& buffer, const PeriodContext&)
{
    // A failing source returns before it writes a block or advances its frame count.
    if (!NT_SUCCESS(renderStatus)) {
        return renderStatus;
    }
    ULONG positions[RenderBufferChannels];
    const ULONG n = WalkPositions(OutputFormat, positions);
    // One position's whole block is generated before the next position starts, so a generator with
    // state, such as a random one, is called in that order.
    for (ULONG k = 0; k < n; ++k) {
        for (ULONG i = 0; i < buffer.Frames; ++i) {
            buffer.Channel[positions[k]][i] = generate ? generate(positions[k], frame + i) : 0.0f;
        }
    }
    // Advanced once, after all positions, so that they share the same frame indices.
    frame += buffer.Frames;
    return STATUS_SUCCESS;
}

NTSTATUS RecordingSink::SetState(KSSTATE state)
{
    // While a failing status is set, the call is refused and leaves no trace in the lists.
    if (NT_SUCCESS(status)) {
        states.push_back(state);
    }
    return status;
}

NTSTATUS RecordingSink::OnInputFormat(const SampleFormat& format)
{
    if (NT_SUCCESS(status)) {
        formats.push_back(format);
        InputFormat = format;
    }
    return status;
}

PeriodBlocks::PeriodBlocks(ULONG frames)
{
    // Rounded up to a multiple of 16 floats: 100 frames take 112. The stride is then 64 bytes or a
    // multiple of it, so aligning the first block aligns them all.
    const size_t stride = (static_cast<size_t>(frames) + 15) & ~size_t{15};
    // Aligning the start skips fewer than 16 bytes, which the 16 spare floats cover. The channel
    // pointers refer into this storage, so it must not be resized afterwards.
    storage.assign(RenderBufferChannels * stride + 16, 0.0f);
    auto aligned = (reinterpret_cast<std::uintptr_t>(storage.data()) + 15) & ~std::uintptr_t{15};
    float* first = reinterpret_cast<float*>(aligned);
    buffer.Frames = frames;
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        buffer.Channel[p] = first + p * stride;
    }
}

std::vector<float> PeriodBlocks::Channel(ULONG position) const
{
    return std::vector<float>(buffer.Channel[position], buffer.Channel[position] + buffer.Frames);
}

std::vector<std::vector<float>> Pull(INodeOutput& output, ULONG frames, ULONG periods)
{
    std::vector<std::vector<float>> out(RenderBufferChannels);
    // The blocks are shared by all periods and not cleared in between: a position the output
    // leaves unwritten repeats what it held before.
    PeriodBlocks blocks(frames);
    for (ULONG p = 0; p < periods; ++p) {
        // Set again for each period because Render receives the buffer by mutable reference.
        blocks.buffer.Frames = frames;
        if (!NT_SUCCESS(output.Render(blocks.buffer, PeriodContext(0)))) {
            // Earlier periods are dropped as well, so an empty outer vector means failure; zero
            // periods would still give one empty vector per position.
            return {};
        }
        for (ULONG c = 0; c < RenderBufferChannels; ++c) {
            const std::vector<float> block = blocks.Channel(c);
            out[c].insert(out[c].end(), block.begin(), block.end());
        }
    }
    return out;
}

void ExpectDifferenceBelow(const std::vector<std::vector<float>>& actual,
                           const std::vector<std::vector<float>>& expected, double db)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t p = 0; p < actual.size(); ++p) {
        ASSERT_EQ(actual[p].size(), expected[p].size()) << "position " << p;
        double signal = 0.0;
        double difference = 0.0;
        for (size_t i = 0; i < actual[p].size(); ++i) {
            signal += static_cast<double>(expected[p][i]) * expected[p][i];
            const double d = static_cast<double>(actual[p][i]) - expected[p][i];
            difference += d * d;
        }
        if (signal == 0.0) {
            EXPECT_EQ(difference, 0.0) << "position " << p << " is silent";
        } else if (difference > 0.0) {
            // Both sums are energies, hence the factor 10: a limit of 120 dB allows the difference
            // 1e-12 of the signal's energy.
            EXPECT_GE(10.0 * std::log10(signal / difference), db) << "position " << p;
        }
    }
}

}  // namespace effects_test

// The compressed-stream pin through the whole driver: a client opens it with an IEC 61937 format, and its
// bursts reach the card's digital pin as they are; its decode path turns the same bursts into eight channels.
#include "driver/control/decoding_pin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "driver/core/device/wmi_device.h"
#include "outside/card/card_pin.h"
#include "outside/card/paced_clock.h"
#include "platform/base/testing/allocations/allocation_watch.h"
#include "platform/base/testing/build_files.h"
#include "rig/testing/driver_image.h"

namespace {

using Bytes = std::vector<BYTE>;

const BYTE kNullPreamble[8] = {0x72, 0xF8, 0x1F, 0x4E, 0x00, 0xE0, 0x00, 0x00};

// An IEC 61937 stream that ffmpeg encodes and wraps, made once per build folder.
Bytes Iec61937Stream(const std::string& name, const std::string& arguments)
{
    return base_testing::CachedCommandFile("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " -f spdif",
                                           name);
}

// Half a second of a 5.1 tone mix, every channel at its own level.
const char kToneMix[] = "-f lavfi -i sine=f=997:r=48000:d=0.5 -af "
                        "\"pan=5.1(side)|FL=0.9*c0|FR=0.7*c0|FC=0.5*c0|LFE=0.3*c0|SL=0.6*c0|SR=0.4*c0\"";

Bytes Ac3Bursts() { return Iec61937Stream("tone51.ac3.spdif", std::string(kToneMix) + " -c:a ac3 -b:a 448k"); }
Bytes DtsBursts()
{
    return Iec61937Stream("tone51.dts.spdif", std::string(kToneMix) + " -c:a dca -strict -2 -b:a 1509k");
}

// The client format of the compressed pin: two 16-bit channels of IEC 61937 at 48 kHz.
KSDATAFORMAT_WAVEFORMATEX Iec61937Format(DWORD rate = 48000, WORD channels = 2)
{
    KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(channels, rate, 16);
    format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    format.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    return format;
}

// The payloads of a stream whose bursts repeat every `period` bytes (as ffmpeg writes them), checked.
std::vector<Bytes> Payloads(const Bytes& stream, size_t period, ULONG type)
{
    std::vector<Bytes> payloads;
    for (size_t at = 0; at + 8 <= stream.size(); at += period) {
        EXPECT_EQ(std::memcmp(stream.data() + at, kNullPreamble, 4), 0) << "a burst starts at " << at;
        EXPECT_EQ(stream[at + 4] & 0x1F, type);
        const size_t bytes = (stream[at + 6] | stream[at + 7] << 8) / 8;
        if (at + 8 + bytes > stream.size()) break;
        payloads.emplace_back(stream.begin() + at + 8, stream.begin() + at + 8 + bytes);
    }
    return payloads;
}

// What a decoder set up as the pin's own makes of the payloads: interleaved frames of eight 16-bit samples.
std::vector<int16_t> ReferenceDecode(const std::vector<Bytes>& payloads, bool dts)
{
    std::vector<int16_t> out;
    IAc3Decoder* ac3 = nullptr;
    IDtsDecoder* decoder = nullptr;
    EXPECT_GE(dts ? CreateDtsDecoder(&decoder) : CreateAc3Decoder(&ac3), 0);
    if (dts)
        CDecodingPin::ConfigureDts(*decoder);
    else
        CDecodingPin::ConfigureAc3(*ac3);
    std::vector<int16_t> work(CDecodingPin::kWorkBufferBytes / 2);
    for (const Bytes& payload : payloads) {
        ULONG produced = CDecodingPin::kWorkBufferBytes;
        if (dts)
            EXPECT_EQ(decoder->DecodeFrame(payload.data(), static_cast<ULONG>(payload.size()), work.data(),
                                           CDecodingPin::kWorkBufferBytes, &produced),
                      0);
        else
            EXPECT_GE(ac3->DecodeFrame(reinterpret_cast<const USHORT*>(payload.data()),
                                       static_cast<ULONG>(payload.size()), work.data()),
                      0);
        out.insert(out.end(), work.begin(), work.begin() + produced / 2);
    }
    delete ac3;
    delete decoder;
    return out;
}

// The driver on a card stepped by hand: each test period is one card period of virtual time.
class DecodingPinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.Start();
        filter = image.Filter();
        voice = filter->PinIndexMap()[0];
        decoding = filter->PinIndexMap()[1];
    }
    void TearDown() override
    {
        // Closing a pin gives back the writes it still holds, so their threads end.
        while (!pins.empty()) Close(pins.back());
        writes.clear();
    }
    // A write queued on the pin; the fixture keeps it until the pins have closed.
    QueuedWrite& Write(HANDLE pin, Bytes data)
    {
        writes.emplace_back(pin, std::make_unique<QueuedWrite>(pin, std::move(data)));
        return *writes.back().second;
    }

    template <class Format> HANDLE Open(ULONG pinId, const Format& format, DWORD* error = nullptr)
    {
        DWORD ignored = 0;
        HANDLE pin = card_test::CreatePin(image.Handle(), pinId, &format, sizeof(format), error ? error : &ignored);
        if (pin) pins.push_back(pin);
        return pin;
    }
    HANDLE OpenCompressed(DWORD* error = nullptr) { return Open(decoding, Iec61937Format(), error); }
    void Close(HANDLE pin)
    {
        if (!pin) return;
        // Through ACQUIRE even from STOP: the step back into STOP gives back every write the pin holds.
        for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_STOP})
            StepWhile(
                [pin, state] { return card_test::SetState(pin, state).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
        // Their requests given back, the pin's writes end; the handle is then the pin's last reference, so
        // the filter has closed the pin when CloseHandle returns.
        std::erase_if(writes, [pin](const auto& write) { return write.first == pin; });
        CloseHandle(pin);
        std::erase(pins, pin);
        kernel_host::RunPendingDpcs();
    }
    CDecodingPin* Pin() { return dynamic_cast<CDecodingPin*>(filter->DecodingPin()); }
    CCardRecord& Card() { return image.Rig().Card(); }
    CMemorySink* Spdif() { return Card().MemorySink(kSpdifPin); }

    void Run(HANDLE pin)
    {
        runStart = kernel_host::VirtualClock::Now();
        periods = 0;
        ASSERT_TRUE(card_test::SetState(pin, KSSTATE_RUN).Ok);
    }
    void RunPeriods(ULONG count)
    {
        ASSERT_NE(Pin(), nullptr);
        CDirectPin* direct = Pin()->DirectPin();
        ASSERT_NE(direct, nullptr);
        CPeriodGrid grid;
        grid.Reset(Card().LatestPin(kSpdifPin)->PeriodFrames(), 48000);
        for (ULONG i = 0; i < count; ++i) {
            ++periods;
            const LONGLONG due = runStart + grid.At(periods);
            kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
            ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(direct->Thread));
        }
    }
    // Card periods that play `bytes` of the stream.
    ULONG PeriodsFor(size_t bytes)
    {
        return static_cast<ULONG>(bytes / (Card().LatestPin(kSpdifPin)->PeriodFrames() * 4));
    }

    // Pulls the decode path `count` times for `frames` frames, as an engine voice would: the eight
    // channels come back interleaved in the pin's channel order.
    std::vector<int16_t> Decode(ULONG count, ULONG frames)
    {
        ULONG positions[RenderBufferChannels];
        const ULONG channels = WalkPositions(Pin()->Node.OutputFormat, positions);
        EXPECT_EQ(channels, 8u);
        std::vector<std::vector<int16_t>> blocks(RenderBufferChannels, std::vector<int16_t>(frames, 0x5555));
        std::vector<int16_t> out;
        for (ULONG k = 0; k < count; ++k) {
            RenderBuffer buffer{frames, {}};
            for (ULONG c = 0; c < RenderBufferChannels; ++c)
                buffer.Channel[c] = reinterpret_cast<float*>(blocks[c].data());
            EXPECT_EQ(Pin()->Node.Render(buffer, PeriodContext((k + 1) % 4)), STATUS_SUCCESS);
            for (ULONG i = 0; i < frames; ++i)
                for (ULONG c = 0; c < channels; ++c) out.push_back(blocks[positions[c]][i]);
        }
        return out;
    }

    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    CFilterContext* filter = nullptr;
    ULONG voice = 0;
    ULONG decoding = 0;
    std::vector<HANDLE> pins;
    std::vector<std::pair<HANDLE, std::unique_ptr<QueuedWrite>>> writes;
    LONGLONG runStart = 0;
    ULONGLONG periods = 0;
};

struct PassThroughCase {
    const char* what;
    Bytes (*stream)();
};

void PrintTo(const PassThroughCase& c, std::ostream* os) { *os << c.what; }

class PassThroughTest : public DecodingPinTest, public ::testing::WithParamInterface<PassThroughCase> {};

TEST_P(PassThroughTest, BurstsReachTheCardsDigitalPinByteForByte)
{
    const Bytes stream = GetParam().stream();
    ASSERT_GT(stream.size(), 6144u * 4) << "ffmpeg made no " << GetParam().what << " stream";
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    EXPECT_FALSE(filter->GraphBuilt()) << "the compressed pin builds no output graph";
    EXPECT_EQ(Card().LatestPin(kRenderPin), nullptr);
    const std::shared_ptr<CCardPin> digital = Card().LatestPin(kSpdifPin);
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->Format().SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF);
    EXPECT_EQ(digital->Format().SampleRate, 48000u);

    QueuedWrite& write = Write(pin, stream);
    Run(pin);
    RunPeriods(PeriodsFor(stream.size()) + 40);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS) << "the write completes once the card has played it";

    const Bytes played = Spdif()->Raw();
    ASSERT_GE(played.size(), stream.size() + 8);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), played.begin())) << "the bursts pass unchanged";
    EXPECT_EQ(std::memcmp(played.data() + stream.size(), kNullPreamble, 8), 0) << "then null bursts";
}

INSTANTIATE_TEST_SUITE_P(Streams, PassThroughTest,
                         ::testing::Values(PassThroughCase{"AC-3", Ac3Bursts}, PassThroughCase{"DTS", DtsBursts}),
                         [](const auto& info) {
                             return std::string(info.param.what == std::string("AC-3") ? "Ac3" : "Dts");
                         });

TEST_F(DecodingPinTest, ALateClientGetsNullBurstsAndThenItsBurstsWhole)
{
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    Run(pin);
    RunPeriods(8);
    {
        const Bytes played = Spdif()->Raw();
        ASSERT_GE(played.size(), 8u);
        EXPECT_EQ(std::memcmp(played.data(), kNullPreamble, 8), 0);
        EXPECT_TRUE(std::all_of(played.begin() + 8, played.end(), [](BYTE b) { return b == 0; }));
    }
    const Bytes stream = Ac3Bursts();
    ASSERT_FALSE(stream.empty());
    QueuedWrite& write = Write(pin, stream);
    // Every slot already sent holds a null burst, so the bursts come after them.
    RunPeriods(PeriodsFor(CDecodingPin::kDirectBufferBytes * 4 + stream.size()) + 40);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS);

    const Bytes played = Spdif()->Raw();
    size_t at = 0;
    while (at + CDecodingPin::kDirectBufferBytes <= played.size() &&
           std::memcmp(played.data() + at, kNullPreamble, 8) == 0) {
        ASSERT_TRUE(std::all_of(played.begin() + at + 8, played.begin() + at + CDecodingPin::kDirectBufferBytes,
                                [](BYTE b) { return b == 0; }))
            << "a null burst fills its whole buffer";
        at += CDecodingPin::kDirectBufferBytes;
    }
    EXPECT_GE(at, CDecodingPin::kDirectBufferBytes);
    ASSERT_GE(played.size(), at + stream.size() + 8);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), played.begin() + at)) << "the late bursts pass unchanged";
    EXPECT_EQ(std::memcmp(played.data() + at + stream.size(), kNullPreamble, 8), 0);
}

// The direct pin's pump in steady state, with the client's writes completing on it, reaches no heap.
TEST_F(DecodingPinTest, TheDirectPinsPumpAllocatesNothingWhileBurstsPass)
{
    if (!base_testing::AllocationWatch::Available()) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    const Bytes stream = Ac3Bursts();
    ASSERT_GT(stream.size(), 6144u * 8) << "ffmpeg made no AC-3 stream";
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    // Two bursts a write, so writes finish while the pump is watched.
    for (size_t at = 0; at < stream.size(); at += 2 * 6144)
        Write(pin, Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 2 * 6144)));
    Run(pin);
    RunPeriods(8);
    const ULONG watched = PeriodsFor(stream.size()) / 2;
    {
        base_testing::AllocationWatch watch({Pin()->DirectPin()->Thread->Id});
        RunPeriods(watched);
        EXPECT_EQ(watch.Count(), 0u) << watch.Where();
    }
    EXPECT_GE(Spdif()->Raw().size(), size_t{watched} * Card().LatestPin(kSpdifPin)->PeriodFrames() * 4);
}

// The direct pin's fill, called as its pump would while the client pin is stopped (its pump sends nothing).
TEST_F(DecodingPinTest, TheDirectPinTakesAtMostOneAc3BurstOfClientDataPerBuffer)
{
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    Bytes data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
    QueuedWrite& write = Write(pin, data);
    Bytes buffer(CDecodingPin::kDirectBufferBytes, 0xCC);
    ULONG used = 0;
    Pin()->FillDirect(1, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    ASSERT_EQ(used, 6144u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 6144, buffer.begin()));
    Pin()->FillDirect(2, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    ASSERT_EQ(used, 3856u);
    EXPECT_TRUE(std::equal(data.begin() + 6144, data.end(), buffer.begin()));
    // Out of client data: a null burst and zeros, the whole buffer.
    Pin()->FillDirect(3, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    ASSERT_EQ(used, CDecodingPin::kDirectBufferBytes);
    EXPECT_EQ(std::memcmp(buffer.data(), kNullPreamble, 8), 0);
    EXPECT_TRUE(std::all_of(buffer.begin() + 8, buffer.end(), [](BYTE b) { return b == 0; }));
    // Refilling the first slots means the card played them: the write is done.
    Pin()->FillDirect(1, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    Pin()->FillDirect(2, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS);
}

TEST_F(DecodingPinTest, ANullBurstAfterAClientBlockEndingInsideAFrameStartsOnTheNextFrame)
{
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    Write(pin, Bytes(4097, 0x11));
    Bytes buffer(CDecodingPin::kDirectBufferBytes, 0xCC);
    ULONG used = 0;
    Pin()->FillDirect(1, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    ASSERT_EQ(used, 4097u);
    Pin()->FillDirect(2, buffer.data(), static_cast<ULONG>(buffer.size()), &used);
    // Three bytes end the client's last frame, the preamble starts the next, and the card's stream ends on a
    // frame again.
    ASSERT_EQ(used, CDecodingPin::kDirectBufferBytes - 1);
    EXPECT_EQ((4097 + used) % 4, 0u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), Bytes(3, 0));
    EXPECT_EQ(std::memcmp(buffer.data() + 3, kNullPreamble, 8), 0);
    EXPECT_TRUE(std::all_of(buffer.begin() + 11, buffer.begin() + used, [](BYTE b) { return b == 0; }));
}

TEST_F(DecodingPinTest, ASecondCompressedPinIsRefusedAndOpensNothingOnTheCard)
{
    HANDLE first = OpenCompressed();
    ASSERT_NE(first, nullptr);
    DWORD error = 0;
    EXPECT_EQ(OpenCompressed(&error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_NO_SYSTEM_RESOURCES)) << "STATUS_INSUFFICIENT_RESOURCES";
    EXPECT_EQ(filter->InstanceCount(decoding), 1u);
    const auto cardPins = Card().Pins();
    EXPECT_EQ(std::count_if(cardPins.begin(), cardPins.end(), [](const auto& p) { return p->PinId() == kSpdifPin; }),
              1);
    // Once the first has closed, the pin is free again.
    Close(first);
    EXPECT_TRUE(Card().LatestPin(kSpdifPin)->Closed()) << "closing the pin closes its card pin";
    EXPECT_NE(OpenCompressed(), nullptr);
}

TEST_F(DecodingPinTest, TheGraphStaysWhileEitherKindOfStreamIsOpenAndGoesWithTheLast)
{
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    // The compressed pin alone builds nothing; a voice pin beside it does.
    HANDLE compressed = OpenCompressed();
    ASSERT_NE(compressed, nullptr);
    EXPECT_FALSE(filter->GraphBuilt());
    HANDLE pcmPin = Open(voice, pcm);
    ASSERT_NE(pcmPin, nullptr);
    EXPECT_TRUE(filter->GraphBuilt());
    // The last voice pin closing with the compressed pin open keeps the graph; the compressed pin's close
    // then ends it.
    Close(pcmPin);
    EXPECT_TRUE(filter->GraphBuilt());
    Close(compressed);
    EXPECT_FALSE(filter->GraphBuilt());
    EXPECT_EQ(filter->DecodingPin(), nullptr);

    // The other order: the compressed pin closing first leaves the voice pin's graph.
    pcmPin = Open(voice, pcm);
    compressed = OpenCompressed();
    ASSERT_NE(pcmPin, nullptr);
    ASSERT_NE(compressed, nullptr);
    Close(compressed);
    EXPECT_TRUE(filter->GraphBuilt());
    Close(pcmPin);
    EXPECT_FALSE(filter->GraphBuilt());
}

// The statistics block's second word: whether the compressed pin is open.
ULONG DecodingPinOpen(CFilterContext* filter)
{
    ULONG words[3] = {};
    WmiRequest request{filter, &g_WmiDataBlockRegistration, kWmiVerbQuery, sizeof(words), words, nullptr};
    EXPECT_EQ(CFilterContext::WmiQuery(&request), STATUS_SUCCESS);
    return words[1];
}

TEST_F(DecodingPinTest, ARunningPinClosedWithoutAStopClosesItsCardPin)
{
    EXPECT_EQ(DecodingPinOpen(filter), 0u);
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(DecodingPinOpen(filter), 1u);
    Run(pin);
    RunPeriods(4);
    const std::shared_ptr<CCardPin> digital = Card().LatestPin(kSpdifPin);
    EXPECT_EQ(digital->State(), KSSTATE_RUN) << "the card pin follows the client's state";
    // The pump is still sending null bursts when the handle goes (the close waits for the card's steps).
    StepWhile([pin] { return CloseHandle(pin) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
    std::erase(pins, pin);
    kernel_host::RunPendingDpcs();
    EXPECT_TRUE(digital->Closed());
    EXPECT_EQ(filter->DecodingPin(), nullptr);
    EXPECT_EQ(DecodingPinOpen(filter), 0u);
}

TEST_F(DecodingPinTest, OnlyTwo16BitChannelsOfIec61937AreTaken)
{
    struct Case {
        const char* what;
        KSDATAFORMAT_WAVEFORMATEX format;
        bool taken;
    };
    KSDATAFORMAT_WAVEFORMATEX plainPcm = card_test::PcmFormat(2, 48000, 16);
    const Case cases[] = {
        {"IEC 61937 at 48 kHz", Iec61937Format(), true},
        {"IEC 61937 at 44.1 kHz", Iec61937Format(44100), true},
        {"one channel", Iec61937Format(48000, 1), false},
        {"32 kHz, outside the range", Iec61937Format(32000), false},
        {"PCM", plainPcm, false},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        HANDLE pin = Open(decoding, c.format, &error);
        EXPECT_EQ(pin != nullptr, c.taken) << c.what;
        if (pin) Close(pin);
        EXPECT_EQ(filter->DecodingPin(), nullptr) << c.what;
    }
    // The extensible form names the IEC 61937 sub-format.
    struct {
        KSDATAFORMAT DataFormat;
        WAVEFORMATEXTENSIBLE WaveFormatExt;
    } extensible{};
    ASSERT_EQ(BuildWaveDataFormat(CardFormat{KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, 2, 3, 16, 16, 48000, true},
                                  &extensible, sizeof(extensible)),
              sizeof(extensible));
    HANDLE pin = Open(decoding, extensible);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(Card().LatestPin(kSpdifPin)->Format().SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF);
}

struct DecodeCase {
    const char* what;
    Bytes (*stream)();
    size_t burstPeriod;
    ULONG type;
    bool dts;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class DecodePathTest : public DecodingPinTest, public ::testing::WithParamInterface<DecodeCase> {
protected:
    static constexpr ULONG kFrames = 256;

    void Prepare()
    {
        stream = GetParam().stream();
        ASSERT_GT(stream.size(), GetParam().burstPeriod * 4) << "ffmpeg made no " << GetParam().what << " stream";
        reference = ReferenceDecode(Payloads(stream, GetParam().burstPeriod, GetParam().type), GetParam().dts);
        ASSERT_FALSE(reference.empty());
        const auto peak = *std::max_element(reference.begin(), reference.end());
        ASSERT_GT(peak, 1000) << "the reference carries the tone";
        pin = OpenCompressed();
        ASSERT_NE(pin, nullptr);
    }
    // Periods enough for the whole reference after `silent` silent ones.
    ULONG DecodePeriods(ULONG silent) const { return silent + static_cast<ULONG>(reference.size() / 8 / kFrames); }

    Bytes stream;
    std::vector<int16_t> reference;
    HANDLE pin = nullptr;
};

TEST_P(DecodePathTest, TheBurstsDecodeToTheDecodersOwnOutput)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Write(pin, stream);
    const std::vector<int16_t> out = Decode(DecodePeriods(0), kFrames);
    ASSERT_LE(out.size(), reference.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin())) << "burst by burst, frame by frame";
}

// Once the decoder has run, a pull of the decode path (on the render thread, as an engine voice pulls it)
// reaches no heap, the client's writes completing in it included.
TEST_P(DecodePathTest, PullsAllocateNothingOnceTheDecoderRuns)
{
    if (!base_testing::AllocationWatch::Available()) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    ASSERT_NO_FATAL_FAILURE(Prepare());
    for (size_t at = 0; at < stream.size(); at += 2 * GetParam().burstPeriod)
        Write(pin, Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 2 * GetParam().burstPeriod)));
    Decode(4, kFrames);
    std::vector<std::vector<int16_t>> blocks(RenderBufferChannels, std::vector<int16_t>(kFrames * 2));
    RenderBuffer buffer{kFrames, {}};
    for (ULONG c = 0; c < RenderBufferChannels; ++c) buffer.Channel[c] = reinterpret_cast<float*>(blocks[c].data());
    const ULONG pulls = DecodePeriods(0) - 8;
    base_testing::AllocationWatch watch({std::this_thread::get_id()});
    for (ULONG k = 0; k < pulls; ++k) {
        const PeriodContext period((k + 1) % 4);
        Pin()->Node.Render(buffer, period);
    }
    EXPECT_EQ(watch.Count(), 0u) << watch.Where();
    EXPECT_NE(std::count(blocks[0].begin(), blocks[0].begin() + kFrames, 0), kFrames) << "the stream was decoded";
}

TEST_P(DecodePathTest, WritesCutAnywhereDecodeAlike)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // Cuts inside the first preamble, inside a payload, inside stuffing and on an odd byte.
    const size_t cuts[] = {
        0, 3, 6, 1001, 1002, GetParam().burstPeriod - 5, GetParam().burstPeriod + 2, 20001, stream.size()};
    for (size_t k = 0; k + 1 < std::size(cuts); ++k)
        Write(pin, Bytes(stream.begin() + cuts[k], stream.begin() + cuts[k + 1]));
    const std::vector<int16_t> out = Decode(DecodePeriods(0), kFrames);
    ASSERT_LE(out.size(), reference.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin()));
}

TEST_P(DecodePathTest, AStopForgetsWhatTheWalkCarried)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // Three bytes of a preamble, carried by the walk, then the client stops: its data is gone.
    Write(pin, Bytes(stream.begin(), stream.begin() + 3));
    Decode(1, kFrames);
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_STOP})
        ASSERT_EQ(StepWhile([this, state] {
                      return card_test::SetState(pin, state).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
                  }),
                  STATUS_SUCCESS);
    Write(pin, stream);
    const std::vector<int16_t> out = Decode(DecodePeriods(0), kFrames);
    ASSERT_LE(out.size(), reference.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin())) << "the new data decodes from its start";
}

TEST_P(DecodePathTest, DataThatIsNotFramedNeverStallsTheStream)
{
    struct Lead {
        const char* what;
        Bytes bytes;
        ULONG silentPeriods;
    };
    // Pseudo-random bytes with no zero word and no preamble in them.
    Bytes noise(40002);
    uint32_t seed = 12345;
    for (BYTE& b : noise) {
        seed = seed * 1664525 + 1013904223;
        b = static_cast<BYTE>((seed >> 24) | 1);
    }
    const Lead leads[] = {
        {"a short run of noise, 2 bytes off the word grid", Bytes(noise.begin(), noise.begin() + 10002), 0},
        {"more noise than one walk looks through", noise, 2},
        {"more stuffing than one walk takes", Bytes(20000, 0), 1},
    };
    for (const Lead& lead : leads) {
        SCOPED_TRACE(lead.what);
        ASSERT_NO_FATAL_FAILURE(Prepare());
        Bytes data = lead.bytes;
        data.insert(data.end(), stream.begin(), stream.end());
        Write(pin, data);
        const std::vector<int16_t> out = Decode(DecodePeriods(lead.silentPeriods), kFrames);
        const size_t silent = size_t{lead.silentPeriods} * kFrames * 8;
        ASSERT_GT(out.size(), silent);
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + silent, [](int16_t v) { return v == 0; }));
        EXPECT_TRUE(std::equal(out.begin() + silent, out.end(), reference.begin())) << "then the bursts decode";
        Close(pin);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodePathTest,
                         ::testing::Values(DecodeCase{"AC-3", Ac3Bursts, 6144, 1, false},
                                           DecodeCase{"DTS", DtsBursts, 2048, 11, true}),
                         [](const auto& info) { return std::string(info.param.dts ? "Dts" : "Ac3"); });

TEST_F(DecodingPinTest, StuffingUpToTheLimitGivesANullBurstAndSilence)
{
    HANDLE pin = OpenCompressed();
    ASSERT_NE(pin, nullptr);
    Write(pin, Bytes(iec61937::kStuffingLimit + 64, 0));
    {
        CMutexLock hold(Pin()->Lock());
        const BYTE* burst = nullptr;
        ULONG length = 0;
        ULONG stuffing = 0;
        ASSERT_EQ(Pin()->ReadBurst(&burst, &length, &stuffing), STATUS_SUCCESS);
        ASSERT_EQ(length, 8u);
        EXPECT_EQ(std::memcmp(burst, kNullPreamble, 8), 0);
        EXPECT_EQ(stuffing, iec61937::kStuffingLimit - 8);
        // The 64 bytes left are stuffing too, and there is no more data.
        EXPECT_EQ(Pin()->ReadBurst(&burst, &length, &stuffing), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(stuffing, 64u);
    }
    const std::vector<int16_t> out = Decode(2, 256);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
}

} // namespace

namespace {

// Every allocation of the pin's creation fails once, in turn: each creation either fails and leaves nothing
// open, or gives a pin that plays what it holds decoders for.
TEST_F(DecodingPinTest, AnAllocationFailingAnywhereInTheCreationLeavesASoundPinOrNone)
{
    const Bytes ac3 = Ac3Bursts();
    ASSERT_FALSE(ac3.empty());
    const std::vector<int16_t> reference = ReferenceDecode(Payloads(ac3, 6144, 1), false);
    bool withoutDts = false;
    bool withoutDecoders = false;
    bool refused = false;
    for (ULONG skip = 0; skip < 1000; ++skip) {
        SCOPED_TRACE(skip);
        kernel_host::FailNextPoolAllocations(1, skip);
        DWORD error = 0;
        HANDLE pin = OpenCompressed(&error);
        const bool failed = kernel_host::PendingPoolFailures() == 0;
        kernel_host::FailNextPoolAllocations(0);
        if (!pin) {
            refused = true;
            EXPECT_EQ(filter->DecodingPin(), nullptr);
            const std::shared_ptr<CCardPin> digital = Card().LatestPin(kSpdifPin);
            EXPECT_TRUE(!digital || digital->Closed()) << "no card pin left open";
            continue;
        }
        EXPECT_NE(Pin()->DirectPin(), nullptr);
        if (!Pin()->Ac3Decoder()) {
            // Only without its work buffer: then neither decoder, and the decode path is silent.
            EXPECT_EQ(Pin()->DtsDecoder(), nullptr);
            withoutDecoders = true;
            Write(pin, ac3);
            const std::vector<int16_t> out = Decode(2, 256);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
        } else if (!Pin()->DtsDecoder()) {
            // Without a DTS decoder AC-3 still decodes.
            withoutDts = true;
            Write(pin, ac3);
            const std::vector<int16_t> out = Decode(6, 256);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin()));
        }
        Close(pin);
        if (!failed) {
            std::printf("the creation makes %u allocations\n", skip);
            break; // the creation needed fewer allocations than were skipped
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(withoutDts) << "some failure was the DTS decoder's";
    EXPECT_TRUE(withoutDecoders) << "some failure was the work buffer's";
}

} // namespace

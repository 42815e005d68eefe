// The filter graph on the effects driver above a simulated 5.1 card in this process, on the virtual clock:
// a rendered file plays at the card's sink, EC_COMPLETE follows its last frame there, seeking moves where it
// starts, and the graph's filters and pins can be walked and taken apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>

#include "outside/dshow/filter_graph.h"
#include "platform/base/testing/build_files.h"
#include "platform/com/com_ref.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/temp_folder.h"
#include "rig/testing/tone_card.h"

namespace {

constexpr UINT kGraphEvent = WM_APP + 31;
// ffmpeg's sine (1/8) raised 12 dB and spread from mono over the pair at -3 dB.
const double kEncodedAmplitude = 0.5 * std::numbers::sqrt2 / 2;

int16_t Sample(size_t i) { return static_cast<int16_t>(static_cast<int>(i * 7919 % 20001) - 10000); }

// A 16-bit stereo file at 48 kHz: left Sample(i), right -Sample(i).
void WriteStereo(const std::filesystem::path& path, size_t frames)
{
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = Sample(i);
        samples[2 * i + 1] = static_cast<int16_t>(-Sample(i));
    }
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, {2, 48000, 16, 16, false, 0, false}));
    ASSERT_TRUE(writer.Write(samples.data(), samples.size() * 2));
    ASSERT_TRUE(writer.Close());
}

// The amplitude of the f Hz component of x[from, from + count).
double Amplitude(const std::vector<double>& x, double f, size_t from, size_t count)
{
    std::complex<double> sum;
    for (size_t n = 0; n < count; ++n) sum += x[from + n] * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / 48000);
    return 2 * std::abs(sum) / double(count);
}

size_t FirstSounding(const std::vector<double>& x)
{
    return static_cast<size_t>(std::find_if(x.begin(), x.end(), [](double v) { return std::abs(v) > 1e-4; }) - x.begin());
}

class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_.Start();
        CoInitialize(nullptr);
        cookie_ = FilterGraph_Register();
        ASSERT_NE(cookie_, 0u);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder_.OutVoid()), S_OK);
        ASSERT_EQ(builder_.QueryInto(IID_IMediaControl, control_), S_OK);
        ASSERT_EQ(builder_.QueryInto(IID_IMediaEventEx, events_), S_OK);
        ASSERT_EQ(builder_.QueryInto(IID_IMediaPosition, position_), S_OK);
        ASSERT_EQ(builder_.QueryInto(IID_IMediaSeeking, seeking_), S_OK);
        ASSERT_EQ(events_->SetNotifyWindow(reinterpret_cast<OAHWND>(card_.Window()), kGraphEvent, 7), S_OK);
    }
    void TearDown() override
    {
        if (control_) Stop();
        control_ = {};
        events_ = {};
        position_ = {};
        seeking_ = {};
        ToneCard::Stepping([&] {
            builder_ = {};
            return TRUE;
        });
        CoRevokeClassObject(cookie_);
        CoUninitialize();
    }

    HRESULT Run()
    {
        const HRESULT hr = control_->Run();
        if (SUCCEEDED(hr)) card_.ToneStarted();
        return hr;
    }
    void Stop()
    {
        ToneCard::Stepping([&] { return SUCCEEDED(control_->Stop()); });
        kernel_host::RunPendingDpcs();
    }
    // The events queued, in order.
    std::vector<long> Events()
    {
        std::vector<long> codes;
        long code = 0;
        LONG_PTR one = 0, two = 0;
        while (events_->GetEvent(&code, &one, &two, 0) == S_OK) {
            codes.push_back(code);
            events_->FreeEventParams(code, one, two);
        }
        return codes;
    }
    // A file ffmpeg makes: a 1 kHz sine for a second, 48 kHz stereo (kEncodedAmplitude in each channel), in that
    // codec and container.
    // `inputs`: more streams.
    std::u16string Encoded(const std::string& options, const std::string& name, const std::string& inputs = {})
    {
        const std::vector<uint8_t> bytes = base_testing::CachedCommandFile(
            "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 " + inputs + " -af volume=4 -ac 2 " +
                options + " -y",
            name);
        EXPECT_FALSE(bytes.empty()) << name;
        std::ofstream(folder_.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return folder_.WindowsPath(name);
    }
    std::vector<ComRef<IBaseFilter>> Filters()
    {
        std::vector<ComRef<IBaseFilter>> all;
        ComRef<IEnumFilters> walk;
        EXPECT_EQ(builder_->EnumFilters(walk.Out()), S_OK);
        ComRef<IBaseFilter> filter;
        while (walk->Next(1, filter.Out(), nullptr) == S_OK) all.push_back(filter);
        return all;
    }
    static std::vector<ComRef<IPin>> Pins(IBaseFilter* filter)
    {
        std::vector<ComRef<IPin>> all;
        ComRef<IEnumPins> walk;
        EXPECT_EQ(filter->EnumPins(walk.Out()), S_OK);
        ComRef<IPin> pin;
        while (walk->Next(1, pin.Out(), nullptr) == S_OK) all.push_back(pin);
        return all;
    }
    static std::u16string Name(IBaseFilter* filter)
    {
        FILTER_INFO info{};
        EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
        if (info.pGraph) info.pGraph->Release();
        return info.achName;
    }

    ToneCard card_;
    TempFolder folder_;
    DWORD cookie_ = 0;
    ComRef<IGraphBuilder> builder_;
    ComRef<IMediaControl> control_;
    ComRef<IMediaEventEx> events_;
    ComRef<IMediaPosition> position_;
    ComRef<IMediaSeeking> seeking_;
};

// A WAV file plays at the card's front pair sample for sample; EC_COMPLETE is queued and the window told
// once the card has played its last frame, and the graph stays running until stopped.
TEST_F(FilterGraphTest, AWaveFilePlaysAtTheSinkAndCompletesAfterItsLastFrame)
{
    constexpr size_t kFrames = 30000;
    WriteStereo(folder_.Path() / "pair.wav", kFrames);
    ASSERT_EQ(builder_->RenderFile(folder_.WindowsPath("pair.wav").c_str(), nullptr), S_OK);
    REFTIME length = 0;
    ASSERT_EQ(position_->get_Duration(&length), S_OK);
    EXPECT_DOUBLE_EQ(length, kFrames / 48000.0);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(Events().empty());
    ASSERT_TRUE(card_.RunUntilDone(kFrames / card_.PeriodFrames() + 100, kGraphEvent));

    const std::vector<double> left = card_.Sink()->Channel(0), right = card_.Sink()->Channel(1);
    const size_t start = FirstSounding(left);
    ASSERT_GE(left.size(), start + kFrames) << "complete before the card played the last frame";
    for (size_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(left[start + i], Sample(i) / 32768.0) << "frame " << i;
        ASSERT_EQ(right[start + i], -Sample(i) / 32768.0) << "frame " << i;
    }
    EXPECT_EQ(Events(), std::vector<long>{EC_COMPLETE});
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    card_.RunPeriods(20);
    EXPECT_TRUE(card_.Done(kGraphEvent).empty());
}

// MP3 and WMA files are decoded and played: the card's front pair sounds the file's tone for its length.
TEST_F(FilterGraphTest, CompressedFilesAreDecodedAndPlayed)
{
    const struct {
        std::string options, name;
    } cases[] = {{"-c:a libmp3lame -b:a 192k", "tone.mp3"}, {"-c:a wmav2 -b:a 128k", "tone.wma"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string file = Encoded(c.options, c.name);
        ASSERT_EQ(builder_->RenderFile(file.c_str(), nullptr), S_OK);
        REFTIME length = 0;
        ASSERT_EQ(position_->get_Duration(&length), S_OK);
        EXPECT_NEAR(length, 1.0, 0.1);
        card_.Sink()->Clear();
        ASSERT_EQ(Run(), S_OK);
        ASSERT_TRUE(card_.RunUntilDone(48000 / card_.PeriodFrames() + 100, kGraphEvent));
        const std::vector<double> left = card_.Sink()->Channel(0), right = card_.Sink()->Channel(1);
        const size_t start = FirstSounding(left);
        ASSERT_GT(left.size(), start + 40000);
        EXPECT_NEAR(Amplitude(left, 1000, start + 4800, 24000), kEncodedAmplitude, 0.03);
        EXPECT_NEAR(Amplitude(right, 1000, start + 4800, 24000), kEncodedAmplitude, 0.03);
        EXPECT_LT(Amplitude(card_.Sink()->Channel(2), 1000, start + 4800, 24000), 1e-3) << "the centre stays silent";
        EXPECT_EQ(Events(), std::vector<long>{EC_COMPLETE});
        Stop();
        // The next file replaces this one.
        for (const ComRef<IBaseFilter>& filter : Filters()) ASSERT_EQ(builder_->RemoveFilter(filter.Get()), S_OK);
    }
}

// Seeking sets where Run starts and where it ends; a stopped graph plays again from the start.
TEST_F(FilterGraphTest, SeekingMovesWhereThePlayStarts)
{
    constexpr size_t kFrames = 48000;
    WriteStereo(folder_.Path() / "second.wav", kFrames);
    ASSERT_EQ(builder_->RenderFile(folder_.WindowsPath("second.wav").c_str(), nullptr), S_OK);
    LONGLONG half = 5000000, end = 7500000;
    ASSERT_EQ(seeking_->SetPositions(&half, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning), S_OK);
    ASSERT_EQ(Run(), S_OK);
    ASSERT_TRUE(card_.RunUntilDone(kFrames / card_.PeriodFrames() + 100, kGraphEvent));
    std::vector<double> left = card_.Sink()->Channel(0);
    size_t start = FirstSounding(left);
    for (size_t i = 0; i < 12000; ++i) ASSERT_EQ(left[start + i], Sample(24000 + i) / 32768.0) << "frame " << i;
    EXPECT_TRUE(std::all_of(left.begin() + static_cast<ptrdiff_t>(start + 12000), left.end(), [](double v) { return v == 0; }))
        << "nothing after the stop position";
    EXPECT_EQ(Events(), std::vector<long>{EC_COMPLETE});

    Stop();
    ASSERT_EQ(position_->put_CurrentPosition(0), S_OK);
    end = kFrames * 10000000LL / 48000;
    ASSERT_EQ(seeking_->SetPositions(nullptr, AM_SEEKING_NoPositioning, &end, AM_SEEKING_AbsolutePositioning), S_OK);
    card_.Sink()->Clear();
    ASSERT_EQ(Run(), S_OK);
    ASSERT_TRUE(card_.RunUntilDone(kFrames / card_.PeriodFrames() + 100, kGraphEvent));
    left = card_.Sink()->Channel(0);
    start = FirstSounding(left);
    ASSERT_LT(start + 1, left.size());
    EXPECT_EQ(left[start], Sample(0) / 32768.0);
    Stop();
    REFTIME at = -1;
    EXPECT_EQ(position_->get_CurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 0.0);
    EXPECT_EQ(position_->put_CurrentPosition(-1), E_INVALIDARG);
}

// The source filter carries the file's path; each stream has a renderer whose one input pin is connected
// to the source's output pin of the stream's media type; a renderer taken out leaves the others playing.
TEST_F(FilterGraphTest, FiltersAndPinsCanBeWalkedAndTakenApart)
{
    const std::u16string file = Encoded("-c:v mpeg4 -c:a mp2 -shortest", "clip.avi", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1");
    ASSERT_EQ(builder_->RenderFile(file.c_str(), nullptr), S_OK);
    std::vector<ComRef<IBaseFilter>> filters = Filters();
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(Name(filters[0].Get()), file);
    EXPECT_EQ(Pins(filters[0].Get()).size(), 2u);
    int video = 0, audio = 0;
    for (size_t i = 1; i < filters.size(); ++i) {
        const std::vector<ComRef<IPin>> pins = Pins(filters[i].Get());
        ASSERT_EQ(pins.size(), 1u);
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        EXPECT_EQ(pins[0]->QueryDirection(&direction), S_OK);
        EXPECT_EQ(direction, PINDIR_INPUT);
        ComRef<IPin> peer;
        ASSERT_EQ(peer.Received(pins[0]->ConnectedTo(peer.Out())), S_OK);
        EXPECT_EQ(peer->QueryDirection(&direction), S_OK);
        EXPECT_EQ(direction, PINDIR_OUTPUT);
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(peer->ConnectionMediaType(&type), S_OK);
        FreeMediaType(type);
        if (type.majortype == MEDIATYPE_Video) {
            ++video;
            EXPECT_EQ(Name(filters[i].Get()), u"Video Renderer");
            EXPECT_EQ(builder_->Disconnect(peer.Get()), S_OK);
            EXPECT_EQ(builder_->Disconnect(pins[0].Get()), S_OK);
            EXPECT_EQ(builder_->Disconnect(pins[0].Get()), S_FALSE) << "already apart";
            ComRef<IPin> none;
            EXPECT_EQ(none.Received(pins[0]->ConnectedTo(none.Out())), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(peer->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(builder_->RemoveFilter(filters[i].Get()), S_OK);
            EXPECT_EQ(builder_->RemoveFilter(filters[i].Get()), VFW_E_NOT_FOUND);
        } else {
            ++audio;
            EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
        }
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(Filters().size(), 2u);

    ASSERT_EQ(Run(), S_OK);
    ASSERT_TRUE(card_.RunUntilDone(48000 / card_.PeriodFrames() + 100, kGraphEvent));
    const std::vector<double> left = card_.Sink()->Channel(0);
    EXPECT_NEAR(Amplitude(left, 1000, FirstSounding(left) + 4800, 24000), kEncodedAmplitude, 0.03);
}

// Files the graph cannot render are refused with the reason; nothing is added to the graph.
TEST_F(FilterGraphTest, FilesItCannotRenderAreRefused)
{
    std::ofstream(folder_.Path() / "text.wav") << "just words";
    std::ofstream(folder_.Path() / "garbage.mp3") << std::string(4096, '\x5A');
    const struct {
        std::u16string file;
        HRESULT result;
    } cases[] = {{folder_.WindowsPath("missing.wav"), VFW_E_NOT_FOUND},
                 {folder_.WindowsPath(), VFW_E_NOT_FOUND},
                 {u"relative.wav", VFW_E_NOT_FOUND},
                 {folder_.WindowsPath("text.wav"), VFW_E_UNSUPPORTED_STREAM},
                 {folder_.WindowsPath("garbage.mp3"), VFW_E_UNSUPPORTED_STREAM}};
    for (const auto& c : cases) EXPECT_EQ(builder_->RenderFile(c.file.c_str(), nullptr), c.result);
    EXPECT_EQ(builder_->RenderFile(nullptr, nullptr), E_POINTER);
    EXPECT_TRUE(Filters().empty());
    // An empty graph runs and completes at once.
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(Events(), std::vector<long>{EC_COMPLETE});
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, builder_.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
}

// Without the effects driver a graph renders a file but cannot run it.
TEST_F(FilterGraphTest, RunFailsWithoutTheDriver)
{
    WriteStereo(folder_.Path() / "pair.wav", 480);
    ASSERT_EQ(builder_->RenderFile(folder_.WindowsPath("pair.wav").c_str(), nullptr), S_OK);
    card_.Stop();
    EXPECT_EQ(control_->Run(), VFW_E_NO_AUDIO_HARDWARE);
    OAFilterState state = State_Running;
    EXPECT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

} // namespace

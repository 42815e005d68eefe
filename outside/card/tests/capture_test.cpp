// The card's capture filter: what each input hears, the recording mixer, the wave-in pin's selector, the
// loopback of what the render pin plays, and the read-stream requests that take it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "outside/card/capture_pin.h"
#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/paced_clock.h"
#include "outside/card/client/client_call.h"
#include "outside/card/testing/card_client.h"
#include "platform/wavefile/wave_file.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/temp_folder.h"

namespace {

using namespace card_test;

// Reads are sized in bytes from this: 128 * 4 = 512 bytes a period for 16-bit stereo, 128 * 2 =
// 256 for mono.
constexpr ULONG kCapturePeriod = 128;  // frames a period at 48 kHz

// A node property request with the channel it is meant for behind it. The KSP_NODE has to stay
// first, since SetNodeValue sends that part alone when no channel is given.
struct NodeChannel {
    KSP_NODE Node;
    LONG Channel;
    ULONG Reserved;
};

// Sets a value on a topology node of the filter. With a channel of 0 or more the request is the
// whole NodeChannel; the default of -1 shortens it to the KSP_NODE, which is how the mute and
// selector nodes are set here. The value itself travels in the output buffer.
Reply SetNodeValue(HANDLE filter, ULONG node, ULONG id, const void* value, ULONG size, LONG channel = -1)
{
    NodeChannel property{};
    property.Node.Property = {KSPROPSETID_Audio, id, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY};
    property.Node.NodeId = node;
    property.Channel = channel;
    return Ioctl(filter, IOCTL_KS_PROPERTY, &property, channel >= 0 ? sizeof property : sizeof property.Node,
                 const_cast<void*>(value), size);
}

// A sample of a 16-bit capture as the card makes it: nearest step, held to full scale.
int16_t Sample16(double value) { return static_cast<int16_t>(std::clamp(std::nearbyint(value * 32768.0), -32768.0, 32767.0)); }

// Copies the bytes instead of casting the pointer, and drops an odd byte at the end.
std::vector<int16_t> AsSamples(const std::vector<BYTE>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Runs the card in virtual time, so a test decides exactly how many frames are captured. The usual
// order is Open, CapturePin, SetState to run, Periods to let the card capture, then ReadNow for no
// more than those periods hold. Pins go into pins_ and are closed by TearDown, so tests don't
// close them.
class CaptureFilterTest : public ::testing::Test {
protected:
    // Each test calls this itself, after writing any wave file that its config names.
    void Open(CardConfig config = {})
    {
        rig_ = std::make_unique<CCardRig>(std::move(config));
        ASSERT_EQ(rig_->Start(), STATUS_SUCCESS);
        const std::u16string path = rig_->CaptureInterfacePath();
        ASSERT_FALSE(path.empty());
        capture_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(capture_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // Pins are closed before the filters they were created on, and the rig goes last, while
        // the manual clock is still in force.
        for (HANDLE pin : pins_) CloseHandle(pin);
        if (render_) CloseHandle(render_);
        if (capture_ && capture_ != INVALID_HANDLE_VALUE) CloseHandle(capture_);
        rig_.reset();
    }
    HANDLE CapturePin(ULONG pinId, WORD channels = 2, WORD bits = 16)
    {
        const KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(channels, 48000, bits);
        DWORD error = 0;
        HANDLE pin = CreatePin(capture_, pinId, &format, format.DataFormat.FormatSize, &error);
        // A refused create fails the test here. A test that expects a refusal has to call
        // CreatePin directly.
        EXPECT_NE(pin, nullptr) << error;
        if (pin) pins_.push_back(pin);
        return pin;
    }
    // Periods of virtual time on the card's grid, each firing every pin's clock once.
    void Periods(int count)
    {
        // The grid is anchored at the first call, so pins set running before it all start at
        // period 0. Later calls carry on from the same start.
        if (!grid_.Rate()) {
            grid_.Reset(kCapturePeriod, 48000);
            start_ = kernel_host::VirtualClock::Now();
        }
        // Each step aims at an absolute time on the grid. A period of 128 frames at 48 kHz is
        // 26666.67 units of 100 ns, so adding up rounded periods would drift away from the card's
        // own timing.
        for (int i = 0; i < count; ++i) kernel_host::VirtualClock::Advance(start_ + grid_.At(++steps_) - kernel_host::VirtualClock::Now());
    }
    // A read the card can fill from what it holds: returns at once.
    static std::vector<BYTE> ReadNow(HANDLE pin, ULONG bytes)
    {
        // The filler is not zero, so bytes the card left unwritten can't pass for captured
        // silence.
        std::vector<BYTE> data(bytes, 0xEE);
        KSSTREAM_HEADER header{};
        header.Size = sizeof header;
        header.FrameExtent = bytes;
        header.Data = data.data();
        // The calling thread is also the one that moves the clock. Asking for more than the pin
        // has buffered would wait for periods that nobody advances.
        const Reply reply = Ioctl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof header);
        EXPECT_TRUE(reply.Ok) << reply.Error;
        // The request counts the header as its output; the amount of audio is in DataUsed.
        EXPECT_EQ(reply.Bytes, sizeof header);
        // Cut to what the card filled, so a size check in the test notices a short read.
        data.resize(header.DataUsed);
        return data;
    }
    std::filesystem::path WriteWave(const std::string& name, const std::vector<int16_t>& samples, WORD channels)
    {
        const std::filesystem::path path = folder_.Path() / name;
        CWaveFileWriter writer;
        EXPECT_TRUE(writer.Open(path, {channels, 48000, 16, 16, false, 0, false}));
        // The length is in bytes, two for each sample, with the channels already interleaved.
        EXPECT_TRUE(writer.Write(samples.data(), samples.size() * 2));
        EXPECT_TRUE(writer.Close());
        return path;
    }

    // Declared first, so it is in force before the other members exist and is released after they
    // are gone.
    kernel_host::ManualClockScope manual_;
    CPeriodGrid grid_;
    LONGLONG start_ = 0;
    // Periods advanced since start_, counted across all calls of Periods.
    unsigned long long steps_ = 0;
    TempFolder folder_;
    std::unique_ptr<CCardRig> rig_;
    HANDLE capture_ = nullptr;
    HANDLE render_ = nullptr;
    std::vector<HANDLE> pins_;
};

TEST_F(CaptureFilterTest, EachInputHearsItsOwnSignalFromTheCapturesStart)
{
    Open();
    struct Row {
        ULONG pin;
        double frequency;
        double peakDb;
    };
    // A frequency of 0 marks an input that should be silent. The levels are peaks relative to full
    // scale: -20 dB is 0.1, so the line input's tone peaks at about 3277.
    const Row rows[] = {{kLineInCapturePin, 1000.0, -20.0}, {kMicrophoneCapturePin, 440.0, -30.0}, {kDigitalCapturePin, 0.0, 0.0}};
    std::vector<HANDLE> pins;
    for (const Row& row : rows) {
        pins.push_back(CapturePin(row.pin));
        ASSERT_TRUE(SetState(pins.back(), KSSTATE_RUN).Ok);
    }
    // The clock moves only once all three pins run, so frame 0 of each read is the first frame of
    // that input's signal.
    Periods(20);
    for (size_t r = 0; r < std::size(rows); ++r) {
        const std::vector<int16_t> got = AsSamples(ReadNow(pins[r], 20 * kCapturePeriod * 4));
        ASSERT_EQ(got.size(), 20u * kCapturePeriod * 2);
        for (size_t frame = 0; frame < got.size() / 2; ++frame) {
            const double value = rows[r].frequency == 0.0 ? 0.0
                                 : std::pow(10.0, rows[r].peakDb / 20.0) *
                                       std::sin(2.0 * std::numbers::pi * rows[r].frequency * frame / 48000.0);
            // The card takes whole cycles off the phase first: at most a step apart.
            ASSERT_NEAR(got[2 * frame], Sample16(value), 1) << "pin " << rows[r].pin << " frame " << frame;
            ASSERT_EQ(got[2 * frame + 1], got[2 * frame]);
        }
    }
}

TEST_F(CaptureFilterTest, AFileIsHeardBitForBitAndSilenceFollowsItsEnd)
{
    std::vector<int16_t> samples;
    // The multiplier scatters the samples over the whole 16-bit range, and the two extremes set
    // below show whether full scale survives without clipping.
    for (int i = 0; i < 300 * 2; ++i) samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    samples[0] = -32768;
    samples[1] = 32767;
    CardConfig config;
    config.Inputs[kInputLineIn] = {CardInputKind::File, 0, 0, WriteWave("line.wav", samples, 2)};
    Open(config);
    HANDLE pin16 = CapturePin(kLineInCapturePin);
    ASSERT_TRUE(SetState(pin16, KSSTATE_RUN).Ok);
    // Three periods are 384 frames and the file has 300, so the last 84 frames have to be silence.
    Periods(3);
    const std::vector<int16_t> got = AsSamples(ReadNow(pin16, 3 * kCapturePeriod * 4));
    ASSERT_EQ(got.size(), 3u * kCapturePeriod * 2);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + samples.size(), got.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(CaptureFilterTest, VolumeAndMuteOfTheInputApplyAndZeroDecibelsChangesNothing)
{
    std::vector<int16_t> samples(kCapturePeriod * 2);
    // Left rises by 1000 a frame and right falls by 1000. From frame 32 on the values wrap (33000
    // becomes -32536), so large samples of both signs are covered.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(1000 * (i % 2 ? -1 : 1) * int(i / 2 + 1));
    CardConfig config;
    config.Inputs[kInputLineIn] = {CardInputKind::File, 0, 0, WriteWave("ramp.wav", samples, 2)};
    Open(config);
    // Levels are in steps of 1/65536 dB, so -6 dB is -393216. Only channel 1, the right one, is
    // turned down; the left stays at 0 dB as the unchanged reference.
    const LONG minus6 = -6 * 65536;
    ASSERT_TRUE(SetNodeValue(capture_, CaptureVolumeNode(kInputLineIn), KSPROPERTY_AUDIO_VOLUMELEVEL, &minus6, sizeof minus6, 1).Ok);
    // Out of the range, or a channel the card does not have: refused, nothing changed.
    const LONG tooLoud = 13 * 65536;
    EXPECT_EQ(SetNodeValue(capture_, CaptureVolumeNode(kInputLineIn), KSPROPERTY_AUDIO_VOLUMELEVEL, &tooLoud, sizeof tooLoud, 0).Error,
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetNodeValue(capture_, CaptureVolumeNode(kInputLineIn), KSPROPERTY_AUDIO_VOLUMELEVEL, &minus6, sizeof minus6, 8).Error,
              ERROR_INVALID_PARAMETER);
    HANDLE pin = CapturePin(kLineInCapturePin);
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    Periods(1);
    const std::vector<int16_t> halved = AsSamples(ReadNow(pin, kCapturePeriod * 4));
    const double gain = std::pow(10.0, -6.0 / 20.0);
    // Odd indexes are the right channel: -1000 times 0.5012 is expected as -501. The left has to
    // match the file exactly, which also shows that the refused +13 dB request for channel 0 left
    // no trace.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(halved[i], i % 2 ? Sample16(samples[i] / 32768.0 * gain) : samples[i]) << i;

    const BOOL on = TRUE;
    ASSERT_TRUE(SetNodeValue(capture_, CaptureMuteNode(kInputLineIn), KSPROPERTY_AUDIO_MUTE, &on, sizeof on).Ok);
    Periods(1);
    const std::vector<int16_t> muted = AsSamples(ReadNow(pin, kCapturePeriod * 4));
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(CaptureFilterTest, TheWaveInPinRecordsWhatTheSelectorChooses)
{
    Open();
    // The pin is mono, so a sample index is also the frame index.
    HANDLE pin = CapturePin(kWaveInCapturePin, 1);
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    Periods(1);
    const std::vector<int16_t> line = AsSamples(ReadNow(pin, kCapturePeriod * 2));
    // Nothing has been selected yet, so this checks the default, the line input. Frame 12 is a
    // quarter of the 48-frame cycle of 1 kHz, the tone's peak: 0.1 of full scale, or 3277.
    EXPECT_NEAR(line[12], Sample16(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * 12 / 48000.0)), 1);

    const ULONG microphone = kInputMicrophone;
    ASSERT_TRUE(SetNodeValue(capture_, kCaptureSelectorNode, KSPROPERTY_AUDIO_MUX_SOURCE, &microphone, sizeof microphone).Ok);
    // Inputs count from 0, so the input count itself is the first number that names none.
    const ULONG none = kSimCardInputCount;
    EXPECT_EQ(SetNodeValue(capture_, kCaptureSelectorNode, KSPROPERTY_AUDIO_MUX_SOURCE, &none, sizeof none).Error,
              ERROR_INVALID_PARAMETER);
    // Read after the refused request: the earlier choice has to stand.
    EXPECT_EQ(rig_->Card().Mixer().Selection(), kInputMicrophone);
    Periods(1);
    // The microphone's signal from its own start.
    const std::vector<int16_t> mic = AsSamples(ReadNow(pin, kCapturePeriod * 2));
    // 10 to the power -1.5 is the microphone's -30 dB peak. Counting from frame 0 means its signal
    // did not move on while the line input was being recorded.
    for (ULONG frame = 0; frame < kCapturePeriod; ++frame)
        ASSERT_NEAR(mic[frame], Sample16(std::pow(10.0, -1.5) * std::sin(2.0 * std::numbers::pi * 440.0 * frame / 48000.0)), 1);
}

TEST_F(CaptureFilterTest, StereoMixHearsWhatTheRenderPinPlaysSampleForSample)
{
    Open();
    const std::u16string renderPath = rig_->InterfacePath(u"Wave");
    render_ = CreateFileW(reinterpret_cast<LPCWSTR>(renderPath.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(render_, INVALID_HANDLE_VALUE);
    const KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    DWORD error = 0;
    HANDLE playing = CreatePin(render_, kRenderPin, &format, format.DataFormat.FormatSize, &error);
    ASSERT_NE(playing, nullptr) << error;
    pins_.push_back(playing);
    const ULONG selection = kInputStereoMix;
    ASSERT_TRUE(SetNodeValue(capture_, kCaptureSelectorNode, KSPROPERTY_AUDIO_MUX_SOURCE, &selection, sizeof selection).Ok);
    HANDLE recording = CapturePin(kWaveInCapturePin);
    // Recording starts before playback, so the first sample played can't be missed.
    ASSERT_TRUE(SetState(recording, KSSTATE_RUN).Ok);
    ASSERT_TRUE(SetState(playing, KSSTATE_RUN).Ok);
    // The ramp starts at 1 and ends at 2560, so it neither wraps nor holds a zero. The first
    // nonzero sample heard is therefore where playback begins.
    const std::vector<BYTE> ramp = Ramp16(10 * kCapturePeriod, 2, 1);
    {
        Writer write(playing, ramp);
        // The write is sent from another thread. Waiting until the card holds it keeps the clock
        // from moving while the render pin still has nothing to play.
        ASSERT_TRUE(rig_->Card().WaitForWrites(kRenderPin, 1));
        // Ten periods play the ramp and the other six leave room for the loopback's delay. They
        // have to pass before Join, because the write completes only as the card plays it.
        Periods(16);
        ASSERT_TRUE(write.Join().Ok);
    }
    const std::vector<int16_t> played = AsSamples(ramp);
    const std::vector<int16_t> heard = AsSamples(ReadNow(recording, 16 * kCapturePeriod * 4));
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, heard.end());
    // Makes sure a whole ramp fits behind the first sound, or the comparison below would read past
    // the end.
    ASSERT_GE(static_cast<size_t>(heard.end() - first), played.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), first));
    // The loopback's lead: a few periods, whole frames.
    EXPECT_EQ((first - heard.begin()) % 2, 0);
    // The limit is four periods counted in samples: 4 * 128 * 2 = 1024.
    EXPECT_LE(first - heard.begin(), 4 * static_cast<long>(kCapturePeriod) * 2);
}

TEST_F(CaptureFilterTest, WhatNoReadTookWaitsInOrderAndAStopGivesAWaitingReadBackWithWhatItHolds)
{
    std::vector<int16_t> samples;
    // Each sample is its own position counted from 1, so a value shows exactly where in the file a
    // read began.
    for (int i = 0; i < 6 * static_cast<int>(kCapturePeriod); ++i) samples.push_back(static_cast<int16_t>(i + 1));
    CardConfig config;
    config.Inputs[kInputLineIn] = {CardInputKind::File, 0, 0, WriteWave("count.wav", samples, 1)};
    Open(config);
    HANDLE pin = CapturePin(kLineInCapturePin, 1);
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    // Two periods are captured and one is read, which leaves samples 129 to 256 waiting in the
    // pin.
    Periods(2);
    const std::vector<int16_t> early = AsSamples(ReadNow(pin, kCapturePeriod * 2));
    EXPECT_EQ(early.front(), 1);
    EXPECT_EQ(early.back(), static_cast<int16_t>(kCapturePeriod));

    // The pending read writes into this buffer and header from its own thread, so they are
    // declared before the call and checked only after Join.
    std::vector<BYTE> data(3 * kCapturePeriod * 2);
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = static_cast<ULONG>(data.size());
    header.Data = data.data();
    CClientCall read([&] { return Ioctl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof header).Ok != FALSE; });
    // Without this wait the stop could reach the pin before the read does, and the read would then
    // be refused as one on a stopped pin.
    read.WaitUntilQueued();
    EXPECT_FALSE(read.Done()) << "one period is buffered, the read wants three";
    // The stop has to come before Join: the clock stands still, so nothing else would complete the
    // read.
    ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
    ASSERT_TRUE(read.Join());
    // The read succeeds with the one period that was buffered, 256 of the 768 bytes asked for, and
    // starts at sample 129.
    ASSERT_EQ(header.DataUsed, kCapturePeriod * 2);
    EXPECT_EQ(AsSamples(data)[0], static_cast<int16_t>(kCapturePeriod + 1));
}

TEST_F(CaptureFilterTest, ReadsThatCannotBeServedAreRefused)
{
    Open();
    HANDLE pin = CapturePin(kLineInCapturePin);
    std::vector<BYTE> data(64);
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = static_cast<ULONG>(data.size());
    header.Data = data.data();
    // Here the header states a wrong size while the buffer length is right; the last row does the
    // opposite, with a right header in a buffer 4 bytes short.
    KSSTREAM_HEADER oddSize = header;
    oddSize.Size = sizeof header + 8;
    KSSTREAM_HEADER noData = header;
    noData.Data = nullptr;
    // The order of the rows matters. The pin is never stopped again once a later row has set it
    // running, so the stopped case has to come before the header cases.
    struct Row {
        const char* what;
        HANDLE handle;
        KSSTREAM_HEADER* header;
        ULONG length;
        DWORD error;
    } rows[] = {
        {"on the filter", capture_, &header, sizeof header, ERROR_INVALID_FUNCTION},
        {"while stopped", pin, &header, sizeof header, ERROR_BAD_COMMAND},
        {"a header of another size", pin, &oddSize, sizeof header, ERROR_INVALID_PARAMETER},
        {"a frame without data", pin, &noData, sizeof header, ERROR_INVALID_PARAMETER},
        {"part of a header", pin, &header, sizeof header - 4, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        // The header cases need a running pin; otherwise the refusal could come from the stopped
        // state and not from the header.
        if (row.handle == pin && row.error != ERROR_BAD_COMMAND) {
            ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
        }
        const Reply reply = Ioctl(row.handle, IOCTL_KS_READ_STREAM, nullptr, 0, row.header, row.length);
        EXPECT_FALSE(reply.Ok) << row.what;
        EXPECT_EQ(reply.Error, row.error) << row.what;
    }
    // The render filter has no pin that reads.
    const std::u16string renderPath = rig_->InterfacePath(u"Wave");
    render_ = CreateFileW(reinterpret_cast<LPCWSTR>(renderPath.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    DWORD error = 0;
    HANDLE playing = CreatePin(render_, kRenderPin, &format, format.DataFormat.FormatSize, &error);
    ASSERT_NE(playing, nullptr);
    pins_.push_back(playing);
    // Running, and asked with a well-formed header, so the refusal can only be about reading from
    // a render pin.
    ASSERT_TRUE(SetState(playing, KSSTATE_RUN).Ok);
    EXPECT_EQ(Ioctl(playing, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof header).Error, ERROR_INVALID_FUNCTION);
}

TEST_F(CaptureFilterTest, TheCaptureFilterDescribesItsPinsAndNodes)
{
    Open();
    ULONG count = 0;
    ASSERT_TRUE(Property(capture_, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, &count, sizeof count).Ok);
    EXPECT_EQ(count, ULONG(kSimCardCapturePinCount));
    // In order of pin id, since the loop uses the id as the index.
    const char16_t* names[] = {u"Line In", u"Microphone", u"Digital Input", u"Wave In"};
    for (ULONG pin = 0; pin < count; ++pin) {
        char16_t name[64] = {};
        ASSERT_TRUE(PinProperty(capture_, pin, KSPROPERTY_PIN_NAME, name, sizeof name).Ok);
        EXPECT_EQ(std::u16string(name), names[pin]);
        ULONG flow = 0;
        ASSERT_TRUE(PinProperty(capture_, pin, KSPROPERTY_PIN_DATAFLOW, &flow, sizeof flow).Ok);
        // The direction is seen from the filter: captured audio flows out of it to the client.
        EXPECT_EQ(flow, ULONG(KSPIN_DATAFLOW_OUT));
    }
    KSPROPERTY nodes{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
    const std::vector<BYTE> list = Fetch(capture_, &nodes, sizeof nodes);
    ASSERT_GE(list.size(), sizeof(KSMULTIPLE_ITEM));
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, list.data(), sizeof header);
    EXPECT_EQ(header.Count, kCaptureNodeCount);
    GUID last;
    // The reply is a KSMULTIPLE_ITEM followed by Count GUIDs, so the last node type sits (Count -
    // 1) GUIDs behind the header. The input selector is expected there.
    std::memcpy(&last, list.data() + sizeof header + (header.Count - 1) * sizeof(GUID), sizeof last);
    EXPECT_EQ(last, KSNODETYPE_MUX);
    // One instance of each pin at a time.
    DWORD error = 0;
    HANDLE first = CapturePin(kLineInCapturePin);
    ASSERT_NE(first, nullptr);
    const KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    // The first pin is still open in pins_, so a second create with the same valid format can fail
    // only because the pin is taken.
    EXPECT_EQ(CreatePin(capture_, kLineInCapturePin, &format, format.DataFormat.FormatSize, &error), nullptr);
}

}  // namespace

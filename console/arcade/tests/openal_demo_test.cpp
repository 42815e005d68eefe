// The 3D demonstration's sound on OpenAL Soft's own wave writer (the stand-in's devices other than the
// card's), the device choice by tag, and the formats OpenAL is given.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "console/arcade/demo_wave_reader.h"
#include "console/arcade/openal_demo.h"
#include "console/framework/testing/run_program.h"
#include "outside/card/card_identity.h"
#include "platform/base/testing/build_files.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/registry/temp_registry.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

using arcade::COpenALDemo;

// Checks the demonstration's OpenAL sound without the card, beginning at compile time with its own
// constants against OpenAL's headers. WriterFile points OpenAL Soft at a wave file before the
// library is loaded; PlayAt then plays the demo at one angle through such a device, closes it and
// measures each side of the file. The remaining tests cover which wave formats ReadWave accepts,
// how a device is picked from a name list by its tag, and how that tag is formed from an
// endpoint's owner, with fakes standing in for the endpoint and owner.
static_assert(arcade::kAlPitch == AL_PITCH && arcade::kAlPosition == AL_POSITION && arcade::kAlVelocity == AL_VELOCITY &&
              arcade::kAlLooping == AL_LOOPING && arcade::kAlBuffer == AL_BUFFER && arcade::kAlGain == AL_GAIN &&
              arcade::kAlOrientation == AL_ORIENTATION);
static_assert(arcade::kAlFormatMono8 == AL_FORMAT_MONO8 && arcade::kAlFormatMono16 == AL_FORMAT_MONO16 &&
              arcade::kAlFormatStereo8 == AL_FORMAT_STEREO8 && arcade::kAlFormatStereo16 == AL_FORMAT_STEREO16);
static_assert(arcade::kAlcDefaultDeviceSpecifier == ALC_DEFAULT_DEVICE_SPECIFIER &&
              arcade::kAlcDeviceSpecifier == ALC_DEVICE_SPECIFIER);

// OpenAL Soft reads its configuration once per process: every device of its own is the wave writer,
// writing plain 16-bit stereo into a file of this process.
const std::string& WriterFile()
{
    // The static makes the folder, configuration and environment variable once per process,
    // however often WriterFile is called. The process id in both names keeps test processes
    // running side by side out of each other's files.
    static const std::string file = [] {
        const std::string folder = base_testing::BuildFolder("arcade-openal");
        const std::string out = folder + "/writer-" + std::to_string(getpid()) + ".wav";
        const std::string conf = folder + "/alsoft-" + std::to_string(getpid()) + ".conf";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // complete on disk before ALSOFT_CONF names it.
        std::ofstream(conf) << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n"
                               "hrtf=false\nstereo-mode=speakers\n[wave]\nfile=" << out << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        return out;
    }();
    return file;
}

// Any test of this program may be the one that loads OpenAL Soft first: the writer's configuration is in
// place before the first test.
class OpenALWriterEnvironment : public ::testing::Environment {
public:
    void SetUp() override { WriterFile(); }
};
// Registered during static initialisation, before the tests are run. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_openALWriterEnvironment =
    ::testing::AddGlobalTestEnvironment(new OpenALWriterEnvironment);

class OpenALDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriterFile();
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--system", std::filesystem::path(OPENAL32_PATH).parent_path().string()}), 0);
    }

    // The library's own devices: the list after the card's.
    std::string OwnDevice(COpenALDemo& demo)
    {
        // The list is a run of null-terminated names closed by an empty one. Stepping over the
        // first name and its terminator gives the second name, or an empty string if the card's
        // device is the only one.
        const char* list = demo.Binding().alcGetString(nullptr, arcade::kAlcDeviceSpecifier);
        EXPECT_NE(list, nullptr);
        if (!list) return {};
        EXPECT_EQ(std::string(list), Utf16ToUtf8Lossy(kSimCardName)) << "the card's device comes first";
        const char* own = list + std::strlen(list) + 1;
        return own;
    }

    TempRegistry registry_;
};

std::u16string DemoWave() { return LinuxPathToWindows(std::string(TONE_WAVE_FOLDER) + "/ARCADE_3DInteractive.wav"); }

// RMS level of one channel of interleaved stereo over the frames from up to, but not including,
// to. A constant 0.1 has a mean square of 0.01, which is -20 dB; pure silence gives -300 dB
// because 1e-30 keeps the logarithm finite. The range must not be empty, or the mean is 0/0.
double RmsDb(const std::vector<float>& samples, size_t channel, size_t from, size_t to)
{
    double energy = 0;
    for (size_t i = from; i < to; ++i) energy += double(samples[i * 2 + channel]) * samples[i * 2 + channel];
    return 10 * std::log10(energy / static_cast<double>(to - from) + 1e-30);
}

struct Heard {
    double left, right;
};

// The sound at an angle of the circle, as the wave writer got it: from 0.1 s to 0.5 s after Play.
Heard PlayAt(OpenALDemoTest& test, COpenALDemo& demo, const std::string& device, int degrees)
{
    EXPECT_TRUE(demo.OpenDevice(device.c_str()));
    EXPECT_TRUE(demo.CreateContext());
    EXPECT_TRUE(demo.LoadSound(DemoWave().c_str(), TRUE));
    const double a = degrees * 0.017453292;
    demo.SetSourcePosition(static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a)));
    // The writer renders on its own clock from the device's opening: the sound starts where the file stood
    // at Play (a slow load leaves silence before it), and half a second of it is waited for.
    std::error_code error;
    // Taken before Play so that it marks where the sound can begin. A frame is 4 bytes, two 16-bit
    // samples: 192000 bytes make start 48000, one second in.
    const uintmax_t before = std::filesystem::file_size(WriterFile(), error);
    demo.Play();
    const size_t start = static_cast<size_t>(error ? 0 : before / 4);
    // Half a second past start, with 1024 bytes over to leave room for the file's header: a start
    // of 48000 waits for (48000 + 24000) * 4 + 1024 = 289024 bytes.
    const uintmax_t wanted = (start + 48000 / 2) * 4 + 1024;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // On an error file_size returns the largest uintmax_t, which also ends the wait; the frame
    // count checked below then decides.
    while (std::filesystem::file_size(WriterFile(), error) < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The device is closed before the file is read, so the writer is no longer adding to it.
    demo.Stop();
    demo.FreeSound();
    demo.DestroyContext();
    demo.CloseDevice();
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(WriterFile()), WaveFileError::None);
    std::vector<float> samples;
    EXPECT_TRUE(ReadWaveFloat(reader, samples));
    const size_t frames = samples.size() / 2;
    EXPECT_GE(frames, start + 24000);
    // EXPECT_GE records a failure but does not return, so this keeps RmsDb from reading past the
    // end of samples.
    if (frames < start + 24000) return {0, 0};
    (void)test;
    return {RmsDb(samples, 0, start + 4800, start + 24000), RmsDb(samples, 1, start + 4800, start + 24000)};
}

TEST_F(OpenALDemoTest, TheSourceIsHeardOnTheRightAtZeroOnTheLeftAt180AndInFrontAt270)
{
    COpenALDemo demo;
    ASSERT_NE(demo.Binding().library, nullptr);
    const std::string device = OwnDevice(demo);
    ASSERT_FALSE(device.empty());

    const Heard right = PlayAt(*this, demo, device, 0);
    // With HRTF off and plain speaker stereo, a source fully to one side leaves the other nearly
    // silent, hence an absolute limit here and not just a difference between sides.
    EXPECT_LT(right.left, -60.0);
    EXPECT_GT(right.right, -40.0);
    const Heard left = PlayAt(*this, demo, device, 180);
    EXPECT_LT(left.right, -60.0);
    EXPECT_GT(left.left, -40.0);
    const Heard front = PlayAt(*this, demo, device, 270);
    EXPECT_GT(front.left, -40.0);
    EXPECT_NEAR(front.left, front.right, 1.0);
    // OpenAL Soft offers no environmental extension: nothing to bind.
    EXPECT_FALSE(demo.RestoreFlag());
}

TEST_F(OpenALDemoTest, PcmOfOneOrTwoChannelsAndEightOrSixteenBitsLoadsAndNoOtherFormIsGiven)
{
    struct Row {
        const char* name;
        const char* encode;
        int format;  // 0: not given to OpenAL
    };
    const Row rows[] = {
        {"8-bit mono", "-ac 1 -c:a pcm_u8", AL_FORMAT_MONO8},        {"16-bit mono", "-ac 1 -c:a pcm_s16le", AL_FORMAT_MONO16},
        {"8-bit stereo", "-ac 2 -c:a pcm_u8", AL_FORMAT_STEREO8},    {"16-bit stereo", "-ac 2 -c:a pcm_s16le", AL_FORMAT_STEREO16},
        {"24-bit mono", "-ac 1 -c:a pcm_s24le", 0},                  {"float mono", "-ac 1 -c:a pcm_f32le", 0},
        {"16-bit 4-channel", "-ac 4 -c:a pcm_s16le", 0},
    };
    COpenALDemo demo;
    ASSERT_NE(demo.Binding().library, nullptr);
    ASSERT_TRUE(demo.OpenDevice(OwnDevice(demo).c_str()));
    ASSERT_TRUE(demo.CreateContext());
    const auto alGetError = reinterpret_cast<ALenum (*)()>(GetProcAddress(demo.Binding().library, "alGetError"));
    ASSERT_NE(alGetError, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string command = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                                "sine=f=440:r=22050:d=0.2 ") + row.encode + " -f wav";
        ASSERT_FALSE(base_testing::CachedCommandFile(command, "al.wav").empty());
        const std::u16string path = LinuxPathToWindows(base_testing::CachedCommandPath(command, "al.wav"));
        int format = -1;
        void* data = nullptr;
        UINT size = 0, rate = 0;
        const BOOL read = demo.ReadWave(path.c_str(), &format, &data, &size, &rate);
        EXPECT_EQ(read != FALSE, row.format != 0);
        if (!read) {
            // A refused wave must hand out no data, since the loop goes on without freeing
            // anything.
            EXPECT_EQ(data, nullptr);
            continue;
        }
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(rate, 22050u);
        // OpenAL keeps the first error until it is read, so an older one is cleared here or it
        // would be blamed on this row's buffer.
        alGetError();
        ALuint buffer = 0;
        demo.Binding().alGenBuffers(1, &buffer);
        demo.Binding().alBufferData(buffer, format, data, static_cast<int>(size), static_cast<int>(rate));
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        demo.Binding().alDeleteBuffers(1, &buffer);
        // The samples belong to the caller. alBufferData makes its own copy, so freeing them does
        // not depend on the buffer.
        arcade::WaveFree(data);
    }
    demo.DestroyContext();
    demo.CloseDevice();
}

TEST(OpenALDemoChoice, TheFirstOfTheFirst32NamesWithTheTagIsChosen)
{
    // Builds a list in OpenAL's form: "A" and "B" become A\0B\0\0, and no names at all become a
    // single \0.
    const auto list = [](std::initializer_list<std::string> names) {
        std::string out;
        for (const std::string& n : names) out += n + '\0';
        return out + '\0';
    };
    // The 32 names without the tag take indexes 0 to 31, which puts the tagged one at index 32,
    // just past the last one searched.
    std::string thirtyThird;
    for (int i = 0; i < 32; ++i) thirtyThird += "Other " + std::to_string(i) + '\0';
    thirtyThird += std::string("Tavrin Sim Audio [0D10]") + '\0' + '\0';
    struct Row {
        const char* name;
        std::string devices;
        // An empty tag must choose nothing, although a plain substring search would find it in the
        // first name. It does occur: FormatEndpointDeviceTag succeeds with an empty tag for an
        // owner of kind 2.
        const char* tag;
        int chosen;
    };
    const Row rows[] = {
        {"the card's device by its tag", list({"Generic Software", "Tavrin Sim Audio [0D10]"}), "0D10", 1},
        {"two with it: the first", list({"Tavrin Sim Audio [0D10]", "Also [0D10] here"}), "0D10", 0},
        {"case counts", list({"Tavrin Sim Audio [0d10]"}), "0D10", -1},
        {"the tag only in the 33rd name", thirtyThird, "0D10", -1},
        {"no tag", list({"Tavrin Sim Audio [0D10]"}), "", -1},
        {"an empty list", list({}), "0D10", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(arcade::FindDeviceWithTag(row.devices.data(), row.tag), row.chosen);
    }
}

// An endpoint whose owner answers with a record of the given kind.
class FakeOwner final : public IKVAdapter {
public:
    FakeOwner(DWORD type, HRESULT result) : type_(type), result_(result) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    // The record is filled in even when result_ is a failure, so the failing row passes only if
    // the caller heeds the HRESULT and not just the kind. The caller must set Size beforehand.
    HRESULT GetBusInfo(KivaBusInfo* info) override
    {
        if (info->Size != sizeof *info) return E_INVALIDARG;
        info->Type = type_;
        // More than 16 bits on purpose: the expected tag "0D10" is the low four hex digits,
        // without the AB above them.
        info->DeviceId = 0xAB0D10;
        return result_;
    }
    HRESULT GetFeature(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetId(DWORD*, LPWSTR*) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own reference. Release never deletes, as the object lives on the
    // test's stack.
    ULONG refs_ = 1;

private:
    DWORD type_;
    HRESULT result_;
};

class FakeEndpoint final : public IKVEndpoint {
public:
    explicit FakeEndpoint(IKVAdapter* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetId(DWORD*, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT GetType(GUID*) override { return E_NOTIMPL; }
    HRESULT GetFeature(REFIID, void**) override { return E_NOTIMPL; }
    // The caller receives a reference of its own: the count goes from 1 to 2 here and must be back
    // at 1 after the caller's Release.
    HRESULT GetAdapter(IKVAdapter** adapter) override
    {
        if (!owner_) return E_FAIL;
        owner_->AddRef();
        *adapter = owner_;
        return S_OK;
    }

private:
    IKVAdapter* owner_;
};

TEST(OpenALDemoChoice, OnlyAnOwnerOfKindOneGivesATag)
{
    struct Row {
        const char* name;
        DWORD type;
        HRESULT result;
        bool withOwner;
        size_t size;
        BOOL ok;
        const char* tag;
    };
    // Success and an empty tag are separate results: kind 2 returns TRUE with no tag, a failing or
    // absent owner FALSE. A size of 3 holds two characters and the terminator, so "0D10" is cut to
    // "0D" and reported as FALSE.
    const Row rows[] = {
        {"kind 1: its device id", 1, S_OK, true, 16, TRUE, "0D10"},
        {"kind 2: no tag", 2, S_OK, true, 16, TRUE, ""},
        {"a failing owner", 1, E_FAIL, true, 16, FALSE, ""},
        {"no owner", 1, S_OK, false, 16, FALSE, ""},
        {"a buffer too small: cut", 1, S_OK, true, 3, FALSE, "0D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeOwner owner(row.type, row.result);
        FakeEndpoint endpoint(row.withOwner ? &owner : nullptr);
        char tag[16];
        // Filled with x and no terminator, so the empty tags expected above match only if the
        // function writes the terminator itself, on its failing paths too.
        std::memset(tag, 'x', sizeof tag);
        EXPECT_EQ(arcade::FormatEndpointDeviceTag(&endpoint, tag, row.size), row.ok);
        EXPECT_STREQ(tag, row.tag);
        EXPECT_EQ(owner.refs_, 1u) << "the owner is released";
    }
    char tag[16] = "untouched";
    EXPECT_FALSE(arcade::FormatEndpointDeviceTag(nullptr, tag, sizeof tag));
}

}  // namespace

// Recordings made through the mixer pane from the simulated card's Line In, on the virtual clock: Record,
// five seconds of the card, Stop and OK in the save dialog; the file the user finds is read back as an outside
// program reads it (ffprobe, ffmpeg) and its tone measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/framework/reg_api.h"
#include "console/framework/testing/heard_card.h"
#include "outside/card/card_identity.h"
#include "outside/card/card_record.h"
#include "outside/card/card_pin.h"
#include "platform/base/environment_scope.h"
#include "platform/base/testing/command_output.h"
#include "platform/base/wide_string.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/record_save_dlg.h"
#include "studio/outputs/record_settings.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/tests/studio_resources.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"
#include "console/framework/spk_config.h"

namespace {

using base_testing::ProbeField;
using base_testing::RunCommand;

// What the simulated card hears at Line In: a 1 kHz tone peaking at -20 dBFS.
constexpr double kLineInHz = 1000.0, kLineInPeakDb = -20.0;
constexpr int kRecordedMilliseconds = 5000;

class RecordedFilesTest : public OutputsFixture {
protected:
    void SetUp() override
    {
        OutputsFixture::SetUp();
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", STUDIOTAPE_PATH}), 0);
        heard_.Start();
    }
    void TearDown() override
    {
        heard_.Stop();
        OutputsFixture::TearDown();
    }

    // The words the format dialog would have stored, then the pane hosted with them recording Line In.
    void HostWith(const RecordSettings& words)
    {
        CComponentSettings settings;
        settings.clsid = CLSID_StudioOutputs;
        ASSERT_TRUE(words.Save(settings));
        ClaimDefaultCapture();
        Host();
        // Every speaker at once records what the card chooses, and the choice is closed.
        if (words.channel > 2) return;
        DropInputs(FriendlyName(cardaudio::kLineIn));
        ASSERT_EQ(InputName(), FriendlyName(cardaudio::kLineIn));
    }
    void SetSpeakers(const GUID& configuration)
    {
        CSpkConfig2 speakers;
        ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
        ASSERT_EQ(speakers.SetConfigByGuid(&configuration, 0, 0, 1), S_OK);
        speakers.Detach();
        Settle();
    }

    // Record, five seconds of the card's time (as the recorder reads it),
    // the elapsed time read, then Stop and OK in the save dialog. The saved file's path, empty when none.
    std::filesystem::path RecordAndSave(const char* extension)
    {
        heard_.Stepping([&] {
            EXPECT_TRUE(driver_.Click(pane_, kRecordId));
            Settle();
        });
        EXPECT_TRUE(Checked(kRecordId)) << "recording";
        // Steps of 10 ms to within a tenth of a second of the end, each once the recording has read what the
        // card captured; then a millisecond at a time until the recorder tells the fifth whole second.
        CCardRecord& card = heard_.Image().Rig().Card();
        EXPECT_TRUE(card.WaitForCaptureRunning()) << "the recorder's thread set the card's capture pin running";
        int ms = 0;
        for (; ms < kRecordedMilliseconds - 100; ms += 10) {
            WaitForOtherThreads();
            card.WaitForCaptureRead();
            kernel_host::VirtualClock::Advance(std::chrono::milliseconds(10));
            if (ms % 500 == 0) Settle();
        }
        for (; ms < kRecordedMilliseconds + 20; ++ms) {
            WaitForOtherThreads();
            card.WaitForCaptureRead();
            Settle();
            elapsed_ = Control(kElapsedId) ? Control(kElapsedId)->text : u"";
            if (elapsed_ == u"00:00:05") break;
            kernel_host::VirtualClock::Advance(std::chrono::milliseconds(1));
        }
        recordedMs_ = ms;
        for (const MessageBoxRecord& box : driver_.MessageBoxes()) ADD_FAILURE() << Utf16ToUtf8Lossy(box.text);
        std::u16string name, folder;
        driver_.WhenIdle([&] {
            const HWND dialog = FindWindowW(u"#32770", u"Save Recording");
            if (!dialog) return;
            WCHAR text[MAX_PATH] = {};
            GetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kName), text, MAX_PATH);
            name = text;
            GetWindowTextW(GetDlgItem(dialog, CRecordSaveDlg::kFolder), text, MAX_PATH);
            folder = text;
            driver_.CloseDialog(dialog, IDOK);
        });
        heard_.Stepping([&] {
            EXPECT_TRUE(driver_.Click(pane_, kStopId));
            Settle();
        });
        savedName_ = name;
        EXPECT_EQ(folder, LinuxPathToWindows((folder_.Path() / "Music").string()) + u"\\My Recordings\\");
        if (name.empty()) return {};
        return folder_.Path() / "Music" / "My Recordings" / (Utf16ToUtf8Lossy(name) + extension);
    }
    static void WaitForOtherThreads()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kernel_host::AreOtherThreadsWaiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    std::u16string InputName() { return Control(kRecordInputId) ? Control(kRecordInputId)->text : u""; }

    TempFolder folder_;
    EnvironmentScope music_{"XDG_MUSIC_DIR", (folder_.Path() / "Music").string()};
    EnvironmentScope temporary_{"TMPDIR", folder_.Path().string()};
    HeardCard heard_;
    std::u16string elapsed_;
    int recordedMs_ = 0;  // the card's time from Record to Stop
    std::u16string savedName_;
};

TEST_F(RecordedFilesTest, AWaveRecordingOfLineInHoldsFiveSecondsOfItsToneUnderTheInputsNameAndTime)
{
    HostWith({kRecordWav, 2, 44100, 16});
    ASSERT_FALSE(InputName().empty());
    const std::filesystem::path file = RecordAndSave(".wav");
    ASSERT_FALSE(file.empty()) << "the save dialog was offered";
    EXPECT_EQ(elapsed_, u"00:00:05");
    EXPECT_NEAR(recordedMs_, kRecordedMilliseconds, 3) << "the fifth second told once the card had given it";
    const std::string name = Utf16ToUtf8Lossy(savedName_);
    const std::string input = Utf16ToUtf8Lossy(InputName());
    ASSERT_EQ(name.rfind(input + " ", 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(input.size()), std::regex(" \\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}"))) << name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    const std::string path = file.string();
    EXPECT_EQ(ProbeField(path, "codec_name"), "pcm_s16le");
    EXPECT_EQ(ProbeField(path, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(path, "channels"), "2");
    const std::string duration = ProbeField(path, "duration");
    ASSERT_FALSE(duration.empty());
    // Within one of the card's capture periods of what ran.
    const double period = CardPeriodFrames(0, 44100) / 44100.0;
    EXPECT_NEAR(std::stod(duration), recordedMs_ / 1000.0, period) << duration;

    // Both channels hold the tone at its level: a sine fitted over whole cycles past the first period.
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(file), WaveFileError::None);
    std::vector<float> samples;
    ASSERT_TRUE(ReadWaveFloat(reader, samples));
    for (size_t channel = 0; channel < 2; ++channel) {
        std::vector<double> x;
        for (size_t i = channel; i < samples.size(); i += 2) x.push_back(samples[i]);
        const size_t from = 4410, count = 441 * 400;  // 400 whole cycles at 44.1 kHz
        ASSERT_GE(x.size(), from + count);
        const double amplitude = driver_streams::ToneAmplitude(x, from, from + count, kLineInHz, 44100.0);
        EXPECT_NEAR(20 * std::log10(amplitude), kLineInPeakDb, 0.5) << channel;
    }

    // The newest entry of the playlist.
    CComponentSettings settings;
    settings.clsid = CLSID_StudioOutputs;
    CString first;
    settings.ReadString(CString(u"PlayList 0"), &first);
    EXPECT_EQ(first.Str(), LinuxPathToWindows(path));
}

TEST_F(RecordedFilesTest, AnMp3RecordingIsStereoAtTheChosenBitRateAndDecodesCleanly)
{
    HostWith({kRecordMp3, 2, 0, 128000});
    const std::filesystem::path file = RecordAndSave(".mp3");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string path = file.string();
    EXPECT_EQ(ProbeField(path, "codec_name"), "mp3");
    EXPECT_EQ(ProbeField(path, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(path, "channels"), "2");
    const std::string rate = ProbeField(path, "bit_rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_NEAR(std::stod(rate), 128000.0, 128000.0 * 0.03);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null -").output, "");
}

TEST_F(RecordedFilesTest, AWmaRecordingIsAnAsfFileOfTheSecondWindowsMediaAudioCodec)
{
    HostWith({kRecordWma, 2, 0, 128000});
    const std::filesystem::path file = RecordAndSave(".wma");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string path = file.string();
    EXPECT_EQ(ProbeField(path, "format=format_name"), "asf");
    EXPECT_EQ(ProbeField(path, "codec_name"), "wmav2");
    EXPECT_EQ(ProbeField(path, "channels"), "2");
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null -").output, "");
}

TEST_F(RecordedFilesTest, EverySpeakerAtFiveOneMakesAnExtensibleSixChannelWave)
{
    HostWith({kRecordWav, 6, 44100, 16});
    SetSpeakers(KIVA_SPKCFG_FIVE_ONE);
    const std::filesystem::path file = RecordAndSave(".wav");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string path = file.string();
    EXPECT_EQ(ProbeField(path, "channels"), "6");
    EXPECT_EQ(ProbeField(path, "channel_layout"), "5.1");
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(file), WaveFileError::None);
    EXPECT_TRUE(reader.Format().Extensible);
    EXPECT_EQ(reader.Format().ChannelMask, 0x3Fu);
}

// The user named Line In with characters a file name cannot hold: the recording is made from it all the
// same, and each such character becomes an underscore in the name it is offered and kept under.
TEST_F(RecordedFilesTest, AnInputNamedWithCharactersNoFileNameHoldsIsRecordedUnderUnderscores)
{
    CoreAudioSim_SetEndpointDescription(cardaudio::kLineIn, u"a/b\"c:d");
    CoreAudioSim_Flush();
    HostWith({kRecordWav, 2, 44100, 16});
    ASSERT_EQ(InputName(), u"a/b\"c:d (" + std::u16string(kSimCardName) + u")");
    const std::filesystem::path file = RecordAndSave(".wav");
    ASSERT_FALSE(file.empty()) << "the save dialog was offered";
    EXPECT_EQ(elapsed_, u"00:00:05");
    const std::string name = Utf16ToUtf8Lossy(savedName_);
    const std::string expected = "a_b_c_d (" + Utf16ToUtf8Lossy(kSimCardName) + ") ";
    ASSERT_EQ(name.rfind(expected, 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(expected.size()), std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}"))) << name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(ProbeField(file.string(), "codec_name"), "pcm_s16le");
    EXPECT_EQ(ProbeField(file.string(), "channels"), "2");
}

constexpr RecordSettings kEverySpeaker{kRecordWav, 6, 44100, 16};

class WhatYouHearTest : public RecordedFilesTest {
protected:
    WhatYouHearTest() { coreAudio_ = false; }
    void SetUp() override
    {
        RecordedFilesTest::SetUp();
        // This card's installer names its recording mix as the what-you-hear line.
        ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kSimCardMixerKey, u"Stereo Mix", u"Tapin"));
    }
    // A recording that did start is stopped and its take dropped before the pane goes.
    void TearDown() override
    {
        if (pane_) {
            driver_.WhenIdle([&] {
                if (const HWND dialog = FindWindowW(u"#32770", u"Save Recording")) driver_.CloseDialog(dialog, IDCANCEL);
            });
            heard_.Stepping([&] {
                driver_.Click(pane_, kStopId);
                Settle();
            });
        }
        RecordedFilesTest::TearDown();
    }
    // Hosted with those words, recording from that line.
    void HostRecording(const RecordSettings& words, const std::u16string& line)
    {
        CComponentSettings settings;
        settings.clsid = CLSID_StudioOutputs;
        ASSERT_TRUE(words.Save(settings));
        Host();
        DropInputs(line);
        ASSERT_EQ(InputName(), line);
        driver_.MessageBoxes();
    }
    void PressRecord(int answer)
    {
        driver_.AnswerNextMessageBox(answer);
        heard_.Stepping([&] {
            EXPECT_TRUE(driver_.Click(pane_, kRecordId));
            Settle();
        });
    }
    static std::u16string Advice() { return StudioResources::Text(411) + StudioResources::Text(412) + StudioResources::Text(413); }
    // Whether the advice was among the boxes shown since the last look (on this machine the recorder
    // then reports that it cannot record the line).
    bool Advised()
    {
        for (const MessageBoxRecord& box : driver_.MessageBoxes())
            if (box.text == Advice()) return true;
        return false;
    }

    StudioResources resources_;
};

TEST_F(WhatYouHearTest, CancelOnTheAdviceLeavesTheRecordingUnstarted)
{
    HostRecording(kEverySpeaker, u"Line In");
    PressRecord(IDCANCEL);
    const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_FALSE(StudioResources::Text(411).empty());
    ASSERT_FALSE(StudioResources::Text(413).empty());
    EXPECT_EQ(boxes[0].text, Advice());
    EXPECT_EQ(boxes[0].caption, StudioResources::Text(1));
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_FALSE(Checked(kRecordId));
    EXPECT_FALSE(Control(kStopId)->state & ZON_STATE_ENABLED);
    EXPECT_EQ(InputName(), u"Line In") << "the input stays";
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
}

TEST_F(WhatYouHearTest, OkOnTheAdviceSwitchesToTheWhatYouHearLine)
{
    HostRecording(kEverySpeaker, u"Line In");
    PressRecord(IDOK);
    const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, Advice());
    EXPECT_EQ(InputName(), u"Stereo Mix");
    cardaudio::ControlState selector{};
    ASSERT_TRUE(cardaudio::CardAudio::Get().Control(cardaudio::CardAudio::Get().Named().RecordSelect, &selector));
    EXPECT_EQ(selector.Selection, cardaudio::CardAudio::Get().Named().RecordStereoMixInput) << "the card's recording selector";
}

// No advice where the input already is the what-you-hear line, nor for two channels, nor on a card with
// endpoints (the 5.1 recording above).
TEST_F(WhatYouHearTest, TheWhatYouHearLineNeedsNoAdvice)
{
    HostRecording(kEverySpeaker, u"Stereo Mix");
    PressRecord(IDCANCEL);
    EXPECT_FALSE(Advised());
    EXPECT_EQ(InputName(), u"Stereo Mix");
}

TEST_F(WhatYouHearTest, TwoChannelsFromAnyLineNeedNoAdvice)
{
    HostRecording({kRecordWav, 2, 44100, 16}, u"Line In");
    PressRecord(IDCANCEL);
    EXPECT_FALSE(Advised());
    EXPECT_EQ(InputName(), u"Line In");
}

}  // namespace

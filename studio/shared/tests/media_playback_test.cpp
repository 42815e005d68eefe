// Playback through the module's filter graph: made once and shared, files refused at the boundary or for
// a stream other than audio (whose renderer leaves the graph), and the graph's end handled as the Studio
// windows handle it.
#include <gtest/gtest.h>

#include <fstream>

#include "outside/dshow/filter_graph.h"
#include "platform/base/testing/build_files.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "studio/shared/media_playback.h"

namespace {

class MediaPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override
    {
        playback_.ReleaseAll();
        if (cookie_) CoRevokeClassObject(cookie_);
        CoUninitialize();
    }
    void Register()
    {
        cookie_ = FilterGraph_Register();
        ASSERT_NE(cookie_, 0u);
    }
    std::vector<MSG> GraphEvents()
    {
        std::vector<MSG> events;
        for (const MSG& msg : window_.Take())
            if (msg.message == WM_KVSD_GRAPHEVENT) events.push_back(msg);
        return events;
    }

    MessageRecorder window_{WM_USER, 0xFFFF};
    TempFolder folder_;
    DWORD cookie_ = 0;
    CMediaPlayback playback_;
};

TEST_F(MediaPlaybackTest, WithoutTheGraphsClassNothingIsMade)
{
    EXPECT_FALSE(playback_.Create(window_.Window()));
    EXPECT_FALSE(playback_.RenderFile(folder_.WindowsPath("any.wav").c_str()));
    EXPECT_FALSE(playback_.Run());
    EXPECT_FALSE(playback_.Stop());
    EXPECT_EQ(playback_.OnGraphEvent(FALSE), 0);
}

// A graph that has nothing to play ends at once: the window is told, and the end stops the graph or, with
// looping, runs it again.
TEST_F(MediaPlaybackTest, TheGraphsEndReachesTheWindowAndStopsOrLoops)
{
    Register();
    ASSERT_TRUE(playback_.Create(window_.Window()));
    CMediaPlayback other;
    EXPECT_TRUE(other.Create(nullptr)) << "the module's graph is there already";
    EXPECT_EQ(playback_.OnGraphEvent(FALSE), 0) << "nothing queued";
    ASSERT_TRUE(other.Run());
    const std::vector<MSG> events = GraphEvents();
    ASSERT_EQ(events.size(), 1u) << "the first instance's window is the graph's";
    EXPECT_EQ(events[0].wParam, 0u);
    EXPECT_EQ(events[0].lParam, 0);
    EXPECT_EQ(playback_.OnGraphEvent(TRUE), EC_COMPLETE);
    EXPECT_EQ(GraphEvents().size(), 1u) << "looping ran it again";
    EXPECT_EQ(playback_.OnGraphEvent(FALSE), EC_COMPLETE);
    EXPECT_TRUE(GraphEvents().empty()) << "stopped";
    EXPECT_EQ(playback_.OnGraphEvent(FALSE), 0);
    EXPECT_TRUE(playback_.Stop());
}

// Paths are checked before the graph sees them; a file with a picture loses its picture's renderer and the
// render reports it; a file of sound alone renders.
TEST_F(MediaPlaybackTest, RenderFileRefusesBadPathsAndStripsOtherStreams)
{
    Register();
    ASSERT_TRUE(playback_.Create(window_.Window()));
    std::ofstream(folder_.Path() / "text.wav") << "just words";
    const std::u16string tooLong = folder_.WindowsPath(std::string(MAX_PATH, 'a') + ".wav");
    for (const std::u16string& path : {std::u16string(), tooLong, folder_.WindowsPath("missing.wav"), folder_.WindowsPath("text.wav")})
        EXPECT_FALSE(playback_.RenderFile(path.c_str()));
    EXPECT_FALSE(playback_.RenderFile(nullptr));

    const std::vector<uint8_t> clip = base_testing::CachedCommandFile(
        "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
        "-c:v mpeg4 -c:a mp2 -shortest -y",
        "clip.avi");
    ASSERT_FALSE(clip.empty());
    std::ofstream(folder_.Path() / "clip.avi", std::ios::binary).write(reinterpret_cast<const char*>(clip.data()), clip.size());
    const std::u16string path = folder_.WindowsPath("clip.avi");
    EXPECT_FALSE(playback_.RenderFile(path.c_str())) << "a stream was taken out";

    // A file of sound alone renders.
    CWaveFileWriter wave;
    ASSERT_TRUE(wave.Open(folder_.Path() / "tone.wav", {2, 48000, 16, 16, false, 0, false}));
    const int16_t frame[2] = {1000, -1000};
    ASSERT_TRUE(wave.Write(frame, sizeof frame));
    ASSERT_TRUE(wave.Close());
    EXPECT_TRUE(playback_.RenderFile(folder_.WindowsPath("tone.wav").c_str()));
}

} // namespace

// spatifex-host end to end: one service per user, its clean stop, and programs that share its driver.
#include <fcntl.h>

#include <cmath>

#include "platform/wavefile/wave_file.h"
#include "tools/host/host_command.h"
#include "tools/host/tests/host_process.h"

namespace host_test {
namespace {

TEST(HostCommand, TakesAWavSinkEitherWayAndTheCardOptions)
{
    const char* plain[] = {"spatifex-host", "--sink", "out.wav", "--card-channels", "6"};
    HostCommand command;
    std::string error;
    ASSERT_TRUE(ParseHostCommand(5, plain, command, error)) << error;
    EXPECT_EQ(command.wavPath, "out.wav");
    EXPECT_EQ(command.cardChannels, 6);
    EXPECT_EQ(command.cardMask, 0x3Fu);

    const char* prefixed[] = {"spatifex-host", "--sink", "wav:/tmp/x"};
    HostCommand other;
    ASSERT_TRUE(ParseHostCommand(3, prefixed, other, error)) << error;
    EXPECT_EQ(other.wavPath, "/tmp/x");
}

TEST(HostCommand, RefusesWhatItCannotRun)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        {{"spatifex-host", "--sink", "alsa:default"}, "the ALSA sink is not available yet"},
        {{"spatifex-host"}, "--sink is needed"},
        {{"spatifex-host", "--sink", "out.raw"}, "--sink must be FILE.wav or wav:FILE"},
        {{"spatifex-host", "--sink", "wav:"}, "needs a file name"},
        {{"spatifex-host", "--sink", "a.wav", "--card-rate", "7"}, "--card-rate must be"},
        {{"spatifex-host", "--sink", "a.wav", "song.wav"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        HostCommand command;
        std::string error;
        EXPECT_FALSE(ParseHostCommand(static_cast<int>(c.arguments.size()), c.arguments.data(), command, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(HostTest, AnAlsaSinkIsRefusedClearly)
{
    Child host({SPATIFEX_HOST_PATH, "--sink", "alsa:default"}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(host.Wait(), 2);
    EXPECT_NE(host.Text().find("the ALSA sink is not available yet"), std::string::npos) << host.Text();
}

TEST_F(HostTest, ASecondHostSaysWhereTheFirstRunsAndExits1)
{
    StartReadyHost();
    std::unique_ptr<Child> second = StartHost();
    EXPECT_EQ(second->Wait(), 1);
    EXPECT_NE(second->Text().find("already running (process " + std::to_string(host_->Pid())), std::string::npos)
        << second->Text();
    EXPECT_NE(second->Text().find(runtime_ + "/kernel-host.socket"), std::string::npos) << second->Text();
}

TEST_F(HostTest, SigtermStopsItCleanly)
{
    StartReadyHost();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
    EXPECT_NE(host_->Text().find("spatifex-host: stopped"), std::string::npos) << host_->Text();
    EXPECT_FALSE(std::filesystem::exists(runtime_ + "/kernel-host.socket"));
    // The next start finds no service left behind.
    StartReadyHost();
    ASSERT_EQ(kill(host_->Pid(), SIGINT), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
}

TEST_F(HostTest, APropertySetByOneProcessIsReadBackByAnother)
{
    StartReadyHost();
    const auto before = Client({"get", "EqualiserBandLevel[3]"});
    ASSERT_EQ(before.first, 0) << before.second;
    const std::string value = before.second == "600\n" ? "-300" : "600";
    const auto set = Client({"set", "EqualiserBandLevel[3]=" + value});
    ASSERT_EQ(set.first, 0) << set.second;
    const auto after = Client({"get", "EqualiserBandLevel[3]"});
    ASSERT_EQ(after.first, 0) << after.second;
    EXPECT_EQ(after.second, value + "\n");
}

TEST_F(HostTest, AClientToldToStayInProcessDoesNotReachTheService)
{
    StartReadyHost();
    const auto client = Client({"get", "EqualiserBandLevel[3]"}, true);
    EXPECT_EQ(client.first, 3) << client.second;
}

}  // namespace
}  // namespace host_test

#pragma once
// spatifex-host and its clients as processes of the test, each in the test's own runtime folder and
// registry file. The host is waited for by its "ready" line, never by time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/testing/child_process.h"

namespace host_test {

using base_testing::Child;
using base_testing::ChildEnvironment;

// The line's value after `key` up to the next ';' or the line's end.
inline std::string ValueAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = text.find_first_of(";\n", start);
    return text.substr(start, end - start);
}

// Where a verbose host said its WAV sink file `path` holds silence because the driver's data came late:
// (first frame, frames) of each stretch, in order.
inline std::vector<std::pair<size_t, size_t>> SinkUnderruns(const std::string& text, const std::string& path)
{
    std::vector<std::pair<size_t, size_t>> stretches;
    const std::string key = "spatifex-host: " + path + " holds silence where the driver's data came late:";
    const size_t at = text.find(key);
    if (at == std::string::npos) return stretches;
    const std::string line = text.substr(at + key.size(), text.find('\n', at) - at - key.size());
    unsigned long long frames = 0, first = 0;
    int used = 0;
    for (const char* c = line.c_str(); std::sscanf(c, " %llu frames at frame %llu;%n", &frames, &first, &used) == 2; c += used)
        stretches.emplace_back(first, frames);
    return stretches;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/spx-host-test-XXXXXX";
        folder_ = mkdtemp(pattern);
        runtime_ = folder_ + "/run";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        registry_ = folder_ + "/registry.dat";
        wav_ = folder_ + "/card.wav";
    }
    void TearDown() override
    {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The host with its figures (--verbose): the filter's path and what it holds.
    std::unique_ptr<Child> StartHost(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{SPATIFEX_HOST_PATH, "--verbose", "--sink", wav_};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(arguments, ChildEnvironment(runtime_, registry_, false));
    }
    // Waits until a verbose host is ready; the filter's path is then known.
    void WaitUntilReady(Child& host)
    {
        ASSERT_TRUE(host.WaitForLine("spatifex-host: ready")) << host.Text();
        ASSERT_TRUE(host.WaitForLine("spatifex-host: the filter is ")) << host.Text();
        filter_ = ValueAfter(host.Text(), "the filter is ");
        ASSERT_FALSE(filter_.empty()) << host.Text();
    }
    // Starts the host and waits until it is ready.
    void StartReadyHost()
    {
        host_ = StartHost();
        WaitUntilReady(*host_);
    }
    // host-test-client's exit code and output.
    std::pair<int, std::string> Client(const std::vector<std::string>& arguments, bool inProcess = false)
    {
        std::vector<std::string> all{HOST_TEST_CLIENT_PATH, filter_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Child client(all, ChildEnvironment(runtime_, registry_, inProcess));
        const int code = client.Wait();
        return {code, client.Text()};
    }

    std::string folder_, runtime_, registry_, wav_, filter_;
    std::unique_ptr<Child> host_;
};

}  // namespace host_test

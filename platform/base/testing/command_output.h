#pragma once
// Runs a shell command from a test (an outside tool, or one of ours as a user runs it): what it printed,
// stdout and stderr together, and its exit status.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace base_testing {

struct CommandOutput {
    int status = -1;  // -1: it could not be started, or a signal ended it
    std::string output;
};

inline CommandOutput RunCommand(const std::string& command)
{
    CommandOutput result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int rc = pclose(pipe);
    result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return result;
}

// ffprobe's reading of one field of a file's first audio stream ("bit_rate"), or of the container with its
// section named ("format=format_name"); empty when ffprobe reads none.
inline std::string ProbeField(const std::string& file, const std::string& entry)
{
    const std::string field = entry.find('=') == std::string::npos ? "stream=" + entry : entry;
    std::string out = RunCommand("ffprobe -v error -select_streams a:0 -show_entries " + field +
                                 " -of default=noprint_wrappers=1:nokey=1 '" + file + "'")
                          .output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace base_testing

#pragma once
// Runs picture scripts kept in a source folder (a console's uishot/) with spatifex-uishot, in a folder of
// the test's own, and reads the dumps beside their pictures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class KeptScripts : public ::testing::Test {
protected:
    // sourceFolder: where the scripts are kept, under the source tree ("console/leisure/uishot").
    explicit KeptScripts(std::string sourceFolder) : source_(std::move(sourceFolder)) {}

    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("spx-kept-shots-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs a kept script in the folder; its error output in err_.
    int Run(const std::string& name)
    {
        const std::filesystem::path errors = folder_ / "errors.txt";
        const std::string command = "cd '" + folder_.string() + "' && " + checker_ + "'" SPATIFEX_UISHOT_PATH "' '" SPX_SOURCE_DIR "/" +
                                    source_ + "/" + name + "' 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        err_ = Read(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Dump(const std::string& picture) const { return Read(folder_ / (picture + ".txt")); }
    bool Pictured(const std::string& picture) const { return std::filesystem::exists(folder_ / (picture + ".png")); }
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The scripts run without the address checker's leak check at exit: for scripts whose recordings end as
    // the tool exits, its tracer has stopped the process with a crash of its own while the recorder's and
    // encoder's threads were ending. The libraries' leaks are checked by their own tests, in process.
    void WithoutLeakCheckAtExit()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        checker_ = "ASAN_OPTIONS='" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0' ";
    }

    std::filesystem::path folder_;
    std::string err_;

private:
    std::string source_;
    std::string checker_;
};

#pragma once
// For tests: points the process's default registry store (and SPX_REGISTRY_FILE, for child processes) at a
// fresh file in a temporary folder, and puts everything back and removes the folder when it goes.
#include <optional>
#include <string>

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& FilePath() const { return file_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::string file_;
    std::string previousPath_;
    std::optional<std::string> previousEnv_;
};

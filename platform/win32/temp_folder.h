#pragma once
// For tests: a fresh folder under the temporary directory, removed with everything in it when it goes.
#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The Windows path of a file in the folder ("Z:\tmp\...\name").
    std::u16string WindowsPath(const std::string& name = {}) const;

private:
    std::filesystem::path path_;
};

/*
 * Gives tests folders under the build directory and a cache for the output of outside commands.
 * CachedCommandFile looks for a file named from the command's hash and runs the command only when
 * that yields no bytes, writing to a temporary name and then renaming it into place.
 */
#include "platform/base/testing/build_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace base_testing {

namespace {

// The build folder's `first` folder (and `second` in it), made when missing.
std::string MadeFolder(const std::string& first, const std::string& second = {})
{
    std::string path = std::string(SPX_TEST_BUILD_DIR) + "/" + first;
    // The result is ignored because the folder usually exists already; mkdir makes one level only,
    // so the build directory itself must be there.
    mkdir(path.c_str(), 0755);
    if (second.empty()) return path;
    path += "/" + second;
    mkdir(path.c_str(), 0755);
    return path;
}

// FNV-1a: the same name for the same command in every build and every run.
uint64_t CommandKey(const std::string& command)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : command) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::string BuildFolder(const std::string& name) { return MadeFolder("test-files", name); }

std::string CachedCommandPath(const std::string& command, const std::string& name)
{
    // Sixteen hex digits and the terminating null.
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(CommandKey(command)));
    return std::string(SPX_TEST_BUILD_DIR) + "/test-cache/" + key + "-" + name;
}

std::vector<uint8_t> CachedCommandFile(const std::string& command, const std::string& name)
{
    const std::string folder = MadeFolder("test-cache");
    const std::string path = CachedCommandPath(command, name);
    std::vector<uint8_t> cached = ReadAll(path);
    // An empty file counts as missing, so a command that writes nothing runs again each time.
    if (!cached.empty()) return cached;
    // The process id keeps parallel test programs from writing to the same temporary file.
    const std::string temporary = folder + "/." + std::to_string(getpid()) + "-" + name;
    if (std::system((command + " '" + temporary + "'").c_str()) != 0) {
        std::remove(temporary.c_str());
        return {};
    }
    // Both names are in the same folder, so the rename replaces the target in one step and a
    // reader meets a whole file or none.
    std::rename(temporary.c_str(), path.c_str());
    return ReadAll(path);
}

} // namespace base_testing

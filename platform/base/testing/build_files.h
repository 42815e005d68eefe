#pragma once
// Where tests keep files: under the build folder, whichever folder a test program runs in, never in the
// work tree. Outputs of outside tools a test calls (ffmpeg) are kept between runs, each under a name made
// from the whole command, so a changed command never finds an old answer.
#include <cstdint>
#include <string>
#include <vector>

namespace base_testing {

// `<build>/test-files/<name>`, made when missing.
std::string BuildFolder(const std::string& name);

// The bytes of the file `command` writes to the path appended to it (as its last argument), made once per
// build folder and kept in `<build>/test-cache`; `name` ends the cache file's name, for whoever looks. Empty
// when the command fails. Parallel tests never read half a file: it is written under a private name first.
std::vector<uint8_t> CachedCommandFile(const std::string& command, const std::string& name);

// The cache file a command's output is kept in (for tests of the cache itself).
std::string CachedCommandPath(const std::string& command, const std::string& name);

} // namespace base_testing

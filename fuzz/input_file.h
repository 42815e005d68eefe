#pragma once
// A fuzzer's input as a file in memory, named through the process's descriptor: nothing is left behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fuzz_input {

inline int File()
{
    static const int fd = memfd_create("fuzz_input", 0);
    if (fd < 0) __builtin_trap();
    return fd;
}

inline const std::string& FilePath()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(File());
    return path;
}

// The file holds exactly these bytes.
inline void Write(const uint8_t* data, size_t size)
{
    if (ftruncate(File(), 0) != 0 || pwrite(File(), data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
}

}  // namespace fuzz_input

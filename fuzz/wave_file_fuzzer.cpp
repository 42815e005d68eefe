// libFuzzer target: any bytes as a WAV file, opened by the one reader and read to its end, as raw frames
// and as float samples.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wavefile/wave_file.h"

namespace {

// The input as a file in memory, named through the process's descriptor: nothing is left behind.
int InputFile()
{
    static const int fd = memfd_create("wave_file_fuzzer", 0);
    if (fd < 0)
        __builtin_trap();
    return fd;
}

const std::string& FilePath()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(InputFile());
    return path;
}

void WriteInput(const uint8_t* data, size_t size)
{
    if (ftruncate(InputFile(), 0) != 0 || pwrite(InputFile(), data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteInput(data, size);
    CWaveFileReader reader;
    if (reader.Open(FilePath()) != WaveFileError::None)
        return 0;
    const WaveFileFormat& format = reader.Format();
    const size_t block = format.BlockAlign();
    // What the reader passes must be a frame it can hand out, and no more frames than the file holds.
    if (block == 0 || reader.Frames() * block > size)
        __builtin_trap();
    std::vector<uint8_t> frames(block * 7);
    uint64_t read = 0;
    for (size_t got; (got = reader.Read(frames.data(), 7)) != 0; read += got)
        if (got > 7)
            __builtin_trap();
    if (read != reader.Frames())
        __builtin_trap();

    CWaveFileReader again;
    if (again.Open(FilePath()) != WaveFileError::None)
        __builtin_trap();
    std::vector<float> samples;
    if (ReadWaveFloat(again, samples)) {
        if (samples.size() != reader.Frames() * format.Channels)
            __builtin_trap();
        for (float sample : samples)
            if (!(sample >= -1.0f && sample <= 1.0f) && !format.Float)
                __builtin_trap();
    }
    return 0;
}

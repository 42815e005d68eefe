// libFuzzer target: any bytes as a WAV file, opened by the one reader and read to its end, as raw frames
// and as float samples.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/input_file.h"
#include "platform/wavefile/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input::Write(data, size);
    CWaveFileReader reader;
    if (reader.Open(fuzz_input::FilePath()) != WaveFileError::None)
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
    if (again.Open(fuzz_input::FilePath()) != WaveFileError::None)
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

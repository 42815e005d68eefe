#pragma once
// RIFF WAVE files: the one reader and the one writer every tool, sink and test uses. Samples are
// little-endian interleaved frames as the file holds them; the reader checks every size before it trusts it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ks/wave_format.h"

struct WaveFileFormat {
    WORD Channels = 0;        // 1 to 8
    DWORD SampleRate = 0;
    WORD ContainerBits = 0;   // integer 8, 16, 24, 32; float 32, 64
    WORD ValidBits = 0;       // at most ContainerBits
    bool Float = false;
    DWORD ChannelMask = 0;    // speaker positions; 0: none stated (only an extensible header states one)
    bool Extensible = false;  // the header form: WAVE_FORMAT_EXTENSIBLE, or the plain 16-byte format chunk

    WORD BlockAlign() const { return static_cast<WORD>(Channels * (ContainerBits / 8)); }
};

enum class WaveFileError {
    None,
    CannotOpen,
    ReadFailed,
    WriteFailed,
    NotRiff,          // no RIFF/WAVE header
    ChunkPastEnd,     // a chunk before the data claims more bytes than the file has
    NoFormat,         // no format chunk before the data
    FormatTooShort,   // a format chunk too small for what its tag needs
    UnsupportedType,  // neither PCM nor IEEE float
    BadChannels,      // not 1 to 8
    BadSampleRate,
    BadBits,          // a sample size this type cannot have, or valid bits above the container
    BadBlockAlign,    // block align not channels times the container
    BadChannelMask,   // more speaker positions than channels
    NoData,           // no data chunk
};

const char* WaveFileErrorText(WaveFileError error);

class CWaveFileReader {
public:
    CWaveFileReader() = default;
    ~CWaveFileReader();
    CWaveFileReader(const CWaveFileReader&) = delete;
    CWaveFileReader& operator=(const CWaveFileReader&) = delete;

    WaveFileError Open(const std::filesystem::path& path);
    const WaveFileFormat& Format() const { return format_; }
    // Whole frames the data chunk holds; a chunk cut short by the end of the file counts what is there.
    uint64_t Frames() const { return frames_; }
    // The data chunk declared more than the file holds (an interrupted recording).
    bool Truncated() const { return truncated_; }
    // Reads up to `frames` whole frames into `out` (BlockAlign bytes each); returns the frames read.
    size_t Read(void* out, size_t frames);

private:
    std::FILE* file_ = nullptr;
    WaveFileFormat format_{};
    uint64_t frames_ = 0;
    uint64_t position_ = 0;
    bool truncated_ = false;
};

// Every frame left in the file as float samples in [-1, 1), interleaved: integers scaled from their
// container (8-bit unsigned around 128), floats as they are. False for a sample form the reader passes but
// this does not convert.
bool ReadWaveFloat(CWaveFileReader& reader, std::vector<float>& samples);

class CWaveFileWriter {
public:
    CWaveFileWriter() = default;
    ~CWaveFileWriter();
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

    bool Create(const std::filesystem::path& path);
    // Writes the header in the format's form; the sizes are filled in as data arrives and by Close.
    bool Begin(const WaveFileFormat& format);
    bool Open(const std::filesystem::path& path, const WaveFileFormat& format) { return Create(path) && Begin(format); }
    bool Write(const void* data, size_t bytes);
    // Writes the sizes so far into the header and hands everything to the system, then goes on at the end:
    // a reader, or what a killed writer leaves, sees a whole file of what was written up to here.
    bool Commit();
    // Pads an odd data chunk, writes the sizes and closes; false if anything on the way failed.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    // The system's error number of the first failure, 0 when none (or none the system named).
    int Error() const { return error_; }

private:
    bool WriteSizes(uint32_t pad);
    bool Fail();

    static constexpr size_t kBufferBytes = 1 << 16;
    std::unique_ptr<char[]> buffer_;  // the file's buffer, declared first: it outlives the file
    std::FILE* file_ = nullptr;
    uint32_t headerBytes_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

#pragma once
// A WAVE_FORMAT_EXTENSIBLE file written as the samples arrive; the sizes are filled in by Close.
#include <cstdint>
#include <cstdio>
#include <string>

class CWavWriter {
public:
    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // bitsPerSample is the container width (16, 24, 32 or 64 for doubles); validBits may be smaller.
    bool Open(const std::string& path, int channels, int rate, int bitsPerSample, int validBits, bool isFloat,
              uint32_t channelMask);
    bool Write(const void* samples, size_t bytes);
    bool Close();

private:
    std::FILE* m_file = nullptr;
    uint64_t m_dataBytes = 0;
    bool m_failed = false;
};

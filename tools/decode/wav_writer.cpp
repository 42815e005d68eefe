/*
 * Writes a WAV file in one pass. Open lays down a fixed header with both sizes at 0, Write appends
 * sample bytes and counts them, and Close seeks back to put in the sizes. Any failed Write makes
 * Close report failure, so checking Close alone is enough. A writer destroyed before Close
 * releases the file but leaves the sizes at 0.
 */
#include "tools/decode/wav_writer.h"

#include <cstring>

namespace {

// Low byte first whatever the host's order; bits above 16 are dropped, and the caller's pointer
// moves on.
void Put16(uint8_t*& p, uint32_t v)
{
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t*& p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT after their first two bytes.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr long kHeaderBytes = 68;

}  // namespace

CWavWriter::~CWavWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool CWavWriter::Open(const std::string& path, int channels, int rate, int bitsPerSample, int validBits, bool isFloat,
                      uint32_t channelMask)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    uint8_t header[kHeaderBytes];
    uint8_t* p = header;
    std::memcpy(p, "RIFF", 4), p += 4;
    Put32(p, 0);  // filled by Close
    std::memcpy(p, "WAVEfmt ", 8), p += 8;
    Put32(p, 40);
    Put16(p, 0xFFFE);
    Put16(p, static_cast<uint32_t>(channels));
    Put32(p, static_cast<uint32_t>(rate));
    // Bytes per frame: 2 channels of 24 bits give 6, so 288000 bytes a second at 48000 Hz.
    uint32_t block = static_cast<uint32_t>(channels * bitsPerSample / 8);
    Put32(p, block * static_cast<uint32_t>(rate));
    Put16(p, block);
    Put16(p, static_cast<uint32_t>(bitsPerSample));
    // The extension's length: 2 bytes of valid bits, 4 of mask and 16 of subtype.
    Put16(p, 22);
    Put16(p, static_cast<uint32_t>(validBits));
    Put32(p, channelMask);
    Put16(p, isFloat ? 3 : 1);
    std::memcpy(p, kSubtypeTail, sizeof kSubtypeTail), p += sizeof kSubtypeTail;
    std::memcpy(p, "data", 4), p += 4;
    Put32(p, 0);
    return std::fwrite(header, 1, sizeof header, m_file) == sizeof header;
}

bool CWavWriter::Write(const void* samples, size_t bytes)
{
    if (!m_file || std::fwrite(samples, 1, bytes, m_file) != bytes) {
        m_failed = true;
        return false;
    }
    m_dataBytes += bytes;
    return true;
}

bool CWavWriter::Close()
{
    if (!m_file)
        return false;
    bool ok = !m_failed;
    // RIFF sizes are 32-bit: a longer file keeps the largest size the header can hold.
    uint64_t data = m_dataBytes > 0xFFFFFFFFull - kHeaderBytes ? 0xFFFFFFFFull - kHeaderBytes : m_dataBytes;
    uint8_t size[4];
    uint8_t* p = size;
    // The RIFF size leaves out its own 8-byte chunk header, so 1000 data bytes give 1060.
    Put32(p, static_cast<uint32_t>(data + kHeaderBytes - 8));
    ok = ok && std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
    p = size;
    Put32(p, static_cast<uint32_t>(data));
    ok = ok && std::fseek(m_file, kHeaderBytes - 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
    // fclose comes first in the expression so that the file is closed even after an earlier
    // failure.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}

/*
 * Loads a RIFF WAVE file through buffered mmio into two global blocks, one for the format and one
 * for the samples. WaveLoad runs the whole path: WaveOpen checks the form and reads the format,
 * WaveFindData descends into the samples, and WaveReadData copies them. The RIFF chunk record
 * filled by the first step bounds the search in the second, and the data chunk record carries the
 * remaining size into the third.
 */
#include "console/arcade/demo_wave_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/global_memory.h"

namespace arcade {

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
// The fields of WAVEFORMATEX before cbSize. A PCM "fmt " chunk may end here, so cbSize is read
// separately.
constexpr LONG kFormatBytes = 16;

// The file's length, the read position kept.
LONG FileLength(HMMIO file)
{
    // mmioSeek gives -1 on failure, so a failed seek to the end comes back as a negative length,
    // which WaveLoad refuses.
    const LONG here = mmioSeek(file, 0, SEEK_CUR);
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (here < 0 || mmioSeek(file, here, SEEK_SET) != here) return -1;
    return end;
}

}  // namespace

DWORD WaveOpen(LPCWSTR path, HMMIO* file, WAVEFORMATEX** format, MMCKINFO* riff)
{
    *format = nullptr;
    WAVEFORMATEX* block = nullptr;
    HMMIO opened = mmioOpenW(const_cast<LPWSTR>(path), nullptr, MMIO_ALLOCBUF);
    DWORD error = 0;
    // Each failure returns from this lambda with error set, so the clean-up below is the one way
    // out for all of them.
    [&] {
        if (!opened) {
            error = kWaveCannotOpen;
            return;
        }
        if ((error = mmioDescend(opened, riff, nullptr, 0)) != 0) return;
        if (riff->ckid != FOURCC_RIFF || riff->fccType != kWave) {
            error = kWaveNotWave;
            return;
        }
        MMCKINFO chunk{};
        chunk.ckid = kFmt;
        if ((error = mmioDescend(opened, &chunk, riff, MMIO_FINDCHUNK)) != 0) return;
        if (chunk.cksize < static_cast<DWORD>(kFormatBytes)) {
            error = kWaveNotWave;
            return;
        }
        BYTE head[kFormatBytes];
        if (mmioRead(opened, reinterpret_cast<HPSTR>(head), kFormatBytes) != kFormatBytes) {
            error = kWaveShortFormat;
            return;
        }
        WORD tag = 0, extra = 0;
        std::memcpy(&tag, head, sizeof tag);
        // PCM has no extra bytes, so its cbSize stays 0 whatever the chunk holds. For another tag
        // the word is read first and checked afterwards: a 20-byte chunk leaves 20 - 16 - 2 = 2
        // bytes, so extra may be at most 2.
        if (tag != WAVE_FORMAT_PCM && mmioRead(opened, reinterpret_cast<HPSTR>(&extra), sizeof extra) != sizeof extra) {
            error = kWaveShortFormat;
            return;
        }
        // Extra bytes the chunk cannot hold are not the format's.
        if (tag != WAVE_FORMAT_PCM && int64_t{chunk.cksize} - kFormatBytes - int64_t{sizeof extra} < extra) {
            error = kWaveNotWave;
            return;
        }
        block = static_cast<WAVEFORMATEX*>(GlobalAlloc(GMEM_FIXED, sizeof(WAVEFORMATEX) + extra));
        if (!block) {
            error = kWaveNoMemory;
            return;
        }
        std::memcpy(block, head, kFormatBytes);
        block->cbSize = extra;
        if (extra && mmioRead(opened, reinterpret_cast<HPSTR>(block) + sizeof(WAVEFORMATEX), extra) != extra) {
            error = kWaveNotWave;
            return;
        }
        // Ascending skips whatever part of the chunk was not read, so the position is right for
        // any chunk size.
        error = mmioAscend(opened, &chunk, 0);
    }();
    if (error) {
        WaveFree(block);
        if (opened) mmioClose(opened, 0);
        *file = nullptr;
        return error;
    }
    *format = block;
    *file = opened;
    return 0;
}

DWORD WaveFindData(HMMIO file, MMCKINFO* data, const MMCKINFO* riff)
{
    // dwDataOffset points at the four-byte form type, and the chunks begin behind it: with RIFF at
    // offset 0 it is 8 and the search starts at 12. Starting there finds "data" even when it
    // precedes "fmt ". The sum is 64-bit because mmioSeek takes a signed 32-bit offset.
    const int64_t behindForm = int64_t{riff->dwDataOffset} + 4;
    if (behindForm > 0x7FFFFFFF || mmioSeek(file, static_cast<LONG>(behindForm), SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
    data->ckid = kData;
    return mmioDescend(file, data, riff, MMIO_FINDCHUNK);
}

DWORD WaveReadData(HMMIO file, UINT bytes, BYTE* destination, MMCKINFO* data, UINT* bytesRead)
{
    MMIOINFO info{};
    if (const MMRESULT error = mmioGetInfo(file, &info, 0)) {
        *bytesRead = 0;
        return error;
    }
    // With 100 bytes left, a request for 64 takes 64 and leaves 36; the next request for 64 takes
    // 36 and leaves 0.
    const UINT count = bytes > data->cksize ? data->cksize : bytes;
    data->cksize -= count;
    for (UINT i = 0; i < count; ++i) {
        // The copy works directly in mmio's buffer. When that is used up mmioAdvance refills it,
        // and a refill that brings nothing means the end of the file.
        if (info.pchNext == info.pchEndRead) {
            if (const MMRESULT error = mmioAdvance(file, &info, MMIO_READ)) {
                *bytesRead = 0;
                return error;
            }
            if (info.pchNext == info.pchEndRead) {
                *bytesRead = 0;
                return kWaveShortData;
            }
        }
        destination[i] = static_cast<BYTE>(*info.pchNext++);
    }
    // Hands the advanced pchNext back to mmio; without this the next read would start from the old
    // position.
    const MMRESULT error = mmioSetInfo(file, &info, 0);
    *bytesRead = error ? 0 : count;
    return error;
}

DWORD WaveLoad(LPCWSTR path, UINT* size, WAVEFORMATEX** format, BYTE** data)
{
    *size = 0;
    *format = nullptr;
    *data = nullptr;
    HMMIO file = nullptr;
    MMCKINFO riff{}, chunk{};
    BYTE* block = nullptr;
    DWORD error = WaveOpen(path, &file, format, &riff);
    if (!error) error = WaveFindData(file, &chunk, &riff);
    if (!error) {
        // The header's size is trusted only as far as the file goes.
        const LONG length = FileLength(file);
        // The sum is 64-bit, so a size near 0xFFFFFFFF cannot wrap round to a small end offset and
        // pass.
        if (length < 0 || int64_t{chunk.dwDataOffset} + chunk.cksize > length) error = kWaveShortData;
    }
    if (!error && !(block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, chunk.cksize)))) error = kWaveNoMemory;
    UINT read = 0;
    if (!error) error = WaveReadData(file, chunk.cksize, block, &chunk, &read);
    if (file) mmioClose(file, 0);
    // WaveOpen may have succeeded before a later step failed, so the format block is freed here as
    // well as the samples.
    if (error) {
        WaveFree(block);
        WaveFree(*format);
        *format = nullptr;
        return error;
    }
    *size = read;
    *data = block;
    return 0;
}

void WaveFree(void* block)
{
    if (block) GlobalFree(block);
}

}  // namespace arcade

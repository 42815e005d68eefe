#pragma once
// The 3D demonstration's wave reader: a RIFF WAVE file whole in memory, its format block and its sample
// data each in a fixed global block the caller frees with WaveFree. Any format tag is read.
#include "platform/ks/wave_format.h"
#include "platform/winmm/mmio.h"

namespace arcade {

constexpr DWORD kWaveNoMemory = 0xE000;
constexpr DWORD kWaveCannotOpen = 0xE100;
constexpr DWORD kWaveNotWave = 0xE101;     // no RIFF WAVE, a short "fmt " chunk or short extra bytes
constexpr DWORD kWaveShortFormat = 0xE102;
constexpr DWORD kWaveShortData = 0xE103;   // the file ends inside the "data" chunk

// Opens the file and reads its format block (18 bytes and the extra bytes); the file then stands behind
// the "fmt " chunk. Nothing is left open or allocated on failure.
DWORD WaveOpen(LPCWSTR path, HMMIO* file, WAVEFORMATEX** format, MMCKINFO* riff);
// Finds the "data" chunk of the RIFF chunk; mmio's result.
DWORD WaveFindData(HMMIO file, MMCKINFO* data, const MMCKINFO* riff);
// Up to `bytes` of the chunk's remaining data; the chunk's remaining size goes down by what is taken.
DWORD WaveReadData(HMMIO file, UINT bytes, BYTE* destination, MMCKINFO* data, UINT* bytesRead);
// The whole file; a data chunk that runs past the end of the file is refused before anything is allocated.
DWORD WaveLoad(LPCWSTR path, UINT* size, WAVEFORMATEX** format, BYTE** data);
void WaveFree(void* block);

}  // namespace arcade

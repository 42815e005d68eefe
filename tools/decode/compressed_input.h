#pragma once
// Splits a file into AC-3 or DTS frames: an elementary stream, or the payloads of IEC 61937 bursts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CompressedPayload {
    size_t offset = 0;  // where the payload starts in the file
    int dataType = 1;   // burst data type (1 AC-3); 1 for elementary streams
    std::vector<uint8_t> bytes;
};

enum class Codec { Ac3, Dts };

struct CompressedInput {
    bool iec61937 = false;
    Codec codec = Codec::Ac3;
    std::vector<CompressedPayload> payloads;  // payloads of `codec` only
    size_t otherBursts = 0;                   // bursts of other data types, skipped
    std::vector<std::string> warnings;
};

// True when the data starts (at some even offset within its first 64 KiB) with an IEC 61937 preamble
// before any AC-3 syncword.
bool LooksLikeIec61937(const std::vector<uint8_t>& data);
CompressedInput ReadIec61937(const std::vector<uint8_t>& data);
CompressedInput ReadAc3Elementary(const std::vector<uint8_t>& data);
// DTS frames in any accepted word form (16-bit or 14-bit words, either byte order).
CompressedInput ReadDtsElementary(const std::vector<uint8_t>& data);
CompressedInput ReadCompressedInput(const std::vector<uint8_t>& data);
// The sample rate an AC-3 frame states (either byte order), 0 when its code is the reserved one.
int Ac3FrameRate(const std::vector<uint8_t>& frame);
// The sample rate a payload of the codec states, 0 when it states none.
int PayloadSampleRate(Codec codec, const CompressedPayload& payload);

#include "studio/shared/spdif_status.h"

#include <array>

#include "console/framework/kiva_base.h"

namespace {

// Byte 3's sampling-frequency code (bits 24-27 of word a); 0 for codes without a rate here.
constexpr std::array<DWORD, 16> kRateOfCode{44100, 0, 48000, 32000, 22050, 0, 24000, 0,
                                            88200, 0, 96000, 0,     176400, 0, 192000, 0};
constexpr DWORD kRateBits = 0x0F000000;
constexpr DWORD kChannelBits = 0x00F00000;
constexpr DWORD kMaxLengthBit = 0x1;
constexpr DWORD kWordLengthBits = 0xE;

// Byte 4's word-length code (bits 1-3 of word b) by the maximum length: the standard's table.
DWORD WidthOfCode(DWORD code, bool max24, DWORD otherwise)
{
    switch (code) {
    case 0x2: return max24 ? 20 : 16;
    case 0x4: return max24 ? 22 : 18;
    case 0x8: return max24 ? 23 : 19;
    case 0xA: return max24 ? 24 : 20;
    case 0xC: return max24 ? 21 : 17;
    default: return otherwise;
    }
}

bool AllSet(DWORD mask, DWORD bits) { return (mask & bits) == bits; }

} // namespace

BOOL CSpdifStatus::Decode(DWORD a, DWORD b, DWORD maskA, DWORD maskB, SpdifFormat* format) const
{
    if (a == 0xFFFFFFFF || maskA == 0 || !format) return FALSE;
    // Without a known maximum length the longer one is taken.
    const bool max24 = (b & kMaxLengthBit) || !(maskB & kMaxLengthBit);
    const DWORD fallback = max24 ? 20 : 16;
    format->Width = AllSet(maskB, kWordLengthBits) ? WidthOfCode(b & kWordLengthBits, max24, fallback) : fallback;
    format->Rate = AllSet(maskA, kRateBits) ? kRateOfCode[(a & kRateBits) >> 24] : 0;
    // The channel number's own bits tell whether it is valid.
    format->Channel = AllSet(maskA, kChannelBits) ? (a & kChannelBits) >> 20 : 0;
    return TRUE;
}

BOOL GetSpdifInFormat(IUnknown* status, DWORD* width, DWORD* rate)
{
    if (!status || !width || !rate) return FALSE;
    DWORD reported = 0;
    if (SUCCEEDED(CallMethod(status, 4, &reported))) *rate = reported;
    DWORD a = 0, b = 0, maskA = 0, maskB = 0;
    if (FAILED(CallMethod(status, 3, &a, &b)) || FAILED(CallMethod(status, 11, &maskA, &maskB))) return FALSE;
    SpdifFormat format{};
    if (!CSpdifStatus().Decode(a, b, maskA, maskB, &format)) return FALSE;
    *width = format.Width;
    if (reported == 0) *rate = format.Rate;
    return TRUE;
}

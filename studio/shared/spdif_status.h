#pragma once
// The consumer channel status of the card's digital input: sample width, sample rate and channel number,
// decoded from the status words and the masks of their valid bits.
#include "platform/com/unknown.h"
#include "platform/win32/win32_types.h"

struct SpdifFormat {
    DWORD Width;    // bits
    DWORD Rate;     // Hz; 0 when not indicated
    DWORD Channel;  // 0 when not indicated
};

class CSpdifStatus {
public:
    virtual ~CSpdifStatus() = default;
    // a: status bits 0-31, b: bits 32-63; a field counts only when all its mask bits are set. FALSE for a
    // word a of all ones, an empty mask a or no record (which is then untouched).
    BOOL Decode(DWORD a, DWORD b, DWORD maskA, DWORD maskB, SpdifFormat* format) const;
};

// The width and rate of the digital input behind the status interface (methods 3, 4 and 11). The rate the
// interface reports itself is kept; the decoded one is used when it reports none.
BOOL GetSpdifInFormat(IUnknown* status, DWORD* width, DWORD* rate);

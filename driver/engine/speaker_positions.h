#pragma once
// Speaker positions: the bit numbers of the channel layout masks.
#include "platform/base/windows_types.h"

enum : ULONG {
    FrontLeft = 0,
    FrontRight = 1,
    FrontCentre = 2,
    LowFrequency = 3,
    BackLeft = 4,
    BackRight = 5,
    FrontLeftOfCentre = 6,
    FrontRightOfCentre = 7,
    BackCentre = 8,
    SideLeft = 9,
    SideRight = 10,
    TopCentre = 11,
};

// The speakers on the listener's right and on his left; the centre line belongs to neither.
inline bool IsRightHandSpeaker(ULONG position)
{
    return position == FrontRight || position == BackRight || position == FrontRightOfCentre || position == SideRight;
}
inline bool IsLeftHandSpeaker(ULONG position)
{
    return position == FrontLeft || position == BackLeft || position == FrontLeftOfCentre || position == SideLeft;
}

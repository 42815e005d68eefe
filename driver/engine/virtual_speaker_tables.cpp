/*
 * Finds a rate's virtual-speaker filter arrays by scanning the table; unlisted rates give null.
 */
#include "driver/engine/virtual_speaker_tables.h"

const VirtualSpeakerArrays* FindVirtualSpeakerArrays(ULONG rate)
{
    for (const VirtualSpeakerArrays& arrays : VirtualSpeakerTables) {
        if (arrays.Rate == rate) {
            return &arrays;
        }
    }
    return nullptr;
}

#pragma once
// Whether core audio is there for this process: its device enumerator can be made (its in-process server
// is registered, as on a system that has it).
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/mmdeviceapi.h"

inline bool CoreAudioEnumeratorCreatable()
{
    IUnknown* enumerator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&enumerator))) ||
        !enumerator)
        return false;
    enumerator->Release();
    return true;
}

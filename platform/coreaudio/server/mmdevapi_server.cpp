// The in-process server of the device enumerator, the module the system registers for its class: a
// library of its own, so that only it exports the server entry points.
#include "platform/coreaudio/core_audio_sim.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return CoreAudioSim_GetClassObject(clsid, iid, object);
}

// The audio service lives as long as the process.
extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }

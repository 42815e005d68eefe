// The filter graph's in-process server, the module the system registers for its class.
#include "outside/dshow/filter_graph.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return FilterGraph_GetClassObject(clsid, iid, object);
}

// A graph's players run threads of this module's code until the graph goes: kept for the process's life.
extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }

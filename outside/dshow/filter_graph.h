#pragma once
// The filter graph of CLSID_FilterGraph: RenderFile adds a source filter named after the file, with an
// output pin per stream, and a renderer on each: an audio renderer that plays its stream as a voice of the
// effects driver on the card's first active render endpoint, a video renderer that shows nothing. Run plays
// every audio renderer from the current position; once all have played to the stop position at the card,
// EC_COMPLETE is queued and the notify window told. The graph stays running until Stop.
#include "outside/dshow/dshow.h"

constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);

// The class object of CLSID_FilterGraph.
extern "C" HRESULT FilterGraph_GetClassObject(REFCLSID clsid, REFIID iid, void** object);

// Makes CLSID_FilterGraph creatable in the calling module's COM run time (registered class object); the
// cookie goes to CoRevokeClassObject.
inline DWORD FilterGraph_Register()
{
    IUnknown* factory = nullptr;
    if (FAILED(FilterGraph_GetClassObject(CLSID_FilterGraph, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 0;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_FilterGraph, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    return cookie;
}

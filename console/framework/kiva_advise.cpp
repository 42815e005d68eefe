#include "console/framework/kiva_advise.h"

UINT KivaAdvise(IUnknown* feature, INotifySink* sink, void* context)
{
    if (!feature) return 0;
    INotifySource* source = nullptr;
    if (FAILED(feature->QueryInterface(IID_INotifySource, reinterpret_cast<void**>(&source)))) source = nullptr;
    UINT cookie = 0;
    if (source && sink && FAILED(source->Advise(context, &cookie, sink))) cookie = 0;
    if (source) source->Release();
    return cookie;
}

void KivaUnadvise(IUnknown* feature, UINT* cookie)
{
    if (!cookie || *cookie == 0) return;
    INotifySource* source = nullptr;
    if (feature && SUCCEEDED(feature->QueryInterface(IID_INotifySource, reinterpret_cast<void**>(&source))) && source) {
        source->Unadvise(*cookie);
        source->Release();
    }
    *cookie = 0;
}

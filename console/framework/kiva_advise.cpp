/*
 * Registers a sink on a feature's notification source and withdraws it by cookie, where 0 stands
 * for no registration.
 */
#include "console/framework/kiva_advise.h"

#include "platform/com/com_ref.h"

UINT KivaAdvise(IUnknown* feature, INotifySink* sink, void* context)
{
    if (!feature) return 0;
    ComRef<INotifySource> source;
    source.Received(feature->QueryInterface(IID_INotifySource, source.OutVoid()));
    UINT cookie = 0;
    // A refused call may have written the cookie, so it is put back to 0.
    if (source && sink && FAILED(source->Advise(context, &cookie, sink))) cookie = 0;
    return cookie;
}

void KivaUnadvise(IUnknown* feature, UINT* cookie)
{
    if (!cookie || *cookie == 0) return;
    ComRef<INotifySource> source;
    if (feature && SUCCEEDED(source.Received(feature->QueryInterface(IID_INotifySource, source.OutVoid()))) && source)
        source->Unadvise(*cookie);
    *cookie = 0;
}

#include "driver/core/base/ref_object.h"

#include "platform/base/interlocked.h"

LONG CRefObject::AddRef() { return InterlockedIncrement(&m_RefCount); }

LONG CRefObject::Release()
{
    LONG count = InterlockedDecrement(&m_RefCount);
    if (count == 0) delete this;
    return count;
}

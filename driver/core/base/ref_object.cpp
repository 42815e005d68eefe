/*
 * Counts references with interlocked operations and deletes the object when Release brings the
 * count to zero.
 */
#include "driver/core/base/ref_object.h"

#include "platform/base/interlocked.h"

LONG CRefObject::AddRef() { return InterlockedIncrement(&m_RefCount); }

LONG CRefObject::Release()
{
    LONG count = InterlockedDecrement(&m_RefCount);
    if (count == 0) delete this;
    return count;
}

bool CRefObject::ReleaseUnlessLast()
{
    LONG count = ReadAcquire(&m_RefCount);
    while (count > 1) {
        // Swaps only if the count is still the one read; after a race the newer value is tested
        // again, so this method cannot take the count from 1 to 0.
        const LONG seen = InterlockedCompareExchange(&m_RefCount, count - 1, count);
        if (seen == count) return true;
        count = seen;
    }
    return false;
}

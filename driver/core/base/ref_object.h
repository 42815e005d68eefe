#pragma once
// Root of the driver's reference-counted objects. The count starts at 0: whoever keeps the pointer takes
// the first reference. The release that brings it to 0 destroys the object, on whatever thread that is.
#include "driver/core/base/pool.h"

class CRefObject : public PoolAllocated {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject() = default;

    LONG AddRef();
    // Returns the new count.
    LONG Release();
    // Drops a reference that is not the last and returns true; the last one is left in place (false), for
    // the caller to release where destroying the object is safe.
    bool ReleaseUnlessLast();

protected:
    volatile LONG m_RefCount = 0;
};

/*
 * Gives a component a count and identity of its own, apart from the owner its interfaces forward
 * to. An object starts with one reference, and the release that reaches 0 runs OnFinalRelease and
 * then deletes it.
 */
#include "console/framework/kv_unknown.h"

#include "platform/base/interlocked.h"

volatile LONG ModuleObjectCount = 0;
volatile LONG ModuleLockCount = 0;
HINSTANCE ModuleInstance = nullptr;

HRESULT GetInterface(IUnknown* p, void** object)
{
    if (!object) return E_POINTER;
    *object = p;
    p->AddRef();
    return S_OK;
}

CKVUnknown::CKVUnknown(IUnknown* outer) : m_refCount(1), m_outer(nullptr), m_identity(this)
{
    // Falling back to the object's own identity spares the forwarding interfaces a NULL test.
    m_outer = outer ? outer : &m_identity;
    InterlockedIncrement(&ModuleObjectCount);
}

CKVUnknown::~CKVUnknown() { InterlockedDecrement(&ModuleObjectCount); }

HRESULT CKVUnknown::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) return GetInterface(&m_identity, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CKVUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CKVUnknown::NonDelegatingRelease()
{
    // Decide on the value this decrement returned, never on a second read.
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        OnFinalRelease();
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT CKVUnknown::Init() { return S_OK; }

// With the count back at 1, a balanced AddRef and Release during destruction goes 1, 2, 1 and
// cannot reach 0 and delete the object twice.
void CKVUnknown::OnFinalRelease() { m_refCount = 1; }

#pragma once
// The non-delegating IUnknown base of every component object, and the library's module counters.
#include "platform/com/unknown.h"

struct INondelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INondelegatingUnknown() = default;
};

// Objects alive in this library, and locks held through its class factories.
extern volatile LONG ModuleObjectCount;
extern volatile LONG ModuleLockCount;
// The library's module handle, recorded when the library starts; registration names it.
extern HINSTANCE ModuleInstance;

// Stores p in *object with one added reference.
HRESULT GetInterface(IUnknown* p, void** object);

class CKVUnknown : public INondelegatingUnknown {
public:
    // outer: the aggregating object, or NULL for an object that is its own identity.
    explicit CKVUnknown(IUnknown* outer);
    CKVUnknown(const CKVUnknown&) = delete;
    CKVUnknown& operator=(const CKVUnknown&) = delete;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;
    virtual ~CKVUnknown();
    virtual HRESULT Init();
    virtual void OnFinalRelease();

    // Where the interfaces of a derived object forward QueryInterface, AddRef and Release.
    IUnknown* GetOwner() const { return m_outer; }
    // The object's own IUnknown: its non-delegating side as an interface pointer.
    IUnknown* GetNondelegatingUnknown() { return &m_identity; }

protected:
    volatile LONG m_refCount;
    IUnknown* m_outer;

private:
    // The object seen as IUnknown; each call goes to the non-delegating operations.
    struct Identity final : IUnknown {
        CKVUnknown* self;
        explicit Identity(CKVUnknown* owner) : self(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override { return self->NonDelegatingQueryInterface(riid, object); }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    Identity m_identity;
};

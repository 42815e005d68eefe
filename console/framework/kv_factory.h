/*
 * Declares an IClassFactory that starts with one reference belonging to its creator, deletes
 * itself on the last Release, and borrows its table entry, which therefore has to outlive it.
 */
#pragma once
// The class factory over one component table entry.
#include "console/framework/component_table.h"

class CKVFactory : public IClassFactory {
public:
    explicit CKVFactory(const ComponentTableEntry* entry);
    virtual ~CKVFactory() = default;
    CKVFactory(const CKVFactory&) = delete;
    CKVFactory& operator=(const CKVFactory&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    volatile LONG m_refCount;
    const ComponentTableEntry* m_entry;
};

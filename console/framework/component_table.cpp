/*
 * Builds class factories from a component table and registers or unregisters its entries through
 * functions the caller passes in. Each walk starts at the front of the table: the lookup ends at
 * the first entry with the wanted CLSID, registration at the first nonzero result, which
 * MapRegistrationResult turns into an HRESULT.
 */
#include "console/framework/component_table.h"

#include <new>

#include "console/framework/kv_factory.h"

HRESULT GetClassObjectFromTable(const ComponentTableEntry* table, UINT count, REFCLSID clsid, REFIID riid,
                                void** object)
{
    if (!object) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    for (UINT i = 0; i < count; ++i) {
        if (!IsEqualCLSID(*table[i].clsid, clsid)) continue;
        auto* factory = new (std::nothrow) CKVFactory(&table[i]);
        if (!factory) {
            *object = nullptr;
            return E_OUTOFMEMORY;
        }
        *object = static_cast<IClassFactory*>(factory);  // the caller takes the first reference
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT MapRegistrationResult(int result)
{
    if (result == 0) return S_OK;
    if (result == 6 || result == 12) return E_INVALIDARG;
    if (result == 14) return E_ACCESSDENIED;
    return E_FAIL;
}

HRESULT RegisterComponentTable(const ComponentTableEntry* table, UINT count, HINSTANCE module,
                               RegisterServerFunction registerServer)
{
    // Entries handled before a failure stay registered, as nothing is rolled back here.
    for (UINT i = 0; i < count; ++i) {
        const auto& e = table[i];
        // The function takes extraB before extraA, the reverse of their order in
        // ComponentTableEntry; both are plain strings, so a swap would still compile.
        const int result = registerServer(module, *e.clsid, e.name, e.category, e.extraB, e.extraA, TRUE);
        if (result != 0) return MapRegistrationResult(result);
    }
    return S_OK;
}

HRESULT UnregisterComponentTable(const ComponentTableEntry* table, UINT count, UnregisterServerFunction unregisterServer)
{
    for (UINT i = 0; i < count; ++i) {
        const auto& e = table[i];
        const int result = unregisterServer(*e.clsid, e.category, e.extraB, e.extraA);
        if (result != 0) return MapRegistrationResult(result);
    }
    return S_OK;
}

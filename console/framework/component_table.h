#pragma once
// The component table of a library and what works from it: class objects and registration.
#include "console/framework/kv_unknown.h"
#include "outside/linkbase/linkbase.h"

struct ComponentTableEntry {
    const CLSID* clsid;
    HRESULT (*create)(IUnknown* outer, INondelegatingUnknown** object);
    const WCHAR* name;
    const WCHAR* category;  // NULL for a component without category
    const WCHAR* extraA;
    const WCHAR* extraB;
};

// Each component library defines its table (one entry) and its count.
extern const ComponentTableEntry ComponentTable[];
extern const UINT ComponentTableCount;

// Class object of a CLSID of the library's table, and of a given table.
HRESULT GetClassObjectFromTable(REFCLSID clsid, REFIID riid, void** object);
HRESULT GetClassObjectFromTable(const ComponentTableEntry* table, UINT count, REFCLSID clsid, REFIID riid,
                                void** object);

using RegisterServerFunction = tagKVINTRFCRESULT (*)(HINSTANCE, const CLSID&, const WCHAR*, const WCHAR*, const WCHAR*,
                                                     const WCHAR*, BOOL);
using UnregisterServerFunction = tagKVINTRFCRESULT (*)(const CLSID&, const WCHAR*, const WCHAR*, const WCHAR*);

// The framework's result as an HRESULT: 6 and 12 invalid argument, 14 access denied, other failures E_FAIL.
HRESULT MapRegistrationResult(int result);
// Registers (unregisters) every entry in order and stops at the first failure.
HRESULT RegisterComponentTable(const ComponentTableEntry* table, UINT count, HINSTANCE module,
                               RegisterServerFunction registerServer);
HRESULT UnregisterComponentTable(const ComponentTableEntry* table, UINT count, UnregisterServerFunction unregisterServer);

// The four exports of every component library (defined once per library by the framework).
extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

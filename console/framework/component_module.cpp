// The four exports of a component library, over the table the library defines. Component libraries
// are linked so that this file is always part of them.
#include "console/framework/component_table.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return GetClassObjectFromTable(ComponentTable, ComponentTableCount, clsid, riid, object);
}

HRESULT DllCanUnloadNow()
{
    return (ModuleObjectCount != 0 || ModuleLockCount > 0) ? S_FALSE : S_OK;
}

HRESULT DllRegisterServer()
{
    return RegisterComponentTable(ComponentTable, ComponentTableCount, ModuleInstance, KVRegisterServerEx);
}

HRESULT DllUnregisterServer()
{
    return UnregisterComponentTable(ComponentTable, ComponentTableCount, KVUnregisterServer);
}
}

HRESULT GetClassObjectFromTable(REFCLSID clsid, REFIID riid, void** object)
{
    return GetClassObjectFromTable(ComponentTable, ComponentTableCount, clsid, riid, object);
}

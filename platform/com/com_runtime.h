#pragma once
// The COM run time of a process: apartments by count, class objects registered in the process, and
// in-process servers found through HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" (the server's
// absolute path as the default value) and loaded with LoadLibraryW.
#include <string>

#include "platform/com/unknown.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// S_OK for a thread's first call, S_FALSE for further ones; each needs its CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// Class objects registered here come before the registry's servers.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// REGDB_E_CLASSNOTREG when the class has no registered object and no in-process server;
// CO_E_DLLNOTFOUND when the registered server cannot be loaded or has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID riid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);
// Unloads the servers this run time loaded whose DllCanUnloadNow says S_OK.
void CoFreeUnusedLibraries();

// Memory handed across interfaces (strings and records that the receiver frees).
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

// The absolute path registered for a class's in-process server: REGDB_E_CLASSNOTREG without one
// (a value that is not text or not an absolute path counts as none).
HRESULT GetInprocServerPath(REFCLSID clsid, std::u16string* path);

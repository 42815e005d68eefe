#pragma once
// A component library that reaches the process-wide libraries from inside itself, so that a test can see
// whether it shares them with the program that loaded it.
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_SharedStateProbe{0x5a3c1e07, 0x41d2, 0x4b6e, {0x9c, 0x21, 0x6f, 0x30, 0x8d, 0x17, 0xa4, 0x52}};
inline constexpr IID IID_ISharedStateProbe{0x5a3c1e08, 0x41d2, 0x4b6e, {0x9c, 0x21, 0x6f, 0x30, 0x8d, 0x17, 0xa4, 0x52}};

struct ISharedStateProbe : IUnknown {
    // A manual-reset event, not signalled, made by the library.
    virtual HANDLE CreateSignal() = 0;
    // SetEvent and CloseHandle called by the library on a handle it is given.
    virtual BOOL Signal(HANDLE event) = 0;
    virtual BOOL Close(HANDLE object) = 0;
    // The kernel host's time as the library reads it.
    virtual LONGLONG ClockNow() = 0;
    // The calling thread's last error as the library reads it.
    virtual DWORD LastError() = 0;
    // The class object registered for the class, as the library's COM run time finds it.
    virtual HRESULT FindClassObject(REFCLSID clsid, IUnknown** classObject) = 0;

protected:
    ~ISharedStateProbe() = default;
};

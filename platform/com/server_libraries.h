#pragma once
// In-process server libraries loaded by path, once each, until their DllCanUnloadNow lets them go.
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/win32_types.h"

class ServerLibraries {
public:
    // The loaded library of that absolute path, loading it the first time; NULL when it cannot be loaded.
    HMODULE Load(const std::u16string& path);
    // Frees every library whose DllCanUnloadNow answers S_OK.
    void FreeUnused();

private:
    std::mutex lock_;
    std::map<std::u16string, HMODULE> loaded_;
};

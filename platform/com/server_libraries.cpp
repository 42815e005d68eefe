/*
 * Maps each path to its loaded module under one lock, so threads asking for the same path share a
 * single load.
 */
#include "platform/com/server_libraries.h"

#include "platform/com/unknown.h"
#include "platform/win32/module.h"

HMODULE ServerLibraries::Load(const std::u16string& path)
{
    std::lock_guard guard(lock_);
    if (auto found = loaded_.find(path); found != loaded_.end()) return found->second;
    HMODULE module = LoadLibraryW(path.c_str());
    // A failed load is not recorded, so the next request tries again.
    if (module) loaded_.emplace(path, module);
    return module;
}

void ServerLibraries::FreeUnused()
{
    std::lock_guard guard(lock_);
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(it->second, "DllCanUnloadNow"));
        // A library that does not export DllCanUnloadNow stays loaded.
        if (canUnload && canUnload() == S_OK) {
            FreeLibrary(it->second);
            it = loaded_.erase(it);
        } else {
            ++it;
        }
    }
}

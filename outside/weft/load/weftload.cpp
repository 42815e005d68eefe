// Weftload: the framework system's start and stop, and its components loaded once each (counted).
#include "outside/weft/load/weftload_api.h"

#include <map>
#include <mutex>
#include <string>

#include "outside/weft/weft_log.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"

namespace {

// The module is loaded once per entry, and Count says how many unloads are due before it is freed.
struct Loaded {
    HMODULE Module;
    int Count;
};

// The lock is held through LoadLibraryW and FreeLibrary and is not recursive, so a library's
// start-up and shutdown code must not call back into the functions below.
struct Loader {
    std::mutex lock;
    int systems = 0;
    std::map<std::u16string, Loaded> components;  // by the lower-case name asked for
};

Loader& TheLoader()
{
    static Loader loader;
    return loader;
}

// The component's file: a bare file name lies beside this library; an absolute path is taken as it is.
std::u16string ComponentPath(const std::u16string& file)
{
    if (file.find_first_of(u"\\/:") == std::u16string::npos) {
        HMODULE self = nullptr;
        WCHAR path[MAX_PATH];
        // This function's own address identifies the library it lies in, and the unchanged
        // reference count leaves nothing to free.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&ComponentPath), &self) ||
            GetModuleFileNameW(self, path, MAX_PATH) == 0)
            return {};
        std::u16string folder(path);
        // Cuts after the last backslash: C:\app\load.dll becomes C:\app\.
        folder.resize(folder.rfind(u'\\') + 1);
        return folder + file;
    }
    return file;
}

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8Lossy(text); }

} // namespace

extern "C" {

unsigned char LoadWeftSystem()
{
    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    // Only the first start and the last stop are logged; calls in between just move the count.
    if (loader.systems++ == 0) tavrin::LogEvent("system started");
    return 1;
}

unsigned char UnloadWeftSystem()
{
    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    // A stop without a start is refused, so the count does not fall below zero.
    if (loader.systems == 0) return 0;
    if (--loader.systems == 0) tavrin::LogEvent("system stopped");
    return 1;
}

unsigned char LoadWeftComponent(const WCHAR* file)
{
    if (!file || !*file) return 0;
    const std::u16string name(file);
    // The key is the name as asked for, not the resolved path. Weft.dll and WEFT.DLL share an
    // entry, while a bare name and a full path to the same file make two.
    const std::u16string key = WideLowerAscii(name);
    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    if (auto it = loader.components.find(key); it != loader.components.end()) {
        ++it->second.Count;
        return 1;
    }
    const std::u16string path = ComponentPath(name);
    HMODULE module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    if (!module) {
        tavrin::LogEvent("load " + Narrow(name) + " failed");
        return 0;
    }
    // Entered only after a successful load, so a failed one leaves no entry and can be tried
    // again.
    loader.components[key] = {module, 1};
    tavrin::LogEvent("load " + Narrow(name));
    return 1;
}

unsigned char UnloadWeftComponent(const WCHAR* file)
{
    if (!file) return 0;
    const std::u16string name(file);
    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    auto it = loader.components.find(WideLowerAscii(name));
    if (it == loader.components.end()) return 0;
    // After two loads the first unload takes the count from 2 to 1 and stops here; the second
    // frees the library.
    if (--it->second.Count > 0) return 1;
    FreeLibrary(it->second.Module);
    loader.components.erase(it);
    tavrin::LogEvent("unload " + Narrow(name));
    return 1;
}

} // extern "C"

#include "platform/win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resource_library.h"
#include "platform/win32/user32/window_code.h"

namespace {

// A resource library handle carries the low bit, as data-file modules do on Windows, so a dlopen
// handle and a resource library can never be mistaken for each other.
constexpr ULONG_PTR kDataModuleBit = 1;
constexpr DWORD kDataModuleMagic = 0x4D4C5243;  // "CRLM"

struct DataModule {
    DWORD magic = kDataModuleMagic;
    std::unique_ptr<ResourceLibrary> library;
};

DataModule* AsDataModule(HMODULE module)
{
    const auto bits = reinterpret_cast<ULONG_PTR>(module);
    if (!(bits & kDataModuleBit)) return nullptr;
    auto* data = reinterpret_cast<DataModule*>(bits & ~kDataModuleBit);
    return data->magic == kDataModuleMagic ? data : nullptr;
}

std::string ProgramPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Linux file of a dlopen handle; empty for the program itself.
std::string SharedObjectPath(HMODULE module, bool& isProgram)
{
    link_map* map = nullptr;
    isProgram = false;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    if (!map->l_name || !*map->l_name) {
        isProgram = true;
        return ProgramPath();
    }
    return map->l_name;
}

// The program's own link map heads the list of every library loaded and is never unloaded. Walking the
// list asks the loader nothing: a dlopen only to look would cost a reading of the process's whole map
// under ThreadSanitizer, and the window manager looks at every library of every class when one goes.
link_map* FirstLinkMap()
{
    static link_map* const first = [] {
        link_map* map = nullptr;
        void* self = dlopen(nullptr, RTLD_NOW);
        if (!self) return map;
        if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
        dlclose(self);
        while (map && map->l_prev) map = map->l_prev;
        return map;
    }();
    return first;
}

// A dlopen handle is the library's link map: a handle counts only when it is one of the maps loaded now,
// so a stale or made-up handle fails like a bad handle instead of being followed.
bool IsLoadedSharedObject(HMODULE module)
{
    for (link_map* map = FirstLinkMap(); map; map = map->l_next)
        if (reinterpret_cast<void*>(map) == static_cast<void*>(module)) return true;
    return false;
}

HMODULE AlreadyLoaded(const char* path) { return static_cast<HMODULE>(dlopen(path, RTLD_NOW | RTLD_NOLOAD)); }

// A symbol the library itself defines (dlsym would also find one of a library it depends on).
void* OwnSymbol(void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    link_map* own = nullptr;
    link_map* found = nullptr;
    Dl_info info{};
    if (!symbol || dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP))
        return nullptr;
    return found == own ? symbol : nullptr;
}

// The file of the library an address lies in; empty for the program's own code and for no library.
std::string LibraryFileOf(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map || !map->l_name)
        return {};
    return map->l_name;
}

// Whether the library of that file (a link map's own name, as LibraryFileOf gives it) is still loaded.
bool IsLoadedFile(const std::string& path)
{
    for (link_map* map = FirstLinkMap(); map; map = map->l_next)
        if (map->l_name && path == map->l_name) return true;
    return false;
}

// Unloads a library as the window manager needs it: a library whose code a live window still runs stays
// loaded (its window would otherwise call into nothing), and the classes whose procedure was in a library
// that went (it or one it alone used) go with it, so that a library loaded again registers them anew.
BOOL UnloadSharedObject(HMODULE module, const std::string& path)
{
    struct OwnedClass {
        ClassProcedure registered;
        std::string file;
    };
    std::vector<OwnedClass> classes;
    for (ClassProcedure& c : ClassProcedures()) {
        std::string file = LibraryFileOf(reinterpret_cast<const void*>(c.proc));
        if (!file.empty()) classes.push_back(OwnedClass{std::move(c), std::move(file)});
    }
    for (const void* code : LiveWindowCode()) {
        if (LibraryFileOf(code) != path) continue;
        if (void* pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(pinned);
        break;
    }
    if (dlclose(module) != 0) return FALSE;
    std::vector<ClassProcedure> gone;
    for (OwnedClass& c : classes)
        if (!IsLoadedFile(c.file)) gone.push_back(std::move(c.registered));
    DropClasses(gone);
    return TRUE;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string windowsPath(fileName);
    const auto linuxPath = WindowsPathToLinux(windowsPath);
    if (!linuxPath) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (WideEndsWithNoCase(windowsPath, u".crl")) {
        LONG error = 0;
        auto library = ResourceLibrary::Open(*linuxPath, windowsPath, &error);
        if (!library) {
            SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
            return nullptr;
        }
        auto* data = new DataModule{kDataModuleMagic, std::move(library)};
        return reinterpret_cast<HMODULE>(reinterpret_cast<ULONG_PTR>(data) | kDataModuleBit);
    }
    struct stat info {};
    if (stat(linuxPath->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::vector<const link_map*> loaded;
    for (const link_map* map = FirstLinkMap(); map; map = map->l_next) loaded.push_back(map);
    void* handle = dlopen(linuxPath->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // A library's entry point runs once, when it is first mapped; refusing it refuses the load.
    if (std::find(loaded.begin(), loaded.end(), static_cast<const link_map*>(handle)) == loaded.end()) {
        if (auto entry = reinterpret_cast<DllEntryProc>(OwnSymbol(handle, "DllMain"))) {
            if (!entry(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
                dlclose(handle);
                SetLastError(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
        }
    }
    return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) { return LoadLibraryW(fileName); }

// A library's window classes go with it; a library a live window runs stays loaded (UnloadSharedObject).
BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto* data = AsDataModule(module)) {
        data->magic = 0;
        delete data;
        return TRUE;
    }
    if (!IsLoadedSharedObject(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool isProgram = false;
    const std::string path = SharedObjectPath(module, isProgram);
    if (isProgram || path.empty()) return dlclose(module) == 0 ? TRUE : FALSE;
    return UnloadSharedObject(module, path);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    // Entries by ordinal do not exist here.
    if (!module || AsDataModule(module) || !procName || (reinterpret_cast<ULONG_PTR>(procName) >> 16) == 0 ||
        !IsLoadedSharedObject(module)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    std::u16string path;
    if (auto* data = AsDataModule(module)) {
        path = data->library->WindowsPath();
    } else if (!module) {
        path = LinuxPathToWindows(ProgramPath(), true);
    } else if (!IsLoadedSharedObject(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    } else {
        bool isProgram = false;
        const std::string linuxPath = SharedObjectPath(module, isProgram);
        if (linuxPath.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = LinuxPathToWindows(linuxPath, isProgram);
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        path.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName) return reinterpret_cast<HMODULE>(FirstLinkMap());
    // A full path names one file; a bare name matches the file name of any loaded library.
    std::string wanted;
    bool byName = false;
    const std::u16string name(moduleName);
    if (auto linuxPath = WindowsPathToLinux(name)) {
        wanted = *linuxPath;
    } else if (auto mapped = WindowsPathToLinux(u"Z:\\" + name); mapped && name.find_first_of(u"\\/") == std::u16string::npos) {
        wanted = mapped->substr(1);
        byName = true;
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The handle of a loaded library is its link map.
    for (link_map* map = FirstLinkMap(); map; map = map->l_next) {
        if (!map->l_name || !*map->l_name) continue;
        const std::string path = map->l_name;
        if ((byName ? path.substr(path.find_last_of('/') + 1) : path) == wanted) return reinterpret_cast<HMODULE>(map);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        HMODULE found = GetModuleHandleW(moduleName);
        if (!found) return FALSE;
        *module = found;
        return TRUE;
    }
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(moduleName, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The link map is the handle; only a handle that holds the library open asks the loader.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) {
        *module = reinterpret_cast<HMODULE>(map);
        return TRUE;
    }
    HMODULE handle = (map->l_name && *map->l_name) ? AlreadyLoaded(map->l_name) : static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = handle;
    return TRUE;
}

std::span<const BYTE> ModuleResourceBytes(HMODULE module)
{
    if (auto* data = AsDataModule(module)) return data->library->Bytes();
    if (!module) module = GetModuleHandleW(nullptr);
    if (!module || !IsLoadedSharedObject(module)) return {};
    // The module's image as the loader mapped it: its note segments hold the resource note.
    struct Search {
        const link_map* map;
        std::span<const BYTE> found;
    } search{static_cast<const link_map*>(static_cast<void*>(module)), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* s = static_cast<Search*>(context);
            const char* name = s->map->l_name ? s->map->l_name : "";
            if (info->dlpi_addr != s->map->l_addr || std::strcmp(info->dlpi_name ? info->dlpi_name : "", name) != 0)
                return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum && s->found.empty(); ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_NOTE) continue;
                const auto* notes = reinterpret_cast<const BYTE*>(info->dlpi_addr + segment.p_vaddr);
                s->found = FindModuleResourceNote({notes, segment.p_memsz}, segment.p_align);
            }
            return 1;
        },
        &search);
    return search.found;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemFolderKey, 0, KEY_READ, &key);
    WCHAR folder[MAX_PATH] = {};
    DWORD bytes = sizeof folder - sizeof(WCHAR), type = 0;
    if (error == ERROR_SUCCESS) {
        error = RegQueryValueExW(key, kSystemFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes);
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS || type != REG_SZ || !IsAbsoluteWindowsPath(folder)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::u16string_view text(folder);
    if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<UINT>(text.size());
}

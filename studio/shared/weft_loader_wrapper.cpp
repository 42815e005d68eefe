/*
 * Loads the loader library on first need and forwards four calls to its exported functions. The
 * two load calls bring the library in through Load; the two unload calls use it only if it is
 * already there and otherwise return 0. One module handle is shared by all of them and freed by
 * the destructor.
 */
#include "studio/shared/weft_loader_wrapper.h"

#include <string>

#include "outside/weft/load/weftload_api.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"

namespace {

constexpr char16_t kLoaderFile[] = u"Weftload.dll";
// Has a backslash at both ends, as the folder before it comes without one and the file name
// follows directly.
constexpr char16_t kSharedFilesFolder[] = u"\\Tavrin\\Shared Files\\";

} // namespace

CWeftLoaderWrapper::~CWeftLoaderWrapper()
{
    if (module_) FreeLibrary(module_);
}

HMODULE CWeftLoaderWrapper::LoadFromModuleFolder(const WCHAR* file)
{
    HMODULE self = nullptr;
    // The address of this very method identifies the module that contains it, be it a DLL or the
    // program. The reference count stays unchanged, so the handle must not be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&CWeftLoaderWrapper::LoadFromModuleFolder), &self))
        return nullptr;
    WCHAR name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, name, MAX_PATH);
    // A result as large as the buffer means the path was cut.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::u16string path(name, length);
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return nullptr;
    // Keeps the last backslash, so the file name can be appended directly.
    path.resize(slash + 1);
    path += file;
    // With this flag and a full path, the library's own dependencies are looked for in its folder
    // first.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool CWeftLoaderWrapper::Load()
{
    // Keeps it to one load, which matches the single FreeLibrary in the destructor.
    if (module_) return true;
    module_ = LoadFromModuleFolder(kLoaderFile);
    if (module_) return true;
    WCHAR folder[MAX_PATH];
    if (FAILED(GetShellFolderPath(nullptr, CSIDL_PROGRAM_FILES, folder))) return false;
    const std::u16string path = std::u16string(folder) + kSharedFilesFolder + kLoaderFile;
    module_ = LoadLibraryW(path.c_str());
    return module_ != nullptr;
}

FARPROC CWeftLoaderWrapper::Entry(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

unsigned char CWeftLoaderWrapper::LoadWeftSystem()
{
    if (!Load()) return 0;
    auto entry = reinterpret_cast<LoadWeftSystemProc>(Entry("LoadWeftSystem"));
    return entry ? entry() : 0;
}

unsigned char CWeftLoaderWrapper::UnloadWeftSystem()
{
    auto entry = reinterpret_cast<UnloadWeftSystemProc>(Entry("UnloadWeftSystem"));
    return entry ? entry() : 0;
}

unsigned char CWeftLoaderWrapper::LoadWeftComponent(const WCHAR* file)
{
    if (!Load()) return 0;
    auto entry = reinterpret_cast<LoadWeftComponentProc>(Entry("LoadWeftComponent"));
    return entry ? entry(file) : 0;
}

unsigned char CWeftLoaderWrapper::UnloadWeftComponent(const WCHAR* file)
{
    auto entry = reinterpret_cast<UnloadWeftComponentProc>(Entry("UnloadWeftComponent"));
    return entry ? entry(file) : 0;
}

HRESULT GetShellFolderPath(HWND window, int folder, WCHAR* path)
{
    if (!path) return E_INVALIDARG;
    // Leaves an empty string rather than stray characters if the call below fails.
    path[0] = 0;
    return SHGetFolderPathW(window, folder | CSIDL_FLAG_CREATE, nullptr, 0, path);
}

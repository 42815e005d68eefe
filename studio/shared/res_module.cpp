/*
 * Loads a resource library and switches the resource module to it. Load does not report the
 * previous module, so a caller must note it beforehand to pass it to Free.
 */
#include "studio/shared/res_module.h"

#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "studio/shared/component_settings.h"

HMODULE CResModule::Load(LPCWSTR fileName, HMODULE component)
{
    if (!fileName || !*fileName) return nullptr;
    const CString folder = CComponentSettings::GetModuleFolder(component);
    if (folder.IsEmpty()) return nullptr;
    const std::u16string path = folder.Str() + u"\\" + fileName;
    HMODULE library = LoadLibraryW(path.c_str());
    if (!library) return nullptr;
    AfxSetResourceHandle(library);
    path_ = path;
    return library;
}

void CResModule::Free(HINSTANCE previous, HMODULE library)
{
    // Switched back before the library is freed, so the resource module never refers to an
    // unloaded one.
    if (previous) AfxSetResourceHandle(previous);
    if (library) FreeLibrary(library);
}

/*
 * Loads the XML library and resolves its functions into public pointers, which are either all set
 * or all null. Call Load before using a pointer, and delete the elements made through them before
 * Unload, since their code lives in the library.
 */
#include "studio/shared/xml_library.h"

#include <string>

#include "platform/win32/module.h"
#include "studio/shared/component_settings.h"

BOOL CXmlLibrary::Load(HMODULE component)
{
    if (module_) return TRUE;
    const CString folder = CComponentSettings::GetModuleFolder(component);
    if (folder.IsEmpty()) return FALSE;
    const std::u16string path = folder.Str() + u"\\Tagtree.dll";
    module_ = LoadLibraryW(path.c_str());
    if (!module_) return FALSE;
    CreateElement = reinterpret_cast<CreateKVXMLElementProc>(GetProcAddress(module_, "CreateKVXMLElement"));
    CreateList = reinterpret_cast<CreateKVXMLListElementProc>(GetProcAddress(module_, "CreateKVXMLListElement"));
    CreateTag = reinterpret_cast<CreateKVXMLTagProc>(GetProcAddress(module_, "CreateKVXMLTag"));
    DeleteElement = reinterpret_cast<DeleteKVXMLElementProc>(GetProcAddress(module_, "DeleteKVXMLElement"));
    DeleteList = reinterpret_cast<DeleteKVXMLListElementProc>(GetProcAddress(module_, "DeleteKVXMLListElement"));
    // One missing function makes the whole library unusable; Unload then also clears the pointers
    // that were found.
    if (CreateElement && CreateList && CreateTag && DeleteElement && DeleteList) return TRUE;
    Unload();
    return FALSE;
}

int CXmlLibrary::Unload()
{
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    // Once the library is freed these would point into unmapped code.
    CreateElement = nullptr;
    CreateList = nullptr;
    CreateTag = nullptr;
    DeleteElement = nullptr;
    DeleteList = nullptr;
    return 1;
}

CString XmlElementText(IKVXMLElement* element)
{
    const int length = element ? element->GetTextLength() : 0;
    if (length <= 0) return CString();
    // One character more than the text leaves room for a terminator, and the resize drops it
    // again: 5 characters use a buffer of 6.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    if (!element->GetText(text.data())) return CString();
    text.resize(static_cast<size_t>(length));
    return CString(text);
}

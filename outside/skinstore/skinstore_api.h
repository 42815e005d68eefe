#pragma once
// Skinstore, the skin-resource library: strings of the skin by language.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"

// "GetResource" (name, kind, format, id, 0, 0): a resource of the skin by name; this store holds strings
// only and answers 0.
using GetResourceProc = int (*)(LPCWSTR name, UINT kind, UINT format, UINT id, UINT reserved1, UINT reserved2);
// "GetResourceByID" (id, 1, 2, buffer of 260 characters, 0, 0): copies string id in the current language.
using GetResourceByIDProc = int (*)(UINT id, UINT kind, UINT format, WCHAR* buffer, UINT reserved1, UINT reserved2);
// "CallFunction" (3, LANGID, 0, 0) makes that language current.
using CallFunctionProc = int (*)(UINT function, UINT_PTR p1, UINT_PTR p2, UINT_PTR p3);
constexpr UINT SKINSTORE_SET_LANGUAGE = 3;
// "CallFunction" (4, path, 0, 0): the resource library of the calling component.
constexpr UINT SKINSTORE_SET_MODULE_PATH = 4;
constexpr UINT SKINSTORE_BUFFER_CHARS = 260;

struct SkinstoreCall {
    std::string entry;
    UINT_PTR args[6];
    std::u16string name;  // "GetResource": the name asked for
};

class ISkinstoreTest {
public:
    virtual void SetString(WORD language, UINT id, const std::u16string& text) = 0;
    virtual void RemoveString(WORD language, UINT id) = 0;
    virtual WORD Language() = 0;
    virtual std::vector<SkinstoreCall> TakeCalls() = 0;

protected:
    ~ISkinstoreTest() = default;
};
using SkinstoreTestInterfaceProc = ISkinstoreTest* (*)();

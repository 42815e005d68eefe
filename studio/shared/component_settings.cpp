/*
 * Keeps one component's settings in the property store and offers a few program and module lookups
 * beside it. The readers go through Retrieve, first in the user scope and, when that fails, in the
 * machine scope; the savers write to the user scope alone, so a saved value hides the machine's.
 * Each store call carries clsid, which must therefore be set before the first read or save.
 */
#include "studio/shared/component_settings.h"

#include <vector>

#include "console/framework/program_launch.h"
#include "outside/linkbase/linkbase.h"
#include "platform/base/wide_string.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/window_constants.h"

namespace {

constexpr DWORD kUserScope = 1;
constexpr DWORD kMachineScope = 0;
constexpr DWORD kFirstBufferBytes = 256;

tagKVCLIENTID StudioClient()
{
    tagKVCLIENTID client{};
    WideCopyBounded(client.szName, std::size(client.szName), kStudioClientName);
    return client;
}

// Wide text of at most the buffer's characters: a value that fills the buffer may lack its terminator.
CString TextOf(const std::vector<BYTE>& buffer)
{
    // The length search is capped at the buffer, 128 characters for 256 bytes, so text without a
    // terminator is not read past the end.
    const auto* text = reinterpret_cast<const WCHAR*>(buffer.data());
    return CString(text, static_cast<int>(WideLength(text, buffer.size() / sizeof(WCHAR))));
}

// Turns a StartProgram result of 32 or less into the id of its message; a value without a case of
// its own, such as 5, gets 403.
UINT RunFailureString(ULONG_PTR result)
{
    switch (result) {
    case 0:
    case 8: return 401;
    case 2:
    case 3: return 404;
    case 32: return 402;
    default: return 403;
    }
}

}  // namespace

// Zeroes *needed first, so that a failing call that reports no size leaves 0 and not the size of
// an earlier call; ReadString decides by that number.
int CComponentSettings::Retrieve(DWORD scope, LPCWSTR name, DWORD index, DWORD type, void* data, DWORD size,
                                 DWORD* needed)
{
    *needed = 0;
    return KVRetrieveObjectPropertyValue(clsid, GUID_NULL, StudioClient(), scope, index, name, &type, data, size, needed);
}

int CComponentSettings::ReadDword(LPCWSTR name, DWORD* value, DWORD index)
{
    DWORD needed = 0;
    int result = Retrieve(kUserScope, name, index, KVPROPERTY_DWORD, value, sizeof(DWORD), &needed);
    if (result != KVINTRFC_OK) result = Retrieve(kMachineScope, name, index, KVPROPERTY_DWORD, value, sizeof(DWORD), &needed);
    return result;
}

int CComponentSettings::ReadString(LPCWSTR name, CString* out, DWORD index)
{
    std::vector<BYTE> buffer(kFirstBufferBytes, 0);
    DWORD needed = 0;
    DWORD scope = kUserScope;
    int result = Retrieve(scope, name, index, KVPROPERTY_STRING, buffer.data(), kFirstBufferBytes, &needed);
    // A failure with needed above 256 means that this scope has the value but it is too long, so
    // the machine scope is not tried: a 300-byte user text goes on to the second read with scope
    // still 1.
    if (result != KVINTRFC_OK && needed <= kFirstBufferBytes) {
        scope = kMachineScope;
        result = Retrieve(scope, name, index, KVPROPERTY_STRING, buffer.data(), kFirstBufferBytes, &needed);
    }
    if (needed <= kFirstBufferBytes) {
        if (out) *out = TextOf(buffer);
        return result;
    }
    // Longer than the first buffer: again, into one that fits it, from the scope that has it. Two bytes
    // more than asked for, so that a wide terminator always ends the text.
    buffer.assign(needed + 2, 0);
    result = Retrieve(scope, name, index, KVPROPERTY_STRING, buffer.data(), needed, &needed);
    if (out) *out = TextOf(buffer);
    return result;
}

int CComponentSettings::SaveDword(LPCWSTR name, DWORD value)
{
    return KVSaveObjectPropertyValue(clsid, GUID_NULL, StudioClient(), kUserScope, name, KVPROPERTY_DWORD, &value,
                                     sizeof value);
}

int CComponentSettings::SaveString(LPCWSTR name, LPCWSTR text)
{
    if (!text) return KVINTRFC_BAD_ARGUMENT;
    // Bytes, not characters, with the terminator counted: "abc" gives 8 and an empty text 2.
    const DWORD bytes = static_cast<DWORD>(2 * WideLength(text) + 2);
    return KVSaveObjectPropertyValue(clsid, GUID_NULL, StudioClient(), kUserScope, name, KVPROPERTY_STRING, text, bytes);
}

int CComponentSettings::DeleteInstalledKey(LPCWSTR subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Component Installed\\", 0,
                      KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return kInstalledKeyUnavailable;
    const int result = KVDeleteRegistryKey(key, subKey);
    RegCloseKey(key);
    return result;
}

// The leading :: picks the free function; without it the name would find this member, which would
// call itself.
CString CComponentSettings::GetAppPath(LPCWSTR program) { return CString(::GetAppPath(program)); }

CString CComponentSettings::GetModuleFolder(HMODULE module)
{
    WCHAR folder[MAX_PATH] = {};
    return GetModuleDirectory(module, folder, MAX_PATH) ? CString(folder) : CString();
}

BOOL CComponentSettings::RunProgram(HWND owner, LPCWSTR program)
{
    const ULONG_PTR result = StartProgram(owner, program, nullptr);
    if (result > 32) return TRUE;
    CString text;
    text.LoadString(RunFailureString(result));
    MessageBoxW(owner, text, program, MB_ICONEXCLAMATION | MB_OK);
    return FALSE;
}

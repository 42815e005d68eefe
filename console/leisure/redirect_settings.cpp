#include "console/leisure/redirect_settings.h"

#include "console/framework/reg_api.h"
#include "console/framework/text_utilities.h"

namespace {

constexpr UINT kSessionKeyChars = 260;

}  // namespace

BOOL ReadRedirectRenderEp(LPWSTR buffer, UINT chars)
{
    if (!buffer || chars == 0) return FALSE;
    buffer[0] = 0;
    const DWORD bytes = chars * sizeof(WCHAR);
    if (CRegApi(HKEY_CURRENT_USER).QueryString(kRedirectKey, u"RenderEp", u"", buffer, bytes, TRUE)) return TRUE;
    buffer[0] = 0;
    return FALSE;
}

BOOL WriteRedirectRenderEp(LPCWSTR text) { return CRegApi(HKEY_CURRENT_USER).SetString(kRedirectKey, u"RenderEp", text); }

BOOL WriteRedirectHostDevice(LPCWSTR text) { return CRegApi(HKEY_CURRENT_USER).SetString(kRedirectKey, u"HostDevice", text); }

BOOL BuildRedirectSessionKey(LPCWSTR session, LPWSTR out, UINT chars)
{
    if (!session || !session[0]) return FALSE;
    return FormatWideBounded(out, chars, u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge\\Session\\%s", session) == S_OK;
}

BOOL ReadRedirectSessionConfig(LPCWSTR session, DWORD* out)
{
    WCHAR key[kSessionKeyChars] = {};
    if (!BuildRedirectSessionKey(session, key, kSessionKeyChars)) return FALSE;
    const DWORD value = CRegApi(HKEY_CURRENT_USER).QueryDword(key, u"Config", kRedirectConfigAbsent, TRUE);
    if (out) *out = value;
    return value != kRedirectConfigAbsent;
}

BOOL WriteRedirectSessionConfig(LPCWSTR session, DWORD value)
{
    WCHAR key[kSessionKeyChars] = {};
    if (!BuildRedirectSessionKey(session, key, kSessionKeyChars)) return FALSE;
    return CRegApi(HKEY_CURRENT_USER).SetDword(key, u"Config", value);
}

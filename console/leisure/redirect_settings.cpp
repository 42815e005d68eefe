/*
 * Keeps the playback-redirection values in the current user's registry and starts the program that
 * acts on them. A device's state lives under a key built from its endpoint id, so the session
 * functions go through BuildRedirectSessionKey first and fail when it does. The device variants
 * take that id from the manager's endpoint 0. SwitchClassicRedirection joins both halves: it
 * records the new state, runs the program, and puts "Config" back when a start fails.
 */
#include "console/leisure/redirect_settings.h"

#include <string>

#include "console/framework/console_mgr_base.h"
#include "console/framework/console_resource_app.h"
#include "console/framework/program_launch.h"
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
    // A failed query may have left characters behind, so the buffer is emptied again and FALSE
    // comes with an empty text.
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
    // The absent marker doubles as the default, so a stored 0xFFFFFFFF also counts as absent. out
    // receives the marker even when the result is FALSE.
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

DWORD ReadRedirectStartUp()
{
    return CRegApi(HKEY_CURRENT_USER).QueryDword(kRedirectKey, u"StartUp", kRedirectStartUpAbsent, TRUE);
}

BOOL ReadRedirectDeviceConfig(CConsoleMgrBase* manager, DWORD* value)
{
    WCHAR session[kSessionKeyChars] = {};
    if (!manager || !manager->GetEndpointId(0, session, kSessionKeyChars, 0)) return FALSE;
    return ReadRedirectSessionConfig(session, value);
}

// On means exactly onValue: with onValue 2, a stored 1 sets on to FALSE but still returns TRUE.
// When no state can be read, on is left untouched.
BOOL ReadRedirectSessionOn(CConsoleMgrBase* manager, DWORD onValue, BOOL* on)
{
    DWORD config = 0;
    if (!ReadRedirectDeviceConfig(manager, &config)) return FALSE;
    *on = config == onValue;
    return TRUE;
}

BOOL LaunchRedirectProgram(LPCWSTR parameters)
{
    WCHAR folder[kSessionKeyChars] = {};
    CConsoleResourceApp::GetModuleDirectory(folder, kSessionKeyChars);
    std::u16string program(folder);
    program += u"\\KVWEN2.exe";
    return LaunchProgram(nullptr, program.c_str(), parameters);
}

void SwitchClassicRedirection(CConsoleMgrBase* manager, BOOL on, DWORD onValue)
{
    WCHAR session[kSessionKeyChars] = {};
    DWORD before = kRedirectConfigAbsent;
    const BOOL haveSession = manager && manager->GetEndpointId(0, session, kSessionKeyChars, 0);
    if (haveSession) {
        // The old value is read before the write below replaces it, as the rollback at the end
        // needs it.
        ReadRedirectSessionConfig(session, &before);
        WriteRedirectHostDevice(session);
        WriteRedirectSessionConfig(session, on ? onValue : 0);
    }
    BOOL started = FALSE;
    if (on) {
        started = LaunchRedirectProgram(u"/RegKey");
        // Each launch stands left of &&, so it runs even after an earlier failure, while one
        // failure keeps started FALSE.
        started = LaunchRedirectProgram(nullptr) && started;
        started = LaunchRedirectProgram(u"/Config") && started;
    } else {
        started = LaunchRedirectProgram(u"/UnRegKey");
        started = LaunchRedirectProgram(u"/u") && started;
    }
    // The program did not start: the device's state goes back to what it was (off when it had none).
    if (!started && haveSession) WriteRedirectSessionConfig(session, before == kRedirectConfigAbsent ? 0 : before);
}

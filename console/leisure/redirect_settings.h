#pragma once
// The playback-redirection settings the Leisure screens keep in the redirection program's key of the
// current user: the target endpoint ("RenderEp"), the console's device ("HostDevice") and each device's
// state ("Config" under "Session\<device>"). Every call opens and closes the key.
#include "platform/win32/win32_types.h"

class CConsoleMgrBase;

inline constexpr char16_t kRedirectKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge";
// "Config" when it is absent.
constexpr DWORD kRedirectConfigAbsent = 0xFFFFFFFF;

// "RenderEp" into the buffer (chars characters); the empty text and FALSE when absent or unreadable.
BOOL ReadRedirectRenderEp(LPWSTR buffer, UINT chars);
BOOL WriteRedirectRenderEp(LPCWSTR text);
BOOL WriteRedirectHostDevice(LPCWSTR text);
// The session's subkey into out (chars characters); FALSE for an empty session, and for one whose key would
// be cut (a cut name would be another device's key). A '\' in the session nests the key, as the
// redirection program reads it.
BOOL BuildRedirectSessionKey(LPCWSTR session, LPWSTR out, UINT chars);
// The session's "Config" (kRedirectConfigAbsent when absent) into out when out is given; TRUE when it is
// present. FALSE, out untouched, without a session key.
BOOL ReadRedirectSessionConfig(LPCWSTR session, DWORD* out);
BOOL WriteRedirectSessionConfig(LPCWSTR session, DWORD value);

// The redirection program's start-up state ("StartUp"; kRedirectStartUpAbsent when absent).
constexpr DWORD kRedirectStartUpAbsent = 65535;
DWORD ReadRedirectStartUp();
// Whether the console's device (its endpoint 0) has redirection on as a screen writes it (its onValue):
// FALSE without a device id or a "Config".
BOOL ReadRedirectSessionOn(CConsoleMgrBase* manager, DWORD onValue, BOOL* on);
// The console's device's "Config" into value; FALSE without a device id or a "Config".
BOOL ReadRedirectDeviceConfig(CConsoleMgrBase* manager, DWORD* value);
// Redirection of the console's device switched on the classic model: the device and its "Config" (onValue,
// or 0 when off) recorded, then the redirection program ("KVWEN2.exe" beside the console library) started
// with "/RegKey", nothing and "/Config", or with "/UnRegKey" and "/u". When a start fails, "Config" goes
// back to what it was (0 when it had none): the state never claims what the program did not do.
void SwitchClassicRedirection(CConsoleMgrBase* manager, BOOL on, DWORD onValue);
// Starts the redirection program beside the console library with the parameters (NULL: none); TRUE when
// it started.
BOOL LaunchRedirectProgram(LPCWSTR parameters);

/*
 * Turns a command line into one switch and acts on it, answering with an exit code. RunWenbridge
 * hands its arguments to ParseWenbridgeSwitch; the registry key and the test lead to work, while
 * the other known switches, and no switch at all, return 0 without doing anything. The test takes
 * its texts from a resource library in the caller's folder.
 */
#include "outside/wenbridge/wenbridge.h"

#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/message_box.h"

namespace {

constexpr char16_t kWenbridgeKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Wenbridge";
constexpr UINT kTextChars = 1024;

struct SwitchName {
    const char16_t* text;
    WenbridgeSwitch value;
};
constexpr SwitchName kSwitches[] = {
    {u"/RegKey", WenbridgeSwitch::RegKey}, {u"/Config", WenbridgeSwitch::Config}, {u"/UnRegKey", WenbridgeSwitch::UnRegKey},
    {u"/u", WenbridgeSwitch::Unload},      {u"/Test", WenbridgeSwitch::Test},
};

std::u16string Text(HMODULE resources, UINT id)
{
    // Zeroed first, so a null library or a missing string gives an empty text.
    WCHAR text[kTextChars] = {};
    if (resources) LoadStringW(resources, id, text, kTextChars);
    return text;
}

// The test as far as the stand-in goes: it is offered, and with no device of its own to try it finds none.
int RunTest(const std::u16string& folder)
{
    HMODULE resources = LoadLibraryW((folder + u"\\KVWEN.crl").c_str());
    if (!resources) return 1;
    const std::u16string caption = Text(resources, 1);
    // Cancelling skips the second box, yet the test still returns 0; 1 is kept for a library that
    // did not load.
    if (MessageBoxW(nullptr, Text(resources, 3).c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) == IDOK)
        MessageBoxW(nullptr, Text(resources, 7).c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    FreeLibrary(resources);
    return 0;
}

}  // namespace

WenbridgeSwitch ParseWenbridgeSwitch(const std::vector<std::u16string>& arguments)
{
    if (arguments.empty()) return WenbridgeSwitch::Run;
    if (arguments.size() > 1) return WenbridgeSwitch::Unknown;
    // The match is exact and case-sensitive: "/regkey" falls through to Unknown and the program
    // returns 2.
    for (const SwitchName& known : kSwitches)
        if (arguments[0] == known.text) return known.value;
    return WenbridgeSwitch::Unknown;
}

int RunWenbridge(const std::vector<std::u16string>& arguments, const std::u16string& folder)
{
    switch (ParseWenbridgeSwitch(arguments)) {
    case WenbridgeSwitch::Unknown:
        return 2;
    case WenbridgeSwitch::RegKey: {
        HKEY key = nullptr;
        // Opens the key when it already exists, so repeating the switch still succeeds.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kWenbridgeKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 1;
        RegCloseKey(key);
        return 0;
    }
    case WenbridgeSwitch::Test:
        return RunTest(folder);
    default:
        return 0;
    }
}

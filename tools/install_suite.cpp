// install_suite: what the system's installer does on this machine. Registers every component library
// through its DllRegisterServer and the platform's in-process servers, writes the "App Paths" entries of
// the programs, the folder of the skin engine and its sister libraries, the system folder, and the card's mixer roles into
// the registry store (SPX_REGISTRY_FILE, or the default store).
//   install_suite [--manifest <file>] [--component <library>]... [--program <Name.exe> <program>]...
//                 [--server <CLSID> <library>]... [--theme <folder>] [--system <folder>]
// Without arguments it reads install-manifest.txt of the build folder it was built in.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/com/unknown.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"

namespace {

// For a library that is registered by writing its key directly: unlike a component, it is not
// loaded here, so it needs no DllRegisterServer.
struct Server {
    std::string clsid;  // "{...}"
    std::string path;   // the Linux file
};

struct Program {
    std::string name;  // "Startdesk.exe"
    std::string path;  // the Linux file
};

// Lets the library write its own registry entries by loading it and calling its exported
// DllRegisterServer. Returns false if it does not load, lacks the export or reports a failing
// HRESULT.
bool RegisterComponent(const std::string& path)
{
    const std::u16string windowsPath = LinuxPathToWindows(std::filesystem::absolute(path).string());
    HMODULE module = LoadLibraryW(windowsPath.c_str());
    if (!module) {
        std::fprintf(stderr, "install_suite: cannot load %s\n", path.c_str());
        return false;
    }
    auto registerServer = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
    // A library without the export counts as E_FAIL, so it takes the same error path as a failed
    // registration.
    const HRESULT hr = registerServer ? registerServer() : E_FAIL;
    // The function's code lives in the module, so the module is released only after the call, and
    // on failure as well as success.
    FreeLibrary(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "install_suite: %s: registration failed (0x%08X)\n", path.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    std::printf("registered %s\n", path.c_str());
    return true;
}

// Writes a REG_SZ value; a null name sets the key's default value. The size is in bytes and
// includes the terminating null: "Flat" gives (4 + 1) * 2 = 10.
LONG SetText(HKEY key, const WCHAR* name, const std::u16string& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// Writes the full path of the program as the default value of its App Paths key and its folder as
// "Path". Returns false on a bad name or at the first registry error; a key created before the
// error stays.
bool WriteAppPath(const Program& program)
{
    // An empty name would address the App Paths key itself, and a separator would create nested
    // keys, so both are refused, as is a name that does not convert.
    const auto name = Utf8ToUtf16(program.name);
    // The entry is one key element named after the program's file.
    if (!name || name->empty() || name->find_first_of(u"\\/") != std::u16string::npos) {
        std::fprintf(stderr, "install_suite: bad program name %s\n", program.name.c_str());
        return false;
    }
    const std::filesystem::path file = std::filesystem::absolute(program.path);
    const std::u16string full = LinuxPathToWindows(file.string(), true);
    const std::u16string folder = LinuxPathToWindows(file.parent_path().string());
    const std::u16string subKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + *name;
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        error = SetText(key, nullptr, full);
        if (error == ERROR_SUCCESS) error = SetText(key, u"Path", folder);
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot write the App Paths entry of %s (%d)\n", program.name.c_str(),
                     static_cast<int>(error));
        return false;
    }
    std::printf("App Paths %s = %s\n", program.name.c_str(), Utf16ToUtf8Lossy(full).c_str());
    return true;
}

// HKCR "CLSID\{...}\InprocServer32", default value: the library's Windows path.
bool WriteServer(const Server& server)
{
    // The class id is parsed only to check its form; the key name uses the text as given. Whether
    // the library exists is not checked.
    const auto clsid = Utf8ToUtf16(server.clsid);
    if (!clsid || !GuidFromString(*clsid)) {
        std::fprintf(stderr, "install_suite: bad class id %s\n", server.clsid.c_str());
        return false;
    }
    const std::u16string path = LinuxPathToWindows(std::filesystem::absolute(server.path).string());
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + *clsid + u"\\InprocServer32").c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = SetText(key, nullptr, path);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot register the server %s (%d)\n", server.clsid.c_str(), static_cast<int>(result));
        return false;
    }
    std::printf("server %s = %s\n", server.clsid.c_str(), Utf16ToUtf8Lossy(path).c_str());
    return true;
}

// HKLM "Software\Tavrin Tech\Theme\Version_1" value "Path": the folder, with its final backslash.
bool WriteThemeFolder(const std::string& folder)
{
    const std::u16string path = LinuxPathToWindows(std::filesystem::absolute(folder).string()) + u"\\";
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = SetText(key, u"Path", path);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot write the skin folder (%d)\n", static_cast<int>(result));
        return false;
    }
    std::printf("Theme Path = %s\n", Utf16ToUtf8Lossy(path).c_str());
    return true;
}

// The folder of the system's own libraries, as GetSystemDirectoryW reads it.
bool WriteSystemFolder(const std::string& folder)
{
    const std::u16string path = LinuxPathToWindows(std::filesystem::absolute(folder).string());
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSystemFolderKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = SetText(key, kSystemFolderValue, path);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot write the system folder (%d)\n", static_cast<int>(result));
        return false;
    }
    std::printf("System folder = %s\n", Utf16ToUtf8Lossy(path).c_str());
    return true;
}

// The card's mixer roles (HKLM, under the card's mixer key) and the wave mapper's preferred devices (HKCU).
bool WriteCardSettings()
{
    // One status runs through both halves: the first failure skips the later writes, so the wave
    // mapper's devices are set only when all mixer roles were written. What was already written
    // stays.
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimCardMixerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        for (const SimCardMixerRole& role : kSimCardMixerRoles)
            if (result == ERROR_SUCCESS) result = SetText(key, role.Name, role.Role);
        RegCloseKey(key);
    }
    if (result == ERROR_SUCCESS)
        result = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Multimedia\\Sound Mapper", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = SetText(key, u"Playback", kSimCardName);
        if (result == ERROR_SUCCESS) result = SetText(key, u"Record", kSimCardName);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot write the card's settings (%d)\n", static_cast<int>(result));
        return false;
    }
    std::printf("card settings written\n");
    return true;
}

// The media-center control's installed version (under its resource library's language, 1033) and the
// seven-band equaliser presets it offers on the older cards.
struct FactoryPreset {
    const char16_t* Key;
    const char16_t* Name;
    // Bands[0] to Bands[6] become the values "Band 1" to "Band 7". They are kept as text because
    // SetText writes only strings.
    const char16_t* Bands[7];
};
// Each entry becomes one subkey. Rock, for example, creates "Preset 02" with Friendly Name "Rock",
// "Band 1" = "4.5", "Band 4" = "-1" and "Band 7" = "4.5".
constexpr FactoryPreset kFactoryPresets[] = {
    {u"Preset 01", u"Flat", {u"0", u"0", u"0", u"0", u"0", u"0", u"0"}},
    {u"Preset 02", u"Rock", {u"4.5", u"3", u"0", u"-1", u"0", u"3", u"4.5"}},
    {u"Preset 03", u"Jazz", {u"3", u"2", u"1", u"2", u"-1", u"1", u"3"}},
    {u"Preset 04", u"Classical", {u"3", u"2", u"0", u"0", u"0", u"2", u"3"}},
    {u"Preset 05", u"Pop", {u"-1", u"1", u"3", u"3", u"1", u"-1", u"-1"}},
    {u"Preset 06", u"Vocal", {u"-2", u"-1", u"1", u"3", u"2", u"0", u"-1"}},
};

// Writes the version first, then the presets one key at a time, and stops at the first error; the
// presets finished by then remain in the registry.
bool WriteMediaCenterSettings()
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Software Installed\\TC MediaCenter\\1033", 0,
                                  nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = SetText(key, u"Version", u"1.0.0.1");
        RegCloseKey(key);
    }
    const std::u16string presets = u"Software\\Tavrin Tech\\Tonecaster For Media Center\\Graphic EQ\\7 Bands\\Presets\\";
    for (const FactoryPreset& preset : kFactoryPresets) {
        if (result != ERROR_SUCCESS) break;
        result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (presets + preset.Key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (result != ERROR_SUCCESS) break;
        result = SetText(key, u"Friendly Name", preset.Name);
        // The status in the loop condition ends the bands at the first failed write, while the
        // close below still runs.
        for (int band = 0; band < 7 && result == ERROR_SUCCESS; ++band)
            result = SetText(key, (u"Band " + Utf8ToUtf16Lossy(std::to_string(band + 1))).c_str(), preset.Bands[band]);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "install_suite: cannot write the media-center settings (%d)\n", static_cast<int>(result));
        return false;
    }
    std::printf("media-center settings written\n");
    return true;
}

// Reads one entry per line, a kind word followed by its values, and adds to what the caller
// already collected: lists grow, while a theme or system line replaces the earlier folder. Returns
// false at the first malformed line, with the entries before it already added.
bool ReadManifest(const std::string& path, std::vector<std::string>& components, std::vector<Program>& programs,
                  std::vector<Server>& servers, std::string& themeFolder, std::string& systemFolder)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "install_suite: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        // Empty lines and lines of blanks are skipped. There is no comment syntax; any other
        // unknown first word is an error.
        if (!(words >> kind)) continue;
        std::string rest;
        // The rest of the line after the blanks is the path, so it may contain spaces, and
        // trailing ones are kept. With no path, the read fails and the line falls through to the
        // error branch at the end.
        if (kind == "component" && std::getline(words >> std::ws, rest)) {
            components.push_back(rest);
        } else if (kind == "theme" && std::getline(words >> std::ws, rest)) {
            themeFolder = rest;
        } else if (kind == "system" && std::getline(words >> std::ws, rest)) {
            systemFolder = rest;
        } else if (kind == "server") {
            Server server;
            if (!(words >> server.clsid) || !std::getline(words >> std::ws, server.path)) return false;
            servers.push_back(server);
        } else if (kind == "program") {
            Program p;
            // "program Startdesk.exe /opt/my apps/startdesk" gives the name Startdesk.exe and the
            // path /opt/my apps/startdesk. A name containing a blank can be given only on the
            // command line.
            if (!(words >> p.name) || !std::getline(words >> std::ws, p.path)) return false;
            programs.push_back(p);
        } else {
            std::fprintf(stderr, "install_suite: bad manifest line: %s\n", line.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Collects the entries from the arguments and then the manifest, and only then writes to the
// registry. Exit code 0 means all steps worked, 1 a manifest that could not be read or a failed
// step, 2 wrong usage.
int main(int argc, char** argv)
{
    std::vector<std::string> components;
    std::vector<Program> programs;
    std::vector<Server> servers;
    std::string manifest;
    std::string themeFolder;
    std::string systemFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option matches only if its values are present, so a trailing --theme without a folder
        // ends in the usage message.
        if (arg == "--manifest" && i + 1 < argc) manifest = argv[++i];
        else if (arg == "--component" && i + 1 < argc) components.push_back(argv[++i]);
        else if (arg == "--program" && i + 2 < argc) programs.push_back({argv[i + 1], argv[i + 2]}), i += 2;
        else if (arg == "--theme" && i + 1 < argc) themeFolder = argv[++i];
        else if (arg == "--system" && i + 1 < argc) systemFolder = argv[++i];
        else if (arg == "--server" && i + 2 < argc) servers.push_back({argv[i + 1], argv[i + 2]}), i += 2;
        else {
            std::fprintf(stderr, "usage: install_suite [--manifest <file>] [--component <library>]... "
                                 "[--program <Name.exe> <program>]... [--server <CLSID> <library>]... [--theme <folder>] [--system <folder>]\n");
            return 2;
        }
    }
    // argc is 1 when only the program name was passed; with any argument, a manifest is read only
    // if --manifest names one.
    if (argc == 1) manifest = std::filesystem::path(INSTALL_MANIFEST_PATH).string();
    // A bad manifest stops the run before anything is registered. Its entries follow those from
    // the command line, and its folders override them.
    if (!manifest.empty() && !ReadManifest(manifest, components, programs, servers, themeFolder, systemFolder)) return 1;
    bool ok = true;
    // Each call stands to the left of "&& ok" so that it still runs after an earlier failure; the
    // other order would skip it. One failed step keeps ok false to the end.
    for (const auto& c : components) ok = RegisterComponent(c) && ok;
    for (const auto& p : programs) ok = WriteAppPath(p) && ok;
    for (const auto& server : servers) ok = WriteServer(server) && ok;
    if (!themeFolder.empty()) ok = WriteThemeFolder(themeFolder) && ok;
    if (!systemFolder.empty()) ok = WriteSystemFolder(systemFolder) && ok;
    // The card and media-center settings do not depend on the arguments and are written in each
    // run that gets this far.
    ok = WriteCardSettings() && ok;
    ok = WriteMediaCenterSettings() && ok;
    return ok ? 0 : 1;
}

// Wenbridge: the program's entry.
#include <string>
#include <vector>

#include "outside/wenbridge/wenbridge.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/display.h"

int main(int argc, char** argv)
{
    // Takes argc by address, so it runs before the loop below reads the count; a result other than
    // zero ends the program with that code.
    if (const int failed = TakeDisplaySwitch(&argc, argv)) return failed;
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToUtf16Lossy(argv[i]));
    // Its resources sit beside it.
    WCHAR path[260] = {};
    GetModuleFileNameW(nullptr, path, 260);
    std::u16string folder(path);
    // Z:\bin\wenbridge.exe gives Z:\bin; a path without a backslash gives an empty folder.
    folder.resize(folder.rfind(u'\\') == std::u16string::npos ? 0 : folder.rfind(u'\\'));
    return RunWenbridge(arguments, folder);
}

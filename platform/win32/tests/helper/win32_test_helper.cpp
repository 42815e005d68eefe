// A second process for the tests: holds named objects, waits on them, or reports what it was started with.
//   mutex <name> <result file> [own]  creates the mutex, writes GetLastError to the file, then waits to be killed
//   wait-event <name> <ms>            exit 0 when the event is signalled in time, 1 on time-out, 3 on failure
//   set-event <name>                  exit 0 once the event is set, 3 on failure
//   args <out file> [argument...]     writes the working folder and each argument, NUL-terminated; exit 7
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/win32/sync_objects.h"

namespace {

std::u16string Wide(const char* text) { return Utf8ToUtf16Lossy(text); }

void WriteWhole(const std::string& path, const std::string& content)
{
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary) << content;
    std::rename(part.c_str(), path.c_str());  // the reader never sees half a result
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 3;
    const std::string command = argv[1];
    if (command == "mutex" && argc >= 4) {
        const BOOL own = argc >= 5 && std::strcmp(argv[4], "own") == 0;
        HANDLE mutex = CreateMutexW(nullptr, own, Wide(argv[2]).c_str());
        WriteWhole(argv[3], std::to_string(mutex ? GetLastError() : 0xFFFFFFFFu));
        for (;;) pause();  // ends only when killed, without closing anything
    }
    if (command == "wait-event" && argc == 4) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, Wide(argv[2]).c_str());
        if (!event) return 3;
        const DWORD result = WaitForSingleObject(event, static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(event);
        return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : 3;
    }
    if (command == "set-event" && argc == 3) {
        HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[2]).c_str());
        if (!event || !SetEvent(event)) return 3;
        CloseHandle(event);
        return 0;
    }
    if (command == "args" && argc >= 3) {
        std::string content = std::filesystem::current_path().string() + '\0';
        for (int i = 3; i < argc; ++i) content += std::string(argv[i]) + '\0';
        WriteWhole(argv[2], content);
        return 7;
    }
    return 3;
}

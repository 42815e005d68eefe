/*
 * Starts programs and represents each start by two kernel objects, one for the process and one for
 * its thread, which callers reach through handles. CreateProcessW settles the program, the folder
 * and the error first, then records or spawns, then builds the objects. For a spawned program a
 * detached thread waits and passes its status to Ended, which signals both objects.
 * GetExitCodeProcess reads the code from the process object, whether or not the program has ended.
 */
#include "platform/win32/process.h"

#include <sys/wait.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "platform/wdm/object_manager.h"
#include "platform/win32/launch.h"
#include "platform/win32/path_map.h"
#include "platform/win32/shell.h"

namespace {

// IsProcessOrThreadObject compares types by address, so the identity of these two objects counts,
// not their names.
OBJECT_TYPE g_processType{"Process", nullptr};
OBJECT_TYPE g_threadType{"Thread", nullptr};

// Both start with their event, so the kernel's wait takes them as dispatcher objects.
struct ProcessBody {
    KEVENT Ended;
    // Holds STILL_ACTIVE until Ended swaps in the final code; the reaper thread may write it while
    // a caller reads it.
    volatile LONG ExitCode;
};
struct ThreadBody {
    KEVENT Ended;
};

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The program token of a command line: up to the closing quote when it starts with one, else up to the
// first blank; no backslash escapes, as the platform reads a program name.
std::u16string_view ProgramToken(std::u16string_view line, std::u16string_view* rest)
{
    size_t end = 0;
    std::u16string_view token;
    if (!line.empty() && line[0] == u'"') {
        // For the line "Z:\a b.exe" -x the token is the text between the quotes and the rest
        // starts at the blank before -x. Without a closing quote the token runs to the end of the
        // line and the rest is empty.
        end = line.find(u'"', 1);
        token = line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
        end = end == std::u16string_view::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(u" \t");
        if (end == std::u16string_view::npos) end = line.size();
        token = line.substr(0, end);
    }
    *rest = line.substr(end);
    return token;
}

void Ended(ProcessBody* process, ThreadBody* thread, LONG exitCode)
{
    // The code is stored before the events are set, so a waiter woken by either object reads the
    // final code.
    InterlockedExchange(&process->ExitCode, exitCode);
    KeSetEvent(&thread->Ended, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&process->Ended, IO_NO_INCREMENT, FALSE);
}

}  // namespace

bool IsProcessOrThreadObject(PVOID object)
{
    const POBJECT_TYPE type = kernel_host::TypeOfObject(object);
    return type == &g_processType || type == &g_threadType;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    if (!startupInfo || !processInformation) return Fail(ERROR_INVALID_PARAMETER);
    if (environment || (creationFlags & CREATE_SUSPENDED)) return Fail(ERROR_NOT_SUPPORTED);
    const std::u16string_view line = commandLine ? std::u16string_view(commandLine) : std::u16string_view();
    std::u16string_view rest;
    const std::u16string_view token = ProgramToken(line, &rest);
    // Even when applicationName names the program, the first token of the command line is left out
    // of the arguments.
    const std::u16string_view file = applicationName ? std::u16string_view(applicationName) : token;
    if (file.empty()) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string_view directory =
        currentDirectory ? std::u16string_view(currentDirectory) : std::u16string_view();
    const int show = (startupInfo->dwFlags & STARTF_USESHOWWINDOW) ? startupInfo->wShowWindow : SW_SHOWNORMAL;

    // What a start would give, decided before any start or record. Only an absolute path names a
    // program: nothing is looked for through a search path or the current directory.
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> program;
    std::optional<std::string> folder;
    // The assignment inside the test fills program, which the next branch and the spawn
    // dereference.
    if (!IsAbsoluteWindowsPath(file) || !(program = WindowsPathToLinux(file))) {
        error = ERROR_FILE_NOT_FOUND;
    } else if (const launch::Check check = launch::CheckProgram(*program); check != launch::Check::Ok) {
        error = check == launch::Check::Missing ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    } else if (!directory.empty() && (!(folder = WindowsPathToLinux(directory)) || !launch::IsFolder(*folder))) {
        error = ERROR_DIRECTORY;
    }
    const char* recordFile = launch::RecordFile();
    // A start that would fail is recorded too, before its error is returned; a record that cannot
    // be written fails the call.
    if (recordFile && !launch::Record(recordFile, u"", file, rest, directory, show)) return Fail(ERROR_ACCESS_DENIED);
    if (error != ERROR_SUCCESS) return Fail(error);

    pid_t pid = 0;
    if (!recordFile) {
        // Spawn reports failure as an errno value, mapped below to the nearest Windows code.
        const int spawnError = launch::Spawn(*program, SplitCommandLine(rest), folder ? &*folder : nullptr, &pid);
        if (spawnError != 0)
            return Fail(spawnError == ENOENT ? ERROR_FILE_NOT_FOUND
                        : spawnError == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                        : spawnError == ENOEXEC ? ERROR_BAD_EXE_FORMAT
                                                : ERROR_ACCESS_DENIED);
    }
    auto* process = kernel_host::NewObject<ProcessBody>(&g_processType);
    auto* thread = kernel_host::NewObject<ThreadBody>(&g_threadType);
    KeInitializeEvent(&process->Ended, NotificationEvent, FALSE);
    KeInitializeEvent(&thread->Ended, NotificationEvent, FALSE);
    process->ExitCode = STILL_ACTIVE;
    if (recordFile) {
        // Nothing was started, so both objects are signalled at once and the ids handed out are 0.
        Ended(process, thread, 0);
    } else {
        // The reaper keeps both objects until the program ends, whether or not handles remain.
        ObReferenceObject(process);
        // Taken before the thread starts, since the caller may close both handles before the
        // lambda first runs.
        ObReferenceObject(thread);
        std::thread([pid, process, thread] {
            int status = 0;
            // A signal handler can interrupt the wait before the program ends, so the wait is
            // repeated.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // An exit status of 3 gives 3; a program killed by signal 9 gives 137.
            Ended(process, thread, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            ObDereferenceObject(process);
            ObDereferenceObject(thread);
        }).detach();
    }
    // The references of NewObject go to the handles.
    HANDLE processHandle = nullptr, threadHandle = nullptr;
    kernel_host::CreateHandle(process, PROCESS_ALL_ACCESS, UserMode, &processHandle);
    kernel_host::CreateHandle(thread, THREAD_ALL_ACCESS, UserMode, &threadHandle);
    ObDereferenceObject(process);
    ObDereferenceObject(thread);
    *processInformation = {processHandle, threadHandle, static_cast<DWORD>(pid), static_cast<DWORD>(pid)};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
    PVOID object = nullptr;
    // Asking for the process type keeps a thread handle from being read as a ProcessBody.
    const NTSTATUS status = ObReferenceObjectByHandle(process, 0, &g_processType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return Fail(ERROR_INVALID_HANDLE);
    *exitCode = static_cast<DWORD>(static_cast<ProcessBody*>(object)->ExitCode);
    ObDereferenceObject(object);
    return TRUE;
}

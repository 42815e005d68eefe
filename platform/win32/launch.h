#pragma once
// What ShellExecuteW and CreateProcessW share: the launch record that tests read instead of a start,
// the checks a program and its working folder pass, and the start itself (posix_spawn, no shell).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launch {

// The record file named by SPX_LAUNCH_RECORD, or null when launches really start.
const char* RecordFile();
// Appends one launch to the record file; false when it cannot be written.
bool Record(const char* recordFile, std::u16string_view verb, std::u16string_view file, std::u16string_view parameters,
            std::u16string_view directory, int show);

// A field of a record line back to its text; nullopt for a malformed escape.
std::optional<std::u16string> Unescape(std::string_view text);

enum class Check { Ok, Missing, NotProgram };
// Whether the Linux path names an executable regular file.
Check CheckProgram(const std::string& program);
bool IsFolder(const std::string& folder);

// Starts the program with argv[0] = its path and the arguments after it, in the folder (or the caller's
// when null). Returns 0 and the child's id, or the errno of the failed start. The caller reaps the child.
int Spawn(const std::string& program, const std::vector<std::u16string>& arguments, const std::string* folder,
          pid_t* pid);

}  // namespace launch

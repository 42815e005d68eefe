/*
 * Turns a launch into either a tab-separated line appended to a record file or a real child
 * process; RecordFile's result tells a caller which of the two applies. Text fields are escaped
 * before they are joined, so a tab or newline inside one cannot split the record, and Unescape
 * reverses that for a reader. The checks and the start take Linux paths, and Spawn runs no check
 * itself.
 */
#include "platform/win32/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/wide_string.h"
#include "platform/win32/shell.h"

extern char** environ;

namespace launch {
namespace {

std::string Escape(std::u16string_view text)
{
    std::string out;
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all above 0x7F,
    // so none matches an escaped one.
    for (char c : Utf16ToUtf8Lossy(text)) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace

std::optional<std::u16string> Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the escaped character; a backslash that ends the text has none, so the field
        // is malformed.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return Utf8ToUtf16(out);
}

const char* RecordFile()
{
    const char* file = std::getenv(kLaunchRecordVariable);
    // A variable set to an empty string counts as unset.
    return file && *file ? file : nullptr;
}

bool Record(const char* recordFile, std::u16string_view verb, std::u16string_view file, std::u16string_view parameters,
            std::u16string_view directory, int show)
{
    const std::string line = Escape(verb) + '\t' + Escape(file) + '\t' + Escape(parameters) + '\t' +
                             Escape(directory) + '\t' + std::to_string(show) + '\n';
    const int fd = open(recordFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // One write per record keeps lines whole when several processes record at once.
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok;
}

Check CheckProgram(const std::string& program)
{
    struct stat info {};
    if (stat(program.c_str(), &info) != 0) return Check::Missing;
    // Folders can pass the X_OK test too, so the regular file test must stand beside it.
    if (!S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) return Check::NotProgram;
    return Check::Ok;
}

bool IsFolder(const std::string& folder)
{
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int Spawn(const std::string& program, const std::vector<std::u16string>& arguments, const std::string* folder,
          pid_t* pid)
{
    std::vector<std::string> args{program};
    for (const auto& a : arguments) args.push_back(Utf16ToUtf8Lossy(a));
    std::vector<char*> argv;
    // The pointers are taken only once args is complete, since a growing vector would move its
    // strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace launch

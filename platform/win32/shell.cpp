/*
 * Carries out shell calls on Linux: starting programs, finding special folders, choosing a folder
 * and asking about a file. ShellExecuteW first works out the result a start would give, then
 * either writes a launch record or starts the program through Spawn; ReadLaunchRecords reads such
 * records back. SHBrowseForFolderW shows no dialog: it notes each request and takes its answer
 * from a queue filled by ScriptBrowseForFolderAnswer, both kept in one BrowseState under a lock.
 * Windows paths are mapped to Linux ones before the file system is touched.
 */
#include "platform/win32/shell.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/wide_string.h"
#include "platform/win32/launch.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(code)); }
// ShellExecuteW reports success by a value above 32; the SE_ERR codes lie below that.
constexpr int kStarted = 42;

// Starts the program on its own and reaps it when it ends, so it leaves no zombie behind.
int Spawn(const std::string& program, const std::vector<std::u16string>& arguments, const std::string* folder)
{
    pid_t pid = 0;
    const int error = launch::Spawn(program, arguments, folder, &pid);
    if (error != 0) return error == ENOMEM ? SE_ERR_OOM : (error == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
    // The thread outlives this call, so it takes pid by value. Waiting here instead would block
    // the caller until the program ends.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return kStarted;
}

// An absolute path names the program; a bare file name ("Pivotrun.exe") is looked for only in the
// running program's own folder, never through a search path or the current directory.
std::optional<std::string> ResolveProgram(std::u16string_view file)
{
    if (IsAbsoluteWindowsPath(file)) return WindowsPathToLinux(file);
    // Separators and colons are refused so that a relative path such as "sub\a.exe" or "C:a.exe"
    // cannot lead out of the program's folder.
    if (file.empty() || file.find_first_of(u"\\/:") != std::u16string_view::npos || file == u"." || file == u"..")
        return std::nullopt;
    WCHAR self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length of MAX_PATH or more means the path did not fit, and a cut path would name the wrong
    // folder.
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    std::u16string path(self, length);
    // Keeps the last backslash: "C:\App\Main.exe" becomes "C:\App\", ready for the file name to be
    // appended.
    path.resize(path.find_last_of(u'\\') + 1);
    return WindowsPathToLinux(path + std::u16string(file));
}

}  // namespace

// Splits at spaces and tabs outside quotes. Quotes are dropped but may enclose blanks or an empty
// argument, so "" yields one empty string. An unclosed quote runs to the end of the text.
std::vector<std::u16string> SplitCommandLine(std::u16string_view text)
{
    std::vector<std::u16string> out;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i == text.size()) return out;
        std::u16string arg;
        bool quoted = false;
        while (i < text.size()) {
            const char16_t c = text[i];
            if (c == u'\\') {
                size_t n = 0;
                while (i < text.size() && text[i] == u'\\') ++n, ++i;
                // Backslashes are special only before a quote, where each pair gives one. Three
                // and a quote give one backslash and a literal quote; two and a quote give one
                // backslash, and the quote is left for the next pass to open or close quoting.
                if (i < text.size() && text[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
            } else if (c == u'"') {
                // Inside quotes a doubled quote is a literal one and quoting goes on: "a""b" is
                // the single argument a"b.
                if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            } else {
                arg += c;
                ++i;
            }
        }
        out.push_back(std::move(arg));
    }
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show)
{
    if (!file) return Result(SE_ERR_FNF);
    const std::u16string_view verbText = verb ? std::u16string_view(verb) : std::u16string_view();
    const std::u16string_view parameterText = parameters ? std::u16string_view(parameters) : std::u16string_view();
    const std::u16string_view directoryText = directory ? std::u16string_view(directory) : std::u16string_view();

    // What a start would give, decided before any start or record.
    int result = kStarted;
    std::optional<std::string> program;
    std::optional<std::string> folder;
    // The order of this chain matters: program and folder are assigned inside the conditions, and
    // the later checks dereference them. The first failing step sets the result, so a bad verb is
    // reported even when the file is missing too.
    if (!verbText.empty() && !WideEqualNoCase(verbText, u"open")) {
        result = SE_ERR_NOASSOC;
    } else if (!(program = ResolveProgram(file))) {
        result = SE_ERR_FNF;
    } else if (!directoryText.empty() && !(folder = WindowsPathToLinux(directoryText))) {
        result = SE_ERR_PNF;
    } else if (const launch::Check check = launch::CheckProgram(*program); check != launch::Check::Ok) {
        result = check == launch::Check::Missing ? SE_ERR_FNF : SE_ERR_NOASSOC;  // documents are not opened
    } else if (folder && !launch::IsFolder(*folder)) {
        result = SE_ERR_PNF;
    }
    // With a record file nothing is started. The request is written down even when it would fail,
    // and the caller gets the result worked out above, or access denied when the record cannot be
    // written.
    if (const char* recordFile = launch::RecordFile()) {
        if (!launch::Record(recordFile, verbText, file, parameterText, directoryText, show))
            return Result(SE_ERR_ACCESSDENIED);
        return Result(result);
    }
    if (result != kStarted) return Result(result);
    // A null folder tells launch::Spawn that no directory was given.
    return Result(Spawn(*program, SplitCommandLine(parameterText), folder ? &*folder : nullptr));
}

std::optional<std::vector<LaunchRecord>> ReadLaunchRecords(const std::string& linuxPath)
{
    std::ifstream in(linuxPath);
    if (!in) return std::nullopt;
    std::vector<LaunchRecord> records;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        // One malformed line rejects the whole file. Empty fields before the last still count,
        // since their tabs delimit them.
        if (fields.size() != 5) return std::nullopt;
        LaunchRecord r;
        auto verb = launch::Unescape(fields[0]), file = launch::Unescape(fields[1]),
             params = launch::Unescape(fields[2]), dir = launch::Unescape(fields[3]);
        if (!verb || !file || !params || !dir) return std::nullopt;
        r.verb = *verb, r.file = *file, r.parameters = *params, r.directory = *dir;
        r.show = std::atoi(fields[4].c_str());
        // The arguments are not stored in the record; they are split again by the function
        // ShellExecuteW uses, so they match what a start would pass.
        r.arguments = SplitCommandLine(r.parameters);
        records.push_back(std::move(r));
    }
    return records;
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path)
{
    if (!path) return E_INVALIDARG;
    // Emptied first, so every failure below leaves an empty string.
    path[0] = 0;
    // The create flag is removed only for the comparison; folder keeps it for the test further
    // down.
    const int which = folder & ~CSIDL_FLAG_CREATE;
    const char* home = std::getenv("HOME");
    std::filesystem::path linux;
    if (which == CSIDL_PROGRAM_FILES) {
        // Environment values count only when they are absolute; an unset or relative one falls
        // through to the next source, with HOME last.
        if (const char* chosen = std::getenv("SPX_PROGRAM_FILES"); chosen && chosen[0] == '/') {
            linux = chosen;
        } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
            linux = std::filesystem::path(data) / "spatifex" / "Program Files";
        } else if (home && home[0] == '/') {
            linux = std::filesystem::path(home) / ".local" / "share" / "spatifex" / "Program Files";
        } else {
            return E_FAIL;
        }
    } else if (which == CSIDL_MYMUSIC) {
        if (const char* music = std::getenv("XDG_MUSIC_DIR"); music && music[0] == '/') {
            linux = music;
        } else if (home && home[0] == '/') {
            linux = std::filesystem::path(home) / "Music";
        } else {
            return E_FAIL;
        }
    } else {
        return E_INVALIDARG;
    }
    std::error_code error;
    // The error of the creation is not looked at, because the directory check below decides: it
    // fails when nothing was created and also when a plain file has that name.
    if (folder & CSIDL_FLAG_CREATE) std::filesystem::create_directories(linux, error);
    if (!std::filesystem::is_directory(linux, error)) return E_FAIL;
    const std::u16string windows = LinuxPathToWindows(linux.lexically_normal().string());
    // At most 259 characters pass, which leaves room for the terminator in a buffer of MAX_PATH.
    if (windows.size() >= MAX_PATH) return E_FAIL;
    windows.copy(path, windows.size());
    path[windows.size()] = 0;
    return S_OK;
}

// The item list of a chosen folder: its Windows path.
struct ITEMIDLIST {
    std::u16string path;
};

namespace {

struct BrowseState {
    // Guards both the answers and the records; each function that uses them takes it first.
    std::mutex lock;
    std::deque<std::u16string> answers;
    std::vector<BrowseForFolderRecord> records;
};
BrowseState& Browse()
{
    static BrowseState state;
    return state;
}

}  // namespace

LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (!info) return nullptr;
    std::u16string answer;
    {
        BrowseState& state = Browse();
        std::lock_guard<std::mutex> guard(state.lock);
        state.records.push_back({info->hwndOwner, info->lpszTitle ? info->lpszTitle : u"", info->ulFlags});
        if (!state.answers.empty()) {
            answer = std::move(state.answers.front());
            state.answers.pop_front();
        }
    }
    // An empty answer counts as a cancelled dialog, as does an empty queue, so a cancel can be
    // scripted between two choices.
    if (answer.empty()) return nullptr;
    if (info->pszDisplayName) {
        // The display name is the last path component: "D:\Music\" loses its final backslash and
        // gives "Music".
        std::u16string name = answer;
        while (name.size() > 3 && name.back() == u'\\') name.pop_back();
        name = name.substr(name.find_last_of(u'\\') + 1);
        name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
        name.copy(info->pszDisplayName, name.size());
        info->pszDisplayName[name.size()] = 0;
    }
    // The caller owns the list and releases it with ILFree.
    return new ITEMIDLIST{std::move(answer)};
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path)
{
    if (!path) return FALSE;
    path[0] = 0;
    // A path that does not fit is refused rather than cut, as a shortened path could name another
    // folder.
    if (!list || list->path.size() >= MAX_PATH) return FALSE;
    list->path.copy(path, list->path.size());
    path[list->path.size()] = 0;
    return TRUE;
}

void ILFree(LPITEMIDLIST list) { delete list; }

// Answers are used up in the order they were added, one for each SHBrowseForFolderW call.
void ScriptBrowseForFolderAnswer(std::u16string folder)
{
    BrowseState& state = Browse();
    std::lock_guard<std::mutex> guard(state.lock);
    state.answers.push_back(std::move(folder));
}

std::vector<BrowseForFolderRecord> TakeBrowseForFolderRecords()
{
    BrowseState& state = Browse();
    std::lock_guard<std::mutex> guard(state.lock);
    // Hands over the records and leaves the list empty while the lock is held, so no request is
    // lost or returned twice.
    return std::exchange(state.records, {});
}

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT size, UINT flags)
{
    // info may be null, which makes the call a plain test for existence; when it is given, size
    // must cover the whole structure.
    if (!path || (info && size < sizeof(SHFILEINFOW))) return 0;
    const auto linux = WindowsPathToLinux(path);
    std::error_code error;
    if (!linux || !std::filesystem::exists(*linux, error)) return 0;
    if (info) {
        *info = SHFILEINFOW{};
        // The display name is the one field filled in; the rest stay zero whatever other flags are
        // set.
        if (flags & SHGFI_DISPLAYNAME) {
            std::u16string_view shown(path);
            while (shown.size() > 3 && (shown.back() == u'\\' || shown.back() == u'/')) shown.remove_suffix(1);
            shown = shown.substr(shown.find_last_of(u"\\/") + 1);
            const size_t count = std::min<size_t>(shown.size(), MAX_PATH - 1);
            shown.copy(info->szDisplayName, count);
            info->szDisplayName[count] = 0;
        }
    }
    return 1;
}

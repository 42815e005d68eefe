#pragma once
// Starting programs: by absolute path with an argument vector, never through a shell or a search path.
//
// When the environment variable SPX_LAUNCH_RECORD names a file, a launch is appended to that file
// instead of being started (tests read it back with ReadLaunchRecords); the result is the one a real
// start would give, decided the same way. Child processes and every library of a process see the
// same variable, so the record catches launches from anywhere in the program.
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user32/window_constants.h"
#include "platform/win32/win32_types.h"

// ShellExecuteW results at or below 32 are errors.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

// Verb NULL or "open". The file is an absolute path ("Z:\dir\Name.exe" starts "/dir/Name") or a bare
// file name, which is looked for only in the running program's folder (never through a search path or
// the current directory); anything else is SE_ERR_FNF. Parameters are split into arguments by
// the platform's command-line rules; the directory (absolute, or NULL for the caller's) becomes the
// program's working folder.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

// Special folders: CSIDL_PROGRAM_FILES is the folder under which programs and their shared libraries are
// installed: SPX_PROGRAM_FILES when set (a Linux path), else "Program Files" in the user's data folder
// ($XDG_DATA_HOME/spatifex, else ~/.local/share/spatifex). CSIDL_FLAG_CREATE creates it when missing. The
// path (Windows form, MAX_PATH characters) or E_INVALIDARG for a folder this machine does not have, E_FAIL
// when it cannot be had.
// CSIDL_MYMUSIC is the user's music folder: $XDG_MUSIC_DIR when it is an absolute path, else ~/Music.
constexpr int CSIDL_MYMUSIC = 0x000D;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

// A folder chosen in the shell's browser, as an item list: SHGetPathFromIDListW reads its path and ILFree
// gives it back. Nobody sits at this machine's browser: each browse is recorded (owner, title, flags) and
// answered with the next scripted folder, or cancelled (null) when none is scripted.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
struct BROWSEINFOW {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPWSTR pszDisplayName;  // receives the chosen folder's name (MAX_PATH characters) when not null
    LPCWSTR lpszTitle;
    UINT ulFlags;
    void* lpfn;
    LPARAM lParam;
    int iImage;
};
LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info);
// The folder's Windows path into path (MAX_PATH characters); FALSE for a null list or a longer path.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);
void ILFree(LPITEMIDLIST list);

struct BrowseForFolderRecord {
    HWND owner;
    std::u16string title;
    UINT flags;
};
// The next browse chooses this folder (a Windows path); an empty text cancels it.
void ScriptBrowseForFolderAnswer(std::u16string folder);
// Every browse since the last call, oldest first.
std::vector<BrowseForFolderRecord> TakeBrowseForFolderRecords();

// What the shell tells of a file: with SHGFI_DISPLAYNAME its name as shown (the path's last part) in
// szDisplayName. Nonzero when the file or folder exists, 0 when it does not.
constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT size, UINT flags);

// Command-line rules: blanks separate arguments outside quotes; 2n backslashes before a quote give n
// and the quote toggles quoting, 2n+1 give n and a literal quote; "" inside quotes is a literal quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view parameters);

struct LaunchRecord {
    std::u16string verb;
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int show = 0;
    std::vector<std::u16string> arguments;  // the parameters as the program would receive them
};
inline constexpr const char* kLaunchRecordVariable = "SPX_LAUNCH_RECORD";
// The launches recorded in the file, in order; nullopt when the file is unreadable or malformed.
std::optional<std::vector<LaunchRecord>> ReadLaunchRecords(const std::string& linuxPath);

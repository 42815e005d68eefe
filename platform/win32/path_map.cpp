/*
 * Translates path names between the two forms by text alone, without touching the file system, so
 * a result says nothing about whether the file exists.
 */
#include "platform/win32/path_map.h"

#include "platform/base/wide_string.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool IsAbsoluteWindowsPath(std::u16string_view path)
{
    return path.size() >= 3 && (path[0] == u'Z' || path[0] == u'z') && path[1] == u':' && IsSeparator(path[2]);
}

std::optional<std::string> WindowsPathToLinux(std::u16string_view path)
{
    if (!IsAbsoluteWindowsPath(path)) return std::nullopt;
    // Dropping only "Z:" keeps the separator, so the search below always finds a slash.
    // "Z:\a\B.DLL" becomes "/a/B.DLL", then "/a/B.so".
    std::u16string rest(path.substr(2));
    for (auto& c : rest)
        if (c == u'\\') c = u'/';
    // The file name decides the Linux form; a folder named "x.dll" is left alone.
    const size_t slash = rest.find_last_of(u'/');
    const std::u16string_view name = std::u16string_view(rest).substr(slash + 1);
    // The size tests leave a file called just ".dll" or ".exe" unchanged.
    if (WideEndsWithNoCase(name, u".dll") && name.size() > 4)
        rest.replace(rest.size() - 4, 4, u".so");
    else if (WideEndsWithNoCase(name, u".exe") && name.size() > 4)
        rest.resize(rest.size() - 4);
    auto utf8 = Utf16ToUtf8(rest);
    // An embedded null would cut the path short in a C call.
    if (!utf8 || utf8->find('\0') != std::string::npos) return std::nullopt;
    return utf8;
}

std::u16string LinuxPathToWindows(std::string_view path, bool isProgram)
{
    std::u16string out = u"Z:" + Utf8ToUtf16Lossy(path);
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    if (out.size() > 5 && out.compare(out.size() - 3, 3, u".so") == 0)
        out.replace(out.size() - 3, 3, u".dll");
    else if (isProgram)
        out += u".exe";
    return out;
}

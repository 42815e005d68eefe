/*
 * Reads the version block of a resource library file and looks values up in it. A caller asks for
 * the size, fetches the block into its own buffer, then queries that buffer; the first two steps
 * each open the file anew, and the query touches no file.
 */
#include "platform/win32/version.h"

#include <cstring>
#include <memory>
#include <span>

#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resource_library.h"

namespace {

// The version block of a resource library file, or empty.
std::vector<BYTE> ReadVersionBlock(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    const auto linuxPath = WindowsPathToLinux(fileName);
    if (!linuxPath) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    LONG error = 0;
    auto library = ResourceLibrary::Open(*linuxPath, fileName, &error);
    if (!library) {
        // A file that is not a library is reported as having no resource data; other errors pass
        // through unchanged.
        SetLastError(error == ERROR_BAD_EXE_FORMAT ? ERROR_RESOURCE_DATA_NOT_FOUND : error);
        return {};
    }
    // Type 16 is RT_VERSION; the block is expected under name 1.
    const CrlIndexEntry* entry = library->Find(16, 1);
    if (!entry || entry->data.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return {};
    }
    // Copied, because the library object is gone once this returns.
    return {entry->data.begin(), entry->data.end()};
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle) *handle = 0;
    return static_cast<DWORD>(ReadVersionBlock(fileName).size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data)
{
    const std::vector<BYTE> block = ReadVersionBlock(fileName);
    if (block.empty() || !data) return FALSE;
    // A cut block would still announce its full length to VerQueryValueW.
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length) return FALSE;
    // The block carries its own length in its first word; nothing beyond it is read.
    const auto* bytes = static_cast<const BYTE*>(block);
    // Little-endian: bytes 0x34 0x03 give 0x0334, 820 bytes. The value found points into the
    // caller's block, which must outlive its use.
    const size_t total = static_cast<size_t>(bytes[0] | (bytes[1] << 8));
    const BYTE* value = nullptr;
    UINT valueLength = 0;
    if (!FindVersionValue(std::span<const BYTE>(bytes, total), subBlock, &value, &valueLength)) return FALSE;
    *buffer = const_cast<BYTE*>(value);
    *length = valueLength;
    return TRUE;
}

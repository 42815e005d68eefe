/*
 * Answers system error codes with fixed English sentences held in a constant table. FormatMessageW
 * checks its arguments, looks the code up, settles where the text goes, and only then writes it
 * with its line end and terminator. A failure sets the last error and returns 0 with buffer
 * untouched. A block given out under FORMAT_MESSAGE_ALLOCATE_BUFFER comes from calloc and
 * LocalFree returns it with free, so the two must change together.
 */
#include "platform/win32/system_message.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/win32/device_io.h"
#include "platform/win32/file_changes.h"
#include "platform/win32/named_object_file.h"

namespace {

struct MessageText {
    LONG code;
    std::u16string_view text;
};

constexpr MessageText kTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
};

}  // namespace

DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || languageId != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The table keeps codes as LONG, so each is cast to compare with the unsigned messageId.
    const auto* found = std::find_if(std::begin(kTexts), std::end(kTexts),
                                     [&](const MessageText& m) { return static_cast<DWORD>(m.code) == messageId; });
    if (found == std::end(kTexts)) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::u16string_view text = found->text;
    const size_t length = text.size() + 2;  // "\r\n"
    WCHAR* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The larger of the caller's minimum and the text with its terminator: "Access is denied."
        // has 17 characters, so length is 19 and a size of 0 gives a block of 20.
        out = static_cast<WCHAR*>(std::calloc(std::max<size_t>(length + 1, size), sizeof(WCHAR)));
        if (!out) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<WCHAR**>(buffer) = out;
    } else if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = u'\r';
    out[text.size() + 1] = u'\n';
    out[length] = 0;
    // The terminator is written but not counted.
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL block)
{
    std::free(block);
    return nullptr;
}

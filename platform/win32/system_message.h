#pragma once
// The system's texts for its error codes, and the memory block they come in.
#include "platform/win32/win32_types.h"

using HLOCAL = void*;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// Only FORMAT_MESSAGE_FROM_SYSTEM: the text of an error code, ending in "\r\n". With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is taken as a WCHAR** that receives a block the caller frees with
// LocalFree (size is then the least it holds); otherwise the text goes into buffer of size characters
// (ERROR_INSUFFICIENT_BUFFER when it does not fit). The result is the text's length, 0 on failure
// (ERROR_MR_MID_NOT_FOUND of device_io.h for a code without a text). Language 0 is the only one.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
// Frees a block FormatMessageW gave; null is allowed. Returns null.
HLOCAL LocalFree(HLOCAL block);

#pragma once
// Codecprobe: which file formats the machine's recording encoders write, as a list of their extensions
// separated by ";" ("wav;mp3;wma").
#include "platform/win32/win32_types.h"

// With no buffer: *needed is the list's length in characters with its terminator, result 0. With a buffer of
// `length` characters: the list, terminated, result 0; 1 (and *needed) when it does not fit.
using KVGetSupportedMediaEncoderFormatProc = DWORD (*)(WCHAR* buffer, UINT length, UINT* needed);
extern "C" DWORD KVGetSupportedMediaEncoderFormat(WCHAR* buffer, UINT length, UINT* needed);

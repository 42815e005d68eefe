#pragma once
// Codecprobe: which file formats the machine's recording encoders write, as a list of their extensions
// separated by ";" ("wav;mp3;wma").
//
// A machine without an encoder is played by naming its extensions in SPX_CODECPROBE_WITHOUT ("mp3", or
// several separated by ";"): they are left out of the list.
#include "platform/win32/win32_types.h"

// With no buffer: *needed is the list's length in characters with its terminator, result 0. With a buffer of
// `length` characters: the list, terminated, result 0; 1 (and *needed) when it does not fit.
using KVGetSupportedMediaEncoderFormatProc = DWORD (*)(WCHAR* buffer, UINT length, UINT* needed);
extern "C" DWORD KVGetSupportedMediaEncoderFormat(WCHAR* buffer, UINT length, UINT* needed);

inline constexpr const char* kCodecprobeWithoutVariable = "SPX_CODECPROBE_WITHOUT";

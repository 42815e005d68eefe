/*
 * Keeps the last error per thread, so threads never overwrite each other's.
 */
#include "platform/win32/win32_types.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

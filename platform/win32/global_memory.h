#pragma once
// Global memory blocks: fixed blocks only, the handle being the block's address.
#include "platform/win32/win32_types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// NULL (ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had or flags ask for a movable block.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// NULL on success.
HGLOBAL GlobalFree(HGLOBAL block);

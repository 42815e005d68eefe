#pragma once
// Descriptor lists come from paged pool ("PcNw"), zero-filled; null when the pool is exhausted.
#include <type_traits>

#include "driver/core/base/pool.h"

template <typename T>
T* AllocDescriptorArray(size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0 || count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(DriverAllocate(count * sizeof(T), PagedPool));
}

inline void FreeDescriptorArray(void* array) { DriverFree(array); }

// A data range's own block ("Wdm "), sized by its FormatSize.
inline PVOID AllocRangeBlock(ULONG size) { return AllocateZeroedPool(PagedPool, size, kQueryPoolTag); }

#pragma once
// Zero-filled arrays for run-time descriptors and automation tables; null when memory is short.
#include <cstdlib>
#include <new>
#include <type_traits>

#include "platform/base/windows_types.h"

template <typename T>
T* AllocDescriptorArray(size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0) return nullptr;
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

inline void FreeDescriptorArray(void* array) { std::free(array); }

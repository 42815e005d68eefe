#pragma once
// A string a COM call handed over in task memory, copied and freed.
#include <string>

#include "platform/com/com_runtime.h"

namespace com_testing {

inline std::u16string TakeTaskString(LPWSTR text)
{
    std::u16string copy = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return copy;
}

} // namespace com_testing

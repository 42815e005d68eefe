#pragma once
// A text property of a device's store as the tests compare it: "<none>" when it is missing or not a text.
#include <string>

#include "platform/com/variant.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace coreaudio_testing {

inline std::u16string PropertyText(IPropertyStore* store, const PROPERTYKEY& key)
{
    PROPVARIANT value;
    if (store->GetValue(key, &value) != S_OK || value.vt != VT_LPWSTR) return u"<none>";
    std::u16string text = value.pwszVal;
    PropVariantClear(&value);
    return text;
}

}  // namespace coreaudio_testing

#include <cstring>

#include "driver/core/base/descriptor_pool.h"
#include "driver/core/ks/filter_descriptor.h"
#include "driver/core/base/reg_key.h"

bool LookupMediaCategoryName(const GUID& name, UNICODE_STRING& text)
{
    text = UNICODE_STRING{};
    CUnicodeString path(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\",
                        CUnicodeString::kMeasure);
    const std::u16string key = GuidToWideString(name);
    if (!path.Append(CUnicodeString(key.c_str(), CUnicodeString::kMeasure))) return false;

    CRegKey category;
    if (!NT_SUCCESS(category.Open(path, KEY_READ))) return false;
    const CUnicodeString value(u"Name", CUnicodeString::kMeasure);
    ULONG size = 0;
    category.QueryValue(value, nullptr, 0, &size);
    // Odd, empty or overlong values give no name rather than a negative or wrapped length.
    if (size < 2 || size > 0xFFFE) return false;
    auto* buffer = AllocDescriptorArray<BYTE>(size);
    if (!buffer) return false;
    ULONG got = 0;
    if (!NT_SUCCESS(category.QueryValue(value, buffer, size, &got)) || got != size) {
        FreeDescriptorArray(buffer);
        return false;
    }
    // The stored value ends in its terminator, which the name does not count.
    text.Buffer = reinterpret_cast<PWSTR>(buffer);
    text.Length = static_cast<USHORT>((size - 2) & ~1u);
    text.MaximumLength = static_cast<USHORT>(size);
    return true;
}

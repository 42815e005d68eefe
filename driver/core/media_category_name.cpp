/*
 * Answers every media category lookup with false and empty text.
 */
#include "driver/core/filter_descriptor.h"

bool LookupMediaCategoryName(const GUID&, UNICODE_STRING& text)
{
    text = UNICODE_STRING{};
    return false;
}

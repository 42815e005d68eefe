#pragma once
// Strings of the skin in one language.
#include <string>

#include "console/framework/theme_resource_wp.h"

class CThemeString {
public:
    CThemeString() = default;
    virtual ~CThemeString() = default;

    void SetLanguage(LANGID language) { language_ = language; }
    // Empty when the library or the string is missing.
    std::u16string LoadString(UINT id);

private:
    ThemeResourceWP resources_;
    LANGID language_ = 1033;
};

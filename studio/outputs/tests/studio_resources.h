/*
 * Loads the resource library from the test program's own directory and puts the previous resource
 * module back on destruction. Text reads through the current module, so it needs a living instance
 * to find the library's strings.
 */
#pragma once
// The Studio's resource library beside the test program, made the resource module for the test's life.
#include <gtest/gtest.h>

#include <string>

#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "platform/win32/module.h"

class StudioResources {
public:
    StudioResources()
    {
        WCHAR self[MAX_PATH];
        const std::u16string path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
        // Adding 1 keeps the backslash; with no backslash npos + 1 wraps to 0 and the bare file
        // name is loaded.
        library_ = LoadLibraryW((path.substr(0, path.find_last_of(u'\\') + 1) + u"Studiodesk.crl").c_str());
        EXPECT_NE(library_, nullptr);
        previous_ = AfxGetResourceHandle();
        if (library_) AfxSetResourceHandle(library_);
    }
    ~StudioResources()
    {
        // Restored before the library is freed, so the current handle does not refer to an
        // unloaded module.
        AfxSetResourceHandle(previous_);
        if (library_) FreeLibrary(library_);
    }
    StudioResources(const StudioResources&) = delete;
    StudioResources& operator=(const StudioResources&) = delete;

    static std::u16string Text(UINT id)
    {
        CString text;
        text.LoadString(id);
        return text.Str();
    }

private:
    HMODULE library_ = nullptr;
    HINSTANCE previous_ = nullptr;
};

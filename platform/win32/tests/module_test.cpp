#include "platform/win32/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <string>

#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"

namespace {

// A library every test program has loaded: the C library, found through one of its functions.
std::u16string LoadedLibraryPath()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&dlopen), &info);
    return LinuxPathToWindows(info.dli_fname);
}

}  // namespace

TEST(Module, BareAndRelativeNamesAreNeverSearchedFor)
{
    for (const char16_t* name : {u"libc.so.6", u"Leisuredesk.dll", u"..\\lib\\x.dll", u"C:\\x.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
}

TEST(Module, LoadsByAbsolutePathAndFindsEntries)
{
    const std::u16string path = LoadedLibraryPath();
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "dlopen"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    WCHAR name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    EXPECT_EQ(std::u16string(name, length), path);
    EXPECT_TRUE(FreeLibrary(module));
}

// A library's entry point runs once, when it is first loaded; when it refuses, the load fails and the
// library is gone again.
TEST(Module, TheEntryPointRunsAtTheFirstLoadAndMayRefuseIt)
{
    const std::u16string path = LinuxPathToWindows(SPX_WIN32_ENTRY_LIBRARY);
    setenv("SPX_TEST_REFUSE_ATTACH", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(dlopen(SPX_WIN32_ENTRY_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    unsetenv("SPX_TEST_REFUSE_ATTACH");

    HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr);
    auto* calls = reinterpret_cast<int*>(GetProcAddress(first, "EntryAttachCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(*calls, 1);
    HMODULE second = LoadLibraryW(path.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(*calls, 1);  // already loaded: not called again
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_TRUE(FreeLibrary(first));
}

TEST(Module, HandlesThatNameNoLoadedLibraryFail)
{
    int notAModule = 0;
    HMODULE bogus = reinterpret_cast<HMODULE>(&notAModule);
    WCHAR name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(bogus, name, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetProcAddress(bogus, "dlopen"), nullptr);
    EXPECT_FALSE(FreeLibrary(bogus));
}

TEST(Module, MissingFileIsModNotFound)
{
    EXPECT_EQ(LoadLibraryW(u"Z:\\nonexistent\\Nothing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Module, ProgramHasAnExeNameAndAddressesFindTheirModule)
{
    WCHAR name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    ASSERT_GT(length, 4u);
    EXPECT_TRUE(IsAbsoluteWindowsPath(name));
    EXPECT_EQ(std::u16string(name + length - 4), u".exe");

    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&LoadedLibraryPath), &fromAddress));
    EXPECT_EQ(fromAddress, GetModuleHandleW(nullptr));
}

TEST(Module, FileNameThatDoesNotFitIsCutAndTerminated)
{
    WCHAR full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 5u);
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), std::u16string(full, 4));
}

TEST(Module, LoadedLibraryIsFoundByItsFileName)
{
    const std::u16string path = LoadedLibraryPath();
    const std::u16string fileName = path.substr(path.find_last_of(u'\\') + 1);
    HMODULE byName = GetModuleHandleW(fileName.c_str());
    ASSERT_NE(byName, nullptr);
    WCHAR name[MAX_PATH];
    GetModuleFileNameW(byName, name, MAX_PATH);
    EXPECT_EQ(std::u16string(name), path);
    EXPECT_EQ(GetModuleHandleW(u"NotLoaded.dll"), nullptr);
}

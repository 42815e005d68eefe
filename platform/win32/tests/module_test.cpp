/*
 * Exercises loading, naming, looking up and freeing code modules with real shared libraries. The
 * Linux loader itself (dlopen with RTLD_NOLOAD, link maps, program headers) gives a second opinion
 * on what is mapped and where. The window tests load a library, create a window that runs its
 * code, and send WM_APP: kLibraryAnswer coming back shows that the library's procedure ran. They
 * then free the library and check whether it and its classes stay or go. The last test records a
 * system folder in a temporary registry and reads it back.
 */
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/tests/window_library/window_library.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

// A library every test program has loaded: the C library, by its link map. Not through the address of one
// of its functions: a sanitizer linked into the program defines its own dlopen, and others, in the program.
std::u16string LoadedLibraryPath()
{
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, but it still takes a
    // reference, which the dlclose below gives back.
    void* handle = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        ADD_FAILURE() << "the C library is not loaded";
        return {};
    }
    // The name is converted before dlclose, while the handle still guarantees that the link map
    // exists.
    std::u16string path = LinuxPathToWindows(map->l_name);
    dlclose(handle);
    return path;
}

// One of the libraries with window code of their own (tests/window_library).
struct WindowLibrary {
    // The kind names both the file and the class: "Class" gives WindowLibraryClass.so and
    // ClassLibraryWindow. Separate files let one case keep its library loaded without affecting
    // another.
    explicit WindowLibrary(const std::string& kind)
        : file(std::string(SPX_WIN32_WINDOW_LIBRARIES) + "/WindowLibrary" + kind + ".so"),
          className(Utf8ToUtf16Lossy(kind + "LibraryWindow"))
    {
    }
    // Nothing here frees the library; a test pairs each successful Load with its own FreeLibrary.
    // The handle is kept because Get looks entries up through it.
    HMODULE Load()
    {
        module = LoadLibraryW(LinuxPathToWindows(file).c_str());
        return module;
    }
    // Entry must be the exact pointer type of the exported function, since the cast checks
    // nothing. A missing entry comes back as null, so calling the result relies on the library
    // exporting that name.
    template <typename Entry>
    Entry Get(const char* name) const
    {
        return reinterpret_cast<Entry>(GetProcAddress(module, name));
    }
    // The probe drops the reference it took, so asking never changes whether the library stays
    // loaded. The handle is compared with null only after that.
    bool IsLoaded() const
    {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }
    std::string file;
    std::u16string className;
    HMODULE module = nullptr;
};

// The address range a loaded library's segments take.
std::pair<void*, size_t> MappingOf(const void* code)
{
    // begin and end stay 0 when no loaded object holds the address, so MappingOf then returns a
    // null pointer and size 0.
    struct Search {
        ULONG_PTR code;
        ULONG_PTR begin = 0;
        ULONG_PTR end = 0;
    } search{reinterpret_cast<ULONG_PTR>(code)};
    // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
    // search through context. Returning 0 goes on to the next loaded object, and 1 ends the walk.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* s = static_cast<Search*>(context);
            // Starting at the highest address lets the first PT_LOAD segment set begin through
            // std::min.
            ULONG_PTR begin = ~ULONG_PTR{0};
            ULONG_PTR end = 0;
            bool holds = false;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const ULONG_PTR from = info->dlpi_addr + segment.p_vaddr;
                begin = std::min(begin, from);
                end = std::max(end, from + segment.p_memsz);
                // The address is tested against each segment, not the whole span, so one that
                // falls in a gap between segments does not count.
                holds = holds || (s->code >= from && s->code < from + segment.p_memsz);
            }
            if (!holds) return 0;
            const ULONG_PTR page = static_cast<ULONG_PTR>(sysconf(_SC_PAGESIZE));
            // Widens the span to whole pages, which is how memory is mapped. With 4096-byte pages,
            // 0x1234 goes down to 0x1000 and 0x5010 goes up to 0x6000; the masks work because a
            // page size is a power of two.
            s->begin = begin & ~(page - 1);
            s->end = (end + page - 1) & ~(page - 1);
            return 1;
        },
        &search);
    return {reinterpret_cast<void*>(search.begin), search.end - search.begin};
}

}  // namespace

TEST(Module, BareAndRelativeNamesAreNeverSearchedFor)
{
    // The C library is already loaded, and dlopen would find it by this bare name, yet
    // LoadLibraryW must still refuse it.
    for (const char16_t* name : {u"libc.so.6", u"Leisuredesk.dll", u"..\\lib\\x.dll", u"C:\\x.dll"}) {
        // Cleared in each round, so that the code left by the previous name cannot satisfy the
        // check.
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
    // Set before the load, because DllMain reads the variable while it handles the attach call.
    setenv("SPX_TEST_REFUSE_ATTACH", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // Asks the loader directly: a refused library must not stay mapped after the failed load.
    EXPECT_EQ(dlopen(SPX_WIN32_ENTRY_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    unsetenv("SPX_TEST_REFUSE_ATTACH");

    HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr);
    // EntryAttachCalls is a variable, so the address found is read as an int. It lies in the
    // library's own data and is valid only until the last FreeLibrary.
    auto* calls = reinterpret_cast<int*>(GetProcAddress(first, "EntryAttachCalls"));
    ASSERT_NE(calls, nullptr);
    // The refused attempt counted a call too. Seeing 1 and not 2 shows that the library was really
    // unloaded and its data started afresh.
    EXPECT_EQ(*calls, 1);
    HMODULE second = LoadLibraryW(path.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(*calls, 1);  // already loaded: not called again
    // Both loads returned the same handle but each took a reference, so two frees are due.
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_TRUE(FreeLibrary(first));
}

TEST(Module, HandlesThatNameNoLoadedLibraryFail)
{
    // The address of a local variable is neither null nor unreadable, but no loaded module has it
    // as its handle.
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
    // The comparison below steps back four characters from the end, which needs a name longer than
    // that.
    ASSERT_GT(length, 4u);
    EXPECT_TRUE(IsAbsoluteWindowsPath(name));
    EXPECT_EQ(std::u16string(name + length - 4), u".exe");

    HMODULE fromAddress = nullptr;
    // With the from-address flag the name parameter carries an address, here that of a function in
    // this program. The unchanged-refcount flag means no reference is taken, so no FreeLibrary
    // follows.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&LoadedLibraryPath), &fromAddress));
    EXPECT_EQ(fromAddress, GetModuleHandleW(nullptr));
}

TEST(Module, FileNameThatDoesNotFitIsCutAndTerminated)
{
    WCHAR full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 5u);
    // Filled with x so that a missing terminator would show. Five places hold four characters and
    // the terminator, while the return value is the full buffer size, 5.
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), std::u16string(full, 4));
}

TEST(Module, LoadedLibraryIsFoundByItsFileName)
{
    const std::u16string path = LoadedLibraryPath();
    const std::u16string fileName = path.substr(path.find_last_of(u'\\') + 1);
    // GetModuleHandleW takes no reference, so this handle must not be freed.
    HMODULE byName = GetModuleHandleW(fileName.c_str());
    ASSERT_NE(byName, nullptr);
    WCHAR name[MAX_PATH];
    GetModuleFileNameW(byName, name, MAX_PATH);
    EXPECT_EQ(std::u16string(name), path);
    EXPECT_EQ(GetModuleHandleW(u"NotLoaded.dll"), nullptr);
}

// A library takes the classes whose procedure lies in it when it goes: loaded again somewhere else, it
// registers them anew instead of finding the old ones pointing into the copy that was unloaded.
TEST(Module, AnUnloadedLibraryTakesItsClassesWithIt)
{
    WindowLibrary library("Unloaded");
    ASSERT_NE(library.Load(), nullptr);
    ASSERT_TRUE(library.Get<BOOL (*)()>("RegisterLibraryClass")());
    WNDCLASSEXW first{};
    ASSERT_TRUE(GetClassInfoExW(nullptr, library.className.c_str(), &first));
    HWND window = CreateWindowExW(0, library.className.c_str(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), kLibraryAnswer);
    // The window has to go before the library is freed, since a live window that runs the
    // library's code would keep it loaded.
    EXPECT_TRUE(DestroyWindow(window));
    // Measured while the library is still loaded; once it is unloaded, the loader no longer lists
    // its segments.
    const auto [oldPlace, oldSize] = MappingOf(reinterpret_cast<const void*>(first.lpfnWndProc));
    ASSERT_NE(oldPlace, nullptr);

    EXPECT_TRUE(FreeLibrary(library.module));
    ASSERT_FALSE(library.IsLoaded());
    WNDCLASSEXW stale{};
    EXPECT_FALSE(GetClassInfoExW(nullptr, library.className.c_str(), &stale));

    // The old place taken, the library comes back at another address.
    void* blocker = mmap(oldPlace, oldSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_NE(library.Load(), nullptr);
    EXPECT_TRUE(library.Get<BOOL (*)()>("RegisterLibraryClass")());
    WNDCLASSEXW second{};
    ASSERT_TRUE(GetClassInfoExW(nullptr, library.className.c_str(), &second));
    // The class must point into the new copy, so its procedure is compared with the address the
    // reloaded library reports for itself.
    EXPECT_EQ(second.lpfnWndProc, library.Get<WNDPROC (*)()>("LibraryWindowProcedure")());
    // Were both copies at one address, a stale class would work just as well and the test would
    // prove nothing.
    ASSERT_NE(second.lpfnWndProc, first.lpfnWndProc);
    window = CreateWindowExW(0, library.className.c_str(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), kLibraryAnswer);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(FreeLibrary(library.module));
    // MAP_FIXED_NOREPLACE fails if something already occupies the range, and then there is no
    // mapping of ours to remove.
    if (blocker != MAP_FAILED) munmap(blocker, oldSize);
}

// While a window runs a library's code (its class's procedure, a dialog's procedure, or a procedure it was
// subclassed with), freeing the library keeps it loaded, so that the window never calls into nothing.
TEST(Module, ALibraryALiveWindowRunsStaysLoaded)
{
    // This class and its procedure belong to the program side, so in the "Subclass" case only the
    // replaced window procedure ties the window to the library.
    WNDCLASSEXW programClass{};
    programClass.cbSize = sizeof(WNDCLASSEXW);
    programClass.lpfnWndProc = DefWindowProcW;
    programClass.lpszClassName = u"ProgramWindow";
    RegisterClassExW(&programClass);

    struct Case {
        const char* kind;
        HWND (*create)(const WindowLibrary& library);
    };
    // Each case ties a window to its library in one way only. The lambdas capture nothing, so they
    // convert to the plain function pointer in Case.
    const Case cases[] = {
        {"Class",
         [](const WindowLibrary& library) {
             if (!library.Get<BOOL (*)()>("RegisterLibraryClass")()) return HWND{};
             return CreateWindowExW(0, library.className.c_str(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                    nullptr);
         }},
        {"Dialog",
         [](const WindowLibrary& library) {
             // The library supplies just the dialog procedure here; it registers no class of its
             // own for this case.
             DialogTemplateInfo info;
             return CreateDialogIndirectParamW(nullptr, &info, nullptr, library.Get<DLGPROC (*)()>("LibraryDialogProcedure")(), 0);
         }},
        {"Subclass",
         [](const WindowLibrary& library) {
             HWND window = CreateWindowExW(0, u"ProgramWindow", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
             SetWindowLongPtrW(window, GWLP_WNDPROC,
                               reinterpret_cast<LONG_PTR>(library.Get<WNDPROC (*)()>("LibraryWindowProcedure")()));
             return window;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        WindowLibrary library(c.kind);
        ASSERT_NE(library.Load(), nullptr);
        HWND window = c.create(library);
        ASSERT_NE(window, nullptr);
        // FreeLibrary reports success even though the library stays, so its result does not tell
        // whether the code is gone; IsLoaded does.
        EXPECT_TRUE(FreeLibrary(library.module));
        // Stops the test if the library is gone, because the message below would then jump into
        // unmapped memory.
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), kLibraryAnswer);
        EXPECT_TRUE(DestroyWindow(window));
    }
    // The "Class" library was never unloaded, so its class outlives the destroyed window and is
    // still found by name.
    WNDCLASSEXW kept{};
    EXPECT_TRUE(GetClassInfoExW(nullptr, u"ClassLibraryWindow", &kept));
}

namespace module_system_folder_test {

LONG RecordSystemFolder(const std::u16string& folder)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSystemFolderKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    // The size is in bytes and includes the terminator: the 19 characters of Z:\opt\suite\system
    // give (19 + 1) * 2 = 40.
    result = RegSetValueExW(key, kSystemFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result;
}

TEST(SystemFolder, IsTheRecordedAbsoluteFolderAndATooSmallBufferIsToldTheSizeItNeeds)
{
    // Must exist before the first call, which expects a registry with no system folder recorded.
    TempRegistry registry;
    WCHAR buffer[MAX_PATH] = {};
    SetLastError(0);
    EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 0u) << "nothing recorded";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const std::u16string folder = u"Z:\\opt\\suite\\system";
    ASSERT_EQ(RecordSystemFolder(folder), ERROR_SUCCESS);
    EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), folder.size());
    EXPECT_EQ(std::u16string(buffer), folder);
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    // The 19-character folder needs 20 places, and that is what a buffer of 4 is told; a fitting
    // buffer gets 19, without the terminator.
    EXPECT_EQ(GetSystemDirectoryW(small, 4), folder.size() + 1);
    EXPECT_EQ(small[0], u'x') << "a buffer too small is left alone";

    // A relative folder would make every library under it a search.
    ASSERT_EQ(RecordSystemFolder(u"system"), ERROR_SUCCESS);
    // A relative value counts as no folder at all: the call returns 0 although a value is
    // recorded.
    EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 0u);
}

}  // namespace module_system_folder_test

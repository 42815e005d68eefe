/*
 * Tests mutexes and events, named and private, within this process and against helper processes,
 * and then waits on several objects at once. A named object is backed by a file in a runtime
 * folder that an environment variable names, and the fixture gives each test a new one. Helpers
 * create or open the same names and answer through a result file or their exit code; awaiting that
 * answer also makes sure that they got so far. Timeout tests take over a virtual clock and move it
 * by hand, so they need no real delay.
 */
#include "platform/win32/sync_objects.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <filesystem>
#include <thread>

#include "platform/wdm/testing/thread_waits.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/named_object_file.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/tests/helper_process.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own runtime folder, two levels below a temporary one, so names can try to climb out.
class NamedSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(runtime_);
        // The mode of a new folder depends on the umask, and a folder that others could write is
        // refused, so it is narrowed to the owner here.
        fs::permissions(runtime_, fs::perms::owner_all);
        // Comes after the folder is ready and before the test body creates its first object.
        setenv(NamedObjectFile::kFolderVariable, runtime_.c_str(), 1);
    }
    void TearDown() override { unsetenv(NamedObjectFile::kFolderVariable); }

    // The name files in the runtime folder (the guard file aside).
    std::vector<std::string> NameFiles() const
    {
        std::vector<std::string> names;
        // The guard file does not stand for a name and stays when the names are gone, so counting
        // it would spoil the checks for an empty folder.
        for (const auto& entry : fs::directory_iterator(runtime_))
            if (entry.path().filename() != ".guard") names.push_back(entry.path().filename().string());
        return names;
    }
    // Gives the helper the path as an argument; AwaitResult reads the same file. It lies in the
    // temporary folder itself, not in the runtime folder, so NameFiles does not see it.
    std::u16string Result(const std::string& name) const { return Utf8ToUtf16Lossy((folder_.Path() / name).string()); }
    std::string AwaitResult(const std::string& name) const { return AwaitFile(folder_.Path() / name); }

    // Must stay declared before runtime_, whose initial value is built from it: members are
    // initialised in the order of their declaration.
    TempFolder folder_;
    fs::path runtime_ = folder_.Path() / "a" / "b";
};

}  // namespace

TEST_F(NamedSyncTest, AMutexNameHoldsAcrossProcessesUntilItsHolderDies)
{
    HelperProcess first({u"mutex", u"KVDeskStarter", Result("first")});
    // Waiting for the answer settles the order: the helper holds the name before this process asks
    // for it.
    EXPECT_EQ(AwaitResult("first"), "0");  // ERROR_SUCCESS: it came first

    HANDLE second = CreateMutexW(nullptr, FALSE, u"KVDeskStarter");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Closing this handle does not end the name, since the helper still holds it.
    EXPECT_TRUE(CloseHandle(second));

    // The holder dies without closing: its hold goes with it, and the next creator is first again.
    first.Kill();
    HANDLE again = CreateMutexW(nullptr, FALSE, u"KVDeskStarter");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    {
        // The block ends the helper's life before the check that the name is gone.
        HelperProcess third({u"mutex", u"KVDeskStarter", Result("third")});
        // 183 is ERROR_ALREADY_EXISTS, written as text.
        EXPECT_EQ(AwaitResult("third"), "183");
    }
    EXPECT_TRUE(CloseHandle(again));

    // With every holder gone the name is gone, file and all.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"KVDeskStarter"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(NameFiles().empty());
}

TEST_F(NamedSyncTest, OfProcessesCreatingOneNameAtOnceExactlyOneComesFirst)
{
    // All helpers stay alive until the results are counted. One that ended early would give up the
    // name, and a later one could rightly come first too.
    std::vector<std::unique_ptr<HelperProcess>> helpers;
    for (int i = 0; i < 4; ++i)
        helpers.push_back(std::make_unique<HelperProcess>(
            std::initializer_list<std::u16string>{u"mutex", u"Race", Result("race" + std::to_string(i))}));
    std::vector<std::string> results;
    for (int i = 0; i < 4; ++i) results.push_back(AwaitResult("race" + std::to_string(i)));
    // Which helper wins is left open; only the split of one to three is fixed.
    EXPECT_EQ(std::count(results.begin(), results.end(), "0"), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), "183"), 3);
}

TEST_F(NamedSyncTest, AMutexOwnedByAProcessThatDiesIsAbandonedToTheNextOwner)
{
    // The extra word makes the helper own the mutex, not just hold a handle to it.
    HelperProcess owner({u"mutex", u"Owned", Result("owner"), u"own"});
    ASSERT_EQ(AwaitResult("owner"), "0");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Owned");  // exists already: the initial owner is ignored
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A zero timeout asks without waiting: the helper still owns the mutex.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    owner.Kill();
    // An abandoned mutex is still handed over: the result reports the owner's death, and this
    // thread now owns it.
    EXPECT_EQ(WaitForSingleObject(mutex, 20000), WAIT_ABANDONED);
    // Owned now, recursively; another thread cannot take it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    // The join comes before other is read, so the thread's result is there and there is no race.
    std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    // Two waits succeeded, the abandoned one and the one after it, so two releases are needed and
    // the third fails.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    // Released properly, it is not abandoned for the next owner.
    std::thread([&] {
        // The thread has to release what it took: ending as owner would abandon the mutex again.
        other = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(NamedSyncTest, AnEventSetInOneProcessEndsAWaitInTheOther)
{
    // Auto-reset and not set at first: one successful wait clears it again.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Wake");
    ASSERT_NE(event, nullptr);
    {
        HelperProcess idle({u"wait-event", u"Wake", u"50"});
        EXPECT_EQ(idle.ExitCode(), 1u);  // nothing set: its wait timed out
    }
    {
        HelperProcess waiter({u"wait-event", u"Wake", u"20000"});
        // It makes no difference whether the helper is already waiting. The event stays set until
        // a wait takes it, so a helper that comes later finds it set.
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(waiter.ExitCode(), 0u);
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the other process's wait reset it
    {
        HelperProcess setter({u"set-event", u"Wake"});
        // The wait may begin before the helper has set the event; the 20 seconds are only a limit
        // for a failing run.
        EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
        EXPECT_EQ(setter.ExitCode(), 0u);
    }
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(NamedSyncTest, EventsResetAsTheirKindSays)
{
    // A null name makes a private object. Both kinds must follow the same rules.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"Semantics"}) {
        SCOPED_TRACE(name ? "named" : "private");
        HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, name);
        ASSERT_NE(manual, nullptr);
        EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
        EXPECT_TRUE(ResetEvent(manual));
        EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
        // In the named round this close has to come first: while the name lives, the next create
        // would open this manual event instead of making an automatic one.
        EXPECT_TRUE(CloseHandle(manual));

        HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, name);
        ASSERT_NE(automatic, nullptr);
        EXPECT_TRUE(SetEvent(automatic));
        EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // one wait took it
        EXPECT_TRUE(CloseHandle(automatic));
    }
}

TEST_F(NamedSyncTest, WaitsTimeOutOnTheVirtualClock)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Never");
    ASSERT_NE(event, nullptr);
    // From here on time passes only through Advance, so the wait below cannot run out by itself.
    kernel_host::ManualClockScope manual;
    // The waiter's function returns an NTSTATUS, so the wait result is cast on the way in and back
    // after Join.
    wdm_testing::Waiter waiter([&] { return static_cast<NTSTATUS>(WaitForSingleObject(event, 500)); });
    ASSERT_TRUE(waiter.Blocked()); // its deadline is set
    // One millisecond short of the 500, the thread must still wait; the next step reaches the
    // deadline exactly.
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(kernel_host::IsThreadWaiting(waiter.Thread()));
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(1));
    const DWORD result = static_cast<DWORD>(waiter.Join());
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(NamedSyncTest, NamesStayInsideTheRuntimeFolder)
{
    // A backslash is allowed only after a Global or Local prefix, so further ones are refused. A
    // slash is an ordinary character in a name, which is why "../../x" is accepted. The last two
    // rows are a name that is too long and half of a surrogate pair, which is no valid text.
    struct Case {
        std::u16string name;
        LONG error;
    } cases[] = {
        {u"..\\..\\x", ERROR_PATH_NOT_FOUND},
        {u"Global\\..\\x", ERROR_PATH_NOT_FOUND},
        {u"/etc/passwd", ERROR_SUCCESS},
        {u"../../x", ERROR_SUCCESS},
        {u"Local\\../../y", ERROR_SUCCESS},
        {u".guard", ERROR_SUCCESS},
        {std::u16string(200, u'n'), ERROR_FILENAME_EXCED_RANGE},
        {std::u16string(1, char16_t(0xD800)), ERROR_INVALID_NAME},
    };
    // The handles stay open because an object's file goes with its last handle, and the files are
    // counted below.
    std::vector<HANDLE> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.name));
        HANDLE mutex = CreateMutexW(nullptr, FALSE, c.name.c_str());
        // Success is read from the last error too: a first creation must set it to ERROR_SUCCESS,
        // not leave the previous row's error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
        EXPECT_EQ(mutex != nullptr, c.error == ERROR_SUCCESS);
        if (mutex) held.push_back(mutex);
    }
    const std::vector<std::string> files = NameFiles();
    // One file for each accepted name: no two names share a file and none was put elsewhere.
    EXPECT_EQ(files.size(), held.size());
    for (const std::string& file : files) {
        // "obj-" and a hexadecimal number: nothing of the object's name is in its file name.
        EXPECT_TRUE(file.size() > 4 && file.rfind("obj-", 0) == 0 &&
                    file.find_first_not_of("0123456789abcdef", 4) == std::string::npos)
            << file;
    }
    // The temporary folder still holds just "a", and "a" just "b", so nothing was written on the
    // way up.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(runtime_.parent_path()), fs::directory_iterator()), 1);
    for (HANDLE h : held) EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(NameFiles().empty());
}

TEST_F(NamedSyncTest, NamespacesAndKinds)
{
    HANDLE plain = CreateMutexW(nullptr, FALSE, u"Same");
    ASSERT_NE(plain, nullptr);
    // A name without a prefix lives in the Local namespace, so this opens the first mutex; Global
    // is a separate one.
    HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\Same");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE global = CreateMutexW(nullptr, FALSE, u"Global\\Same");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // One name, one object: an event cannot take a mutex's name.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Same"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Same"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Handles of one name in one process are one object: an owner through one handle owns through all.
    EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_OBJECT_0);
    // The second wait goes through another handle but counts as a repeated take by the same owner.
    // Two releases, through either handle, balance the two waits, and the third fails.
    EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(plain));
    EXPECT_TRUE(ReleaseMutex(local));
    EXPECT_FALSE(ReleaseMutex(local));
    // Access is what the opener asked for.
    HANDLE waitOnly = OpenEventW(SYNCHRONIZE, FALSE, u"Missing");
    EXPECT_EQ(waitOnly, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Access");
    // SYNCHRONIZE allows waiting but not setting, although the creator's own handle to the same
    // event may do both.
    HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, u"Access");
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(SetEvent(opened));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEvent(plain));  // a mutex is no event
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE h : {plain, local, global, event, opened}) EXPECT_TRUE(CloseHandle(h));
    // No handle has been made since the close, so the old value names nothing and the wait fails
    // at once.
    EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(NamedSyncTest, ARuntimeFolderOthersCouldWriteIsRefused)
{
    // Others may now write to the folder, and that alone makes the create fail.
    fs::permissions(runtime_, fs::perms::all);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"KVModePicker"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Puts the good permissions back, so that the refusal below is due to the link and not to the
    // mode of the folder behind it.
    fs::permissions(runtime_, fs::perms::owner_all);
    const fs::path link = folder_.Path() / "link";
    fs::create_directory_symlink(runtime_, link);
    // The new value takes effect on the next create: the folder is looked up again, not remembered
    // from before.
    setenv(NamedObjectFile::kFolderVariable, link.c_str(), 1);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"KVModePicker"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(WaitForMultipleObjects, AnyGivesTheFirstSignalledInArrayOrder)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE c = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE list[] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_TIMEOUT);
    // The last one is set first, to show that the position in the array decides and not the order
    // of signalling.
    SetEvent(c);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);  // b, and b resets
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);  // c stays set
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
    for (HANDLE h : list) EXPECT_TRUE(CloseHandle(h));
}

TEST(WaitForMultipleObjects, AllTakesEveryObjectOrNone)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    const HANDLE list[] = {a, mutex};
    // The mutex alone is free: nothing is taken while the event is not set.
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_TIMEOUT);
    // Another thread has to ask, since a mutex can be taken again by its owner and a wait from
    // this thread would succeed either way. The start value differs from the expected one, and the
    // thread releases the mutex for the second wait-all.
    DWORD other = WAIT_FAILED;
    std::thread([&] { other = WaitForSingleObject(mutex, 0); if (other == WAIT_OBJECT_0) ReleaseMutex(mutex); }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);  // still unowned after the failed wait-all
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // the auto-reset event was taken
    EXPECT_TRUE(ReleaseMutex(mutex));                     // and the mutex is ours
    for (HANDLE h : list) EXPECT_TRUE(CloseHandle(h));
}

TEST(WaitForMultipleObjects, RefusesBadArguments)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE twice[] = {a, a};
    // The first handle is good, so the refusal must come from the second.
    const HANDLE withBad[] = {a, reinterpret_cast<HANDLE>(0x7777)};
    // One more than the limit, each a valid handle, so only the count is wrong.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, a);
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL all;
    } cases[] = {
        {0, twice, FALSE}, {2, nullptr, FALSE}, {2, twice, TRUE}, {2, withBad, FALSE},
        {MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE},
    };
    // In order: no objects, no array, one object twice in a wait-all, a bad handle, and too many.
    // Each call must fail outright rather than time out.
    for (const Case& c : cases) EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    // The same object twice is fine for wait-any.
    SetEvent(a);
    // Both entries are signalled, and the lower index is reported.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(a));
}

TEST(WaitForMultipleObjects, TimesOutOnTheVirtualClockAndWakesOnASignal)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Declared before the waiters, because their functions refer to it from another thread.
    const std::vector<HANDLE> list{a, b};
    auto waitFor = [&](BOOL all, DWORD milliseconds) {
        // The list is captured by reference, but all and milliseconds by value: they are gone once
        // waitFor returns, while the waiter runs the function later.
        return [&list, all, milliseconds] {
            return static_cast<NTSTATUS>(WaitForMultipleObjects(2, list.data(), all, milliseconds));
        };
    };
    kernel_host::ManualClockScope manual;
    {
        wdm_testing::Waiter waiter(waitFor(FALSE, 100));
        ASSERT_TRUE(waiter.Blocked());  // its deadline is set
        kernel_host::VirtualClock::Advance(std::chrono::milliseconds(99));
        EXPECT_TRUE(kernel_host::IsThreadWaiting(waiter.Thread()));
        // The hundredth millisecond reaches the deadline.
        kernel_host::VirtualClock::Advance(std::chrono::milliseconds(1));
        EXPECT_EQ(static_cast<DWORD>(waiter.Join()), WAIT_TIMEOUT);
    }
    {
        // Without a deadline only the two events can end this wait.
        wdm_testing::Waiter waiter(waitFor(TRUE, INFINITE));
        ASSERT_TRUE(waiter.Blocked());
        SetEvent(b);
        EXPECT_TRUE(kernel_host::IsThreadWaiting(waiter.Thread()));  // one of two is not enough for wait-all
        // The event b remains set but untaken meanwhile, so setting a completes the pair.
        EXPECT_FALSE(waiter.Done());
        SetEvent(a);
        // A wait for all returns WAIT_OBJECT_0 and names no single object.
        EXPECT_EQ(static_cast<DWORD>(waiter.Join()), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // both auto-reset events were taken
        EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    }
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
}

/*
 * Drives the transition library through its two exported functions, as a program loading it would.
 * One handle goes from creation to its end, a second creation is made to fail, and the recorded
 * calls are then compared.
 */
#include <gtest/gtest.h>

#include "outside/skinwork/ui_driver.h"
#include "outside/wipekit/wipekit_api.h"
#include "platform/win32/module.h"

namespace {

TEST(Wipekit, TransitionLifeCycleIsRecorded)
{
    HMODULE module = LoadLibraryW((UiDriver::EngineFolder() + u"Wipekit.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto call = reinterpret_cast<CallWindowTransitionProc>(GetProcAddress(module, "CallWindowTransition"));
    auto test = reinterpret_cast<WipekitTestInterfaceProc>(GetProcAddress(module, "WipekitTestInterface"))();
    ASSERT_TRUE(call && test);
    // Empties the record, so the count below covers this test's calls alone.
    test->TakeCalls();
    HWND from = reinterpret_cast<HWND>(0x100);
    LONG_PTR handle = call(WIPE_CREATE, 0, 0, nullptr, nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(call(WIPE_LOAD, handle, 0, nullptr, u"DeskStarter.bff"), 1);
    EXPECT_EQ(call(WIPE_OUTGOING, handle, 0, from, u"Leisure Mode Console"), 1);
    EXPECT_EQ(call(WIPE_RUN, handle, 1, nullptr, nullptr), 1);
    EXPECT_EQ(call(WIPE_END, handle, 0, nullptr, nullptr), 1);
    EXPECT_EQ(call(WIPE_RUN, handle, 1, nullptr, nullptr), 0);  // ended
    test->FailCreate(true);
    EXPECT_EQ(call(WIPE_CREATE, 0, 0, nullptr, nullptr), 0);
    test->FailCreate(false);
    auto calls = test->TakeCalls();
    // Create, load, outgoing, run, end, the run after the end and the failed create: refused calls
    // are recorded too.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[1].text, u"DeskStarter.bff");
    EXPECT_EQ(calls[2].window, from);
    EXPECT_EQ(calls[2].text, u"Leisure Mode Console");
    FreeLibrary(module);
}

}  // namespace

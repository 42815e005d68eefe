/*
 * Loads the library as a client would, by file name and GetProcAddress, and checks string lookup,
 * language switching, truncation and the call log. The exports and the test interface act on one
 * store, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include "outside/skinstore/skinstore_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/module.h"

namespace {

TEST(Skinstore, StringsByIdInTheLanguageLastSet)
{
    HMODULE module = LoadLibraryW((UiDriver::EngineFolder() + u"Skinstore.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto byId = reinterpret_cast<GetResourceByIDProc>(GetProcAddress(module, "GetResourceByID"));
    auto call = reinterpret_cast<CallFunctionProc>(GetProcAddress(module, "CallFunction"));
    auto test = reinterpret_cast<SkinstoreTestInterfaceProc>(GetProcAddress(module, "SkinstoreTestInterface"))();
    ASSERT_TRUE(byId && call && test && GetProcAddress(module, "GetResource"));
    // Drops calls logged earlier in the process; the count of five below relies on it.
    test->TakeCalls();
    test->SetString(1031, 9700, u"Dekoder");
    EXPECT_EQ(call(SKINSTORE_SET_LANGUAGE, 1031, 0, 0), 1);
    WCHAR buffer[SKINSTORE_BUFFER_CHARS];
    // The length of the text without its terminator.
    EXPECT_EQ(byId(9700, 1, 2, buffer, 0, 0), 7);
    EXPECT_EQ(std::u16string(buffer), u"Dekoder");
    test->RemoveString(1031, 9701);
    EXPECT_EQ(byId(9701, 1, 2, buffer, 0, 0), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(call(7, 1033, 0, 0), 0);  // only function 3 is known
    EXPECT_EQ(test->Language(), 1031);
    // A text longer than the caller's buffer is cut and terminated.
    test->SetString(1031, 1, std::u16string(400, u'x'));
    // 260 characters less the terminator.
    EXPECT_EQ(byId(1, 1, 2, buffer, 0, 0), 259);
    auto calls = test->TakeCalls();
    // Two CallFunction calls and three lookups; edits through the test interface are not logged.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].entry, "CallFunction");
    EXPECT_EQ(calls[1].args[1], 1u);
    EXPECT_EQ(calls[1].args[2], 2u);
    call(SKINSTORE_SET_LANGUAGE, 1033, 0, 0);
    test->SetString(1031, 9701, u"Surround Decoder");
    FreeLibrary(module);
}

}  // namespace

/*
 * Loads the library from the skin engine's folder and drives it through its exported functions
 * alone: fill in the defaults, edit the request, show it, then read the record back through the
 * test interface.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "outside/creditbox/creditbox_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/module.h"

namespace {

TEST(Creditbox, DefaultsThenShowRecordsTheRequest)
{
    HMODULE module = LoadLibraryW((UiDriver::EngineFolder() + u"Creditbox.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto defaults = reinterpret_cast<KVAboutBoxDefaultExProc>(GetProcAddress(module, "KVAboutBoxDefaultEx"));
    auto show = reinterpret_cast<KVCreateAboutBoxExProc>(GetProcAddress(module, "KVCreateAboutBoxEx"));
    auto test = reinterpret_cast<CreditboxTestInterfaceProc>(GetProcAddress(module, "CreditboxTestInterface"))();
    ASSERT_TRUE(defaults && show && test);

    auto storage = std::make_unique<AboutBoxRequest>();
    AboutBoxRequest* request = storage.get();
    ASSERT_TRUE(defaults(&request));
    EXPECT_EQ(request->size, sizeof(AboutBoxRequest));
    // Sixteen bytes are seven two-byte characters and the terminator.
    std::memcpy(request->title, u"Leisure", 16);
    request->first = 1;
    request->second = 2;
    bool ranWhileOpen = false;
    test->WhileOpen([&] { ranWhileOpen = true; });
    // Starts non-null, so the null expected below can only come from the call.
    HWND about = reinterpret_cast<HWND>(1);
    EXPECT_TRUE(show(&request, &about));
    EXPECT_TRUE(ranWhileOpen);
    EXPECT_EQ(about, nullptr);
    auto shown = test->TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::u16string(shown[0].title), u"Leisure");
    EXPECT_EQ(shown[0].first, 1);
    // A byte the caller never touched must reach the record as the defaults set it.
    EXPECT_EQ(shown[0].libraryData[0], 0xA5);
    // The size is checked before anything is recorded or run.
    request->size = 4;
    EXPECT_FALSE(show(&request, &about));  // not a request the library filled
    FreeLibrary(module);
}

}  // namespace

/*
 * Exercises the wrapper that finds the theme engine through a folder stored in the registry,
 * applies a themed section to a window and forwards requests for its controls. The fixture
 * supplies a temporary registry, a driver whose engine logs the calls it receives, and a window to
 * theme. A test registers the folder before ApplyTheme, then compares return values with that log,
 * which TakeCalls empties as it reads. ApplyTheme returns 0 both on success and when no engine was
 * found, so the tests use IsLoaded or EngineContext to tell the two apart.
 */
#include "console/framework/theme_engine_wp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "console/framework/theme_string.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"

namespace {

// The type is a parameter so that a test can also store the folder under a type that is not text.
// A failed assertion in here leaves only this helper; the calling test runs on.
void WritePath(DWORD type, const std::u16string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length is in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    RegSetValueExW(key, u"Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

class ThemeEngineWPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 640, 500, nullptr, nullptr));
        // Empties the engine's log so that a test counts only its own calls.
        driver_.Engine()->TakeCalls();
    }
    void TearDown() override { window_.DestroyWindow(); }
    // The request points at window_, so it must not outlive the fixture. The section has to fit
    // the request's field together with its terminator, because the copied length comes from the
    // text alone.
    ThemeApplyRequest Request(const std::u16string& section)
    {
        ThemeApplyRequest request;
        std::memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.window = &window_;
        request.instance = AfxGetInstanceHandle();
        std::memcpy(request.section, section.c_str(), (section.size() + 1) * sizeof(WCHAR));
        return request;
    }

    TempRegistry registry_;
    UiDriver driver_;
    CWnd window_;
};

TEST_F(ThemeEngineWPTest, EngineFromTheRegisteredFolderLeavesTheCurrentDirectoryAlone)
{
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    // The working directory belongs to the whole process, so it is read before and after the
    // engine is loaded from its own folder; any lasting change would show up as different text.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ThemeEngineWP engine;
    ThemeApplyRequest request = Request(u"Probe\\Screen");
    EXPECT_EQ(engine.ApplyTheme(&request), 0);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_NE(engine.EngineContext(), 0);
    // Ids above 0xFFFF ask for their low 16 bits.
    ThemeControlRef ref = engine.GetControl(0x10000 + 20001);
    EXPECT_EQ(ref.vt, VT_BYREF);
    EXPECT_NE(ref.byref, nullptr);
    // 0x10000 + 20001 is 85537, yet the logged call carries 20001. Taking the log here also
    // empties it, so the count below covers EnableControl alone.
    EXPECT_EQ(driver_.Engine()->TakeCalls().back().p1, 20001);
    EXPECT_EQ(engine.EnableControl(FALSE, 20001, TRUE), 1);
    auto calls = driver_.Engine()->TakeCalls();
    // One EnableControl call with TRUE as its last argument reaches the engine as two calls, the
    // second being the redraw.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].code, THEME_REDRAW);
    EXPECT_TRUE(engine.CloseSession());
    EXPECT_EQ(engine.EngineContext(), 0);
}

TEST_F(ThemeEngineWPTest, FolderWithoutFinalBackslashStillNamesTheLibrary)
{
    std::u16string folder = UiDriver::EngineFolder();
    // Removes the final backslash, so the load succeeds only if the wrapper puts the separator
    // before the library's name itself.
    folder.pop_back();
    WritePath(REG_SZ, folder);
    ThemeEngineWP engine;
    ThemeApplyRequest request = Request(u"Probe\\Screen");
    EXPECT_EQ(engine.ApplyTheme(&request), 0);
    EXPECT_TRUE(engine.IsLoaded());
    engine.CloseSession();
}

TEST_F(ThemeEngineWPTest, WithoutAnEngineEveryCallIsZeroAndApplyLooksLikeSuccess)
{
    // Type 0 means that nothing is written at all, while the empty folder does store a value that
    // holds just the terminator.
    struct Case {
        const char* why;
        DWORD type;
        std::u16string value;
    } cases[] = {{"no value", 0, u""},
                 {"empty folder", REG_SZ, u""},
                 {"a number, not a folder", REG_DWORD, u"ab"},
                 {"a folder without the engine", REG_SZ, u"Z:\\nonexistent\\"}};
    for (const auto& c : cases) {
        // Each case gets its own registry, so a value written by the case before cannot decide the
        // result.
        TempRegistry fresh;
        if (c.type) WritePath(c.type, c.value);
        ThemeEngineWP engine;
        ThemeApplyRequest request = Request(u"Probe\\Screen");
        EXPECT_EQ(engine.ApplyTheme(&request), 0) << c.why;
        EXPECT_FALSE(engine.IsLoaded()) << c.why;
        EXPECT_EQ(engine.GetControlObject(20001), 0) << c.why;
        EXPECT_FALSE(engine.CloseSession()) << c.why;
        EXPECT_EQ(engine.Redraw(), 0) << c.why;
    }
    // Reached after all four cases: none of them got as far as the driver's engine.
    EXPECT_TRUE(driver_.Engine()->TakeCalls().empty());
}

TEST_F(ThemeEngineWPTest, UnknownSectionGivesTheEnginesNonZeroResult)
{
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    ThemeEngineWP engine;
    ThemeApplyRequest request = Request(u"Leisure\\NoSuchSection");
    // Here the engine is loaded and its refusal is passed on, unlike a missing engine, which gives
    // 0. No session context is left behind.
    EXPECT_NE(engine.ApplyTheme(&request), 0);
    EXPECT_EQ(engine.EngineContext(), 0);
}

TEST_F(ThemeEngineWPTest, RegisteredMessagesAreTheEnginesOwn)
{
    // Registering the same text again returns the same id, so equal ids show that both sides use
    // the same message name.
    EXPECT_EQ(g_msgKnobCtrlScroll, RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL"));
    EXPECT_EQ(g_msgToolBarCallback, RegisterWindowMessageW(u"wm_thmtoolbar_callback"));
    EXPECT_EQ(g_msgThemeEngine[14], RegisterWindowMessageW(u"THMMESG_EXT_GETBACKGROUNDHBM"));
    EXPECT_NE(g_msgThemeCtrlNotify, 0u);
    EXPECT_EQ(g_msgTabCtrlCallback, RegisterWindowMessageW(u"WM_TABCTRL_CALLBACK"));
}

TEST(CThemeString, LoadsInItsLanguageOrGivesEmptyText)
{
    // This test has no fixture, so it brings its own registry. The lookups before
    // RegisterEngineFolder depend on that registry still being empty.
    TempRegistry registry;
    CThemeString missing;
    EXPECT_EQ(missing.LoadString(9700), u"");  // no library registered
    ThemeResourceWP none;
    EXPECT_EQ(none.GetResource(u"FACE", 2, 0, 1, 0, 0), 0);
    EXPECT_EQ(none.SetModulePath(u"C:\\x.crl"), 0);
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    CThemeString strings;
    // The language is set before the first load, and the text expected below is the one for 1031.
    strings.SetLanguage(1031);
    EXPECT_EQ(strings.LoadString(9700), u"Digital Decoder");
    // An id without a string gives empty text even though the library is there.
    EXPECT_EQ(strings.LoadString(4), u"");
}

}  // namespace

#include "studio/shared/theme_host.h"

#include <gtest/gtest.h>

#include <string>

#include "console/framework/thm_control_wp.h"
#include "outside/skinstore/skinstore_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

constexpr UINT kHostButton = 2001;
constexpr UINT kHostLabel = 2002;
constexpr UINT kHostSlider = 2003;
constexpr UINT kHostDial = 2004;
constexpr UINT kChorusString = 301;

class ThemeHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        ASSERT_TRUE(window_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        resources_ = LoadLibraryW(LinuxPathToWindows(TEST_RESOURCES_PATH).c_str());
        ASSERT_NE(resources_, nullptr);
        // The resource handle is state shared by the whole module, so the old one is kept for
        // TearDown to put back.
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(resources_);
        skinstore_ = LoadLibraryW((UiDriver::EngineFolder() + u"Skinstore.dll").c_str());
        store_ = reinterpret_cast<SkinstoreTestInterfaceProc>(GetProcAddress(skinstore_, "SkinstoreTestInterface"))();
        store_->TakeCalls();
        // Discards whatever loading and setup recorded, so a test's first TakeCalls starts from
        // its own actions.
        driver_.Engine()->TakeCalls();
    }
    void TearDown() override
    {
        window_.DestroyWindow();
        // The old handle goes back before the library is freed; otherwise MFC would be left
        // pointing at an unloaded module.
        AfxSetResourceHandle(previous_);
        FreeLibrary(resources_);
        FreeLibrary(skinstore_);
    }
    SkinControlData* Control(UINT id) { return driver_.Control(window_.m_hWnd, id); }
    // Members are built in this order and destroyed in reverse, so the test's own registry exists
    // before the driver and outlasts it.
    TempRegistry registry_;
    UiDriver driver_;
    CWnd window_;
    HMODULE resources_ = nullptr;
    HINSTANCE previous_ = nullptr;
    HMODULE skinstore_ = nullptr;
    ISkinstoreTest* store_ = nullptr;
};

TEST_F(ThemeHostTest, AppliesTheSectionInTheLanguageOfTheResourceLibrary)
{
    const std::u16string plain = LinuxPathToWindows(TEST_RESOURCES_PATH);
    CThemeHost host;
    // The language is 0 until a theme has been loaded.
    EXPECT_EQ(host.GetLanguageId(), 0);
    ASSERT_TRUE(host.LoadTheme(&window_, plain.c_str(), u"StudioProbe\\Host", 2));
    EXPECT_EQ(host.GetLanguageId(), 1033);  // no version block
    EXPECT_EQ(driver_.Engine()->AppliedSection(window_.m_hWnd), u"StudioProbe\\Host");
    const auto calls = store_->TakeCalls();
    // Exactly two calls, in this order: the language first, then the path of the module.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], SKINSTORE_SET_LANGUAGE);
    EXPECT_EQ(calls[0].args[1], 1033u);
    EXPECT_EQ(calls[1].args[0], SKINSTORE_SET_MODULE_PATH);
    // The log holds the raw pointer value, not a copy of the text, so the string it points to must
    // still be alive when it is read here.
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(calls[1].args[1])), plain);
    EXPECT_EQ(store_->Language(), 1033);
    host.Close();

    const std::u16string versioned = LinuxPathToWindows(TEST_VERSIONED_RESOURCES_PATH);
    CThemeHost german;
    driver_.Engine()->TakeCalls();
    ASSERT_TRUE(german.LoadTheme(&window_, versioned.c_str(), u"StudioProbe\\Host", 2));
    // 0x0407 is German (Germany), taken from the versioned library, whereas the library without a
    // version block gave 1033, which is 0x0409, US English.
    EXPECT_EQ(german.GetLanguageId(), 0x0407);
    EXPECT_EQ(store_->Language(), 0x0407);
}

TEST_F(ThemeHostTest, RequestCarriesItsSizeSectionFlagsInstanceAndLanguage)
{
    CThemeHost host;
    // With a null path the request is expected to carry the application's instance and language
    // 1033.
    ASSERT_TRUE(host.LoadTheme(&window_, nullptr, u"StudioProbe\\Host", 2));
    const auto calls = driver_.Engine()->TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].code, THEME_APPLY);
    EXPECT_EQ(calls[0].section, u"StudioProbe\\Host");
    EXPECT_EQ(calls[0].requestSize, sizeof(ThemeApplyRequest));
    EXPECT_EQ(calls[0].flags, 2u);
    EXPECT_EQ(calls[0].language, 1033);
    EXPECT_EQ(calls[0].instance, AfxGetInstanceHandle());
    EXPECT_EQ(host.GetLanguageId(), 1033);

    // A section the skin folder does not hold is refused.
    CThemeHost missing;
    EXPECT_FALSE(missing.LoadTheme(&window_, nullptr, u"StudioProbe\\Nothing", 2));
}

TEST_F(ThemeHostTest, AttachesControlsAndTakesTextsFromTheResourceModule)
{
    CThemeHost host;
    ASSERT_TRUE(host.LoadTheme(&window_, nullptr, u"StudioProbe\\Host", 2));
    ZonLabelWP kept, replaced;
    EXPECT_EQ(host.AttachLabel(&kept, kHostLabel, 0), 1);
    EXPECT_EQ(Control(kHostLabel)->text, u"Caption");  // string 0 keeps the skin's text
    EXPECT_EQ(host.AttachLabel(&replaced, kHostLabel, kChorusString), 1);
    EXPECT_EQ(Control(kHostLabel)->text, u"Chorus");
    EXPECT_EQ(Control(kHostLabel)->requests.back().p2, FALSE);  // without redraw
    // A null wrapper is accepted and still reports 1.
    EXPECT_EQ(host.AttachLabel(nullptr, kHostLabel, kChorusString), 1);

    ZonButtonWP button;
    EXPECT_EQ(host.AttachButton(&button, kHostButton), 1);
    // Emptying the requests left by attaching lets the next check prove that string 0 sends
    // nothing to the control.
    Control(kHostButton)->requests.clear();
    EXPECT_EQ(host.SetButtonTextRes(&button, 0), 1);
    EXPECT_TRUE(Control(kHostButton)->requests.empty());
    EXPECT_EQ(host.SetButtonTextRes(&button, kChorusString), 1);
    EXPECT_EQ(Control(kHostButton)->text, u"Chorus");
    // One call sets both the main and the secondary text of a button.
    EXPECT_EQ(Control(kHostButton)->secondaryText, u"Chorus");

    ZonScrollBarWP slider;
    EXPECT_EQ(host.AttachScrollBar(&slider, kHostSlider), 1);
    EXPECT_TRUE(slider.SetPos(30));
    EXPECT_EQ(Control(kHostSlider)->position, 30);

    LONG_PTR object = 0;
    // The control's object comes back as an integer wide enough for a pointer, which is cast to
    // CWnd* before the dial wrapper takes it over.
    EXPECT_EQ(host.GetControlObject(&object, kHostDial), 1);
    ThmDialCtrlWP dial;
    EXPECT_TRUE(dial.Assign(reinterpret_cast<CWnd*>(object)));

    CWnd* container = host.GetContainerWindow();
    ASSERT_NE(container, nullptr);
    RECT r{};
    ::GetWindowRect(container->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 400);
    // The container is 160 high although the host window is 300, so its height is not simply that
    // of the window.
    EXPECT_EQ(r.bottom - r.top, 160);
    // Only index 0 is expected to have a container in this section; asking for index 1 yields
    // null.
    EXPECT_EQ(host.Engine().GetContainerWindow(1), nullptr);
}

TEST_F(ThemeHostTest, LoadResourceAsksTheResourceLibraryByNameKindAndId)
{
    CThemeHost host;
    store_->TakeCalls();
    EXPECT_EQ(host.LoadResource(u"KNOB", 24002), 1);  // the store holds no such resource; still 1
    const auto calls = store_->TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, "GetResource");
    EXPECT_EQ(calls[0].name, u"KNOB");
    // The name is checked separately, so these are arguments 1 to 5; the requested id 24002 lands
    // in args[3], after the kind 2 and a 0.
    const UINT_PTR values[] = {2, 0, 24002, 0, 0};
    for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(calls[0].args[i + 1], values[i]) << i;

    // The wrapper passes its six values in order and answers what the library answers.
    ThemeResourceWP resources;
    EXPECT_EQ(resources.GetResource(u"FACE", 7, 8, 9, 10, 11), 0);
    const auto direct = store_->TakeCalls();
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].name, u"FACE");
    const UINT_PTR passed[] = {7, 8, 9, 10, 11};
    for (size_t i = 0; i < std::size(passed); ++i) EXPECT_EQ(direct[0].args[i + 1], passed[i]) << i;
}

TEST_F(ThemeHostTest, EngineMembersPassTheirValuesAndSkipZero)
{
    CThemeHost host;
    ASSERT_TRUE(host.LoadTheme(&window_, nullptr, u"StudioProbe\\Host", 2));
    ThemeEngineWP& engine = host.Engine();
    driver_.Engine()->TakeCalls();
    EXPECT_EQ(engine.Call02(0), 0);
    EXPECT_EQ(engine.Call04(0), 0);
    EXPECT_EQ(engine.Call04IfFlagged(nullptr), 0);
    // The two buffers differ only in byte 1: 0x20 here and 0x40 below. Read as a little-endian
    // DWORD that is 0x2000 against 0x4000, and only the latter lets the call through.
    BYTE unflagged[12] = {0, 0x20, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(engine.Call04IfFlagged(unflagged), 0);
    EXPECT_TRUE(driver_.Engine()->TakeCalls().empty());

    BYTE flagged[12] = {0, 0x40, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(engine.Call02(5), 1);
    // The value sent is the 9 stored at offset 8 of the buffer, not the buffer's address, as the
    // expected pair {0xEE0004, 9} shows.
    EXPECT_EQ(engine.Call04IfFlagged(flagged), 1);
    EXPECT_EQ(engine.Call07(), 1);
    EXPECT_EQ(engine.Call08(8), 1);
    EXPECT_EQ(engine.Call0A(10), 1);
    EXPECT_EQ(engine.Call0E(14), 1);
    EXPECT_EQ(engine.Call0F(15), 1);
    const auto calls = driver_.Engine()->TakeCalls();
    // Each code is 0xEE0000 plus the number in the member's name, so Call0A sends 0xEE000A. Call07
    // takes no value and sends 0.
    const std::pair<UINT, LONG_PTR> expected[] = {{0xEE0002, 5},  {0xEE0004, 9},  {0xEE0007, 0}, {0xEE0008, 8},
                                                  {0xEE000A, 10}, {0xEE000E, 14}, {0xEE000F, 15}};
    // An assertion rather than an expectation, because a longer log would make the loop read past
    // the end of expected.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].code, expected[i].first) << i;
        EXPECT_EQ(calls[i].p1, expected[i].second) << i;
        EXPECT_EQ(calls[i].p2, 0) << i;
    }

    // The variant form: the request by reference in, the engine's result as VT_UINT out.
    ThemeApplyRequest request{};
    request.size = sizeof request;
    request.window = &window_;
    request.instance = AfxGetInstanceHandle();
    // The count of 20 is the 19 characters of the section name plus its terminating zero.
    std::char_traits<char16_t>::copy(request.section, u"StudioProbe\\Nothing", 20);
    VARIANT in;
    VariantInit(&in);
    // VT_BYREF stands alone, without a base type, and byref points straight at the local request,
    // which must outlive the call.
    in.vt = VT_BYREF;
    in.byref = &request;
    VARIANT out;
    VariantInit(&out);
    ThemeEngineWP other;
    other.ApplyThemeVariant(&out, &in);
    EXPECT_EQ(out.vt, VT_UINT);
    // The section is missing, so this shows that an engine error also travels back as the unsigned
    // value instead of being dropped.
    EXPECT_EQ(out.uintVal, static_cast<UINT>(THEME_E_NO_SECTION));
}

}  // namespace

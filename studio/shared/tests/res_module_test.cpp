#include "studio/shared/res_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A component module copied into a folder of its own, with or without its resource library beside it.
class ResModuleTest : public ::testing::Test {
protected:
    HMODULE Component(const TempFolder& folder, bool withResources)
    {
        fs::copy_file(MODULE_PROBE_PATH, folder.Path() / "Probe.so");
        if (withResources) fs::copy_file(TEST_RESOURCES_PATH, folder.Path() / "Studiodesk.crl");
        HMODULE module = LoadLibraryW(folder.WindowsPath("Probe.dll").c_str());
        EXPECT_NE(module, nullptr);
        return module;
    }
    void TearDown() override
    {
        AfxSetResourceHandle(previous_);
        if (component_) FreeLibrary(component_);
    }

    HINSTANCE previous_ = AfxGetResourceHandle();
    HMODULE component_ = nullptr;
};

TEST_F(ResModuleTest, TheLibraryComesFromTheComponentsFolderNotTheCurrentOne)
{
    TempFolder home, elsewhere;
    component_ = Component(home, true);
    // A file of the same name in the current folder is never looked at.
    std::ofstream(elsewhere.Path() / "Studiodesk.crl") << "not a resource library";
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.Path());

    CResModule resources;
    HMODULE library = resources.Load(u"Studiodesk.crl", component_);
    fs::current_path(before);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(resources.Path().Str(), home.WindowsPath("Studiodesk.crl"));
    EXPECT_EQ(AfxGetResourceHandle(), library);
    CString text;
    ASSERT_TRUE(text.LoadString(404));
    EXPECT_EQ(text.Str(), u"The program was not found.");

    CResModule::Free(previous_, library);
    EXPECT_EQ(AfxGetResourceHandle(), previous_);
}

// Without its resource library a component still starts: nothing changes.
TEST_F(ResModuleTest, AMissingLibraryLeavesTheResourceModuleAlone)
{
    TempFolder home;
    component_ = Component(home, false);
    CResModule resources;
    EXPECT_EQ(resources.Load(u"Studiodesk.crl", component_), nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), previous_);
    EXPECT_TRUE(resources.Path().IsEmpty());
    EXPECT_EQ(resources.Load(u"", component_), nullptr);
    CResModule::Free(nullptr, nullptr);  // nothing to give back or free
    EXPECT_EQ(AfxGetResourceHandle(), previous_);
}

}  // namespace

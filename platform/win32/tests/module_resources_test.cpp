// Resources carried by code modules: a library and the program itself, each found on its own handle.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resource_format.h"
#include "platform/win32/resources.h"

namespace {

// The pixels of the picture of size x size in one of the tests' .ico files.
std::vector<DWORD> IcoPixels(const std::string& file, int size)
{
    std::ifstream in(std::string(SPX_WIN32_TEST_ICONS) + "/" + file, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = IcoFilePicture(bytes, size);
    return picture ? picture->pixels : std::vector<DWORD>{};
}

std::vector<DWORD> Pixels(HANDLE icon, int* width = nullptr)
{
    IconView view;
    if (!ViewIcon(static_cast<HICON>(icon), &view)) return {};
    if (width) *width = view.width;
    return view.pixels;
}

class ModuleResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryW(LinuxPathToWindows(SPX_WIN32_RESOURCE_MODULE).c_str());
        plain_ = LoadLibraryW(LinuxPathToWindows(SPX_WIN32_ENTRY_LIBRARY).c_str());
        ASSERT_NE(module_, nullptr);
        ASSERT_NE(plain_, nullptr);
    }
    void TearDown() override
    {
        FreeLibrary(module_);
        FreeLibrary(plain_);
    }
    HMODULE module_ = nullptr;
    HMODULE plain_ = nullptr;
};

TEST_F(ModuleResourcesTest, ALibraryAnswersFromTheResourcesInItsImage)
{
    WCHAR text[64];
    EXPECT_EQ(LoadStringW(module_, 1, text, 64), 21);
    EXPECT_EQ(std::u16string(text), u"Carried by the module");

    HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(7));
    int width = 0;
    EXPECT_EQ(Pixels(icon, &width), IcoPixels("Module.ico", 32));
    EXPECT_EQ(width, 32);
    HANDLE small = LoadImageW(module_, MAKEINTRESOURCEW(7), IMAGE_ICON, 16, 16, 0);
    EXPECT_EQ(Pixels(small, &width), IcoPixels("Module.ico", 16));
    EXPECT_EQ(width, 16);
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(small)));

    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(7), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module_, found), 6u + 2 * 14);  // the group of two pictures
    EXPECT_NE(LoadResource(module_, found), nullptr);
    // A resource of one module names nothing in another.
    EXPECT_EQ(LoadResource(plain_, found), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), 0u);
}

TEST_F(ModuleResourcesTest, TheProgramCarriesItsOwnAndNoModuleSeesAnothersResources)
{
    int width = 0;
    EXPECT_EQ(Pixels(LoadIconW(nullptr, MAKEINTRESOURCEW(9)), &width), IcoPixels("Program.ico", 32));
    EXPECT_EQ(Pixels(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(9))), IcoPixels("Program.ico", 32));
    WCHAR text[64];
    EXPECT_EQ(LoadStringW(nullptr, 1, text, 64), 22);
    EXPECT_EQ(std::u16string(text), u"Carried by the program");

    struct Case {
        HMODULE module;
        WORD id;
        LONG error;
    } cases[] = {
        {module_, 9, ERROR_RESOURCE_NAME_NOT_FOUND},   // the program's icon, asked of the library
        {nullptr, 7, ERROR_RESOURCE_NAME_NOT_FOUND},   // the library's icon, asked of the program
        {plain_, 7, ERROR_RESOURCE_DATA_NOT_FOUND},    // a library that carries no resources
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadIconW(c.module, MAKEINTRESOURCEW(c.id)), nullptr) << c.id;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.id;
    }
    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(7)), nullptr);  // the library has no bitmaps at all
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(ModuleResourcesTest, LoadIconSharesOneIconPerModuleAndLoadImageMakesOwnOnes)
{
    HICON shared = LoadIconW(module_, MAKEINTRESOURCEW(7));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(7)), shared);
    EXPECT_TRUE(DestroyIcon(shared));  // a shared icon stays with its module
    EXPECT_EQ(Pixels(shared), IcoPixels("Module.ico", 32));

    HANDLE own = LoadImageW(module_, MAKEINTRESOURCEW(7), IMAGE_ICON, 0, 0, 0);
    HANDLE another = LoadImageW(module_, MAKEINTRESOURCEW(7), IMAGE_ICON, 0, 0, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, another);
    EXPECT_NE(own, shared);
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(own)));
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(another)));
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(own)));

    SetLastError(0);
    EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ModuleResourceNotes, TheLibraryIsFoundAmongOtherNotesAndBadNotesGiveNothing)
{
    const std::vector<BYTE> library = *WriteCrl({{6, 1, 0x0409, {1, 0, 'x', 0}}});
    // Another note first (name "GNU", 3 bytes of description), then ours.
    std::vector<BYTE> notes = {4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 'G', 'N', 'U', 0, 7, 7, 7, 0};
    const auto ours = BuildModuleResourceNote(library);
    notes.insert(notes.end(), ours.begin(), ours.end());
    const auto found = FindModuleResourceNote(notes, 4);
    EXPECT_EQ(std::vector<BYTE>(found.begin(), found.end()), library);

    auto cut = notes;
    cut.resize(notes.size() - 8);  // our description runs past the segment
    EXPECT_TRUE(FindModuleResourceNote(cut, 4).empty());
    auto huge = notes;
    huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0xFF;  // the first note claims 4 GiB
    EXPECT_TRUE(FindModuleResourceNote(huge, 4).empty());
}

}  // namespace

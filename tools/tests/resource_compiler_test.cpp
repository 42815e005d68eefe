/*
 * Compiles small resource texts and checks the outcome from the consumer's side. For valid input
 * the fixture writes the compiled library to a temporary folder and loads it, and the tests then
 * query strings, dialogs, version data, bitmaps and icons through Win32-style calls. For faulty
 * input the tests compare the reported messages, including file name and line. Files that a text
 * refers to must be written to the same folder before it is compiled.
 */
#include "tools/resource_compiler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resources.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/version.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own TempFolder and
// the fixed name Test.crl does not clash between tests.
class ResourceCompilerTest : public ::testing::Test {
protected:
    // Compiles the text and loads the library written from it.
    HMODULE Load(const std::string& text)
    {
        // The folder is passed along because names such as "logo.bmp" in the text are looked up
        // there.
        auto result = CompileResourceText(text, "Test.rtext", folder_);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed
        // compile the code goes on to the load, and callers check the handle themselves.
        EXPECT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
        const auto path = folder_ / "Test.crl";
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before LoadLibraryW opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(result.library.data()), static_cast<std::streamsize>(result.library.size()));
        return LoadLibraryW(LinuxPathToWindows(path.string()).c_str());
    }

    std::vector<std::string> Errors(const std::string& text) { return CompileResourceText(text, "Test.rtext", folder_).errors; }

    TempFolder temp_;
    // Refers into temp_, so it must stay declared after it: members are initialised in order of
    // declaration.
    const std::filesystem::path& folder_ = temp_.Path();
};

}  // namespace

// One text covers the three block kinds, with a comment, escapes, a '#' inside quotes and a
// negative size among them, so that each has to survive the whole way to the loaded module.
TEST_F(ResourceCompilerTest, StringsVersionAndDialogsAnswerTheirQueries)
{
    HMODULE module = Load(R"rc(# a comment
language 0x0407
strings
    1 "Startdesk"   # trailing comment
    13 "Line \"one\"\nline two # not a comment"
    230 "%1 (%2)"
    231 "\u00DCbersicht"
end
version
    fileversion 2.1.0.5
    productversion 2.1.0.0
    translation 0x0407 1200
    value "040704B0" "FileDescription" "Konsole"
end
dialog 104
    class "KVModePickerClass"
    caption "Mode"
    style 0x80C80000
    rect 0 0 320 -1
    font 8 "MS Shell Dlg"
    control 24008 "Theme_DialCtrl_Class" "" 0x50000000 10 20 30 40
end
)rc");
    ASSERT_NE(module, nullptr);
    WCHAR text[64];
    // The result is the length without the terminating null: "Startdesk" has 9 characters.
    EXPECT_EQ(LoadStringW(module, 1, text, 64), 9);
    EXPECT_EQ(std::u16string(text), u"Startdesk");
    LoadStringW(module, 13, text, 64);
    EXPECT_EQ(std::u16string(text), u"Line \"one\"\nline two # not a comment");
    LoadStringW(module, 231, text, 64);
    EXPECT_EQ(std::u16string(text), u"Übersicht");
    // In the Windows format strings are stored in blocks of sixteen, so 2 is an empty slot in the
    // block that holds 1 and 13. It must read as absent, with length 0.
    EXPECT_EQ(LoadStringW(module, 2, text, 64), 0);

    HRSRC dialog = FindResourceW(module, MAKEINTRESOURCEW(104), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    auto parsed = ParseDialogTemplate({static_cast<const BYTE*>(LoadResource(module, dialog)), SizeofResource(module, dialog)});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->windowClass, u"KVModePickerClass");
    EXPECT_EQ(parsed->style, 0x80C80000u);
    // The height is a signed 16-bit field, so -1 must come back as -1 and not as 65535.
    EXPECT_EQ(parsed->cy, -1);
    EXPECT_EQ(parsed->fontName, u"MS Shell Dlg");
    ASSERT_EQ(parsed->controls.size(), 1u);
    EXPECT_EQ(parsed->controls[0].windowClass, u"Theme_DialCtrl_Class");
    FreeLibrary(module);

    // Version data is queried by file path and not through a module handle, so this part works
    // after FreeLibrary.
    const std::u16string path = LinuxPathToWindows((folder_ / "Test.crl").string());
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // One translation is a pair of WORDs, language then code page, hence 4 bytes with 0x0407
    // first.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0407);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00020001u);
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, 0x00000005u);
}

TEST_F(ResourceCompilerTest, BitmapsLoseTheirFileHeaderAndFilesAreDependencies)
{
    // File header, info header and one row: the three bytes of a 24-bit pixel are padded to 4,
    // which makes 58 bytes.
    std::vector<BYTE> bmp(14 + 40 + 4, 0);  // 1x1, 24 bits
    bmp[0] = 'B', bmp[1] = 'M';
    // Fields of the info header, which starts at 14: its size, width, height, planes and bits per
    // pixel. The values fit in a byte, so setting the low byte of each little-endian field is
    // enough.
    bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1, bmp[28] = 24;
    bmp[54] = 0x11, bmp[55] = 0x22, bmp[56] = 0x33;
    std::ofstream(folder_ / "logo.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), 58);
    const std::string text = "bitmap 3002 \"logo.bmp\"\n";
    // The dependency is listed with the folder in front, not as the bare name in the text.
    EXPECT_EQ(CompileResourceText(text, "Test.rtext", folder_).inputs, std::vector<std::filesystem::path>{folder_ / "logo.bmp"});
    HMODULE module = Load(text);
    ASSERT_NE(module, nullptr);
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(3002));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 1);
    // The pixel's third byte. If the file header were left in the resource, the fields would be
    // read 14 bytes off and this value would not be found here.
    EXPECT_EQ(static_cast<const BYTE*>(info.bmBits)[2], 0x33);
    DeleteObject(bitmap);
    FreeLibrary(module);
}

TEST_F(ResourceCompilerTest, IconFilesBecomeGroupsOfPicturesWithTheirOwnIds)
{
    // Each picture is filled with a single colour, so the pixels that come back show which picture
    // was chosen.
    auto picture = [](int size, DWORD colour) {
        return EncodeIconImage(size, size, std::vector<DWORD>(static_cast<size_t>(size) * size, colour));
    };
    auto write = [&](const std::string& name, const std::vector<IconImage>& images) {
        const auto bytes = WriteIcoFile(images);
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("app.ico", {picture(16, 0xFF0000FF), picture(32, 0xFF00FF00)});
    write("other.ico", {picture(48, 0xFFFF0000)});
    HMODULE module = Load("icon 103 \"app.ico\"\nicon 104 \"other.ico\"\n");
    ASSERT_NE(module, nullptr);
    IconView view;
    // The same group is asked twice: an explicit 16 x 16 must select the small picture, and
    // LoadIconW's default size the 32 x 32 one.
    HANDLE small = LoadImageW(module, MAKEINTRESOURCEW(103), IMAGE_ICON, 16, 16, 0);
    ASSERT_TRUE(ViewIcon(static_cast<HICON>(small), &view));
    EXPECT_EQ(view.pixels, std::vector<DWORD>(256, 0xFF0000FF));
    ASSERT_TRUE(ViewIcon(LoadIconW(module, MAKEINTRESOURCEW(103)), &view));
    EXPECT_EQ(view.pixels, std::vector<DWORD>(32 * 32, 0xFF00FF00));
    ASSERT_TRUE(ViewIcon(LoadIconW(module, MAKEINTRESOURCEW(104)), &view));  // the 48 picture, at 32 x 32
    EXPECT_EQ(view.pixels, std::vector<DWORD>(32 * 32, 0xFFFF0000));
    // The second file's picture follows the first file's two.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(3), RT_ICON), nullptr);
    // The two files hold 2 + 1 pictures, so ids 1 to 3 are taken across the module and 4 must be
    // free.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(4), RT_ICON), nullptr);
    // LoadImageW without LR_SHARED gives the caller an icon to destroy; the icons from LoadIconW
    // are shared and must not be destroyed.
    DestroyIcon(static_cast<HICON>(small));
    FreeLibrary(module);

    std::ofstream(folder_ / "bad.ico") << "not an icon";
    EXPECT_EQ(Errors("icon 1 \"bad.ico\"\n"), std::vector<std::string>{"Test.rtext:1: not an .ico file of 24- or 32-bit pictures"});
}

TEST_F(ResourceCompilerTest, MistakesAreReportedWithTheirLine)
{
    // The numeric cases lie just outside 16-bit fields: 70000 exceeds 65535 for an id and 40000
    // exceeds 32767 for a coordinate. A block left open is reported one past the last written
    // line, at 3 for a text of two lines.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"strings\n1 \"a\"\n1 \"b\"\nend\n", "Test.rtext:3: string 1 given twice"},
        {"strings\n1 \"\"\nend\n", "Test.rtext:2: string 1 is empty (an empty string does not exist)"},
        {"strings\n1 \"open\nend\n", "Test.rtext:2: text not closed with a quote"},
        {"strings\n1 \"a\"\n", "Test.rtext:3: block not closed with \"end\""},
        {"\n\nbanner 1\n", "Test.rtext:3: unknown keyword \"banner\""},
        {"strings\n70000 \"a\"\nend\n", "Test.rtext:2: bad number \"70000\""},
        {"strings\n1 \"\\q\"\nend\n", "Test.rtext:2: unknown escape \\q"},
        {"version\nfileversion 1.2.3\nend\n", "Test.rtext:2: version is a.b.c.d"},
        {"bitmap 1 \"missing.bmp\"\n", "Test.rtext:1: cannot read " + (folder_ / "missing.bmp").string()},
        {"dialog 5\nrect 0 0 40000 1\nend\n", "Test.rtext:2: bad coordinate \"40000\""},
        {"end\n", "Test.rtext:1: \"end\" without a block"},
        {"data 10 1 \"x\"\ndata 10 1 \"x\"\n", "Test.rtext:1: cannot read " + (folder_ / "x").string()},
    };
    for (const auto& c : cases) {
        const auto errors = Errors(c.text);
        ASSERT_FALSE(errors.empty()) << c.text;
        // Only the first message is compared, so a case may cause further ones.
        EXPECT_EQ(errors[0], c.error) << c.text;
    }
    std::ofstream(folder_ / "blob.bin") << "xyz";
    EXPECT_EQ(Errors("data 10 1 \"blob.bin\"\ndata 10 1 \"blob.bin\"\n"),
              std::vector<std::string>{"Test.rtext:2: resource 1 of type 10 given twice"});
}

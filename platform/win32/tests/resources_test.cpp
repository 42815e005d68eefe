/*
 * Writes small resource libraries to a temporary folder and reads them back through the Win32
 * calls for strings, dialogs, bitmaps and version data. WriteLibrary gathers the entries, WriteCrl
 * turns them into the bytes of a file, and the tests load that file by its Windows path. Other
 * tests damage such bytes and expect the load to fail. The last one needs no file: it looks up
 * values in a version block held in memory.
 */
#include "platform/win32/resources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resource_format.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/version.h"

namespace {

// A 3x2 bitmap of 24 bits as stored in a resource: header and bits, no file header.
std::vector<BYTE> SmallBitmap()
{
    // A header of 40 bytes, then two rows. Three pixels of 3 bytes make 9, padded to 12 so that
    // each row ends on a 32-bit boundary: 64 bytes in all.
    std::vector<BYTE> b(40 + 12 * 2, 0);
    auto put32 = [&](size_t at, DWORD v) {
        // Lowest byte first, whatever the machine's own order: 3 becomes 03 00 00 00.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, 3);
    put32(8, 2);
    // One plane and 24 bits per pixel. Both fields are 16 bits wide, and their high bytes stay
    // zero.
    b[12] = 1;
    b[14] = 24;
    // The first byte after the header marks the start of the bits; the test looks for it through
    // bmBits.
    b[40] = 0xAB;
    return b;
}

class ResourceLibraryTest : public ::testing::Test {
protected:
    std::u16string Write(const std::string& name, const std::vector<BYTE>& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone opens the file.
        std::ofstream(folder_.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder_.WindowsPath(name);
    }

    std::u16string WriteLibrary(const std::string& name, bool withVersion = true)
    {
        // String resources are grouped in blocks of 16, with id n in block n / 16 + 1. Ids 1, 17
        // and 40 therefore fall into blocks 1, 2 and 3.
        auto entries = BuildStringBlocks({{1, u"One"}, {17, u"Seventeen"}, {40, u"Forty characters? no"}}, 0x0409);
        DialogTemplate dialog;
        dialog.windowClass = u"KVModePickerClass";
        dialog.caption = u"Picker";
        dialog.cx = 320;
        dialog.cy = 200;
        // The four numbers at the end all differ, so a mixed-up field would show; the last is cy,
        // which the test compares with 4.
        dialog.controls.push_back({24000, u"Button", u"OK", 0x50010000, 1, 2, 3, 4});
        // An entry is type, id, language and bytes. Type 5 is what RT_DIALOG finds, 2 a bitmap and
        // 16 the version.
        entries.push_back({5, 104, 0x0409, SerializeDialogTemplate(dialog)});
        entries.push_back({2, 3002, 0x0409, SmallBitmap()});
        if (withVersion) {
            VersionInfo version;
            version.fileVersionMS = 0x00010002;
            version.fileVersionLS = 0x00030004;
            version.translations = {{0x0407, 1200}, {0x0409, 1252}};
            // The table's key is language and code page in hexadecimal: 0407, and 1200 as 04B0. It
            // belongs to the first translation above.
            version.strings.emplace_back(u"040704B0", u"FileDescription", u"Beschreibung");
            entries.push_back({16, 1, 0x0409, BuildVersionBlock(version)});
        }
        return Write(name, *WriteCrl(entries));
    }

    TempFolder folder_;
};

}  // namespace

TEST_F(ResourceLibraryTest, StringsLoadCutAndByPointer)
{
    HMODULE module = LoadLibraryW(WriteLibrary("Test.crl").c_str());
    ASSERT_NE(module, nullptr);
    WCHAR buffer[64];
    EXPECT_EQ(LoadStringW(module, 17, buffer, 64), 9);
    EXPECT_EQ(std::u16string(buffer), u"Seventeen");
    EXPECT_EQ(LoadStringW(module, 17, buffer, 4), 3);  // cut to size - 1 and terminated
    EXPECT_EQ(std::u16string(buffer), u"Sev");
    EXPECT_EQ(LoadStringW(module, 2, buffer, 64), 0);  // same block, no such string
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LoadStringW(module, 999, buffer, 64), 0);  // no such block
    const WCHAR* text = nullptr;
    // With size 0 the buffer argument is the address of a pointer, which is set to the string
    // inside the resource. That text is not terminated for the caller, so the returned length must
    // be used, and only while the library is loaded.
    EXPECT_EQ(LoadStringW(module, 1, reinterpret_cast<LPWSTR>(&text), 0), 3);
    EXPECT_EQ(std::u16string(text, 3), u"One");
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 17, buffer, 64), 0);  // the library's strings are not the program's
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourceLibraryTest, DialogTemplateAndBitmapComeBackWhole)
{
    HMODULE module = LoadLibraryW(WriteLibrary("Test.crl").c_str());
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(104), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    // "#104" is the id written as text and must find the very same resource.
    EXPECT_EQ(FindResourceW(module, u"#104", RT_DIALOG), found);
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    // The span points into the loaded library, so parsing comes before FreeLibrary.
    auto dialog = ParseDialogTemplate({data, SizeofResource(module, found)});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowClass, u"KVModePickerClass");
    EXPECT_EQ(dialog->cx, 320);
    ASSERT_EQ(dialog->controls.size(), 1u);
    EXPECT_EQ(dialog->controls[0].id, 24000u);
    EXPECT_EQ(dialog->controls[0].cy, 4);

    // The error tells the two misses apart: there are dialogs but none with id 105, while there is
    // no RT_RCDATA at all.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(105), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(3002));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmWidthBytes, 12);  // rows padded to 32 bits
    EXPECT_EQ(static_cast<const BYTE*>(info.bmBits)[0], 0xAB);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LoadBitmapW(module, MAKEINTRESOURCEW(3003)), nullptr);
    FreeLibrary(module);
}

TEST_F(ResourceLibraryTest, VersionQueriesAnswerTranslationFixedInfoAndStrings)
{
    const std::u16string path = WriteLibrary("Test.crl");
    // Starts at 7 to show that the call itself writes the 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));  // never a cut block

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Two translations of two 16-bit words each: 8 bytes. Here the length counts bytes, but for
    // strings it counts characters.
    ASSERT_EQ(length, 8u);
    const auto* words = static_cast<const WORD*>(value);
    EXPECT_EQ(words[0], 0x0407);
    EXPECT_EQ(words[1], 1200);
    EXPECT_EQ(words[2], 0x0409);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // The high word is 1 and the low word 2, for version 1.2.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);

    // The key was stored as 040704B0; the lookup ignores case.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704b0\\FileDescription", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(value)), u"Beschreibung");
    EXPECT_EQ(length, 13u);  // characters with the terminator
    // The language is among the translations but has no string table, and no other table is used
    // in its place.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileDescription", &value, &length));
}

TEST_F(ResourceLibraryTest, LibraryWithoutVersionHasNoVersionSize)
{
    EXPECT_EQ(GetFileVersionInfoSizeW(WriteLibrary("Plain.crl", false).c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"Z:\\nonexistent\\None.crl", nullptr), 0u);
}

TEST_F(ResourceLibraryTest, DamagedLibrariesAreRefused)
{
    // Three copies of one good library, each spoiled in a single way: a shortened end, a wrong
    // first byte, and a larger value at byte 4, where the count is stored.
    auto good = *WriteCrl(BuildStringBlocks({{1, u"One"}}, 0));
    auto cut = good;
    cut.resize(cut.size() - 6);
    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    auto hugeCount = good;
    hugeCount[4] = 0xFF;
    for (const auto& [name, bytes] : {std::pair{"cut.crl", cut}, {"magic.crl", wrongMagic}, {"count.crl", hugeCount}}) {
        EXPECT_EQ(LoadLibraryW(Write(name, bytes).c_str()), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << name;
    }
}

TEST(VersionBlock, PathsOutsideTheBlockAreNotFollowed)
{
    VersionInfo info;
    info.translations = {{0x0409, 1200}};
    auto block = BuildVersionBlock(info);
    const BYTE* value = nullptr;
    UINT length = 0;
    // A block whose announced length is cut short hides its children instead of reading past its end.
    auto cut = block;
    // The first two bytes hold the block's own length, low byte first, so 92 and 0 announce 92
    // bytes.
    cut[0] = 92;
    cut[1] = 0;
    // The uncut block answers the same question, so the failure below comes from the cut alone.
    EXPECT_TRUE(FindVersionValue(block, u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_FALSE(FindVersionValue(std::span<const BYTE>(cut.data(), 92), u"\\VarFileInfo\\Translation", &value, &length));
    // Four bytes are less than the block's header.
    EXPECT_FALSE(FindVersionValue(std::span<const BYTE>(block.data(), 4), u"\\", &value, &length));
}

// Bitmaps read from .bmp files with LoadImageW: the picture's size and bits, and NULL for what is missing or
// malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/resources.h"
#include "platform/win32/temp_folder.h"

namespace {

// Appends v lowest byte first, the order .bmp fields use, whatever the byte order of the machine.
void Put32(std::vector<BYTE>& b, DWORD v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& b, WORD v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

// A 24-bit .bmp of width x height whose bits start gap bytes after the header.
std::vector<BYTE> Bmp(int width, int height, DWORD gap = 0)
{
    // Rows are padded to whole 4-byte units: a width of 5 is 120 bits, (120 + 31) / 32 is 4 units,
    // so the stride is 16 bytes.
    const DWORD stride = ((static_cast<DWORD>(width) * 24 + 31) / 32) * 4;
    const DWORD bits = stride * static_cast<DWORD>(height);
    std::vector<BYTE> b{'B', 'M'};
    // The 14-byte file header holds the file size, a reserved field and the offset of the bits;
    // with the 40-byte info header after it the bits can start at 54 at the earliest.
    Put32(b, 54 + gap + bits);
    Put32(b, 0);
    Put32(b, 54 + gap);
    Put32(b, 40);
    Put32(b, static_cast<DWORD>(width));
    Put32(b, static_cast<DWORD>(height));
    Put16(b, 1);
    Put16(b, 24);
    // The rest of the info header: compression, image size, two resolutions and two colour counts,
    // for which 0 is valid in an uncompressed 24-bit picture.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // The filler differs from the first bit bytes, so a reader that ignored the offset would
    // return 0xEE where the tests expect 0.
    b.resize(b.size() + gap, 0xEE);
    // Each byte holds its own position modulo 256, padding included, so a test can tell from a
    // value where it was read.
    for (DWORD i = 0; i < bits; ++i) b.push_back(static_cast<BYTE>(i));
    return b;
}

// Writes the bytes and returns the path to load them from. The stream is a temporary, so the file
// is flushed and closed before the path is handed back.
std::u16string Write(const TempFolder& folder, const std::string& name, const std::vector<BYTE>& bytes)
{
    std::ofstream(folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    return folder.WindowsPath(name);
}

// A width and height of 0 without LR_DEFAULTSIZE ask for the picture's own size.
HBITMAP Load(const std::u16string& path)
{
    return static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

TEST(BitmapFile, AFileGivesABitmapOfItsSizeAndBitsFreedByDeleteObject)
{
    TempFolder folder;
    // Counts are compared with this starting value, so bitmaps alive before the test do not
    // matter.
    const int before = LiveBitmapCount();
    HBITMAP bitmap = Load(Write(folder, "a.bmp", Bmp(5, 3, 8)));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(LiveBitmapCount(), before + 1);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    // Five pixels take 15 bytes, padded to 16.
    EXPECT_EQ(info.bmWidthBytes, 16);
    EXPECT_EQ(info.bmBitsPixel, 24);
    // The bits are taken from the file's own offset, past the gap.
    EXPECT_EQ(static_cast<const BYTE*>(info.bmBits)[0], 0);
    // With a stride of 16 this is the second byte of the second stored row, so the padding byte at
    // index 15 must have been kept.
    EXPECT_EQ(static_cast<const BYTE*>(info.bmBits)[17], 17);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LiveBitmapCount(), before);
}

TEST(BitmapFile, MissingShortOrForeignFilesGiveNothing)
{
    TempFolder folder;
    const int before = LiveBitmapCount();
    EXPECT_EQ(Load(folder.WindowsPath("none.bmp")), nullptr);
    std::vector<BYTE> shortBits = Bmp(8, 8);
    // An 8 x 8 picture has 192 bytes of bits; one missing byte is enough for a refusal.
    shortBits.resize(shortBits.size() - 1);
    EXPECT_EQ(Load(Write(folder, "short.bmp", shortBits)), nullptr);
    std::vector<BYTE> foreign = Bmp(2, 2);
    foreign[0] = 'P';
    EXPECT_EQ(Load(Write(folder, "foreign.bmp", foreign)), nullptr);
    std::vector<BYTE> inside = Bmp(2, 2);
    // Byte 10 is the low byte of the offset field, which Bmp set to 54.
    inside[10] = 20;  // bits said to start inside the header
    EXPECT_EQ(Load(Write(folder, "inside.bmp", inside)), nullptr);
    EXPECT_EQ(Load(Write(folder, "empty.bmp", {})), nullptr);
    EXPECT_EQ(LoadImageW(nullptr, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // A refused load must not leave a bitmap behind either.
    EXPECT_EQ(LiveBitmapCount(), before);
}

// The same picture stored bottom row first (positive height) and top row first (negative height).
TEST(BitmapFile, ATopDownFileGivesTheSamePixelsAsABottomUpOne)
{
    TempFolder folder;
    constexpr int kWidth = 3, kHeight = 4;
    const std::vector<BYTE> bottomUp = Bmp(kWidth, kHeight);
    // Three pixels take 9 bytes, padded to a stride of 12; the bits follow the 54 header bytes.
    constexpr size_t kStride = 12, kBits = 54;
    std::vector<BYTE> topDown(bottomUp.begin(), bottomUp.begin() + kBits);
    const DWORD negative = static_cast<DWORD>(-kHeight);
    // The height field starts at byte 22 and becomes -4 in two's complement, 0xFFFFFFFC; the other
    // header bytes stay as they were.
    for (int i = 0; i < 4; ++i) topDown[22 + static_cast<size_t>(i)] = static_cast<BYTE>(negative >> (8 * i));
    // Appends the rows from last to first. The test comes before the decrement, so row takes 3, 2,
    // 1, 0 and the unsigned counter ends the loop without being used after it wraps.
    for (size_t row = kHeight; row-- > 0;)
        topDown.insert(topDown.end(), bottomUp.begin() + static_cast<std::ptrdiff_t>(kBits + row * kStride),
                       bottomUp.begin() + static_cast<std::ptrdiff_t>(kBits + (row + 1) * kStride));

    HBITMAP up = Load(Write(folder, "up.bmp", bottomUp));
    HBITMAP down = Load(Write(folder, "down.bmp", topDown));
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    std::vector<std::uint32_t> upPixels, downPixels;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadBitmapPixels(up, &upPixels, &width, &height));
    ASSERT_TRUE(ReadBitmapPixels(down, &downPixels, &width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The file's first bits are the bottom-left pixel of the bottom-up picture.
    EXPECT_EQ(upPixels[(kHeight - 1) * kWidth], 0x020100u);
    EXPECT_EQ(downPixels, upPixels);
    EXPECT_TRUE(DeleteObject(up));
    EXPECT_TRUE(DeleteObject(down));
}

// Sizes no file can hold are refused before anything is read or allocated.
TEST(BitmapFile, HeightsAndWidthsOutOfRangeAreRefused)
{
    TempFolder folder;
    const int before = LiveBitmapCount();
    struct Case {
        DWORD width, height;
    };
    // Both ends of the range: 0x80000000 is the one negative int whose negation overflows, 0x8001
    // is just past 32768 in either direction, and 0xFFFFFFFF reads as -1. In the last case the
    // product is too large: a stride of 98304 times 32768 rows is 3221225472 bytes, more than a
    // signed 32-bit size holds.
    const Case cases[] = {{2, 0x80000000u}, {2, 0}, {2, static_cast<DWORD>(-0x8001)}, {2, 0x8001},
                          {0, 2},           {0x80000000u, 2}, {0xFFFFFFFFu, 2}, {0x8000, 0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<BYTE> file = Bmp(2, 2);
        for (int i = 0; i < 4; ++i) {
            // Only the width at byte 18 and the height at byte 22 change in an otherwise valid 2 x
            // 2 file, so the refusal can only come from the sizes.
            file[18 + static_cast<size_t>(i)] = static_cast<BYTE>(c.width >> (8 * i));
            file[22 + static_cast<size_t>(i)] = static_cast<BYTE>(c.height >> (8 * i));
        }
        // Cleared so that the check below sees the error of this load and not one left by the case
        // before.
        SetLastError(0);
        EXPECT_EQ(Load(Write(folder, "bad.bmp", file)), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    EXPECT_EQ(LiveBitmapCount(), before);
}

// What BitmapFileBytes writes LoadImageW reads back, size and bits; bits of another size write nothing.
TEST(BitmapFile, WrittenBytesReadBackAsTheSameBitmap)
{
    TempFolder folder;
    std::vector<BYTE> bits(12 * 2);  // 2 rows of 3 pixels, each padded from 9 to 12 bytes
    // The 24 values run from 0 to 161 without wrapping, so they all differ, and the padding bytes
    // are compared along with the pixels.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 7);
    const std::vector<BYTE> file = BitmapFileBytes(3, 2, bits);
    ASSERT_EQ(file.size(), 54u + bits.size());
    HBITMAP bitmap = Load(Write(folder, "written.bmp", file));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmBitsPixel, 24);
    EXPECT_EQ(std::memcmp(info.bmBits, bits.data(), bits.size()), 0);
    EXPECT_TRUE(DeleteObject(bitmap));

    // Bits that do not match the size, or a width of 0, give an empty vector in place of a file.
    EXPECT_TRUE(BitmapFileBytes(3, 2, std::span<const BYTE>(bits).first(bits.size() - 1)).empty());
    EXPECT_TRUE(BitmapFileBytes(0, 2, {}).empty());
}

}  // namespace

/*
 * Checks icons on their whole way: pixels encoded as icon images, images gathered in .ico files
 * and icon groups, icon handles made from image bytes, and those handles attached to windows and
 * classes. Small pictures with known pixels are encoded, then decoded or viewed again, so a lost,
 * flipped or shifted pixel shows up. Damaged input is made by cutting a byte or changing a header
 * field of a good image, so each refusal has one cause. Shared icons outlive DestroyIcon, so the
 * tests never expect them to end.
 */
#include "platform/win32/user32/icon.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

// A 2 x 2 picture: red, green / blue, transparent.
const std::vector<DWORD> kQuad = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000};

// A picture whose every pixel names its place, so a flipped or shifted row shows.
std::vector<DWORD> Numbered(int width, int height)
{
    std::vector<DWORD> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(0xFF000000u | static_cast<DWORD>(y << 8 | x));
    return pixels;
}

// With cx and cy at 0 and no flags the icon keeps the image's own size. TRUE asks for an icon and
// not a cursor.
HICON Make(const IconImage& image, int cx = 0, int cy = 0, UINT flags = 0)
{
    return CreateIconFromResourceEx(image.data.data(), static_cast<DWORD>(image.data.size()), TRUE, 0x00030000, cx, cy,
                                    flags);
}

TEST(IconImages, EncodedPixelsDecodeTopRowFirstWithTheirAlpha)
{
    // Width and height differ, so mixing them up would show.
    const auto pixels = Numbered(5, 3);
    auto decoded = DecodeIconImage(EncodeIconImage(5, 3, pixels).data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 5);
    EXPECT_EQ(decoded->height, 3);
    EXPECT_EQ(decoded->pixels, pixels);
}

TEST(IconImages, WithoutAlphaTheMaskGivesTransparency)
{
    IconImage image = EncodeIconImage(2, 2, kQuad);
    // Clear every alpha byte: the colour rows are 2 x 4 bytes each after the 40-byte header.
    for (size_t pixel = 0; pixel < 4; ++pixel) image.data[40 + pixel * 4 + 3] = 0;
    auto decoded = DecodeIconImage(image.data);
    ASSERT_TRUE(decoded);
    // With no alpha at all, the three pixels outside the mask come back fully opaque and the
    // masked one transparent.
    EXPECT_EQ(decoded->pixels, kQuad);  // the mask was set for the transparent pixel only
}

TEST(IconImages, ShortOrUnreadImagesAreRefused)
{
    const IconImage image = EncodeIconImage(4, 4, Numbered(4, 4));
    // One byte less than the header promises is enough for a refusal.
    std::vector<BYTE> shortData(image.data.begin(), image.data.end() - 1);
    EXPECT_FALSE(DecodeIconImage(shortData));
    std::vector<BYTE> paletted = image.data;
    // Byte 14 is the low byte of the bit count in the bitmap header.
    paletted[14] = 8;  // 8 bits per pixel
    EXPECT_FALSE(DecodeIconImage(paletted));
    std::vector<BYTE> oddHeight = image.data;
    // Byte 8 is the low byte of the header's height, which counts colour and mask rows together: 8
    // for a 4 x 4 image.
    oddHeight[8] = 7;  // colour and mask rows must be two equal halves
    EXPECT_FALSE(DecodeIconImage(oddHeight));
    // One byte short of the 40-byte header.
    EXPECT_FALSE(DecodeIconImage(std::span<const BYTE>(image.data.data(), 39)));
}

TEST(IconFiles, AnIcoFileKeepsItsImagesAndIsCheckedAgainstItsSize)
{
    const std::vector<IconImage> images = {EncodeIconImage(16, 16, Numbered(16, 16)),
                                           EncodeIconImage(32, 32, Numbered(32, 32))};
    const auto file = WriteIcoFile(images);
    auto read = ReadIcoFile(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1].width, 32);
    EXPECT_EQ((*read)[1].bitCount, 32);
    EXPECT_EQ((*read)[1].data, images[1].data);

    EXPECT_FALSE(ReadIcoFile(std::span<const BYTE>(file.data(), file.size() - 1)));  // last image cut
    auto wrongSize = file;
    // The file header takes 6 bytes, so byte 6 begins the first entry, with its width.
    wrongSize[6] = 24;  // the first entry claims 24 x 16 for a 16 x 16 image
    EXPECT_FALSE(ReadIcoFile(wrongSize));
}

TEST(IconGroups, TheNearestImageIsChosenThenTheLarger)
{
    const std::vector<IconImage> images = {EncodeIconImage(16, 16, Numbered(16, 16)),
                                           EncodeIconImage(32, 32, Numbered(32, 32)),
                                           EncodeIconImage(48, 48, Numbered(48, 48))};
    // Ids count up from 7 in the order of the images: 16 is 7, 32 is 8 and 48 is 9.
    const auto group = BuildIconGroup(images, 7);
    EXPECT_EQ(IconIdForSize(group, 16, 16), 7);
    EXPECT_EQ(IconIdForSize(group, 32, 32), 8);
    EXPECT_EQ(IconIdForSize(group, 40, 40), 9);  // as near to 32 as to 48: the larger
    // Larger than every image, so the largest is the nearest.
    EXPECT_EQ(IconIdForSize(group, 100, 100), 9);
    // A group cut by one byte gives no id at all, even though the entry for 16 x 16 comes first.
    EXPECT_FALSE(IconIdForSize(std::span<const BYTE>(group.data(), group.size() - 1), 16, 16));
}

TEST(Icons, AnIconHasItsImageAtItsOwnOrTheAskedSize)
{
    const IconImage image = EncodeIconImage(2, 2, kQuad);
    HICON own = Make(image);
    ASSERT_NE(own, nullptr);
    IconView view;
    ASSERT_TRUE(ViewIcon(own, &view));
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.pixels, kQuad);
    EXPECT_FALSE(view.shared);

    // Going from 2 x 2 to 4 x 4 repeats each pixel as a 2 x 2 block, with no blending between
    // colours.
    HICON scaled = Make(image, 4, 4);
    ASSERT_TRUE(ViewIcon(scaled, &view));
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.pixels, (std::vector<DWORD>{kQuad[0], kQuad[0], kQuad[1], kQuad[1], kQuad[0], kQuad[0], kQuad[1],
                                               kQuad[1], kQuad[2], kQuad[2], kQuad[3], kQuad[3], kQuad[2], kQuad[2],
                                               kQuad[3], kQuad[3]}));

    // LR_DEFAULTSIZE turns the zeros into the system's icon size.
    HICON defaultSize = Make(image, 0, 0, LR_DEFAULTSIZE);
    ASSERT_TRUE(ViewIcon(defaultSize, &view));
    EXPECT_EQ(view.width, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(view.height, GetSystemMetrics(SM_CYICON));
    for (HICON icon : {own, scaled, defaultSize}) EXPECT_TRUE(DestroyIcon(icon));
}

TEST(Icons, DestroyIconEndsAnOwnIconButLeavesASharedOne)
{
    const IconImage image = EncodeIconImage(2, 2, kQuad);
    HICON own = Make(image);
    EXPECT_TRUE(DestroyIcon(own));
    IconView view;
    EXPECT_FALSE(ViewIcon(own, &view));
    // The handle ended with the first call, so destroying it again fails, as it does for a null
    // handle.
    EXPECT_FALSE(DestroyIcon(own));
    EXPECT_FALSE(DestroyIcon(nullptr));

    HICON shared = Make(image, 0, 0, LR_SHARED);
    EXPECT_EQ(Make(image, 0, 0, LR_SHARED), shared);  // the same resource bits: the same icon
    EXPECT_NE(Make(image, 4, 4, LR_SHARED), shared);   // another size is another icon
    // Answers success although the icon stays: the view below still works.
    EXPECT_TRUE(DestroyIcon(shared));
    ASSERT_TRUE(ViewIcon(shared, &view));
    EXPECT_TRUE(view.shared);

    // Other bytes at the same place (a module unloaded, another loaded there) make a new icon.
    IconImage changed = image;
    HICON first = Make(changed, 0, 0, LR_SHARED);
    // Changed in place, so address and length stay as they were. Recognising a shared icon by its
    // address alone would wrongly give back the first one.
    changed.data[40] ^= 0xFF;
    EXPECT_NE(Make(changed, 0, 0, LR_SHARED), first);
}

TEST(Icons, BadImagesAndCursorsGiveNoIcon)
{
    const IconImage image = EncodeIconImage(2, 2, kQuad);
    // Thirty bytes do not even hold the header.
    EXPECT_EQ(CreateIconFromResourceEx(image.data.data(), 30, TRUE, 0x00030000, 0, 0, 0), nullptr);
    // FALSE asks for a cursor, which is refused although the image itself is good.
    EXPECT_EQ(CreateIconFromResourceEx(image.data.data(), static_cast<DWORD>(image.data.size()), FALSE, 0x00030000, 0,
                                       0, 0),
              nullptr);
    EXPECT_EQ(CreateIconFromResourceEx(nullptr, 0, TRUE, 0x00030000, 0, 0, 0), nullptr);
}

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowIcons, SetIconKeepsBigAndSmallAndAnswersTheOldOne)
{
    const IconImage image = EncodeIconImage(2, 2, kQuad);
    // The sizes differ, so these are two separate icons and mixing up big and small would show.
    // Being shared, they need no DestroyIcon.
    HICON big = Make(image, 0, 0, LR_SHARED), small = Make(image, 1, 1, LR_SHARED);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"IconTestClass";
    wc.hIcon = big;
    wc.hIconSm = small;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND w = CreateWindowExW(0, u"IconTestClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_HICON), reinterpret_cast<ULONG_PTR>(big));
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_HICONSM), reinterpret_cast<ULONG_PTR>(small));
    EXPECT_EQ(GetClassLongPtrW(w, 0), 0u);

    // The window's own icons start empty: the class's are the class's.
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
    // ICON_SMALL2 falls back to the window's own big icon while it has no small one, ahead of the
    // class's small icon. Once a small one is set below, that is the answer.
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
    // Setting 0 removes the icon and, like any WM_SETICON, answers the one that was there.
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
    // The window must go first, or the class could not be unregistered.
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(u"IconTestClass", nullptr));
}

}  // namespace

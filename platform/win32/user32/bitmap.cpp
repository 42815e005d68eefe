/*
 * Keeps bitmaps in memory and hands out their object addresses as handles. Adopt enters a new
 * object in the set of live bitmaps and counts it; the other calls look a handle up there before
 * using it, and DeleteObject takes it out again and frees it. Pixel access converts between
 * bottom-up rows of blue, green, red bytes and top-down 0x00RRGGBB values. The set is guarded by
 * one mutex, while the count is atomic.
 */
#include "platform/win32/user32/bitmap.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/icon.h"

namespace {

constexpr DWORD kBitmapMagic = 0x504D4248;  // "HBMP"

std::atomic<int> g_liveBitmaps{0};

struct BitmapObject {
    DWORD magic = kBitmapMagic;
    BITMAP info{};
    std::vector<BYTE> bits;
};

// Live bitmaps: a handle is only read after it is found here, so a stale or foreign one is refused.
std::mutex g_bitmapLock;
std::set<const void*> g_bitmaps;

HBITMAP Adopt(BitmapObject* bitmap)
{
    // Set once bits has reached its final place, because the pointer must refer to this object's
    // own buffer; an info copied from another bitmap still holds that one's pointer.
    bitmap->info.bmBits = bitmap->bits.data();
    {
        std::lock_guard lock(g_bitmapLock);
        g_bitmaps.insert(bitmap);
    }
    g_liveBitmaps.fetch_add(1);
    return reinterpret_cast<HBITMAP>(bitmap);
}

BitmapObject* LiveBitmap(HGDIOBJ object)
{
    std::lock_guard lock(g_bitmapLock);
    return g_bitmaps.count(object) ? static_cast<BitmapObject*>(object) : nullptr;
}

}  // namespace

HBITMAP CreateBitmapFromBits(const BITMAP& info, std::vector<BYTE> bits)
{
    auto* bitmap = new BitmapObject;
    bitmap->bits = std::move(bits);
    bitmap->info = info;
    return Adopt(bitmap);
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object) return FALSE;
    {
        std::lock_guard lock(g_bitmapLock);
        // Erasing is also the test for a bitmap, so of two simultaneous deletes only one gets to
        // free it. The lock is still held during the call to DeleteDrawingObject, which must not
        // come back to a function that takes it: the mutex is not recursive.
        if (!g_bitmaps.erase(object)) return DeleteDrawingObject(object);
    }
    auto* bitmap = static_cast<BitmapObject*>(object);
    bitmap->magic = 0;
    delete bitmap;
    g_liveBitmaps.fetch_sub(1);
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out)
{
    auto* bitmap = LiveBitmap(object);
    if (!bitmap) return 0;
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    // bmBits in the copy points at the bitmap's own storage and is good only until DeleteObject.
    std::memcpy(out, &bitmap->info, sizeof(BITMAP));
    return sizeof(BITMAP);
}

int LiveBitmapCount() { return g_liveBitmaps.load(); }

HBITMAP CreatePixelBitmap(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return nullptr;
    auto* bitmap = new BitmapObject;
    // At the largest size, 32768 by 32768, this is 4 GiB, more than an int can hold, hence the
    // size_t factors. Zero bytes make the bitmap black.
    bitmap->bits.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    bitmap->info = {0, width, height, width * 4, 1, 32, nullptr};
    return Adopt(bitmap);
}

bool IsBitmapHandle(HGDIOBJ object) { return LiveBitmap(object) != nullptr; }

bool ReadBitmapPixels(HGDIOBJ object, std::vector<std::uint32_t>* pixels, int* width, int* height)
{
    const BitmapObject* bitmap = LiveBitmap(object);
    if (!bitmap || !pixels || (bitmap->info.bmBitsPixel != 24 && bitmap->info.bmBitsPixel != 32)) return false;
    const int w = bitmap->info.bmWidth;
    const int h = bitmap->info.bmHeight;
    const int bytes = bitmap->info.bmBitsPixel / 8;
    pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        // Rows are stored from the bottom.
        const BYTE* row = bitmap->bits.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(bitmap->info.bmWidthBytes);
        std::uint32_t* out = pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        // Bytes 10 20 30 (hex) become 0x00302010; a fourth byte is ignored.
        for (int x = 0; x < w; ++x)
            out[x] = (std::uint32_t{row[x * bytes + 2]} << 16) | (std::uint32_t{row[x * bytes + 1]} << 8) | row[x * bytes];
    }
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool WriteBitmapPixels(HGDIOBJ object, const std::uint32_t* pixels, int width, int height)
{
    BitmapObject* bitmap = LiveBitmap(object);
    if (!bitmap || !pixels || width != bitmap->info.bmWidth || height != bitmap->info.bmHeight ||
        (bitmap->info.bmBitsPixel != 24 && bitmap->info.bmBitsPixel != 32))
        return false;
    const int bytes = bitmap->info.bmBitsPixel / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* row = bitmap->bits.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(bitmap->info.bmWidthBytes);
        const std::uint32_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        // The fourth byte of a 32-bit pixel and padding at a row's end keep their old values.
        for (int x = 0; x < width; ++x) {
            row[x * bytes] = static_cast<BYTE>(in[x]);
            row[x * bytes + 1] = static_cast<BYTE>(in[x] >> 8);
            row[x * bytes + 2] = static_cast<BYTE>(in[x] >> 16);
        }
    }
    return true;
}

HANDLE CopyImage(HANDLE image, UINT type, int, int, UINT)
{
    const BitmapObject* bitmap = type == IMAGE_BITMAP ? LiveBitmap(image) : nullptr;
    if (!bitmap) return nullptr;
    auto* copy = new BitmapObject;
    copy->bits = bitmap->bits;
    copy->info = bitmap->info;
    return Adopt(copy);
}

/*
 * Reads and writes icon images as they stand in .ico files and icon resources, and keeps the icons
 * behind HICON handles. DecodeIconImage checks one image and turns it into 32-bit pixels, top row
 * first; reading a file and making an icon both go through it, and EncodeIconImage writes what it
 * accepts. A file directory and a group differ in how an entry ends, with an offset or a resource
 * id; IconIdForSize picks such an id for a wanted size. The icons sit in user_state's table and
 * are touched here only under its mutex.
 */
#include "platform/win32/user32/icon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window.h"

using user_state::Get;

namespace {

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kDirectoryHeaderSize = 6;
// The two entries share their first 12 bytes; a file entry then has a 4-byte offset, a group entry
// a 2-byte id.
constexpr size_t kFileEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr int kLargestIcon = 256;

WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The top byte is widened first, as shifting an int of 128 or more by 24 would overflow.
DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

void Put16(std::vector<BYTE>& out, WORD v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, DWORD v)
{
    Put16(out, static_cast<WORD>(v));
    Put16(out, static_cast<WORD>(v >> 16));
}

// Rows are padded to 4 bytes: 17 pixels of 24 bits are 408 bits, (408 + 31) / 32 = 13 words, 52
// bytes.
size_t ColourStride(int width, int bitCount) { return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4; }
size_t MaskStride(int width) { return ((static_cast<size_t>(width) + 31) / 32) * 4; }

// A directory's width or height byte: 0 stands for 256.
int DirectorySize(BYTE value) { return value == 0 ? kLargestIcon : value; }
BYTE DirectoryByte(int size) { return static_cast<BYTE>(size >= kLargestIcon ? 0 : size); }

// The directory header of an .ico file or group with count entries of entrySize; 0 when malformed.
size_t DirectoryCount(std::span<const BYTE> bytes, size_t entrySize)
{
    if (bytes.size() < kDirectoryHeaderSize || Le16(&bytes[0]) != 0 || Le16(&bytes[2]) != 1) return 0;
    const size_t count = Le16(&bytes[4]);
    // The room bounds the count: 38 bytes leave 32 for entries, two of 16, so a count of 3 gives
    // 0.
    return count <= (bytes.size() - kDirectoryHeaderSize) / entrySize ? count : 0;
}

// Writes the 12 bytes both directories share; the caller adds the offset or id that completes the
// entry.
void PutDirectoryEntryStart(std::vector<BYTE>& out, const IconImage& image)
{
    out.push_back(DirectoryByte(image.width));
    out.push_back(DirectoryByte(image.height));
    out.push_back(0);  // colour count: none below 8 bits per pixel
    out.push_back(0);
    Put16(out, 1);
    Put16(out, image.bitCount);
    Put32(out, static_cast<DWORD>(image.data.size()));
}

// Picks single pixels without blending: 32 to 16 uses columns 0, 2, 4 and so on. Multiplying
// before dividing keeps the index below the source size.
std::vector<DWORD> Scale(const IconView& image, int cx, int cy)
{
    std::vector<DWORD> out(static_cast<size_t>(cx) * cy);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            out[static_cast<size_t>(y) * cx + x] =
                image.pixels[static_cast<size_t>(y * image.height / cy) * image.width + x * image.width / cx];
    return out;
}

}  // namespace

std::optional<IconView> DecodeIconImage(std::span<const BYTE> data)
{
    if (data.size() < kInfoHeaderSize) return std::nullopt;
    const DWORD headerSize = Le32(&data[0]);
    const auto width = static_cast<int32_t>(Le32(&data[4]));
    // The stored height counts the colour rows and the mask rows, so a 32-pixel icon says 64.
    const auto doubledHeight = static_cast<int32_t>(Le32(&data[8]));
    const WORD planes = Le16(&data[12]);
    const WORD bitCount = Le16(&data[14]);
    const DWORD compression = Le32(&data[16]);
    const DWORD colours = Le32(&data[32]);
    // These limits keep the size sums below small enough not to overflow. A PNG image fails here,
    // its signature being read as a header size of over a billion.
    if (headerSize < kInfoHeaderSize || headerSize > data.size() || width < 1 || width > kLargestIcon ||
        doubledHeight < 2 || doubledHeight > 2 * kLargestIcon || doubledHeight % 2 || planes != 1 ||
        compression != 0 || (bitCount != 24 && bitCount != 32) || colours > 256)
        return std::nullopt;
    const int height = doubledHeight / 2;
    const size_t colourStride = ColourStride(width, bitCount);
    const size_t maskStride = MaskStride(width);
    const size_t colourAt = headerSize + colours * 4u;
    const size_t colourBytes = colourStride * height;
    // Each test makes the next subtraction valid, so a size from the data cannot wrap around.
    if (colourAt > data.size() || colourBytes > data.size() - colourAt ||
        maskStride * height > data.size() - colourAt - colourBytes)
        return std::nullopt;
    const size_t maskAt = colourAt + colourBytes;
    IconView image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    bool anyAlpha = false;
    const size_t pixelBytes = bitCount / 8;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom row first.
        const BYTE* colour = &data[colourAt + colourStride * (height - 1 - row)];
        for (int x = 0; x < width; ++x) {
            const BYTE* p = colour + x * pixelBytes;
            const DWORD alpha = bitCount == 32 ? p[3] : 0;
            anyAlpha = anyAlpha || alpha != 0;
            image.pixels[static_cast<size_t>(row) * width + x] = (alpha << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
        }
    }
    // With no alpha anywhere, as in a 24-bit image, the mask decides; one pixel with alpha is
    // enough for the mask to be ignored.
    if (!anyAlpha) {
        for (int row = 0; row < height; ++row) {
            const BYTE* mask = &data[maskAt + maskStride * (height - 1 - row)];
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the high bit: x = 10 is in byte 1, shifted right by 7 - 2
                // = 5.
                const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
                DWORD& pixel = image.pixels[static_cast<size_t>(row) * width + x];
                pixel = transparent ? pixel & 0x00FFFFFF : pixel | 0xFF000000;
            }
        }
    }
    return image;
}

IconImage EncodeIconImage(int width, int height, std::span<const DWORD> pixels)
{
    IconImage image{width, height, 32, {}};
    if (width < 1 || height < 1 || width > kLargestIcon || height > kLargestIcon ||
        pixels.size() != static_cast<size_t>(width) * height)
        return {};
    const size_t maskStride = MaskStride(width);
    std::vector<BYTE>& out = image.data;
    for (DWORD v : {DWORD{kInfoHeaderSize}, static_cast<DWORD>(width), static_cast<DWORD>(2 * height)}) Put32(out, v);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    // For 16 by 16: (64 + 4) * 16 = 1088 bytes of colour and mask.
    Put32(out, static_cast<DWORD>((width * 4u + maskStride) * height));
    // These four fields bring the header to its 40 bytes.
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x) Put32(out, pixels[static_cast<size_t>(row) * width + x]);
    for (int row = height - 1; row >= 0; --row) {
        // Only alpha 0 sets a mask bit, so an image without any alpha comes back from
        // DecodeIconImage fully transparent, as it went in.
        std::vector<BYTE> mask(maskStride, 0);
        for (int x = 0; x < width; ++x)
            if ((pixels[static_cast<size_t>(row) * width + x] >> 24) == 0) mask[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return image;
}

std::optional<std::vector<IconImage>> ReadIcoFile(std::span<const BYTE> file)
{
    const size_t count = DirectoryCount(file, kFileEntrySize);
    if (count == 0) return std::nullopt;
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = &file[kDirectoryHeaderSize + i * kFileEntrySize];
        const DWORD size = Le32(entry + 8);
        const DWORD offset = Le32(entry + 12);
        // The offset is tested first so that the subtraction cannot wrap; one bad entry refuses
        // the whole file.
        if (offset > file.size() || size > file.size() - offset) return std::nullopt;
        IconImage image{DirectorySize(entry[0]), DirectorySize(entry[1]), Le16(entry + 6),
                        std::vector<BYTE>(file.begin() + offset, file.begin() + offset + size)};
        auto decoded = DecodeIconImage(image.data);
        if (!decoded || decoded->width != image.width || decoded->height != image.height) return std::nullopt;
        // The image's own header overrides the depth given in the directory.
        image.bitCount = Le16(&image.data[14]);
        images.push_back(std::move(image));
    }
    return images;
}

std::optional<IconView> IcoFilePicture(std::span<const BYTE> file, int size)
{
    auto images = ReadIcoFile(file);
    if (!images) return std::nullopt;
    for (const auto& image : *images)
        if (image.width == size && image.height == size) return DecodeIconImage(image.data);
    return std::nullopt;
}

std::vector<BYTE> WriteIcoFile(const std::vector<IconImage>& images)
{
    std::vector<BYTE> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<WORD>(images.size()));
    // The first image follows the entries: with two it is at 6 + 2 * 16 = 38, the next at 38 plus
    // the first one's size. The last loop must keep this order.
    size_t offset = kDirectoryHeaderSize + images.size() * kFileEntrySize;
    for (const auto& image : images) {
        PutDirectoryEntryStart(out, image);
        Put32(out, static_cast<DWORD>(offset));
        offset += image.data.size();
    }
    for (const auto& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
    return out;
}

std::vector<BYTE> BuildIconGroup(const std::vector<IconImage>& images, WORD firstId)
{
    std::vector<BYTE> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<WORD>(images.size()));
    WORD id = firstId;
    for (const auto& image : images) {
        PutDirectoryEntryStart(out, image);
        // Ids run on in the order of images, so image i has to be stored under firstId + i.
        Put16(out, id++);
    }
    return out;
}

std::optional<WORD> IconIdForSize(std::span<const BYTE> group, int cx, int cy)
{
    const size_t count = DirectoryCount(group, kGroupEntrySize);
    std::optional<WORD> best;
    int bestDistance = 0, bestArea = 0, bestBits = 0;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = &group[kDirectoryHeaderSize + i * kGroupEntrySize];
        const int width = DirectorySize(entry[0]), height = DirectorySize(entry[1]), bits = Le16(entry + 6);
        // For 32 by 32, a 24 and a 40 pixel icon are both 16 away; the larger wins, then the
        // deeper, then the earlier.
        const int distance = std::abs(width - cx) + std::abs(height - cy);
        const int area = width * height;
        if (!best || distance < bestDistance || (distance == bestDistance && area > bestArea) ||
            (distance == bestDistance && area == bestArea && bits > bestBits)) {
            best = Le16(entry + 12);
            bestDistance = distance, bestArea = area, bestBits = bits;
        }
    }
    return best;
}

HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD, int cx, int cy, UINT flags)
{
    if (!bits || !icon || cx < 0 || cy < 0 || cx > kLargestIcon || cy > kLargestIcon) return nullptr;
    const std::span<const BYTE> data(bits, size);
    auto image = DecodeIconImage(data);
    if (!image) return nullptr;
    // A size of 0 means the system's icon size with LR_DEFAULTSIZE, else the image's own.
    if (cx == 0) cx = flags & LR_DEFAULTSIZE ? GetSystemMetrics(SM_CXICON) : image->width;
    if (cy == 0) cy = flags & LR_DEFAULTSIZE ? GetSystemMetrics(SM_CYICON) : image->height;
    const bool shared = flags & LR_SHARED;
    // Locked only after decoding; search and insert share the lock, so two threads cannot both add
    // the same shared icon.
    std::lock_guard lock(Get().mutex);
    if (shared) {
        // The same resource at the same size is the same icon while its module is loaded; the bytes are
        // compared too, so a module loaded later at the same place gets its own icon.
        for (const auto& [handle, existing] : Get().icons)
            if (existing->shared && existing->source == bits && existing->width == cx && existing->height == cy &&
                std::equal(data.begin(), data.end(), existing->sourceBytes.begin(), existing->sourceBytes.end()))
                return reinterpret_cast<HICON>(handle);
    }
    auto made = std::make_unique<user_state::Icon>();
    made->width = cx;
    made->height = cy;
    made->pixels = cx == image->width && cy == image->height ? std::move(image->pixels) : Scale(*image, cx, cy);
    made->shared = shared;
    if (shared) {
        made->source = bits;
        made->sourceBytes.assign(data.begin(), data.end());
    }
    const ULONG_PTR handle = user_state::NewHandleLocked();
    Get().icons.emplace(handle, std::move(made));
    return reinterpret_cast<HICON>(handle);
}

BOOL DestroyIcon(HICON icon)
{
    std::lock_guard lock(Get().mutex);
    auto it = Get().icons.find(reinterpret_cast<ULONG_PTR>(icon));
    if (it == Get().icons.end()) return FALSE;
    // A shared icon stays in the table for its other users, and the call still reports success.
    if (!it->second->shared) Get().icons.erase(it);
    return TRUE;
}

bool ViewIcon(HICON icon, IconView* out)
{
    if (!out) return false;
    std::lock_guard lock(Get().mutex);
    auto it = Get().icons.find(reinterpret_cast<ULONG_PTR>(icon));
    if (it == Get().icons.end()) return false;
    // Copied under the lock, so the view outlives a later DestroyIcon.
    const user_state::Icon& found = *it->second;
    *out = IconView{found.width, found.height, found.pixels, found.shared};
    return true;
}

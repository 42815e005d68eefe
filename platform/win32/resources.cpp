/*
 * Finds, reads and converts the resources in a module's library bytes, and reads and builds .bmp
 * files. FindResourceW turns type and name into integers and returns the address of the matching
 * index record as the handle; LoadResource and SizeofResource map that address back to its entry,
 * so they need the same module. The bitmap and icon loaders use these three calls through
 * ResourceData, while LoadStringW searches the library directly. Stored bitmaps and .bmp files
 * meet in BitmapFromDib, which checks the sizes before it copies rows.
 */
#include "platform/win32/resources.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/resource_format.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/icon.h"
#include "platform/win32/user32/window.h"

namespace {

// A resource name or type as its integer: MAKEINTRESOURCE values and "#123" texts.
bool ResourceId(LPCWSTR name, WORD& id)
{
    if (!name) return false;
    // This test comes before the text comparisons because such a pointer is a number, not an
    // address, and must not be dereferenced.
    if (IS_INTRESOURCE(name)) {
        id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        return true;
    }
    if (std::u16string_view(name) == kTypeLibResourceTypeName) {
        id = kCrlTypeTypeLib;
        return true;
    }
    if (name[0] != u'#' || name[1] == 0) return false;
    DWORD value = 0;
    for (LPCWSTR p = name + 1; *p; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        value = value * 10 + static_cast<DWORD>(*p - u'0');
        // Checked after each digit, so value never passes 655359 and cannot wrap; "#65535" is
        // accepted and "#65536" is refused at its last digit.
        if (value > 0xFFFF) return false;
    }
    id = static_cast<WORD>(value);
    return true;
}

DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The bytes of a resource; a null span (with the error of FindResourceW) when it is not there.
std::span<const BYTE> ResourceData(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    return {static_cast<const BYTE*>(LoadResource(module, found)), SizeofResource(module, found)};
}

// A bitmap from a BITMAPINFOHEADER, its colour table and the bits, as a stored bitmap and a .bmp after its
// file header hold it; the bits at bitsOffset when that is given (a file's own offset), else right after
// the colour table. NULL (ERROR_INVALID_DATA) for anything malformed or short.
HBITMAP BitmapFromDib(std::span<const BYTE> data, size_t givenBitsOffset)
{
    // A header of at least 40 bytes inside the data makes the fixed offsets read below, up to byte
    // 35, valid.
    if (data.size() < 40 || Le32(&data[0]) < 40 || Le32(&data[0]) > data.size()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const LONG width = static_cast<LONG>(Le32(&data[4]));
    const LONG height = static_cast<LONG>(Le32(&data[8]));
    const WORD planes = Le16(&data[12]);
    const WORD bitsPerPixel = Le16(&data[14]);
    const DWORD compression = Le32(&data[16]);
    DWORD colours = Le32(&data[32]);
    // INT32_MIN is refused first because negating it would overflow. The limit of 0x8000 on both
    // sides keeps the stride at 131072 bytes or less.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1 || compression != 0 ||
        (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
         bitsPerPixel != 32) ||
        width > 0x8000 || (height < 0 ? -height : height) > 0x8000) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // A count of 0 stands for the full table of the depth: 16 colours at 4 bits, 256 at 8 bits.
    if (colours == 0 && bitsPerPixel <= 8) colours = 1u << bitsPerPixel;
    if (colours > 256) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Each row is padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 gives 4
    // words, so 16 bytes.
    const size_t stride = ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
    const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
    const size_t tableEnd = Le32(&data[0]) + colours * 4u;
    const size_t bitsOffset = givenBitsOffset ? givenBitsOffset : tableEnd;
    // Dividing the remaining bytes by the stride avoids a product that might overflow; width is at
    // least 1, so the stride is not 0. A given offset may leave a gap after the colour table but
    // may not point into it.
    if (bitsOffset < tableEnd || bitsOffset > data.size() || rows > (data.size() - bitsOffset) / stride) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(bitsOffset);
    std::vector<BYTE> bits(first, first + static_cast<std::ptrdiff_t>(stride * rows));
    // A negative height stores the top row first; bitmaps keep the bottom row first.
    if (height < 0)
        for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(bits.begin() + static_cast<std::ptrdiff_t>(top * stride),
                             bits.begin() + static_cast<std::ptrdiff_t>((top + 1) * stride),
                             bits.begin() + static_cast<std::ptrdiff_t>(bottom * stride));
    // The height passed on is the positive row count, since the rows are bottom first by now
    // whichever way they were stored.
    return CreateBitmapFromBits(BITMAP{0, width, static_cast<LONG>(rows), static_cast<LONG>(stride), 1, bitsPerPixel, nullptr},
                                std::move(bits));
}

// A .bmp file: "BM", the file size and the offset of the bits, then the bitmap as stored.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

HBITMAP BitmapFromFile(LPCWSTR path)
{
    const auto linux = path ? WindowsPathToLinux(path) : std::nullopt;
    if (!linux) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::ifstream file(*linux, std::ios::binary);
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    constexpr size_t kLargest = 64u << 20;
    std::vector<BYTE> bytes;
    char chunk[65536];
    // The last read normally comes up short and fails, yet its bytes still count; gcount keeps the
    // loop going for them, and the next read, with 0 bytes, ends it.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        // Checked per chunk, so an oversized file is given up soon after 64 MiB instead of being
        // read whole.
        if (bytes.size() > kLargest) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    // The size test comes first so that the bytes after it can be read; the offset test keeps the
    // subtraction below from wrapping.
    if (bytes.size() < kFileHeader || bytes[0] != 'B' || bytes[1] != 'M' || Le32(&bytes[10]) < kFileHeader) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const std::span<const BYTE> dib(bytes.data() + kFileHeader, bytes.size() - kFileHeader);
    // File offsets count from the file header, which dib no longer has: 54 becomes 40, the end of
    // a plain info header without a colour table.
    return BitmapFromDib(dib, Le32(&bytes[10]) - kFileHeader);
}

}  // namespace

std::vector<BYTE> BitmapFileBytes(LONG width, LONG height, std::span<const BYTE> bits)
{
    // Width is clamped before the conversion because a negative one would turn into a huge size_t;
    // the next line refuses it anyway.
    const size_t stride = ((static_cast<size_t>(width > 0 ? width : 0) * 24 + 31) / 32) * 4;
    if (width <= 0 || height <= 0 || bits.size() != stride * static_cast<size_t>(height)) return {};
    std::vector<BYTE> file{'B', 'M'};
    // Appends the low bytes of value, lowest first, which gives the little-endian fields Le16 and
    // Le32 read back.
    auto put = [&file](DWORD value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    // For 2 x 2 pixels the stride is 8, the bits take 16 bytes and the file size is 14 + 40 + 16 =
    // 70.
    put(static_cast<DWORD>(kFileHeader + kInfoHeader + bits.size()), 4);
    put(0, 4);
    put(static_cast<DWORD>(kFileHeader + kInfoHeader), 4);
    put(static_cast<DWORD>(kInfoHeader), 4);
    put(static_cast<DWORD>(width), 4);
    put(static_cast<DWORD>(height), 4);
    put(1, 2);   // planes
    put(24, 2);  // bits per pixel
    // These 24 bytes complete the 40-byte info header after the 16 written above.
    for (int field = 0; field < 6; ++field) put(0, 4);  // uncompressed; size, resolution and colours unsaid
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    const std::span<const BYTE> library = ModuleResourceBytes(module);
    WORD typeId = 0, id = 0;
    // The error tells how far the search got: no resources or an unusable type here, then a type
    // the library lacks, then a name not found under that type.
    if (library.empty() || !ResourceId(type, typeId)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    if (!CrlHasType(library, typeId)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto found = ResourceId(name, id) ? FindCrlEntry(library, typeId, id) : std::nullopt;
    if (!found) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The handle points into the library's own bytes, so nothing is allocated, and it is good only
    // while those bytes stay in place.
    return reinterpret_cast<HRSRC>(const_cast<BYTE*>(found->record));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    auto entry = resource ? CrlEntryAt(ModuleResourceBytes(module), resource) : std::nullopt;
    if (!entry) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The const is cast away only to fit the return type; the caller gets the library's own bytes,
    // not a copy.
    return const_cast<BYTE*>(entry->data.data());
}

// LoadResource already returns the address of the bytes, so there is nothing left to lock.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    auto entry = resource ? CrlEntryAt(ModuleResourceBytes(module), resource) : std::nullopt;
    return entry ? static_cast<DWORD>(entry->data.size()) : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    if (!buffer || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied before the search so that a failure leaves an empty string. With size 0 the buffer
    // is room for a pointer and is left alone here.
    if (size > 0) buffer[0] = 0;
    // Type 6 is RT_STRING. String 100 lies in block 100 / 16 + 1 = 7 at index 4; the largest id,
    // 65535, gives block 4096, which fits a WORD.
    auto block = id <= 0xFFFF ? FindCrlEntry(ModuleResourceBytes(instance), 6, static_cast<WORD>(id / 16 + 1))
                              : std::nullopt;
    if (!block) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Walk the counted strings up to ours, never past the block.
    const std::span<const BYTE> data = block->entry.data;
    size_t pos = 0;
    for (UINT i = 0; i < id % 16; ++i) {
        if (pos + 2 > data.size()) return 0;
        // An absent string has count 0 and takes just its 2 count bytes. A count that runs past
        // the block is caught by the next size check.
        pos += 2 + Le16(&data[pos]) * 2u;
    }
    if (pos + 2 > data.size()) return 0;
    const size_t length = Le16(&data[pos]);
    if (length == 0 || pos + 2 + length * 2 > data.size()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const BYTE* text = &data[pos + 2];
    if (size == 0) {
        // The caller gets the read-only text itself; blocks are 32-bit aligned, so the text is 16-bit aligned.
        *reinterpret_cast<const WCHAR**>(buffer) = reinterpret_cast<const WCHAR*>(text);
        return static_cast<int>(length);
    }
    // Leaves room for the terminator: 12 characters into a buffer of 10 copy 9, and a size of 1
    // copies none.
    const size_t copied = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size) - 1;
    for (size_t i = 0; i < copied; ++i) buffer[i] = static_cast<WCHAR>(Le16(text + i * 2));
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    const std::span<const BYTE> data = ResourceData(instance, name, RT_BITMAP);
    if (data.data() == nullptr) return nullptr;
    return BitmapFromDib(data, 0);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    // Passing size 0 with LR_DEFAULTSIZE asks for the system's large size.
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    // The size arguments play no part for a bitmap file. IMAGE_BITMAP without LR_LOADFROMFILE
    // fails below; stored bitmaps are loaded by LoadBitmapW.
    if (type == IMAGE_BITMAP && (flags & LR_LOADFROMFILE)) return BitmapFromFile(name);
    if (type != IMAGE_ICON || (flags & LR_LOADFROMFILE) || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Icons take two lookups: the group lists the available images, IconIdForSize picks the id of
    // one, and that id names the RT_ICON resource with the pixels.
    const std::span<const BYTE> group = ResourceData(instance, name, RT_GROUP_ICON);
    if (group.data() == nullptr) return nullptr;
    // Without a size the image nearest the system's large icon is chosen.
    const auto id = IconIdForSize(group, cx ? cx : GetSystemMetrics(SM_CXICON), cy ? cy : GetSystemMetrics(SM_CYICON));
    if (!id) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const std::span<const BYTE> image = ResourceData(instance, MAKEINTRESOURCEW(*id), RT_ICON);
    if (image.data() == nullptr) return nullptr;
    // Here cx and cy go on as given, zeros included, so that the flags can still decide between
    // the default size and the image's own.
    HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, cx, cy, flags);
    if (!icon) SetLastError(ERROR_INVALID_DATA);
    return icon;
}


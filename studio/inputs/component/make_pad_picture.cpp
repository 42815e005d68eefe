// Writes the MIDI pan popup's pad picture (400 x 400, 24-bit .bmp): a dark disc in its rim, rings at a quarter,
// half and three quarters of its radius, a cross through the listener, and the listener's head facing the
// front (up). The popup draws the spread on a copy of it.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/win32/resources.h"

namespace {

constexpr int kSize = 400;
constexpr double kCentre = kSize / 2.0;
constexpr double kRimOuter = 189, kRimInner = 187;
constexpr double kRings[] = {47, 94, 141};
constexpr double kHead = 9.5;

struct Colour {
    BYTE r, g, b;
};
constexpr Colour kBackground{0x2A, 0x2C, 0x34}, kRim{0x9C, 0xC4, 0xD8}, kDisc{0x1C, 0x3A, 0x4E}, kRing{0x4F, 0x7A, 0x94},
    kCross{0x3B, 0x5E, 0x74}, kListener{0xE0, 0xE0, 0xE0};

// The nose: a wedge over the head, two pixels wide at its tip and six at the head.
bool Nose(int x, int y)
{
    constexpr int kTip = 186, kBase = 190;
    if (y < kTip || y > kBase) return false;
    const double half = 1 + (y - kTip) / 2;
    return std::abs(x + 0.5 - kCentre) < half;
}

// The colour of pixel (x, y), y counted from the top.
Colour At(int x, int y)
{
    const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
    if (r >= kRimOuter) return kBackground;
    if (r >= kRimInner) return kRim;
    if (r < kHead || Nose(x, y)) return kListener;
    for (double ring : kRings)
        if (std::abs(r - ring) < 1) return kRing;
    const int middle = kSize / 2;
    if (x == middle - 1 || x == middle || y == middle - 1 || y == middle) return kCross;
    return kDisc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-pad-picture <file.bmp>\n");
        return 2;
    }
    constexpr size_t kStride = kSize * 3;  // a multiple of four already
    std::vector<BYTE> bits(kStride * kSize);
    for (int y = 0; y < kSize; ++y) {
        BYTE* row = &bits[kStride * static_cast<size_t>(kSize - 1 - y)];  // bottom row first
        for (int x = 0; x < kSize; ++x) {
            const Colour c = At(x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    const std::vector<BYTE> file = BitmapFileBytes(kSize, kSize, bits);
    const std::filesystem::path path(argv[1]);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "make-pad-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

/*
 * Checks the built-in icon pixels and the packaging icon files against libpng's simplified reader.
 * `read_file` loads bytes relative to the source tree, `decode_png` turns PNG bytes into 8-bit
 * RGBA, and `at` and `box_where` inspect those pixels by position and alpha. The built-in pictures
 * must match their PNG files byte for byte. Their shapes are then checked: alpha levels, the
 * bounding box of visible pixels, and the faint edge. The icns and ico containers are walked entry
 * by entry, and each entry is decoded as a PNG of the declared size.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/icons.hpp"

namespace {

using vantle::config::Picture;

// A missing file gives an empty vector, which then fails to decode and shows up as a zero size.
std::vector<std::uint8_t> read_file(const std::string& relative) {
    std::ifstream in(std::string(VANTLE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// libpng's own simplified reader, independent of the build step's decoder.
Decoded decode_png(const std::uint8_t* data, std::size_t size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, data, size)) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
    return {image.width, image.height, std::move(pixels)};
}

struct Pixel {
    std::uint8_t r, g, b, a;
};

// The pixels are row-major with 4 bytes each; for example, (x 3, y 2) on a 32-wide picture starts
// at byte (2·32 + 3)·4 = 268.
Pixel at(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const auto* q = p.rgba.data() + (std::size_t{y} * p.width + x) * 4;
    return {q[0], q[1], q[2], q[3]};
}

// The box starts empty, with x0 > x1, and stays so if no pixel qualifies.
struct Box {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;  // inclusive
};

// Grows the box over every pixel whose alpha is at least `min_alpha`.
Box box_where(const Picture& p, std::uint8_t min_alpha) {
    Box b;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            if (at(p, x, y).a < min_alpha) continue;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    }
    return b;
}

// `bytes` is side² × 4, so 32 gives 4096 and 44 gives 7744.
TEST(Icons, ConstantsAreTheDecodedFiles) {
    struct Case {
        const Picture& picture;
        std::uint32_t side;
        std::size_t bytes;
        const char* file;
    };
    const Case cases[] = {
        {vantle::config::default_window_icon(), 32, 4096, "config/icons/32x32.png"},
        {vantle::config::tray_icon(), 44, 7744, "config/icons/tray_icon.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.picture.width, c.side);
        EXPECT_EQ(c.picture.height, c.side);
        ASSERT_EQ(c.picture.rgba.size(), c.bytes);
        const auto file = read_file(c.file);
        const Decoded reference = decode_png(file.data(), file.size());
        ASSERT_EQ(reference.width, c.side);
        ASSERT_EQ(reference.height, c.side);
        // The four-iterator `std::equal` also fails when the lengths differ.
        EXPECT_TRUE(std::equal(c.picture.rgba.begin(), c.picture.rgba.end(), reference.rgba.begin(),
                               reference.rgba.end()));
    }
}

TEST(Icons, TrayIsBlackAlphaInSeventeenLevels) {
    const Picture& tray = vantle::config::tray_icon();
    std::set<int> levels;
    // The 17 allowed alphas are round(n·255/16) for n = 0..16; for example, n = 1 gives 15.9375,
    // which becomes 16, and n = 8 gives 127.5, which `lround` takes to 128.
    for (int n = 0; n <= 16; ++n) levels.insert(static_cast<int>(std::lround(n * 255 / 16.0)));
    std::set<int> seen;
    for (std::uint32_t y = 0; y < tray.height; ++y) {
        for (std::uint32_t x = 0; x < tray.width; ++x) {
            const Pixel p = at(tray, x, y);
            ASSERT_TRUE(p.r == 0 && p.g == 0 && p.b == 0) << x << "," << y;
            ASSERT_TRUE(levels.count(p.a)) << x << "," << y << ": " << int(p.a);
            seen.insert(p.a);
        }
    }
    EXPECT_TRUE(seen.count(0) && seen.count(255));
    EXPECT_GT(seen.size(), 2u) << "edges are anti-aliased";
    // The motif fills the 36 x 36 square 4 pixels in from every edge.
    const Box b = box_where(tray, 1);
    EXPECT_EQ(b.x0, 4u);
    EXPECT_EQ(b.y0, 4u);
    EXPECT_EQ(b.x1, 39u);
    EXPECT_EQ(b.y1, 39u);
}

TEST(Icons, WindowIconTileWithStraightAlphaEdge) {
    const Picture& icon = vantle::config::default_window_icon();
    // The tile covers 26 x 26 (3 pixels in); outside it nothing but the faint edge.
    const Box tile = box_where(icon, 6);
    EXPECT_EQ(tile.x0, 3u);
    EXPECT_EQ(tile.y0, 3u);
    EXPECT_EQ(tile.x1, 28u);
    EXPECT_EQ(tile.y1, 28u);
    // Row 4 is just inside the tile's top edge, and there the tile is fully opaque.
    EXPECT_EQ(at(icon, 16, 4).a, 255);
    // The tile's corners are rounded: the 26 x 26 square's corner pixels are only the
    // faint edge, near-white with colour values far above their alpha (straight alpha).
    for (auto [x, y] : {std::pair{3u, 3u}, {28u, 3u}, {3u, 28u}, {28u, 28u}}) {
        const Pixel p = at(icon, x, y);
        EXPECT_TRUE(p.a > 0 && p.a < 6) << x << "," << y << ": " << int(p.a);
        EXPECT_GT(std::min({p.r, p.g, p.b}), 200) << x << "," << y;
    }
    // The faint edge runs around the tile, not only at the corners.
    const Pixel side = at(icon, 16, 2);
    EXPECT_TRUE(side.a > 0 && side.a < 6 && std::min({side.r, side.g, side.b}) > 200) << int(side.a);
}

// The packaging icons: every entry of the icon files is a picture of its declared size.
TEST(Icons, PackagingFilesHoldPictures) {
    // `be32` reads the big-endian lengths used by icns, and `le` reads the little-endian fields of
    // an n-byte ico entry.
    const auto be32 = [](const std::vector<std::uint8_t>& f, std::size_t i) {
        return std::uint32_t{f[i]} << 24 | std::uint32_t{f[i + 1]} << 16 | std::uint32_t{f[i + 2]} << 8 | f[i + 3];
    };
    const auto le = [](const std::vector<std::uint8_t>& f, std::size_t i, int n) {
        std::uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | f[i + k];
        return v;
    };
    std::vector<std::pair<std::string, std::uint32_t>> found;  // entry, decoded side

    const auto icns = read_file("config/icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(be32(icns, 4), icns.size());
    // Each icns entry is a 4-byte type plus a 4-byte length that counts those 8 header bytes, so
    // the data is `length - 8` bytes long.
    for (std::size_t i = 8; i + 8 <= icns.size();) {
        const std::uint32_t length = be32(icns, i + 4);
        ASSERT_GE(length, 8u);
        ASSERT_LE(i + length, icns.size());
        const Decoded d = decode_png(icns.data() + i + 8, length - 8);
        EXPECT_EQ(d.width, d.height);
        found.emplace_back(std::string(icns.begin() + i, icns.begin() + i + 4), d.width);
        i += length;
    }

    const auto ico = read_file("config/icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // An ico header is reserved 0, type 1 and an entry count, followed by a 16-byte directory
    // entry per image.
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u);
    const std::uint32_t count = le(ico, 4, 2);
    ASSERT_GE(ico.size(), 6u + 16u * count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t e = 6 + 16 * k;
        // A width byte of 0 stands for 256 pixels.
        const std::uint32_t side = ico[e] == 0 ? 256 : ico[e];
        // Bytes 8–11 of an entry give the image's size and bytes 12–15 its offset in the file.
        const std::uint32_t size = le(ico, e + 8, 4), offset = le(ico, e + 12, 4);
        ASSERT_LE(std::size_t{offset} + size, ico.size());
        const Decoded d = decode_png(ico.data() + offset, size);
        EXPECT_EQ(d.width, side);
        EXPECT_EQ(d.height, side);
        found.emplace_back("ico", d.width);
    }

    for (const char* file : {"config/icons/128x128.png", "config/icons/128x128@2x.png", "web/logo.png"}) {
        const auto f = read_file(file);
        found.emplace_back(file, decode_png(f.data(), f.size()).width);
    }
    const std::vector<std::pair<std::string, std::uint32_t>> expected{
        {"ic07", 128}, {"ic08", 256}, {"ico", 16}, {"ico", 32}, {"ico", 48}, {"ico", 256},
        {"config/icons/128x128.png", 128}, {"config/icons/128x128@2x.png", 256}, {"web/logo.png", 256},
    };
    // The comparison covers order as well as content: icns entries come first, then ico entries,
    // then the loose PNG files.
    EXPECT_EQ(found, expected);
}

}  // namespace

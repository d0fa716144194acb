// Decodes icon files into straight-alpha RGBA constants, at build time.
//
//     vantle_icon_decode <output.cpp> (<function> <picture.png> <width>x<height>)...
//
// Writes one C++ source that defines, for every triple, `const Picture& <function>()` in
// vantle::config (see config/icons.hpp) over the picture's pixels: RGBA, 8 bits a channel,
// rows top to bottom, alpha not multiplied in. Palette, grey and low-bit pictures are
// expanded, 16-bit channels scaled to 8 bits, transparency chunks turned into alpha, and an
// opaque alpha channel added where the file has none. Channel values are taken as stored;
// no gamma correction is applied (the icon files are sRGB). A picture whose size is not the
// given one, or that does not decode, stops the build: the tool reports it, writes nothing
// and exits with status 1.
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;
};

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

constexpr png_uint_32 kMaxSide = 4096;  // far beyond any icon; bounds the memory a file can ask for

// libpng reports errors by longjmp. Everything with a destructor lives in the caller's
// frame (`reader`, `image`), so the jump skips none; this frame holds only plain values.
bool decode_rows(PngRead& reader, std::FILE* file, Image& image) {
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_init_io(png, file);
    png_read_info(png, info);

    png_set_expand(png);       // palette -> RGB, grey below 8 bits -> 8 bits, tRNS -> alpha
    png_set_scale_16(png);     // 16 -> 8 bits, rounded
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is already there
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_error(png, "unexpected layout after the transformations");
    }
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t{width} * height * 4);
    image.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) image.rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
    png_read_image(png, image.rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool decode(const std::string& path, Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "icon_decode: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = false;
    {
        PngRead reader;
        reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (reader.png) reader.info = png_create_info_struct(reader.png);
        ok = reader.info && decode_rows(reader, file, image);
    }
    std::fclose(file);
    if (!ok) std::fprintf(stderr, "icon_decode: %s: not a PNG picture this tool can read\n", path.c_str());
    return ok;
}

bool parse_size(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
    unsigned long w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%lu%c%lu%c", &w, &x, &h, &rest) != 3 || x != 'x' || w == 0 || h == 0 ||
        w > kMaxSide || h > kMaxSide) {
        return false;
    }
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return true;
}

bool is_identifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

void write_picture(std::ostringstream& out, const std::string& function, const std::string& path, const Image& image) {
    const std::string data = "k_" + function;
    out << "\n// " << path.substr(path.find_last_of('/') + 1) << ", " << image.width << " x " << image.height << "\n";
    out << "constexpr std::uint8_t " << data << "[" << image.rgba.size() << "] = {";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << "0x" << digits[image.rgba[i] >> 4] << digits[image.rgba[i] & 15] << ',';
    }
    out << "\n};\n\n}  // namespace\n\n";
    out << "const Picture& " << function << "() {\n"
        << "    static constexpr Picture picture{std::span<const std::uint8_t>(" << data << "), " << image.width << ", "
        << image.height << "};\n"
        << "    return picture;\n"
        << "}\n\nnamespace {\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: %s <output.cpp> (<function> <picture.png> <width>x<height>)...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    std::ostringstream out;
    out << "// Generated by vantle_icon_decode from the icon files; do not edit.\n"
        << "#include <cstdint>\n#include <span>\n\n#include \"config/icons.hpp\"\n\n"
        << "namespace vantle::config {\n\nnamespace {\n";
    for (int i = 2; i < argc; i += 3) {
        const std::string function = argv[i], path = argv[i + 1];
        std::uint32_t width = 0, height = 0;
        if (!is_identifier(function) || !parse_size(argv[i + 2], width, height)) {
            std::fprintf(stderr, "icon_decode: bad arguments: %s %s %s\n", argv[i], argv[i + 1], argv[i + 2]);
            return 2;
        }
        Image image;
        if (!decode(path, image)) return 1;
        if (image.width != width || image.height != height) {
            std::fprintf(stderr, "icon_decode: %s is %u x %u, expected %u x %u\n", path.c_str(), image.width,
                         image.height, width, height);
            return 1;
        }
        write_picture(out, function, path, image);
    }
    out << "\n}  // namespace\n\n}  // namespace vantle::config\n";

    // Written beside the target and renamed over it, so a failed run leaves no half file.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        file.close();
        if (!file) {
            std::fprintf(stderr, "icon_decode: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "icon_decode: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
